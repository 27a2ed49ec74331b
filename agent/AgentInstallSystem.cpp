// The installation's and the icon clearing's calls of the agent's system layer.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "agent/AgentSystem.h"
#include "agent/uAgentIcons.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<char*> ArgumentVector(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child `pid` alone; false when it has not ended within `ms`.
bool WaitForChild(pid_t pid, int64_t ms, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string TAgentSystem::InstallTarget() {
  const char* dir = std::getenv("BRELVO_INSTALL_DIR");
  if (dir && *dir) return dir;
  return (fs::path(HomeFolder()) / ".local" / "opt" / "brelvo").string();
}

bool TAgentSystem::NeedsAdministratorRights(const std::string& target) {
  if (::geteuid() == 0) return false;
  std::error_code ec;
  fs::path existing = fs::absolute(target, ec);
  // The nearest folder that exists is the one the installation writes into.
  while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec)) && existing != existing.root_path())
    existing = existing.parent_path();
  if (existing == fs::path(target)) {
    // The old installation is set aside beside it, so its folder must be
    // writable as well.
    return ::access(existing.c_str(), W_OK) != 0 || ::access(existing.parent_path().c_str(), W_OK) != 0;
  }
  return ::access(existing.c_str(), W_OK) != 0;
}

bool TAgentSystem::StartProgram(const std::string& path, const std::vector<std::string>& args) {
  auto argv = ArgumentVector(path, args);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A session of its own: the agent that started it ends at once, and a
  // Ctrl-C meant for the installer must not reach the installed program.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

int TAgentSystem::RunAndWaitFor(const std::string& path, const std::vector<std::string>& args, int64_t timeoutMs) {
  auto argv = ArgumentVector(path, args);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) throw std::runtime_error("Cannot start \"" + path + "\": " + std::strerror(rc));
  int status = 0;
  if (WaitForChild(pid, timeoutMs, status)) return StatusOf(status);
  ::kill(pid, SIGTERM);
  // Collected when it ends soon; otherwise it is left to end on its own.
  WaitForChild(pid, 2000, status);
  return TimedOut;
}

std::shared_ptr<agent::IIconMetadata> TAgentSystem::IconMetadata() { return agent::DesktopIconMetadata(); }
