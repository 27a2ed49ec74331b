/*
 * Does the local disk work of a sync program: hashes and measures files, lists trees, creates,
 * renames, moves, copies and deletes items, and picks free names. An operation tied to a sync
 * folder records the expected events first, then acts, and withdraws the record if the act fails.
 * Frame turns exceptions into returned text, empty on success, while MyCopyFile answers with a
 * bool. The forms that take an id look the folder up through the hooks and pass on to the pointer
 * forms. Free names stay reserved in a table under a mutex until released, seen on disk or
 * expired.
 */
#include "foundation/uLocalProc.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "foundation/uConfigs.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMD5.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "foundation/uObjects.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "platform/Trash.h"
#include "foundation/uRunState.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uIgnoreEvents.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// Absolute and normalised, without a trailing "/".
std::string Expand(const std::string& path) {
  std::string s = TMyProc::ExtFileName(path);
  // The size test keeps the root "/" from becoming an empty path; "/a/b/" becomes "/a/b".
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// stat follows links, so a link to a file passes and a dangling link does not. Whatever is not a
// folder counts, which includes pipes and devices.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}


// Closes the descriptor when the scope ends, also when DigestOpenFile throws. Build it only from a
// descriptor that was opened successfully.
struct TFileCloser {
  int fd;
  ~TFileCloser() { platform::CloseFile(fd); }
};

// Hashes the whole of an open file with the given digest; raises on a read
// error.
std::vector<uint8_t> DigestOpenFile(int fd, const std::string& path, const EVP_MD* md) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    throw TLocalException("Digest start failed", path);
  platform::AdviseSequentialRead(fd);
  // Sized to the file: a fresh zeroed 256 KiB per small file cost more than
  // its hash. The loop still reads to the end should the file grow.
  size_t size = 1 << 18;
  struct stat st {};
  // A file of 1000 bytes gives 1001, raised to 4096; one of 100000 bytes gives 100001; from 262144
  // bytes on the buffer keeps its 262144.
  if (::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < size)
    size = std::max<size_t>(static_cast<size_t>(st.st_size) + 1, 4096);
  // new without parentheses leaves the bytes uninitialised, which saves the zeroing a std::vector
  // would do. Only the n bytes just read are passed to the digest.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
  // The offset is kept here and moves on by what was really read, so a short read is simply
  // continued. The loop ends at a read of 0 bytes, not at the size found above.
  for (int64_t at = 0;;) {
    const ssize_t n = platform::ReadAt(fd, reinterpret_cast<char*>(buf.get()), size, at);
    if (n == 0) break;
    if (n < 0) throw TLocalException(platform::SystemErrorText(errno), path);
    EVP_DigestUpdate(ctx.get(), buf.get(), static_cast<size_t>(n));
    at += n;
  }
  // Room for the largest digest OpenSSL can give, then cut to the real length: 16 bytes for MD5,
  // 20 for SHA-1.
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  out.resize(len);
  return out;
}

std::vector<uint8_t> DigestFile(const std::string& path, const EVP_MD* md) {
  int fd = platform::OpenForReading(path);
  if (fd < 0) throw TLocalException(platform::SystemErrorText(errno), path);
  TFileCloser closer{fd};
  return DigestOpenFile(fd, path, md);
}

// Guards GHintSink, which SetHintSink writes and the queued call in PostHint reads.
std::mutex GHintMutex;
TLocalProc::THintSink GHintSink;

// The text is captured by value because the call runs later. The sink is looked up at that moment,
// so one set after posting still gets the hint. It is copied under the lock and called after the
// lock is gone, so a sink may itself call SetHintSink without a deadlock.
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

// The instance is built at the first call, and the language makes that safe when several threads
// arrive together.
TLocalProc& LocalProc() {
  static TLocalProc instance;
  return instance;
}

void TLocalProc::SetHintSink(THintSink sink) {
  std::lock_guard<std::mutex> lock(GHintMutex);
  GHintSink = std::move(sink);
}

namespace {
// When set, it replaces the real open test in CanAccessFile and sends GetFileMD5 down its separate
// check-then-hash route. It is read without a lock, so set it while no other thread uses these
// methods.
std::function<bool(const std::string&)> GAccessCheck;
}

void TLocalProc::TEST_SetAccessCheck(std::function<bool(const std::string&)> check) {
  GAccessCheck = std::move(check);
}

// Tests by really opening the file, not by looking at permission bits. The answer holds for that
// moment; a later open can still fail and has to be checked.
bool TLocalProc::CanAccessFile(const std::string& APath) {
  if (GAccessCheck) return GAccessCheck(APath);
  int fd = platform::OpenForReading(APath);
  if (fd < 0) return false;
  platform::CloseFile(fd);
  return true;
}

// Waits for a busy file and returns lower-case hex, or an empty string when the path is no file or
// something failed. A maxAttempts of 0 or less means no limit. With 3 the file is tried three
// times with two waits between; the exception raised after the third try is caught below, logged
// and turned into the empty result.
std::string TLocalProc::GetFileMD5(const std::string& FileName, int maxAttempts) {
  try {
    const std::string path = Expand(FileName);
    int attempts = 0;
    std::vector<uint8_t> d;
    for (;;) {
      // Tested again in each round, so a file deleted during the wait ends the loop instead of
      // being waited for.
      if (!IsRegularFile(path)) return {};
      // The handle that shows the file can be read is the one hashed.
      if (!GAccessCheck) {
        const int fd = platform::OpenForReading(path);
        if (fd >= 0) {
          TFileCloser closer{fd};
          d = DigestOpenFile(fd, path, EVP_md5());
          break;
        }
      } else if (CanAccessFile(path)) {
        d = DigestFile(path, EVP_md5());
        break;
      }
      ++attempts;
      if (maxAttempts > 0 && attempts >= maxAttempts)
        throw TLocalException(Translation()->Errors.fileBusy + ": " + FileName);
      TMyProc::MySleep(1000, 50, false);
    }
    TMD5Digest digest{};
    // std::copy checks no bounds: the target must hold the 16 bytes of an MD5, so this digest type
    // and the algorithm asked for above belong together.
    std::copy(d.begin(), d.end(), digest.begin());
    return MD5DigestToLowerStr(digest);
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFileMD5");
    return {};
  }
}

