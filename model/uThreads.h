// Short background jobs of the account outside the sign-in chain: unlinking
// the account from this computer, the password reminder and the test of the
// proxy settings.
//
// Each is created suspended by its caller, which sets the public fields and
// the end handler and starts it; each frees itself after its end handler has
// run on the main thread (FreeOnTerminate) and counts its live instances.
// Results are read by the end handler: ResultText empty means success.
//
// Threading: the public fields are set before Start and read by the end
// handler after Execute; nothing else touches them meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/uUserOptions.h"
#include "platform/Thread.h"
#include "service/uIdHTTPEx.h"

class TSyncFolder;

// Processing status codes these threads post (texts: TMyProc's status texts).
inline constexpr int32_t psUnlinkAccount = 37;
inline constexpr int32_t psRemindPassword = 52;

// Posts MSG_SET_PROCESSING_STATUS to the window: the code and 1 to show it,
// or 0 and 0 to hide.
void PostProcessingStatus(intptr_t sourceHandle, int32_t statusCode, bool show);

// The user options' proxy as the HTTP transport applies it.
TProxySettings ProxySettingsOf(const TProxyOptions& options);

// Takes the account off this computer: stops the running work, empties the
// folder list and the quotas, clears the engine's lists and history, the
// user's settings-store keys, every synchronised folder, the local databases
// and the account's data folder. A failure is logged and ends the job at
// that step.
class TUnlinkAccountThread : public platform::TThread {
 public:
  TUnlinkAccountThread();
  ~TUnlinkAccountThread() override;

  intptr_t sourceHandle = 0;

  // How long a folder under analysis is waited for before it is broken all
  // the same, and the step of that wait.
  static constexpr int32_t AnalysisWaitMs = 10000;
  static constexpr int32_t AnalysisWaitStepMs = 500;
  // How long the account's engine threads are waited for once its folders
  // are broken.
  static constexpr int64_t AccountThreadsWaitMs = 60000;

 protected:
  void Execute() override;

 private:
  // Breaks every synchronised folder but those marked deleted.
  static void BreakFolders(const std::vector<std::shared_ptr<TSyncFolder>>& folders);
  // Removes the account's data folder: only a real folder right below the
  // data folder, never a symbolic link. Raises TLocalException otherwise.
  static void DeleteAccountDataFolder();
};

// The password reminder. ResultText: empty on success, else the text to show.
class TRemindThread : public platform::TThread {
 public:
  TRemindThread();
  ~TRemindThread() override;

  std::string ResultText;
  intptr_t sourceHandle = 0;
  std::string Login;

 protected:
  void Execute() override;
};

// Tests whether the service answers through the given proxy settings.
// Aborted: the test was cancelled (Terminate) and its result is to be
// ignored.
class TCheckProxyThread : public platform::TThread {
 public:
  TCheckProxyThread();
  ~TCheckProxyThread() override;

  std::atomic<bool> Aborted{false};
  std::string ResultText;
  TProxyOptions ProxyOpt;  // a copy; its password is never logged

  static constexpr int64_t ProxyTimeoutMs = 10000;
  static constexpr int64_t DirectTimeoutMs = 4000;

 protected:
  void Execute() override;
};
