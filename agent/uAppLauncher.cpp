/*
 * Decides whether to install the program or to run it, and restarts it after an abnormal end.
 * RunAgent builds a TAppLauncher and calls Execute; CheckSetup then picks RunSetup, which leads to
 * InstallApplication on a worker thread, or RunApp, which loops around the child process. Both
 * ways read FCmdParams, which selects the mode and is passed on to the application. A flag file in
 * the user's folder tells RunApp that the application quit in order, and ClearIcons then runs.
 * HideSecretArguments overwrites argv, so the caller must have copied the words before.
 */
#include "agent/uAppLauncher.h"

#include <string.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <ostream>
#include <thread>

#include "agent/AgentSystem.h"
#include "agent/uAgentIcons.h"
#include "agent/uAppInstaller.h"
#include "agent/uSetupWindow.h"

namespace fs = std::filesystem;

namespace {

// Switch names are ASCII, so ASCII case folding is enough.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The value of the first "key=value" line of a section of an INI file, read
// by the same rules as the application's settings store writes it: UTF-8
// byte-order mark skipped, blanks around names and values dropped, ";" lines
// ignored, section names compared without regard to case.
std::string FirstValueOfSection(const std::string& fileName, const std::string& section) {
  std::ifstream in(fileName, std::ios::binary);
  std::string line;
  bool inSection = false;
  bool firstLine = true;
  while (std::getline(in, line)) {
    if (firstLine && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    firstLine = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // The next header ends the wanted section, so a section without a value gives an empty
      // result rather than the first value of the one after it.
      if (inSection) return {};
      inSection = SameText(Trim(line.substr(1, line.size() - 2)), section);
      continue;
    }
    const auto eq = line.find('=');
    if (inSection && eq != std::string::npos) return Trim(line.substr(eq + 1));
  }
  return {};
}

}  // namespace

// ---- TParamsList

int TParamsList::IndexOfName(const std::string& name) const {
  const std::string wanted = Lower(name);
  // Words with a value are searched first, in a pass of their own: for "-x", the list {"-x",
  // "-X=1"} gives index 1, not 0. A bare word is found only when no "name=value" word matches.
  for (size_t i = 0; i < FWords.size(); ++i) {
    const auto eq = FWords[i].find('=');
    if (eq != std::string::npos && Lower(FWords[i].substr(0, eq)) == wanted) return static_cast<int>(i);
  }
  for (size_t i = 0; i < FWords.size(); ++i)
    if (Lower(FWords[i]) == wanted) return static_cast<int>(i);
  return -1;
}

std::string TParamsList::Value(const std::string& name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& word = FWords[i];
  // Case folding keeps the length, so the name's own size finds the value: "-app_path=/x" is cut
  // at 9 + 1 = 10 and gives "/x". A bare "-app_path" is too short and gives an empty string.
  return word.size() > name.size() + 1 ? word.substr(name.size() + 1) : std::string();
}

std::string LoggableParam(const std::string& word) {
  const auto eq = word.find('=');
  if (eq != std::string::npos && SameText(word.substr(0, eq), "-password")) return word.substr(0, eq + 1) + "***";
  return word;
}

void HideSecretArguments(int argc, char** argv) {
  // No core file of this process: it would hold the password in the clear.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  for (int i = 1; i < argc && argv; ++i) {
    const std::string word = argv[i];
    if (LoggableParam(word) == word) continue;
    for (char* c = argv[i] + word.find('=') + 1; *c; ++c) *c = '*';
  }
}

void WipeWord(std::string& word) {
  // Growing to the capacity, which needs no new buffer, brings the bytes behind the current end
  // into the wipe too. explicit_bzero is used because a compiler may drop a plain memset of memory
  // that is not read again.
  word.resize(word.capacity());
  if (!word.empty()) ::explicit_bzero(word.data(), word.size());
  word.clear();
}

// ---- TAppLauncher

