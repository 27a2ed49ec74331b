/*
 * Offers byte streams over memory and over files behind one interface. The base class builds on
 * Read, Write and Seek: the vector overloads check the range and pass it on, and ReadBuffer
 * repeats Read until its count is met. Both streams have a current position that these calls move,
 * so their order matters. Failures are thrown as exceptions, while the end of the data is a Read
 * that returns 0.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

std::string SystemErrorText(int err) {
  char buf[256];
  // GNU strerror_r returns the text (maybe not in buf).
  const char* msg = strerror_r(err, buf, sizeof buf);
  // For err 2 this gives "[2]: No such file or directory" in an English locale.
  return "[" + std::to_string(err) + "]: " + msg;
}

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  // Puts the caller's position back, as measuring moved it to the end.
  Seek(pos, soBeginning);
  return size;
}

int64_t TStream::Read(std::vector<uint8_t>& buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(buffer.size()))
    throw EStreamError("Read beyond the buffer");
  return Read(buffer.data() + offset, count);
}

int64_t TStream::Write(const std::vector<uint8_t>& buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(buffer.size()))
    throw EStreamError("Write beyond the buffer");
  return Write(buffer.data() + offset, count);
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    // A Read of 0 means the data ended early; what was read until then stays in the caller's
    // buffer.
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Seek may leave the position past the end, which reads as the end of the data.
  if (count <= 0 || FPos >= GetSize()) return 0;
  int64_t n = std::min(count, GetSize() - FPos);
  std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Grows only by what sticks out: size 4, position 3 and count 5 resize to 8. If the position
  // lies past the end, the gap becomes part of the data.
  if (FPos + count > GetSize()) FData.resize(static_cast<size_t>(FPos + count));
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
  FPos += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPos : GetSize();
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Seek before the start");
  FPos = p;
  return FPos;
}

void TMemoryStream::SetSize(int64_t size) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  // Cutting below the position pulls it back to the new end; a negative size empties the stream.
  FPos = std::min(FPos, GetSize());
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint32_t mode, uint32_t rights)
    : FFileName(fileName) {
  int flags = O_CLOEXEC;
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // Only the two lowest bits pick the access; a value other than the two named opens for
    // reading.
    switch (mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  do {
    // The rights matter only when the open creates the file, and the umask still applies to them.
    FFd = ::open(fileName.c_str(), flags, static_cast<mode_t>(rights));
  } while (FFd < 0 && errno == EINTR);
  if (FFd < 0)
    throw EStreamError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
}

TFileStream::~TFileStream() {
  if (FFd >= 0) ::close(FFd);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(FFd, buffer, static_cast<size_t>(count));
    // This may be fewer bytes than asked for, which ReadBuffer makes up for by calling again.
    if (n >= 0) return n;
    if (errno != EINTR) throw EReadError("Read error on \"" + FFileName + "\". " + SystemErrorText(errno));
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(FFd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EStreamError("Write error on \"" + FFileName + "\". " + SystemErrorText(errno));
    }
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FFd, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Seek error on \"" + FFileName + "\". " + SystemErrorText(errno));
  return r;
}

int64_t TFileStream::GetSize() {
  // Asks the descriptor, so the position stays put, with no seeking as in the base version.
  struct stat st {};
  if (::fstat(FFd, &st) != 0)
    throw EStreamError("Cannot read the size of \"" + FFileName + "\". " + SystemErrorText(errno));
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  // The position does not move: at 10 in a file cut to 4 it stays 10, whereas TMemoryStream would
  // pull it back.
  if (::ftruncate(FFd, static_cast<off_t>(size)) != 0)
    throw EStreamError("Cannot set the size of \"" + FFileName + "\". " + SystemErrorText(errno));
}

}  // namespace platform
