/*
 * Moves new screenshots from the folder where the system saves them into the screenshots folder of
 * the active synchronised folder. ProcessEvent filters file events and puts matching paths in
 * FPending; a worker thread polls them through CheckPending and hands each file that has stopped
 * changing to SaveScreenshot. FLock guards the waiting list and the stop flag, and is not held
 * during a move. Until Start is called, accepted paths only wait.
 */
#include "desktop/uMacScreenshot.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/uConfigs.h"
#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "records/uSyncFolder.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/Clock.h"
#include "platform/FileMove.h"
#include "platform/Thread.h"
#include "platform/UserDirs.h"
#include "records/uModelServices.h"

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  // A missing or unreadable folder gives an empty set instead of an exception; an error midway
  // keeps the names read so far.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

std::string EngineActiveFolderRoot() {
  IEngineCalls* engine = ModelServices().Engine;
  std::shared_ptr<TSyncFolder> folder = engine ? engine->GetActiveSFolder() : nullptr;
  return folder ? folder->PCFolder : std::string();
}

// "hh-mm-ss": the time the screenshot tool puts at the end of its names.
bool EndsInTime(const std::string& stem) {
  // Only the shape of the last eight characters counts: "Shot 10-22-33" passes, with dashes at
  // positions 2 and 5 of "10-22-33", while "Shot 10.22.33" does not.
  if (stem.size() < 8) return false;
  const std::string t = stem.substr(stem.size() - 8);
  for (size_t i = 0; i < t.size(); ++i) {
    const bool separator = i == 2 || i == 5;
    if (separator ? t[i] != '-' : !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

std::mutex GHandlerLock;
std::shared_ptr<TMacScreenshot> GHandler;  // guarded by GHandlerLock

}  // namespace

// Names already present at construction go into FOldNames and are never moved. They are listed
// from FLocation, so the class must declare FLocation before FOldNames.
TMacScreenshot::TMacScreenshot(THooks hooks, const std::string& location, std::string type)
    : FHooks(std::move(hooks)),
      FLocation(WithSlash(location.empty() ? DefaultLocation() : location)),
      FType(std::move(type)),
      FOldNames(NamesIn(FLocation)) {}

TMacScreenshot::~TMacScreenshot() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // Set under FLock so that the worker can't miss the wake-up between testing the flag and
    // falling asleep. The join then waits for a move under way.
    FStop = true;
  }
  FWake.notify_all();
  if (FWorker.joinable()) FWorker.join();
}

std::string TMacScreenshot::DefaultLocation() {
  return platform::UserDir("PICTURES", "Pictures") + "/Screenshots";
}

void TMacScreenshot::Start() {
  if (!FWorker.joinable()) FWorker = std::thread([this] { Worker(); });
}

bool TMacScreenshot::InScreenshotLocation(const std::string& path) const {
  if (path.empty()) return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  // The folder part must match whole, so a file in a subfolder is refused:
  // "/p/Screenshots/old/a.png" yields "/p/Screenshots/old/", not "/p/Screenshots/".
  return Utf8CaseFold(path.substr(0, slash + 1)) == Utf8CaseFold(FLocation);
}

bool TMacScreenshot::IsScreenshot(const std::string& path) const {
  const std::string name = TMyProc::ExtractFileName(path);
  const size_t dot = name.rfind('.');
  // A name without an extension, or with its only dot in front, is no screenshot.
  if (dot == std::string::npos || dot == 0) return false;
  if (Utf8CaseFold(name.substr(dot + 1)) != Utf8CaseFold(FType)) return false;
  const std::string stem = name.substr(0, dot);
  return Utf8LowerCase(stem).find("screenshot") != std::string::npos || EndsInTime(stem);
}

void TMacScreenshot::ProcessEvent(const std::string& eventPath) {
  try {
    // An unset HandleScreenshots hook counts as switched off. The tests on the name come before
    // the disk is touched, as events for unrelated files arrive here too.
    if (!FHooks.HandleScreenshots || !FHooks.HandleScreenshots() || !IsScreenshot(eventPath)) return;
    if (!InScreenshotLocation(eventPath) || FOldNames.count(TMyProc::ExtractFileName(eventPath))) return;
    struct stat st {};
    // lstat does not follow links, so a symbolic link to an image is refused as well.
    if (::lstat(eventPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // gone, or no plain file
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FPending.count(eventPath)) return;  // already waiting: the worker looks again
      // The modification time is kept as one number of nanoseconds: 5 s and 20 ns become
      // 5000000020.
      FPending[eventPath] = TPending{st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                     platform::Clock().SteadyMs()};
    }
    TLog::AddText("Add screenshot: \"" + eventPath + "\"");
    FWake.notify_all();
  } catch (...) {
    TLog::AddCurrentException("TMacScreenshot.ProcessEvent");
  }
}

