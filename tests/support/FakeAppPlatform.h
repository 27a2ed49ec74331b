// A scripted stand-in of platform::IAppPlatform that records what the
// program asked of the desktop. Install with TScopedAppPlatform.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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

  // Record: copies, as workers may add to it meanwhile.
  std::vector<std::string> Calls() const {  // "SetAutoRun(1)", "Unmount(/media/x)", ...
    std::lock_guard<std::mutex> g(FMutex);
    return FCalls;
  }
  std::vector<std::string> Started() const {  // path and arguments, blank-separated
    std::lock_guard<std::mutex> g(FMutex);
    return FStarted;
  }
  int TerminateCount() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FTerminateCount;
  }
  // Waits up to timeoutMs until `count` calls are recorded; false on time-out.
  bool WaitForCalls(size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> g(FMutex);
    return FChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return FCalls.size() >= count; });
  }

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
  void SetAutoRun(bool value) override { Record("SetAutoRun(" + std::to_string(value) + ")"); }
  bool UnmountInstallDisk(const std::string& volumePath) override {
    Record("Unmount(" + volumePath + ")");
    return true;
  }
  std::string GetSyncFolderPath() override { return SyncFolder; }
  void BrowseFolder(const std::string& path) override { Record("Browse(" + path + ")"); }
  bool ShellExecute(const std::string& path, const std::vector<std::string>& args) override {
    std::string line = path;
    for (const auto& a : args) line += " " + a;
    std::lock_guard<std::mutex> g(FMutex);
    FStarted.push_back(line);
    return true;
  }
  void MessageBox(const std::string& text, const std::string& caption,
                  const std::string& key) override {
    Record("MessageBox(" + caption + "|" + text + "|" + key + ")");
  }
  void TerminateApplication() override {
    std::lock_guard<std::mutex> g(FMutex);
    ++FTerminateCount;
  }

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> g(FMutex);
    FCalls.push_back(std::move(call));
    FChanged.notify_all();
  }

  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::map<std::string, int> FCallsByName;  // guarded by FMutex
  std::vector<std::string> FCalls;          // guarded by FMutex
  std::vector<std::string> FStarted;        // guarded by FMutex
  int FTerminateCount = 0;                  // guarded by FMutex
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
