/*
 * Builds the new installation completely in a hidden folder beside the target, then puts it in
 * place by rename. InstallRelease runs both checks first, so nothing is written for a path they
 * refuse; MakeSibling, CopyTree and, over an existing target, SwapIntoPlace follow in that order.
 * The sibling's path carries the state between them: first the half-made copy, after a swap the
 * old installation, and InstallRelease removes what is left there in either case. Failures leave
 * as exceptions, from Refuse, RefuseErrno or std::filesystem.
 */
#include "agent/uAppInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;

namespace agent {

namespace {

constexpr fs::perms ExecutableMode = static_cast<fs::perms>(0755);
constexpr fs::perms PlainFileMode = static_cast<fs::perms>(0644);

[[noreturn]] void Refuse(const std::string& why, const std::string& path) {
  throw TInstallError(why + ": \"" + path + "\"");
}

[[noreturn]] void RefuseErrno(const std::string& what, const std::string& path) {
  throw TInstallError(what + " \"" + path + "\": " + std::strerror(errno));
}

// Refuses "/opt//x" and "/opt/../x", whose normal forms differ from the text. A trailing slash
// needs its own test because lexically_normal keeps it. The overlap test in CheckTarget compares
// plain text and relies on this form.
bool IsNormalAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/' || path == "/") return false;
  if (path.back() == '/') return false;
  return fs::path(path).lexically_normal().string() == path;
}

bool IsPlainFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// With outer "/a/b", the path "/a/bc" is not inside, because its character at index 4 is "c" and
// not a slash. The length test keeps that index valid.
bool IsInside(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// Copies the tree `from` into the existing folder `to`: folders 0755, files
// 0755 when their owner may run them and 0644 otherwise, links as links.
// Anything else (a device, a pipe) stops the copy.
void CopyTree(const fs::path& from, const fs::path& to, bool top) {
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path name = entry.path().filename();
    if (top && name == ReleaseMarkerName) continue;
    const fs::path dest = to / name;
    const fs::file_status st = entry.symlink_status();
    if (fs::is_symlink(st)) {
      fs::copy_symlink(entry.path(), dest);
    } else if (fs::is_directory(st)) {
      fs::create_directory(dest);
      // Set outright, since the mode that create_directory gives is cut by the process's umask.
      fs::permissions(dest, ExecutableMode, fs::perm_options::replace);
      CopyTree(entry.path(), dest, false);
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(entry.path(), dest);
      const bool runnable = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
      fs::permissions(dest, runnable ? ExecutableMode : PlainFileMode, fs::perm_options::replace);
    } else {
      Refuse("Not a file or folder", entry.path().string());
    }
  }
}

// A new, empty, private folder beside `target`, named after it.
std::string MakeSibling(const fs::path& target, const char* kind) {
  // For "/opt/brelvo" and ".new-" the pattern is "/opt/.brelvo.new-XXXXXX", and mkdtemp overwrites
  // the six X in place with a unique ending. Lying in the target's own parent folder is what lets
  // a plain rename put the copy in place.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + kind + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) RefuseErrno("Cannot make a folder beside", target.string());
  return pattern;
}

// Puts `fresh` in place of the existing `target`; afterwards `fresh` holds
// the old installation. Both paths are in the same folder.
void SwapIntoPlace(const std::string& fresh, const std::string& target) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
  // These errors are taken to mean that the exchange is not supported here, and the fallback below
  // is tried; any other one is a real failure and ends the installation.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) RefuseErrno("Cannot replace", target);
  // A file system without an exchanging rename: two renames, undone when
  // the second fails.
  const std::string old = MakeSibling(target, ".old-");
  if (::rename(target.c_str(), old.c_str()) != 0) {
    ::rmdir(old.c_str());
    RefuseErrno("Cannot set aside", target);
  }
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    // The undoing rename may overwrite errno, which RefuseErrno reads for its message.
    const int err = errno;
    ::rename(old.c_str(), target.c_str());
    errno = err;
    RefuseErrno("Cannot replace", target);
  }
  if (::rename(old.c_str(), fresh.c_str()) != 0) {
    // `fresh` is gone now; the old installation is removed where it lies.
    std::error_code ec;
    fs::remove_all(old, ec);
  }
}

}  // namespace

// Without the test for an empty name, the marker would be looked up in the current folder.
bool IsReleaseRoot(const std::string& folder) {
  return !folder.empty() && IsPlainFile(fs::path(folder) / ReleaseMarkerName);
}

void CheckRelease(const std::string& source) {
  if (!IsNormalAbsolute(source)) Refuse("Not an absolute, plain path", source);
  if (!IsReleaseRoot(source)) Refuse("Not a release folder", source);
  for (const char* exe : {AgentExeName, AppExeName}) {
    const fs::path p = fs::path(source) / ProgramsFolderName / exe;
    if (!IsPlainFile(p)) Refuse("Program missing", p.string());
  }
}

void CheckTarget(const std::string& target, const std::string& source) {
  if (!IsNormalAbsolute(target)) Refuse("Not an absolute, plain path", target);
  if (target == source || IsInside(target, source) || IsInside(source, target))
    Refuse("The installation folder overlaps the release folder", target);
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  if (!fs::exists(st)) {
    // fs::status follows links, so a dangling one looks missing above; symlink_status sees the
    // link itself.
    if (fs::exists(fs::symlink_status(target, ec))) Refuse("A broken link stands at the installation folder", target);
    return;
  }
  if (!fs::is_directory(st)) Refuse("Not a folder", target);
  if (fs::is_empty(target, ec) && !ec) return;
  if (!IsPlainFile(fs::path(target) / ProgramsFolderName / AgentExeName))
    Refuse("The folder holds other things than an installation of the program", target);
}

void InstallRelease(const std::string& source, const std::string& target, std::ostream& out) {
  CheckRelease(source);
  CheckTarget(target, source);
  const fs::path targetPath(target);
  std::error_code ec;
  if (!fs::is_directory(targetPath.parent_path(), ec)) fs::create_directories(targetPath.parent_path());

  const std::string fresh = MakeSibling(targetPath, ".new-");
  bool placed = false;
  try {
    CopyTree(source, fresh, true);
    out << "Set Attributes" << std::endl;
    for (const char* exe : {AgentExeName, AppExeName})
      fs::permissions(fs::path(fresh) / ProgramsFolderName / exe, ExecutableMode, fs::perm_options::replace);
    out << "Set Attributes - end" << std::endl;
    // mkdtemp made this folder with mode 0700. It is opened to other users only now, when the copy
    // is complete and about to be put in place.
    fs::permissions(fresh, ExecutableMode, fs::perm_options::replace);

    if (fs::exists(fs::symlink_status(targetPath, ec))) {
      SwapIntoPlace(fresh, target);
    } else if (::rename(fresh.c_str(), target.c_str()) != 0) {
      RefuseErrno("Cannot put in place", target);
    }
    placed = true;
  } catch (...) {
    if (!placed) fs::remove_all(fresh, ec);
    throw;
  }
  // `fresh` now holds the old installation, if there was one.
  fs::remove_all(fresh, ec);
}

}  // namespace agent