// Differs from GetFileMD5 in how it waits: each failed try posts a hint for the user, running out
// of attempts gives an empty result without an exception, and the wait can be stopped through the
// run state.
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
      // Twenty sleeps of 50 ms make one second. The stop flag is read after the full second, and
      // without a run state there is no second try at all.
      for (int waited = 0; waited < 1000; waited += 50) platform::Sleeper().SleepMs(50);
      TRunState* d = RunStateOrNull();
      if (!d || d->stopProcess.load()) return {};
    }
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFileSha1");
    return {};
  }
}

// The digest is taken over the converted text, not over the UTF-8 bytes: "aé", three bytes in
// UTF-8, is hashed as the two bytes "a?". Changing the conversion changes the digests, and with
// them the file names GetPreviewImageFileName builds.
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
    // The lead byte tells how long the sequence is: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
    // byte that cannot start a sequence counts as one character of its own.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A code point above U+FFFF is two UTF-16 units, so two "?".
    bytes.append(len == 4 ? "??" : "?");
    // The minimum keeps a sequence cut off at the end of the string from moving the index past it.
    i += std::min(len, S.size() - i);
  }
  return MD5DigestToLowerStr(MD5Buffer(bytes.data(), bytes.size()));
}

// Gives the modification time in whole seconds; the nanoseconds are dropped. A missing file or a
// folder is logged and gives TDateTime(0), so callers see no exception.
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

// -1 stands for a missing file, a folder or an error, so that an empty file can still answer 0.
// The missing file is not logged, unlike in GetFileDateTime.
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
  // f_bavail counts the blocks an ordinary user may still fill, without those reserved for root,
  // and its unit is f_frsize: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
}

// The smaller of the system's free memory and what this process has left of a 1 GiB allowance.
// With 8 GiB free and 300 MiB in use the answer is 724 MiB. A process above 1 GiB gets a negative
// number, so callers must not treat the result as unsigned.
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

// Accepts "true" and "false" in any letter case, then any text that is wholly a number, where
// non-zero means true: "0" is false, "-1" is true, "yes" gives Default.
bool StrToBoolEx(const std::string& text, bool Default) {
  if (text.empty()) return Default;
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "true") return true;
  if (lower == "false") return false;
  char* end = nullptr;
  // strtod sets errno only on trouble, so an old value has to be cleared first. It also skips
  // leading blanks, which is why the first character is tested separately: " 1" and "1 " both give
  // Default.
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    return Default;
  return v != 0;
}

// ==== Local file operations ==================================================

namespace {

// Guards GHooks. Hooks() hands out a copy, so a hook runs without the lock and may call SetHooks
// or GetHooks itself.
std::mutex GHooksMutex;
TLocalProc::THooks GHooks;

TLocalProc::THooks Hooks() {
  std::lock_guard<std::mutex> lock(GHooksMutex);
  return GHooks;
}


bool DirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file (or a link) that is not a folder.
bool FileExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // For a link the target decides. A link to a folder is no file here, while a dangling link,
  // whose stat fails, counts as one and can be renamed or deleted.
  if (S_ISLNK(st.st_mode)) return ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
  return !S_ISDIR(st.st_mode);
}

// lstat looks at the name itself, so a dangling link also counts as taken.
bool AnyExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string StripSlash(std::string s) {
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Registration in a folder's expected events; each call remembers what it
// added so a failure withdraws exactly that.
class TRegistrations {
 public:
  // Call this before touching the disk, so that the expectation is on record by the time the
  // change is noticed. A null folder, or one without an event list, is skipped and leaves nothing
  // to withdraw.
  void Add(TSyncFolder* f, const std::string& path, TSyncHistoryTaskAction action) {
    TIgnoreEvents* events = ExpectedEventsOf(f);
    if (!events) return;
    events->AddEvent(path, action);
    FItems.push_back({events, path, action});
  }
  // Undoes in reverse order and then forgets, so a second call does nothing. There is deliberately
  // no such call in a destructor: after a success the registrations must stay until the events
  // arrive.
  void Withdraw() {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) it->events->DeleteEvent(it->path, it->action);
    FItems.clear();
  }

 private:
  static TIgnoreEvents* ExpectedEventsOf(TSyncFolder* f) {
    if (!f) return nullptr;
    auto of = FoundationServices().ExpectedEvents;
    return of ? of(f) : nullptr;
  }
  struct Item {
    // Not owned; the event list has to outlive this object.
    TIgnoreEvents* events;
    std::string path;
    TSyncHistoryTaskAction action;
  };
  std::vector<Item> FItems;
};

// Runs an operation in the common frame: "" on success, else the message.
template <class F>
std::string Frame(const char* place, F&& body, const std::string& addOn = {}) {
  try {
    // A plain return inside the body counts as success, and the operations use that for cases with
    // nothing to do. To report a failure the body has to throw.
    body();
    return {};
  } catch (const Exception& e) {
    TLog::AddException(place, &e, addOn);
    return e.Message();
  } catch (const std::exception& e) {
    TLog::AddException(place, &e, addOn);
    return e.what();
  } catch (...) {
    TLog::AddCurrentException(place, addOn);
    return "Unknown error";
  }
}

}  // namespace

