// The plain file calls of the layers above, in one place: writing a whole
// file durably, reading a file piece by piece, renaming, making a folder. A
// test can make one of them fail (a full disk, a failed sync, a refused
// rename) and see what the caller does with it.
//
// Thread-safe: works on the file system only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Writes `contents` as the whole file `path`: under a unique temporary name
// beside it (mode 0600), synced, renamed over the target, then the folder
// synced, so the file is the old one or the whole new one. 0, or the errno
// value of the step that failed (the temporary file is gone, the old file
// stays).
int WriteFileDurably(const std::string& path, const std::string& contents);

// Opens the file for reading: its descriptor, or -1 with errno set.
int OpenForReading(const std::string& path);
// Reads up to `size` bytes at `offset` (again when interrupted): the bytes
// read, 0 at the end, -1 with errno set.
ssize_t ReadAt(int fd, char* buffer, size_t size, int64_t offset);
void CloseFile(int fd);

// Renames over an existing target: 0 or the errno value.
int RenameReplacing(const std::string& from, const std::string& to);
// Makes one folder: 0 or the errno value (EEXIST when it is there).
int MakeDirectory(const std::string& path, unsigned mode);
// Makes (or checks) a private folder: a real folder of this user's own,
// mode 0700 (an existing one open to others is closed). False when it is
// not or cannot be made so.
bool MakePrivateFolder(const std::string& path);
// Creates a new empty file (mode 0600), never over an existing name nor
// through a link: 0, EEXIST when the name is taken, or another errno value.
int CreateNewFile(const std::string& path);
// Tells the system a file just opened is read from start to end.
void AdviseSequentialRead(int fd);
// The path is a folder (not a link to one) of this user's own that no one
// else may enter.
bool IsOwnClosedFolder(const std::string& path);
// Syncs what was written to the file to the disk: 0 or the errno value.
int SyncFileToDisk(const std::string& path);

// ---- test hooks: a fault on demand. Not for the program.
enum class TFileStep { Write, Sync, Rename, Open, MakeDirectory, Create };
// `fault` is asked before each step with the path it works on; a non-zero
// answer (an errno value, e.g. ENOSPC or EIO) is that step's result instead
// of the system's. An empty function: none.
void TEST_SetFileFault(std::function<int(TFileStep step, const std::string& path)> fault);

}  // namespace platform
