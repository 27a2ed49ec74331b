/*
 * Finds out whether the service can be reached and holds callers back while it cannot, while the
 * program is paused or while a new sign-in is awaited. One long-lived thread pings the API host,
 * publishes the outcome in shared atomics and suspends itself after a success; TestInetConnection
 * wakes it and polls those atomics. Another host gets a thread of its own that frees itself and
 * reports through a shared flags object. A further long-lived thread asks about e-mail
 * verification. Callbacks are copied under a lock and called outside it, and ResetInetCheck ends
 * both long-lived threads before it clears the state.
 */
#include "service/uZInetCheck.h"

#include <mutex>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uServerSettings.h"

namespace {

// The outcome of the last finished ping; it keeps the old value while a new ping runs.
std::atomic<bool> GReachable{false};
std::atomic<bool> GCheckRunning{false};
// Failed pings of the API host; a caller that saw it rise had to wait, even
// when it never caught the check thread between two pings.
std::atomic<uint64_t> GFailedPings{0};
// This flag and GPaused hold 0 or 1 as integers, so that WaitWhile can serve both.
std::atomic<int32_t> GReLogin{0};
std::atomic<int32_t> GPaused{0};
// Milliseconds, applied separately to connecting and to reading.
std::atomic<int> GPingTimeout{6000};

std::mutex GInetLock;
std::unique_ptr<TInetCheckThread> GInetThread;  // guarded by GInetLock

std::atomic<bool> GVerifyRunning{false};
std::mutex GVerifyLock;
std::unique_ptr<TVerifyCheckThread> GVerifyThread;  // guarded by GVerifyLock
TVerifyHooks GVerifyHooks;                          // guarded by GHookLock

std::mutex GHookLock;
TMainWindowPoster GPoster;              // guarded by GHookLock
std::function<void()> GOnResume;        // guarded by GHookLock

bool Stopping() { return CheckStopProcess(false, false); }

}  // namespace

void SetMainWindowPoster(TMainWindowPoster poster) {
  std::lock_guard<std::mutex> g(GHookLock);
  GPoster = std::move(poster);
}

// The poster runs after the lock is released, so it may install another poster without a deadlock.
// With none installed the message is dropped.
void PostToMainWindow(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  TMainWindowPoster poster;
  {
    std::lock_guard<std::mutex> g(GHookLock);
    poster = GPoster;
  }
  if (poster) poster(msg, wParam, lParam);
}

void SetOnResumeHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(GHookLock);
  GOnResume = std::move(handler);
}

// ---- pings

bool TCommonCheckThread::PingServer(const std::string& url) { return PingServer(url, ProxyOptions); }

bool TCommonCheckThread::PingServer(const std::string& url, const TProxySettings& proxy) {
  CheckStopProcess(true, false);
  if (url.empty()) return false;
  try {
    TIdHTTPEx http;
    http.IOHandler = std::make_unique<TIdSSLIOHandlerSocketOpenSSLEx>();
    http.Request.Connection = "close";
    http.HandleRedirects = true;
    http.ReadTimeout = GPingTimeout.load();
    http.ConnectTimeout = GPingTimeout.load();
    http.ApplyProxy(proxy);
    try {
      // Only the exact body counts, so some other page delivered with a success status does not
      // pass for the service.
      return http.Get(HostPartOfURL(url) + "/dev/ping.jsp") == "PONG";
    } catch (const EIdHTTPProtocolException& e) {
      // A 404 still proves that a web server answered, so the host counts as reachable without the
      // ping page.
      return e.ErrorCode == 404;
    } catch (const EIdException&) {
      // Network failures are an ordinary "no". Other errors leave the function, and the thread
      // loops count them as a failed ping.
      return false;
    }
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("TCommonCheckThread.PingServer", &e);
    throw;
  }
}

int64_t CheckDelayMs(TDelayType delay, bool otherHost) {
  static constexpr int64_t api[] = {100, 2000, 20000, 30000};
  static constexpr int64_t other[] = {100, 2000, 5000, 7000};
  // Clamping keeps the index inside the tables, whose last entry is the delay that then repeats.
  const int i = delay < dtNone ? 0 : (delay > dtGeneral ? dtGeneral : delay);
  return otherHost ? other[i] : api[i];
}

// Sleeps in slices of at most 50 ms, so 120 ms is 50, 50 and 20, and a stop is noticed between
// slices. On the main thread each slice also runs queued synchronized calls; without that, a
// worker waiting for the main thread would hang as long as the sleep.
void SleepMess(int64_t ms) {
  const bool main = platform::IsMainThread();
  while (ms > 0 && !Stopping()) {
    const int64_t step = ms > 50 ? 50 : ms;
    platform::Sleeper().SleepMs(step);
    if (main) platform::CheckSynchronize(0);
    ms -= step;
  }
}

