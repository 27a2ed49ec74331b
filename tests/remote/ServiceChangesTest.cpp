// Each kind of change made on the service, as the stand-in reports it,
// brought to the disk by its applier, with the file contents downloaded by
// the transfer engine through the scheduler.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "foundation/uLocalProc.h"
#include "foundation/uObjects.h"
#include "sync/uSyncEngine.h"
#include "tests/remote/RemoteFixture.h"
#include "sync/uSyncTaskOps.h"

namespace {

class ServiceChangesTest : public RemoteFixture {
 protected:
  void SetUp() override {
    FRecordTransfers = false;
    RemoteFixture::SetUp();
    Options().Download.RetryDelay = 0;
    Options().Download.RetriesNumber = 4;
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return Idle(); }));
    Sync().Process->DownloadFinishedQueue().WaitIdle();
    RemoteFixture::TearDown();
  }

  // Waits (real time, at most 60 s) until the condition holds.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  static bool Idle() {
    TSyncProcess& p = *Sync().Process;
    return !p.GetActive() && ThreadCount().SyncProcess == 0 && ThreadCount().DownloadFile == 0 &&
           p.PlannedRetries() == 0;
  }
  // The task of a service item as the service reports it now.
  std::unique_ptr<TSyncTask> FromService(int64_t id, bool isFile, const std::string& directory) {
    bool failed = false;
    std::unique_ptr<TMyItem> item = CommonMyWeb()->getItemInfo(id, isFile, failed);
    EXPECT_TRUE(item && !failed);
    auto t = std::make_unique<TSyncTask>();
    if (!item) return t;
    t->GetFromMyItem(*item);
    t->directory = directory;
    return t;
  }
  // Waits until the file at `path` holds `content` and its task is synced.
  bool Downloaded(const std::string& path, const std::string& content, int64_t id) {
    return WaitUntil([&] {
      auto row = Read(id);
      return Idle() && row && row->Status == stsSynced && ReadText(path) == content;
    });
  }
};

TEST_F(ServiceChangesTest, EachKindOfServiceChangeReachesTheDisk) {
  const int64_t root = FAccount->RootId();

  // A new folder.
  const int64_t folderId = FAccount->AddFolder(root, "Projects");
  auto folder = FromService(folderId, false, Root());
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), *folder, true, true, "other-pc", false));
  EXPECT_TRUE(fs::is_directory(Root() + "/Projects"));
  EXPECT_EQ(Read(folderId)->Status, stsSynced);

  // A new file: downloaded into the folder.
  const int64_t fileId = FAccount->AddFile(folderId, "plan.txt", "first plan");
  auto file = FromService(fileId, true, Root() + "/Projects");
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), *file, true, true, "other-pc", false));
  ASSERT_TRUE(Downloaded(Root() + "/Projects/plan.txt", "first plan", fileId));

  // An update: the new version replaces the file.
  ASSERT_TRUE(FAccount->Update(fileId, "second plan"));
  auto updated = FromService(fileId, true, Root() + "/Projects");
  auto stored = Read(fileId);
  ASSERT_TRUE(OnUpdateSiteSTask(*stored, updated->md5, "other-pc", updated->size, updated->date));
  ASSERT_TRUE(Downloaded(Root() + "/Projects/plan.txt", "second plan", fileId));

  // A copy: made locally from the local source.
  const int64_t copyId = FAccount->AddFile(root, "plan copy.txt", "second plan");
  auto copy = FromService(copyId, true, Root());
  stored = Read(fileId);
  ASSERT_TRUE(OnCopySiteSTask(*stored, *copy, true, "other-pc"));
  EXPECT_EQ(ReadText(Root() + "/plan copy.txt"), "second plan");
  EXPECT_EQ(Read(copyId)->Status, stsSynced);

  // A rename.
  ASSERT_TRUE(FAccount->Rename(fileId, "final plan.txt"));
  stored = Read(fileId);
  ASSERT_TRUE(OnRenameSiteSTask(*stored, "final plan.txt", "", "other-pc"));
  EXPECT_FALSE(fs::exists(Root() + "/Projects/plan.txt"));
  EXPECT_EQ(ReadText(Root() + "/Projects/final plan.txt"), "second plan");
  EXPECT_EQ(Read(fileId)->name, "final plan.txt");

  // A move to the root folder.
  stored = Read(fileId);
  ASSERT_TRUE(OnMoveSiteSTask(*stored, Root(), "", "other-pc", root));
  EXPECT_EQ(ReadText(Root() + "/final plan.txt"), "second plan");
  EXPECT_FALSE(fs::exists(Root() + "/Projects/final plan.txt"));
  EXPECT_EQ(Read(fileId)->parentId, root);

  // A deletion: into the trash.
  ASSERT_TRUE(FAccount->Delete(copyId));
  stored = Read(copyId);
  ASSERT_TRUE(OnDeleteSiteSTask(*stored, "other-pc", "CheckSiteHistory"));
  EXPECT_FALSE(fs::exists(Root() + "/plan copy.txt"));
  EXPECT_FALSE(Read(copyId));
  ASSERT_EQ(Trashed().size(), 1u);
  EXPECT_EQ(ReadText(Trashed()[0].FilesPath), "second plan");

  // A restore on the service: the item comes back as an addition.
  ASSERT_TRUE(CommonMyWeb()->restoreFile(copyId));
  auto restored = FromService(copyId, true, Root());
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), *restored, true, true, "other-pc", false));
  EXPECT_TRUE(Downloaded(Root() + "/plan copy.txt", "second plan", copyId));
}

