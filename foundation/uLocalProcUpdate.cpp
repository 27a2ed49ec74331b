// The installation of a downloaded program update, the helpers that hand a
// desktop request to the platform, the e-mail checks, the fixed folder names
// and the operations that have no effect on this platform.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMD5.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadAnonymouse.h"
#include "foundation/uUtf8.h"
#include "foundation/uFoundationServices.h"
#include "platform/AppPlatform.h"
#include "platform/Stream.h"
#include "foundation/uRunState.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// ---- the update archive

constexpr const char* kUnpackFolder = "tmp";
// The archive holds one release folder: its marker, the programs beside
// each other in "bin" and the pictures in "Resources"; the agent installs it.
constexpr const char* kBundleName = "brelvo";
// This and the two program paths start with a slash because they are appended straight to the
// release folder's path, giving for example "tmp/brelvo/bin/BrelvoAgent".
constexpr const char* kReleaseMarker = "/brelvo-release";
constexpr const char* kAgentExe = "/bin/BrelvoAgent";
constexpr const char* kAppExe = "/bin/Brelvo";
constexpr mode_t kExecutableMode = 0755;
// What the archive's directory may announce before anything is read: a link
// target no longer than a path, each file and all of them together within
// what a program bundle needs.
constexpr zip_uint64_t kMaxLinkTarget = PATH_MAX;
// The operand is 64 bits wide before the shift, so both limits are computed without overflow: 256
// << 20 is 268435456 bytes (256 MiB) for one entry, 1 << 30 is 1 GiB for the sum.
constexpr zip_uint64_t kMaxEntrySize = zip_uint64_t{256} << 20;
constexpr zip_uint64_t kMaxTotalSize = zip_uint64_t{1} << 30;

// Removes every trailing slash but keeps a lone "/", so the root folder stays a valid path: "/a//"
// gives "/a", "/" stays "/".
std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Expand(const std::string& path) { return StripSlash(TMyProc::ExtFileName(path)); }

// Follows links, so a link to a folder counts as a folder. A failed lookup of whatever cause, a
// denied one included, answers false.
bool DirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a link answers false even when it points to a regular file. The update code
// relies on that before it opens or changes a file by name.
bool IsRegularFileNoLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Throws with a short text and a longer one that also names the file or entry concerned. Because
// it never returns, callers go on after their test as if the condition held.
[[noreturn]] void Refuse(const std::string& why, const std::string& what) {
  const std::string text = "Update archive refused: " + why;
  throw TLocalException(text, text + " (" + what + ")");
}

// The archive must be the one the service announced.
void CheckArchive(const std::string& archive, const TUpdate& u) {
  if (u.fileSize < 0 || u.md5.empty()) Refuse("no size and MD5 were announced", archive);
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0) throw TLocalException(platform::SystemErrorText(errno), archive);
  // The cheap comparison comes first: a file of the wrong length is refused without reading it
  // through for the digest.
  if (static_cast<int64_t>(st.st_size) != u.fileSize) Refuse("size differs", archive);
  TMD5Digest digest{};
  MD5File(archive, digest);
  if (!SameText(MD5DigestToLowerStr(digest), u.md5)) Refuse("MD5 differs", archive);
}

enum class TEntryKind { Dir, File, Link };

// One checked entry of the archive. The index is the key for opening the content later, through
// the same zip handle; linkTarget is filled for links only.
struct TZipEntry {
  zip_uint64_t index = 0;
  std::vector<std::string> parts;  // the safe components of its name
  TEntryKind kind = TEntryKind::File;
  // Stays false when the archive carries no Unix attributes. The two programs do not depend on it,
  // as RunSilentUpdate sets their mode itself.
  bool executable = false;
  zip_uint64_t size = 0;  // as the archive's directory gives it
  std::string linkTarget;
};

// Closes the handle without writing anything back, which is all that an archive opened read-only
// needs.
struct TZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

