// Folder and task analyses without the service: what a pass compares, that a
// pass stopped part-way never leaves its folder analysed, that at most
// AnalyzeJobsCount passes compare at once, and that a task analysis does not
// mark a folder analysed that was never compared as a whole.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/uExceptions.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// Waits (real time, at most 20 s) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TSyncFolderStatus StoredStatus(int64_t id) {
  for (auto& f : DB().GetSFolders())
    if (f->ID == id) return f->GetStatus();
  return sfsDeleted;
}

class AnalysisTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    Options().Sync.AutomaticSync = false;
    FTop = MakeFolder(1, "Top", sfsAnalyzed);
  }
  void TearDown() override {
    // An analysis's end may start the folder's event worker: the database
    // goes only once that has ended too.
    EXPECT_TRUE(WaitUntil([] {
      return ThreadCount().AnalyzeSFolder == 0 && ThreadCount().AnalyzeSTask == 0 && ThreadCount().SyncQueue == 0;
    }));
    ResetAnalysisSteps();
    SyncModelTest::TearDown();
  }
  // A nested folder of the top-level one: its pass needs no history
  // position from the service.
  std::shared_ptr<TSyncFolder> Nested(int64_t id, TSyncFolderStatus status) {
    return MakeFolder(id, "Nested" + std::to_string(id), status, FTop->ID);
  }
  static void PassesCompareNothing() {
    AnalysisSteps().ListSite = [](TSyncTask&, int32_t& code, intptr_t) {
      code = -1;
      return std::make_unique<TMyList<TSyncTask>>();
    };
    AnalysisSteps().CompareSite = [](TSyncTask&, TMyList<TSyncTask>&) {};
    AnalysisSteps().CompareLocal = [](TSyncTask&) {};
  }
  // Runs `body` on a thread of its own while this one runs what it hands to
  // the main thread (the error dialog).
  static void OnWorkerPumping(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      body();
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] {
      platform::CheckSynchronize(0);
      return done.load();
    }));
    worker.join();
  }
  static bool RunPass(TSyncFolder& f) {
    std::string error;
    return FolderAnalysis(f)->Start(0, false, true, error);
  }
  std::shared_ptr<TSyncFolder> FTop;
};

}  // namespace

// The fault: a pass stopped during its comparison left the folder analysed,
// so the service items it never reached were never brought down.
TEST_F(AnalysisTest, APassStoppedPartWayLeavesTheFolderToBeComparedAgain) {
  auto f = Nested(2, sfsNew);
  PassesCompareNothing();
  AnalysisSteps().CompareSite = [](TSyncTask&, TMyList<TSyncTask>&) { throw TExitException(); };
  ASSERT_TRUE(RunPass(*f));
  EXPECT_EQ(satBoth, FolderAnalysis(*f)->AnalysisType.load());
  EXPECT_EQ(sfsNew, f->GetStatus());
  EXPECT_EQ(sfsNew, StoredStatus(2));

  PassesCompareNothing();
  ASSERT_TRUE(RunPass(*f));
  EXPECT_EQ(satBoth, FolderAnalysis(*f)->AnalysisType.load()) << "still compared with the service";
  EXPECT_EQ(sfsAnalyzed, f->GetStatus());
  EXPECT_EQ(sfsAnalyzed, StoredStatus(2));
  EXPECT_EQ(afsNone, FolderAnalysis(*f)->FStatus.load());
}

TEST_F(AnalysisTest, WhatAPassComparesFollowsTheFolderStatus) {
  struct Case {
    const char* sentence;
    TSyncFolderStatus status;
    TSyncAnalysisType type;
  } cases[] = {
      {"a new folder is compared with both sides", sfsNew, satBoth},
      {"a folder to analyse again is compared with both sides", sfsNewReanalize, satBoth},
      {"a folder stored while a pass ran (the program ended) is compared with both sides", sfsAnalyzing, satBoth},
      {"an analysed folder is compared with the disk", sfsAnalyzed, satLocal},
      {"a folder in error is compared with the disk", sfsError, satLocal},
  };
  PassesCompareNothing();
  int site = 0, local = 0;
  AnalysisSteps().CompareSite = [&](TSyncTask&, TMyList<TSyncTask>&) { ++site; };
  AnalysisSteps().CompareLocal = [&](TSyncTask&) { ++local; };
  int64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    site = local = 0;
    auto f = Nested(++id, c.status);
    ASSERT_TRUE(RunPass(*f));
    EXPECT_EQ(c.type, FolderAnalysis(*f)->AnalysisType.load());
    EXPECT_EQ(c.type == satBoth ? 1 : 0, site);
    EXPECT_EQ(1, local);
    EXPECT_EQ(sfsAnalyzed, f->GetStatus());
  }
}

TEST_F(AnalysisTest, WithoutTheServicesHistoryPositionATopLevelFolderIsNotCompared) {
  auto top = MakeFolder(3, "Other", sfsNew);
  PassesCompareNothing();
  bool compared = false;
  AnalysisSteps().CompareSite = [&](TSyncTask&, TMyList<TSyncTask>&) { compared = true; };
  ASSERT_TRUE(RunPass(*top));
  EXPECT_FALSE(compared);
  EXPECT_EQ(sfsNew, top->GetStatus());
}

