#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace platform {

namespace {
void SyncFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void CopyTree(const fs::path& from, const fs::path& to) {
  auto st = fs::symlink_status(from);
  if (fs::is_symlink(st)) {
    fs::copy_symlink(from, to);
  } else if (fs::is_directory(st)) {
    fs::create_directory(to, from);
    for (const auto& e : fs::directory_iterator(from)) CopyTree(e.path(), to / e.path().filename());
  } else {
    fs::copy_file(from, to);
    SyncFile(to);
  }
}
}  // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the flag: refuse an existing target, then rename.
  if (fs::exists(fs::symlink_status(to))) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void CopyTreeSynced(const std::string& from, const std::string& to) { CopyTree(from, to); }

std::string MoveItem(const std::string& from, const std::string& to) {
  int err = RenameNoReplace(from, to);
  if (err == 0) return {};
  if (err != EXDEV) return SystemErrorText(err);
  static std::atomic<unsigned> serial{0};
  const std::string tmp = to + ".~move" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
  try {
    CopyTree(from, tmp);
    err = RenameNoReplace(tmp, to);
    if (err != 0) throw std::runtime_error(SystemErrorText(err));
    fs::remove_all(from);
    return {};
  } catch (const std::exception& e) {
    std::error_code ignore;
    fs::remove_all(tmp, ignore);
    return e.what();
  }
}

namespace {

// Writes a synced temporary file beside `path`: 0 with its name in `tmp`, or
// the errno value (nothing left behind).
int WriteTemporary(const std::string& path, const std::string& contents, std::string& tmp) {
  tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errno;
  int err = 0;
  for (size_t done = 0; done < contents.size() && err == 0;) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n >= 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR)
      err = errno;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(tmp.c_str());
  return err;
}

}  // namespace

void WriteFileReplacing(const std::string& path, const std::string& contents) {
  std::string tmp;
  int err = WriteTemporary(path, contents, tmp);
  // A file rewritten keeps its mode (a bookmarks file others may read).
  struct stat old {};
  if (err == 0 && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::chmod(tmp.c_str(), old.st_mode & 07777) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
  }
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
  }
  if (err != 0) throw std::runtime_error("Unable to write " + path + ": " + SystemErrorText(err));
}

int ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      contents.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  if (err != 0) contents.clear();
  return err;
}

int WriteFileNoReplace(const std::string& path, const std::string& contents) {
  std::string tmp;
  int err = WriteTemporary(path, contents, tmp);
  if (err != 0) return err;
  err = RenameNoReplace(tmp, path);
  if (err != 0) ::unlink(tmp.c_str());
  return err;
}

}  // namespace platform
