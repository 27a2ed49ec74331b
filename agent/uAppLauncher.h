// The agent's launcher: the choice between setup and run mode, the paths the
// agent derives, and run mode's watchdog, which starts the application
// `Brelvo` as its child and starts it again after an abnormal end.
//
// The agent meets the application only through the command line, the close
// flag "sync_close.pid" and the settings file "registry.ini" of the data
// folder, and the process list.
//
// Installed layout: `Brelvo` lies beside `BrelvoAgent`, in the same folder
// (the agent's "bundle path"); "-app_path=<path>" names another executable.
//
// Output: the agent keeps no log file; every message is one line on the
// output stream it is given. A "-password" switch's value is never written.
//
// Threading: one launcher, used from the main thread only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class TAgentSystem;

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

  // Writes "Run launcher: " and one "Launcher_PARAM[n]: word" line per
  // argument (n from 1). `args`: the arguments without the program itself.
  // `system` and `out` are borrowed and must outlive the launcher.
  TAppLauncher(TAgentSystem& system, std::ostream& out, const std::vector<std::string>& args);
  TAppLauncher(const TAppLauncher&) = delete;
  TAppLauncher& operator=(const TAppLauncher&) = delete;

  // Runs the chosen mode to its end. Returns the program's exit status: 0
  // when the application ended in an orderly way, 1 when it could not be
  // started, gave up after MaxRuns abnormal ends, or setup was asked for.
  int Execute();

  // Setup mode: the agent runs from the mounted installation disk, or its
  // first argument is "-update".
  bool CheckSetup();
  int RunSetup();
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
  // Clears the custom icons of the synchronised folder's tree.
  void ClearIcons();

  // Paths, computed on each use.
  // The folder of the agent's executable.
  std::string BundlePath();
  // "<home>/.Brelvo/", with the final "/".
  std::string GetUserDir();
  std::string GetAppCloseFileName();
  std::string SettingsFile();
  // "-app_path"'s value when given, else BundlePath() + "/Brelvo".
  std::string AppPath();
  // Where the installation disk is mounted: "/media/<user>/Brelvo".
  std::string InstallVolumePrefix();

  const TParamsList& Params() const { return FCmdParams; }

 private:
  void Say(const std::string& line);
  // The icon walk of one folder. Hook: the custom-icon store of the badges
  // does not exist yet, so there are no icons to clear.
  void ClearIcons(const std::string& folder);

  TAgentSystem& FSystem;
  std::ostream& FOut;
  TParamsList FCmdParams;
};

// The main block: creates the launcher, runs it and writes "Launcher finish";
// an exception is written as "Launcher failed: " + message and gives exit
// status 1. Returns the program's exit status.
int RunAgent(TAgentSystem& system, std::ostream& out, const std::vector<std::string>& args);

// A command-line word as it may be written out: the value of "-password" is
// replaced by "***".
std::string LoggableParam(const std::string& word);

// Overwrites the value of every "-password=" word in the process's own
// argument memory with "*", so that the process list does not show it.
void HideSecretArguments(int argc, char** argv);
