// The orderly stop of the engines at the program's exit, on simulated time:
// with nothing running it ends at once; transfers that stop when asked end
// it within the first step; a transfer that never ends is waited for at most
// the scheduler's 10 s plus 3 s and is abandoned with the "Force exit" line. Every task left behind is taken up again at the next
// start.
#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uFoundationServices.h"
#include "localdb/uDB.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "tests/transfer/TransferFixture.h"
#include "sync/uSyncFolderOps.h"
#include "transfer/uDownloadTaskOps.h"
#include "transfer/uLoadOptMan.h"

namespace fs = std::filesystem;

namespace {

// Before each simulated step of the finishing thread, gives the transfer
// threads (real time, bounded) the chance to end, so that how many steps
// the stop takes depends on the transfers, not on the machine's load.
class TSettlingSleeper : public platform::ISleeper {
 public:
  explicit TSettlingSleeper(platform::ISleeper& inner) : FInner(inner) {}
  void SleepMs(int64_t ms) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::string(name) == "TFinishProcesse") {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < end &&
             (ThreadCount().UploadFile > 0 || ThreadCount().DownloadFile > 0 || ThreadCount().SyncProcess > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FInner.SleepMs(ms);
  }

 private:
  platform::ISleeper& FInner;
};

struct TPosted {
  uintptr_t handle;
  uint32_t msg;
  uintptr_t hi;
  intptr_t lo;
};

class ExitTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    FOldPost = FoundationServices().PostWindowMessage;
    FoundationServices().PostWindowMessage = [this](uintptr_t h, uint32_t m, uintptr_t hi, intptr_t lo) {
      std::lock_guard<std::mutex> g(FPostLock);
      FPosted.push_back({h, m, hi, lo});
      return true;
    };
    Desktop().Path.partsDir = FUserDir + "/incompleted";
    fs::create_directories(Desktop().Path.partsDir);
  }
  void TearDown() override {
    FoundationServices().PostWindowMessage = FOldPost;
    DownloadOptMan().Enabled = true;
    TransferTest::TearDown();
  }

  // The exit's stop of the background work, waited for here; the simulated
  // milliseconds it took.
  int64_t Finish() {
    Desktop().SetStopProcess();
    Desktop().exitProgram = true;
    const int64_t before = FClock->SteadyMs();
    Desktop().FinishProcesses(true, false, true, 7, nullptr);
    return FClock->SteadyMs() - before;
  }
  size_t ForceExitLines(const std::string& counts) {
    return CountLinesWith(LogLines(), "Force exit: " + counts);
  }
  // The next start: a new engine loads the folder list and starts the
  // folder's transfers (no scheduler: only the statuses count).
  void Restart() {
    FreeGlobalSync();
    RunState().stopProcess = false;
    Runtime().Sync.Set(std::make_unique<TSync>());
    ASSERT_TRUE(Sync().List.Load());
    auto folder = Sync().List.GetSFolder(int64_t{100});
    ASSERT_TRUE(folder);
    StartDTasks(*folder, false);
  }

  platform::TScopedFakeClock FClock;
  std::function<bool(uintptr_t, uint32_t, uintptr_t, intptr_t)> FOldPost;
  std::mutex FPostLock;
  std::vector<TPosted> FPosted;
};

TEST_F(ExitTest, WithNothingRunningItShowsTheFinishingStatusAndEndsAtOnce) {
  const int64_t took = Finish();
  EXPECT_EQ(0, took);
  EXPECT_EQ(0u, ForceExitLines(""));
  EXPECT_FALSE(fs::exists(Desktop().Path.partsDir)) << "the partial upload files go";
  EXPECT_TRUE(fs::exists(FDataDir + "/sync_close.pid"));
  std::lock_guard<std::mutex> g(FPostLock);
  ASSERT_EQ(1u, FPosted.size());
  EXPECT_EQ(7u, FPosted[0].handle);
  EXPECT_EQ(0x401u, FPosted[0].msg) << "the finishing status";
  EXPECT_EQ(static_cast<uintptr_t>(pfsFinishProcess), FPosted[0].hi);
  EXPECT_EQ(1, FPosted[0].lo);
}

TEST_F(ExitTest, TransfersThatStopWhenAskedEndItWithinTheFirstStepAndResumeAtTheNextStart) {
  auto up = MakeTransfer(-31, staUpload);
  auto down = MakeTransfer(32, staDownload);
  auto waiting = MakeTransfer(33, staDownload);
  FScript.Set(-31, {TScripted::Stall});
  FScript.Set(32, {TScripted::Stall});
  // One download at a time, held by the stalled one: the scheduler cannot
  // take the waiting task up before the exit begins.
  DownloadOptMan().Enabled = false;
  Options().Download.JobsCount = 1;
  StartDTask(*up, ptSync);
  StartDTask(*down, ptSync);
  ASSERT_TRUE(WaitUntil([] { return RowStatus(-31) == dtsLoading && RowStatus(32) == dtsLoading; }));
  ASSERT_TRUE(DB().SLDB(tlDTask).ExecSQL("UPDATE DTask SET DT_Status = 0 WHERE DT_id = 33"));

  platform::SetSleeper(std::make_shared<TSettlingSleeper>(*FClock));
  // At most the scheduler's first wait step, plus the short sleeps of other
  // threads on the shared simulated clock meanwhile; far from the 3 s limit.
  EXPECT_LT(Finish(), 1000);
  EXPECT_EQ(0u, ForceExitLines(""));
  EXPECT_EQ(0, Sync().ActiveTasks.UActive.Count() + Sync().ActiveTasks.DActive.Count());
  EXPECT_EQ(dtsStoped, RowStatus(33)) << "a waiting task is not started any more";

  Restart();
  for (int64_t id : {-31, 32, 33}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(dtsReady, RowStatus(id));
  }
}

TEST_F(ExitTest, AHangingTransferIsAbandonedAfterTheSchedulersWaitAndThreeSecondsAndResumesAtTheNextStart) {
  auto hangs = MakeTransfer(-41, staUpload);
  auto failed = MakeTransfer(42, staDownload);
  FScript.Set(-41, {TScripted::Hang});
  FScript.Set(42, {TScripted::Fail});
  Options().Download.RetryDelay = 3600;
  StartDTask(*hangs, ptSync);
  StartDTask(*failed, ptSync);
  // The failed download's thread leaves the active list only as it ends,
  // after its row took the error. The upload must be inside its hang: one
  // still before it ends at the stop flag like any other.
  ASSERT_TRUE(WaitUntil([this] {
    return RowStatus(-41) == dtsLoading && FScript.Calls(-41) > 0 && RowStatus(42) == dtsError &&
           ThreadCount().DownloadFile == 0;
  }));

  // The scheduler itself ends at the stop flag, so only the wait for the
  // running upload remains; the whole stays within both limits.
  const int64_t took = Finish();
  EXPECT_GT(took, 3000);
  EXPECT_LE(took, 10500 + 3100);
  EXPECT_EQ(1u, ForceExitLines("UActive.Count = 1; DActive.Count = 0"));

  // The transfer ends only once the program has gone.
  FScript.ReleaseAll();
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().UploadFile == 0 && ThreadCount().DownloadFile == 0; }));
  Restart();
  for (int64_t id : {-41, 42}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(dtsReady, RowStatus(id));
  }
}

}  // namespace