// Cuts a name at its slashes and keeps empty pieces, so the caller can refuse them: "a//b" gives
// "a", "", "b". One empty piece at the end is dropped, so "a/b/" gives "a", "b" and an empty name
// gives no parts at all.
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The comparison includes the end of the name, so a trailing slash yields a last empty piece,
  // which the line after the loop takes off again.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    parts.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();  // "dir/"
  return parts;
}

// The entry's content, refused when it holds more than `limit` bytes.
std::string ReadEntry(zip_t* z, zip_uint64_t index, const std::string& name, zip_uint64_t limit) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z, index, 0), zip_fclose);
  if (!f) Refuse("entry cannot be read", name);
  std::string out;
  char buf[4096];
  for (;;) {
    zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
    if (n < 0) Refuse("entry cannot be read", name);
    if (n == 0) break;
    // Tested before the append, so the string never grows past the limit even when the directory
    // understated the size. Exactly `limit` bytes are accepted.
    if (out.size() + static_cast<size_t>(n) > limit) Refuse("entry larger than announced", name);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads and checks every entry before anything is written: names must be
// relative, without "." or ".." parts; links must lead down from where they
// stand; only folders, files and links are taken.
// Sizes are taken from the archive's directory and capped before any
// content is read.
std::vector<TZipEntry> ReadEntries(zip_t* z) {
  std::vector<TZipEntry> entries;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    TZipEntry e;
    e.index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(z, e.index, 0);
    if (!raw) Refuse("entry without a name", std::to_string(i));
    const std::string name = raw;
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks in `valid` which fields it could fill in. Without the size bit st.size means
    // nothing, and the limits below would be checked against nothing.
    if (zip_stat_index(z, e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) Refuse("entry without a size", name);
    e.size = st.size;
    if (e.size > kMaxEntrySize) Refuse("entry too large", name);
    // The sum cannot wrap: it was at most 1 GiB before and grows by at most 256 MiB. Four entries
    // of 256 MiB just fit; one more byte is refused.
    total += e.size;
    if (total > kMaxTotalSize) Refuse("archive too large", name);
    // The test for an empty name also protects name.back() further down, which needs at least one
    // character.
    if (name.empty() || name[0] == '/') Refuse("absolute name", name);
    e.parts = SplitName(name);
    if (e.parts.empty()) Refuse("empty name", name);
    for (const auto& part : e.parts)
      if (!TMyProc::IsSafeItemName(part)) Refuse("name leaves the folder", name);
    // A first guess from the name alone, for archives without Unix attributes. The mode below can
    // turn it into a link or a folder.
    e.kind = name.back() == '/' ? TEntryKind::Dir : TEntryKind::File;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, e.index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      // For entries made on Unix the upper 16 bits hold the file mode. With 0100755 there, the
      // entry is a regular file with its executable bit set; with 0120777 it is a link. A mode of
      // 0 tells nothing and leaves the guess from the name, while devices, pipes and sockets are
      // refused.
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      if (S_ISLNK(mode)) {
        e.kind = TEntryKind::Link;
      } else if (S_ISDIR(mode)) {
        e.kind = TEntryKind::Dir;
      } else if (mode != 0 && !S_ISREG(mode)) {
        Refuse("special file", name);
      }
      e.executable = (mode & 0111) != 0;
    }
    if (e.kind == TEntryKind::Link) {
      // A link's content is its target, which is read into memory here. The cap therefore comes
      // before the read, and the announced size then serves as the limit of the read.
      if (e.size > kMaxLinkTarget) Refuse("link target too long", name);
      e.linkTarget = ReadEntry(z, e.index, name, e.size);
      if (e.linkTarget.empty() || e.linkTarget[0] == '/') Refuse("link leads out", name);
      // Each part must name something further down: "lib/current" passes, "../lib" does not. A
      // zero byte is refused because symlink() takes a C string and would create a shorter target
      // than the one checked here.
      for (const auto& part : SplitName(e.linkTarget))
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
          Refuse("link leads out", name);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// The local path of an entry below `root`, checked part by part, existing
// links included.
std::string EntryPath(const std::string& root, const std::vector<std::string>& parts) {
  // Joins the parts, then resolves the links that exist on disk in both root and path and compares
  // the results. weakly_canonical also accepts a path whose end does not exist yet, which is the
  // normal case before an entry is written. A failure to resolve either side counts as leaving the
  // folder. The caller gets the joined path, not the resolved one.
  std::string path = root;
  for (const auto& part : parts) path = TMyProc::SafeToPath(path, part);
  std::error_code ec;
  const auto realRoot = fs::weakly_canonical(root, ec);
  const auto realPath = ec ? realRoot : fs::weakly_canonical(path, ec);
  if (ec || !TMyProc::IsPathInside(realRoot.string(), realPath.string())) Refuse("name leaves the folder", path);
  return path;
}

// Copies one entry into a new file and returns only once its content is synced. A name that occurs
// twice in the archive fails at the open, since the file must not exist yet. After an exception a
// partial file may remain; RunSilentUpdate removes it with the whole staging folder.
void WriteEntryFile(zip_t* z, const TZipEntry& e, const std::string& path) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z, e.index, 0), zip_fclose);
  if (!f) Refuse("entry cannot be read", path);
  // Never through a link, never over something already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        e.executable ? kExecutableMode : 0644);
  if (fd < 0) throw TLocalException(platform::SystemErrorText(errno), path);
  // Closes the descriptor on every way out, including the exceptions thrown in the loop and after
  // fsync.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  char buf[1 << 16];
  zip_uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
    if (n < 0) Refuse("entry cannot be read", path);
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    // Counted before the write, so no more than the announced size reaches the disk, and the total
    // checked in ReadEntries holds for the real content too.
    if (written > e.size) Refuse("entry larger than announced", path);
    // write() may take only part of the block, so the loop goes on from where it stopped. An
    // interrupted call is repeated from the same position.
    for (zip_int64_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw TLocalException(platform::SystemErrorText(errno), path);
      }
      done += w;
    }
  }
  // Brings delayed write errors to light here, while the unpacking can still be refused, and not
  // after the folder has been put in place.
  if (::fsync(fd) != 0) throw TLocalException(platform::SystemErrorText(errno), path);
}