// The step advances before the sleep. From table index 0, repeated failures against the API host
// wait 2, 20 and then 30 seconds each time.
void NextSleep(TDelayType& delay, bool advance, bool otherHost) {
  if (advance && delay < dtGeneral) delay = static_cast<TDelayType>(delay + 1);
  SleepMess(CheckDelayMs(delay, otherHost));
}

// ---- the API ping thread

TInetCheckThread::TInetCheckThread(const TProxySettings& proxy) : TCommonCheckThread(proxy) {
  // Set before the thread starts, so that a caller who polls at once does not take the check for
  // finished.
  GCheckRunning = true;
}

TInetCheckThread::~TInetCheckThread() {
  // Terminate must come before Resume: a suspended thread then wakes to find the flag set and
  // leaves its loop, where it could otherwise suspend again and WaitFor would never return.
  Terminate();
  Resume();
  if (Started()) WaitFor();
  GCheckRunning = false;
}

void TInetCheckThread::Execute() {
  NameThreadForDebugging("TInetCheckThread");
  try {
    while (!Terminated() && !Stopping()) {
      GCheckRunning = true;
      bool ok = false;
      try {
        TDesktop* d = DesktopOrNull();
        // The address is read anew in each round, so a changed apiAddr is used from the next ping
        // on.
        ok = d && PingServer(CheckServiceSSL(d->apiAddr, false));
      } catch (const std::exception& e) {
        TLog::AddException("TInetCheckThread.PingAPI", &e);
      }
      // Counted before the check is marked as done, so a waiter that sees the end of the check
      // also sees the failure.
      if (!ok) ++GFailedPings;
      // The result is published before the check counts as done: a caller
      // that sees the check finished must see its result too.
      const bool changed = GReachable.exchange(ok, std::memory_order_seq_cst) != ok;
      GCheckRunning.store(false, std::memory_order_release);
      // The window hears of changes only, not of each ping.
      if (changed && !Stopping()) PostToMainWindow(MSG_INET_STATE_CHANGED, ok ? 1 : 0, 2);
      if (ok) {
        CurrentCheckDelay = dtNone;
        // Sleeps here until StartInetCheck resumes it; after a failure the loop goes on by itself
        // instead.
        SuspendSelf();
      } else {
        TDelayType delay = CurrentCheckDelay;
        NextSleep(delay, true, false);
        CurrentCheckDelay = delay;
      }
    }
  } catch (const std::exception& e) {
    TLog::AddException("TInetCheckThread.Execute(2)", &e);
  }
  GCheckRunning = false;
}

bool IsServiceReachable() { return GReachable.load(); }
bool IsInetCheckRunning() { return GCheckRunning.load(); }

// The first call creates the thread with the given proxy; later calls only wake it, and their
// proxy is not used until ResetInetCheck has removed the thread.
void StartInetCheck(const TProxySettings& proxy) {
  try {
    std::lock_guard<std::mutex> g(GInetLock);
    if (!GInetThread) {
      GInetThread = std::make_unique<TInetCheckThread>(proxy);
      GInetThread->Start();
    } else {
      // Raised before the wake-up, or a caller could find no check running and read the previous
      // result as a fresh one.
      GCheckRunning = true;
      GInetThread->Resume();
    }
  } catch (const std::exception& e) {
    TLog::AddException("StartInetCheck", &e);
  }
}

// ---- pings of another host

TNonAPICheckThread::TNonAPICheckThread(const TProxySettings& proxy, const std::string& url,
                                       std::shared_ptr<TNonAPIFlags> flags)
    : TCommonCheckThread(proxy), CheckURL(url), FFlags(std::move(flags)) {
  // Nobody keeps a pointer to this thread, so the flags are shared by pointer and outlive
  // whichever side finishes first.
  FreeOnTerminate = true;
  FFlags->Checking = true;
  FFlags->Terminate = false;
}

void TNonAPICheckThread::Execute() {
  NameThreadForDebugging("TNonAPICheckThrd");
  try {
    while (!Terminated() && !Stopping()) {
      // The flag is how a caller who has given up ends the loop, as it has no thread object to
      // terminate.
      if (FFlags->Terminate) break;
      FFlags->Checking = true;
      bool ok = false;
      try {
        ok = PingServer(CheckURL);
      } catch (const std::exception& e) {
        TLog::AddException("TNonAPICheckThread.PingCustomServer", &e);
      }
      FFlags->Checking = false;
      FFlags->PingResult = ok;
      if (ok) break;
      NextSleep(CurrentCheckDelay, true, true);
    }
  } catch (const std::exception& e) {
    TLog::AddException("TNonAPICheckThread.Execute", &e);
  }
  FFlags->Checking = false;
}

