// The synchronisation timer on simulated time: what its ticks start, when it
// ticks again, and that nothing runs while the application is paused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "sync/uSyncTimerPass.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Runs the site-history and average-speed timers of the main controller on a fake clock. SetUp
// starts the controllers and replaces the passes a tick can start with recorders that write to
// Passes, so a test compares names in the order they started. Pass moves the clock to each due
// time and calls the tick handler itself. EndHistoryPass runs the callback the history recorder
// kept, which arms the timer again. A test first calls OnCheckSiteHistoryFinished, because the
// timer is off after start-up.
class SyncTimerTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    StartControllers();
    ASSERT_TRUE(RunStartUp({}));
    platform::ProcessMainQueueUntil([] { return false; }, 20);
    // Signed in, the login wizard (opened by the start-up) done.
    Desktop().SetLoggedIn(true);
    Desktop().Resume();
    Options().Sync.RepeatAnalyze = 10;
    SetSyncTimerPasses({
        [this](TSyncFolder& f, intptr_t) { Passes.push_back("analyse " + f.Name); },
        [this](TSyncFolder& f) { Passes.push_back("queue " + f.Name); },
        [this](intptr_t, std::function<void(platform::TThread*)> done) {
          Passes.push_back("history");
          // Keeping the callback instead of calling it leaves the history pass running until the
          // test calls EndHistoryPass.
          HistoryDone = std::move(done);
        },
        [this] {
          Passes.push_back("restart");
          // The 20-minute wait between restarts counts from this stamp, so the recorder has to set
          // it on simulated time.
          Sync().ActiveTasks.lastRestart = Now();
        },
    });
  }
  void TearDown() override {
    // The recorders capture this fixture, so they are taken out before it goes.
    SetSyncTimerPasses({});
    SetAppPaused(false);
    ThreadCount().AnalyzeSFolder = 0;
    StopControllers();
    RuntimeFixture::TearDown();
  }

  TSyncFolderPtr AddFolder(const std::string& name, TSyncFolderStatus status, int64_t parent = 0) {
    auto f = std::make_shared<TSyncFolder>();
    // Incremented before use, so the first folder of a test gets ID 101.
    f->ID = ++FNextId;
    f->Name = name;
    f->ParentID = parent;
    f->SetStatus(status);
    Sync().List.Add(f);
    return f;
  }

  // Lets simulated time pass, ticking the synchronisation timer whenever it
  // is due; the passes each tick started.
  std::vector<std::string> Pass(int64_t ms) {
    Passes.clear();
    const int64_t end = (*FClock).SteadyMs() + ms;
    for (;;) {
      TSimTimer& t = Form.History;
      // A timer that is switched off counts as due just after the end, which leaves the loop.
      const int64_t next = t.Enabled ? t.Due : end + 1;
      if (next > end) break;
      FClock->Advance(next - (*FClock).SteadyMs());
      // Set before the handler runs, so that a handler which arms the timer again has the last
      // word on the due time.
      t.Due = next + t.Interval;  // a window timer repeats until switched off
      Ticks.push_back((*FClock).SteadyMs());
      Controller->OnCheckSiteHistoryTimer();
    }
    FClock->Advance(end - (*FClock).SteadyMs());
    return Passes;
  }

  void EndHistoryPass() {
    ASSERT_TRUE(HistoryDone);
    // The callback is moved out first, so HistoryDone is already free if the call leads to another
    // pass. A moved-from function has no specified content, hence the explicit nullptr.
    auto done = std::move(HistoryDone);
    HistoryDone = nullptr;
    done(nullptr);
  }

  platform::TScopedFakeClock FClock;
  std::vector<std::string> Passes;
  std::vector<int64_t> Ticks;
  std::function<void(platform::TThread*)> HistoryDone;
  int64_t FNextId = 100;
};

TEST_F(SyncTimerTest, OffUntilAPassEndsThenEveryRepeatIntervalAfterTheEnd) {
  AddFolder("A", sfsSynced);
  EXPECT_TRUE(Pass(60000).empty()) << "off from start-up";

  const int64_t armed = (*FClock).SteadyMs();
  Controller->OnCheckSiteHistoryFinished();
  EXPECT_EQ(std::vector<std::string>({"history", "restart"}), Pass(60000));
  ASSERT_EQ(1u, Ticks.size()) << "the tick switches the timer off until its history pass ends";
  EXPECT_EQ(armed + 10000, Ticks[0]) << "10 s, never the form's 15 s";

  // The pass ends 3 s after the last tick window. The next tick is due 10 s after that end,
  // exactly at the close of Pass(10000), and a due time equal to the end still ticks.
  const int64_t ended = (*FClock).SteadyMs() + 3000;
  FClock->Advance(3000);
  EndHistoryPass();
  EXPECT_EQ(std::vector<std::string>({"history"}), Pass(10000)) << "restarts wait 20 minutes";
  EXPECT_EQ(ended + 10000, Ticks.back());
}

