/*
 * Computes MD5 through libcrypto's EVP interface and turns a failed digest call into an exception.
 * The one-shot functions run init, update and final on a local context, so they share nothing. The
 * counter keeps one running context and the number of bytes it has hashed: reads and writes extend
 * both, while a seek rebuilds or extends the hash so that it covers the stream from its start to
 * the new position. Digests are taken from a copy, which leaves the running state open for more
 * data.
 */
#include "foundation/uMD5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace {
// EVP digest calls return 1 on success; everything else becomes an exception.
void Check(int ok) {
  if (ok != 1) throw std::runtime_error("MD5 computation failed");
}

std::string ToHex(const TMD5Digest& d, const char* digits) {
  std::string s(32, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    // The high half of the byte goes first: 0x3A fills two places with '3' and 'A'.
    s[2 * i] = digits[d[i] >> 4];
    s[2 * i + 1] = digits[d[i] & 15];
  }
  return s;
}
}  // namespace

TMD5Context::TMD5Context() : FCtx(EVP_MD_CTX_new()) {
  if (!FCtx) throw std::bad_alloc();
  MD5Init(*this);
}

TMD5Context::~TMD5Context() { EVP_MD_CTX_free(FCtx); }

// The new context needs its own allocation first, because the copy call fills an existing one;
// afterwards the two share no state.
TMD5Context::TMD5Context(const TMD5Context& other) : FCtx(EVP_MD_CTX_new()) {
  if (!FCtx) throw std::bad_alloc();
  Check(EVP_MD_CTX_copy_ex(FCtx, other.FCtx));
}

TMD5Context& TMD5Context::operator=(const TMD5Context& other) {
  if (this != &other) Check(EVP_MD_CTX_copy_ex(FCtx, other.FCtx));
  return *this;
}

void MD5Init(TMD5Context& context) { Check(EVP_DigestInit_ex(context.Handle(), EVP_md5(), nullptr)); }

void MD5Update(TMD5Context& context, const void* buffer, size_t length) {
  // An empty update is skipped, so a null buffer with length 0 is accepted.
  if (length > 0) Check(EVP_DigestUpdate(context.Handle(), buffer, length));
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) {
  unsigned int len = 0;
  Check(EVP_DigestFinal_ex(context.Handle(), digest.data(), &len));
}

std::string MD5DigestToStr(const TMD5Digest& digest) { return ToHex(digest, "0123456789ABCDEF"); }
std::string MD5DigestToLowerStr(const TMD5Digest& digest) { return ToHex(digest, "0123456789abcdef"); }

TMD5Digest MD5Buffer(const void* buffer, size_t length) {
  TMD5Context ctx;
  MD5Update(ctx, buffer, length);
  TMD5Digest d{};
  MD5Final(ctx, d);
  return d;
}

void MD5Stream(platform::TStream& stream, TMD5Digest& digest) {
  TMD5Context ctx;
  const int64_t size = stream.GetSize();
  const int64_t pos = stream.Position();
  stream.Seek(0, platform::soBeginning);
  try {
    uint8_t buf[4096];
    int64_t total = 0;
    for (;;) {
      int64_t n = stream.Read(buf, sizeof buf);
      if (n <= 0) break;
      MD5Update(ctx, buf, static_cast<size_t>(n));
      total += n;
      // Stopping at the size taken beforehand saves a last read that would only report the end; an
      // empty stream leaves at the n <= 0 test instead.
      if (total == size) break;
    }
  } catch (...) {
    stream.Seek(pos, platform::soBeginning);
    throw;
  }
  stream.Seek(pos, platform::soBeginning);
  MD5Final(ctx, digest);
}

void MD5File(const std::string& fileName, TMD5Digest& digest) {
  platform::TFileStream fs(fileName, platform::fmOpenRead);
  MD5Stream(fs, digest);
}

// ---- TMD5Counter

TMD5Counter::TMD5Counter(platform::TStream* stream) { SetWrapped(stream); }

TMD5Counter::~TMD5Counter() { FStream = nullptr; }

void TMD5Counter::SetWrapped(platform::TStream* stream) {
  FStream = stream;
  // -1 equals no real position, so the seek below restarts the hash even when the stream stands at
  // 0.
  FPosition = -1;
  if (FStream) Seek(FStream->Position(), platform::soBeginning);
}

void TMD5Counter::Restart() {
  FPosition = 0;
  MD5Init(FContext);
}

int64_t TMD5Counter::Read(void* buffer, int64_t count) {
  // Without a wrapped stream the full count is reported as done and the caller's buffer is hashed,
  // which makes the counter a plain hasher.
  int64_t n = FStream ? FStream->Read(buffer, count) : count;
  if (n > 0) {
    if (FPosition < 0) Restart();
    MD5Update(FContext, buffer, static_cast<size_t>(n));
    FPosition += n;
  }
  return n;
}

int64_t TMD5Counter::Write(const void* buffer, int64_t count) {
  int64_t n = FStream ? FStream->Write(buffer, count) : count;
  if (n > 0) {
    if (FPosition < 0) Restart();
    MD5Update(FContext, buffer, static_cast<size_t>(n));
    FPosition += n;
  }
  return n;
}

int64_t TMD5Counter::Read(std::vector<uint8_t>& buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(buffer.size()))
    throw platform::EStreamError("Read beyond the buffer");
  return Read(buffer.data() + offset, count);
}

int64_t TMD5Counter::Write(const std::vector<uint8_t>& buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(buffer.size()))
    throw platform::EStreamError("Write beyond the buffer");
  return Write(buffer.data() + offset, count);
}

int64_t TMD5Counter::Seek(int64_t offset, platform::TSeekOrigin origin) {
  if (!FStream) return FPosition;
  const int64_t p = FStream->Seek(offset, origin);
  if (p != FPosition) {
    // A digest cannot be wound back. With 100 bytes hashed, a seek to 40 restarts at 0 and the
    // next line hashes bytes 0 to 39; a seek to 150 only adds 50.
    if (p < FPosition || FPosition < 0) Restart();
    if (p > FPosition) UpdateMD5FromStream(p - FPosition);
  }
  return p;
}

void TMD5Counter::UpdateMD5FromStream(int64_t count) {
  // The stream already stands at the seek target, so that position is kept and restored after the
  // skipped bytes are read, also on failure.
  const int64_t saved = FStream->Position();
  try {
    FStream->Seek(FPosition, platform::soBeginning);
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 61440)));
    while (count > 0) {
      int64_t want = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
      FStream->ReadBuffer(buf.data(), want);
      MD5Update(FContext, buf.data(), static_cast<size_t>(want));
      // Advancing per block keeps the count equal to what was hashed if a later read throws.
      // 100000 bytes take two rounds, 61440 and 38560.
      FPosition += want;
      count -= want;
    }
  } catch (...) {
    FStream->Seek(saved, platform::soBeginning);
    throw;
  }
  FStream->Seek(saved, platform::soBeginning);
}

int64_t TMD5Counter::GetSize() { return FStream ? FStream->GetSize() : FPosition; }

void TMD5Counter::SetSize(int64_t size) {
  if (!FStream) return;
  const int64_t pos = FStream->Position();
  FStream->SetSize(size);
  FStream->Seek(pos, platform::soBeginning);
}

TMD5Digest TMD5Counter::Digest() const {
  TMD5Context copy(FContext);
  // After SetWrapped with null the context may still hold earlier bytes; starting the copy anew
  // gives the digest of empty input.
  if (FPosition < 0) MD5Init(copy);
  TMD5Digest d{};
  MD5Final(copy, d);
  return d;
}