TEST_F(ServiceChangesTest, ANewServiceFileMeetsALocalFileOfItsName) {
  const int64_t root = FAccount->RootId();
  // Equal: taken as synced, nothing downloaded.
  WriteText(Root() + "/same.txt", "equal");
  const int64_t sameId = FAccount->AddFile(root, "same.txt", "equal");
  const size_t before = FSoap.Received().size();
  auto same = FromService(sameId, true, Root());
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), *same, true, true, "other-pc", false));
  EXPECT_EQ(Read(sameId)->Status, stsSynced);
  for (size_t i = before; i < FSoap.Received().size(); ++i) EXPECT_NE(FSoap.Received()[i].Method, "GET");

  // Different: the local file is kept as a conflicted copy, the service's
  // comes down under the name.
  WriteText(Root() + "/other.txt", "local words");
  const int64_t otherId = FAccount->AddFile(root, "other.txt", "service words");
  auto other = FromService(otherId, true, Root());
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), *other, true, true, "other-pc", false));
  ASSERT_TRUE(Downloaded(Root() + "/other.txt", "service words", otherId));
  int copies = 0;
  for (const auto& name : Entries(Root()))
    if (name.find("(conflicted by ") != std::string::npos) {
      ++copies;
      EXPECT_EQ(ReadText(Root() + "/" + name), "local words");
    }
  EXPECT_EQ(copies, 1);
}

TEST_F(ServiceChangesTest, AServiceFolderComesDownWithEverythingInIt) {
  const int64_t root = FAccount->RootId();
  const int64_t album = FAccount->AddFolder(root, "Album");
  const int64_t a = FAccount->AddFile(album, "a.txt", "first");
  const int64_t inner = FAccount->AddFolder(album, "Inner");
  const int64_t b = FAccount->AddFile(inner, "b.txt", "second");
  FAccount->AddFolder(inner, "Empty");

  auto folder = FromService(album, false, Root());
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), *folder, true, true, "other-pc", false));
  ASSERT_TRUE(AddSiteSubItemsOnLocal(*Read(album)));

  EXPECT_TRUE(Downloaded(Root() + "/Album/a.txt", "first", a));
  EXPECT_TRUE(Downloaded(Root() + "/Album/Inner/b.txt", "second", b));
  EXPECT_TRUE(fs::is_directory(Root() + "/Album/Inner/Empty"));
  EXPECT_EQ(Read(inner)->directory, Root() + "/Album");
}

}  // namespace
