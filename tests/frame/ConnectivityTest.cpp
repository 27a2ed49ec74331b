#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "service/uDesktop.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "tests/support/FrameFixture.h"

class ConnectivityTest : public FrameFixture {};

TEST_F(ConnectivityTest, PingAnswersUpDownAndSlow) {
  const std::string url = FService.BaseURL() + "/jax3/DesktopApp";
  struct Row {
    int status;
    const char* body;
    int delayMs;
    bool reachable;
    int timeoutMs = 5000;  // generous: a loaded machine must not turn a fast answer into a slow one
  };
  const Row rows[] = {
      {200, "PONG", 0, true},
      {200, "pong", 0, false},   // only the exact answer counts
      {200, "PONG\n", 0, false},
      {404, "", 0, true},        // the host is there without its ping page
      {500, "PONG", 0, false},
      {200, "PONG", 600, false, 100},  // slower than the ping's time-out
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.body) + " " + std::to_string(r.status));
    TEST_SetPingTimeout(r.timeoutMs);
    FService.SetPing(r.status, r.body, r.delayMs);
    EXPECT_EQ(TCommonCheckThread::PingServer(url, TProxySettings{}), r.reachable);
  }
  EXPECT_FALSE(TCommonCheckThread::PingServer("", TProxySettings{}));
  FService.Stop();
  EXPECT_FALSE(TCommonCheckThread::PingServer(url, TProxySettings{}));
}

TEST_F(ConnectivityTest, ApiHostComingBackIsAnnouncedOnceAndTheThreadRests) {
  FService.SetPing(503, "");
  std::atomic<bool> done{false};
  bool waited = false;
  std::thread caller([&] {
    TestInetConnection(TProxySettings{}, true, 1, Desktop().apiAddr, false, &waited, 20000);
    done = true;
  });
  while (FService.PingCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(IsServiceReachable());
  FService.SetPing(200, "PONG");
  caller.join();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(IsServiceReachable());
  // The check thread posts the change just after it publishes the result.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CountMessages(MSG_INET_STATE_CHANGED, 1, 2) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(CountMessages(MSG_INET_STATE_CHANGED, 1, 2), 1u);
  // Reachable: the thread suspends and pings no more.
  const int pings = FService.PingCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(FService.PingCount(), pings);
  // The pre-check of the first attempts skips the ping while reachable.
  CheckAllConnectionFlags(1, Desktop().apiAddr, true, false, false);
  EXPECT_EQ(FService.PingCount(), pings);
}

// A caller that sees the API check finished sees its result: a host that
// answered never reads as "finished, not reachable" (the caller would wait).
TEST_F(ConnectivityTest, AFinishedCheckAlwaysShowsItsResult) {
  FService.SetPing(200, "PONG");
  for (int round = 0; round < 1000; ++round) {
    ResetInetCheck();
    bool waited = true;
    EXPECT_TRUE(TestInetConnection(TProxySettings{}, true, 1, Desktop().apiAddr, false, &waited, 20000));
    ASSERT_FALSE(waited) << "round " << round;
  }
}

TEST_F(ConnectivityTest, SilentOtherHostTimesOutWhileTheApiHostAnswers) {
  fakeservice::TFakePlainService other;
  other.Start();
  other.SetPing(500, "");
  const std::string url = other.BaseURL() + "/upload";
  // The first two attempts do not ping another host.
  CheckAllConnectionFlags(1, url, true, false, false);
  try {
    CheckAllConnectionFlags(3, url, true, false, false);
    ADD_FAILURE() << "no time-out";
  } catch (const TConnectException& e) {
    EXPECT_EQ(std::string(e.what()), "Ping timeout: " + other.BaseURL());
  }
  EXPECT_GE(FClock->TotalSleptMs(), 20000);
  other.SetPing(200, "PONG");
  CheckAllConnectionFlags(3, url, true, false, false);  // answers now
}

TEST_F(ConnectivityTest, PauseAndReLoginStates) {
  SetAppPaused(true);
  EXPECT_TRUE(IsAppPaused());
  EXPECT_EQ(Desktop().GetAppStatus(), asPaused);
  bool resumed = false;
  SetOnResumeHandler([&] { resumed = true; });
  Desktop().lockResume = true;
  SetAppPaused(false);
  EXPECT_FALSE(IsAppPaused());
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(Desktop().lockResume.load());
  EXPECT_EQ(Desktop().GetAppStatus(), asNormal);
  SetOnResumeHandler(nullptr);

  OnNeedReLogin(rlVerify);
  EXPECT_TRUE(IsNeededReLogin());
  EXPECT_EQ(CountMessages(MSG_NEED_RELOGIN, 0, rlVerify), 1u);
  // Sign-up calls do not wait for the re-login.
  CheckAllConnectionFlags(1, Desktop().apiAddr, true, false, true);
  OnReLoginDone();
  EXPECT_FALSE(IsNeededReLogin());
  EXPECT_EQ(Desktop().GetAppStatus(), asNormal);
}

TEST_F(ConnectivityTest, VerificationIsPolledUntilTheServiceConfirmsIt) {
  std::atomic<bool> verified{false};
  std::atomic<int> asked{0};
  SetVerifyHooks({[&] { return verified.load(); },
                  [&] {
                    // The third answer says yes and updates the account.
                    if (++asked == 3) verified = true;
                    return verified.load();
                  }});
  StartVerifyCheck(TProxySettings{}, Desktop().apiAddr);
  for (int i = 0; i < 1000 && CountMessages(MSG_VERIFIED_CHANGED, 0, 2) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(CountMessages(MSG_VERIFIED_CHANGED, 0, 2), 1u);
  EXPECT_EQ(asked.load(), 3);
  EXPECT_GE(FClock->TotalSleptMs(), 2 * 600000);
  // Verified: the thread rests and asks no more.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(asked.load(), 3);
  SetVerifyHooks({});
}
