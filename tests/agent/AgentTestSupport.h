// Helpers of the agent's tests: a temporary folder and an agent system whose
// process list and sleeper are fakes (children are still started for real).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/AgentSystem.h"

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

class TTestSystem : public TAgentSystem {
 public:
  std::string Exe = "/opt/brelvo/BrelvoAgent";
  std::string Home = "/nonexistent-home";
  // Answers of the process list, oldest first; then RunningAfter for good.
  std::deque<bool> RunningAnswers;
  bool RunningAfter = false;
  std::vector<std::string> AskedNames;
  int64_t SleptMs = 0;
  int Sleeps = 0;

  std::string ExecutablePath() override { return Exe; }
  std::string HomeFolder() override { return Home; }
  std::string UserName() override { return "ann"; }
  bool IsProcessRunning(const std::string& name) override {
    AskedNames.push_back(name);
    if (RunningAnswers.empty()) return RunningAfter;
    const bool answer = RunningAnswers.front();
    RunningAnswers.pop_front();
    return answer;
  }
  bool HoldInstanceLock(const std::string&) override { return true; }
  void SleepMs(int64_t ms) override {
    SleptMs += ms;
    ++Sleeps;
  }
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}
