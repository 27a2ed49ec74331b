// Folder listings, the removal of the service folders, the choice of a
// download folder and the search of the user's trash.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/AppPlatform.h"
#include "platform/Stream.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace {

// Must keep a "." in it: RemoveTempCacheDirs passes over names without one before it compares them
// with this constant.
constexpr const char* kServiceFolderName = ".qvz";

// Stops at one character so that the root "/" survives; "/a//" becomes "/a" and an empty text
// stays empty.
std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Expand(const std::string& path) { return StripSlash(TMyProc::ExtFileName(path)); }

// The entry itself, links not followed.
bool LStat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// False for a link to a folder, unlike DirExists. The walks test each entry with this one, which
// keeps them inside the tree and out of link cycles.
bool IsRealDir(const std::string& path) {
  struct stat st {};
  return LStat(path, st) && S_ISDIR(st.st_mode);
}

// Follows links, so a starting folder that is itself a link to a folder is accepted.
bool DirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a folder, without "." and "..", in directory order. Raises
// TLocalException when the folder cannot be read.
std::vector<std::string> ReadNames(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) throw TLocalException(platform::SystemErrorText(errno), folder);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

// The shell pattern "*.*": names holding a ".", a leading one included.
bool MatchesStarDotStar(const std::string& name) { return name.find('.') != std::string::npos; }

// Logs a failure that carries a message; silent ones pass without a line.
void LogWithText(const char* place) {
  // Rethrows the exception being handled to learn its type, so this may be called only from inside
  // a catch block; elsewhere the bare throw would end the program.
  try {
    throw;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException(place, &e);
  } catch (...) {
    TLog::AddCurrentException(place);
  }
}

// Whether `folder` is there now or could be made with its parents.
bool ExistsOrCreated(const std::string& folder) {
  if (DirExists(folder)) return true;
  // With the error code passed in, a failed creation is reported through ec instead of raised; the
  // second DirExists then confirms that a folder really stands there.
  std::error_code ec;
  fs::create_directories(folder, ec);
  return !ec && DirExists(folder);
}

std::string AppFolder() { return TMyProc::MyExtractFileDir(platform::AppPlatform().ExecutablePath()); }

// Appends each folder before its contents: with "a" holding "b", and "c" read after "a", the
// result is a, a/b, c. An unreadable folder at any depth raises out of the whole recursion, and
// what was appended before stays in `out`.
void CollectSubDirs(const std::string& folder, std::vector<std::string>& out, bool getTempFiles, bool all) {
  for (const auto& name : ReadNames(folder)) {
    const std::string path = folder + "/" + name;
    if (!IsRealDir(path)) continue;  // files, and links never followed
    // Skipping here comes before the recursion, so everything below a hidden or temporary folder
    // is left out too.
    if (!getTempFiles && (TMyProc::CheckIfTempFile(name, folder) || TMyProc::IsFileHidden(path, false)))
      continue;
    out.push_back(path);
    if (all) CollectSubDirs(path, out, getTempFiles, all);
  }
}

}  // namespace

// The list is added to, never cleared. A failure is only logged, so the caller may be left with a
// partial list and no sign of it.
void TLocalProc::GetSubDirs(const std::string& tdirName, std::vector<std::string>* subDirList, bool getTempFiles,
                            bool IncludeAll) {
  try {
    if (!subDirList) return;
    const std::string folder = Expand(tdirName);
    if (!DirExists(folder)) return;
    CollectSubDirs(folder, *subDirList, getTempFiles, IncludeAll);
  } catch (...) {
    LogWithText("TLocalProc.GetSubDirs");
  }
}

namespace {
// Raises when a folder cannot be read.
bool IsDirEmptyOrRaise(const std::string& folder, bool allowEmptySubDirs) {
  for (const auto& name : ReadNames(folder)) {
    const std::string path = folder + "/" + name;
    if (!allowEmptySubDirs || !IsRealDir(path)) return false;  // a link counts as an entry
    // Reached only when empty sub-folders are allowed, hence the fixed true. One file at any depth
    // makes the whole tree non-empty: "a/b" with nothing in "b" is empty, "a/b/x.txt" is not.
    if (!IsDirEmptyOrRaise(path, true)) return false;
  }
  return true;
}
}  // namespace

bool TLocalProc::IsDirEmpty(const std::string& path, bool AllowEmptySubDirs) {
  try {
    const std::string folder = Expand(path);
    struct stat st {};
    if (!LStat(folder, st)) {
      // Only a missing entry counts as empty. Other errors, such as a denied parent folder, go to
      // the catch below and give false.
      if (errno == ENOENT) return true;
      throw TLocalException(platform::SystemErrorText(errno), folder);
    }
    // An unreadable folder is not empty: the callers delete empty ones.
    return IsDirEmptyOrRaise(folder, AllowEmptySubDirs);
  } catch (...) {
    LogWithText("TLocalProc.IsDirEmpty");
    return false;
  }
}

