// Moving files and folders without replacing anything.
//
// A move within one file system is a rename with the no-replace flag; across
// file systems the item is copied (links copied as links, never followed)
// under a temporary name beside the target, each file synced, the copy
// compared with the original (names, kinds, sizes, bytes, link targets),
// renamed into place, and only then removed from its old place. A failed or
// differing copy is removed and the original stays whole: never two half
// trees.
//
// Thread-safe: works on the file system only.
#pragma once

#include <functional>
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

// ---- test hooks: a fault in the file system on demand. Not for the program.
// `rename` answers instead of the system's rename when it returns non-zero
// (an errno value, e.g. EXDEV for a move across file systems); `afterCopy`
// sees the finished copy before it is compared. Empty functions: none.
void TEST_SetMoveFaults(std::function<int(const std::string& from, const std::string& to)> rename,
                        std::function<void(const std::string& copy)> afterCopy);

}  // namespace platform
