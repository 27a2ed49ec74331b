#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/uExceptions.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"

namespace {

class TCountingThread : public platform::TThread {
 public:
  std::atomic<int> Runs{0};
  std::atomic<int> Wakes{0};
  ~TCountingThread() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    ++Runs;
    while (!Terminated()) {
      SuspendSelf();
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
    platform::Queue([&] { queuedAt = order++; });
    platform::Synchronize([&] { syncedAt = order++; });
    try {
      platform::Synchronize([] { throw TMyException("from main"); });
    } catch (const TMyException& e) {
      caught = e.Message() == "from main";
    }
    done = true;
  });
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
  for (int i = 0; i < 1000 && !t.Suspended(); ++i) std::this_thread::yield(), platform::CheckSynchronize(1);
  t.Resume();
  for (int i = 0; i < 1000 && t.Wakes == 0; ++i) platform::CheckSynchronize(1);
  EXPECT_EQ(t.Wakes.load(), 1);
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(t.Runs.load(), 1);
}

TEST(FakeClock, SleepAdvancesSimulatedTimeAtOnce) {
  platform::TScopedFakeClock clock;
  int64_t start = platform::Clock().SteadyMs();
  platform::Sleeper().SleepMs(3'600'000);
  EXPECT_EQ(platform::Clock().SteadyMs() - start, 3'600'000);
  EXPECT_EQ(clock->TotalSleptMs(), 3'600'000);
}
