// What the agent asks of the operating system: its own executable, the home
// folder, the process list, starting a program and waiting for it, and
// sleeping.
//
// The agent shares no code with the application, so it has this small layer
// of its own. Every method is virtual: tests derive from TAgentSystem and put
// a fake in place of the process list and the sleeper while keeping the real
// start of child programs.
//
// Threading: the agent uses one object from its main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace agent {
class IIconMetadata;
}

class TAgentSystem {
 public:
  TAgentSystem() = default;
  TAgentSystem(const TAgentSystem&) = delete;
  TAgentSystem& operator=(const TAgentSystem&) = delete;
  virtual ~TAgentSystem() = default;

  // Absolute path of the running executable; empty when unknown.
  virtual std::string ExecutablePath();
  // The user's home folder: $HOME, else the password database's entry.
  virtual std::string HomeFolder();
  // The user's login name; empty when unknown.
  virtual std::string UserName();

  // Whether an instance of the program `name` runs for this data folder:
  // whether some process holds the advisory lock of the file
  // "<home>/.Brelvo/<name>.lock". A program of that name running for
  // another data folder (another HOME) does not count.
  virtual bool IsProcessRunning(const std::string& name);
  // Takes that lock for this process (the agent's own, "BrelvoAgent"),
  // making the data folder when missing; held until the process ends.
  // False when another process holds it or it cannot be taken.
  virtual bool HoldInstanceLock(const std::string& name);

  // From now on SIGTERM and SIGINT are passed on to the program that
  // RunAndWait runs, which the agent then waits for; StopRequested tells
  // that one arrived.
  static void ForwardStopSignals();
  static bool StopRequested();

  // Starts the program at `path` with the arguments `args` (passed as they
  // stand, no shell), inheriting the environment and standard streams, and
  // waits for its end. Returns its exit status, or 128 + the signal number
  // when a signal ended it, so every abnormal end is non-zero.
  // Raises std::runtime_error when the program cannot be started.
  virtual int RunAndWait(const std::string& path, const std::vector<std::string>& args);

  virtual void SleepMs(int64_t ms);

  // ---- Installation and icons (AgentInstallSystem.cpp)

  // Where the program is installed: $BRELVO_INSTALL_DIR when set, else
  // "<home>/.local/opt/brelvo".
  virtual std::string InstallTarget();
  // Whether writing the installation at `target` needs administrator rights:
  // not running as root, and the target (or, when it is missing, the folder
  // that is to hold it) is not writable by this user.
  virtual bool NeedsAdministratorRights(const std::string& target);
  // Starts the program at `path` with `args` in a session of its own and
  // does not wait for it. False when it cannot be started.
  virtual bool StartProgram(const std::string& path, const std::vector<std::string>& args);
  // Starts the program and waits for that child alone, by its process id, at
  // most `timeoutMs`. Returns its exit status as RunAndWait does, or
  // TimedOut (the child is then asked to end and no longer waited for).
  // Raises std::runtime_error when the program cannot be started.
  static constexpr int TimedOut = -1;
  virtual int RunAndWaitFor(const std::string& path, const std::vector<std::string>& args, int64_t timeoutMs);

  // The file manager's custom icons of paths (uAgentIcons.h).
  virtual std::shared_ptr<agent::IIconMetadata> IconMetadata();

 private:
  std::string LockFile(const std::string& name);
};