// Opens the archive and checks every entry (names, links, sizes) without
// writing anything.
TZipPtr OpenCheckedArchive(const std::string& archive, std::vector<TZipEntry>& entries) {
  int error = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks to the archive and fail the open
  // when they do not hold.
  TZipPtr z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!z) Refuse("not a readable ZIP archive", archive);
  entries = ReadEntries(z.get());
  return z;
}

// Unpacks the archive into the existing, empty folder `root`.
void UnpackArchive(const std::string& archive, const std::string& root) {
  std::vector<TZipEntry> entries;
  // The handle that was checked is the one read from below, so the stored indexes stay valid and
  // the file is not opened a second time by name.
  TZipPtr z = OpenCheckedArchive(archive, entries);
  for (const auto& e : entries) {
    // Parent folders are made on demand, because an archive may list a file before its folder or
    // omit the folder. "brelvo/bin/Brelvo" first needs "brelvo", then "brelvo/bin". ReadEntries
    // refuses entries without parts, so end() - 1 is valid.
    std::vector<std::string> parentParts(e.parts.begin(), e.parts.end() - 1);
    std::string parent = root;
    for (const auto& part : parentParts) {
      // Going down one level at a time makes EntryPath resolve a link created by an earlier entry
      // before anything is placed behind it.
      parent = EntryPath(parent, {part});
      if (!DirExists(parent) && ::mkdir(parent.c_str(), 0755) != 0)
        throw TLocalException(platform::SystemErrorText(errno), parent);
    }
    const std::string path = EntryPath(parent, {e.parts.back()});
    // The steps above compare each level with its direct parent; this compares the finished path
    // with the root of the whole unpacking.
    if (!TMyProc::IsPathInside(root, path)) Refuse("name leaves the folder", path);
    switch (e.kind) {
      case TEntryKind::Dir:
        // An existing folder is accepted, since an earlier entry may have created it as its
        // parent.
        if (!DirExists(path) && ::mkdir(path.c_str(), 0755) != 0)
          throw TLocalException(platform::SystemErrorText(errno), path);
        break;
      case TEntryKind::File:
        WriteEntryFile(z.get(), e, path);
        break;
      case TEntryKind::Link:
        // The target need not exist yet, so a link may come before the file it points to. A name
        // already taken makes the call fail and ends the unpacking.
        if (::symlink(e.linkTarget.c_str(), path.c_str()) != 0)
          throw TLocalException(platform::SystemErrorText(errno), path);
        break;
    }
  }
}

