#include "agent/uAppLauncher.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "agent/AgentSystem.h"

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
  return word.size() > name.size() + 1 ? word.substr(name.size() + 1) : std::string();
}

std::string LoggableParam(const std::string& word) {
  const auto eq = word.find('=');
  if (eq != std::string::npos && SameText(word.substr(0, eq), "-password")) return word.substr(0, eq + 1) + "***";
  return word;
}

void HideSecretArguments(int argc, char** argv) {
  for (int i = 1; i < argc && argv; ++i) {
    const std::string word = argv[i];
    if (LoggableParam(word) == word) continue;
    for (char* c = argv[i] + word.find('=') + 1; *c; ++c) *c = '*';
  }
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
  if (Lower(FSystem.ExecutablePath()).rfind(Lower(InstallVolumePrefix()), 0) == 0) return true;
  return !FCmdParams.Empty() && FCmdParams[0] == "-update";
}

int TAppLauncher::RunSetup() {
  Say("Run setup");
  Say("ERROR: Setup is not available in this build");
  return 1;
}

bool TAppLauncher::ProcessIsRunning(const std::string& appName) {
  const bool mayBeQuitting =
      !FCmdParams.Empty() && (FCmdParams[0] == "-update" || FCmdParams[0] == "-runFromContextMenu");
  if (!mayBeQuitting) return FSystem.IsProcessRunning(appName);
  for (int positives = 1;; ++positives) {
    if (!FSystem.IsProcessRunning(appName)) return false;
    if (positives >= RunningChecks) return true;
    FSystem.SleepMs(RunningCheckMs);
  }
}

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
    RemoveAppCloseFlag();
    for (size_t i = 0; i < FCmdParams.Count(); ++i)
      Say("App_PARAM[" + std::to_string(i) + "]: " + LoggableParam(FCmdParams[i]));
    const int status = FSystem.RunAndWait(appPath, FCmdParams.Words());
    Say(run + "App termination status: " + std::to_string(status));
    // Asked to stop: the signal went on to the application, which ended.
    if (TAgentSystem::StopRequested()) {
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
  // Relative paths and those of hidden folders are never walked.
  if (folder.empty() || folder[0] == '.') return;
  // Nothing to clear yet: the badges' custom-icon store is not built. The
  // walk over the folder's tree goes here when it is.
}

std::string TAppLauncher::BundlePath() { return fs::path(FSystem.ExecutablePath()).parent_path().string(); }

std::string TAppLauncher::GetUserDir() { return (fs::path(FSystem.HomeFolder()) / ".Brelvo").string() + "/"; }

std::string TAppLauncher::GetAppCloseFileName() { return GetUserDir() + CloseFlagName; }

std::string TAppLauncher::SettingsFile() { return GetUserDir() + SettingsFileName; }

std::string TAppLauncher::AppPath() {
  if (FCmdParams.HasParam("-app_path")) return FCmdParams.Value("-app_path");
  return BundlePath() + "/" + AppName;
}

std::string TAppLauncher::InstallVolumePrefix() { return "/media/" + FSystem.UserName() + "/Brelvo"; }

// ---- main block

int RunAgent(TAgentSystem& system, std::ostream& out, const std::vector<std::string>& args) {
  int status = 0;
  try {
    TAppLauncher launcher(system, out, args);
    status = launcher.Execute();
  } catch (const std::exception& e) {
    out << "Launcher failed: " << e.what() << std::endl;
    return 1;
  }
  out << "Launcher finish" << std::endl;
  return status;
}
