// A file written at positions by several threads at once: the temporary
// file of a download, each segment writing its own byte range.
//
// Threading: PWrite and PRead may run on any number of threads at once
// (positional calls, no shared file position); Open and Close belong to the
// owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class TPartFile {
 public:
  TPartFile() = default;
  ~TPartFile();
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  // Opens `path` for reading and writing (created with mode 0600 when
  // missing; a symbolic link is never followed) and gives it `size` bytes:
  // a shorter file is extended with reserved blocks, a longer one cut.
  // 0 or the errno value (ENOSPC when the disk cannot hold it).
  int Open(const std::string& path, int64_t size);
  void Close();
  bool IsOpen() const { return FFd >= 0; }

  // Writes all `count` bytes at `offset`; 0 or the errno value.
  int PWrite(int64_t offset, const void* data, int64_t count);
  // Reads up to `count` bytes at `offset`: the count read, -1 on failure.
  int64_t PRead(int64_t offset, void* data, int64_t count);

 private:
  int FFd = -1;
  std::string FPath;
};

// ---- test hook: a write that fails on demand. Not for the program.
// `fault` sees the path of each part file opened or written and answers 0 to
// go on or an errno value (ENOSPC for a full disk) that Open or PWrite then
// returns. An empty function: none.
void TEST_SetWriteFaults(std::function<int(const std::string& path)> fault);

// Exchanges two existing names in one step: 0 or the errno value (EINVAL or
// ENOSYS where the file system cannot).
int RenameExchange(const std::string& a, const std::string& b);

// Identity and state of a file, to tell whether it changed in between.
struct TFileStamp {
  bool Exists = false;
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0;
  int64_t MTimeNs = 0;  // modification time, ns since the epoch
  bool operator==(const TFileStamp&) const = default;
};
// The stamp of `path` itself (a symbolic link is not followed).
TFileStamp StampOf(const std::string& path);

}  // namespace platform
