#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/uExceptions.h"
#include "model/uModelServices.h"
#include "model/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/frame/FrameFixture.h"

// The facade and the pool against the SOAP stand-in.
class FacadeTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FSoap.Start();
    TDesktop& d = Desktop();
    d.Server = "127.0.0.1:" + std::to_string(FSoap.Port());
    d.apiAddrDefault = FSoap.SoapURL();
    d.apiAddr = d.apiAddrDefault;
  }
  void TearDown() override {
    DoneMyWebPool();
    FSoap.Stop();
    FrameFixture::TearDown();
  }
  size_t Requests(const std::string& op) {
    size_t n = 0;
    for (const auto& r : FSoap.Received())
      if (r.Operation == op) ++n;
    return n;
  }
  fakeservice::TFakeService FSoap;
};

namespace {

std::string Str(int64_t v) { return std::to_string(v); }
std::string Str(bool v) { return v ? "true" : "false"; }

struct Row {
  const char* op;         // the operation the stand-in sees
  const char* returnXml;  // its reply (nullptr: an empty reply)
  std::function<std::string(TMyWeb&)> call;
  const char* expected;
};

}  // namespace

TEST_F(FacadeTest, FilesFoldersAndUploadsForwardTheirArgumentsAndResults) {
  auto web = CreateMyWeb();
  const std::vector<Row> rows = {
      {"deleteFile", nullptr, [](TMyWeb& w) { return Str(w.deleteFile(5)); }, "true"},
      {"deleteFiles", nullptr, [](TMyWeb& w) { return Str(w.deleteFiles({5, 6})); }, "true"},
      {"deleteFolder", nullptr, [](TMyWeb& w) { return Str(w.deleteFolder(7)); }, "true"},
      {"deleteFolders", nullptr, [](TMyWeb& w) { return Str(w.deleteFolders({7})); }, "true"},
      {"createNewFolder", "77", [](TMyWeb& w) { return Str(w.createNewFolder(1, "new")); }, "77"},
      {"renameFile", "5", [](TMyWeb& w) { return Str(w.renameFile(5, "b.txt")); }, "true"},
      {"renameFolder", "8", [](TMyWeb& w) { return Str(w.renameFolder(7, "b")); }, "false"},
      {"renameFileEx", "ok", [](TMyWeb& w) { return w.renameEx(5, "b.txt", true); }, "ok"},
      {"renameFolderEx", "done", [](TMyWeb& w) { return w.renameEx(7, "b", false); }, "done"},
      {"pasteFilesDirs", "moved", [](TMyWeb& w) { return w.pasteFilesDirs(1, false, {5}, {7}); }, "moved"},
      {"getFileDownloadLink", "http://dl/5", [](TMyWeb& w) { return w.getFileDownloadLink(5); }, "http://dl/5"},
      {"getDirectLink", "http://direct", [](TMyWeb& w) { return w.getDirectLink("http://l"); }, "http://direct"},
      {"getSpaceLimit", "1000", [](TMyWeb& w) { return Str(w.getSpaceLimit()); }, "1000"},
      {"getFreeSpace", "400", [](TMyWeb& w) { return Str(w.getFreeSpace()); }, "400"},
      {"getMaxFileSize", "300", [](TMyWeb& w) { return Str(w.getMaxFileSize()); }, "300"},
      {"getUploadFormUrl", "http://form", [](TMyWeb& w) { return w.getUploadFormUrl(1, "x"); }, "http://form"},
      {"createUploadSessionKey", "key1", [](TMyWeb& w) { return w.createUploadSessionKey(5); }, "key1"},
      {"uploadStartFile", "55", [](TMyWeb& w) { return Str(w.uploadStartFile(1, "a.txt", 10)); }, "55"},
      {"uploadStartFileUpdate", "5", [](TMyWeb& w) { return Str(w.uploadStartFileUpdate(5, "a.txt", 10)); }, "5"},
      {"uploadStartedFileExists", "true", [](TMyWeb& w) { return Str(w.uploadStartedFileExists(5)); }, "true"},
      {"uploadFinishFile", "OK", [](TMyWeb& w) { return w.uploadFinishFile(5, "no-scheme", "abc"); }, "OK"},
      {"uploadCancelFile", nullptr, [](TMyWeb& w) { return Str(w.uploadCancelFile(5)); }, "true"},
      {"checkSharedDirAccess", "3", [](TMyWeb& w) { return Str(int64_t(w.checkSharedDirAccess(7, "a", "b"))); }, "3"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.op);
    if (r.returnXml) FSoap.SetReturn(r.op, r.returnXml);
    const size_t before = Requests(r.op);
    EXPECT_EQ(r.call(*web), r.expected);
    EXPECT_EQ(Requests(r.op), before + 1);
  }
  EXPECT_TRUE(FSoap.Errors().empty());
}

