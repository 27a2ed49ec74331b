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
#include "tests/support/SyncFixture.h"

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
  draft.id = Sync().List.getNextCurLocalID();
  draft.SFolder_id = Folder()->ID;
  draft.parentId = dirId;
  draft.directory = LocalPath("dir");
  draft.name = "draft.txt";
  draft.Status = stsNew;
  draft.Action = staUpload;
  ASSERT_TRUE(draft.Save(0, true));
  Start();
  OnWorker([&] {
    TFolderTaskLock lock(*Folder());
    auto dir = TSyncList::GetSTask(false, dirId);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(dir->SetDoNotSync(sstManually, false, false));
  });
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  EXPECT_NE(0, RemoteId("dir/a.txt")) << "excluding never deletes on the service";
  const std::vector<std::string> kept = ConflictedInRoot();
  ASSERT_EQ(1u, kept.size()) << "the draft is kept beside the folder";
  EXPECT_NE(0, RemoteId(kept.front())) << "and uploaded from there";
}