// The function that stores the update state is supplied from outside and may be unset; then
// nothing is saved and no error is raised.
void SaveUpdateParams() {
  if (auto save = FoundationServices().SaveUpdateParams) save();
}

}  // namespace

// Returns normally when the archive passes and throws when it does not. The handle returned by
// OpenCheckedArchive is dropped at once, which closes the archive again.
void TLocalProc::CheckUpdateArchive(const std::string& archive, const TUpdate& update) {
  CheckArchive(archive, update);
  std::vector<TZipEntry> entries;
  OpenCheckedArchive(archive, entries);
}

// Checks the archive, unpacks it into a staging folder, swaps that in as "tmp" and starts the
// agent from it. Returns true only when the agent was started; exceptions are logged and become
// false, so callers must not expect one.
bool TLocalProc::RunSilentUpdate() {
  std::string staging;
  try {
    TUpdate& u = RunState().Update;
    const std::string archive = TMyProc::ToPath(u.directory, u.name);
    // Without an archive there is nothing to install: the pending update is forgotten and that
    // state saved. A link under the archive's name is treated like a missing file.
    if (u.name.empty() || !IsRegularFileNoLink(archive)) {
      u.Status = usNone;
      u.id = 0;
      SaveUpdateParams();
      return false;
    }
    // Size and MD5 are compared before libzip parses any of the file.
    CheckArchive(archive, u);

    // Unpacked beside the final folder first, so that a refused or broken
    // archive leaves no half-filled "tmp" behind.
    const std::string unpack = TMyProc::ToPath(u.directory, kUnpackFolder);
    // mkdtemp replaces the six X in place with a unique ending and creates the folder for this
    // user only. Lying beside "tmp", it is on the same file system, which the rename below needs.
    staging = unpack + ".XXXXXX";
    if (!::mkdtemp(staging.data())) {
      // No folder was created, so the handler below must not try to remove one.
      staging.clear();
      throw TLocalException(platform::SystemErrorText(errno), unpack);
    }
    UnpackArchive(archive, staging);
    if (!IsRegularFileNoLink(staging + "/" + kBundleName + kReleaseMarker))
      Refuse("release marker missing", staging + "/" + kBundleName + kReleaseMarker);
    // The mode is set explicitly because the archive may lack the executable bit and the umask may
    // have removed it. The test without following links comes first, as chmod would follow one.
    for (const char* exe : {kAgentExe, kAppExe}) {
      const std::string path = staging + "/" + kBundleName + exe;
      if (!IsRegularFileNoLink(path)) Refuse("executable missing", path);
      if (::chmod(path.c_str(), kExecutableMode) != 0) throw TLocalException(platform::SystemErrorText(errno), path);
    }
    // rename() replaces a folder only when it is empty, so a "tmp" from an earlier run has to go
    // first. The result can be ignored: if files remain, the rename fails and reports it.
    if (DirExists(unpack)) (void)MyDeleteDir(unpack, static_cast<TSyncFolder*>(nullptr), false);
    if (::rename(staging.c_str(), unpack.c_str()) != 0)
      throw TLocalException(platform::SystemErrorText(errno), unpack);
    // The staging name no longer exists after the rename. Cleared, it keeps the handler from
    // cleaning up; later failures leave "tmp" in place.
    staging.clear();

    const std::string bundle = TMyProc::ToPath(unpack, kBundleName);
    TLog::AddDbgText("Path: " + bundle, "TLocalProc.RunSilentUpdate");
    // The new agent installs the bundle once this program has ended.
    if (!platform::AppPlatform().ShellExecute(bundle + kAgentExe, {"-update"})) return false;
    u.Status = usNone;
    SaveUpdateParams();
    return true;
  } catch (...) {
    // Cleaning up uses the error code form so that it cannot throw out of the handler. The logging
    // has to stay inside this handler, since it rethrows the current exception to examine it.
    if (!staging.empty()) {
      std::error_code ec;
      fs::remove_all(staging, ec);
    }
    TLog::AddCurrentException("TLocalProc.RunSilentUpdate");
    return false;
  }
}

