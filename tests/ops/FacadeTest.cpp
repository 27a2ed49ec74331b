#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/uExceptions.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

// The facade and the pool against the SOAP stand-in.
class FacadeTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    UseSoapStandIn(FSoap);
  }
  void TearDown() override {
    DoneMyWebPool();
    FSoap.Stop();
    FrameFixture::TearDown();
  }
  // Counts the requests received so far under exactly this operation name. The total covers the
  // whole test, so a check on a single call needs a count taken just before it.
  size_t Requests(const std::string& op) {
    size_t n = 0;
    for (const auto& r : FSoap.Received())
      if (r.Operation == op) ++n;
    return n;
  }
  // GoogleTest builds a new fixture object for each test, so scripted replies, faults and received
  // requests do not carry over to the next test.
  fakeservice::TFakeService FSoap;
};

namespace {

// Only int64_t and bool overloads exist, so a plain int is ambiguous between them. That is why
// some rows cast first, as in Str(int64_t(w.checkSharedDirAccess(...))).
std::string Str(int64_t v) { return std::to_string(v); }
std::string Str(bool v) { return v ? "true" : "false"; }

// One call with its expected outcome. Results of many types are turned into text, so that a single
// table and a single loop can cover them all.
struct Row {
  const char* op;         // the operation the stand-in sees
  const char* returnXml;  // its reply (nullptr: an empty reply)
  std::function<std::string(TMyWeb&)> call;
  const char* expected;
};

}  // namespace

namespace {

// The number of elements, or "none" without a list.
template <class P>
std::string Count(const P& p) {
  // A missing list gives "none" and an empty one gives "0", so the two cannot be mistaken for each
  // other in a row.
  return p ? std::to_string(p->Count()) : "none";
}
// The counterpart of Count for results that have size() instead of Count().
template <class P>
std::string Size(const P& p) {
  return p ? std::to_string(p->size()) : "none";
}
// For results where a row checks only that an object came back, not what it holds.
std::string Some(bool present) { return present ? "some" : "none"; }

}  // namespace

TEST_F(FacadeTest, FilesFoldersAndUploadsForwardTheirArgumentsAndResults) {
  // One client serves all the rows, so each row also shows that the calls before it left the
  // client usable.
  auto web = CreateMyWeb();
  // The operation name can differ from the method: renameEx sends renameFileEx when its last
  // argument is true and renameFolderEx when it is false. The two plain renames show both outcomes
  // of comparing the reply with the id: renameFile(5) answered with "5" gives true, while
  // renameFolder(7) answered with "8" gives false.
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
      {"checkCreateFile", "4", [](TMyWeb& w) { return Str(w.checkCreateFile("a.txt", 1, {1, 2}, 10)); }, "4"},
      {"simpleUploadStart", nullptr, [](TMyWeb& w) { return Some(w.simpleUploadStart(1, "a.txt", 10) != nullptr); }, "some"},
      {"reportAbuse", "thanks", [](TMyWeb& w) { return w.reportAbuse({}); }, "thanks"},
      {"getOperationDescriptions", nullptr, [](TMyWeb& w) { return Size(w.getOperationDescriptions()); }, "2"},
      {"getResumableInfo", nullptr, [](TMyWeb& w) { return Count(w.getResumableInfo(5)); }, "2"},
      {"checkSharedDirAccess", "3", [](TMyWeb& w) { return Str(int64_t(w.checkSharedDirAccess(7, "a", "b"))); }, "3"},
  };
  for (const Row& r : rows) {
    // All rows fail on the same source lines, so the trace is what tells which operation went
    // wrong.
    SCOPED_TRACE(r.op);
    if (r.returnXml) FSoap.SetReturn(r.op, r.returnXml);
    // Taken per operation right before the call. A silent retry would raise the count by two or
    // more, and a call that never went out would leave it unchanged.
    const size_t before = Requests(r.op);
    EXPECT_EQ(r.call(*web), r.expected);
    EXPECT_EQ(Requests(r.op), before + 1);
  }
  // Checked once after the loop, so it covers the requests of all rows together.
  EXPECT_TRUE(FSoap.Errors().empty());
}

