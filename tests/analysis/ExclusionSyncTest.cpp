// Exclusion through the whole client (monitor, queue, appliers, transfers
// and the stand-in): a folder excluded by the user goes from the disk but
// stays on the service; what was written in it and not yet uploaded survives
// beside it and reaches the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

class ExclusionSyncTest : public SyncFixture {
 protected:
  // Runs `body` on a thread of its own: exclusion takes folder locks that
  // the main thread never holds.
  static void OnWorker(const std::function<void()>& body) {
    std::thread worker(body);
    worker.join();
  }
  std::vector<std::string> ConflictedInRoot() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(Root()))
      if (e.path().filename().string().find(" (conflicted by ") != std::string::npos)
        found.push_back(e.path().filename().string());
    return found;
  }
};

}  // namespace

TEST_F(ExclusionSyncTest, AnExcludedFolderGoesFromTheDiskButItsUnsentWorkReachesTheService) {
  const int64_t dirId = SeedFolder("dir");
  SeedFile("dir/a.txt", "on both sides");
  // Written before the exclusion, its upload still to come.
  std::ofstream(LocalPath("dir/draft.txt")) << "not uploaded yet";
  TSyncTask draft;
  UnsentTask(draft, "draft.txt", LocalPath("dir"), dirId, true);
  ASSERT_TRUE(draft.Save(0, true));
  Start();
  OnWorker([&] {
    TFolderTaskLock lock(*Folder());
    auto dir = TSyncList::GetSTask(false, dirId);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(SetDoNotSync(*dir, sstManually, false, false));
  });
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  EXPECT_NE(0, RemoteId("dir/a.txt")) << "excluding never deletes on the service";
  const std::vector<std::string> kept = ConflictedInRoot();
  ASSERT_EQ(1u, kept.size()) << "the draft is kept beside the folder";
  EXPECT_NE(0, RemoteId(kept.front())) << "and uploaded from there";
}

// Including an excluded folder again brings its content back from the
// service, exactly as it is there (a file changed meanwhile included).
TEST_F(ExclusionSyncTest, AFolderIncludedAgainComesBackByDownload) {
  const int64_t dirId = SeedFolder("dir");
  SeedFolder("dir/sub");
  SeedFile("dir/a.txt", "first");
  SeedFile("dir/sub/b.txt", "second");
  Start();
  OnWorker([&] {
    TFolderTaskLock lock(*Folder());
    ASSERT_TRUE(SetDoNotSync(*TSyncList::GetSTask(false, dirId), sstManually, false, false));
  });
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_FALSE(fs::exists(LocalPath("dir")));
  ASSERT_TRUE(RemoteUpdate("dir/a.txt", "changed while excluded"));
  // As the folder selection does it: the task is analysed again, which
  // includes it.
  StartAnalyze(*TSyncList::GetSTask(false, dirId));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(sstNone, TSyncList::GetSTask(false, dirId)->stopType);
}

// The user keeps items the service deleted: one still in the service's
// recycle bin is restored there; one gone for good is uploaded again from
// the local copy. Either way both sides end alike.
TEST_F(ExclusionSyncTest, AnItemKeptByTheUserIsRestoredOrUploadedAgain) {
  struct TCase {
    const char* Name;
    bool InBin;  // deleted to the recycle bin, else never known to the service
  };
  for (const TCase c : {TCase{"binned.txt", true}, TCase{"gone.txt", false}}) {
    SCOPED_TRACE(c.Name);
    int64_t id = 0;
    if (c.InBin) {
      id = RemoteAddFile(c.Name, std::string("kept ") + c.Name);
      std::ofstream(LocalPath(c.Name)) << "kept " << c.Name;
      ASSERT_TRUE(Service().Delete(id));
    } else {
      id = 990000;  // an id the service never gave
      std::ofstream(LocalPath(c.Name)) << "kept " << c.Name;
    }
    TSyncTask t;
    t.id = id;
    t.SFolder_id = Folder()->ID;
    t.parentId = Folder()->ID;
    t.directory = Root();
    t.name = c.Name;
    t.size = static_cast<int64_t>(std::string("kept ").size() + std::string(c.Name).size());
    t.Status = stsSynced;
    ASSERT_TRUE(t.Save(0, true));
    Start();
    bool restored = false;
    OnWorker([&] {
      TFolderTaskLock lock(*Folder());
      restored = RestoreOnServer(*TSyncList::GetSTask(true, id));
    });
    EXPECT_TRUE(restored);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_NE(0, RemoteId(c.Name));
    if (c.InBin) {
      EXPECT_EQ(id, RemoteId(c.Name)) << "restored, not uploaded again";
    }
  }
  EXPECT_TRUE(TreesMatch());
}
