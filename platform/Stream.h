// Byte streams: the abstract stream, a memory stream and a file stream.
//
// The shape follows what the hashing and buffering streams expect of the
// platform's stream classes: Read and Write return the count moved, Seek takes
// an origin and returns the new position, Size can be read and set. Failures
// of the file stream (open, read, write, seek) raise EStreamError with the
// system's text.
//
// Threading: a stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A read that delivered fewer bytes than a caller had to have.
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes of TFileStream.
enum TFileMode : uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create anew (truncate an existing file), read and write
};

// Access rights of a created file when none are given.
constexpr uint32_t DefaultFileRights = 0644;

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t size) = 0;

  // Overloads with a byte array and an offset into it.
  virtual int64_t Read(std::vector<uint8_t>& buffer, int64_t offset, int64_t count);
  virtual int64_t Write(const std::vector<uint8_t>& buffer, int64_t offset, int64_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* buffer, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;
  using TStream::Read;
  using TStream::Write;

  const std::vector<uint8_t>& Data() const { return FData; }
  void Clear() { FData.clear(); FPos = 0; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

class TFileStream : public TStream {
 public:
  // Opens the file; fmCreate creates it (mode `rights`) or truncates it.
  // Raises EStreamError when it cannot be opened.
  TFileStream(const std::string& fileName, uint32_t mode, uint32_t rights = DefaultFileRights);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  using TStream::Read;
  using TStream::Write;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FFd; }

 private:
  std::string FFileName;
  int FFd = -1;
};

// "[<errno>]: <system message>" for an errno value.
std::string SystemErrorText(int err);

}  // namespace platform
