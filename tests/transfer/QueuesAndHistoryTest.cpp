// The service queues (stored, bounded, each entry sent once, also across a
// restart) and the sync history's last updates.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "localdb/uDB.h"
#include "sync/uSync.h"
#include "sync/uSyncHistory.h"
#include "tests/support/ThreadState.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/uTransferQueues.h"

namespace {

class QueueTest : public TransferTest {};

using synctest::Blocked;

// Cancellations not sent before the exit are sent after the next sign-in,
// each once, however often they were queued or resumed.
TEST_F(QueueTest, TheCancelQueueAcrossARestart) {
  {
    TSyncProcess before;
    before.CancelUploadFileQueue().SetSender([](int64_t) { throw TConnectException("no network"); });
    before.AddToCancelUploadQueue("a.bin", true, 501);
    before.AddToCancelUploadQueue("a.bin", true, 501);
    before.AddToCancelUploadQueue("b.bin", true, 502);
    before.AddToCancelUploadQueue("zero.bin", true, 0);
    before.CancelUploadFileQueue().WaitIdle();
  }
  ASSERT_TRUE(DB().GetCancelQueue());
  EXPECT_EQ(2u, DB().GetCancelQueue()->size());

  TSyncProcess after;
  std::atomic<bool> open{false};
  after.CancelUploadFileQueue().SetSender([&](int64_t id) {
    while (!open) std::this_thread::yield();
    Record("cancel", id);
  });
  after.ResumeCancelUploadQueue();
  after.ResumeCancelUploadQueue();
  after.AddToCancelUploadQueue("a.bin", false, 501);
  open = true;
  after.CancelUploadFileQueue().WaitIdle();
  EXPECT_EQ(1u, CountRecords("cancel:501"));
  EXPECT_EQ(1u, CountRecords("cancel:502"));
  EXPECT_FALSE(DB().GetCancelQueue());
  after.ResumeCancelUploadQueue();
  after.CancelUploadFileQueue().WaitIdle();
  EXPECT_EQ(2u, Records().size());
}

TEST_F(QueueTest, ANegativeIdSendsTheStoredSessionOrNothing) {
  TSyncProcess p;
  p.CancelUploadFileQueue().SetSender([this](int64_t id) { Record("cancel", id); });
  p.AddToCancelUploadQueue("new.bin", true, -40);
  p.CancelUploadFileQueue().WaitIdle();
  EXPECT_TRUE(Records().empty());
  EXPECT_FALSE(DB().GetCancelQueue());
}

TEST_F(QueueTest, FinishedDownloadsAreStoredAndSentOnce) {
  {
    TSyncProcess before;
    before.DownloadFinishedQueue().SetSender([](int64_t) { throw TConnectException("no network"); });
    for (int64_t id : {7, 8, 7, 0}) before.AddToDownloadFinishedQueue(id);
    before.DownloadFinishedQueue().WaitIdle();
  }
  EXPECT_EQ((std::vector<int64_t>{7, 8}), DB().GetDownloadFinishedQueue());
  TSyncProcess after;
  after.DownloadFinishedQueue().SetSender([this](int64_t id) { Record("finished", id); });
  after.ResumeCancelUploadQueue();
  after.DownloadFinishedQueue().WaitIdle();
  EXPECT_EQ((std::vector<std::string>{"finished:7", "finished:8"}), Records());
  EXPECT_TRUE(DB().GetDownloadFinishedQueue().empty());
}

// More entries than the queue holds in memory wait in the database and are
// all sent, each once.
TEST_F(QueueTest, TheQueueIsBounded) {
  TSyncProcess p;
  std::atomic<bool> open{false};
  std::atomic<size_t> most{0};
  p.DownloadFinishedQueue().SetSender([&](int64_t id) {
    while (!open) std::this_thread::yield();
    Record("finished", id);
  });
  const int n = static_cast<int>(TServiceQueue::kMaxQueued) + 50;
  for (int i = 1; i <= n; ++i) {
    p.AddToDownloadFinishedQueue(i);
    most = std::max(most.load(), p.DownloadFinishedQueue().Pending());
  }
  EXPECT_LE(most.load(), TServiceQueue::kMaxQueued);
  open = true;
  p.DownloadFinishedQueue().WaitIdle();
  EXPECT_EQ(static_cast<size_t>(n), Records().size());
  EXPECT_EQ(1u, CountRecords("finished:1"));
  EXPECT_EQ(1u, CountRecords("finished:" + std::to_string(n)));
  EXPECT_TRUE(DB().GetDownloadFinishedQueue().empty());
}

// A queue freed while its worker sends waits for the worker before any of
// its parts goes: the worker still calls into it (its sender, its stored
// row), which ended in "pure virtual method called".
TEST_F(QueueTest, AQueueFreedWhileItsWorkerSendsWaitsForIt) {
  struct TState {
    std::atomic<bool> entered{false}, senderGone{false}, goneWhileSending{false};
    std::atomic<pid_t> freer{0};
  };
  auto state = std::make_shared<TState>();
  // Marks the sender's end: it goes with the queue's last copy of it.
  struct TGuard {
    std::shared_ptr<TState> state;
    ~TGuard() { state->senderGone = true; }
  };
  auto guard = std::make_shared<TGuard>();
  guard->state = state;
  auto queue = std::make_unique<TDownloadFinishedQueue>([guard](int64_t) {
    const std::shared_ptr<TState> s = guard->state;  // the capture may go while this waits
    s->entered = true;
    // Until the queue is being freed: its owner waits, or the sender is gone.
    WaitUntil([&] { return s->senderGone || (s->freer != 0 && Blocked(s->freer)); }, 60000);
    s->goneWhileSending = s->senderGone.load();
  });
  guard.reset();
  ASSERT_TRUE(queue->Add(TServiceQueue::TEntry{7, std::string()}, true));
  ASSERT_TRUE(WaitUntil([&] { return state->entered.load(); }, 60000));
  std::thread freer([&] {
    state->freer = static_cast<pid_t>(syscall(SYS_gettid));
    queue.reset();
  });
  freer.join();
  EXPECT_TRUE(state->senderGone);
  EXPECT_FALSE(state->goneWhileSending);
  EXPECT_TRUE(DB().GetDownloadFinishedQueue().empty()) << "the sent entry's row is dropped";
}

class HistoryTest : public TransferTest {
 protected:
  std::unique_ptr<TSyncHistoryTask> Entry(int64_t id, const std::string& dir, const std::string& name,
                                          TSyncHistoryTaskAction action, bool isFile = true) {
    auto e = std::make_unique<TSyncHistoryTask>();
    e->id = id;
    e->directory = dir;
    e->name = name;
    e->Action = action;
    e->isFile = isFile;
    return e;
  }
  TSyncHistory FHistory;
};

// Entries of each action: every one is kept for the run; the last updates
// hold one entry per file (by id, else by folder and name in any case), a
// deletion takes the file out, folders never enter.
TEST_F(HistoryTest, LastUpdatesKeepOneEntryPerFile) {
  int changes = 0;
  FHistory.OnLastUpdatesChanged = [&] { ++changes; };
  struct TStep {
    int64_t id;
    const char* dir;
    const char* name;
    TSyncHistoryTaskAction action;
    bool isFile;
    int lastUpdates;  // after the step
  };
  const TStep steps[] = {
      {10, "/s", "a.txt", shtaUploaded, true, 1},
      {10, "/s", "renamed.txt", shtaRenamedNew, true, 1},  // same id
      {0, "/s", "b.txt", shtaDownloaded, true, 2},
      {0, "/S", "B.TXT", shtaUpdated, true, 2},            // same file, other case
      {11, "/s", "c.txt", shtaMoved, true, 3},
      {12, "/s", "folder", shtaAdded, false, 3},           // folders stay out
      {0, "/s", "b.txt", shtaDeleted, true, 2},
      {13, "/s", "gone.txt", shtaDeleted, true, 2},        // not there: no change
      {14, "/s", "d.txt", shtaCopied, true, 3},
      {15, "/s", "e.txt", shtaRestored, true, 4},
  };
  int i = 0;
  for (const TStep& s : steps) {
    SCOPED_TRACE(++i);
    FHistory.AddTask(Entry(s.id, s.dir, s.name, s.action, s.isFile));
    EXPECT_EQ(s.lastUpdates, FHistory.LastUpdates.Count());
  }
  EXPECT_EQ(10, FHistory.Tasks.Count());
  EXPECT_EQ(8, changes);
  ASSERT_TRUE(FHistory.LastUpdates.FindTask("/x", "x", 10));
  EXPECT_EQ("renamed.txt", FHistory.LastUpdates.FindTask("/x", "x", 10)->name);
  EXPECT_FALSE(FHistory.LastUpdates.FindTask("/s", "b.txt", 0));
}

TEST_F(HistoryTest, LoadLastUpdatesTakesTheNewestRowOfEachFile) {
  int changes = 0;
  FHistory.OnLastUpdatesChanged = [&] { ++changes; };
  FHistory.LoadLastUpdates();
  EXPECT_EQ(0, FHistory.LastUpdates.Count());
  EXPECT_EQ(0, changes);
  for (const char* name : {"old", "new"}) {
    auto e = Entry(5, "/s", "f.txt", shtaUploaded);
    e->optionalStr = name;
    ASSERT_TRUE(DB().AddItem(*e));
  }
  ASSERT_TRUE(DB().AddItem(*Entry(6, "/s", "dir", shtaAdded, false)));
  EXPECT_EQ(3, FHistory.Count());
  FHistory.LoadLastUpdates();
  ASSERT_EQ(1, FHistory.LastUpdates.Count());
  EXPECT_EQ("new", FHistory.LastUpdates.FindTask("/s", "f.txt", 5)->optionalStr);
  FHistory.Clear();
  EXPECT_EQ(0, FHistory.Count());
  EXPECT_EQ(0, FHistory.LastUpdates.Count());
}

}  // namespace