TAppLauncher::TAppLauncher(TAgentSystem& system, std::ostream& out, const std::vector<std::string>& args)
    : FSystem(system), FOut(out) {
  Say("Run launcher: " + BundlePath());
  for (size_t i = 0; i < args.size(); ++i) {
    FCmdParams.Add(args[i]);
    Say("Launcher_PARAM[" + std::to_string(i + 1) + "]: " + LoggableParam(args[i]));
  }
}

void TAppLauncher::Say(const std::string& line) { FOut << line << std::endl; }

int TAppLauncher::Execute() { return CheckSetup() ? RunSetup() : RunApp(); }

bool TAppLauncher::CheckSetup() {
  const std::string release = ReleaseRoot();
  if (agent::IsReleaseRoot(release)) {
    // An installation copied there by hand runs as it is.
    std::error_code ec;
    // equivalent gives false when the target does not exist yet, so a first installation goes on
    // to setup.
    if (!fs::equivalent(release, InstallTarget(), ec)) return true;
  }
  return !FCmdParams.Empty() && FCmdParams[0] == "-update";
}

int TAppLauncher::RunSetup() {
  Say("Run setup");
  // RunInstall reports through this field, so an installation that fails or is not begun leaves it
  // false and gives status 1.
  FInstalled = false;
  if (!RunInstallWindow(*this, FOut)) RunInstall(nullptr);
  return FInstalled ? 0 : 1;
}