namespace {
// Records that some thread waits in a sleep, and yields instead.
class TWaitSpy : public platform::ISleeper {
 public:
  void SleepMs(int64_t) override {
    ++Waits;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<int> Waits{0};
};
}  // namespace

TEST_F(AnalysisTest, OneAnalysisJobComparesOneFolderAtATime) {
  Options().Sync.AnalyzeJobsCount = 1;
  auto a = Nested(21, sfsAnalyzed);
  auto b = Nested(22, sfsAnalyzed);
  PassesCompareNothing();
  auto spy = std::make_shared<TWaitSpy>();
  platform::SetSleeper(spy);
  std::atomic<int> inside{0}, most{0}, passes{0};
  AnalysisSteps().CompareLocal = [&](TSyncTask&) {
    const int now = ++inside;
    if (now > most) most = now;
    // The first pass holds its job until the other one waits for it.
    if (passes++ == 0) WaitUntil([&] { return spy->Waits.load() > 0 || inside.load() > 1; });
    --inside;
  };
  std::string error;
  ASSERT_TRUE(FolderAnalysis(*a)->Start(0, false, false, error));
  ASSERT_TRUE(FolderAnalysis(*b)->Start(0, false, false, error));
  EXPECT_TRUE(WaitUntil([&] { return passes.load() == 2 && ThreadCount().AnalyzeSFolder == 0; }));
  platform::SetSleeper(nullptr);
  EXPECT_EQ(sfsAnalyzed, a->GetStatus());
  EXPECT_EQ(sfsAnalyzed, b->GetStatus());
  EXPECT_EQ(2, passes.load());
  EXPECT_EQ(1, most.load());
}

TEST_F(AnalysisTest, ATaskAnalysisLeavesAFolderNeverComparedAsAWholeUnanalysed) {
  struct Case {
    const char* sentence;
    TSyncFolderStatus before;
    TSyncFolderStatus after;
  } cases[] = {
      {"a new folder stays new", sfsNew, sfsNew},
      {"an analysed folder is analysed again", sfsAnalyzed, sfsAnalyzed},
  };
  int64_t id = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto f = Nested(++id, c.before);
    // A file never uploaded: its analysis asks nothing of the service.
    std::ofstream(f->PCFolder + "/new.txt") << "x";
    auto t = MakeTask(*f, -(id * 10), "new.txt");
    StartAnalyze(*t);
    ASSERT_TRUE(WaitUntil([] { return ThreadCount().AnalyzeSTask == 0; }));
    EXPECT_EQ(c.after, f->GetStatus());
  }
}

TEST_F(AnalysisTest, AThirtyFirstTaskAnalysisWaitsForOneOfTheThirty) {
  auto f = Nested(40, sfsAnalyzed);
  auto t = MakeTask(*f, -400, "new.txt");
  auto spy = std::make_shared<TWaitSpy>();
  platform::SetSleeper(spy);
  ThreadCount().AnalyzeSTask += 30;  // thirty running
  std::atomic<bool> started{false};
  std::thread asker([&] {
    StartAnalyze(*t);
    started = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return spy->Waits.load() > 3; }));
  EXPECT_FALSE(started.load());
  ThreadCount().AnalyzeSTask -= 30;  // they end
  asker.join();
  platform::SetSleeper(nullptr);
  EXPECT_TRUE(started.load());
}

TEST_F(AnalysisTest, AServiceFolderThatIsGoneEndsTheFolderOnlyForItsRoot) {
  auto f = Nested(50, sfsAnalyzed);
  auto sub = MakeTask(*f, 51, "sub", false);
  fs::create_directories(f->PCFolder + "/sub");
  AnalysisSteps().ListSite = [](TSyncTask&, int32_t& code, intptr_t) -> std::unique_ptr<TMyList<TSyncTask>> {
    code = 1;  // the service has no such folder
    return nullptr;
  };
  OnWorkerPumping([&] { EXPECT_FALSE(AnalyzeSubTasks(*sub, satSite)); });
  EXPECT_TRUE(Sync().List.GetSFolder(f->ID)) << "a sub-folder only stops its analysis";
  OnWorkerPumping([&] { EXPECT_FALSE(AnalyzeSubTasks(*f->GetRoot(), satSite)); });
  EXPECT_FALSE(Sync().List.GetSFolder(f->ID)) << "the folder's own service folder is gone: it is no longer synchronised";
}

// The fault: a comparison that ended early left the task "being analysed",
// and every later walk passed it over, so a folder still to come down never
// came. It goes back to what it was; a finished one is decided as usual.
TEST_F(AnalysisTest, AComparisonThatEndsEarlyPutsTheTaskBackAsItWas) {
  auto f = Nested(60, sfsAnalyzed);
  auto sub = MakeTask(*f, 61, "sub", false);
  sub->Status = stsNew;
  sub->Action = staDownload;
  ASSERT_TRUE(sub->Save());
  PassesCompareNothing();
  AnalysisSteps().CompareSite = [](TSyncTask&, TMyList<TSyncTask>&) { throw TSyncException("listing spoiled"); };
  struct TCase {
    const char* Name;
    TSyncAnalysisType Mode;
  };
  // Not on the disk: the local listing fails. The service's side fails in
  // its comparison.
  for (const TCase c : {TCase{"LocalFolderMissing", satLocal}, TCase{"ComparisonFailed", satSite}}) {
    SCOPED_TRACE(c.Name);
    bool analysed = true;
    OnWorkerPumping([&] { analysed = AnalyzeSubTasks(*sub, c.Mode); });
    EXPECT_FALSE(analysed);
    EXPECT_EQ(stsNew, TSyncList::GetSTask(false, 61)->Status);
    EXPECT_EQ(stsNew, sub->Status);
  }
  fs::create_directories(f->PCFolder + "/sub");
  bool analysed = false;
  OnWorkerPumping([&] { analysed = AnalyzeSubTasks(*sub, satLocal); });
  EXPECT_TRUE(analysed);
  EXPECT_EQ(stsSynced, TSyncList::GetSTask(false, 61)->Status) << "nothing pending below it";
}