void TLocalProc::SetHooks(THooks hooks) {
  std::lock_guard<std::mutex> lock(GHooksMutex);
  GHooks = std::move(hooks);
}

TLocalProc::THooks TLocalProc::GetHooks() { return Hooks(); }

// Reads errno, so call it directly after the failed system call, before anything that could
// overwrite it.
std::string TLocalProc::CreateLastErrorText() { return platform::SystemErrorText(errno); }

// Lists a folder's entry before its contents, and the sub-folders of a level before its files.
// MyCopyDir and MyMoveDir rely on this to create parents first, and MyMoveDir reads the list
// backwards to remove children first. A missing folder gives an empty list; one that exists but
// cannot be opened raises.
std::vector<TLocalWalkItem> TLocalProc::WalkTree(const std::string& dir, bool getTempFiles, int subLevel,
                                                 bool onlyZeroLevel) {
  std::vector<TLocalWalkItem> out;
  const std::string folder = Expand(dir);
  if (!DirExists(folder)) return out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) throw TLocalException(CreateLastErrorText(), folder);
  std::vector<std::string> dirs;
  // A file's size and time come from this one look: a file removed after it
  // is listed as it was (its removal is an event of its own), not a failure
  // of the whole listing.
  std::vector<std::pair<std::string, struct stat>> files;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) != 0) continue;  // vanished
    if (S_ISLNK(st.st_mode)) continue;  // never followed, never listed
    if (S_ISDIR(st.st_mode)) dirs.push_back(name);
    else files.emplace_back(name, st);
  }
  ::closedir(d);

  // The recursion starts after the directory handle is closed, so a deep tree does not hold one
  // open handle per level.
  for (const auto& name : dirs) {
    const std::string path = folder + "/" + name;
    // Temporary and hidden folders are left out even when getTempFiles is set; that flag affects
    // files only.
    if (TMyProc::CheckIfTempFile(name, folder) || TMyProc::IsFileHidden(path, false)) continue;
    out.push_back({folder, name, false, 0, subLevel});
    // The folder itself is listed, but its contents are not read.
    if (onlyZeroLevel) continue;
    try {
      auto inner = WalkTree(path, getTempFiles, subLevel + 1, false);
      out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    } catch (...) {
      // The sub-folder's entry stays; its contents are left out.
    }
  }
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const auto& [name, st] = *it;
    if (!name.empty() && name.back() == '\r') continue;  // folder-icon file
    const std::string path = folder + "/" + name;
    if (!getTempFiles && (TMyProc::CheckIfTempFile(name, "") || TMyProc::IsFileHidden(path, true))) continue;
    out.push_back({folder, name, true, static_cast<int64_t>(st.st_size), subLevel,
                   UnixToDateTime(static_cast<int64_t>(st.st_mtim.tv_sec))});
  }
  return out;
}

// Adds up file lengths, not disk blocks. What WalkTree leaves out, such as links, hidden folders
// and unreadable sub-folders, is not counted, and a failure gives 0 just as an empty folder does.
int64_t TLocalProc::GetDirSize(const std::string& path) {
  try {
    std::vector<TLocalWalkItem> items;
    try {
      items = WalkTree(path, true);
    } catch (...) {
      throw TLocalException(Translation()->Errors.getFolderContent, path);
    }
    int64_t total = 0;
    for (const auto& i : items)
      if (i.isFile) total += i.size;
    return total;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetDirSize");
    return 0;
  }
}

// An existing folder is a success, which lets copies and merges run into a folder already there.
// It makes one level only: with just "/a" on disk, "/a/b/c" fails because "/a/b" is missing.
std::string TLocalProc::MyCreateDir(const std::string& name, TSyncFolder* SFolder) {
  return Frame(
      "TLocalProc.MyCreateDir",
      [&] {
        const std::string path = Expand(name);
        if (DirExists(path)) return;
        const std::string parent = TMyProc::MyExtractFileDir(path);
        if (!DirExists(parent)) throw TDestinationDirNoFound(parent);
        TRegistrations regs;
        if (SFolder && CheckObject(SFolder)) regs.Add(SFolder, path, shtaAdded);
        if (const int err = platform::MakeDirectory(path, 0777); err != 0) {
          std::string text = platform::SystemErrorText(err);
          regs.Withdraw();
          throw TLocalException(text);
        }
      },
      name);
}

std::string TLocalProc::MyRenameFile(const std::string& oldName, const std::string& newName, TSyncFolder* SFolder) {
  return Frame("TLocalProc.MyRenameFile", [&] {
    // The names are compared as given, before expansion, so equal names succeed without a look at
    // the disk, even if no such file exists.
    if (oldName == newName) return;
    const std::string from = Expand(oldName), to = Expand(newName);
    if (!FileExists(from)) throw TFileExistsException(from);
    if (FileExists(to)) throw TLocalException(Translation()->Errors.FileExists, to);
    TRegistrations regs;
    regs.Add(SFolder, from, shtaRenamedOld);
    regs.Add(SFolder, to, shtaRenamedNew);
    // No-replace: a name that appears meanwhile is never overwritten.
    int err = platform::RenameNoReplace(from, to);
    if (err != 0) {
      regs.Withdraw();
      throw TLocalException(platform::SystemErrorText(err));
    }
  });
}

std::string TLocalProc::MyRenameDir(const std::string& oldName, const std::string& newName, TSyncFolder* SFolder) {
  // The source is not tested here; if it is missing, the outcome rests on the text MoveItem
  // returns.
  return Frame("TLocalProc.MyRenameDir", [&] {
    const std::string from = Expand(oldName), to = Expand(newName);
    if (DirExists(to)) throw TLocalException(Translation()->Errors.folderExists, to);
    TRegistrations regs;
    regs.Add(SFolder, from, shtaRenamedOld);
    regs.Add(SFolder, to, shtaRenamedNew);
    std::string text = platform::MoveItem(from, to);
    if (!text.empty()) {
      regs.Withdraw();
      throw TLocalException(text);
    }
  });
}

