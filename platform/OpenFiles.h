// Whether some process holds a file open for writing, read from /proc.
//
// Only the processes whose descriptors this user may read are seen (the
// user's own); a file written by another user's process reads as not open.
//
// Thread-safe: reads /proc only.
#pragma once

#include <string>

namespace platform {

// True when a descriptor of a readable process refers to the file at `path`
// (the same device and inode) and was opened for writing or reading and
// writing. False for a missing file or a folder.
bool IsFileOpenForWriting(const std::string& path);

// True when a descriptor of a readable process opened for writing (or
// reading and writing) refers to a file at any depth below the folder at
// `dir`, by the path the descriptor shows.
bool IsFileOpenForWritingWithin(const std::string& dir);

}  // namespace platform
