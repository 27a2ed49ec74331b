/*
 * Walks the numbered folders of /proc and pairs each process id with a name; the search by name
 * builds that whole list and skips the caller's own id. A separate call trims the allocator's free
 * memory.
 */
#include "platform/Processes.h"

#include <malloc.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace platform {

namespace {

bool AllDigits(const std::string& s) {
  // The loop alone would pass an empty string.
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// The executable's name, from the first word of the command line (the kernel's
// short name is cut to 15 bytes); the short name for kernel threads.
std::string ProcessName(const fs::path& dir) {
  std::ifstream cmd(dir / "cmdline", std::ios::binary);
  std::string argv0;
  // Arguments end in NUL bytes: "/usr/bin/foo", NUL, "-x" gives "foo".
  if (cmd && std::getline(cmd, argv0, '\0') && !argv0.empty())
    return fs::path(argv0).filename().string();
  std::ifstream comm(dir / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<TProcessInfo> ListProcesses() {
  std::vector<TProcessInfo> out;
  std::error_code ec;
  // An error ends the walk, and what was gathered so far is returned.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pidText = it->path().filename().string();
    if (!AllDigits(pidText)) continue;
    std::string name = ProcessName(it->path());
    // Both sources gave nothing, as when the process ended after its folder was listed.
    if (name.empty()) continue;
    out.push_back(TProcessInfo{static_cast<pid_t>(std::stol(pidText)), std::move(name)});
  }
  return out;
}

bool IsOtherProcessRunning(const std::string& name) {
  const pid_t self = ::getpid();
  for (const auto& p : ListProcesses())
    if (p.Pid != self && p.Name == name) return true;
  return false;
}

void ReleaseFreedMemory() { malloc_trim(0); }

}  // namespace platform