TEST_F(SyncTimerTest, ATickStartsOneAnalysisTheQueuesOfAnalysedTopFoldersAndSkipsPausedOnes) {
  AddFolder("new1", sfsNew);
  AddFolder("new2", sfsNew);
  AddFolder("done", sfsAnalyzed);
  // Parent 101 is "new1", the first folder added. Being analysed but not a top folder, "sub" gets
  // no queue.
  AddFolder("sub", sfsAnalyzed, 101);
  AddFolder("paused", sfsError)->StorePaused(true);
  AddFolder("busy", sfsAnalyzing);

  Controller->OnCheckSiteHistoryFinished();
  EXPECT_EQ(std::vector<std::string>({"analyse new1", "queue done", "history", "restart"}), Pass(10000));

  // The first analysis still runs: none starts beside it.
  ThreadCount().AnalyzeSFolder = 1;
  EndHistoryPass();
  EXPECT_EQ(std::vector<std::string>({"queue done", "history"}), Pass(10000));
  ThreadCount().AnalyzeSFolder = 0;
  Sync().List.Folders()[0]->SetStatus(sfsAnalyzed);
  EndHistoryPass();
  // The passes follow the list order: "new1" is now analysed and gets its queue, which leaves the
  // one analysis to "new2", and "done" comes after both.
  EXPECT_EQ(std::vector<std::string>({"queue new1", "analyse new2", "queue done", "history"}), Pass(10000));
}

TEST_F(SyncTimerTest, NoPassOfAKindStartsWhileTheLastOneRuns) {
  AddFolder("A", sfsSynced);
  Controller->OnCheckSiteHistoryFinished();
  EXPECT_EQ(std::vector<std::string>({"history", "restart"}), Pass(10000));
  // Resuming re-arms the timer while the history pass still runs.
  SetAppPaused(true);
  SetAppPaused(false);
  EXPECT_EQ(std::vector<std::string>{}, Pass(10000)) << "the history pass has not ended";

  // A restart still running 20 minutes later is not started again.
  EndHistoryPass();
  FClock->Advance(20 * 60000);
  ThreadCount().RestartErrors = 1;
  EXPECT_EQ(std::vector<std::string>({"history"}), Pass(10000));
  ThreadCount().RestartErrors = 0;
  EndHistoryPass();
  EXPECT_EQ(std::vector<std::string>({"history", "restart"}), Pass(10000));
}

TEST_F(SyncTimerTest, NothingRunsWhilePausedAndResumingStartsTheTimerAgain) {
  AddFolder("A", sfsNew);
  Controller->OnCheckSiteHistoryFinished();
  Controller->OnPauseMenuClick();
  EXPECT_TRUE(Form.GetPauseMenuChecked());
  EXPECT_TRUE(Pass(120000).empty());
  EXPECT_TRUE(Form.History.Enabled) << "a paused tick leaves the timer on";

  // Switched off by hand, so only the resuming click can account for the timer being on below.
  Form.History.Set(false);
  Controller->OnPauseMenuClick();
  EXPECT_FALSE(Form.GetPauseMenuChecked());
  EXPECT_TRUE(Form.History.Enabled);
  EXPECT_EQ(10000, Form.History.Interval);
  EXPECT_EQ(std::vector<std::string>({"analyse A", "history", "restart"}), Pass(10000));
}

TEST_F(SyncTimerTest, NoTickWithoutFoldersOrWhenNotLoggedIn) {
  Controller->OnCheckSiteHistoryFinished();
  EXPECT_TRUE(Pass(30000).empty()) << "no folders";
  AddFolder("A", sfsNew);
  // The folder stays in the list, so the missing login is the only thing left to hold the passes
  // back.
  Desktop().SetLoggedIn(false);
  EXPECT_TRUE(Pass(30000).empty()) << "not logged in";
}

TEST_F(SyncTimerTest, PausedTimeDoesNotLowerTheAverageSpeed) {
  TSyncProcess& p = *Sync().Process;
  p.SetActive(true);
  p.UStartTime = Now();
  p.ULoadSize = 10 * 1024 * 1024;  // 10 MiB sent in 5 s, then 30 s paused
  FClock->Advance(5000);
  Desktop().SetPaused(true);
  Controller->OnAvgSpeedCalcTimer();
  FClock->Advance(30000);
  Desktop().SetPaused(false);
  FClock->Advance(1000);  // the next tick
  Controller->OnAvgSpeedCalcTimer();
  // Counting the pause would give 10240 KiB / 36 s; without it, about 2 MiB/s.
  EXPECT_GE(p.UAvgSpeed.load(), 10240.0 / 6);
  // 10 MiB is 10240 KiB. Over the 5 s before the pause that is 2048 KiB/s, and over all 6 unpaused
  // seconds about 1707 KiB/s; the two bounds enclose this range.
  EXPECT_LE(p.UAvgSpeed.load(), 10240.0 / 5 + 1);
  EXPECT_EQ(0, p.ULoadSize.load());
  p.SetActive(false);
  // The timer is switched off by its own tick, once that tick finds the process inactive.
  Controller->OnAvgSpeedCalcTimer();
  EXPECT_FALSE(Form.AvgSpeed.Enabled) << "off once the scheduler is no longer active";
}

}  // namespace
