// Connectivity checks: the program-wide reachability, re-login and pause
// states, the ping threads that keep them, and the waits that every service
// call runs before it talks to the service.
//
// Threading: the flags are atomics; any worker may wait in TestInetConnection,
// TestAppPaused or TestNeedReLogin. At most one API ping thread exists; it
// is guarded by its own lock. A ping of another host shares its flags with
// the waiting caller through shared ownership, so whichever side ends last
// frees them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Thread.h"
#include "service/uIdHTTPEx.h"

// Messages to the main window (first parameter, second parameter).
inline constexpr uint32_t MSG_INET_STATE_CHANGED = 0x52C;  // reachable 1/0, 2
inline constexpr uint32_t MSG_NEED_RELOGIN = 0x52D;        // 0, TReloginType
inline constexpr uint32_t MSG_VERIFIED_CHANGED = 0x52E;    // 0, 2

enum TDelayType : int32_t { dtNone = 0, dt1st = 1, dt2nd = 2, dtGeneral = 3 };
enum TReloginType : int32_t { rlNone = 0, rlReloginComplete = 1, rlRelogin = 2, rlVerify = 3, rlAccRemoved = 4 };

// Delivers a message to the main window; installed by the main controller.
// Without one, messages are dropped.
using TMainWindowPoster = std::function<void(uint32_t msg, intptr_t wParam, intptr_t lParam)>;
void SetMainWindowPoster(TMainWindowPoster poster);
void PostToMainWindow(uint32_t msg, intptr_t wParam, intptr_t lParam);

// Told when a resume switches the synchronisation timer on again; installed
// by the main controller.
void SetOnResumeHandler(std::function<void()> handler);

class TCommonCheckThread : public platform::TThread {
 public:
  explicit TCommonCheckThread(const TProxySettings& proxy) : ProxyOptions(proxy) {}
  TProxySettings ProxyOptions;

  // One ping: true when "/dev/ping.jsp" of url's host answers exactly
  // "PONG", or answers 404 (the host is there without its ping page).
  bool PingServer(const std::string& url);
  static bool PingServer(const std::string& url, const TProxySettings& proxy);
};

// Waits for the service's API host to answer; suspends itself while it does.
class TInetCheckThread : public TCommonCheckThread {
 public:
  explicit TInetCheckThread(const TProxySettings& proxy);
  ~TInetCheckThread() override;
  std::atomic<TDelayType> CurrentCheckDelay{dt1st};

 protected:
  void Execute() override;
};

// The flags one check of another host shares with its waiting caller.
struct TNonAPIFlags {
  std::atomic<bool> Checking{false};
  std::atomic<bool> PingResult{false};
  std::atomic<bool> Terminate{false};
};

class TNonAPICheckThread : public TCommonCheckThread {
 public:
  TNonAPICheckThread(const TProxySettings& proxy, const std::string& url,
                     std::shared_ptr<TNonAPIFlags> flags);
  std::string CheckURL;
  TDelayType CurrentCheckDelay = dt1st;

 protected:
  void Execute() override;

 private:
  std::shared_ptr<TNonAPIFlags> FFlags;
};

// Polls whether the account's e-mail address is verified, every
// CustomCheckDelay ms, until it is.
class TVerifyCheckThread : public TCommonCheckThread {
 public:
  TVerifyCheckThread(const TProxySettings& proxy, const std::string& url);
  ~TVerifyCheckThread() override;
  std::string CheckURL;  // stored only
  uint32_t CustomCheckDelay = 600000;

 protected:
  void Execute() override;
};

// What the verification thread asks: whether the account is verified
// already, and the service's answer (which updates the account). Installed
// by the account and the client pool.
struct TVerifyHooks {
  std::function<bool()> AccountVerified;
  std::function<bool()> AskService;
};
void SetVerifyHooks(TVerifyHooks hooks);
void StartVerifyCheck(const TProxySettings& proxy, const std::string& url);
bool IsVerifyCheckRunning();
// Set by the main window once it has shown the verified state.
extern std::atomic<bool> VerifiedNotice;

// ---- reachability
bool IsServiceReachable();
bool IsInetCheckRunning();
void StartInetCheck(const TProxySettings& proxy);
void StartNonAPICheck(const TProxySettings& proxy, const std::string& url,
                      std::shared_ptr<TNonAPIFlags> flags);
// Waits until url's host answers. For the API host without limit (true also
// when the program stops); for another host (otherHost) at most timeoutMs,
// then false. waited (optional) tells whether any waiting was needed.
bool TestInetConnection(const TProxySettings& proxy, bool inThread, int32_t attempt,
                        const std::string& url, bool otherHost, bool* waited, int64_t timeoutMs);
// Sleeps ms, running queued interface work on the main thread; ends early
// when the program stops.
void SleepMess(int64_t ms);
void NextSleep(TDelayType& delay, bool advance, bool otherHost);
int64_t CheckDelayMs(TDelayType delay, bool otherHost);

// ---- pause
void SetAppPaused(bool paused);
bool IsAppPaused();
void TestAppPaused(bool inThread);

// ---- re-login
// Sets the re-login state, the status asWaitForLogin and tells the main window.
void OnNeedReLogin(TReloginType kind);
void OnReLoginDone();
bool IsNeededReLogin();
void TestNeedReLogin(bool inThread);

// ---- fault texts
bool CheckNeedLogin(const std::string& text);
bool CheckNeedVerifyEmail(const std::string& text);
bool CheckAccRemoved(const std::string& text);
bool CheckWrongLoginPass(const std::string& text);
TReloginType GetReloginType(const std::string& text);
bool GetReloginType(const std::string& text, TReloginType& kind);

// Ends the API ping thread and clears every flag (program termination; tests).
void ResetInetCheck();
// Test hook: the read and connect time-out of one ping (6000 ms).
void TEST_SetPingTimeout(int ms);
