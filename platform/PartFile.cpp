/*
 * Gives a file its full length up front, then moves bytes at explicit offsets, so one descriptor
 * serves many threads without a shared position. Open sets the descriptor and path that PWrite
 * uses; a failure comes back as an errno value, except in PRead, which answers -1. Apart from the
 * class, two path helpers swap names and take change stamps.
 */
#include "platform/PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex GWriteFaultLock;
std::function<int(const std::string&)> GWriteFault;  // guarded by GWriteFaultLock
std::atomic<bool> GWriteFaultSet{false};

int WriteFault(const std::string& path) {
  // Without a hook a write costs one atomic load and no lock.
  if (!GWriteFaultSet.load(std::memory_order_relaxed)) return 0;
  std::function<int(const std::string&)> fault;
  {
    std::lock_guard<std::mutex> g(GWriteFaultLock);
    // Copied out so that the hook runs with the lock released and may itself install another.
    fault = GWriteFault;
  }
  return fault ? fault(path) : 0;
}

}  // namespace

void TEST_SetWriteFaults(std::function<int(const std::string& path)> fault) {
  std::lock_guard<std::mutex> g(GWriteFaultLock);
  GWriteFaultSet = static_cast<bool>(fault);
  GWriteFault = std::move(fault);
}

TPartFile::~TPartFile() { Close(); }

int TPartFile::Open(const std::string& path, int64_t size) {
  Close();
  // Asked before the open, so a simulated failure creates no file.
  if (int err = WriteFault(path); err != 0) return err;
  // The file becomes the user's once complete: its mode follows the umask,
  // as a folder's does. While partial it lies in the private temporary folder.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno ? errno : EINVAL;
    ::close(fd);
    return err;
  }
  if (st.st_size > size && ::ftruncate(fd, size) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  if (size > st.st_size) {
    // Reserved blocks: a full disk shows now, not halfway through.
    int err = ::posix_fallocate(fd, 0, size);
    // Where blocks cannot be reserved, only the length is set, and a full disk shows up later in
    // PWrite.
    if (err == EOPNOTSUPP || err == EINVAL) err = ::ftruncate(fd, size) == 0 ? 0 : errno;
    if (err != 0) {
      ::close(fd);
      return err;
    }
  }
  // Set only on success: after a failed Open the object stays closed.
  FFd = fd;
  FPath = path;
  return 0;
}

void TPartFile::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

int TPartFile::PWrite(int64_t offset, const void* data, int64_t count) {
  if (int err = WriteFault(FPath); err != 0) return err;
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    // A short write goes on where it stopped: 60 of 100 bytes written leaves 40 at offset + 60.
    ssize_t n = ::pwrite(FFd, p, static_cast<size_t>(count), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    offset += n;
    count -= n;
  }
  return 0;
}

int64_t TPartFile::PRead(int64_t offset, void* data, int64_t count) {
  for (;;) {
    ssize_t n = ::pread(FFd, data, static_cast<size_t>(count), offset);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

int RenameExchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

TFileStamp StampOf(const std::string& path) {
  TFileStamp s;
  struct stat st {};
  // Any failure gives the default stamp, so two missing files compare equal.
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.Exists = true;
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = st.st_size;
  s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace platform