// These faults have a meaning for their operation, so they must be turned into a result or a typed
// exception at once. The scripted fault stays in place, which means a retry would show up as a
// second request in the counts below.
TEST_F(FacadeTest, OperationSpecificFaultsEndTheCallAsTheOperationNeeds) {
  auto web = CreateMyWeb();
  // One folder that is already gone counts as deleted.
  FSoap.SetFault("deleteFiles", "No Dir");
  EXPECT_TRUE(web->deleteFiles({9}));
  // The fault text selects the exception type, so callers can tell a reached folder limit from
  // other failures.
  FSoap.SetFault("createNewFolder", "Max folders count reached");
  EXPECT_THROW(web->createNewFolder(1, "x"), TFoldersLimitException);
  // A missing upload is reported as false after a single request.
  FSoap.SetFault("uploadCancelFile", "uploadCancelFile no file");
  EXPECT_FALSE(web->uploadCancelFile(5));
  EXPECT_EQ(Requests("uploadCancelFile"), 1u);
  // Even a server error text is final for this operation: the result is -1 and the request is not
  // repeated.
  FSoap.SetFault("uploadStartFileUpdate", "500 Internal Server Error");
  EXPECT_EQ(web->uploadStartFileUpdate(5, "a", 1), -1);
  EXPECT_EQ(Requests("uploadStartFileUpdate"), 1u);
  // A folder that does not exist gives a null list, not an empty one, so a caller has to check for
  // null before using it.
  FSoap.SetFault("getItems", "NoSuchDirException");
  EXPECT_EQ(web->getItems(3), nullptr);
  EXPECT_EQ(Requests("getItems"), 1u);
  FSoap.SetFault("getItemInfo", "File not found");
  // Starts as true so that the check below proves the call cleared it. A missing file is a valid
  // answer: the result is null, but the call did not fail.
  bool failed = true;
  EXPECT_EQ(web->getItemInfo(5, true, failed), nullptr);
  EXPECT_FALSE(failed);
  // Id 0 is turned away before anything is sent, so the request count stays at the 1 left by the
  // call for id 5.
  EXPECT_EQ(web->getItemInfo(0, true, failed), nullptr);
  EXPECT_EQ(Requests("getItemInfo"), 1u);
  // The counterpart of the folder limit above: this text becomes the exception for too many files.
  FSoap.SetFault("simpleUploadStart", "Files limit exceeded in the directory");
  EXPECT_THROW(web->simpleUploadStart(3, "a", 1), TFilesLimitException);
  // "WRITE" maps to 1. The items test below has "read" mapping to 0, and a client of another
  // variant returns 255, which is neither.
  FSoap.SetReturn("getInvitePermission", "WRITE");
  EXPECT_EQ(web->getInvitePermission(3), 1);
}

// With wtAxis each method falls through to its initial value. The values differ by method (false,
// -1, an empty string, null, 255), so a caller cannot test for one common failure value.
TEST_F(FacadeTest, OtherVariantsMakeNoCallAndReturnInitialValues) {
  TMyWeb web(wtAxis);
  // Starts as false so that the true seen below must have been written by IsVerified. It is the
  // one call here that reports success without asking the service.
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

// Follows one client through the pool: leased, waited for at the cap, returned, then leased again
// with a new address.
TEST_F(FacadeTest, PoolCapsClientsInUseAndRepointsThemOnHandOut) {
  InitMyWebPool(7);  // two clients in use at most
  // Both clients are held by this thread, which fills the cap. The third request has to come from
  // another thread, because a thread that already holds a client is let past the cap, as the
  // nested test below shows.
  IMyWeb a = CommonMyWeb();
  IMyWeb b = CommonMyWeb();
  ASSERT_TRUE(a && b);
  // Atomic because the waiter writes it while this thread reads it.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    IMyWeb c = CommonMyWeb();
    got = c != nullptr;
  });
  // Gives the waiter time to reach the cap and block there before the flag is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  // The raw pointer is saved before the reset, since a is null afterwards. It is used only to
  // compare addresses, not to reach the client.
  TMyWeb* first = a.get();
  a.reset();  // the lease hands the client back
  // Returns only if releasing a woke the waiter. The waiter's own lease c ends with its lambda, so
  // after the join b is the only client still out.
  waiter.join();
  EXPECT_TRUE(got);
  // The returned client is used again, pointed at the current address.
  Desktop().apiAddr = FSoap.BaseURL() + "/jax2/DesktopApp";
  IMyWeb again = CommonMyWeb();
  // The same address shows that the pool handed out the existing client instead of building a new
  // one.
  EXPECT_EQ(again.get(), first);
  // The client was first handed out before apiAddr changed, so finding the new path in its URL
  // proves that the address is set again on hand-out.
  EXPECT_NE(again->HTTPRIO()->URL.find("/jax2/DesktopApp"), std::string::npos);
  // The items reach a pooled client through the model.
  ASSERT_TRUE(ModelServices().CommonMyWeb);
  // Both leases go back first, so the request through the model starts with no client in use.
  again.reset();
  b.reset();
  FSoap.SetReturn("getFileDownloadLink", "http://dl/9");
  auto items = ModelServices().CommonMyWeb();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->getFileDownloadLink(9), "http://dl/9");
  // The sync engine's own clients live outside the pool.
  std::unique_ptr<TMyWeb> own = CreateMyWebSync();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->getFileDownloadLink(9), "http://dl/9");
  // Takes the pointer by reference and leaves it null, so the caller cannot go on using the
  // destroyed client.
  DestroyMyWebSync(own);
  EXPECT_FALSE(own);
}

