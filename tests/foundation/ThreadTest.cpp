/*
 * Checks the platform's threads, the queue that carries work to the main thread, and the simulated
 * clock. Work from other threads runs only while the main thread processes its queue, so the tests
 * pump the queue in a loop with a condition instead of blocking in a join. MainThreadTest sets the
 * queue up and shuts it down around each test. The exit test needs a process of its own, because
 * it checks threads that finish while the program is being torn down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/uExceptions.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"

namespace {

// Parks itself in a loop and counts how often it is woken for a reason other than its end.
class TCountingThread : public platform::TThread {
 public:
  std::atomic<int> Runs{0};
  std::atomic<int> Wakes{0};
  ~TCountingThread() override {
    // Execute uses the counters of this class, so the thread has to be over before they are
    // destroyed; waiting in the base destructor would be too late.
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    ++Runs;
    while (!Terminated()) {
      SuspendSelf();
      // Checks again after waking, so that a wake that comes with Terminate is not counted.
      if (!Terminated()) ++Wakes;
    }
  }
};

}  // namespace

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::InitMainThread(); }
  void TearDown() override { platform::ShutdownMainQueue(); }
};

TEST_F(MainThreadTest, EndHandlerRunsOnTheMainThreadAndFreesTheThread) {
  // The test runs on the main thread, so this is the id the end handler has to show.
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> handled{false};
  std::thread::id handlerThread;
  std::thread::id bodyThread;
  auto* t = new platform::TFunctionThread([&](platform::TFunctionThread&) {
    bodyThread = std::this_thread::get_id();
  });
  t->OnTerminate = [&](platform::TThread*) {
    handlerThread = std::this_thread::get_id();
    handled = true;
  };
  t->Start();
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return handled.load(); }));
  EXPECT_EQ(handlerThread, mainId);
  EXPECT_NE(bodyThread, mainId);
}

TEST_F(MainThreadTest, SynchronizePassesExceptionsBackAndQueueRunsLater) {
  std::atomic<int> order{0};
  int queuedAt = -1, syncedAt = -1;
  bool caught = false;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Queue does not wait for its procedure but Synchronize does. Both raise the same number, so
    // the queued one taking 0 and the synchronised one 1 proves first in, first out.
    platform::Queue([&] { queuedAt = order++; });
    platform::Synchronize([&] { syncedAt = order++; });
    try {
      platform::Synchronize([] { throw TMyException("from main"); });
    } catch (const TMyException& e) {
      caught = e.Message() == "from main";
    }
    done = true;
  });
  // Has to come before the join: the worker waits in Synchronize until this thread runs its
  // procedure, so joining first would block both.
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(queuedAt, 0);  // order kept
  EXPECT_EQ(syncedAt, 1);
  EXPECT_TRUE(caught);
}

TEST_F(MainThreadTest, SynchronizeAfterShutdownRaisesTheSilentExit) {
  platform::ShutdownMainQueue();
  bool silent = false;
  std::thread worker([&] {
    try {
      // Nobody processes the queue any more, so a call that waited would keep the join below from
      // returning. It has to throw at once instead.
      platform::Synchronize([] {});
    } catch (const TExitException&) {
      silent = true;
    }
  });
  worker.join();
  EXPECT_TRUE(silent);
}

TEST_F(MainThreadTest, SuspendedThreadWakesOnResumeAndEndsOnTerminate) {
  TCountingThread t;
  EXPECT_EQ(t.Runs.load(), 0);  // created suspended
  t.Start();
  // Resume should meet a thread that is already parked, so this gives it up to 1000 rounds to
  // reach SuspendSelf.
  for (int i = 0; i < 1000 && !t.Suspended(); ++i) std::this_thread::yield(), platform::CheckSynchronize(1);
  t.Resume();
  for (int i = 0; i < 1000 && t.Wakes == 0; ++i) platform::CheckSynchronize(1);
  EXPECT_EQ(t.Wakes.load(), 1);
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  // Still one run after a suspend and a resume: waking goes on inside Execute and does not enter
  // it again.
  EXPECT_EQ(t.Runs.load(), 1);
}

namespace exitrace {

// Built before main, so they are destroyed after the exit handler below.
constexpr int kWorkers = 8;
std::mutex Lock;
std::condition_variable Changed;
bool Gate = false;  // guarded by Lock
int Freed = 0;      // guarded by Lock

// A self-freeing worker that finishes only once the program is exiting.
class TLateWorker : public platform::TThread {
 public:
  TLateWorker() { FreeOnTerminate = true; }
  ~TLateWorker() override {
    std::lock_guard<std::mutex> g(Lock);
    // Counted in the destructor, not at the end of Execute, so the exit handler waits for the
    // objects to be freed and not merely for the bodies to return.
    ++Freed;
    // Notifying while the lock is held keeps the exit handler from going on before this call is
    // done.
    Changed.notify_all();
  }

 protected:
  void Execute() override {
    std::unique_lock<std::mutex> g(Lock);
    // The condition also covers a worker that gets here after the gate was opened: it passes
    // without waiting.
    Changed.wait(g, [] { return Gate; });
  }
};

// Runs after the statics made since its registration are destroyed: lets the
// workers finish (each wakes the main thread on its way out) and waits for them.
void FinishWorkersAtExit() {
  std::unique_lock<std::mutex> g(Lock);
  Gate = true;
  Changed.notify_all();
  // Code 3 tells a worker that did not finish within 20 seconds from the expected 0, and _Exit
  // skips the rest of the teardown, which could hang.
  if (!Changed.wait_for(g, std::chrono::seconds(20), [] { return Freed == kWorkers; })) std::_Exit(3);
}

}  // namespace exitrace

TEST(MainThreadDeathTest, SelfFreeingThreadsThatFinishDuringExitStillFindTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the queue is made after the handler
  // The order inside matters. Exit handlers and the destructors of statics run in reverse order of
  // registration, so a handler registered before the queue is first used runs after statics made
  // later are gone. The workers are still held at the gate when exit is called.
  EXPECT_EXIT(
      {
        std::atexit(exitrace::FinishWorkersAtExit);
        platform::InitMainThread();
        platform::SetMainThreadWakeUp([wakes = std::make_shared<std::atomic<int>>(0)] { ++*wakes; });
        for (int i = 0; i < exitrace::kWorkers; ++i) (new exitrace::TLateWorker())->Start();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FakeClock, SleepAdvancesSimulatedTimeAtOnce) {
  platform::TScopedFakeClock clock;
  int64_t start = platform::Clock().SteadyMs();
  // One simulated hour; the clock moves by exactly that much while the test itself does not wait.
  platform::Sleeper().SleepMs(3'600'000);
  EXPECT_EQ(platform::Clock().SteadyMs() - start, 3'600'000);
  EXPECT_EQ(clock->TotalSleptMs(), 3'600'000);
}