// ---- desktop helpers

void TLocalProc::BrowseFolder(const std::string& path, bool /*checkOpened*/, bool /*minimized*/) {
  try {
    auto* thread = new TThreadAnonymouseBase(true);  // frees itself
    // The path is captured by value because the thread can outlive this call and the caller's
    // string. The try block covers creating and starting the thread, not what the platform does
    // later.
    thread->SetProc([path] { platform::AppPlatform().BrowseFolder(path); });
    thread->Start();
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.BrowseFolder");
  }
}

void TLocalProc::BrowseFolderAndSelectItem(const std::string& Path) {
  try {
    if (Path.empty()) return;
    // The file manager may take its time to answer: never on the caller's thread.
    auto* thread = new TThreadAnonymouseBase(true);  // frees itself
    thread->SetProc([Path] { platform::AppPlatform().ShowInFileManager(Path); });
    thread->Start();
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.BrowseFolderAndSelectItem");
  }
}

// Clearing matters: a list that the caller reuses must not keep folders from an earlier call.
void TLocalProc::GetOpenFolder(intptr_t, intptr_t, std::vector<std::string>& List) { List.clear(); }

void TLocalProc::GetOpenFolders(std::vector<std::string>& FolderList) { FolderList.clear(); }

bool TLocalProc::AdvSelectDirectory(const std::string& Caption, std::string& Directory) {
  return platform::AppPlatform().SelectDirectory(Caption, Directory);
}

void TLocalProc::AddShortcutToFavorites(const std::string& dirPath) {
  platform::AppPlatform().AddFavorite(dirPath);
}

void TLocalProc::DeleteShortcutFromFavorites(const std::string& dirPath) {
  platform::AppPlatform().RemoveFavorite(dirPath);
}

std::string TLocalProc::GetComputerName() { return platform::AppPlatform().ComputerName(); }

void TLocalProc::LaunchFile(const std::string& path) {
  try {
    const std::string file = Expand(path);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return;
    const auto t = Translation();
    // Reached for a missing path and for a folder alike. The text shows the path as the caller
    // gave it, not the expanded one that was looked up.
    TMyProc::MessageBox(t->Errors.openMissingFile + ":\n" + path, t->Captions.openMissingFileErr, mtError,
                        {mbOK}, false, NoDontAskID);
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.LaunchFile");
  }
}

// ---- e-mail checks