size_t TMacScreenshot::TEST_PendingCount() const {
  std::lock_guard<std::mutex> g(FLock);
  return FPending.size();
}

void TMacScreenshot::CheckPending() {
  const int64_t now = platform::Clock().SteadyMs();
  std::vector<std::string> ready;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FPending.begin(); it != FPending.end();) {
      struct stat st {};
      if (::lstat(it->first.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        it = FPending.erase(it);  // moved or removed by someone else
        continue;
      }
      const int64_t mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
      TPending& p = it->second;
      if (st.st_size != p.Size || mtime != p.MTimeNs) {
        // Each change restarts the waiting time: a file queued at 5000 ms and found changed at
        // 5600 ms is ready no earlier than 5600 + kStableMs.
        p = TPending{st.st_size, mtime, now};  // still being written
      } else if (now - p.SinceMs >= kStableMs) {
        ready.push_back(it->first);
        // The entry goes before the move is tried, so a failed move is not repeated unless a new
        // event reports the file.
        it = FPending.erase(it);
        continue;
      }
      ++it;
    }
  }
  // The moves run after FLock is released, so a slow one doesn't hold up ProcessEvent.
  for (const auto& path : ready) SaveScreenshot(path);
}

void TMacScreenshot::Worker() {
  platform::TThread::NameThreadForDebugging("TMacScreenshot");
  std::unique_lock<std::mutex> l(FLock);
  while (!FStop) {
    if (FPending.empty()) {
      FWake.wait(l, [&] { return FStop || !FPending.empty(); });
      continue;
    }
    // Only a stop cuts this pause short; a newly queued path wakes the wait, but the condition
    // sends it back to sleep.
    FWake.wait_for(l, std::chrono::milliseconds(kPollMs), [&] { return FStop; });
    if (FStop) break;
    // CheckPending takes FLock itself, so holding it here would deadlock.
    l.unlock();
    CheckPending();
    l.lock();
  }
}

// Returns the new path, or an empty string when nothing was moved; failures are logged and not
// passed on.
std::string TMacScreenshot::SaveScreenshot(const std::string& path) {
  try {
    if (CheckStopProcess(false, true)) return {};
    const std::string root = FHooks.ActiveFolderRoot ? FHooks.ActiveFolderRoot() : EngineActiveFolderRoot();
    if (root.empty()) throw TLocalException("No active synchronised folder", path);
    const std::string dir = TMyProc::ToPath(root, AdvDirectoryName(adScreenshots));
    fs::create_directories(dir);
    const std::string name = TMyProc::ExtractFileName(path);
    // A name taken between the choice and the move is chosen again.
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::string target = TLocalProc::RenameIfDuplicate(TMyProc::ToPath(dir, name), true, false);
      const std::string failure = platform::MoveItem(path, target);
      TLocalProc::ReleaseName(target);
      if (failure.empty()) return target;
      std::error_code ec;
      if (!fs::exists(path, ec)) throw TFileExistsException(path);
      // A target that still doesn't exist means the move failed for another reason than a taken
      // name, so trying again is pointless. symlink_status makes a dangling link count as taken.
      if (!fs::exists(fs::symlink_status(target, ec))) throw TLocalException(failure, path);
    }
    throw TLocalException("No free name in " + dir, path);
  } catch (...) {
    TLog::AddCurrentException("TMacScreenshot.SaveScreenshot");
    return {};
  }
}

std::shared_ptr<TMacScreenshot> MacScreenshot() {
  std::lock_guard<std::mutex> g(GHandlerLock);
  // The caller gets a share of its own, which keeps the handler alive even if it is replaced
  // meanwhile.
  return GHandler;
}

void SetMacScreenshot(std::shared_ptr<TMacScreenshot> handler) {
  std::shared_ptr<TMacScreenshot> old;
  {
    std::lock_guard<std::mutex> g(GHandlerLock);
    old = std::exchange(GHandler, std::move(handler));
  }
  // `old` ends here, outside the lock: its worker may be finishing a move.
}
