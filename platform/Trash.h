// The user's trash: the freedesktop.org home trash.
//
// Layout: <trash>/files/<name> holds the item, <trash>/info/<name>.trashinfo
// records where it came from:
//   [Trash Info]
//   Path=<absolute original path, percent-encoded>
//   DeletionDate=YYYY-MM-DDThh:mm:ss
// The trash folder is $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
// A name already in the trash is reserved anew with an exclusive create of its
// info file ("a.txt", then "a.txt.2", "a.txt.3", ...), so two threads never
// trash onto the same name. An item on another file system is copied in,
// synced, and then removed from its place.
//
// Thread-safe: every call works on the file system only.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct TTrashEntry {
  std::string Name;          // name inside files/
  std::string FilesPath;     // <trash>/files/<Name>
  std::string OriginalPath;  // decoded Path= of the info file
  std::string DeletionDate;  // as written
};

// The home trash folder (without a trailing "/").
std::string TrashDir();

// Moves the file or folder to the trash. On success `trashedName` receives
// its name in files/. False (with the system's text in `error`) when it
// could not be moved; the item then stays where it was.
bool MoveToTrash(const std::string& path, std::string* trashedName = nullptr,
                 std::string* error = nullptr);

// The items in the trash (an empty trashDir means TrashDir()).
std::vector<TTrashEntry> ListTrash(const std::string& trashDir = {});

// Puts an item back at `toPath` without replacing anything there; false when
// the folder that is to hold it is missing or the name is taken.
bool RestoreFromTrash(const TTrashEntry& entry, const std::string& toPath);

// With toRecycle: moves the item to the trash. Without: deletes the file, or
// the folder with everything in it, for good (symbolic links are removed,
// never followed). True on success; false when nothing was removed. Moved to
// the trash, the item's path there goes to `trashedPath` when given.
bool DeleteToRecycleBin(const std::string& path, bool toRecycle, std::string* trashedPath = nullptr);

}  // namespace platform