void TLocalProc::RemoveTempCacheDirs(const std::string& directory) {
  try {
    // Caught at the end of this same method, so the caller sees no exception, only a log line.
    if (directory.empty()) throw TLocalException("Directory path is empty");
    const std::string folder = Expand(directory);
    if (!DirExists(folder)) return;
    // The names are all read before anything is deleted, so the deletions cannot disturb an open
    // directory listing.
    for (const auto& name : ReadNames(folder)) {
      // Applies to the folders on the way down as well: ".qvz" is reached inside "a.b" but not
      // inside "docs".
      if (!MatchesStarDotStar(name)) continue;
      const std::string path = folder + "/" + name;
      if (!IsRealDir(path)) continue;
      if (name == kServiceFolderName) {
        // No synchronised folder: nothing is registered as expected, the
        // folder monitor leaves the service folder alone anyway.
        try {
          (void)MyDeleteDir(path, static_cast<TSyncFolder*>(nullptr), false);
        } catch (...) {
          LogWithText("TLocalProc.RemoveTempCacheDirs(first)");
        }
      } else {
        // The nested call catches its own failures, so one unreadable sub-folder does not stop the
        // work on its siblings.
        RemoveTempCacheDirs(path);
      }
    }
  } catch (...) {
    LogWithText("TLocalProc.RemoveTempCacheDirs(second)");
  }
}

bool TLocalProc::CreateDestinationDir(std::string& dirName) {
  // Both an uninstalled service and one that returns no value leave `options` false, and the
  // second attempt below is then skipped.
  auto defaultOf = FoundationServices().DefaultDownloadDirectory;
  const std::optional<std::string> configured = defaultOf ? defaultOf() : std::nullopt;
  const bool options = configured.has_value();
  const std::string defaultDir = configured.value_or(std::string());
  // Compares the text as the caller gave it, so it must run before dirName is overwritten with the
  // expanded path. A request equal to the default goes straight on to "Downloads" when it fails.
  const bool isDefault = options && dirName == defaultDir;
  try {
    dirName = Expand(dirName);
    if (ExistsOrCreated(dirName)) return true;
  } catch (...) {
    LogWithText("TLocalProc.CreateDestinationDir_1");
  }
  if (!isDefault && options) {
    try {
      std::string d = defaultDir;
      // A default without any "/" is a bare name and is placed beside the application.
      if (d.find('/') == std::string::npos) d = TMyProc::ToPath(AppFolder(), d);
      dirName = Expand(d);
      if (ExistsOrCreated(dirName)) return true;
    } catch (...) {
      LogWithText("TLocalProc.CreateDestinationDir_2");
    }
  }
  try {
    dirName = TMyProc::ToPath(AppFolder(), "Downloads");
    return ExistsOrCreated(dirName);
  } catch (...) {
    LogWithText("TLocalProc.CreateDestinationDir_3");
    return false;
  }
}

std::string TLocalProc::FindFSObjInOSRecycleBin(const std::string& path, bool IsDir, const std::string& PathToFind) {
  try {
    const std::string name = TMyProc::ExtractFileName(StripSlash(path));
    const std::string trash = PathToFind.empty() ? platform::TrashDir() + "/files" : Expand(PathToFind);
    if (!DirExists(trash)) return {};
    int count = 0;
    std::string last;
    // Counts names that begin with the wanted one. For "a.txt": alone it is found; with
    // "a.txt.bak" beside it the count is 2 and nothing is returned; "a.txt.bak" alone gives a
    // count of 1 but fails the equality test below.
    auto consider = [&](const std::string& candidate) {
      if (candidate.compare(0, name.size(), name) != 0) return;
      ++count;
      last = candidate;
    };
    if (IsDir) {
      std::vector<std::string> dirs;
      // Hidden and temporary folders are left out, so they are never found. GetSubDirs logs its
      // own failure, which then looks like an empty trash.
      GetSubDirs(trash, &dirs, false, false);
      for (const auto& d : dirs) {
        consider(TMyProc::ExtractFileName(d));
        if (count > 1) break;
      }
    } else {
      for (const auto& entry : ReadNames(trash)) {
        // A file whose name has no "." is not considered; a link to a folder is treated as a file
        // here.
        if (!MatchesStarDotStar(entry) || IsRealDir(trash + "/" + entry)) continue;
        consider(entry);
        if (count > 1) break;
      }
    }
    // Several candidates (renamed duplicates, longer names) mean "not found".
    if (count != 1 || last != name) return {};
    return TMyProc::ToPath(trash, last);
  } catch (...) {
    LogWithText("TLocalProc.FindFSObjInOSRecycleBin");
    return {};
  }
}

bool TLocalProc::IsFSObjInOSRecycleBin(const std::string& path, bool IsDir, const std::string& PathToFind) {
  try {
    return !FindFSObjInOSRecycleBin(path, IsDir, PathToFind).empty();
  } catch (...) {
    LogWithText("TLocalProc.IsFileInOSRecycleBin");
    return false;
  }
}

bool TLocalProc::RestoreFSObjFromRecycleBin(const std::string& path, bool IsDir) {
  try {
    // A failed search also comes back as an empty path, so it ends in the same false as an item
    // that is not there.
    const std::string found = FindFSObjInOSRecycleBin(path, IsDir, "");
    if (found.empty()) return false;
    platform::TTrashEntry entry;
    entry.Name = TMyProc::ExtractFileName(found);
    entry.FilesPath = found;
    if (!platform::RestoreFromTrash(entry, Expand(path)))
      throw TLocalException("Unable to restore the item from the trash", path);
    return true;
  } catch (...) {
    LogWithText("TLocalProc.RestoreFSObjFromRecycleBin");
    return false;
  }
}

// For "Readme.txt" in a folder holding "Readme.txt" and "README.TXT", only the second is returned.
// A folder that cannot be opened gives an empty list without a log line.
std::vector<std::string> TLocalProc::CaseClashes(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  DIR* d = ::opendir(Expand(dir).c_str());
  if (!d) return found;
  const std::string folded = Utf8CaseFold(name);
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry != name && entry != "." && entry != ".." && Utf8CaseFold(entry) == folded) found.push_back(entry);
  }
  ::closedir(d);
  return found;
}
