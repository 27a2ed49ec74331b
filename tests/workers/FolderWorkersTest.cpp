// The folder workers over the real engine and database: the change-history
// thread's pass, the restart of failed tasks on simulated time, moving a
// folder, creating one, and the engine's exit while a worker lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uHintManager.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "records/uModelServices.h"
#include "sync/uActiveTasks.h"
#include "sync/uFolderWorkers.h"
#include "sync/uSync.h"
#include "tests/support/HeldGate.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

// What the workers did, recorded from their threads.
class TRecorder {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> g(FLock);
    FItems.push_back(what);
  }
  // Returns a copy made under the lock, so a test can look through it while workers go on adding.
  std::vector<std::string> Items() {
    std::lock_guard<std::mutex> g(FLock);
    return FItems;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(FLock);
    FItems.clear();
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FItems;
};

// Runs the real workers and engine but replaces the work they would start with entries in FDone,
// such as "sync 2" for task 2. A test then compares that list with the order it expects.
class FolderWorkersTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    TFolderWorkerSteps steps;
    // Reports every folder as checked successfully and leaves its second argument as it was.
    steps.CheckHistory = [this](TSyncFolder& f, bool&) {
      FDone.Add("history " + std::to_string(f.ID));
      return true;
    };
    steps.StartAnalyze = [this](const TSyncTask& t) { FDone.Add("analyze " + std::to_string(t.id)); };
    SetFolderWorkerSteps(steps);
    TEST_EngineStandIns().StartSync = [this](TSyncTask& t, bool) { FDone.Add("sync " + std::to_string(t.id)); };
    TEST_EngineStandIns().StartDTasks = [this](TSyncFolder& f, bool all) {
      FDone.Add("transfers " + std::to_string(f.ID) + (all ? " all" : ""));
    };
    // A resumed folder (after a move, say) starts no real analysis here.
    TEST_EngineStandIns().StartFolderAnalysis = [this](TSyncFolder& f) { FDone.Add("analysis " + std::to_string(f.ID)); };
  }
  void TearDown() override {
    FreeGlobalSync();  // its workers end with it
    Runtime().Options.Set(nullptr);
    SetFolderWorkerSteps({});
    TEST_ResetEngineStandIns();
    SyncModelTest::TearDown();
  }

  // Runs one change-history pass and waits for its end handler.
  void RunHistoryPass() {
    bool finished = false;
    Sync().List.CheckSiteHistory(0, [&](platform::TThread*) { finished = true; });
    // The main queue must be processed here, since the end handler is delivered through it. A
    // timeout leaves only this helper; the calling test goes on to its own expectations.
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return finished; }, 10000));
  }

  // Waits until no thread of the counter lives.
  static bool WaitUntilGone(std::atomic<int32_t>& counter) {
    // Keeps serving the main queue while it waits, so a thread that hands work to the main thread
    // can still finish.
    return platform::ProcessMainQueueUntil([&] { return counter.load() == 0; }, 10000);
  }

  TRecorder FDone;
};

TEST_F(FolderWorkersTest, HistoryPassChecksAnalysedFoldersLastAddedFirstAndStartsWorkOnlyWhenAutomatic) {
  MakeFolder(1, "First", sfsAnalyzed);
  MakeFolder(2, "Second", sfsAnalyzed);
  MakeFolder(3, "Synced", sfsSynced);
  MakeFolder(4, "New", sfsNew);
  // Analysed like the first two, so only the pause can keep it out of the pass.
  MakeFolder(5, "Paused", sfsAnalyzed)->StorePaused(true);

  struct TCase {
    bool automatic;
    std::vector<std::string> expected;
  } cases[] = {
      {true, {"history 2", "sync 2", "transfers 2", "history 1", "sync 1", "transfers 1"}},
      {false, {"history 2", "history 1"}},
  };
  // One thread serves both passes: the second request resumes it.
  for (const TCase& c : cases) {
    // With it off the history is still checked, but neither the sync nor the transfers are
    // started.
    Options().Sync.AutomaticSync = c.automatic;
    FDone.Clear();
    RunHistoryPass();
    EXPECT_EQ(c.expected, FDone.Items()) << "AutomaticSync " << c.automatic;
  }
  // The count is still one after both passes: the thread does not end with its pass but waits for
  // the next request.
  EXPECT_EQ(1, ThreadCount().CheckSiteHistory.load());
}

