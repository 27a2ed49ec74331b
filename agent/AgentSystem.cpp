#include "agent/AgentSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The program RunAndWait waits for, and the stop signal that arrived.
std::atomic<pid_t> GChild{0};
volatile sig_atomic_t GStopSignal = 0;

void OnStopSignal(int sig) {
  GStopSignal = sig;
  const pid_t child = GChild.load();
  if (child > 0) ::kill(child, sig);
}

const passwd* OwnPasswdEntry() { return ::getpwuid(::getuid()); }

}  // namespace

std::string TAgentSystem::ExecutablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string TAgentSystem::HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = OwnPasswdEntry();
  return pw && pw->pw_dir ? pw->pw_dir : std::string();
}

std::string TAgentSystem::UserName() {
  const passwd* pw = OwnPasswdEntry();
  return pw && pw->pw_name ? pw->pw_name : std::string();
}

std::string TAgentSystem::LockFile(const std::string& name) {
  return (fs::path(HomeFolder()) / ".Brelvo" / (name + ".lock")).string();
}

bool TAgentSystem::IsProcessRunning(const std::string& name) {
  const int fd = ::open(LockFile(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while a holder keeps its exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool TAgentSystem::HoldInstanceLock(const std::string& name) {
  const std::string file = LockFile(name);
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open, and the lock held, for the run
}

void TAgentSystem::ForwardStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = &OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Not restarted: the wait for the application returns at the signal. A
  // runtime that defers handlers to its next call (the thread checker's)
  // would otherwise never run this one while the wait goes on.
  sa.sa_flags = 0;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool TAgentSystem::StopRequested() { return GStopSignal != 0; }

int TAgentSystem::RunAndWait(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) throw std::runtime_error("Cannot start \"" + path + "\": " + std::strerror(rc));
  GChild = pid;
  // A stop signal that came while the program was being started.
  if (GStopSignal != 0) ::kill(pid, GStopSignal);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      GChild = 0;
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
  }
  GChild = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void TAgentSystem::SleepMs(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
