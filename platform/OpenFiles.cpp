/*
 * Finds whether a file, or something below a folder, is open for writing by walking the process
 * entries of /proc and their descriptors. Both questions share AnyOpenForWriting and differ in the
 * matcher: one compares device and inode, the other the link's text. A process whose descriptors
 * cannot be listed is passed over, so false means that no writer was seen.
 */
#include "platform/OpenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace {

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The access mode of descriptor `fd` of process `pid`, from its "flags:" line
// (octal); -1 when it cannot be read.
int AccessMode(const std::string& pid, const std::string& fd) {
  std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
  std::string key;
  while (info >> key) {
    if (key == "flags:") {
      std::string value;
      if (!(info >> value)) return -1;
      // The low bits hold the access mode: octal 0100001 masked with O_ACCMODE leaves 1, which is
      // O_WRONLY.
      return static_cast<int>(std::strtol(value.c_str(), nullptr, 8) & O_ACCMODE);
    }
  }
  return -1;
}

// Whether a descriptor of any process that `matches` (given its path under
// /proc) is open for writing.
template <class Matches>
bool AnyOpenForWriting(Matches matches) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (!found) {
    dirent* p = ::readdir(proc);
    if (!p) break;
    if (!AllDigits(p->d_name)) continue;
    const std::string pid = p->d_name;
    const std::string fdDir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;  // another user's process, or gone
    while (dirent* f = ::readdir(fds)) {
      if (!AllDigits(f->d_name) || !matches(fdDir + "/" + f->d_name)) continue;
      const int mode = AccessMode(pid, f->d_name);
      if (mode == O_WRONLY || mode == O_RDWR) {
        found = true;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

bool IsFileOpenForWriting(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  return AnyOpenForWriting([&target](const std::string& fd) {
    struct stat st {};
    // stat follows the descriptor's link to the open file itself, so a file opened through another
    // hard link matches too.
    return ::stat(fd.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
  });
}

bool IsFileOpenForWritingWithin(const std::string& dir) {
  std::string prefix = dir;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // The closing slash keeps "/a/bc" from counting as inside "/a/b".
  prefix += '/';
  std::string target(4096, '\0');
  return AnyOpenForWriting([&](const std::string& fd) {
    const ssize_t n = ::readlink(fd.c_str(), target.data(), target.size());
    // readlink adds no NUL, and the shared buffer may still hold the end of an earlier, longer
    // link. Requiring n to exceed the prefix length means only bytes of this link are compared.
    return n > 0 && static_cast<size_t>(n) > prefix.size() && target.compare(0, prefix.size(), prefix) == 0;
  });
}

}  // namespace platform