TEST_F(FolderWorkersTest, ARequestWhileAPassRunsIsDroppedAndTheNextOneRunsAPass) {
  MakeFolder(1, "Root", sfsAnalyzed);
  THeldGate gate;
  TFolderWorkerSteps steps;
  // Holds the worker inside the check, which keeps the first pass running for as long as the test
  // needs.
  steps.CheckHistory = [&](TSyncFolder&, bool&) {
    gate.Hold(std::chrono::seconds(10));
    return true;
  };
  SetFolderWorkerSteps(steps);

  // Counters rather than flags, so a handler called twice would show too.
  int first = 0, second = 0, third = 0;
  Sync().List.CheckSiteHistory(0, [&](platform::TThread*) { ++first; });
  // Without this wait the second request could arrive before the pass has begun, and the test
  // would depend on thread timing.
  ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(10)));
  Sync().List.CheckSiteHistory(0, [&](platform::TThread*) { ++second; });
  gate.Open();
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return first == 1; }, 10000));

  Sync().List.CheckSiteHistory(0, [&](platform::TThread*) { ++third; });
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return third == 1; }, 10000));
  EXPECT_EQ(1, first);
  // Looked at only after the third pass has ended, which leaves a late answer to the second
  // request time to arrive.
  EXPECT_EQ(0, second) << "the dropped request is not answered";
}

TEST_F(FolderWorkersTest, HistoryPassBreaksAMissingTopLevelFolder) {
  TScopedUserInterface ui;
  auto gone = MakeFolder(1, "Gone", sfsAnalyzed);
  // Gives the folder a task of its own, so the test can see that the tasks are deleted along with
  // it.
  MakeTask(*gone, 10, "a.txt");
  MakeFolder(2, "Here", sfsAnalyzed);
  // Removes only the directory on disk; the engine and the database still hold the folder as
  // analysed when the pass starts.
  fs::remove_all(gone->PCFolder);

  RunHistoryPass();
  // No entry for folder 1: it is broken before its history is checked, and the pass still goes on
  // to the other folder.
  EXPECT_EQ(std::vector<std::string>({"history 2", "sync 2", "transfers 2"}), FDone.Items());
  // The test's own pointer still reads the folder after the list has let it go.
  EXPECT_EQ(sfsDeleted, gone->GetStatus());
  EXPECT_FALSE(Sync().List.GetSFolder(int64_t{1}));
  EXPECT_FALSE(DB().GetSFolderById(1)) << "its row goes";
  EXPECT_FALSE(TSyncList::GetSTask(true, 10)) << "and its tasks";
  EXPECT_TRUE(Sync().List.GetSFolder(int64_t{2}));
  ASSERT_TRUE(platform::ProcessMainQueueUntil(
      [&] {
        // The message is posted rather than shown directly, so it is polled for while the main
        // queue runs.
        for (const auto& p : ui->Posted())
          if (p.Msg == MSG_OPEN_LOGIN_FORM && p.Hi == 8) return true;
        return false;
      },
      5000))
      << "the login window offers to choose the folder again";
}

