#include "foundation/uLocalProc.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMD5.h"
#include "foundation/uObjects.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// Absolute and normalised, without touching the disk.
std::string Expand(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
  std::string s = p.string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Waits total ms in steps of 50 ms; raises TExitException when the program stops.
void Pause(int totalMs) {
  while (totalMs > 0) {
    CheckStopProcess(true, false);
    int step = totalMs > 50 ? 50 : totalMs;
    platform::Sleeper().SleepMs(step);
    totalMs -= step;
  }
}

const int kOpenFlags = O_RDONLY | O_CLOEXEC;

int OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), kOpenFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Hashes a whole file with the given digest; raises on a read error.
std::vector<uint8_t> DigestFile(const std::string& path, const EVP_MD* md) {
  int fd = OpenForReading(path);
  if (fd < 0) throw TLocalException(platform::SystemErrorText(errno), path);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    throw TLocalException("Digest start failed", path);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<uint8_t> buf(1 << 18);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TLocalException(platform::SystemErrorText(errno), path);
    }
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  out.resize(len);
  return out;
}

std::mutex GHintMutex;
TLocalProc::THintSink GHintSink;

void PostHint(int hintType, const std::string& text) {
  platform::Queue([hintType, text] {
    TLocalProc::THintSink sink;
    {
      std::lock_guard<std::mutex> lock(GHintMutex);
      sink = GHintSink;
    }
    if (sink) sink(hintType, text);
  });
}

}  // namespace

TLocalProc& LocalProc() {
  static TLocalProc instance;
  return instance;
}

void TLocalProc::SetHintSink(THintSink sink) {
  std::lock_guard<std::mutex> lock(GHintMutex);
  GHintSink = std::move(sink);
}

namespace {
std::function<bool(const std::string&)> GAccessCheck;
}

void TLocalProc::TEST_SetAccessCheck(std::function<bool(const std::string&)> check) {
  GAccessCheck = std::move(check);
}

bool TLocalProc::CanAccessFile(const std::string& APath) {
  if (GAccessCheck) return GAccessCheck(APath);
  int fd = OpenForReading(APath);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string TLocalProc::GetFileMD5(const std::string& FileName, int maxAttempts) {
  try {
    const std::string path = Expand(FileName);
    int attempts = 0;
    for (;;) {
      if (!IsRegularFile(path)) return {};
      if (CanAccessFile(path)) break;
      ++attempts;
      if (maxAttempts > 0 && attempts >= maxAttempts)
        throw TLocalException(Translation()->Errors.fileBusy + ": " + FileName);
      Pause(1000);
    }
    std::vector<uint8_t> d = DigestFile(path, EVP_md5());
    TMD5Digest digest{};
    std::copy(d.begin(), d.end(), digest.begin());
    return MD5DigestToLowerStr(digest);
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFileMD5");
    return {};
  }
}

std::vector<uint8_t> TLocalProc::GetFileSha1(const std::string& FileName, int maxAttempts) {
  try {
    const std::string path = Expand(FileName);
    if (!IsRegularFile(path)) return {};
    int attempts = 0;
    for (;;) {
      ++attempts;
      if (!IsRegularFile(path)) return {};
      if (CanAccessFile(path)) return DigestFile(path, EVP_sha1());
      const auto& err = Translation()->Errors;
      PostHint(htInfo, err.calculateSha1 + ". " + err.fileBusy + ": " + path);
      if (maxAttempts > 0 && attempts >= maxAttempts) return {};
      for (int waited = 0; waited < 1000; waited += 50) platform::Sleeper().SleepMs(50);
      TDesktop* d = DesktopOrNull();
      if (!d || d->stopProcess.load()) return {};
    }
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFileSha1");
    return {};
  }
}

std::string TLocalProc::GetStringMD5(const std::string& S) {
  // One byte per character: code points above 127 become "?".
  std::string bytes;
  bytes.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A code point above U+FFFF is two UTF-16 units, so two "?".
    bytes.append(len == 4 ? "??" : "?");
    i += std::min(len, S.size() - i);
  }
  return MD5DigestToLowerStr(MD5Buffer(bytes.data(), bytes.size()));
}

TDateTime TLocalProc::GetFileDateTime(const std::string& FileName) {
  try {
    const std::string path = Expand(FileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      throw TLocalException("File not found", path);
    return UnixToDateTime(static_cast<int64_t>(st.st_mtim.tv_sec));
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFileDateTime");
    return TDateTime(0);
  }
}

int64_t TLocalProc::GetFileSizeByName(const std::string& FileName) {
  try {
    struct stat st {};
    if (::stat(Expand(FileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFileSizeByName");
    return -1;
  }
}

int64_t TLocalProc::GetFreeSpace(const std::string& Disk) {
  struct statvfs sv {};
  if (::statvfs(Expand(Disk).c_str(), &sv) != 0) return -1;
  return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
}

int64_t TLocalProc::GetFreeRAM() {
  try {
    int64_t a = GetFreeSystemRAM();
    int64_t b = 1073741824LL - GetProcessMemSize();
    return a < b ? a : b;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFreeRAM");
    return 0;
  }
}

int64_t TLocalProc::Ceil64(double X) {
  double ip = std::trunc(X);
  return static_cast<int64_t>(ip) + (X - ip > 0 ? 1 : 0);
}

int64_t TLocalProc::Ceil64(long double X) {
  long double ip = std::trunc(X);
  return static_cast<int64_t>(ip) + (X - ip > 0 ? 1 : 0);
}

bool StrToBoolEx(const std::string& text, bool Default) {
  if (text.empty()) return Default;
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "true") return true;
  if (lower == "false") return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    return Default;
  return v != 0;
}