void StartNonAPICheck(const TProxySettings& proxy, const std::string& url,
                      std::shared_ptr<TNonAPIFlags> flags) {
  auto* t = new TNonAPICheckThread(proxy, url, std::move(flags));
  // The thread may already have freed itself when Start returns, so t must not be touched
  // afterwards.
  t->Start();
}

// Waits first for the running ping to end and then for a good result. For the API host there is no
// time limit: the wait ends with success or with the program's stop. Another host gets timeoutMs,
// counted from the end of the first phase.
bool TestInetConnection(const TProxySettings& proxy, bool /*inThread*/, int32_t /*attempt*/,
                        const std::string& url, bool otherHost, bool* waited, int64_t timeoutMs) {
  try {
    TDelayType delay = dt1st;
    if (waited) *waited = false;
    std::shared_ptr<TNonAPIFlags> flags;
    // Read before the check is started, so that a failure during the first wait shows as a
    // difference even if the ping has succeeded by the time the result is read.
    const uint64_t failedBefore = GFailedPings.load();
    if (otherHost) {
      flags = std::make_shared<TNonAPIFlags>();
      flags->Checking = true;
      StartNonAPICheck(proxy, url, flags);
    } else {
      StartInetCheck(proxy);
    }
    auto checking = [&] { return otherHost ? flags->Checking.load() : GCheckRunning.load(); };
    auto result = [&] { return otherHost ? flags->PingResult.load() : GReachable.load(); };
    while (checking() && !Stopping()) SleepMess(50);
    if (waited && !otherHost && GFailedPings.load() != failedBefore) *waited = true;
    const int64_t start = platform::Clock().SteadyMs();
    while (!result()) {
      if (waited) *waited = true;
      // True on a stop only ends the wait; it does not mean that the host answered.
      if (Stopping()) return true;
      if (otherHost && platform::Clock().SteadyMs() - start > timeoutMs) {
        flags->Terminate = true;
        while (flags->Checking && !Stopping()) SleepMess(50);
        return false;
      }
      // The delay is not advanced, so polling keeps one pace while the ping thread lengthens its
      // own pauses.
      NextSleep(delay, false, otherHost);
    }
    return true;
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("TestInetConnection", &e);
    throw;
  }
}

// ---- e-mail verification

std::atomic<bool> VerifiedNotice{false};

void SetVerifyHooks(TVerifyHooks hooks) {
  std::lock_guard<std::mutex> g(GHookLock);
  GVerifyHooks = std::move(hooks);
}

TVerifyCheckThread::TVerifyCheckThread(const TProxySettings& proxy, const std::string& url)
    : TCommonCheckThread(proxy), CheckURL(url) {
  GVerifyRunning = true;
}

TVerifyCheckThread::~TVerifyCheckThread() {
  Terminate();
  Resume();
  if (Started()) WaitFor();
  GVerifyRunning = false;
}

void TVerifyCheckThread::Execute() {
  NameThreadForDebugging("TVerifyCheckThrd");
  try {
    while (!Terminated() && !Stopping()) {
      TVerifyHooks hooks;
      {
        std::lock_guard<std::mutex> g(GHookLock);
        // Copied in each round, so newly installed hooks take effect without a restart of the
        // thread.
        hooks = GVerifyHooks;
      }
      // A missing hook counts as "not verified".
      auto verified = [&] { return hooks.AccountVerified && hooks.AccountVerified(); };
      if (!verified()) {
        bool ok = false;
        try {
          ok = hooks.AskService && hooks.AskService();
        } catch (const std::exception& e) {
          TLog::AddException("TVerifyCheckThread.CheckVerify", &e);
        }
        if (ok) PostToMainWindow(MSG_VERIFIED_CHANGED, 0, 2);
        if (Terminated() || Stopping()) break;
        GVerifyRunning = false;
        // Asked again after the service's answer: a verified account lets the thread suspend,
        // otherwise it pauses for CustomCheckDelay and repeats.
        if (verified())
          SuspendSelf();
        else
          SleepMess(CustomCheckDelay);
      } else {
        GVerifyRunning = false;
        SuspendSelf();
      }
    }
  } catch (const std::exception& e) {
    TLog::AddException("TVerifyCheckThread.Execute", &e);
  }
  GVerifyRunning = false;
}

void StartVerifyCheck(const TProxySettings& proxy, const std::string& url) {
  try {
    std::lock_guard<std::mutex> g(GVerifyLock);
    if (!GVerifyThread) {
      GVerifyThread = std::make_unique<TVerifyCheckThread>(proxy, url);
      GVerifyThread->Start();
    } else if (GVerifyThread->Suspended()) {
      // The URL is replaced only while the thread is suspended, so the thread does not read it
      // during the write. A thread still at work keeps its URL.
      GVerifyThread->CheckURL = url;
      GVerifyThread->Resume();
    }
    GVerifyRunning = true;
  } catch (const std::exception& e) {
    TLog::AddException("StartVerifyCheck", &e);
  }
}