TEST_F(FacadeTest, OperationSpecificFaultsEndTheCallAsTheOperationNeeds) {
  auto web = CreateMyWeb();
  // One folder that is already gone counts as deleted.
  FSoap.SetFault("deleteFiles", "No Dir");
  EXPECT_TRUE(web->deleteFiles({9}));
  FSoap.SetFault("createNewFolder", "Max folders count reached");
  EXPECT_THROW(web->createNewFolder(1, "x"), TFoldersLimitException);
  FSoap.SetFault("uploadCancelFile", "uploadCancelFile no file");
  EXPECT_FALSE(web->uploadCancelFile(5));
  EXPECT_EQ(Requests("uploadCancelFile"), 1u);
  FSoap.SetFault("uploadStartFileUpdate", "500 Internal Server Error");
  EXPECT_EQ(web->uploadStartFileUpdate(5, "a", 1), -1);
  EXPECT_EQ(Requests("uploadStartFileUpdate"), 1u);
  FSoap.SetFault("getItems", "NoSuchDirException");
  EXPECT_EQ(web->getItems(3), nullptr);
  EXPECT_EQ(Requests("getItems"), 1u);
  FSoap.SetFault("getItemInfo", "File not found");
  bool failed = true;
  EXPECT_EQ(web->getItemInfo(5, true, failed), nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(web->getItemInfo(0, true, failed), nullptr);
  EXPECT_EQ(Requests("getItemInfo"), 1u);
  FSoap.SetReturn("getInvitePermission", "WRITE");
  EXPECT_EQ(web->getInvitePermission(3), 1);
}

TEST_F(FacadeTest, OtherVariantsMakeNoCallAndReturnInitialValues) {
  TMyWeb web(wtAxis);
  bool verified = false;
  EXPECT_TRUE(web.IsVerified(verified));
  EXPECT_TRUE(verified);
  EXPECT_FALSE(web.deleteFile(1));
  EXPECT_EQ(web.createNewFolder(1, "x"), -1);
  EXPECT_EQ(web.getFileDownloadLink(1), "");
  EXPECT_EQ(web.getRoot(), nullptr);
  EXPECT_EQ(web.getInvitePermission(1), 255);
  EXPECT_TRUE(FSoap.Received().empty());
}

TEST_F(FacadeTest, PoolCapsClientsInUseAndRepointsThemOnHandOut) {
  InitMyWebPool(7);  // two clients in use at most
  IMyWeb a = CommonMyWeb();
  IMyWeb b = CommonMyWeb();
  ASSERT_TRUE(a && b);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    IMyWeb c = CommonMyWeb();
    got = c != nullptr;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  TMyWeb* first = a.get();
  a.reset();  // the lease hands the client back
  waiter.join();
  EXPECT_TRUE(got);
  // The returned client is used again, pointed at the current address.
  Desktop().apiAddr = FSoap.BaseURL() + "/jax2/DesktopApp";
  IMyWeb again = CommonMyWeb();
  EXPECT_EQ(again.get(), first);
  EXPECT_NE(again->HTTPRIO()->URL.find("/jax2/DesktopApp"), std::string::npos);
  // The items reach a pooled client through the model.
  ASSERT_TRUE(ModelServices().CommonMyWeb);
  again.reset();
  b.reset();
  FSoap.SetReturn("getFileDownloadLink", "http://dl/9");
  auto items = ModelServices().CommonMyWeb();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->getFileDownloadLink(9), "http://dl/9");
}
