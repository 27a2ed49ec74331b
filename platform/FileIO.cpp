/*
 * Wraps POSIX file calls so that failures come back as plain results, in many cases an errno
 * value. The functions that write, sync, rename, open or create ask Fault before the system call,
 * and a non-zero answer from the installed hook takes that call's place. That hook, guarded by its
 * mutex, is the state they share.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace platform {

namespace {

std::mutex GFaultLock;
std::function<int(TFileStep, const std::string&)> GFault;  // guarded by GFaultLock

int Fault(TFileStep step, const std::string& path) {
  // The hook is copied under the lock and called after the lock is released, so a hook may itself
  // use these functions without deadlocking on the non-recursive mutex.
  std::function<int(TFileStep, const std::string&)> fault;
  {
    std::lock_guard<std::mutex> g(GFaultLock);
    fault = GFault;
  }
  return fault ? fault(step, path) : 0;
}

}  // namespace

int WriteFileDurably(const std::string& path, const std::string& contents) {
  std::string tmp = path + ".XXXXXX";
  // mkstemp replaces the six X characters in place, so tmp then holds the real name that the
  // rename and the unlink need.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errno;
  int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  if (err == 0) err = Fault(TFileStep::Write, path);
  // A write may take only part: of 10 bytes it may accept 4, then the next round asks for 6 from
  // position 4. An interrupted call changes neither done nor err, so it is repeated.
  for (size_t done = 0; done < contents.size() && err == 0;) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0)
      err = EIO;
    else if (errno != EINTR)
      err = errno;
  }
  if (err == 0) err = Fault(TFileStep::Sync, path);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Closing happens after a failure too, but an earlier error is kept as the one to report.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = Fault(TFileStep::Rename, path);
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return err;
  }
  // The rename itself made durable.
  const int dir = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

int OpenForReading(const std::string& path) {
  if (const int fault = Fault(TFileStep::Open, path); fault != 0) {
    // The fault goes through errno so that callers see the same result as from a failed open.
    errno = fault;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void AdviseSequentialRead(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

ssize_t ReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void CloseFile(int fd) { ::close(fd); }

int RenameReplacing(const std::string& from, const std::string& to) {
  if (const int fault = Fault(TFileStep::Rename, to); fault != 0) return fault;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int MakeDirectory(const std::string& path, unsigned mode) {
  if (const int fault = Fault(TFileStep::MakeDirectory, path); fault != 0) return fault;
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

bool MakePrivateFolder(const std::string& path) {
  if (const int err = MakeDirectory(path, 0700); err != 0 && err != EEXIST) return false;
  // Zeroed st is filled by lstat, which doesn't follow a link at the path, so a link to a folder
  // fails the S_ISDIR test.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // For mode 0750, masking with 077 leaves 050, so the mode is set to 0700; for 0700 it leaves 0
  // and nothing is changed.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

int CreateNewFile(const std::string& path) {
  if (const int fault = Fault(TFileStep::Create, path); fault != 0) return fault;
  // O_EXCL makes the test for an existing name and the creation one step.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool IsOwnClosedFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

int SyncFileToDisk(const std::string& path) {
  if (const int fault = Fault(TFileStep::Sync, path); fault != 0) return fault;
  // Syncing needs no write access, so a read-only descriptor is enough. A link as the last path
  // component makes the open fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

void TEST_SetFileFault(std::function<int(TFileStep step, const std::string& path)> fault) {
  std::lock_guard<std::mutex> g(GFaultLock);
  GFault = std::move(fault);
}

}  // namespace platform