bool IsVerifyCheckRunning() { return GVerifyRunning.load(); }

// ---- pause

void SetAppPaused(bool paused) {
  // The flag changes before the status, so waiters in TestAppPaused are released even without a
  // desktop object.
  GPaused.exchange(paused ? 1 : 0);
  TDesktop* d = DesktopOrNull();
  if (paused) {
    if (d) d->SetAppStatus(asPaused);
    return;
  }
  if (d) {
    d->SetAppStatus(asNormal);
    d->lockResume = false;
  }
  std::function<void()> onResume;
  {
    std::lock_guard<std::mutex> g(GHookLock);
    onResume = GOnResume;
  }
  // Runs on the thread that called SetAppPaused and only on resuming, with no lock held.
  if (onResume) onResume();
}

bool IsAppPaused() { return GPaused.load() != 0; }

namespace {
void WaitWhile(const std::atomic<int32_t>& flag, bool inThread) {
  // A stop ends the wait although the flag is still set, so returning does not prove that the
  // state has cleared.
  while (flag.load() != 0 && !Stopping()) {
    // A worker thread can sleep plainly; other callers use SleepMess, which keeps synchronized
    // calls running on the main thread.
    if (inThread)
      platform::Sleeper().SleepMs(100);
    else
      SleepMess(100);
  }
}
}  // namespace

void TestAppPaused(bool inThread) { WaitWhile(GPaused, inThread); }

// ---- re-login

void OnNeedReLogin(TReloginType kind) {
  // The flag goes up before the window is told, so requests already wait in TestNeedReLogin when
  // the message arrives. OnReLoginDone releases them.
  GReLogin.exchange(1);
  if (TDesktop* d = DesktopOrNull()) d->SetAppStatus(asWaitForLogin);
  PostToMainWindow(MSG_NEED_RELOGIN, 0, kind);
}

void OnReLoginDone() {
  GReLogin.exchange(0);
  if (TDesktop* d = DesktopOrNull()) d->SetAppStatus(asNormal);
}

bool IsNeededReLogin() { return GReLogin.load() != 0; }
void TestNeedReLogin(bool inThread) { WaitWhile(GReLogin, inThread); }

// ---- fault texts

bool CheckNeedLogin(const std::string& text) {
  // A case-sensitive search for the service's own wording; changed wording would no longer be
  // recognised as a sign-in problem.
  return text.find("The Login and/or Password did not match our records") != std::string::npos;
}
bool CheckNeedVerifyEmail(const std::string& text) {
  return text.find("Email is not verified") != std::string::npos;
}
bool CheckAccRemoved(const std::string& text) { return text.find("User inactive") != std::string::npos; }
bool CheckWrongLoginPass(const std::string& text) {
  return CheckNeedLogin(text) || CheckNeedVerifyEmail(text) || CheckAccRemoved(text);
}

// The first match wins, so a text that holds several phrases is treated as a wrong login before
// anything else.
TReloginType GetReloginType(const std::string& text) {
  if (CheckNeedLogin(text)) return rlRelogin;
  if (CheckNeedVerifyEmail(text)) return rlVerify;
  if (CheckAccRemoved(text)) return rlAccRemoved;
  return rlNone;
}

bool GetReloginType(const std::string& text, TReloginType& kind) {
  kind = GetReloginType(text);
  return kind != rlNone;
}

void ResetInetCheck() {
  try {
    std::unique_ptr<TInetCheckThread> t;
    {
      std::lock_guard<std::mutex> g(GInetLock);
      // The thread is taken out under the lock but joined after its release, because the join may
      // last as long as a ping and would block StartInetCheck meanwhile.
      t = std::move(GInetThread);
    }
    t.reset();  // terminates, wakes and joins it
    std::unique_ptr<TVerifyCheckThread> v;
    {
      std::lock_guard<std::mutex> g(GVerifyLock);
      v = std::move(GVerifyThread);
    }
    v.reset();
  } catch (const std::exception& e) {
    TLog::AddException("uZInetCheck.finalization", &e);
  }
  // Cleared only after both joins, since the threads write these flags until they end.
  // GFailedPings needs no reset: callers compare only its change.
  GReachable = false;
  GCheckRunning = false;
  GReLogin = 0;
  GPaused = 0;
  GVerifyRunning = false;
  VerifiedNotice = false;
}

void TEST_SetPingTimeout(int ms) { GPingTimeout = ms; }
