// File streams for the transfer engine: TMD5FileStream hashes what goes
// through it; TMemoryFileStream collects small writes in a memory buffer and
// writes them to the file in blocks of at least 64 KiB.
//
// Threading: one thread at a time. A TMemoryFileStream must be destroyed (or
// flushed by a read, a size query or a seek) before another stream reads the
// same file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uMD5.h"
#include "platform/Stream.h"

class TMD5FileStream : public TMD5Counter {
 public:
  TMD5FileStream(const std::string& fileName, uint32_t mode,
                 uint32_t rights = platform::DefaultFileRights);
  ~TMD5FileStream() override;

 private:
  std::unique_ptr<platform::TFileStream> FFileStream;
};

class TMemoryFileStream : public platform::TStream {
 public:
  static constexpr int64_t MinBufSize = 65536;

  TMemoryFileStream(const std::string& fileName, uint32_t mode, int64_t bufSize);
  TMemoryFileStream(const std::string& fileName, uint32_t mode, uint32_t rights, int64_t bufSize);
  // Flushes; a failure to flush is swallowed here (call Flush first to see it).
  ~TMemoryFileStream() override;

  // The buffer capacity: `size`, but at least MinBufSize.
  void SetBufSize(int64_t size);
  int64_t BufSize() const { return static_cast<int64_t>(FBuf.size()); }
  int64_t Buffered() const { return FBuffered; }
  // Writes the buffered bytes; the buffer is emptied only when all were written.
  void Flush();

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Write(const std::vector<uint8_t>& buffer, int64_t offset, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  using platform::TStream::Read;

 private:
  std::unique_ptr<platform::TFileStream> FFileStream;
  std::vector<uint8_t> FBuf;  // capacity = size of the vector
  int64_t FBuffered = 0;
  int64_t FPosition = 0;  // file position plus buffered bytes
};
