/*
 * Carries out on Linux what the program asks of its desktop and system: starting programs, opening
 * folders, unmounting a disk, keeping favourites and reading facts about the machine. AppPlatform
 * hands out one shared object, made on first use unless SetAppPlatform has put another in its
 * place. Programs are started through Spawn and are either waited for or reaped on a thread of
 * their own. The command line needs an order: HideSecretArguments copies the arguments and then
 * masks them, CommandLine serves that copy, and ForgetSecretArguments later wipes the password
 * from it.
 */
#include "platform/AppPlatform.h"
#include "platform/SecretWipe.h"
#include "platform/InstanceLock.h"

#include <pwd.h>
#include <spawn.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Autostart.h"
#include "platform/MainThread.h"
#include "platform/Processes.h"
#include "platform/SharedFileList.h"
#include "platform/UserDirs.h"

extern char** environ;

namespace fs = std::filesystem;

#ifndef BRELVO_VERSION_MAJOR
// Only the major number is tested, so a build that sets it must set the other two as well.
#define BRELVO_VERSION_MAJOR 1
#define BRELVO_VERSION_MINOR 0
#define BRELVO_VERSION_BUILD 0
#endif

namespace platform {

namespace {

std::mutex GMutex;
std::shared_ptr<IAppPlatform> GPlatform;
std::atomic<bool> GTerminateRequested{false};

// The program is looked up in PATH and gets this process's environment. No shell is involved, so
// an argument with blanks or quotes arrives as it is. An empty list and a failed start both give
// -1.
pid_t Spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Decodes the octal escapes of /proc/self/mounts ("\040" for a blank).
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Three characters must follow the backslash. If they are missing or not octal digits, the
    // backslash is copied as it stands and reading goes on with the next character.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        // For "\040" the value runs 0, 4, 32, which is the blank. A wrong digit spoils the value,
        // but then ok is false and it is not used.
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Splitting at blanks works because blanks inside a field are escaped in this file. The path must
// match exactly, so one with a trailing slash finds nothing; the result is then empty.
std::string DeviceOfMountPoint(const std::string& mountPoint) {
  std::ifstream in("/proc/self/mounts");
  std::string dev, dir, rest;
  while (in >> dev >> dir && std::getline(in, rest))
    if (UnescapeMountField(dir) == mountPoint) return UnescapeMountField(dev);
  return std::string();
}

}  // namespace

// The lock covers only the lookup. The reference is valid until SetAppPlatform replaces the
// object, so it should not be kept across such a change.
IAppPlatform& AppPlatform() {
  std::lock_guard<std::mutex> g(GMutex);
  if (!GPlatform) GPlatform = std::make_shared<TLinuxAppPlatform>();
  return *GPlatform;
}

// A null pointer is allowed: the next AppPlatform call then makes the Linux object again.
void SetAppPlatform(std::shared_ptr<IAppPlatform> p) {
  std::lock_guard<std::mutex> g(GMutex);
  GPlatform = std::move(p);
}

bool TerminateRequested() { return GTerminateRequested.load(); }

// True means that the program was started; its exit status is collected and dropped.
bool SpawnDetached(const std::vector<std::string>& argv) {
  pid_t pid = Spawn(argv);
  if (pid < 0) return false;
  // Reap the child so it does not linger as a zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// Gives the exit status, or -1 when the program could not be started or waited for, or was ended
// by a signal.
int SpawnAndWait(const std::vector<std::string>& argv) {
  pid_t pid = Spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
std::mutex GKeptArgsLock;
// Without a value nothing was kept and CommandLine reads the arguments from the system; an empty
// list means the program was started without arguments.
std::optional<std::vector<std::string>> GKeptArgs;  // guarded by GKeptArgsLock
}  // namespace

void HideSecretArguments(int argc, char** argv) {
  std::lock_guard<std::mutex> g(GKeptArgsLock);
  if (argc <= 0 || !argv) {
    GKeptArgs.reset();
    return;
  }
  // No core file of this process: it would hold the password in the clear.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // The copy must be made before the loop below overwrites the originals. The program's own name
  // is left out.
  GKeptArgs.emplace(argv + 1, argv + argc);
  static const char kSwitch[] = "-password=";
  for (int i = 1; i < argc; ++i) {
    if (strncasecmp(argv[i], kSwitch, sizeof kSwitch - 1) != 0) continue;
    // Overwrites the argument in place, since other processes see this memory as the command line.
    // The length stays: "-password=abc" becomes "-password=***". The switch matches in any letter
    // case, and the -1 leaves out the closing zero of kSwitch.
    for (char* c = argv[i] + sizeof kSwitch - 1; *c; ++c) *c = '*';
  }
}

void WipeSecret(std::string& s) {
  // Growing to the full capacity brings leftovers of an earlier, longer value into the range to be
  // cleared, without moving the string to new memory. explicit_bzero is used because a plain
  // memset before clear could be optimised away.
  s.resize(s.capacity());
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

void ForgetSecretArguments() {
  std::lock_guard<std::mutex> g(GKeptArgsLock);
  if (!GKeptArgs) return;
  static const char kSwitch[] = "-password=";
  std::vector<std::string>& args = *GKeptArgs;
  for (auto it = args.begin(); it != args.end();) {
    if (strncasecmp(it->c_str(), kSwitch, sizeof kSwitch - 1) == 0) {
      // Wiped before erase, which moves the later arguments forward over this one. Copies that
      // CommandLine returned earlier are not reached.
      WipeSecret(*it);
      it = args.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> TLinuxAppPlatform::CommandLine() {
  {
    std::lock_guard<std::mutex> g(GKeptArgsLock);
    if (GKeptArgs) return *GKeptArgs;
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::string TLinuxAppPlatform::ExecutablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

bool TLinuxAppPlatform::IsDuplicateProcess(const std::string& name) {
  // The program asking about its own name takes its lock: it is a duplicate
  // only when another process holds it.
  const std::string self = fs::path(ExecutablePath()).filename().string();
  if (name == self) return !HoldInstanceLock(DataFolder(), name);
  return IsInstanceRunning(DataFolder(), name);
}

void TLinuxAppPlatform::SetAutoRun(bool value) { SetAutostart(value); }

bool TLinuxAppPlatform::UnmountInstallDisk(const std::string& volumePath) {
  if (volumePath.empty()) return false;
  const std::string device = DeviceOfMountPoint(volumePath);
  // udisksctl works on the device and can unmount without root rights. If no device is found or it
  // fails, umount is tried with the path; "--" keeps a path that begins with a dash from being
  // read as an option.
  if (!device.empty() && SpawnAndWait({"udisksctl", "unmount", "--no-user-interaction", "-b", device}) == 0)
    return true;
  return SpawnAndWait({"umount", "--", volumePath}) == 0;
}

std::string TLinuxAppPlatform::GetSyncFolderPath() { return std::string(); }

void TLinuxAppPlatform::BrowseFolder(const std::string& path) {
  if (!path.empty()) SpawnDetached({"xdg-open", path});
}

bool TLinuxAppPlatform::ShellExecute(const std::string& path, const std::vector<std::string>& args) {
  std::error_code ec;
  std::vector<std::string> argv;
  // Folders are tested first because they usually carry the execute bit too. The arguments are
  // passed on only to a program; a document or folder goes to xdg-open without them.
  if (fs::is_directory(path, ec) || access(path.c_str(), X_OK) != 0) {
    // A folder or a document: open it with its handler.
    argv = {"xdg-open", path};
  } else {
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
  }
  return SpawnDetached(argv);
}

void TLinuxAppPlatform::MessageBox(const std::string& text, const std::string& caption,
                                   const std::string&) {
  std::cerr << caption << ": " << text << std::endl;
}

void TLinuxAppPlatform::TerminateApplication() {
  // The flag is set before the wake-up, so the main thread finds it when it looks.
  GTerminateRequested = true;
  WakeMainThread();
}

TAppVersion GetAppVersion() {
  return TAppVersion{BRELVO_VERSION_MAJOR, BRELVO_VERSION_MINOR, BRELVO_VERSION_BUILD};
}

std::string UserLoginName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : std::string();
}

std::string GetOSVersion() {
  struct utsname u{};
  if (::uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release;
}

std::string GetVolumeSN(const std::string& path) {
  struct statvfs st{};
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::string();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(st.f_fsid));
  return buf;
}

// ---- defaults of the desktop requests

namespace {

// The folder's own items in the favourites: those that resolve to its path.
std::vector<TSharedFileListItem> FavoritesOf(const std::vector<TSharedFileListItem>& items,
                                             const std::string& path) {
  // The wanted path makes the round trip through a file URI, so that it is compared in the form
  // such a conversion gives.
  const std::string wanted = PathOfFileUri(FileUri(path));
  std::vector<TSharedFileListItem> found;
  for (const auto& item : items)
    if (!item.Path.empty() && item.Path == wanted) found.push_back(item);
  return found;
}

}  // namespace

bool IAppPlatform::SelectDirectory(const std::string&, std::string&) { return false; }

void IAppPlatform::ShowInFileManager(const std::string& path) {
  if (path.empty()) return;
  std::string folder = fs::path(path).parent_path().string();
  // A bare name such as "notes.txt" has no parent part, so the path itself is opened;
  // "/home/a/b.txt" opens "/home/a".
  BrowseFolder(folder.empty() ? path : folder);
}

void IAppPlatform::AddFavorite(const std::string& path) {
  if (path.empty()) return;
  auto list = TSharedFileList::Create(TSharedFileListName::FavoriteItems);
  auto items = list ? list->CopySnapshot() : std::nullopt;
  // When the list cannot be read, nothing is added, since it is unknown whether the folder is
  // already in it.
  if (!items) return;
  if (FavoritesOf(*items, path).empty() && !list->InsertItemAtHead(path))
    std::cerr << "Unable to add " << path << " to " << BookmarksFile() << std::endl;
}

void IAppPlatform::RemoveFavorite(const std::string& path) {
  if (path.empty()) return;
  auto list = TSharedFileList::Create(TSharedFileListName::FavoriteItems);
  auto items = list ? list->CopySnapshot() : std::nullopt;
  if (!items) return;
  auto found = FavoritesOf(*items, path);
  // From the last to the first, so each removal leaves the others' places.
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    if (!list->RemoveItem(*it)) std::cerr << "Unable to remove " << path << " from " << BookmarksFile() << std::endl;
}

std::string IAppPlatform::ComputerName() {
  // The buffer starts as zeros and its last byte is withheld from the call, so a name that was cut
  // off still ends properly.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace platform