TEST_F(FolderWorkersTest, RestartPassRestartsTasksFailedMoreThan20MinutesAgoAndDropsDeletedOnes) {
  // Now() stands still under this clock, so the ages are exact and the time stamps below can be
  // compared for equality.
  platform::TScopedFakeClock clock;
  auto folder = MakeFolder(1, "Root", sfsAnalyzed);
  const TDateTime now = Now();
  // Only task 10 is restarted.
  struct TCase {
    // The cases part on one point each. Task 10 is 21 minutes old and restarted; 11 is exactly 20,
    // which is not yet enough; 12 has no task any more, so its record goes; 13 is no longer
    // stopped by an error, so it is marked as checked but not started.
    int64_t id;
    int minutesAgo;
    bool taskExists;
    TSyncStopType stop;
    bool checkedNow;
    bool kept;
  } cases[] = {
      {10, 21, true, sstError, true, true},
      {11, 20, true, sstError, false, true},
      {12, 30, false, sstError, false, false},
      {13, 25, true, sstNone, true, true},
  };
  for (const TCase& c : cases) {
    if (c.taskExists) {
      auto task = MakeTask(*folder, c.id, "f" + std::to_string(c.id));
      task->stopType = c.stop;
      ASSERT_TRUE(task->Save(SetOf({stpStopType})));
    }
    auto e = std::make_unique<TSTaskError>("f" + std::to_string(c.id), "failed");
    e->STask_id = c.id;
    e->isFile = true;
    // A TDateTime counts in days and a day has 1440 minutes, so 21 minutes are 21 / 1440 of a day.
    e->lastCheck = now - c.minutesAgo / 1440.0;
    Sync().ActiveTasks.AddError(std::move(e));
  }

  Sync().ActiveTasks.RestartErrors();
  // Unlike the history thread, this one ends after its pass, so a count of zero means the work is
  // done.
  ASSERT_TRUE(WaitUntilGone(ThreadCount().RestartErrors));

  EXPECT_EQ(std::vector<std::string>({"analyze 10"}), FDone.Items());
  EXPECT_DOUBLE_EQ(now.Val, Sync().ActiveTasks.lastRestart.load().Val);
  std::vector<int64_t> kept;
  Sync().ActiveTasks.WalkErrors([&](TSTaskError& e) {
    kept.push_back(e.STask_id);
    for (const TCase& c : cases)
      if (c.id == e.STask_id) {
        EXPECT_EQ(c.checkedNow, e.lastCheck.Val == now.Val) << c.id;
        // A record whose prevText equals its text counts as already told in ShowErrorsInfo, so the
        // same failure is not announced again.
        EXPECT_EQ("failed", e.prevText) << c.id;
      }
    return true;
  });
  std::vector<int64_t> expectedKept;
  // WalkErrors goes from the last added to the first, so the cases are read backwards: 13, 11, 10.
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
    if (it->kept) expectedKept.push_back(it->id);
  EXPECT_EQ(expectedKept, kept);
}

TEST_F(FolderWorkersTest, ErrorSummaryTellsOnlyNewRecentErrorsToReport) {
  platform::TScopedFakeClock clock;
  struct TError {
    const char* text;
    bool showMsg;
    int minutesAgo;
    bool alreadyShown;
  };
  // These two lie on the recent side of the limit and old lies just on it: an error of 4 minutes
  // is told, one of 5 is not.
  const TError fresh1{"a failed", true, 0, false}, fresh2{"b failed", true, 4, false};
  const TError old{"c failed", true, 5, false}, shown{"d failed", true, 0, true}, quiet{"e failed", false, 0, false};
  // One error to tell gives its own text, several give a message with their number, here 2 because
  // old is not counted, and none gives no hint.
  struct TCase {
    std::vector<TError> errors;
    std::string told;  // empty: nothing
  } cases[] = {
      {{fresh1, old, shown, quiet}, "a failed"},
      {{fresh1, fresh2, old}, TMyProc::Format2(Translation()->SyncTranslation.countwarnsfound, {2})},
      {{old, shown, quiet}, ""},
  };
  for (const TCase& c : cases) {
    // Both the errors and the waiting hints are cleared, so a case cannot see what the one before
    // it left.
    Sync().ActiveTasks.ClearLists();
    HintManager().Clear();
    int64_t id = 1;
    for (const TError& e : c.errors) {
      auto record = std::make_unique<TSTaskError>("name", e.text);
      record->STask_id = id++;
      record->showMsg = e.showMsg;
      record->lastCheck = Now() - e.minutesAgo / 1440.0;
      // Equal texts mark the error as shown before; only a changed text would be told again.
      if (e.alreadyShown) record->prevText = e.text;
      Sync().ActiveTasks.AddError(std::move(record));
    }
    Sync().ActiveTasks.ShowErrorsInfo();
    RHintItem hint;
    const bool any = HintManager().GetHint(hint);
    EXPECT_EQ(c.told, any ? hint.Mess : "") << c.errors.size() << " errors";
    // The first call has taken the hint out, so a second one found here would mean a separate
    // notification for each error.
    EXPECT_FALSE(HintManager().GetHint(hint)) << "one notification at most";
  }
}

