/*
 * Keeps the descriptor of each lock taken open in GHeld, because closing it would give up the
 * lock. Both lock functions consult GHeld under GLock before they open the file.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/UserDirs.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string LockFile(const std::string& dataDir, const std::string& name) {
  return (fs::path(dataDir) / (name + ".lock")).string();
}

std::mutex GLock;
std::map<std::string, int> GHeld;  // lock file -> descriptor; guarded by GLock

}  // namespace

std::string DataFolder() { return (fs::path(HomeDir()) / ".Brelvo").string(); }

bool IsInstanceRunning(const std::string& dataDir, const std::string& name) {
  const std::string file = LockFile(dataDir, name);
  {
    std::lock_guard<std::mutex> g(GLock);
    if (GHeld.count(file)) return true;
  }
  // Opened without O_CREAT, so asking leaves no file behind; a file that cannot be opened counts
  // as not running.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while a holder keeps its exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool HoldInstanceLock(const std::string& dataDir, const std::string& name) {
  const std::string file = LockFile(dataDir, name);
  std::lock_guard<std::mutex> g(GLock);
  // flock ties a lock to one opening of the file, so a second open here would be refused by this
  // process's own lock; the map has to answer first.
  if (GHeld.count(file)) return true;
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  GHeld[file] = fd;
  return true;
}

}  // namespace platform
