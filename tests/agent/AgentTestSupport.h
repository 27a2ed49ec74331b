// Helpers of the agent's tests: a temporary folder and an agent system whose
// process list and sleeper are fakes (children are still started for real).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/uAgentIcons.h"

// The file manager's custom icons, kept in memory.
class TFakeIconMetadata : public agent::IIconMetadata {
 public:
  // Maps an item's path to its icon address. It is public so that a test can fill it beforehand
  // and look into it afterwards without going through Set and Get.
  std::map<std::string, std::string> Icons;
  bool Available() override { return true; }
  // Searches with find, not the index operator, so asking for an unknown path gives an empty
  // string and adds no entry to the map.
  std::string Get(const std::string& path) override {
    auto it = Icons.find(path);
    return it == Icons.end() ? std::string() : it->second;
  }
  void Set(const std::string& path, const std::string& uri) override { Icons[path] = uri; }
  void Unset(const std::string& path) override { Icons.erase(path); }
};

// Owns one folder from construction to destruction. Copying is deleted because two owners of one
// path would both remove it, the first while the second still uses it.
class TTempFolder {
 public:
  TTempFolder() {
    // mkdtemp writes the chosen letters over the six X in place, so it needs a writable buffer.
    // After the call the pattern holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor;
    // the error is dropped and the folder then stays behind.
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
  // The sum of all requested pauses. Nothing really sleeps, so a test can check long waits at
  // once, by sum and by number of calls.
  int64_t SleptMs = 0;
  int Sleeps = 0;
  // Installation: the target, whether it needs the administrator, the
  // administrator tool's answer, and what was run or started (program
  // first, then its arguments).
  std::string Target = "/nonexistent-target";
  bool NeedsAdmin = false;
  int AdminStatus = 0;
  std::vector<std::vector<std::string>> AdminRuns;
  std::vector<std::vector<std::string>> Started;
  std::shared_ptr<TFakeIconMetadata> Icons = std::make_shared<TFakeIconMetadata>();

  std::string ExecutablePath() override { return Exe; }
  std::string HomeFolder() override { return Home; }
  std::string UserName() override { return "ann"; }
  // Takes one prepared answer for each question. With {true, false} and RunningAfter true, the
  // answers are true, false, then true for good. The name is recorded in either case.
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
  std::string InstallTarget() override { return Target; }
  bool NeedsAdministratorRights(const std::string&) override { return NeedsAdmin; }
  // Runs nothing: it records the arguments, puts the program in front so that the entry reads like
  // a command line, and returns the prepared status. The last parameter is ignored.
  int RunAndWaitFor(const std::string& path, const std::vector<std::string>& args, int64_t) override {
    AdminRuns.push_back(args);
    AdminRuns.back().insert(AdminRuns.back().begin(), path);
    return AdminStatus;
  }
  // Records in the same form as RunAndWaitFor and reports success each time, so a failed start
  // cannot be played with this fake.
  bool StartProgram(const std::string& path, const std::vector<std::string>& args) override {
    Started.push_back(args);
    Started.back().insert(Started.back().begin(), path);
    return true;
  }
  std::shared_ptr<agent::IIconMetadata> IconMetadata() override { return Icons; }
};

// Splits at line feeds. A final line feed adds no empty line, but one in the middle does:
// "a\n\nb\n" gives "a", "" and "b". An empty text gives no lines.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Counts lines, not occurrences: a line that holds the part twice still counts once.
inline size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}
