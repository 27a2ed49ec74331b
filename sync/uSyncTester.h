// The automation hook: an outside test driver steers the running program
// through files in one folder. The driver announces itself with
// "SyncTester.pid" and drops command files ("*.cmd"); the program answers
// with event files named after a new GUID (".event").
//
// Off unless the program is started with the switch or the setting that
// turns it on (the caller decides, StartSyncTester). The folder is made
// with mode 0700 and is used only while it is a real folder owned by this
// user and closed to others; a command is logged with its passwords
// masked.
//
// Threading: the monitor polls on its own thread and runs each command on
// the main thread, waiting for it; SendEvent runs on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Thread.h"

class TSyncTester {
 public:
  explicit TSyncTester(std::string folder);
  // Sends "STATUS_APP_CLOSE" when a driver is present.
  ~TSyncTester();
  TSyncTester(const TSyncTester&) = delete;
  TSyncTester& operator=(const TSyncTester&) = delete;

  // A driver is present: the folder holds "SyncTester.pid".
  bool IsRuning() const;
  // Writes one event file when a driver is present.
  void SendEvent(const std::string& text);
  const std::string& Folder() const { return FEventFolder; }

 private:
  std::string FEventFolder;
};

class TSyncTesterMonitor : public platform::TThread {
 public:
  using TCommandHandler = std::function<void(const std::string& command)>;
  TSyncTesterMonitor(std::string folder, TCommandHandler onCommand);
  ~TSyncTesterMonitor() override;

  // One cycle: the first command file found is read, deleted and handed to
  // the handler on the main thread. False when there was none.
  bool HandleOne();

 protected:
  void Execute() override;

 private:
  std::string FSTFolderName;
  TCommandHandler FOnCommand;
};

// Makes the hook's folder (0700) and checks that it is the user's own and
// closed to others; false (logged) when it is not, and then the hook stays
// off.
bool PrepareSyncTesterFolder(const std::string& folder);
// The command as it may be logged: values of password items hidden.
std::string MaskedCommand(const std::string& command);

// Turns the hook on for the folder: the tester and its monitor, which hands
// each command to onCommand. Nothing when the folder is not safe.
void StartSyncTester(const std::string& folder, TSyncTesterMonitor::TCommandHandler onCommand);
// Ends the monitor and frees the tester (sending "STATUS_APP_CLOSE").
void StopSyncTester();
// The switch that turns the hook on.
inline constexpr const char* SyncTesterSwitch = "-synctester";
