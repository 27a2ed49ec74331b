#include "agent/AgentSystem.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// The file name of the first word of a process's command line. A process
// that has ended but is not yet collected has an empty command line.
std::string ProgramName(const fs::path& procDir) {
  std::ifstream cmd(procDir / "cmdline", std::ios::binary);
  std::string argv0;
  if (!cmd || !std::getline(cmd, argv0, '\0') || argv0.empty()) return {};
  return fs::path(argv0).filename().string();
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

bool TAgentSystem::IsProcessRunning(const std::string& name) {
  // Only the user's own processes: another user's instance is no duplicate of
  // this user's application.
  const uid_t uid = ::getuid();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    if (!AllDigits(it->path().filename().string())) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (ProgramName(it->path()) == name) return true;
  }
  return false;
}

int TAgentSystem::RunAndWait(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) throw std::runtime_error("Cannot start \"" + path + "\": " + std::strerror(rc));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void TAgentSystem::SleepMs(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
