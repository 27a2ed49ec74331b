/*
 * Moves, copies, reads and writes whole files or trees, with new content built under a temporary
 * name and then renamed into place. MoveItem tries RenameNoReplace first and, on EXDEV, runs
 * CopyTree, VerifyTree and a second RenameNoReplace before it removes the original. The two
 * whole-file writers share WriteTemporary and differ in whether the final rename may replace a
 * target. The test hooks are the shared state, guarded by one mutex.
 */
#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>
#include <algorithm>
#include <stdexcept>

#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex GFaultLock;
std::function<int(const std::string&, const std::string&)> GRenameFault;  // guarded by GFaultLock
std::function<void(const std::string&)> GAfterCopy;                      // guarded by GFaultLock

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // The last read of a file usually comes up short and sets the fail state, so the byte counts,
    // not the stream state, tell how much there is to compare.
    const std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    // Two equal files of 70000 bytes match on 65536 bytes, then on 4464 with both streams at their
    // end. At exactly 65536 bytes, a second round reads 0 from both and ends the loop.
    if (na == 0 || fa.eof() || fb.eof()) return fa.eof() == fb.eof();
  }
}

// The copy holds exactly what the original holds; raises when it does not.
void VerifyTree(const fs::path& from, const fs::path& to) {
  // The status of the item itself is taken, so a link is compared by its target text and not by
  // what it points to.
  const auto sf = fs::symlink_status(from);
  const auto st = fs::symlink_status(to);
  auto differ = [&] { throw std::runtime_error("The copy of " + from.string() + " differs from the original"); };
  if (sf.type() != st.type()) differ();
  if (fs::is_symlink(sf)) {
    if (fs::read_symlink(from) != fs::read_symlink(to)) differ();
  } else if (fs::is_directory(sf)) {
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(from)) {
      VerifyTree(e.path(), to / e.path().filename());
      ++count;
    }
    size_t copied = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(to)) ++copied;
    // The loop over the original finds missing entries, and the count finds extra ones: with a and
    // b in the original and a, b and c in the copy, both lookups pass but 2 differs from 3.
    if (count != copied) differ();
  } else if (fs::is_regular_file(sf)) {
    if (fs::file_size(from) != fs::file_size(to) || !SameBytes(from, to)) differ();
  }
}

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
    // Without this branch a link would reach copy_file, which follows it and copies the target's
    // content.
    fs::copy_symlink(from, to);
  } else if (fs::is_directory(st)) {
    // Passing from as the second argument gives the new folder the attributes of the original one.
    fs::create_directory(to, from);
    for (const auto& e : fs::directory_iterator(from)) CopyTree(e.path(), to / e.path().filename());
  } else {
    // With no options given, copy_file raises when the target already exists, so it doesn't
    // overwrite a file.
    fs::copy_file(from, to);
    SyncFile(to);
  }
}
}  // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
  {
    std::lock_guard<std::mutex> g(GFaultLock);
    // The hook runs while the lock is held, so it must not call RenameNoReplace, MoveItem or
    // TEST_SetMoveFaults itself, or the thread would block on its own lock.
    if (GRenameFault)
      if (int fault = GRenameFault(from, to); fault != 0) return fault;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // EINVAL can also mean that a folder is being moved into itself; the plain rename below then
  // reports it again.
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the flag: refuse an existing target, then rename.
  if (fs::exists(fs::symlink_status(to))) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void CopyTreeSynced(const std::string& from, const std::string& to) { CopyTree(from, to); }

std::string MoveItem(const std::string& from, const std::string& to) {
  int err = RenameNoReplace(from, to);
  if (err == 0) return {};
  // Only a move across file systems is worth a copy; other errors, such as EEXIST, go back to the
  // caller as text.
  if (err != EXDEV) return SystemErrorText(err);
  static std::atomic<unsigned> serial{0};
  // The process id and the atomic counter keep names apart between processes and threads: the
  // third copy made by process 812 for /b/x is /b/x.~move812_3.
  const std::string tmp = to + ".~move" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
  try {
    CopyTree(from, tmp);
    std::function<void(const std::string&)> afterCopy;
    {
      std::lock_guard<std::mutex> g(GFaultLock);
      afterCopy = GAfterCopy;
    }
    if (afterCopy) afterCopy(tmp);
    VerifyTree(from, tmp);
    // The target may have appeared during the copy, so this rename refuses to replace it too. It
    // asks the rename hook again, now with tmp as the source, so a hook that answers EXDEV to each
    // call makes the move fail here.
    err = RenameNoReplace(tmp, to);
    if (err != 0) throw std::runtime_error(SystemErrorText(err));
    // The whole copy is in place: what cannot be removed of the original is
    // a leftover, not a failed move.
    std::error_code ignore;
    fs::remove_all(from, ignore);
    return {};
  } catch (const std::exception& e) {
    // Failures in the copy, the comparison or the second rename arrive here before any of the
    // original has been removed, so only the temporary copy is deleted.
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
  // A failed close counts as a failed write, unless an earlier error is already set.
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
  // The mode is set before the rename, so the file doesn't show up under its name with the
  // narrower temporary mode. Masking with 07777 drops the file type: 0100644 becomes 0644. With no
  // old file, the mode from mkstemp stays.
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
  // Cleared here and again after a read error, so the caller doesn't get old or partial data along
  // with an error.
  contents.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Opening a folder read-only can succeed; it's then the read that fails, with EISDIR.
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
  // WriteTemporary cleans up after its own failures only; once it has succeeded, removing tmp is
  // up to this function.
  if (err != 0) ::unlink(tmp.c_str());
  return err;
}

void TEST_SetMoveFaults(std::function<int(const std::string& from, const std::string& to)> rename,
                        std::function<void(const std::string& copy)> afterCopy) {
  // Both hooks are replaced together, so an empty argument switches off the hook set before.
  std::lock_guard<std::mutex> g(GFaultLock);
  GRenameFault = std::move(rename);
  GAfterCopy = std::move(afterCopy);
}

}  // namespace platform