namespace {

struct TEmailRules {
  bool capitals;       // "A" to "Z" allowed
  bool dotFirstAllowed;  // the domain may start with its first "."
  bool doubleDots;     // ".." allowed
};

// Splits at the first "@"; a second one ends up in the domain, where the character test refuses
// it. The first dot of the domain needs at least two characters after it: "a.bc" passes (position
// 2, limit 4 - 2), "ab.c" fails (position 3).
bool CheckEmail(const std::string& text, const TEmailRules& rules) {
  const size_t at = text.find('@');
  if (at == std::string::npos) return false;
  const std::string local = text.substr(0, at);
  const std::string domain = text.substr(at + 1);
  if (local.empty() || domain.size() < 4) return false;
  const size_t dot = domain.find('.');  // 0-based; the position is dot + 1
  // The minimum length of 4 tested above keeps size() - 2 from wrapping below zero.
  if (dot == std::string::npos || dot + 1 > domain.size() - 2) return false;
  if (!rules.dotFirstAllowed && dot + 1 < 2) return false;
  auto allowed = [&](char c) {
    // Only ASCII letters, digits and three signs pass, so "+" and every byte of a non-ASCII UTF-8
    // character are refused.
    return (c >= 'a' && c <= 'z') || (rules.capitals && c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
  };
  for (const std::string* part : {&local, &domain}) {
    for (char c : *part)
      if (!allowed(c)) return false;
    if (!rules.doubleDots && part->find("..") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

bool TLocalProc::IsValidEMail(const std::string& Value) { return CheckEmail(Value, {true, false, true}); }

// The opposite choice on all three rules: "a@.com" is accepted here and refused by IsValidEMail,
// while capitals and double dots are refused.
bool TLocalProc::ValidateEmail(const std::string& Email) { return CheckEmail(Email, {false, true, false}); }

// ---- fixed folders

std::string TLocalProc::GetSystemDir(TMySpecialFolder) { return "/user"; }

std::string TLocalProc::ShGetKnownFolderPath(TMySpecialFolder) { return {}; }

std::string TLocalProc::GetSystemDirEx(TMySpecialFolder specialFolder) {
  try {
    const std::string base = ShGetKnownFolderPath(specialFolder);
    switch (specialFolder) {
      case mcfExplorer:
        return base + "/explorer.exe";
      case mcfCommand:
        return base + "/cmd.exe";
      case mcfSystem:
        return base + "/";
      default:
        return base;
    }
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetSystemDirEx");
    return {};
  }
}

std::string TLocalProc::GetDriveRoot(bool AGetLargestFreeSpace) {
  std::string result = "C:\\";
  // Starting below zero lets an existing drive with no free space still win over the default. On
  // equal space the earlier letter stays: with C 10, D 30 and E 30 the result is D.
  int64_t best = -1;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if (!DirExists(root)) continue;
    if (!AGetLargestFreeSpace) return root;
    const int64_t free = GetFreeSpace(root);
    if (free > best) {
      best = free;
      result = root;
    }
  }
  return result;
}

// Collects into a local list and moves it out at the end, so the caller's list is untouched when
// the result is false. True means the folder was examined, not that an icon was found.
bool TLocalProc::GetFolderIconInfo(const std::string& Folder, TFolderIconInfoArr& AFolderIconInfo) {
  try {
    const std::string folder = Expand(Folder);
    if (!DirExists(folder)) return false;
    std::vector<std::string> folders;
    GetSubDirs(folder, &folders, true, true);
    folders.push_back(folder);
    TFolderIconInfoArr found;
    for (const auto& f : folders) {
      TFolderIconInfo info;
      if (!GetFolderIcon(f, info.IconFile, info.IconIndex, info.WarnFlag)) continue;
      // Expand took off the trailing slash, so size() + 1 skips the folder and its separator:
      // "/a/b" below "/a" becomes "b".
      info.Folder = f == folder ? "*ROOT*" : f.substr(folder.size() + 1);
      found.push_back(std::move(info));
    }
    AFolderIconInfo = std::move(found);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.GetFolderIconInfo");
    return false;
  }
}

// ---- inert operations

void TLocalProc::CreateLink(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, int) {}

// Removes the item itself, not what a link points to, so a link to a folder can be deleted while a
// real folder is refused. Expand matters here: with a trailing slash lstat would follow the link.
// Regular files are deleted as well.
bool TLocalProc::DeleteLink(const std::string& APath) {
  try {
    const std::string path = Expand(APath);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.DeleteLink");
    return false;
  }
}

std::string TLocalProc::GetShortcutTarget(const std::string&, bool) { return {}; }

bool TLocalProc::SetShortcutTarget(const std::string&, const std::string&) { return true; }

void TLocalProc::SetFolderIcon(const std::string&, int, int, bool, const std::string&) {}

// Clears the name so that no old one is taken for a result; the index and the warning flag keep
// the caller's values.
bool TLocalProc::GetFolderIcon(const std::string&, std::string& IconFile, int&, bool&) {
  IconFile.clear();
  return false;
}

void TLocalProc::DeleteFolderIcon(const std::string&) {}

std::string TLocalProc::GetMACAddress() { return {}; }

bool TLocalProc::IsProcessRun(const std::string&) { return false; }

TShiftState TLocalProc::GetShiftState() { return {}; }
