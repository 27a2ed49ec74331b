/*
 * Puts two layers over a file stream: one passes the data through a hashing base class, the other
 * gathers small writes in memory. Buffered bytes belong after the file's own position, so reads,
 * size changes and real seeks flush them first and then take the position from the file again.
 */
#include "foundation/uCollectStream.h"

#include <algorithm>
#include <cstring>

TMD5FileStream::TMD5FileStream(const std::string& fileName, uint32_t mode, uint32_t rights)
    : TMD5Counter(nullptr),
      FFileStream(std::make_unique<platform::TFileStream>(fileName, mode, rights)) {
  // The base is constructed before the member that owns the file, so it starts with null and gets
  // the stream here.
  SetWrapped(FFileStream.get());
}

// Members are destroyed before the base class, so the base must let go of the stream first.
TMD5FileStream::~TMD5FileStream() { SetWrapped(nullptr); }

// ---- TMemoryFileStream

TMemoryFileStream::TMemoryFileStream(const std::string& fileName, uint32_t mode, int64_t bufSize)
    : TMemoryFileStream(fileName, mode, platform::DefaultFileRights, bufSize) {}

TMemoryFileStream::TMemoryFileStream(const std::string& fileName, uint32_t mode, uint32_t rights,
                                     int64_t bufSize)
    : FFileStream(std::make_unique<platform::TFileStream>(fileName, mode, rights)) {
  SetBufSize(bufSize);
  FPosition = 0;
}

TMemoryFileStream::~TMemoryFileStream() {
  try {
    Flush();
  } catch (...) {
  }
}

void TMemoryFileStream::SetBufSize(int64_t size) {
  // The assign below overwrites the buffer, so pending bytes must reach the file before it.
  Flush();
  FBuf.assign(static_cast<size_t>(std::max(size, MinBufSize)), 0);
}

void TMemoryFileStream::Flush() {
  if (FBuffered <= 0) return;
  // TFileStream::Write writes everything or raises, so a failure keeps the buffer.
  FFileStream->Write(FBuf.data(), FBuffered);
  FBuffered = 0;
  FPosition = FFileStream->Position();
}

int64_t TMemoryFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t cap = BufSize();
  // With a capacity of 65536 and 60000 bytes buffered, a write of 6000 flushes and is then
  // buffered alone; one of 65536 goes straight to the file.
  if (FBuffered + count >= cap) Flush();
  if (count >= cap) {
    FFileStream->Write(buffer, count);
  } else {
    std::memcpy(FBuf.data() + FBuffered, buffer, static_cast<size_t>(count));
    FBuffered += count;
  }
  FPosition = FFileStream->Position() + FBuffered;
  return count;
}

int64_t TMemoryFileStream::Write(const std::vector<uint8_t>& buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(buffer.size()))
    throw platform::EStreamError("Write beyond the buffer");
  if (offset == 0) return Write(buffer.data(), count);
  // This path bypasses the buffer, so earlier bytes must be written first to keep their order.
  Flush();
  int64_t n = FFileStream->Write(buffer.data() + offset, count);
  FPosition = FFileStream->Position();
  return n;
}

int64_t TMemoryFileStream::Read(void* buffer, int64_t count) {
  Flush();
  int64_t n = FFileStream->Read(buffer, count);
  FPosition = FFileStream->Position();
  return n;
}

int64_t TMemoryFileStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  // Asking for the position needs no flush, because FPosition already counts the buffered bytes.
  if (offset == 0 && origin == platform::soCurrent) return FPosition;
  Flush();
  FPosition = FFileStream->Seek(offset, origin);
  return FPosition;
}

int64_t TMemoryFileStream::GetSize() {
  Flush();
  return FFileStream->GetSize();
}

void TMemoryFileStream::SetSize(int64_t size) {
  Flush();
  FFileStream->SetSize(size);
  FPosition = FFileStream->Position();
}
