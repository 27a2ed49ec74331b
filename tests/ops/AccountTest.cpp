#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/uFileType.h"
#include "model/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSiteHistoryTask.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/frame/FrameFixture.h"

// The facade against the stand-in's account: changes made through one
// client appear in what another reads.
class AccountTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    FAccount = std::make_unique<fakeservice::TFakeAccount>(
        (std::filesystem::temp_directory_path() / ("brelvo-account-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
            .string());
    FAccount->Attach(FSoap);
    UseSoapStandIn(FSoap);
    InitMyWebPool(20);
  }
  void TearDown() override {
    DoneMyWebPool();
    FSoap.Stop();
    std::filesystem::remove_all(FAccount->DataDir());
    FreeFileTypes();
    FrameFixture::TearDown();
  }
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
};

TEST_F(AccountTest, FoldersAndFilesAreListedChangedAndTrashed) {
  IMyWeb web = CommonMyWeb();
  const int64_t docs = web->createNewFolder(FAccount->RootId(), "Docs");
  ASSERT_GT(docs, 0);
  const int64_t file = FAccount->AddFile(docs, "a.txt", "hello");
  auto items = web->getItems(docs);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->Count(), 1);
  EXPECT_EQ(items->GetItems(0)->name, "a.txt");
  EXPECT_EQ(items->GetItems(0)->md5, "5d41402abc4b2a76b9719d911017c592");
  items->ClearItems();
  EXPECT_TRUE(web->renameFile(file, "b.txt"));
  EXPECT_EQ(FAccount->Item(file)->Name, "b.txt");
  EXPECT_FALSE(web->renameFile(file + 100, "c.txt"));
  EXPECT_TRUE(web->deleteFile(file));
  bool err = true;
  auto bin = web->getRecycleBinItems(err);
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->Count(), 1);
  bin->ClearItems();
  EXPECT_TRUE(web->restoreFile(file));
  EXPECT_FALSE(FAccount->Item(file)->Removed);
  // A folder that is gone: one attempt, no items.
  EXPECT_TRUE(web->deleteFolder(docs));
  EXPECT_EQ(web->getItems(docs), nullptr);
}

TEST_F(AccountTest, AChangeThroughOneClientAppearsInTheHistoryAnotherReads) {
  const int64_t root = FAccount->RootId();
  int64_t folder;
  {
    IMyWeb a = CommonMyWeb();
    folder = a->createNewFolder(root, "Shared");
  }
  FAccount->AddFile(folder, "x.txt", "x", "bob-pc");
  IMyWeb b = CommonMyWeb();
  EXPECT_EQ(b->getHistoryLastIdEx(root), 2);
  std::vector<TSiteHistoryTask> seen;
  bool err = true;
  const int32_t n = b->getHistoryFromId(root, 0, err, [&](const TSiteHistoryTask& t) {
    seen.push_back(t);
    return true;
  });
  EXPECT_FALSE(err);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(seen[0].fileID, folder);
  EXPECT_EQ(seen[0].computerName, "ann-pc");  // our own change: the client can skip it
  EXPECT_EQ(seen[1].computerName, "bob-pc");
  EXPECT_EQ(seen[1].Operation, shtoNew);
  // Nothing new: the SOAP history is not asked.
  const size_t asked = FSoap.Received().size();
  EXPECT_EQ(b->getHistoryFromId(root, 2, err, [](const TSiteHistoryTask&) { return true; }), 0);
  for (size_t i = asked; i < FSoap.Received().size(); ++i)
    EXPECT_NE(FSoap.Received()[i].Operation, "getHistoryFromId");
  EXPECT_EQ(b->getHistoryLastId(root), 2);
}

TEST_F(AccountTest, PlainRequestsCarryCredentialsInTheBodyOnly) {
  IMyWeb web = CommonMyWeb();
  EXPECT_EQ(web->getDirectLinkEx("http://s/f"), "http://s/f?direct=1");
  web->getHistoryLastIdEx(FAccount->RootId());
  size_t plain = 0;
  for (const auto& r : FSoap.Received()) {
    if (r.Operation.empty()) ++plain;
    EXPECT_EQ(r.Target.find(TestPassword), std::string::npos) << r.Target;
    EXPECT_EQ(r.Target.find("login="), std::string::npos) << r.Target;
  }
  EXPECT_EQ(plain, 2u);
}

TEST_F(AccountTest, InvitationsAndVersionsAreKept) {
  IMyWeb web = CommonMyWeb();
  const int64_t folder = web->createNewFolder(FAccount->RootId(), "Team");
  EXPECT_EQ(web->startSharingForDir({"ann@example.org", "bob@example.org"}, "hi", folder), "");
  auto invites = web->findActiveInvitesForDirectory(folder);
  ASSERT_TRUE(invites);
  ASSERT_EQ(invites->size(), 2u);
  EXPECT_EQ(web->acceptInviteForDirectory((*invites)[0].ID), "");
  bool err = true;
  auto shared = web->getSharedWithMeItems(err);
  EXPECT_FALSE(err);
  ASSERT_EQ(shared->Count(), 1);
  EXPECT_EQ(shared->GetItems(0)->name, "Team");
  shared->ClearItems();

  const int64_t file = FAccount->AddFile(folder, "v.txt", "one");
  FAccount->Update(file, "two!");
  auto versions = web->getFileVersions(file);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 1u);
  EXPECT_EQ(web->restoreFileFromVersion(file, 1, folder), file);
  EXPECT_EQ(FAccount->Item(file)->Size, 3);
  EXPECT_EQ(web->getFileVersions(file + 1000), nullptr);
}