// Threads that each hold a client and ask for a second (a call nested in
// their work) must not wait on each other's clients.
TEST_F(FacadeTest, AThreadHoldingAClientGetsASecondEvenAtTheCap) {
  // The cap equals the number of threads, so one client each is enough to fill it.
  InitMyWebPool(7);  // two clients in use at most
  std::atomic<int> ready{0};
  std::atomic<int> nested{0};
  auto work = [&] {
    IMyWeb outer = CommonMyWeb();
    // A meeting point: neither thread goes on until both hold their outer client. Without it one
    // thread could finish early and free a client, and the cap would not be reached.
    ++ready;
    while (ready < 2) std::this_thread::yield();
    // If this waited for a free client, each thread would wait for the other's outer lease and the
    // joins below would never return.
    IMyWeb inner = CommonMyWeb();  // both threads at the cap now
    // Adds 1 for a client and 0 for null, so the total is 2 only if both threads got their second
    // one.
    nested += inner != nullptr;
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(2, nested.load());
  // Every lease went back: another thread gets one at once.
  std::thread([] { EXPECT_TRUE(CommonMyWeb() != nullptr); }).join();
}

TEST_F(FacadeTest, ItemsAccountSharingAndHistoryReadTheService) {
  auto web = CreateMyWeb();
  // Shared by the rows that capture it by reference. It has to be declared before the table and
  // outlive the loop that runs the rows.
  bool err = true;
  // Some rows join two results: "somefalse" means an object came back and the error flag was
  // cleared. The setFolderSharingProperties row starts its text as "x", so the expected empty
  // string proves that the call overwrote it.
  std::vector<Row> rows = {
      {"getFileInfo", nullptr, [&](TMyWeb& w) { const bool got = w.getFileInfo(5, err) != nullptr; return Some(got) + Str(err); }, "somefalse"},
      {"getItemInfo", nullptr, [&](TMyWeb& w) { const bool got = w.getItemInfo(5, true, err) != nullptr; return Some(got) + Str(err); }, "somefalse"},
      {"getPreviewLink", "http://p", [](TMyWeb& w) { return w.getPreviewLink(5); }, "http://p"},
      {"decodeId", "42", [](TMyWeb& w) { return w.decodeId("xyz"); }, "42"},
      {"getRecycleBinItems", nullptr, [&](TMyWeb& w) { return Count(w.getRecycleBinItems(err)); }, "2"},
      {"getFavorites", nullptr, [&](TMyWeb& w) { return Count(w.getFavorites(err)); }, "2"},
      {"addToFavorites", "7", [](TMyWeb& w) { return Str(w.addToFavorites(5)); }, "7"},
      {"removeFromFavorites", "0", [](TMyWeb& w) { return Str(w.removeFromFavorites(5)); }, "0"},
      {"emptyRecycleBin", "3", [&](TMyWeb& w) { return Str(int64_t(w.emptyRecycleBin(err))); }, "3"},
      {"restoreFile", nullptr, [](TMyWeb& w) { return Str(w.restoreFile(5)); }, "true"},
      {"restoreFiles", nullptr, [](TMyWeb& w) { return Str(w.restoreFiles({5, 6})); }, "true"},
      {"deleteFileFinal", "", [](TMyWeb& w) { return Str(w.deleteFileFinal(5)); }, "true"},
      {"deleteFolderFinal", "", [](TMyWeb& w) { return Str(w.deleteFolderFinal(7)); }, "true"},
      {"addToMyAccount", "ok", [](TMyWeb& w) { return w.addToMyAccount(7, "http://l"); }, "ok"},
      {"markSynchronized", nullptr, [](TMyWeb& w) { return Str(w.markSynchronized(7)); }, "true"},
      {"downloadFinished", nullptr, [](TMyWeb& w) { return Str(w.downloadFinished(5)); }, "true"},
      {"syncFinished", nullptr, [](TMyWeb& w) { return Str(w.syncFinished(5)); }, "true"},
      {"login", "OK", [](TMyWeb& w) { return w.login(); }, "OK"},
      {"signup", "created", [](TMyWeb& w) { return w.signUp("bob@example.org", "pw"); }, "created"},
      {"signupWithName", "created", [](TMyWeb& w) { return w.signUpWithName("b@x", "pw", "B", "C"); }, "created"},
      {"getAccountInfo", nullptr, [](TMyWeb& w) { TAccountInfo i; return Str(w.GetAccountInfo(i)); }, "true"},
      {"isAccountActive", "true", [&](TMyWeb& w) { return Str(w.isAccountActive(err)); }, "true"},
      {"isAccountBanned", "false", [&](TMyWeb& w) { return Str(w.isAccountBanned(err)); }, "false"},
      {"isAccountPremium", "true", [&](TMyWeb& w) { return Str(w.isAccountPremium(err)); }, "true"},
      {"isExistsLoginPassword", "true", [&](TMyWeb& w) { return Str(w.isExistsLoginPassword(err)); }, "true"},
      {"hasRightUpload", "true", [&](TMyWeb& w) { return Str(w.hasRightUpload(err)); }, "true"},
      {"getOwnedSizeLimit", "10", [](TMyWeb& w) { return Str(w.getOwnedSizeLimit()); }, "10"},
      {"getNotOwnedSizeLimit", "11", [](TMyWeb& w) { return Str(w.getNotOwnedSizeLimit()); }, "11"},
      {"uploaderLoggedIn", "true", [&](TMyWeb& w) { return Str(w.uploaderLoggedIn("1.0", "mac", err)); }, "true"},
      {"getCurrentUploaderVersion", "12", [](TMyWeb& w) { return Str(w.getCurrentUploaderVersion()); }, "12"},
      {"getFolderSharingProperties", nullptr, [](TMyWeb& w) { return Some(w.getFolderSharingProperties(7) != nullptr); }, "some"},
      {"getFolderPermissions", nullptr, [](TMyWeb& w) { return Str(w.getFolderPermissions(7)->FolderID); }, "7"},
      {"getInvitePermission", "read", [](TMyWeb& w) { return Str(int64_t(w.getInvitePermission(7))); }, "0"},
      {"setFolderSharingProperties", "", [](TMyWeb& w) { std::string e = "x"; w.setFolderSharingProperties(7, TFolderProperties(), e); return e; }, ""},
      {"setFolderPermissions", nullptr, [](TMyWeb& w) { return w.setFolderPermissions(7, TFolderProperties()); }, ""},
      {"setInvitesPermissions", nullptr, [](TMyWeb& w) { std::vector<RInvitedMember> m(1); return Str(w.setInvitesPermissions(7, &m)); }, "true"},
      {"checkSubdomain", "free", [](TMyWeb& w) { return w.checkSubdomain(7, "sub"); }, "free"},
      {"getHistory", nullptr, [&](TMyWeb& w) { return Count(w.getHistory(7, err)); }, "2"},
      {"getHistoryLastId", "99", [](TMyWeb& w) { return Str(w.getHistoryLastIdSoap(7)); }, "99"},
      {"getHistoryFromId", nullptr, [&](TMyWeb& w) {
         // The callback answers true to each task it is given. The cast is needed to pick the
         // number overload of Str.
         return Str(int64_t(w.getHistoryFromIdSoap(7, 1, err, [](const TSiteHistoryTask&) { return true; })));
       }, "2"},
      {"isVerified", "true", [](TMyWeb& w) { bool v = false; w.IsVerified(v); return Str(v); }, "true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.op);
    if (r.returnXml) FSoap.SetReturn(r.op, r.returnXml);
    const size_t before = Requests(r.op);
    // Set again before every row. Otherwise one call that cleared the flag would hide a later call
    // that left it untouched.
    err = true;
    EXPECT_EQ(r.call(*web), r.expected);
    EXPECT_EQ(Requests(r.op), before + 1);
  }
  EXPECT_TRUE(FSoap.Errors().empty());
}

TEST_F(FacadeTest, PropertiesSettingsInvitesAndVersionsReadTheService) {
  auto web = CreateMyWeb();
  // Captured by reference in the checkSettings and applySettings rows, so it must live as long as
  // the table.
  TMyUserSettings settings;
  // For several setters an empty result means success, and what counts as success depends on the
  // operation. setFileTags answered with "a b" and setForPublisherOnly answered with "true" both
  // give "", while setFileDescriptionOnly passes "too long" on as the error text. In
  // getFileDescription the items are read by position: the third one, "d", is the description.
  const std::vector<Row> rows = {
      {"getExifFileInfo", nullptr, [](TMyWeb& w) { return Some(w.getExifFileInfo("l") != nullptr); }, "some"},
      {"getMp3FileInfo", nullptr, [](TMyWeb& w) { return Some(w.getMp3FileInfo("l") != nullptr); }, "some"},
      {"getFileDescription", "<item>t</item><item>g</item><item>d</item>",
       [](TMyWeb& w) { return w.getFileDescription(5).description; }, "d"},
      {"getDirDescription", "about", [](TMyWeb& w) { return w.getDirDescription(7); }, "about"},
      {"setDirDescription", "", [](TMyWeb& w) { return w.setDirDescription(7, "x", false, false); }, ""},
      {"setFileDescription", "", [](TMyWeb& w) { return w.setFileDescription(5, {}, false, false); }, ""},
      {"setFileTags", "a b", [](TMyWeb& w) { return w.setFileTags(5, "a b c"); }, ""},
      {"setFileDescriptionOnly", "too long", [](TMyWeb& w) { return w.setFileDescriptionOnly(5, "d"); }, "too long"},
      {"setForPublisherOnly", "true", [](TMyWeb& w) { return w.setForPublisherOnly(5, true); }, ""},
      {"getFilePropertiesInfo", nullptr, [](TMyWeb& w) { RFilePropertiesInfo i; w.getFilePropertiesInfo(5, i); return Str(i.fileID != -1); }, "true"},
      {"getToolList", nullptr, [](TMyWeb& w) { return Size(w.getToolList()); }, "2"},
      {"getToolUrl", "http://t", [](TMyWeb& w) { return w.getToolUrl("a", "k"); }, "http://t"},
      {"getToolVersion", "3", [](TMyWeb& w) { return w.getToolVersion("a", "k"); }, "3"},
      {"getAllSettings", nullptr, [](TMyWeb& w) { return Count(w.getAllSettings()); }, "2"},
      {"getSettings", nullptr, [](TMyWeb& w) { return Some(w.getSettings(1) != nullptr); }, "some"},
      {"getSettingGroups", nullptr, [](TMyWeb& w) { return Count(w.getSettingGroups()); }, "2"},
      {"checkSettings", nullptr, [&](TMyWeb& w) { return Size(w.checkSettings(settings)); }, "2"},
      {"applySettings", nullptr, [&](TMyWeb& w) { return Size(w.applySettings(settings)); }, "2"},
      {"changePassword", "done", [](TMyWeb& w) { return w.changePassword("new"); }, "done"},
      {"findActiveInvitesForDirectory", nullptr, [](TMyWeb& w) { return Size(w.findActiveInvitesForDirectory(7)); }, "2"},
      {"findActiveInvitesForFile", nullptr, [](TMyWeb& w) { return Size(w.findActiveInvitesForFile(5)); }, "2"},
      {"getActiveInvitesForUser", nullptr, [](TMyWeb& w) { return Size(w.getActiveInvitesForUser()); }, "2"},
      {"getSharedDirsByInvitedEmail", nullptr, [](TMyWeb& w) { return Size(w.getSharedDirsByInvitedEmail()); }, "2"},
      {"findInvitedMembersForDirectory", nullptr, [](TMyWeb& w) { return Size(w.findInvitedMembersForDirectory(7)); }, "2"},
      {"startSharingForDir", nullptr, [](TMyWeb& w) { return w.startSharingForDir({"a@x"}, "hi", 7); }, ""},
      {"startSharingForDirEx", nullptr, [](TMyWeb& w) { return w.startSharingForDirEx({"a@x"}, "hi", 7, true); }, ""},
      {"startSharingForFile", nullptr, [](TMyWeb& w) { return w.startSharingForFile({"a@x"}, "hi", 5); }, ""},
      {"unInviteDirectory", nullptr, [](TMyWeb& w) { return w.unInviteDirectory({"a@x"}, 7); }, ""},
      {"unInviteDirectoryForAll", nullptr, [](TMyWeb& w) { return w.unInviteDirectoryForAll(7); }, ""},
      {"acceptInviteForDirectory", nullptr, [](TMyWeb& w) { return w.acceptInviteForDirectory(3); }, ""},
      {"acceptInviteForFile", nullptr, [](TMyWeb& w) { return w.acceptInviteForFile(3); }, ""},
      {"getFileVersions", nullptr, [](TMyWeb& w) { return Size(w.getFileVersions(5)); }, "2"},
      {"restoreFileFromVersion", "15", [](TMyWeb& w) { return Str(w.restoreFileFromVersion(5, 2, 7)); }, "15"},
      {"getSharedDirSize", "2048", [](TMyWeb& w) { return Str(w.getSharedDirSize(7)); }, "2048"},
      {"restoreFolder", nullptr, [](TMyWeb& w) { return Str(w.restoreFolder(7)); }, "true"},
      {"restoreFolders", nullptr, [](TMyWeb& w) { return Str(w.restoreFolders({7, 8})); }, "true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.op);
    if (r.returnXml) FSoap.SetReturn(r.op, r.returnXml);
    // Replies are set by operation name, so a row for the wrong operation would leave its own
    // count unchanged and fail here.
    const size_t before = Requests(r.op);
    EXPECT_EQ(r.call(*web), r.expected);
    EXPECT_EQ(Requests(r.op), before + 1);
  }
  EXPECT_TRUE(FSoap.Errors().empty());
}

// Shows the ways a final fault can reach a caller: as its text, as a fixed value such as "Error"
// or -1, or as the exception itself.
TEST_F(FacadeTest, FinalFaultsGiveTextsSentinelsOrTheFault) {
  auto web = CreateMyWeb();
  // The star applies the fault to operations that have no script of their own, so the calls below
  // need no setup each.
  FSoap.SetFault("*", "No such thing");
  FSoap.SetReturn("getOwnedSizeLimit", "10");  // the service itself answers
  EXPECT_EQ(web->startSharingForDir({"a@x"}, "m", 7), "No such thing");
  // Unlike startSharingForDir, this one drops the fault text and returns a fixed word.
  EXPECT_EQ(web->setFolderPermissions(7, TFolderProperties()), "Error");
  EXPECT_EQ(web->getSharedDirSize(7), -1);
  EXPECT_EQ(web->restoreFileFromVersion(5, 1, 7), -1);
  EXPECT_EQ(web->signUp("b@x", "pw"), "No such thing");
  // Here the fault is neither turned into text nor into false, so callers of GetAccountInfo have
  // to be ready to catch it.
  EXPECT_THROW(
      {
        TAccountInfo i;
        web->GetAccountInfo(i);
      },
      ERemotableException);
  // Starts as true, so the check for false shows that the call wrote the flag even though it ended
  // in a fault.
  bool err = true;
  EXPECT_FALSE(web->isAccountActive(err));
  EXPECT_FALSE(err);  // a final fault never sets the flag
  EXPECT_EQ(web->getHistoryLastIdSoap(-1), -1);
  EXPECT_EQ(web->pasteFilesDirs(1, false, {5}, {7}), "No such thing");  // never "" (moved)
  // A fault set for one operation takes the place of the wildcard one, so login now sees this
  // text.
  FSoap.SetFault("login", "The Login and/or Password did not match our records");
  EXPECT_EQ(web->login(), "The Login and/or Password did not match our records");
  // Refused credentials come back after one request; trying them again would raise this count.
  EXPECT_EQ(Requests("login"), 1u);
}
