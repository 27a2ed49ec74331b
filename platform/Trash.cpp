/*
 * Moves files and folders into the home trash, lists what lies there, puts items back, or deletes
 * them for good. An item and its info record share one name in two sibling folders, and that
 * pairing on disk is the only state kept between calls. MoveToTrash claims a name by creating the
 * record before it moves the item, ListTrash joins the two again, and RestoreFromTrash moves the
 * item out before it drops the record.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Clock.h"
#include "platform/FileMove.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// Works byte by byte and leaves "/" alone, so the path keeps its shape: "/a b" becomes "/a%20b",
// the space (0x20) giving the digits 2 and 0.
std::string PercentEncode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands, so stoi gets valid digits only
    // and does not throw.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool MakePrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  // This check decides the result, not ec. lstat does not follow links, so a symbolic link
  // standing in the folder's place is refused even if it leads to a folder.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return true;
}

// Gives local time without a zone; localtime_r fills the local tm, so threads do not share a
// buffer.
std::string NowText() {
  std::time_t t = std::chrono::system_clock::to_time_t(Clock().SystemNow());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string TrashDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as it would make the trash depend on the working folder.
  std::string base = xdg && *xdg && xdg[0] == '/' ? xdg : HomeDir() + "/.local/share";
  return base + "/Trash";
}

bool MoveToTrash(const std::string& path, std::string* trashedName, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  std::error_code ec;
  fs::path src = fs::absolute(path, ec).lexically_normal();
  // A trailing slash leaves the last part empty: "/tmp/a/" becomes "/tmp/a" here, so that the item
  // has a name to be trashed under.
  if (!src.has_filename()) src = src.parent_path();
  struct stat st {};
  // lstat looks at a link itself, so a link whose target is gone can still be trashed.
  if (::lstat(src.c_str(), &st) != 0) return fail(SystemErrorText(errno));

  const std::string trash = TrashDir();
  const std::string filesDir = trash + "/files", infoDir = trash + "/info";
  if (!MakePrivateDir(filesDir) || !MakePrivateDir(infoDir)) return fail("Cannot create the trash folder");

  // Reserve a free name with an exclusive create of its info file.
  const std::string base = src.filename().string();
  std::string name, infoPath;
  int fd = -1;
  for (int n = 1; n < 100000 && fd < 0; ++n) {
    name = n == 1 ? base : base + "." + std::to_string(n);
    infoPath = infoDir + "/" + name + ".trashinfo";
    // An item may lie in files/ without a record. Its name is passed over, because the rename
    // below could replace it.
    if (fs::exists(fs::symlink_status(filesDir + "/" + name))) continue;
    // O_EXCL makes the test and the creation one step, so of two callers after the same name one
    // gets it and the other goes on to the next number.
    fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; other errors end the search at once.
    if (fd < 0 && errno != EEXIST) return fail(SystemErrorText(errno));
  }
  if (fd < 0) return fail("No free name in the trash");
  std::string info = "[Trash Info]\nPath=" + PercentEncode(src.string()) + "\nDeletionDate=" + NowText() + "\n";
  bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
  ::close(fd);
  if (!written) {
    ::unlink(infoPath.c_str());
    return fail("Cannot write the trash information");
  }

  const std::string target = filesDir + "/" + name;
  if (::rename(src.c_str(), target.c_str()) != 0) {
    // Kept at once, since the unlink below may change errno.
    int err = errno;
    // rename cannot cross file systems, and EXDEV says so; that case goes on to copying, while
    // other errors give the reserved name back.
    if (err != EXDEV) {
      ::unlink(infoPath.c_str());
      return fail(SystemErrorText(err));
    }
    try {
      CopyTreeSynced(src.string(), target);
      fs::remove_all(src);
    } catch (const std::exception& e) {
      std::error_code ignore;
      fs::remove_all(target, ignore);
      ::unlink(infoPath.c_str());
      return fail(e.what());
    }
  }
  if (trashedName) *trashedName = name;
  return true;
}

std::vector<TTrashEntry> ListTrash(const std::string& trashDir) {
  std::vector<TTrashEntry> out;
  const std::string trash = trashDir.empty() ? TrashDir() : trashDir;
  std::error_code ec;
  for (fs::directory_iterator it(trash + "/info", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const std::string suffix = ".trashinfo";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    TTrashEntry e;
    e.Name = file.substr(0, file.size() - suffix.size());
    e.FilesPath = trash + "/files/" + e.Name;
    std::ifstream in(it->path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Path=", 0) == 0) e.OriginalPath = PercentDecode(line.substr(5));
      if (line.rfind("DeletionDate=", 0) == 0) e.DeletionDate = line.substr(13);
    }
    // A record without its item is left out, such as one whose move is still under way. The item
    // is tested as a link, so a dangling one is still listed.
    if (fs::exists(fs::symlink_status(e.FilesPath))) out.push_back(std::move(e));
  }
  return out;
}

bool RestoreFromTrash(const TTrashEntry& entry, const std::string& toPath) {
  fs::path to = fs::absolute(toPath).lexically_normal();
  if (!fs::is_directory(to.parent_path())) return false;
  if (fs::exists(fs::symlink_status(to))) return false;
  // No-replace keeps a name that appeared meanwhile.
  if (!MoveItem(entry.FilesPath, to.string()).empty()) return false;
  // The record is found two levels up from the item, not through TrashDir(), so entries listed
  // from another trash folder work too. It goes last: a failed move leaves the pair whole.
  std::string info = fs::path(entry.FilesPath).parent_path().parent_path().string() + "/info/" +
                     entry.Name + ".trashinfo";
  ::unlink(info.c_str());
  return true;
}

bool DeleteToRecycleBin(const std::string& path, bool toRecycle, std::string* trashedPath) {
  if (toRecycle) {
    std::string name;
    if (!MoveToTrash(path, &name)) return false;
    if (trashedPath) *trashedPath = TrashDir() + "/files/" + name;
    return true;
  }
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace platform
