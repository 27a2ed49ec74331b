/*
 * Runs the two status threads against hand-filled task lists and checks the texts, speeds and
 * times left that they produce. The fixture puts fresh options and a fresh sync object into the
 * runtime, holds the clock still and catches elapsed-time row updates, so a test fills the shared
 * lists, sets the counters beside them and reads the result. The text thread is woken through
 * Cycles, which gathers one set of texts per cycle until the thread suspends itself; the speed
 * thread runs once to its end inside Measure. The last tests also cover GetCopy, which takes the
 * snapshots of a transfer list. Objects put into the lists stay owned by the fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/support/CallPatches.h"
#include "foundation/uDateTime.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "sync/uStatusThreads.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "tests/support/RuntimeFixture.h"
#include "records/uDownloadTask.h"

namespace {

// Times are fractions of a day, so Now() - 3 * kSecond is three seconds ago.
constexpr double kSecond = 1.0 / 86400;

// Both the expected rows and Cycles fill this by position, so the order of the four strings
// matters. The defaulted comparison checks all of them, which means a stray text in a line that
// should be empty fails a case too.
struct RTexts {
  std::string upload, download, other, error;
  bool operator==(const RTexts&) const = default;
};

// gtest finds this operator by itself and uses it to print both sides when a comparison fails.
std::ostream& operator<<(std::ostream& os, const RTexts& t) {
  return os << "{up '" << t.upload << "', down '" << t.download << "', other '" << t.other
            << "', error '" << t.error << "'}";
}

class StatusThreads : public RuntimeFixture {
 public:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    Desktop().SetLoggedIn(true);
    // Options and sync have to be in the runtime before a test body runs, because Tasks() and
    // Process() reach through Sync() without a check.
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    Runtime().Sync.Set(std::make_unique<TSync>());
    FRows = std::make_unique<TRowsPatch>();
    // Only an update with at least one parameter bit is caught and kept in Saved, and it reports
    // success without reaching a store. Other writes go on to the handler that was in place before
    // the patch.
    FRows->OnWriteDTask = [this](TRowWrite how, const TDownloadTask& t, uint32_t params, int64_t oldId) {
      if (how != rwUpdate || params == 0) return FRows->Prev().WriteDTask(how, t, params, oldId);
      Saved.push_back({t.id, params, t.Elapsed});
      return true;
    };
  }
  // The patch goes first, as its handler points into this fixture. The lists are emptied while the
  // objects they refer to are still alive, since the owning vectors are destroyed only after
  // TearDown.
  void TearDown() override {
    FRows.reset();
    Tasks().ClearLists();
    ResetModelServices();
    RuntimeFixture::TearDown();
  }

  static TActiveTasks& Tasks() { return Sync().ActiveTasks; }
  static TSyncProcess& Process() { return *Sync().Process; }

  // The returned pointer is borrowed: FSyncTasks owns the task until the fixture is destroyed, and
  // growing that vector does not move the task itself.
  TSyncTask* SyncTask(const std::string& name, bool isFile = true) {
    auto t = std::make_unique<TSyncTask>();
    t->name = name;
    t->isFile = isFile;
    FSyncTasks.push_back(std::move(t));
    return FSyncTasks.back().get();
  }
  std::shared_ptr<TDownloadTask> Transfer(const std::string& name, TDownloadTaskStatus status = dtsLoading) {
    auto t = std::make_shared<TDownloadTask>();
    // The size is read before the push, so the ids of one test run 1, 2, 3 and so on, in order of
    // creation.
    t->id = static_cast<int64_t>(FTransfers.size()) + 1;
    t->name = name;
    t->Status = status;
    t->TimeStart = Now();
    FTransfers.push_back(t);
    return t;
  }
  // A loading transfer that moved `kb` KB in the last `seconds`.
  std::shared_ptr<TDownloadTask> Loading(double kb, double seconds, int64_t loaded = 0) {
    std::shared_ptr<TDownloadTask> t = Transfer("f");
    t->Elapsed = 1000;
    // The speed follows from these two fields: Loading(200, 2) sets a start two seconds back and
    // 204800 bytes moved since then, which is 100 KB/s. LoadSize is separate and counts only
    // towards what remains.
    t->TimeNow = Now() - seconds * kSecond;
    t->SizeNow = static_cast<int64_t>(kb * 1024);
    t->LoadSize = loaded;
    return t;
  }
  TSTaskError* Error(const std::string& name, const std::string& text) {
    FErrors.push_back(std::make_unique<TSTaskError>(name, text));
    return FErrors.back().get();
  }

  // Runs the status thread until it has suspended itself after `wakes`
  // wake-ups; returns the texts of every cycle.
  std::vector<RTexts> Cycles(TGetActiveStatusesThread& thread,
                             const std::function<void(TGetActiveStatusesThread*)>& during = {}) {
    std::vector<RTexts> out;
    // The handler is set anew on each call, so the texts go to the vector of the current call even
    // when one thread is reused.
    thread.OnGetActiveStatusesEvent = [&](TGetActiveStatusesThread* t) {
      out.push_back({t->uploadStatusText, t->downloadStatusText, t->otherStatusText,
                     t->errorStatusText});
      if (during) during(t);
    };
    size_t before = out.size();
    thread.Wake();
    // Both conditions are needed. The thread is still suspended right after the wake-up, so
    // Suspended() alone could end the wait before a cycle has run; a text alone could end it while
    // another cycle is pending. The main queue is pumped here because the handler is delivered
    // through it.
    EXPECT_TRUE(platform::ProcessMainQueueUntil(
        [&] { return out.size() > before && thread.Suspended(); }));
    // Nothing further runs once it has suspended.
    platform::CheckSynchronize(5);
    return out;
  }

  std::unique_ptr<TGetActiveStatusesThread> NewStatusThread() {
    auto t = std::make_unique<TGetActiveStatusesThread>(true, nullptr);
    t->FreeOnTerminate = false;  // the test owns it
    return t;
  }

  // Measure fills this by position, so the fields must keep the order texts first, then times,
  // upload before download. The times are in milliseconds.
  struct RMeasured {
    std::string upText, downText;
    int64_t upLeft, downLeft;
  };
  // Runs one measurement to its end before reading the results, so no locking is needed. The
  // thread object lives on the stack, hence it must not free itself on termination.
  RMeasured Measure() {
    TGetSpeedStatusesThread thread;
    thread.FreeOnTerminate = false;
    thread.Start();
    thread.WaitFor();
    return {thread.uploadSpeedText, thread.downloadSpeedText, thread.uploadLeftTime,
            thread.downloadLeftTime};
  }

  // Keeps the elapsed time as it was at the moment of the write, so later changes to the transfer
  // do not alter the record.
  struct RSaved {
    int64_t id;
    uint32_t params;
    int64_t elapsed;
  };
  std::vector<RSaved> Saved;
  // With the clock held, Now() gives the same value until a test advances it, which is what lets
  // speeds and times be compared exactly.
  platform::TScopedFakeClock FClock;
  std::vector<std::unique_ptr<TSyncTask>> FSyncTasks;
  std::vector<std::shared_ptr<TDownloadTask>> FTransfers;
  std::vector<std::unique_ptr<TSTaskError>> FErrors;
  std::unique_ptr<TRowsPatch> FRows;
};

// One thread serves all cases, which also shows that no text of an earlier case lingers in a later
// one.
TEST_F(StatusThreads, TextsOfTheActiveTasks) {
  struct {
    const char* what;
    std::function<void(StatusThreads&)> setUp;
    RTexts expected;
  } cases[] = {
      {"one named upload",
       [](StatusThreads& f) {
         // The list and its counter are separate inputs. The name comes from the list and the
         // number from the counter, so a case has to set both.
         Tasks().UActive.Add(f.Transfer("report.pdf"));
         Tasks().UCount = 1;
       },
       {"Uploading 'report.pdf'", "", "", ""}},
      {"one upload without a name",
       [](StatusThreads& f) {
         Tasks().UActive.Add(f.Transfer(""));
         Tasks().UCount = 1;
       },
       {"", "", "", ""}},
      {"two uploads",
       [](StatusThreads& f) {
         Tasks().UActive.Add(f.Transfer("a"));
         Tasks().UActive.Add(f.Transfer("b"));
         Tasks().UCount = 2;
       },
       {"Uploading 2 files", "", "", ""}},
      {"one named download and three counted",
       [](StatusThreads& f) {
         // One transfer in the list but three counted: the text follows the counter and does not
         // name the single entry.
         Tasks().DActive.Add(f.Transfer("x"));
         Tasks().DCount = 3;
       },
       {"", "Downloading 3 files", "", ""}},
      {"one download",
       [](StatusThreads& f) {
         Tasks().DActive.Add(f.Transfer("song.mp3"));
         Tasks().DCount = 1;
       },
       {"", "Downloading 'song.mp3'", "", ""}},
      {"new folders, the first one named",
       [](StatusThreads& f) {
         // Two entries, yet the text names the first and does not count. This differs from the
         // Move list, where two entries give a number.
         Tasks().Add.Add(f.SyncTask("Photos", false));
         Tasks().Add.Add(f.SyncTask("b.txt"));
       },
       {"", "", "Creating folder 'Photos'", ""}},
      {"add and move: the move wins",
       [](StatusThreads& f) {
         Tasks().Add.Add(f.SyncTask("new.txt"));
         Tasks().Move.Add(f.SyncTask("moved.txt"));
       },
       {"", "", "Moving file 'moved.txt'", ""}},
      {"delete and rename: the rename wins",
       [](StatusThreads& f) {
         Tasks().Delete.Add(f.SyncTask("gone.txt"));
         Tasks().Rename.Add(f.SyncTask("Docs", false));
       },
       {"", "", "Renaming folder 'Docs'", ""}},
      {"two moves are counted",
       [](StatusThreads& f) {
         Tasks().Move.Add(f.SyncTask("a"));
         Tasks().Move.Add(f.SyncTask("b"));
       },
       {"", "", "Moving 2 items", ""}},
      {"restore wins over every other list",
       [](StatusThreads& f) {
         // All five lists are filled at once, so only the order of precedence can decide. The
         // cases above settle two of the other pairs: move before add, and rename before delete.
         Tasks().Add.Add(f.SyncTask("a"));
         Tasks().Delete.Add(f.SyncTask("b"));
         Tasks().Rename.Add(f.SyncTask("c"));
         Tasks().Move.Add(f.SyncTask("d"));
         Tasks().Restore.Add(f.SyncTask("Old", false));
       },
       {"", "", "Restore folder 'Old'", ""}},
      {"one error record",
       [](StatusThreads& f) { Tasks().Error.Add(f.Error("big.iso", "File is too large")); },
       {"", "", "", "Unable to sync 'big.iso'; File is too large"}},
      {"three error records",
       [](StatusThreads& f) {
         for (const char* n : {"a", "b", "c"}) Tasks().Error.Add(f.Error(n, "x"));
       },
       {"", "", "", "3 items not synced"}},
      {"one error record that is no longer registered",
       [](StatusThreads& f) {
         TSTaskError* e = f.Error("a", "x");
         // The record still exists, as FErrors owns it, but it is no longer in the object
         // registry. The thread has to notice that and show no text for it.
         UnRegObject(e);
         Tasks().Error.Add(e);
       },
       {"", "", "", ""}},
  };
  auto thread = NewStatusThread();
  for (const auto& c : cases) {
    Tasks().ClearLists();
    // The counters are plain numbers set by the cases, so they are reset here too; otherwise the
    // upload cases would still show in the download ones.
    Tasks().UCount = 0;
    Tasks().DCount = 0;
    c.setUp(*this);
    auto cycles = Cycles(*thread);
    // Stops the test before cycles[0] is read from an empty vector.
    ASSERT_EQ(cycles.size(), 1u) << c.what;
    EXPECT_EQ(cycles[0], c.expected) << c.what;
  }
}

TEST_F(StatusThreads, WakeUpDuringACycleRunsExactlyOneMore) {
  auto thread = NewStatusThread();
  int wakes = 0;
  // Only the first callback wakes the thread again. Waking it on every callback would keep it from
  // ever suspending, and Cycles would not return normally.
  auto cycles = Cycles(*thread, [&](TGetActiveStatusesThread* t) {
    if (wakes++ == 0) t->Wake();  // arrives while the cycle runs
  });
  // One cycle for the wake-up of Cycles and one for the wake-up that came in between; the second
  // is neither lost nor run twice.
  EXPECT_EQ(cycles.size(), 2u);
  EXPECT_EQ(thread->LatesCount.load(), 0);
  // Idle again: the next wake-up runs one cycle.
  EXPECT_EQ(Cycles(*thread).size(), 1u);
}

TEST_F(StatusThreads, StopEndsTheThreadWithoutALogLine) {
  auto thread = NewStatusThread();
  Cycles(*thread);
  // The flag is raised before the wake-up, so the resumed thread already finds it set and ends,
  // which lets WaitFor return.
  Desktop().stopProcess = true;
  thread->Wake();
  thread->WaitFor();
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(CountLinesWith(LogLines(), "TGetActiveStatusesThread"), 0u);
}

TEST_F(StatusThreads, ItCountsItsLiveInstances) {
  // Compared with the count at the start, not with zero. The thread is never woken here, so
  // construction and destruction alone move the counter.
  int32_t before = ThreadCount().GetActiveStatuses.load();
  {
    auto thread = NewStatusThread();
    EXPECT_EQ(ThreadCount().GetActiveStatuses.load(), before + 1);
  }
  EXPECT_EQ(ThreadCount().GetActiveStatuses.load(), before);
}

TEST_F(StatusThreads, UploadSpeedAndTimeLeft) {
  Tasks().UActive.Add(Loading(200, 2));  // 100 KB/s
  Tasks().UCount = 1;
  // The total is what is left to upload, as Loading leaves LoadSize at zero: 10240000 bytes are
  // 10000 KB, or 100 seconds at 100 KB/s.
  Tasks().USummSize = 10240000;
  auto m = Measure();
  EXPECT_DOUBLE_EQ(Process().UCurSpeed, 100);
  EXPECT_DOUBLE_EQ(Process().UAvgSpeed, 100) << "the first measurement seeds the average";
  // 10240000 bytes at 100 KB/s are 100000 ms, plus 60 ms for one upload.
  EXPECT_EQ(m.upLeft, 100060);
  EXPECT_EQ(m.upText, " (100 KB/sec, 0:01:40 left)");
  EXPECT_EQ(m.downText, "");
  ASSERT_EQ(Saved.size(), 1u);
  // The mask has a bit per field, and equality shows that no other field is written along with the
  // elapsed time.
  EXPECT_EQ(Saved[0].params, 1u << dtpElapsed) << "only the elapsed time is written";
}

TEST_F(StatusThreads, SpeedTable) {
  // The limit of 65536 bytes is 64 KB/s: 400 KB in 4 s gives 100 and is cut to 64, while 120 KB in
  // 4 s gives 30 and stays. At exactly 0.1 KB/s the directions differ, since an upload must be
  // above that value to be shown and a download only has to reach it.
  struct {
    const char* what;
    bool upload;
    int count;
    std::vector<std::pair<double, double>> transfers;  // KB, seconds
    int64_t summSize;
    // A download is timed by this average and shows nothing while it is zero. An upload with a
    // zero average takes its first measurement instead.
    double avgBefore;
    bool limit;
    double curSpeed;
    bool shown;
    // Milliseconds, including 60 per upload and 18.75 per download, rounded: one download gives 19
    // and two give 38. With 1024000 bytes left at an average of 50 KB/s the time is 20000 + 19 =
    // 20019.
    int64_t left;
  } cases[] = {
      {"upload over the limit is capped", true, 1, {{400, 4}}, 0, 0, true, 64, true, 60},
      {"upload under the limit is kept", true, 1, {{120, 4}}, 0, 0, true, 30, true, 60},
      {"upload of exactly 0.1 KB/s is not shown", true, 1, {{1, 10}}, 0, 0, false, 0.1, false, 0},
      {"download of exactly 0.1 KB/s is shown", false, 1, {{1, 10}}, 0, 1, false, 0.1, true, 19},
      {"two uploads add 120 ms", true, 2, {{10, 1}, {10, 1}}, 0, 5, false, 20, true, 120},
      {"two downloads add 38 ms (37.5 to even)", false, 2, {{10, 1}, {10, 1}}, 0, 5, false, 20,
       true, 38},
      {"download left time from the average", false, 1, {{100, 1}}, 1024000, 50, false, 100, true,
       20019},
      {"download without an average shows nothing", false, 1, {{100, 1}}, 0, 0, false, 100, false,
       0},
  };
  for (const auto& c : cases) {
    Tasks().ClearLists();
    Tasks().UCount = 0;
    Tasks().DCount = 0;
    // The averages live in the process object and would carry over from one row to the next. The
    // tested direction gets its own starting value below.
    Process().UCurSpeed = Process().UAvgSpeed = Process().DCurSpeed = Process().DAvgSpeed = 0;
    Options().Upload.ToLimitSpeed = c.limit;
    Options().Upload.MaxSpeed = 65536;
    auto& list = c.upload ? Tasks().UActive : Tasks().DActive;
    for (auto [kb, s] : c.transfers) list.Add(Loading(kb, s));
    (c.upload ? Tasks().UCount : Tasks().DCount) = c.count;
    (c.upload ? Tasks().USummSize : Tasks().DSummSize) = c.summSize;
    (c.upload ? Process().UAvgSpeed : Process().DAvgSpeed) = c.avgBefore;

    auto m = Measure();
    EXPECT_DOUBLE_EQ(c.upload ? Process().UCurSpeed : Process().DCurSpeed, c.curSpeed) << c.what;
    const std::string& text = c.upload ? m.upText : m.downText;
    EXPECT_EQ(!text.empty(), c.shown) << c.what << ": " << text;
    EXPECT_EQ(c.upload ? m.upLeft : m.downLeft, c.left) << c.what;
    if (!c.upload) {
      EXPECT_DOUBLE_EQ(Process().DAvgSpeed, c.avgBefore) << "kept by the timer";
    }
  }
}

// GetCopy does more than copy: it also adds the time since TimeStart to the original's Elapsed.
// Here 500 ms plus three seconds make 3500.
TEST_F(StatusThreads, SnapshotsMoveTheElapsedTimeForward) {
  auto loading = Transfer("a");
  loading->Elapsed = 500;
  loading->TimeStart = Now() - 3 * kSecond;
  loading->LoadSize = 4096;
  auto failed = Transfer("b", dtsError);
  auto deleted = Transfer("c", dtsDeleted);
  auto ready = Transfer("d", dtsReady);
  for (auto& t : {loading, failed, deleted, ready}) Tasks().UActive.Add(t);

  auto snaps = GetCopy(&Tasks().UActive);
  ASSERT_TRUE(snaps);
  // An ASSERT, since the lines below index both snapshots. The ready transfer moves up to position
  // 1 once the two before it are dropped.
  ASSERT_EQ(snaps->Count(), 2) << "failed and deleted transfers are left out";
  EXPECT_EQ((*snaps)[0]->id, loading->id);
  EXPECT_EQ((*snaps)[0]->LoadSize, 4096);
  EXPECT_EQ(loading->Elapsed, 3500);
  // The start moves to the present, so the next snapshot adds only the new 250 ms and gives 3750.
  // Without this the first three seconds would be counted twice.
  EXPECT_EQ(loading->TimeStart, Now());
  EXPECT_EQ((*snaps)[0]->Elapsed, 3500);
  EXPECT_EQ((*snaps)[1]->id, ready->id);

  FClock->Advance(250);
  snaps = GetCopy(&Tasks().UActive);
  EXPECT_EQ(loading->Elapsed, 3750);

  // A null list yields an empty snapshot list, not a null one.
  EXPECT_EQ(GetCopy(nullptr)->Count(), 0);
}

TEST_F(StatusThreads, RemainingSizeCountsEveryActiveTransfer) {
  // 1 MB announced, 512 KB of it loaded by a transfer that is not loading.
  auto ready = Transfer("r", dtsReady);
  ready->LoadSize = 524288;
  Tasks().UActive.Add(ready);
  // This transfer supplies the whole speed and has loaded nothing of its total, while the ready
  // one supplies only loaded bytes. That keeps the two inputs of the time left apart.
  Tasks().UActive.Add(Loading(100, 1));
  Tasks().UCount = 2;
  Tasks().USummSize = 1048576;
  auto m = Measure();
  // 524288 bytes at 100 KB/s: 5120 ms, plus 120 ms for two uploads.
  EXPECT_EQ(m.upLeft, 5240);
}

}  // namespace
