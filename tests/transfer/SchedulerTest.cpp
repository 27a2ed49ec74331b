// The sync transfer scheduler with scripted file threads: completion and
// history, the file thread limits and the transfer slots, restarts of
// failed tasks on simulated time, a deletion while the thread runs, and the
// exit with tasks running and their return at the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "localdb/uDB.h"
#include "sync/uSync.h"
#include "tests/transfer/TransferFixture.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

class SchedulerTest : public TransferTest {
 protected:
  platform::TScopedFakeClock FClock;
};

TEST_F(SchedulerTest, FinishedTransfersLeaveTheirRowsAndEnterTheHistory) {
  auto up = MakeTransfer(-5, staUpload, true, 300);
  auto down = MakeTransfer(77, staDownload, true, 400);
  auto folder = MakeTransfer(78, staDownload, false, 0);
  StartDTask(*up, ptSync);
  StartDTask(*down, ptSync);
  StartDTask(*folder, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(-5) == -1 && RowStatus(77) == -1 && RowStatus(78, false) == -1; }));
  ASSERT_TRUE(WaitUntil([this] { return !Sync().Process->GetActive() && CountRecords("finished:77") == 1; }));
  EXPECT_EQ(0, Sync().ActiveTasks.UCount);
  EXPECT_EQ(0, Sync().ActiveTasks.DCount);
  EXPECT_EQ(0, Sync().ActiveTasks.UActive.Count());
  EXPECT_EQ(1u, CountRecords("synced:-5"));
  EXPECT_EQ(1u, CountRecords("synced:77"));
  EXPECT_EQ(1u, CountRecords("dirsynced:78"));
  EXPECT_TRUE(std::filesystem::is_directory(FFolder->PCFolder + "/file78.bin"));

  // One entry per finished transfer: an upload is this computer's change, a
  // download the service's; the folder enters the history but not the last
  // updates.
  std::map<std::string, const TSyncHistoryTask*> byName;
  for (const auto& e : Sync().History.Tasks) byName[e->name] = e.get();
  ASSERT_EQ(3u, byName.size());
  EXPECT_EQ(shtaUploaded, byName["file-5.bin"]->Action);
  EXPECT_EQ(sqsLocal, byName["file-5.bin"]->Source);
  EXPECT_EQ(300, byName["file-5.bin"]->size);
  EXPECT_EQ(shtaDownloaded, byName["file77.bin"]->Action);
  EXPECT_EQ(sqsSite, byName["file77.bin"]->Source);
  EXPECT_EQ(2, Sync().History.LastUpdates.Count());
  EXPECT_EQ(3, Sync().History.Count());
}

// 20 upload and 16 download file threads run at most; the 21st upload and
// the 17th download wait, ready, and run when a place is free.
TEST_F(SchedulerTest, TheFileThreadLimitsHold) {
  std::vector<std::unique_ptr<TDownloadTask>> tasks;
  for (int i = 1; i <= 21; ++i) {
    tasks.push_back(MakeTransfer(-i - 10, staUpload));
    FScript.Set(-i - 10, {TScripted::Hang});
  }
  for (int i = 1; i <= 17; ++i) {
    tasks.push_back(MakeTransfer(i + 1000, staDownload));
    FScript.Set(i + 1000, {TScripted::Hang});
  }
  for (auto& t : tasks) StartDTask(*t, ptSync);
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().UploadFile == 20 && ThreadCount().DownloadFile == 16; }));
  // Give the scheduler many passes to overstep.
  const int64_t passes = Sync().Process->StartedTasks;
  ASSERT_TRUE(WaitUntil([&] { return FClock->TotalSleptMs() > 20000; }));
  EXPECT_EQ(passes, Sync().Process->StartedTasks);
  EXPECT_EQ(20, ThreadCount().UploadFile);
  EXPECT_EQ(16, ThreadCount().DownloadFile);
  EXPECT_EQ(20, Sync().Process->busyUJobs);
  EXPECT_EQ(16, Sync().Process->busyDJobs);
  int readyUploads = 0, readyDownloads = 0;
  for (auto& t : tasks)
    if (RowStatus(t->id) == dtsReady) ++(t->Action == staUpload ? readyUploads : readyDownloads);
  EXPECT_EQ(1, readyUploads);
  EXPECT_EQ(1, readyDownloads);

  // The task refuses a 21st upload thread itself as well.
  std::shared_ptr<TDownloadTask> extra = DB().GetDTaskById(-31, true);
  ASSERT_TRUE(extra);
  EXPECT_FALSE(StartDTaskLoad(*extra, ptSync));
  EXPECT_EQ(dtsReady, RowStatus(-31));

  FScript.ReleaseAll();
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& t : tasks)
      if (RowStatus(t->id) != -1) return false;
    return true;
  }));
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().UploadFile == 0 && ThreadCount().DownloadFile == 0; }));
  EXPECT_EQ(0, Sync().Process->busyUJobs);
  EXPECT_EQ(0, Sync().Process->busyDJobs);
  EXPECT_EQ(0, Sync().ActiveTasks.UCount);
  EXPECT_EQ(0, Sync().ActiveTasks.DCount);
}

