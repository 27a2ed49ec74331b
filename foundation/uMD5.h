// MD5 digests (RFC 1321) of memory, files and streams, and TMD5Counter, a
// stream that passes reads and writes through to another stream while hashing
// every byte that passes, so a file can be hashed while it is assembled.
//
// The digest itself comes from OpenSSL's libcrypto; this module keeps the
// program's shapes around it. The text form here is upper-case hexadecimal.
//
// Threading: a context or a counter belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"

struct evp_md_ctx_st;

// The MD5 working state. Copyable: a copy continues independently.
class TMD5Context {
 public:
  TMD5Context();
  ~TMD5Context();
  TMD5Context(const TMD5Context& other);
  TMD5Context& operator=(const TMD5Context& other);
  evp_md_ctx_st* Handle() const { return FCtx; }

 private:
  evp_md_ctx_st* FCtx;
};

using TMD5Digest = std::array<uint8_t, 16>;

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* buffer, size_t length);
// Finishes the digest; the context must be started again before reuse.
void MD5Final(TMD5Context& context, TMD5Digest& digest);

// 32 upper-case hexadecimal digits.
std::string MD5DigestToStr(const TMD5Digest& digest);
// Lower-case form, used by the file and text digests of the program.
std::string MD5DigestToLowerStr(const TMD5Digest& digest);

TMD5Digest MD5Buffer(const void* buffer, size_t length);

// Hashes the whole stream from its start and leaves its position where it
// was (also when a read fails; the error is passed on).
void MD5Stream(platform::TStream& stream, TMD5Digest& digest);
// Opens the file for reading and hashes it; an error of opening is passed on.
void MD5File(const std::string& fileName, TMD5Digest& digest);

// A pass-through stream that hashes the bytes from the start of the wrapped
// stream up to FPosition: seeking backwards re-hashes from the start, seeking
// forwards hashes the skipped bytes.
class TMD5Counter : public platform::TStream {
 public:
  // `stream` is borrowed (may be null). When given, the counter catches up
  // to its current position at once.
  explicit TMD5Counter(platform::TStream* stream);
  ~TMD5Counter() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Read(std::vector<uint8_t>& buffer, int64_t offset, int64_t count) override;
  int64_t Write(const std::vector<uint8_t>& buffer, int64_t offset, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;

  // The digest of the bytes hashed so far; hashing can go on afterwards.
  TMD5Digest Digest() const;
  std::string MD5() const { return MD5DigestToStr(Digest()); }
  int64_t HashedCount() const { return FPosition < 0 ? 0 : FPosition; }

 protected:
  // Lets a derived class wrap a stream it builds itself.
  void SetWrapped(platform::TStream* stream);

 private:
  void UpdateMD5FromStream(int64_t count);
  void Restart();

  platform::TStream* FStream = nullptr;  // not owned
  TMD5Context FContext;
  int64_t FPosition = -1;  // bytes hashed; -1 before the first seek
};
