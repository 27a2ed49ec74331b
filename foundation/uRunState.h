// TRunState: the part of the application state that every layer reads: the
// data paths, the fixed formats, the version, the pending update and the
// logged-in, linked, paused and stopping flags. The service client's
// application state (TDesktop) extends it with what only the layers above
// need; this half lets the foundation and the database read the state
// without reaching up for it.
//
// Reached through RunState() (raises the silent exit exception once the
// object is gone) or RunStateOrNull().
//
// Threading: the flags are atomics written by the main thread and read by
// all threads; the paths and settings are set at start-up and sign-in, before
// the workers that read them.
#pragma once

#include <atomic>
#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uTypes.h"
#include "foundation/uUpdate.h"

// Paths are absolute, without a trailing "/".
struct TMyPath {
  std::string userDir;         // the data folder, "<home>/.Brelvo"
  std::string logFile;
  std::string logFileSession;
  std::string tempDir;
  std::string partsDir;        // the account's "incompleted" folder
  std::string myUserDir;       // the signed-in account's data folder, userDir/<login>
};

class TRunState {
 public:
  TRunState();
  virtual ~TRunState();
  TRunState(const TRunState&) = delete;
  TRunState& operator=(const TRunState&) = delete;

  TApplicationStatus GetAppStatus() const { return FAppStatus.load(); }
  // True whenever the status is not asNormal.
  bool GetPaused() const { return FAppStatus.load() != asNormal; }
  bool linked() const { return FLinked.load(); }
  bool loggedIn() const { return FLoggedIn.load(); }
  void SetLoggedIn(bool value) { FLoggedIn = value; }

  TProgramVersion Version;
  // The application's fixed formats: "dd.MM.yyyy", "h:mm:ss", "." and ":".
  TFormatSettings FormatSettings;
  TMyPath Path;
  // The pending program update.
  TUpdate Update;
  // The service's current downtime message, the status text of asDowntime.
  std::string DowntimeMessage;
  // Set once when the program starts to stop; read by every stop check.
  std::atomic<bool> stopProcess{false};

 protected:
  std::atomic<TApplicationStatus> FAppStatus{asNormal};
  std::atomic<bool> FLinked{false};
  std::atomic<bool> FLoggedIn{false};
};

// Raises TExitException when there is no run state.
TRunState& RunState();
TRunState* RunStateOrNull();