// Every segment request holds one of 8 slots of its direction: a ninth
// waits until one is given back.
TEST_F(SchedulerTest, EightTransferSlotsPerDirection) {
  TSyncProcess& p = *Sync().Process;
  for (TSyncTaskAction direction : {staUpload, staDownload}) {
    SCOPED_TRACE(direction);
    std::atomic<int32_t>& inLoad = direction == staUpload ? p.USegmentsInLoad : p.DSegmentsInLoad;
    std::atomic<int> taken{0};
    std::vector<std::thread> segments;
    for (int i = 0; i < 9; ++i)
      segments.emplace_back([&] {
        p.TakeSlot(direction);
        ++taken;
      });
    ASSERT_TRUE(WaitUntil([&] { return taken == 8; }));
    ASSERT_TRUE(WaitUntil([&] { return FClock->TotalSleptMs() > 60000; }));
    EXPECT_EQ(8, taken);
    EXPECT_EQ(8, inLoad);
    p.ReleaseSlot(direction);
    ASSERT_TRUE(WaitUntil([&] { return taken == 9; }));
    EXPECT_EQ(8, inLoad);
    for (auto& s : segments) s.join();
    for (int i = 0; i < 8; ++i) p.ReleaseSlot(direction);
    EXPECT_EQ(0, inLoad);
    p.ReleaseSlot(direction);  // never below 0
    EXPECT_EQ(0, inLoad);
  }
}

// A failed upload is started again after the upload option's RetryDelay of
// simulated time, and then finishes.
TEST_F(SchedulerTest, AFailedTaskRestartsAfterItsDelay) {
  Options().Upload.RetryDelay = 30;
  auto t = MakeTransfer(-7, staUpload);
  FScript.Set(-7, {TScripted::NetworkFail, TScripted::Succeed});
  const int64_t start = FClock->SteadyMs();
  StartDTask(*t, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(-7) == -1; }));
  EXPECT_EQ(2, FScript.Calls(-7));
  EXPECT_GE(FClock->SteadyMs() - start, 30000);
  EXPECT_FALSE(Sync().Process->IsRetryPlanned(-7, true));
  EXPECT_EQ(1u, CountRecords("synced:-7"));
}

// A scripted thread that stops its own task leaves it stopped, counted out
// and ready to be started again.
TEST_F(SchedulerTest, AStoppedTransferRestsStopped) {
  auto t = MakeTransfer(-8, staUpload);
  FScript.Set(-8, {TScripted::StopItself, TScripted::Succeed});
  StartDTask(*t, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(-8) == dtsStoped && ThreadCount().UploadFile == 0; }));
  EXPECT_EQ(0, Sync().ActiveTasks.UCount);
  EXPECT_EQ(0, Sync().ActiveTasks.UActive.Count());
  auto again = DB().GetDTaskById(-8, true);
  StartDTask(*again, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(-8) == -1; }));
}

// Deleting a transfer from its sync task while the file thread works on it:
// the shared task outlives the deletion, the row is gone and the thread
// ends without completing it.
TEST_F(SchedulerTest, DeletionWhileTheThreadRuns) {
  auto t = MakeTransfer(-9, staUpload);
  FScript.Set(-9, {TScripted::Stall});
  StartDTask(*t, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(-9) == dtsLoading; }));
  auto st = TSyncList::GetSTask(true, -9);
  {
    TDTaskRef running = GetDTask(*st);
    ASSERT_TRUE(running.IsActive());
    EXPECT_TRUE(running->fromActive);
  }
  ASSERT_TRUE(DeleteDTask(*st));
  EXPECT_EQ(-1, RowStatus(-9));
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().UploadFile == 0; }));
  EXPECT_EQ(0, Sync().ActiveTasks.UActive.Count());
  EXPECT_EQ(0u, CountRecords("synced:-9"));
  EXPECT_EQ(0, Sync().ActiveTasks.UCount);
}