void TAppLauncher::RunInstall(IInstallUi* ui) {
  if (ProcessIsRunning(AppName)) {
    const std::string text = std::string("Please close ") + AppName + " application and try again.";
    if (ui)
      ui->ShowMessage(text);
    else
      Say(text);
  }
  std::atomic<bool> done{false};
  // The worker waits for the application to end and then installs, while the calling thread keeps
  // the window alive. An exception leaving the thread function would terminate the process, so it
  // is logged here and FInstalled stays as it was.
  std::thread worker([this, &done] {
    try {
      while (ProcessIsRunning(AppName)) FSystem.SleepMs(InstallWaitMs);
      std::string result;
      FInstalled = InstallApplication(result);
    } catch (const std::exception& e) {
      Say(std::string("TAppInstallThread.Execute: ") + e.what());
    }
    done = true;
  });
  // Without a window there are no events to serve, and the call goes straight to the join. That
  // join also makes the worker's write to FInstalled visible to RunSetup.
  while (ui && !done) {
    ui->ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
}

int TAppLauncher::ExecuteWithAdministratorRights(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> words{tool};
  words.insert(words.end(), args.begin(), args.end());
  int status = 0;
  try {
    status = FSystem.RunAndWaitFor(AdministratorTool, words, AdministratorTimeoutMs);
  } catch (const std::exception& e) {
    Say(std::string("TAppLauncher.ExecuteWithAdministratorRights: ") + e.what());
    status = 127;
  }
  if (status != 0) Say("Error: ExecuteWithAdministratorRights -> " + std::to_string(status));
  return status;
}

bool TAppLauncher::InstallApplication(std::string& result) {
  result = "None";
  try {
    const std::string source = ReleaseRoot();
    const std::string target = InstallTarget();
    Say("cp from: " + source);
    if (FSystem.NeedsAdministratorRights(target)) {
      // The helper checks both paths again before it writes anything.
      const int status =
          ExecuteWithAdministratorRights(BundlePath() + "/" + agent::InstallHelperName, {source, target});
      Say("cp Result: " + std::to_string(status));
      if (status != 0) {
        result = "cp Result: " + std::to_string(status);
        return false;
      }
    } else {
      agent::InstallRelease(source, target, FOut);
      Say("cp Result: 0");
    }

    // The installed agent starts the application, which tells a new
    // installation from an update by this switch and is handed the release
    // folder it came from.
    const bool update = !FCmdParams.Empty() && FCmdParams[0] == "-update";
    const std::string mode = update ? "-afterUpdate" : "-install";
    const std::string from = source + "/";
    Say("Params: " + mode + " \"" + from + "\"");
    const std::string installed =
        (fs::path(target) / agent::ProgramsFolderName / agent::AgentExeName).string();
    Say("Run: \"" + installed + "\" " + mode + " \"" + from + "\"");
    // The files are in place by now, but a start that fails still goes to the handler below and
    // makes the whole installation count as failed.
    if (!FSystem.StartProgram(installed, {mode, from})) throw std::runtime_error("Cannot start \"" + installed + "\"");
    result = "Install complete";
    Say(result);
    return true;
  } catch (const std::exception& e) {
    result = std::string("TAppLauncher.InstallApplication: ") + e.what();
    Say(result);
    return false;
  }
}

bool TAppLauncher::ProcessIsRunning(const std::string& appName) {
  const bool mayBeQuitting =
      !FCmdParams.Empty() && (FCmdParams[0] == "-update" || FCmdParams[0] == "-runFromContextMenu");
  if (!mayBeQuitting) return FSystem.IsProcessRunning(appName);
  // For these two switches an earlier instance may still be on its way out, so it takes
  // RunningChecks positive answers in a row to count as running, and one negative answer ends the
  // check at once. A limit of 3 would mean at most three queries and two sleeps.
  for (int positives = 1;; ++positives) {
    if (!FSystem.IsProcessRunning(appName)) return false;
    if (positives >= RunningChecks) return true;
    FSystem.SleepMs(RunningCheckMs);
  }
}

void TParamsList::RemoveSecrets() {
  for (auto it = FWords.begin(); it != FWords.end();) {
    if (LoggableParam(*it) == *it) {
      ++it;
      continue;
    }
    // Wiped before the erase, which would otherwise release or overwrite the string while its
    // bytes are still in memory. erase returns the next word, so the iterator is not advanced
    // here.
    WipeWord(*it);
    it = FWords.erase(it);
  }
}

void TAppLauncher::ForgetSecrets() { FCmdParams.RemoveSecrets(); }

int TAppLauncher::RunApp() {
  const std::string appPath = AppPath();
  std::error_code ec;
  if (appPath.empty() || !fs::is_regular_file(appPath, ec)) {
    Say("ERROR: App not found: \"" + appPath + "\"");
    return 1;
  }

  // The application's start checks see the agent by this lock.
  FSystem.HoldInstanceLock(AgentName);
  if (ProcessIsRunning(AppName)) {
    Say(std::string("WARNING: Application \"") + AppName + "\" is already running");
    FCmdParams.Add("-open_sync_folder");
    FCmdParams.Add("-is_duplicate");
  }

  int runCounter = 0;
  for (;;) {
    const std::string run = "[" + std::to_string(runCounter) + "] ";
    Say(run + "Run App: \"" + appPath + "\"");
    // Cleared before each start: a flag left by an earlier run would make a crash look like an
    // orderly end.
    RemoveAppCloseFlag();
    for (size_t i = 0; i < FCmdParams.Count(); ++i)
      Say("App_PARAM[" + std::to_string(i) + "]: " + LoggableParam(FCmdParams[i]));
    const int status = FSystem.RunAndWait(appPath, FCmdParams.Words());
    // Dropped once the application has had it, so a restart passes the list without the password
    // word.
    ForgetSecrets();
    Say(run + "App termination status: " + std::to_string(status));
    // Asked to stop: the signal went on to the application, which ended.
    if (TAgentSystem::StopRequested()) {
      // Tested ahead of the flag and the status: an application ended by SIGTERM gives 128 + 15 =
      // 143, which would otherwise be taken for a crash and lead to a restart.
      Say("Stopped by signal");
      return status;
    }

    // The flag counts whatever the status: the application may fail while
    // it quits in order.
    if (CheckAppCloseFlag()) {
      Say("Found app close flag");
      RemoveAppCloseFlag();
      ClearIcons();
      return 0;
    }
    if (status == 0) return 0;

    if (!FCmdParams.HasParam("-crash")) FCmdParams.Add("-crash");
    ++runCounter;
    FSystem.SleepMs(RestartDelayMs);
    // The counter has already been raised for the run that just ended: with MaxRuns at 3, the
    // third abnormal end gives up. The restart delay has passed by then as well.
    if (runCounter >= MaxRuns) {
      Say("ERROR: App ended abnormally " + std::to_string(runCounter) + " times; it is not started again");
      return 1;
    }
  }
}

bool TAppLauncher::CheckAppCloseFlag() {
  std::error_code ec;
  const auto st = fs::symlink_status(GetAppCloseFileName(), ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

void TAppLauncher::RemoveAppCloseFlag() {
  // fs::remove unlinks a symbolic link itself, never its target.
  if (!CheckAppCloseFlag()) return;
  std::error_code ec;
  fs::remove(GetAppCloseFileName(), ec);
}

std::string TAppLauncher::GetUserSyncDir() {
  const std::string file = SettingsFile();
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  return FirstValueOfSection(file, "FolderPath");
}

void TAppLauncher::ClearIcons() {
  const std::string folder = GetUserSyncDir();
  if (folder.empty()) return;
  Say("ClearIcons: " + folder);
  ClearIcons(folder);
}

void TAppLauncher::ClearIcons(const std::string& folder) {
  std::string folderPng;
  {
    std::ifstream in(FolderIconFile(), std::ios::binary);
    // A missing icon file reads as an empty string, for which LargestPngOfIcns gives an empty
    // picture; the walk then only clears, and the folder gets no new icon.
    folderPng = agent::LargestPngOfIcns(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  agent::TAgentIconStore store(IconStoreFolder(), FSystem.IconMetadata());
  agent::ClearTreeIcons(store, folder, folder, folderPng, FOut);
}

// For "/opt/brelvo/bin/BrelvoAgent" this is "/opt/brelvo/bin". ReleaseRoot goes one folder further
// up, to "/opt/brelvo", and FolderIconFile looks in "Resources" there.
std::string TAppLauncher::BundlePath() { return fs::path(FSystem.ExecutablePath()).parent_path().string(); }

std::string TAppLauncher::GetUserDir() { return (fs::path(FSystem.HomeFolder()) / ".Brelvo").string() + "/"; }

std::string TAppLauncher::GetAppCloseFileName() { return GetUserDir() + CloseFlagName; }

std::string TAppLauncher::SettingsFile() { return GetUserDir() + SettingsFileName; }

std::string TAppLauncher::AppPath() {
  if (FCmdParams.HasParam("-app_path")) return FCmdParams.Value("-app_path");
  return BundlePath() + "/" + AppName;
}

std::string TAppLauncher::IconStoreFolder() { return GetUserDir() + "CustomIcons"; }

std::string TAppLauncher::FolderIconFile() {
  return (fs::path(BundlePath()).parent_path() / "Resources" / "Brelvofolder.icns").string();
}

std::string TAppLauncher::ReleaseRoot() { return fs::path(BundlePath()).parent_path().string(); }

std::string TAppLauncher::InstallTarget() {
  // Written as given, the checks want a plain absolute path.
  std::string target = FSystem.InstallTarget();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return target;
}

// ---- main block

int RunAgent(TAgentSystem& system, std::ostream& out, std::vector<std::string> args) {
  int status = 0;
  try {
    TAppLauncher launcher(system, out, args);
    // The launcher holds the only copy from here on.
    for (std::string& word : args) WipeWord(word);
    status = launcher.Execute();
  } catch (const std::exception& e) {
    // Also reached when the application cannot be started, since RunAndWait throws then and RunApp
    // does not catch it.
    out << "Launcher failed: " << e.what() << std::endl;
    return 1;
  }
  out << "Launcher finish" << std::endl;
  return status;
}
