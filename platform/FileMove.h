// Moving files and folders without replacing anything.
//
// A move within one file system is a rename with the no-replace flag; across
// file systems the item is copied (links copied as links, never followed)
// under a temporary name beside the target, each file synced, renamed into
// place, and only then removed from its old place.
//
// Thread-safe: works on the file system only.
#pragma once

#include <string>

namespace platform {

// rename without replacing an existing target: 0 or the errno value.
int RenameNoReplace(const std::string& from, const std::string& to);

// Copies a tree without following links, syncing each file; raises
// std::filesystem::filesystem_error on failure.
void CopyTreeSynced(const std::string& from, const std::string& to);

// Moves `from` to `to` (see above); "" or the failure's text.
std::string MoveItem(const std::string& from, const std::string& to);

// Writes `contents` as the whole file `path`: under a unique temporary name
// in the same folder (mode 0600, or the mode of the file it replaces),
// synced, then renamed over the target, so a
// crash or a concurrent reader never sees half a file. Raises
// std::runtime_error with the system's reason; the old file then stays.
void WriteFileReplacing(const std::string& path, const std::string& contents);

// Reads the whole file: 0, or the errno value (ENOENT when it is missing,
// EISDIR for a folder).
int ReadWholeFile(const std::string& path, std::string& contents);

// Writes `contents` as the new file `path` the same way, but never over an
// existing one: 0, EEXIST when the name is taken, or another errno value.
int WriteFileNoReplace(const std::string& path, const std::string& contents);

}  // namespace platform
