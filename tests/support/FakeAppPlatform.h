// A scripted stand-in of platform::IAppPlatform that records what the
// program asked of the desktop. Install with TScopedAppPlatform.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AppPlatform.h"

class TFakeAppPlatform : public platform::IAppPlatform {
 public:
  // Script.
  std::vector<std::string> Args;
  std::string Exe = "/opt/brelvo/Brelvo";
  std::string SyncFolder = "/home/user/Brelvo";
  // Answers IsDuplicateProcess; called with the name and the 1-based call
  // number for that name.
  std::function<bool(const std::string& name, int call)> Running = [](const std::string&, int) {
    return false;
  };

  // Record.
  std::vector<std::string> Calls;  // "SetAutoRun(1)", "Unmount(/media/x)", ...
  std::vector<std::string> Started;  // path and arguments, blank-separated
  int TerminateCount = 0;

  std::vector<std::string> CommandLine() override { return Args; }
  std::string ExecutablePath() override { return Exe; }
  bool IsDuplicateProcess(const std::string& name) override {
    std::lock_guard<std::mutex> g(FMutex);
    return Running(name, ++FCallsByName[name]);
  }
  int DuplicateChecks(const std::string& name) {
    std::lock_guard<std::mutex> g(FMutex);
    return FCallsByName[name];
  }
  void SetAutoRun(bool value) override { Calls.push_back("SetAutoRun(" + std::to_string(value) + ")"); }
  bool UnmountInstallDisk(const std::string& volumePath) override {
    Calls.push_back("Unmount(" + volumePath + ")");
    return true;
  }
  std::string GetSyncFolderPath() override { return SyncFolder; }
  void BrowseFolder(const std::string& path) override { Calls.push_back("Browse(" + path + ")"); }
  bool ShellExecute(const std::string& path, const std::vector<std::string>& args) override {
    std::string line = path;
    for (const auto& a : args) line += " " + a;
    Started.push_back(line);
    return true;
  }
  void MessageBox(const std::string& text, const std::string& caption,
                  const std::string& key) override {
    Calls.push_back("MessageBox(" + caption + "|" + text + "|" + key + ")");
  }
  void TerminateApplication() override { ++TerminateCount; }

 private:
  std::mutex FMutex;
  std::map<std::string, int> FCallsByName;
};

class TScopedAppPlatform {
 public:
  TScopedAppPlatform() : FFake(std::make_shared<TFakeAppPlatform>()) { platform::SetAppPlatform(FFake); }
  ~TScopedAppPlatform() { platform::SetAppPlatform(nullptr); }
  TScopedAppPlatform(const TScopedAppPlatform&) = delete;
  TScopedAppPlatform& operator=(const TScopedAppPlatform&) = delete;
  TFakeAppPlatform* operator->() { return FFake.get(); }
  TFakeAppPlatform& operator*() { return *FFake; }

 private:
  std::shared_ptr<TFakeAppPlatform> FFake;
};