std::string TLocalProc::MyMoveFile(const std::string& oldName, const std::string& newName, TSyncFolder* OldSFolder,
                                   TSyncFolder* NewSFolder) {
  return Frame("TLocalProc.MyMoveFile", [&] {
    if (oldName == newName) return;
    const std::string from = Expand(oldName), to = Expand(newName);
    if (!FileExists(from)) throw TFileExistsException(from);
    if (FileExists(to)) {
      // Kept apart from the registrations of the move below: once the old target is deleted its
      // event will come, so this expectation must stay even if the move then fails.
      TRegistrations replaced;
      replaced.Add(OldSFolder, to, shtaDeleted);
      if (!platform::DeleteToRecycleBin(to, true)) {
        replaced.Withdraw();
        throw TLocalException(Translation()->Errors.overwriteExistingFile, to);
      }
    }
    const std::string dir = TMyProc::MyExtractFileDir(to);
    if (!DirExists(dir)) throw TDestinationDirNoFound(dir);
    TRegistrations regs;
    if (OldSFolder) {
      // Without a second folder the move is taken to stay inside the first. Without the first,
      // nothing is registered, even if NewSFolder is given.
      TSyncFolder* target = NewSFolder ? NewSFolder : OldSFolder;
      // A move reports the file gone and come, never written: an expected
      // change that never came would swallow the user's next edit of it.
      regs.Add(OldSFolder, from, shtaDeleted);
      regs.Add(target, to, shtaAdded);
    }
    std::string text = platform::MoveItem(from, to);
    if (!text.empty()) {
      regs.Withdraw();
      throw TLocalException(text);
    }
  });
}

// The bare move: no existence checks and no registrations. It logs a failure and returns the text
// instead of throwing; MyMoveDir raises that text again, so there the failure is logged once more
// by Frame.
std::string TLocalProc::MyMoveDir2(const std::string& oldPath, const std::string& newPath) {
  std::string text = platform::MoveItem(Expand(oldPath), Expand(newPath));
  if (!text.empty()) {
    TLocalException e(text, oldPath);
    TLog::AddException("TLocalProc.MyMoveDir2", &e);
  }
  return text;
}

// Works in two ways. If the target does not exist, the whole folder moves in one step. Otherwise
// the two are merged: for "/a/x" holding "sub/f", moved to an existing "/b/x", it creates
// "/b/x/sub", moves "f" there, then removes "/a/x/sub" and at last "/a/x".
std::string TLocalProc::MyMoveDir(const std::string& oldName, const std::string& newName, TSyncFolder* OldSFolder,
                                  TSyncFolder* NewSFolder) {
  return Frame("TLocalProc.MyMoveDir", [&] {
    const std::string from = Expand(oldName), to = Expand(newName);
    if (!DirExists(from)) throw TLocalException(Translation()->Errors.sourceFolderNotExists, from);
    if (!DirExists(to)) {
      TRegistrations regs;
      if (OldSFolder) {
        regs.Add(OldSFolder, from, shtaDeleted);
        regs.Add(NewSFolder ? NewSFolder : OldSFolder, to, shtaAdded);
      }
      std::string text = MyMoveDir2(from, to);
      if (!text.empty()) {
        regs.Withdraw();
        throw TLocalException(text);
      }
      return;
    }
    // Merge into the existing folder.
    std::vector<TLocalWalkItem> items;
    try {
      items = WalkTree(from, true);
    } catch (...) {
      throw TLocalException(Translation()->Errors.getFolderContent, from);
    }
    // Parents come first in the list, so the target folder of a file exists by the time the file
    // is moved. The null folders mean that no expected events are recorded for these items; the
    // first failure ends the merge, with the items moved so far at their new place.
    for (const auto& item : items) {
      const std::string src = item.Path();
      const std::string dst = TMyProc::ReplaceSubStr(src, from, to);
      if (!item.isFile) {
        if (!MyCreateDir(dst, nullptr).empty()) throw TCreateFolderException(dst);
      } else if (!MyMoveFile(src, dst, nullptr, nullptr).empty()) {
        throw TMoveFileException(src);
      }
    }
    // Emptied source folders go, deepest first.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->isFile) continue;
      const std::string src = it->Path();
      TRegistrations regs;
      regs.Add(OldSFolder, src, shtaDeleted);
      // rmdir takes only empty folders, so something WalkTree did not list is not lost with its
      // folder. Here a refusal ends the operation, unlike for the top folder below.
      if (::rmdir(src.c_str()) != 0) {
        // The text is taken before Withdraw, whose work could change errno.
        std::string text = CreateLastErrorText();
        regs.Withdraw();
        throw TLocalException(text, src);
      }
    }
    TRegistrations regs;
    regs.Add(OldSFolder, from, shtaDeleted);
    if (::rmdir(from.c_str()) != 0) regs.Withdraw();  // hidden items stay behind
  });
}

