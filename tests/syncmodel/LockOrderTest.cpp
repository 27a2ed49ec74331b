// The engine's lock order as the checked builds see it: the order of the
// header passes, every inversion is reported, and the main thread never
// takes a folder's task lock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uLockOrder.h"
#include "tests/syncmodel/SyncModelFixture.h"

namespace {

class LockOrderTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    FWasChecking = LockOrderChecking();
    SetLockOrderChecking(true);
    SetLockOrderViolationHandler([this](const std::string& text) {
      std::lock_guard<std::mutex> g(FLock);
      FViolations.push_back(text);
    });
  }
  void TearDown() override {
    SetLockOrderViolationHandler(nullptr);
    SetLockOrderChecking(FWasChecking);
    SyncModelTest::TearDown();
  }
  std::vector<std::string> Violations() {
    std::lock_guard<std::mutex> g(FLock);
    return FViolations;
  }

  bool FWasChecking = false;
  std::mutex FLock;
  std::vector<std::string> FViolations;
};

}  // namespace

TEST_F(LockOrderTest, TheOrderOfTheHeaderPassesAndEveryInversionIsReported) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  OnWorker([&] {
    // Folder task lock, queue then main database, transfer-task table,
    // active lists: the whole chain in order.
    TFolderTaskLock tasks(*folder);
    DB().BeginTransaction(tlSyncQueue);
    DB().BeginTransaction(tlSTask);
    {
      TDTaskTableHold table(DB());
      DB().GetDTaskById(5, true);  // a statement under it re-enters the main database
      TActiveTasks& active = Sync().ActiveTasks;
      LockRankEnter(lrActiveUploads, &active.UActive);
      LockRankEnter(lrActiveDownloads, &active.DActive);
      LockRankLeave(lrActiveDownloads, &active.DActive);
      LockRankLeave(lrActiveUploads, &active.UActive);
    }
    DB().EndTransaction(tlSTask);
    DB().EndTransaction(tlSyncQueue);
  });
  EXPECT_TRUE(Violations().empty()) << Violations().front();

  struct {
    const char* what;
    std::function<void()> body;
  } inversions[] = {
      {"a folder's task lock inside a transaction",
       [&] {
         DB().BeginTransaction(tlSTask);
         folder->LockSTasks();
         folder->UnLockSTasks();
         DB().EndTransaction(tlSTask);
       }},
      {"the queue database inside the main one",
       [&] {
         DB().BeginTransaction(tlSTask);
         DB().BeginTransaction(tlSyncQueue);
         DB().EndTransaction(tlSyncQueue);
         DB().EndTransaction(tlSTask);
       }},
      {"a transaction under the transfer-task table lock",
       [&] {
         TRankedLockGuard table(DB().FDTaskTable->FLock, lrDTaskTable);
         DB().BeginTransaction(tlSTask);
         DB().EndTransaction(tlSTask);
       }},
      {"the upload list inside the download list",
       [&] {
         TActiveTasks& active = Sync().ActiveTasks;
         LockRankEnter(lrActiveDownloads, &active.DActive);
         LockRankEnter(lrActiveUploads, &active.UActive);
         LockRankLeave(lrActiveUploads, &active.UActive);
         LockRankLeave(lrActiveDownloads, &active.DActive);
       }},
      {"two folders' task locks at once",
       [&] {
         auto other = MakeFolder(2, "Other", sfsAnalyzed);
         TFolderTaskLock first(*folder);
         TFolderTaskLock second(*other);
       }},
  };
  for (const auto& inversion : inversions) {
    SCOPED_TRACE(inversion.what);
    const size_t before = Violations().size();
    OnWorker(inversion.body);
    EXPECT_EQ(before + 1, Violations().size());
  }
  EXPECT_EQ("nothing", HeldLockRanks()) << "every lock was left";
}

TEST_F(LockOrderTest, TheMainThreadNeverTakesAFoldersTaskLock) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  OnWorker([&] { TFolderTaskLock lock(*folder); });
  EXPECT_TRUE(Violations().empty());
  { TFolderTaskLock lock(*folder); }
  ASSERT_EQ(1u, Violations().size());
  EXPECT_NE(std::string::npos, Violations()[0].find("main thread"));
}

// A queue manager made on first use reads the database. The thread making
// it holds nothing that a thread inside a transaction, asking for another
// manager, then waits for: both go on.
TEST_F(LockOrderTest, AQueueManagerMadeOnFirstUseHoldsNoLockWhileItWaitsForTheDatabase) {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, done = false;
  std::thread maker;
  std::thread holder([&] {
    DB().BeginTransaction(tlSTask);
    {
      std::lock_guard<std::mutex> g(m);
      inside = true;
    }
    cv.notify_all();
    // The maker waits for the database this transaction holds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (DBQueryLock(tlSTask).TEST_Blocked() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Sync().IconQueueMan();
    DB().EndTransaction(tlSTask);
    std::lock_guard<std::mutex> g(m);
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return inside; });
  }
  maker = std::thread([] { Sync().MoveQueueMan(); });
  bool ended = false;
  {
    std::unique_lock<std::mutex> g(m);
    ended = cv.wait_for(g, std::chrono::seconds(30), [&] { return done; });
  }
  if (!ended) {
    ADD_FAILURE() << "the two threads wait for each other";
    std::fflush(nullptr);
    std::_Exit(1);  // the threads cannot be joined
  }
  holder.join();
  maker.join();
  EXPECT_TRUE(Violations().empty());
}