// A transfer deleted and made again under its id while the former thread
// still runs: the new one waits, ready, without being tried again and again,
// other transfers start meanwhile, and it starts once that thread has ended.
TEST_F(SchedulerTest, ATransferMadeAgainWaitsForTheFormerThread) {
  auto t = MakeTransfer(90, staDownload);
  auto other = MakeTransfer(91, staDownload);
  FScript.Set(90, {TScripted::Hang, TScripted::Succeed});
  StartDTask(*t, ptSync);
  // Inside the hanging call: a thread deleted before it gets there ends at
  // once, and the new transfer would then take the hang itself.
  ASSERT_TRUE(WaitUntil([this] { return FScript.Calls(90) == 1; }));
  auto st = TSyncList::GetSTask(true, 90);
  ASSERT_TRUE(DeleteDTask(*st));
  // The service's new version: a new transfer under the same id.
  t->Status = dtsStoped;
  ASSERT_TRUE(t->Save(ptSync, {}, true));
  st->DTask_id = 90;
  ASSERT_TRUE(st->Save(SetOf({stpDTaskId})));
  StartDTask(*t, ptSync);
  StartDTask(*other, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(91) == -1; })) << "another transfer is not held up";
  const int64_t passes = Sync().Process->StartedTasks;
  ASSERT_TRUE(WaitUntil([&] { return FClock->TotalSleptMs() > 20000; }));
  EXPECT_EQ(passes, Sync().Process->StartedTasks) << "no start is tried while the former thread runs";
  EXPECT_EQ(dtsReady, RowStatus(90));
  EXPECT_EQ(1, FScript.Calls(90));

  FScript.ReleaseAll();
  ASSERT_TRUE(WaitUntil([] { return RowStatus(90) == -1; }));
  EXPECT_EQ(2, FScript.Calls(90));
  EXPECT_EQ(1u, CountRecords("synced:90"));
}

// The exit with tasks running: ready and failed rows are stopped in one
// update, the running ones asked to stop, the scheduler waited for at most
// 10 s even when a transfer does not stop. At the next start every one of
// them is ready again.
TEST_F(SchedulerTest, ExitWhileTasksRunAndTheSameTasksAfterARestart) {
  auto stalls = MakeTransfer(-21, staUpload);
  auto hangs = MakeTransfer(-22, staUpload);
  auto failed = MakeTransfer(23, staDownload);
  auto waiting = MakeTransfer(24, staDownload);
  FScript.Set(-21, {TScripted::Stall});
  FScript.Set(-22, {TScripted::Hang});
  FScript.Set(23, {TScripted::Fail});
  Options().Download.RetryDelay = 3600;
  for (auto* t : {&stalls, &hangs, &failed}) StartDTask(*(*t), ptSync);
  // Running: their threads are inside the transfer, past the start's own
  // check of the stop flag (a thread stopped there leaves before the exit
  // looks for it).
  ASSERT_TRUE(WaitUntil([&] {
    return RowStatus(-21) == dtsLoading && RowStatus(-22) == dtsLoading && RowStatus(23) == dtsError &&
           FScript.Calls(-21) == 1 && FScript.Calls(-22) == 1;
  }));

  RunState().stopProcess = true;
  // A task made ready just before the exit is not started any more.
  ASSERT_TRUE(DB().SLDB(tlDTask).ExecSQL("UPDATE DTask SET DT_Status = 0 WHERE DT_id = 24"));
  const int64_t before = FClock->SteadyMs();
  Sync().Process->Finish();
  EXPECT_LE(FClock->SteadyMs() - before, 10500);
  EXPECT_EQ(dtsStoped, RowStatus(23));
  EXPECT_EQ(dtsStoped, RowStatus(24));
  EXPECT_EQ(dtsStoping, RowStatus(-21));
  EXPECT_EQ(dtsStoping, RowStatus(-22));
  // The hanging transfer ends only now; the program is gone by then.
  FScript.ReleaseAll();
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().UploadFile == 0 && ThreadCount().DownloadFile == 0; }));
  EXPECT_EQ(0, Sync().ActiveTasks.UActive.Count());

  // The next start: a new engine loads the folder list and starts the
  // folder's transfers.
  FreeGlobalSync();
  RunState().stopProcess = false;
  Runtime().Sync.Set(std::make_unique<TSync>());
  Desktop().exitProgram = true;  // no scheduler: only the statuses count
  ASSERT_TRUE(Sync().List.Load());
  auto folder = Sync().List.GetSFolder(int64_t{100});
  ASSERT_TRUE(folder);
  StartDTasks(*folder, false);
  for (int64_t id : {-21, -22, 23, 24}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(dtsReady, RowStatus(id));
  }
  EXPECT_EQ(4, Sync().ActiveTasks.UCount + Sync().ActiveTasks.DCount);
}

}  // namespace
