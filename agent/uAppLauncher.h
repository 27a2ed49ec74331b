// The agent's launcher: the choice between setup and run mode, the paths the
// agent derives, and run mode's watchdog, which starts the application
// `Brelvo` as its child and starts it again after an abnormal end.
//
// The agent meets the application only through the command line, the close
// flag "sync_close.pid", the settings file "registry.ini" and the custom-icon
// store "CustomIcons" of the data folder, and the instance locks.
//
// Installed layout: `Brelvo` lies beside `BrelvoAgent`, in the same folder
// (the agent's "bundle path"); "-app_path=<path>" names another executable.
// Setup mode installs the release folder that holds the agent (the parent of
// its folder, see uAppInstaller.h) into the installation folder and starts
// the installed agent.
//
// Output: the agent keeps no log file; every message is one line on the
// output stream it is given. A "-password" switch's value is never written.
//
// Threading: one launcher, used from the main thread; setup mode's worker
// thread uses it while the main thread only handles the install window.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class TAgentSystem;

// What the installation shows while it runs: the install window, or nothing
// when there is no display.
class IInstallUi {
 public:
  virtual ~IInstallUi() = default;
  // A message the user dismisses before the installation goes on.
  virtual void ShowMessage(const std::string& text) = 0;
  // Handles pending window events.
  virtual void ProcessEvents() = 0;
};

// The command-line words, in the order given: bare words ("-crash") or
// name-value words ("-app_path=/path"). Names compare without regard to case.
class TParamsList {
 public:
  void Add(const std::string& word) { FWords.push_back(word); }
  size_t Count() const { return FWords.size(); }
  bool Empty() const { return FWords.empty(); }
  const std::string& operator[](size_t i) const { return FWords[i]; }
  const std::vector<std::string>& Words() const { return FWords; }

  // The first entry "name=value", else the first entry equal to name as a
  // whole; -1 when neither exists.
  int IndexOfName(const std::string& name) const;
  bool HasParam(const std::string& name) const { return IndexOfName(name) >= 0; }
  // The text after name and "=" in name's entry; empty for a bare entry or
  // a missing one. A value given as the next word is never read.
  std::string Value(const std::string& name) const;
  // Wipes and drops every word LoggableParam masks.
  void RemoveSecrets();

 private:
  std::vector<std::string> FWords;
};

class TAppLauncher {
 public:
  // Name of the application's executable and of its processes.
  static constexpr const char* AppName = "Brelvo";
  static constexpr const char* AgentName = "BrelvoAgent";
  static constexpr const char* CloseFlagName = "sync_close.pid";
  static constexpr const char* SettingsFileName = "registry.ini";
  // Restarts after abnormal ends stop when the application has been started
  // this many times.
  static constexpr int MaxRuns = 10;
  static constexpr int64_t RestartDelayMs = 500;
  // While the previous instance quits: asked once a second, at most this often.
  static constexpr int RunningChecks = 60;
  static constexpr int64_t RunningCheckMs = 1000;
  // The installation waits for a running application in steps of this.
  static constexpr int64_t InstallWaitMs = 500;
  // The administrator's helper (its password prompt included) gets this long.
  static constexpr int64_t AdministratorTimeoutMs = 10 * 60 * 1000;
  static constexpr const char* AdministratorTool = "/usr/bin/pkexec";

  // Writes "Run launcher: " and one "Launcher_PARAM[n]: word" line per
  // argument (n from 1). `args`: the arguments without the program itself.
  // `system` and `out` are borrowed and must outlive the launcher.
  TAppLauncher(TAgentSystem& system, std::ostream& out, const std::vector<std::string>& args);
  TAppLauncher(const TAppLauncher&) = delete;
  TAppLauncher& operator=(const TAppLauncher&) = delete;

  // Runs the chosen mode to its end. Returns the program's exit status: 0
  // when the application ended in an orderly way or the installation is
  // complete, 1 when the application could not be started, the watchdog
  // gave up after MaxRuns abnormal ends, or the installation failed.
  int Execute();

  // Setup mode: the agent runs from a release folder other than the
  // installation folder, or its first argument is "-update".
  bool CheckSetup();
  // Installs with the install window when there is a display, else without
  // one. Returns 0 when the installation is complete.
  int RunSetup();
  // The installation's driver: tells the user to close a running
  // application, then installs on a worker thread once it has ended, while
  // `ui` (may be null) handles its events.
  void RunInstall(IInstallUi* ui);
  // Copies the release into the installation folder (through the
  // administrator's helper where that needs administrator rights) and
  // starts the installed agent with "-install" or, after "-update",
  // "-afterUpdate", followed by the release folder. `result`: "Install
  // complete", else the failure. True when complete.
  bool InstallApplication(std::string& result);
  // Runs `tool` with `args` through the administrator tool and waits for it,
  // at most AdministratorTimeoutMs; its status, 0 for success.
  int ExecuteWithAdministratorRights(const std::string& tool, const std::vector<std::string>& args);
  // Run mode: the watchdog loop.
  int RunApp();

  // Whether the application runs. With the first argument "-update" or
  // "-runFromContextMenu" the previous instance may still be quitting, so a
  // positive answer is asked again once a second, up to RunningChecks times.
  bool ProcessIsRunning(const std::string& appName);

  // The close flag: any directory entry of that name except a folder. It is
  // tested and removed without following a symbolic link.
  bool CheckAppCloseFlag();
  void RemoveAppCloseFlag();

  // The synchronised folder: the value of the first entry of the section
  // "FolderPath" of "registry.ini"; empty without one.
  std::string GetUserSyncDir();
  // Clears the program's custom icons of the synchronised folder's tree;
  // the folder itself gets the service's folder icon.
  void ClearIcons();

  // Paths, computed on each use.
  // The folder of the agent's executable.
  std::string BundlePath();
  // "<home>/.Brelvo/", with the final "/".
  std::string GetUserDir();
  std::string GetAppCloseFileName();
  std::string SettingsFile();
  // The application's custom-icon store: data folder + "CustomIcons".
  std::string IconStoreFolder();
  // The service's folder icon: "Brelvofolder.icns" in "../Resources" of
  // the bundle path.
  std::string FolderIconFile();
  // "-app_path"'s value when given, else BundlePath() + "/Brelvo".
  std::string AppPath();
  // The release folder the agent would install: the parent of its folder.
  std::string ReleaseRoot();
  // The installation's folder (a setting of the system layer).
  std::string InstallTarget();

  const TParamsList& Params() const { return FCmdParams; }

 private:
  void Say(const std::string& line);
  // The icon walk of the synchronised folder's tree.
  void ClearIcons(const std::string& folder);

  TAgentSystem& FSystem;
  std::ostream& FOut;
  TParamsList FCmdParams;
  // Wipes and drops the "-password=" words: only the application's first
  // start signs in with them (it keeps the credential in its own store).
  void ForgetSecrets();
  bool FInstalled = false;
};

// The main block: creates the launcher, runs it and writes "Launcher finish";
// an exception is written as "Launcher failed: " + message and gives exit
// status 1. Returns the program's exit status.
int RunAgent(TAgentSystem& system, std::ostream& out, std::vector<std::string> args);

// A command-line word as it may be written out: the value of "-password" is
// replaced by "***".
std::string LoggableParam(const std::string& word);
// Overwrites the word's whole buffer and empties it.
void WipeWord(std::string& word);

// Overwrites the value of every "-password=" word in the process's own
// argument memory with "*", so that the process list does not show it, and
// marks the process not dumpable (no core file holds the password).
void HideSecretArguments(int argc, char** argv);
