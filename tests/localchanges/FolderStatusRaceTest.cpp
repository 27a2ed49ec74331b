// A folder's synced state is worked out from its children's rows by one
// thread while another thread marks its last child synced.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "sync/uSyncTaskOps.h"
#include "tests/support/CallPatches.h"
#include "tests/support/SyncFixture.h"
#include "tests/support/ThreadState.h"

namespace {

using FolderStatusRaceTest = SyncFixture;

using synctest::Blocked;

// The check found the child still to do; before it stored the folder as
// updated, the other thread stored the child synced and, seeing nothing
// left, the folder synced. The late "updated" stayed: the folder and the
// folders above it read as unsynced with the client idle.
TEST_F(FolderStatusRaceTest, AChildSyncedDuringTheFoldersCheckLeavesTheFolderSynced) {
  const int64_t docs = SeedFolder("docs");
  const int64_t file = SeedFile("docs/a.txt", "a");
  {
    std::unique_ptr<TSyncTask> child = TSyncList::GetSTask(true, file);
    child->Status = stsUpdated;
    child->Save(SetOf({stpStatus}));
    std::unique_ptr<TSyncTask> folder = TSyncList::GetSTask(false, docs);
    folder->Status = stsAnalyzing;
    folder->Save(SetOf({stpStatus}));
  }
  std::atomic<std::thread::id> checker{};
  std::atomic<bool> fired{false}, childDone{false};
  std::atomic<pid_t> childTid{0};
  std::thread marker;
  auto rows = std::make_unique<TRowsPatch>();
  rows->OnWriteSTask = [&, &patch = *rows](TRowWrite how, const TSyncTask& t, uint32_t columns, int64_t oldId) {
    if (std::this_thread::get_id() == checker.load() && t.id == docs && t.Status == stsUpdated && !fired.exchange(true)) {
      marker = std::thread([&] {
        childTid = static_cast<pid_t>(syscall(SYS_gettid));
        std::unique_ptr<TSyncTask> child = TSyncList::GetSTask(true, file);
        SetSynced(*child, true);
        childDone = true;
      });
      // Until the other thread is done, or waits for this check to end.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!childDone && !(childTid.load() != 0 && Blocked(childTid.load())) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    }
    return patch.Prev().WriteSTask(how, t, columns, oldId);
  };
  std::thread check([&] {
    checker = std::this_thread::get_id();
    std::unique_ptr<TSyncTask> folder = TSyncList::GetSTask(false, docs);
    CheckIfDirSynced(*folder, true);
  });
  check.join();
  if (marker.joinable()) marker.join();
  rows.reset();
  ASSERT_TRUE(fired);
  EXPECT_EQ(stsSynced, TSyncList::GetSTask(true, file)->Status);
  EXPECT_EQ(stsSynced, TSyncList::GetSTask(false, docs)->Status);
}

}  // namespace