TEST_F(FolderWorkersTest, MoveReplacesAnEmptyFolderOfTheSameNameAndRefusesANonEmptyOne) {
  enum TDest { dEmpty, dOccupied, dOwnPlace };
  struct TCase {
    const char* what;
    TDest dest;
  } cases[] = {{"onto an empty folder", dEmpty},
               {"onto a folder with a file", dOccupied},
               {"onto its own place, empty", dOwnPlace}};
  // Each case gets its own id and folder name, so rows and directories left by one cannot meet the
  // next.
  int64_t id = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Docs" + std::to_string(id);
    auto folder = MakeFolder(id, name, sfsSynced);
    const std::string oldPath = folder->PCFolder;
    // The home directory already holds the folder, so moving it there leads to its own path. It is
    // left empty because the rule that an empty folder may be replaced would otherwise clear the
    // folder itself.
    std::string newDir = FHome.Str();
    if (c.dest == dOwnPlace) {
      ASSERT_TRUE(fs::is_empty(oldPath));
    } else {
      std::ofstream(oldPath + "/a.txt") << "a";
      newDir += "/dest" + std::to_string(id);
      fs::create_directories(newDir + "/" + name);
      if (c.dest == dOccupied) std::ofstream(newDir + "/" + name + "/other.txt") << "x";
    }

    bool ended = false;
    std::string result = "not ended";
    Move(*folder, newDir, [&](platform::TThread* t) {
      // The result is read from the thread inside its end handler, while the thread object is at
      // hand.
      result = MoveSFolderResult(t);
      ended = true;
    });
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return ended; }, 10000));

    EXPECT_EQ(sfsSynced, folder->GetStatus()) << "its status as before";
    // Holds after a refusal as well: a failed move must not leave the folder paused.
    EXPECT_FALSE(folder->GetPaused());
    if (c.dest == dEmpty) {
      EXPECT_EQ("", result);
      EXPECT_EQ(newDir + "/" + name, folder->PCFolder);
      EXPECT_TRUE(fs::exists(newDir + "/" + name + "/a.txt"));
      EXPECT_FALSE(fs::exists(oldPath));
      EXPECT_EQ(newDir + "/" + name, DB().GetSFolderById(id)->PCFolder);
      // The root task stores the parent directory, not the folder's full path, hence newDir
      // without the name.
      EXPECT_EQ(newDir, TSyncList::GetSTask(false, id)->directory) << "the root task follows";
      // Items() returns a new copy each time, so begin and end have to come from this one vector.
      const std::vector<std::string> done = FDone.Items();
      EXPECT_NE(done.end(), std::find(done.begin(), done.end(), "analysis " + std::to_string(id)))
          << "compared again at its new place";
    } else {
      EXPECT_EQ(TMyProc::Format2(Translation()->Errors.newFolderExists, {name}), result);
      // A refused move changes neither the folder in memory nor its row, which is checked two
      // lines on.
      EXPECT_EQ(oldPath, folder->PCFolder);
      EXPECT_TRUE(fs::is_directory(oldPath)) << "never cleared for itself";
      EXPECT_EQ(oldPath, DB().GetSFolderById(id)->PCFolder);
      if (c.dest == dOccupied) {
        EXPECT_TRUE(fs::exists(oldPath + "/a.txt"));
        EXPECT_TRUE(fs::exists(newDir + "/" + name + "/other.txt")) << "the occupant stays";
      }
    }
    ++id;
  }
}

// The parts of a half-made folder are looked for in three places: the result, the database row and
// the engine's list.
TEST_F(FolderWorkersTest, FailedCreationHandsTheErrorTextToTheEndHandlerAndLeavesNoRow) {
  // No service client: the folder cannot be marked synchronised.
  bool ended = false;
  TCreateSFolderResult result;
  Sync().List.CreateSFolder("New", FHome.Str() + "/New", 77, 0, [&](platform::TThread* t) {
    // Copied out here, since the test reads it after the handler has returned.
    result = CreateSFolderResult(t);
    ended = true;
  });
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return ended; }, 10000));
  EXPECT_FALSE(result.resultText.empty());
  EXPECT_NE("error", result.resultText) << "the program's own message is passed on";
  EXPECT_FALSE(result.SFolder);
  EXPECT_FALSE(DB().GetSFolderById(77));
  EXPECT_EQ(0, Sync().List.Count());
}

TEST_F(FolderWorkersTest, TheEngineEndsItsWaitingHistoryThreadWhenItGoes) {
  MakeFolder(1, "Root", sfsAnalyzed);
  RunHistoryPass();
  ASSERT_EQ(1, ThreadCount().CheckSiteHistory.load());
  // The count is read right after this without serving the main queue, so the call must have ended
  // the thread before it returns. TearDown calls it again, so it also has to work when the engine
  // is already gone.
  FreeGlobalSync();
  EXPECT_EQ(0, ThreadCount().CheckSiteHistory.load());
}

}  // namespace