bool TLocalProc::MyCopyFile(const std::string& sourceName, const std::string& newName, TSyncFolder* SFolder) {
  try {
    if (sourceName == newName) return true;
    const std::string from = Expand(sourceName), to = Expand(newName);
    TRegistrations regs;
    regs.Add(SFolder, to, shtaAdded);
    // Written to a temporary name in the target folder and renamed over the
    // target, so a failure never leaves half a file at the name.
    static std::atomic<uint64_t> GCopySerial{0};
    // The process id keeps two running programs apart and the serial two threads: process 4321
    // could write "/b/f.txt.~copy4321_7". The name lies beside the target so that the rename stays
    // within one folder.
    const std::string tmp = to + ".~copy" + std::to_string(::getpid()) + "_" + std::to_string(++GCopySerial);
    std::string text;
    try {
      fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
      // A copy the disk could not keep is no copy.
      int err = platform::SyncFileToDisk(tmp);
      // The order matters: the data is synced first, and a failed sync skips the rename, so the
      // old target stays untouched.
      if (err == 0) err = platform::RenameReplacing(tmp, to);
      if (err != 0) text = platform::SystemErrorText(err);
    } catch (const fs::filesystem_error& e) {
      text = platform::SystemErrorText(e.code().value());
    }
    if (!text.empty()) {
      // The error_code form does not throw, so a temporary file that was never made cannot hide
      // the real error in text.
      std::error_code ignore;
      fs::remove(tmp, ignore);
      regs.Withdraw();
      throw TLocalException(text, from);
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.MyCopyFile");
    return false;
  }
}

std::string TLocalProc::MyCopyDir(const std::string& sourceName, const std::string& NewName, int64_t sourceHandle,
                                  bool getTempFiles, bool /*KeepFolderIcons: no folder reports an icon here*/) {
  return Frame("TLocalProc.MyCopyDir", [&] {
    if (sourceName == NewName) return;
    const std::string from = Expand(sourceName), to = Expand(NewName);
    if (!DirExists(from)) throw TLocalException(Translation()->Errors.sourceFolderNotExists, from);
    // An existing target folder is accepted, so the copy merges into it, and MyCopyFile replaces
    // files of the same name there. The copy stops at the first failure and leaves what it has
    // already copied.
    if (!MyCreateDir(to, nullptr).empty()) throw TCreateFolderException(to);
    std::vector<TLocalWalkItem> items;
    try {
      items = WalkTree(from, getTempFiles);
    } catch (...) {
      throw TLocalException(Translation()->Errors.getFolderContent, from);
    }
    auto post = Hooks().PostMessage;
    const int64_t count = static_cast<int64_t>(items.size());
    // The first message carries the total, then one follows for each finished item, folders
    // included: three items give 0, 1, 2 and 3 of 3. A handle of 0 or a missing hook turns the
    // messages off.
    if (sourceHandle != 0 && post) post(sourceHandle, MSG_SET_MOVE_PROGRESS, 0, count);
    int64_t done = 0;
    for (const auto& item : items) {
      const std::string src = item.Path();
      const std::string dst = TMyProc::ReplaceSubStr(src, from, to);
      if (item.isFile) {
        if (!MyCopyFile(src, dst, nullptr)) throw TCopyFileException(src);
      } else if (!MyCreateDir(dst, nullptr).empty()) {
        throw TCreateFolderException(dst);
      }
      ++done;
      if (sourceHandle != 0 && post) post(sourceHandle, MSG_SET_MOVE_PROGRESS, done, count);
    }
  });
}

std::string TLocalProc::MyDeleteFile(const std::string& name, TSyncFolder* SFolder, bool toRecycle,
                                     std::string* trashedPath) {
  return Frame("TLocalProc.MyDeleteFile", [&] {
    if (name.empty()) return;
    const std::string path = Expand(name);
    // A file that is already gone is a success, so the deletion can be repeated. Nothing is
    // registered in that case, as no event would come.
    if (!FileExists(path)) return;
    TRegistrations regs;
    regs.Add(SFolder, path, shtaDeleted);
    if (!platform::DeleteToRecycleBin(path, toRecycle, trashedPath)) {
      regs.Withdraw();
      throw TLocalException(Translation()->Errors.deleteItemFromFavorites1 + " " + path);
    }
  });
}

std::string TLocalProc::MyDeleteDir(const std::string& name, TSyncFolder* SFolder, bool toRecycleBin,
                                    std::string* trashedPath) {
  return Frame("TLocalProc.MyDeleteDir2", [&] {
    // An error here, whereas MyDeleteFile takes an empty name as nothing to do. A folder that does
    // not exist still counts as deleted.
    if (name.empty()) throw TLocalException("Name is empty");
    const std::string path = Expand(StripSlash(name));
    if (!DirExists(path)) return;
    TRegistrations regs;
    regs.Add(SFolder, path, shtaDeleted);
    if (!platform::DeleteToRecycleBin(path, toRecycleBin, trashedPath)) {
      regs.Withdraw();
      throw TLocalException(Translation()->Errors.deleteItemFromFavorites1 + " " + path);
    }
  });
}

// ---- Id forms

namespace {
// The folder stays alive while the operation that asked for it runs.
std::shared_ptr<TSyncFolder> FolderById(int64_t id) {
  // 0 means no sync folder. An id the hook does not know, or an unset hook, gives null as well,
  // and the operation then runs without registrations.
  if (id == 0) return nullptr;
  auto lookup = Hooks().GetSFolder;
  return lookup ? lookup(id) : nullptr;
}
}  // namespace

std::string TLocalProc::MyCreateDir(const std::string& name, int64_t SFolder_Id) {
  // The temporary shared_ptr lives to the end of the full expression, so the raw pointer is valid
  // for the whole call. Splitting this into two statements without keeping the shared_ptr would
  // leave a dangling pointer. The id forms below depend on the same rule.
  return MyCreateDir(name, FolderById(SFolder_Id).get());
}
std::string TLocalProc::MyRenameFile(const std::string& oldName, const std::string& newName, int64_t SFolder_Id) {
  return MyRenameFile(oldName, newName, FolderById(SFolder_Id).get());
}
std::string TLocalProc::MyRenameDir(const std::string& oldName, const std::string& newName, int64_t SFolder_Id) {
  return MyRenameDir(oldName, newName, FolderById(SFolder_Id).get());
}
std::string TLocalProc::MyMoveFile(const std::string& oldName, const std::string& newName, int64_t OldSFolder_Id,
                                   int64_t NewSFolder_Id) {
  // Without an old folder the new id is dropped unread, in line with the pointer form, which
  // registers nothing in that case.
  if (OldSFolder_Id == 0) return MyMoveFile(oldName, newName, nullptr, nullptr);
  return MyMoveFile(oldName, newName, FolderById(OldSFolder_Id).get(), FolderById(NewSFolder_Id).get());
}
std::string TLocalProc::MyMoveDir(const std::string& oldName, const std::string& newName, int64_t OldSFolder_Id,
                                  int64_t NewSFolder_Id) {
  if (OldSFolder_Id == 0) return MyMoveDir(oldName, newName, nullptr, nullptr);
  return MyMoveDir(oldName, newName, FolderById(OldSFolder_Id).get(), FolderById(NewSFolder_Id).get());
}
bool TLocalProc::MyCopyFile(const std::string& sourceName, const std::string& newName, int64_t SFolder_Id) {
  return MyCopyFile(sourceName, newName, FolderById(SFolder_Id).get());
}
std::string TLocalProc::MyDeleteFile(const std::string& name, int64_t SFolder_Id, bool toRecycle,
                                     std::string* trashedPath) {
  return MyDeleteFile(name, FolderById(SFolder_Id).get(), toRecycle, trashedPath);
}
std::string TLocalProc::MyDeleteDir(const std::string& name, int64_t SFolder_Id, bool toRecycleBin,
                                    std::string* trashedPath) {
  // Tested before the folder lookup, with its own place name in the log to tell it from the
  // pointer form.
  if (name.empty()) {
    TLocalException e("Name is empty");
    TLog::AddException("TLocalProc.MyDeleteDir1", &e);
    return e.Message();
  }
  return MyDeleteDir(name, FolderById(SFolder_Id).get(), toRecycleBin, trashedPath);
}

// Takes no lock and answers 0 for whatever name it is given.
int TLocalProc::LockMyFile(const std::string&, TSyncFolder*) { return 0; }

// Nothing was created at the name, so a file found there is not the caller's
// and is left alone.
void TLocalProc::UnLockMyFile(const std::string&, int, TSyncFolder*) {}

// ==== Unique names and temporary locations ===================================

namespace {

// Names handed out as free, so that a second thread asking before the first
// has put its file in place gets another one. A reservation ends when it is
// released or after a minute (by then the caller has used the name, which
// the disk check then sees, or given up).
constexpr int64_t kReservationMs = 60000;
std::mutex GNamesMutex;
std::map<std::string, int64_t> GReservedNames;  // path -> reserved at (steady ms)

// REQUIRES: GNamesMutex held.
bool TakenLocked(const std::string& path, int64_t now) {
  // The disk is asked first, since an item there blocks the name however old its reservation is. A
  // name reserved at 1000 ms is taken up to 60999 and free again at 61000.
  if (AnyExists(path)) return true;
  auto it = GReservedNames.find(path);
  return it != GReservedNames.end() && now - it->second < kReservationMs;
}

// Another entry of the path's folder bears its name in another letter case.
bool OtherCaseExists(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string leaf = path.substr(slash + 1);
  // A slash at position 0 means the item lies in the root, where the cut-off folder part would be
  // empty. A folder that cannot be opened is answered as no clash.
  DIR* d = ::opendir(slash == 0 ? "/" : path.substr(0, slash).c_str());
  if (!d) return false;
  bool found = false;
  // The exact same name is passed over: it is the item itself, not a variant in another case.
  while (const dirent* e = ::readdir(d))
    if (leaf != e->d_name && SameText(leaf, e->d_name)) {
      found = true;
      break;
    }
  ::closedir(d);
  return found;
}

// Takes an optional sign and digits, nothing else: "12" gives 12, while "", "+" and "2a" are
// refused. A number too large for int64_t makes stoll throw and is refused too, so such text stays
// part of the name.
bool ReadCounter(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  try {
    value = std::stoll(text);
  } catch (...) {
    return false;
  }
  return true;
}

// The extension a numbered or tagged name keeps at its end: the text from the
// last dot of the name, unless that text holds a blank or a bracket, which no
// extension does ("readme (tag 16.12.2026)" has none, not ".2026)").
std::string NamingExt(const std::string& path, bool isFile) {
  if (!isFile) return {};
  std::string ext = TMyProc::ExtractFileExt(path);
  return ext.find_first_of(" ()") == std::string::npos ? ext : std::string();
}

// REQUIRES: GNamesMutex held. `path` itself when free (unless forced), else
// "base (n)ext" with the first free n, continuing a counter already at the
// end of the base.
std::string FreeNameLocked(const std::string& path, const std::string& ext, bool forceRename, int64_t now) {
  if (!forceRename && !TakenLocked(path, now)) return path;
  // ext must really be the end of path, because it is cut off by length and not compared.
  std::string base = path.substr(0, path.size() - ext.size());
  int64_t counter = 2;
  const size_t nameStart = base.rfind('/') + 1;
  const size_t open = base.rfind('(');
  // The bracket must open inside the last part of the path, so the number in "/d (1)/x" belongs to
  // the folder and is left alone. Without a slash nameStart wraps round to 0.
  if (!base.empty() && base.back() == ')' && open != std::string::npos && open >= nameStart) {
    int64_t k = 0;
    // "/d/a (3).txt" has the base "/d/a (3)", so the counter starts at 4, the base shrinks to
    // "/d/a", and "/d/a (4).txt" is tried first. "/d/a (x).txt" holds no number and becomes "/d/a
    // (x) (2).txt".
    if (ReadCounter(base.substr(open + 1, base.size() - open - 2), k)) {
      counter = k + 1;
      base.erase(open);
      if (base.size() > nameStart && base.back() == ' ') base.pop_back();
    }
  }
  std::string result;
  do {
    result = base + " (" + std::to_string(counter++) + ")" + ext;
  } while (TakenLocked(result, now));
  return result;
}

std::string ComputerName() {
  auto f = Hooks().ComputerName;
  if (f) {
    std::string name = f();
    if (!name.empty()) return name;
  }
  // The buffer is zeroed and one byte is held back, so the text is terminated even if the host
  // name is cut. If the call fails the result is empty.
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// Makes (or checks) a private folder: a real folder of ours, mode 0700.
bool MakePrivateDir(const std::string& dir) { return platform::MakePrivateFolder(dir); }

// The user's private folder under the system temporary folder.
std::string PrivateTmpBase() { return "/tmp/Brelvo-" + std::to_string(::geteuid()); }

std::string ActiveFolderPath() {
  auto f = Hooks().GetActiveSFolder;
  // The shared_ptr keeps the folder alive while its path is read. An empty result means there is
  // no active folder or no service to ask, and the callers then turn to the private folder in
  // /tmp.
  std::shared_ptr<TSyncFolder> folder = f ? f() : nullptr;
  auto path = FoundationServices().FolderPath;
  return folder && path ? path(folder.get()) : std::string();
}

// The free, now reserved name for `oldName`, numbered before `ext` (when
// given; else before the name's own extension).
std::string FreeName(const std::string& oldName, bool isFile, const std::string* ext, bool forceRename,
                     const char* where) {
  std::string path = Expand(oldName);
  try {
    std::lock_guard<std::mutex> lock(GNamesMutex);
    const int64_t now = platform::Clock().SteadyMs();
    // A name that is on disk now was taken (by its holder or anyone): its
    // reservation has done its work, and must not outlive a later removal
    // of the item, or a free name would be numbered without a clash.
    for (auto it = GReservedNames.begin(); it != GReservedNames.end();)
      it = now - it->second >= kReservationMs || AnyExists(it->first) ? GReservedNames.erase(it) : std::next(it);
    std::string result = FreeNameLocked(path, ext ? *ext : NamingExt(path, isFile), forceRename, now);
    // Reserved under the same lock as the test, so no other thread can be given the name in
    // between. A path returned unchanged is reserved too, and the caller should release it if it
    // is not used.
    GReservedNames[result] = now;
    return result;
  } catch (...) {
    TLog::AddCurrentException(where);
    // The expanded path comes back neither checked nor reserved, so after a failure it may be a
    // name already in use.
    return path;
  }
}

}  // namespace

std::string TLocalProc::RenameIfDuplicate(const std::string& oldName, bool isFile, bool forceRename) {
  return FreeName(oldName, isFile, nullptr, forceRename, "TLocalProc.RenameIfDuplicate");
}

std::string TLocalProc::RenameIfDuplicate(const std::string& Dir, const std::string& oldName, bool isFile,
                                          bool forceRename) {
  const std::string dir = Dir.empty() || Dir.back() != '/' ? Dir + "/" : Dir;
  std::string full = RenameIfDuplicate(dir + oldName, isFile, forceRename);
  // The path was expanded on the way, so a relative Dir or one with ".." need not be its beginning
  // any more. In that case the full path is returned instead of the bare name.
  return full.compare(0, dir.size(), dir) == 0 ? full.substr(dir.size()) : full;
}

bool TLocalProc::RenameIfDuplicate(const std::string& Dir, const std::string& oldName, std::string& newName,
                                   bool isFile, bool forceRename) {
  newName = RenameIfDuplicate(Dir, oldName, isFile, forceRename);
  // True means the caller has to use another name than the one it asked for; newName is filled in
  // both cases.
  return newName != oldName;
}

void TLocalProc::ReleaseName(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(GNamesMutex);
  // Reservations are stored under expanded paths, so the name is expanded the same way or it would
  // not be found.
  GReservedNames.erase(Expand(path));
}

// Takes charge of a name that was reserved before, for instance by RenameIfDuplicate; it makes no
// reservation itself.
TNameReservation::TNameReservation(std::string path) : FPath(std::move(path)) {}

// An empty name gives an empty path, which ReleaseName ignores, instead of a path that means the
// folder.
TNameReservation::TNameReservation(const std::string& dir, const std::string& name)
    : FPath(name.empty() ? std::string() : TMyProc::ToPath(dir, name)) {}

TNameReservation::~TNameReservation() { Release(); }

// Runs from the destructor, so an exception must not leave it.
void TNameReservation::Release() {
  try {
    TLocalProc::ReleaseName(FPath);
  } catch (...) {
    TLog::AddCurrentException("TNameReservation.Release");
  }
  // Forgetting the path keeps a later release from dropping a reservation that someone else has
  // since made for the same name.
  FPath.clear();
}

void TNameReservation::Reset(std::string path) {
  Release();
  FPath = std::move(path);
}

std::string TLocalProc::RenameToConflictedCopy(const std::string& dir, const std::string& name, bool isFile) {
  try {
    // The date format comes from the run state if there is one, else from the defaults, so the tag
    // can also be built without a running session.
    const TFormatSettings& fs = RunStateOrNull() ? RunState().FormatSettings : DefaultFormatSettings();
    std::string computer = ComputerName();
    for (char& c : computer)
      if (c == '/' || c == '\0') c = '_';  // the suffix must stay one name
    const std::string suffix =
        " (conflicted by " + computer + " " + FormatDateTime(fs.ShortDateFormat, Date(), fs) + ")";
    // A name that carries today's tag already is numbered after the tag (and
    // any number there), before the extension that follows it.
    const char* where = "TLocalProc.RenameToConflictedCopy";
    const size_t tagged = name.rfind(suffix);
    std::string ext;
    std::string result;
    // With today's tag in the name, the extension is looked for only after the tag, and a new
    // number is forced: "a (tag).txt" becomes "a (tag) (2).txt", and "a (tag) (2).txt" becomes "a
    // (tag) (3).txt".
    if (tagged != std::string::npos) {
      ext = NamingExt(name.substr(tagged + suffix.size()), isFile);
      result = FreeName(TMyProc::ToPath(dir, name), isFile, &ext, true, where);
    } else {
      ext = NamingExt(name, isFile);
      // The tag goes before the extension: "a.txt" becomes "a (conflicted by pc DATE).txt". A
      // number is added after the tag only if that name is taken.
      const std::string newName = name.substr(0, name.size() - ext.size()) + suffix + ext;
      result = FreeName(TMyProc::ToPath(dir, newName), isFile, &ext, false, where);
    }
    // The service holds one item per name without regard to case: a copy
    // named as another item here in another case would be refused there.
    for (int round = 0; round < 100 && OtherCaseExists(result); ++round) {
      const std::string taken = result;
      result = FreeName(taken, isFile, &ext, true, where);
      // Let go only after the next name is reserved. The rounds are limited to 100; after that the
      // last name is returned even if it still clashes in case.
      ReleaseName(taken);
    }
    return result;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.RenameToConflictedCopy");
    return {};
  }
}

bool TLocalProc::ValidateShortFileName(std::string& ShortFileName) {
  bool changed = false;
  for (char& c : ShortFileName) {
    // strchr also finds the terminating zero of the set, so a zero byte in the name would match
    // without the second test. "a:b?.txt" becomes "a_b_.txt". Bytes of UTF-8 sequences are above
    // the set and stay as they are.
    if (std::strchr("\"*/:<>?\\|", c) && c != '\0') {
      c = '_';
      changed = true;
    }
  }
  return changed;
}

bool TLocalProc::ValidateShortFileName(const std::string& ShortFileName, std::string& NewFileName) {
  NewFileName = ShortFileName;
  return ValidateShortFileName(NewFileName);
}

// Returns a path in a private temporary folder, or the folder itself for an empty FileName. Dir is
// used only in the error text. CreateUniqueFile asks for a name not yet taken, and DontCreateFile
// leaves the making of the file to the caller.
std::string TLocalProc::ToBrelvoTemp(const std::string& Dir, const std::string& FileName, const std::string& TmpDir,
                                     bool CreateUniqueFile, bool DontCreateFile) {
  // Only one name inside the folder: "../x" or "a/b" would leave it.
  if (!FileName.empty() && !TMyProc::IsSafeItemName(FileName))
    throw TLocalException("Name not allowed for a local item", FileName);
  auto failure = [&] { return TLocalException(Translation()->Errors.cantCreateTempDir + " '" + Dir + "'"); };
  std::string base = ActiveFolderPath();
  std::string folder;
  // Runs at most twice: first under the active folder, if there is one, then under the private
  // base in /tmp. Clearing base leads to the second round, and a failure there raises.
  for (;;) {
    const bool inTmp = base.empty();
    if (inTmp) {
      // Never a shared folder of /tmp: the user's own, private one.
      base = PrivateTmpBase();
      if (!MakePrivateDir(base)) throw failure();
    }
    folder = TMyProc::ToPath(base, TmpDir);
    if (MakePrivateDir(folder)) break;
    if (inTmp) throw failure();
    base.clear();
  }
  folder = Expand(folder);
  if (FileName.empty()) return folder;

  std::string result = TMyProc::ToPath(folder, FileName);
  if (CreateUniqueFile) {
    std::lock_guard<std::mutex> lock(GNamesMutex);
    const int64_t now = platform::Clock().SteadyMs();
    for (;;) {
      // A taken name grows by one "_" at its end, after the extension: "x.txt", "x.txt_",
      // "x.txt__".
      if (TakenLocked(result, now)) {
        result += "_";
        continue;
      }
      // No file is made to mark the name, so a reservation has to hold it until the caller creates
      // the item.
      if (DontCreateFile) {
        GReservedNames[result] = now;
        return result;
      }
      // The exclusive create is the reservation: a name another thread or
      // program took meanwhile fails here and the next one is tried.
      const int err = platform::CreateNewFile(result);
      if (err == 0) return result;
      // Only an existing file leads to another try. Other errors would meet the next name too and
      // keep the loop running for ever.
      if (err != EEXIST) throw failure();
      result += "_";
    }
  }
  // Without the wish for a unique name an existing file is kept with its contents. EEXIST is
  // accepted because another program may create the file between the test and this call, and the
  // result is the same.
  if (!DontCreateFile && !AnyExists(result)) {
    if (const int err = platform::CreateNewFile(result); err != 0 && err != EEXIST) throw failure();
  }
  return result;
}

// Derives the name from the text of ImageFileName, not from the picture, so the same text leads to
// the same preview path while the base folder stays the same. The preview itself is not created
// here.
std::string TLocalProc::GetPreviewImageFileName(const std::string& ImageFileName) {
  std::string base = ActiveFolderPath();
  std::string folder;
  if (base.empty()) {
    base = PrivateTmpBase();
    if (!MakePrivateDir(base)) throw TLocalException(Translation()->Errors.cantCreateTempDir, base);
    folder = base + "/.qvz";
  } else {
    folder = TMyProc::ToPath(TMyProc::ToPath(base, AdvDirectoryName(adScreenshots)), ".qvz");
  }
  // Makes missing parents as well and accepts a folder that exists. Other failures leave as a
  // filesystem_error, which this method does not catch.
  fs::create_directories(folder);
  return TMyProc::ToPath(folder, GetStringMD5(ImageFileName) + ".png");
}
