/*
 * Checks the thread classes that run a given procedure and count themselves in a counter passed by
 * reference. The tests watch when the counter rises and falls, which thread runs the body and the
 * end handler, and what a failing procedure writes to the log. A TThreadSimple belongs to its
 * creator, who waits for it and destroys it. The other two kinds free themselves, so the tests run
 * the main queue until the counter has dropped and do not touch the pointer after that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadAnonymouse.h"
#include "foundation/uThreadSimple.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "tests/support/RuntimeFixture.h"

namespace {

struct TShareRecord {
  int value = 0;
};

}  // namespace

class ThreadBases : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // The failure test reads its results back from this log.
    OpenLog();
    Desktop().SetLoggedIn(true);
  }
};

TEST_F(ThreadBases, SimpleThreadNeverStartedLeavesItsCounterAsItWas) {
  std::atomic<int32_t>& counter = ThreadCount().RecycleDelete;
  const int32_t before = counter.load();
  auto* t = new TThreadSimple(true, counter);
  // The constructor alone raises the counter; Start is not called in this test.
  EXPECT_EQ(counter.load(), before + 1);
  delete t;
  EXPECT_EQ(counter.load(), before);
}

TEST_F(ThreadBases, CounterCoversTheWholeLifeAndTheEndHandlerRunsOnTheMainThread) {
  std::atomic<int32_t>& counter = ThreadCount().RecycleRestore;
  const int32_t before = counter.load();
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> release{false};
  // -1 means that the body has not run yet; a value of 0 or more is the counter as the body saw
  // it.
  std::atomic<int32_t> seenInBody{-1};
  std::thread::id bodyThread, handlerThread;
  // Needs no atomic: the handler sets it on the main thread, where the wait below also reads it.
  bool handled = false;

  auto* t = new TThreadAnonymouse(true, counter);  // frees itself
  t->SetProc([&] {
    bodyThread = std::this_thread::get_id();
    // The body then spins until released, so the thread is surely still running when the counter
    // is checked.
    seenInBody = counter.load();
    while (!release) std::this_thread::yield();
  });
  t->OnTerminate = [&](platform::TThread*) {
    handlerThread = std::this_thread::get_id();
    handled = true;
  };
  t->Start();
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return seenInBody.load() >= 0; }));
  EXPECT_EQ(seenInBody.load(), before + 1);
  release = true;
  // Waits for both events, as neither implies the other. The lambdas refer to local variables, so
  // the thread has to be done before the test returns.
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return handled && counter.load() == before; }));
  EXPECT_EQ(handlerThread, mainId);
  EXPECT_NE(bodyThread, mainId);
}

TEST_F(ThreadBases, OwnedSimpleThreadRunsItsMethodAndIsFreedByItsCreator) {
  std::atomic<int32_t>& counter = ThreadCount().GetProperties;
  const int32_t before = counter.load();
  // A plain int is enough, because it is read only after WaitFor has seen the body end.
  int runs = 0;
  {
    TThreadSimple t(true, counter);
    t.SetProc([&] { ++runs; });
    t.Start();
    t.WaitFor();
    // The body has ended but the object still exists: the counter follows the object's life, not
    // the run. It drops at the closing brace.
    EXPECT_EQ(counter.load(), before + 1);
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(counter.load(), before);
}

TEST_F(ThreadBases, AddOnThreadHandsItsOwnRecordToTheProcedure) {
  std::atomic<int32_t>& counter = ThreadCount().StartFileSharing;
  std::atomic<int> seen{0};
  auto* t = new TThreadAnonymouseWithAddOn<TShareRecord>(true, counter);
  // The procedure raises the record's 41 to 42, so 42 in `seen` shows that it was handed this
  // record and not a default one with 0.
  t->SetAddOn(TShareRecord{41});
  t->SetProc([&](TShareRecord& r) {
    ++r.value;
    seen = r.value;
  });
  t->Start();
  // Compares with 0 and not with a saved start value, so the test relies on no other thread being
  // counted here.
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return seen.load() != 0 && counter.load() == 0; }));
  EXPECT_EQ(seen.load(), 42);
}

// What a failing procedure leaves in the log, for each base.
TEST_F(ThreadBases, FailuresAreLoggedOnceUnderTheBaseSilentOnesAndNoProcedureLogNothing) {
  std::atomic<int32_t> counter{0};
  auto runOwned = [&](std::function<void()> proc) {
    TThreadSimple t(true, counter);
    // With a null function SetProc is skipped, which gives a thread that is started without a
    // procedure.
    if (proc) t.SetProc(std::move(proc));
    t.Start();
    t.WaitFor();
  };
  auto runFree = [&](std::function<void()> proc) {
    auto* t = new TThreadAnonymouse(true, counter);
    if (proc) t->SetProc(std::move(proc));
    t->Start();
    // Waiting here keeps the runs one after another. A failed ASSERT leaves only this lambda, not
    // the whole test.
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return counter.load() == 0; }));
  };
  auto runAddOn = [&](std::function<void()> proc) {
    auto* t = new TThreadAnonymouseWithAddOn<TShareRecord>(true, counter);
    // `proc` is captured by copy, so the thread's procedure does not depend on this lambda's
    // parameter.
    if (proc) t->SetProc([proc](TShareRecord&) { proc(); });
    t->Start();
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return counter.load() == 0; }));
  };

  runOwned([] { throw TMyException("simple failed"); });
  runOwned([] { throw TExitException(); });
  runOwned(nullptr);
  runFree([] { throw TMyException("anonymous failed"); });
  runFree([] { throw TUnjoinException(); });
  runFree(nullptr);
  runAddOn([] { throw TMyException("add-on failed"); });
  runAddOn([] { throw TEmptyException(); });

  auto lines = LogLines();
  EXPECT_EQ(CountLinesWith(lines, "|||TThreadSimpleBase.Execute|||TMyException|||simple failed"), 1u);
  EXPECT_EQ(CountLinesWith(lines, "|||TThreadAnonymouseBase.Execute|||TMyException|||anonymous failed"), 1u);
  EXPECT_EQ(CountLinesWith(lines, "|||TThreadAnonymouseWithAddOn<T>.Execute|||TMyException|||add-on failed"),
            1u);
  // Of the eight runs only the three that throw TMyException may log. A line from a silent
  // exception would also contain this word and raise the count.
  EXPECT_EQ(CountLinesWith(lines, "Exception"), 3u) << "silent exceptions and empty threads log nothing";
}
