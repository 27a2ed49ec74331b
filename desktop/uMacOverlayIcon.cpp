/*
 * Turns requests to refresh overlay icons into calls on one painter thread and strips custom icons
 * from folder trees on threads of their own. A request passes UpdateShell, which filters it, then
 * UpdateShellItem, which hands it to the painter if the service is active; a recursive one walks
 * the tree first. Strips are counted in FRunningResets, and the painter is given WaitForResets so
 * that it can wait until that count is zero. FPainterLock guards the painter pointer, FResetLock
 * the count and the kept threads, IconsListCS the list of postponed paths.
 */
#include "desktop/uMacOverlayIcon.h"

#include <filesystem>

#include "desktop/uMacUpdateShellItems.h"
#include "desktop/uMacapiEx.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uRWLock.h"
#include "localdb/Murel_SQLite3.h"
#include "platform/CustomIcons.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"

namespace fs = std::filesystem;

namespace {

// "/a" becomes "/a/", "/a/" stays as it is, and an empty path becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Looks at the entry itself, not at its target, so a dangling link still counts; a path whose
// status cannot be read does not.
bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The names of the entries directly in a folder that are not folders
// (symbolic links included, whatever they point to), in listing order.
std::vector<std::string> NonFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error in the middle of the listing ends the loop, and the names gathered so far are still
  // returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // An entry whose status cannot be read is not known to be a folder and is therefore listed
    // too.
    if (!fs::is_directory(it->symlink_status(sec))) names.push_back(it->path().filename().string());
  }
  // A folder that cannot be listed has nothing to refresh.
  return names;
}

}  // namespace

// The strip of custom icons from a folder tree.
class TResetShellDirItemsThread : public platform::TThread {
 public:
  TResetShellDirItemsThread(TOverIcon* AOwner, std::string ADir) : FOwner(AOwner), FDir(std::move(ADir)) {}
  // Execute uses FDir and FOwner, so a started thread is waited for before the members go. One
  // whose Start failed has nothing to wait for.
  ~TResetShellDirItemsThread() override {
    if (Started()) WaitFor();
  }

 protected:
  void Execute() override {
    NameThreadForDebugging("Badge reset");
    Reset(FDir, TWorkSpace::ActiveRoot());
    FOwner->ResetDone();
  }

 private:
  // Each level catches its own exceptions: a failure abandons the rest of that folder, while the
  // caller goes on with its siblings.
  void Reset(const std::string& path, const std::string& root) {
    if (path.empty()) return;
    try {
      TWorkSpace::SetFileCustomIcon(path, nullptr);
      // The strip has just removed the icon of the active root as well, so it is set again here.
      if (!root.empty() && root == path) TWorkSpace::SetFolderIcon(path);
      // A link is never walked: what it points to is not ours to strip.
      if (IsLink(path)) return;
      const std::string folder = TMyProc::ExtFileName(path);
      const std::string prefix = WithSlash(folder);
      for (const std::string& name : NonFolderNames(folder))
        if (!TMyProc::CheckIfTempFile(name, folder)) TWorkSpace::SetFileCustomIcon(prefix + name, nullptr);
      std::vector<std::string> subDirs;
      TLocalProc::GetSubDirs(folder, &subDirs, false, false);
      // All direct subfolders are stripped before the first descent, so a whole level is done
      // before a deep branch takes its time.
      for (const std::string& sub : subDirs) TWorkSpace::SetFileCustomIcon(sub, nullptr);
      for (const std::string& sub : subDirs) Reset(sub, root);
    } catch (...) {
      TLog::AddCurrentException("TOverIcon.ResetShellDirItems");
    }
  }

  TOverIcon* FOwner;
  std::string FDir;
};

// ---- the service ------------------------------------------------------------------------------

std::shared_ptr<IOverlayIcon> CreateOverlayIcon(const std::string& dbFileName) {
  return std::make_shared<TOverIcon>(dbFileName);
}

// State starts empty on every construction: the tables are created if need be and cleared before
// the status objects are built on the same database. Custom icons live beside it, so "/x/state.db"
// gives "/x/CustomIcons".
TOverIcon::TOverIcon(const std::string& Name) {
  platform::CustomIcons().SetFolder((fs::path(Name).parent_path() / "CustomIcons").string());
  auto refresh = [this](const std::string& path) { UpdateShell(path, true, false); };
  _DB = std::make_unique<TDBOverIcon>(Name, refresh);
  _DB->CreateDB();
  for (auto table : {TDBOverIcon::tlPath, TDBOverIcon::tlUpdate, TDBOverIcon::tlError, TDBOverIcon::tlEnable})
    _DB->ClearTable(table);
  _SUpdate = std::make_unique<TStatusUpdate>(Name, refresh);
  _SError = std::make_unique<TStatusError>(Name, refresh);
  _SEnable = std::make_unique<TStatusEnable>(Name, refresh);
  _FolderPath = std::make_unique<TFolderPath>(Name, refresh);
}

// Deactivation has its own try block so that its failure does not keep the strip threads from
// being waited for. They call back into this object, so they must end before its members go.
TOverIcon::~TOverIcon() {
  try {
    SetActive(false);
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.Destroy");
  }
  try {
    ReapResets(true);
    _SUpdate.reset();
    _SError.reset();
    _SEnable.reset();
    _FolderPath.reset();
    _DB.reset();
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.Destroy");
  }
}

void TOverIcon::SetActive(bool Value) {
  // The exchange lets only one of several callers asking for the same change carry it out; the
  // others return at once.
  if (FActive.exchange(Value) == Value) return;
  if (Value) {
    _DB->SetConfigValue("Active", "true");
    auto painter = std::make_unique<TMacUpdateShellItemsThread>(_DB.get(), [this] { WaitForResets(); });
    {
      std::lock_guard<std::mutex> g(FPainterLock);
      _updateShellItems = std::move(painter);
    }
    // Must follow the installation of the painter, since UpdateShellItem drops requests while
    // there is none.
    UpdateOverlayIcon();
    return;
  }
  _DB->SetConfigValue("Active", "false");
  // The pointer is moved out under the lock but waited for outside it, so UpdateShellItem finds no
  // painter instead of blocking until the thread ends.
  std::unique_ptr<TMacUpdateShellItemsThread> painter;
  {
    std::lock_guard<std::mutex> g(FPainterLock);
    painter = std::move(_updateShellItems);
  }
  // The painter reads the state database: it ends before anything here
  // goes, and before the tables are emptied under it.
  if (painter) {
    painter->Stop();
    painter->WaitFor();
    painter.reset();
  }
  _DB->BeginTransaction();
  try {
    for (auto table : {TDBOverIcon::tlUpdate, TDBOverIcon::tlError, TDBOverIcon::tlEnable, TDBOverIcon::tlPath})
      _DB->ClearTable(table);
  } catch (...) {
    _DB->EndTransaction();
    throw;
  }
  _DB->EndTransaction();
}

void TOverIcon::SetUpdateAll(bool Value) {
  if (FUpdateAll.load() == Value) return;
  FUpdateAll = Value;
  _DB->SetConfigValue("UpdateAll", Value ? "true" : "false");
}

void TOverIcon::AddToIconsList(const std::string& Path) {
  try {
    std::lock_guard<std::mutex> g(IconsListCS);
    IconsToUpdate.push_back(Path);
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.AddToIconsList");
  }
}

// Takes one path at a time and releases the lock before refreshing it, so AddToIconsList can
// append meanwhile; those paths are handled in the same run.
void TOverIcon::UpdateIconsList() {
  try {
    for (;;) {
      std::string path;
      {
        std::lock_guard<std::mutex> g(IconsListCS);
        if (IconsToUpdate.empty()) return;
        path = std::move(IconsToUpdate.front());
        IconsToUpdate.pop_front();
      }
      UpdateShell(path, true, false);
    }
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.UpdateIconsList");
  }
}

void TOverIcon::UpdateShell(const std::string& Path, bool ToUpdate, bool Recursive) {
  try {
    // With UpdateAll set, single refreshes are dropped and only recursive ones pass. The walk
    // calls UpdateShellItem directly, so its items do not meet this filter.
    if (FUpdateAll.load() && !Recursive) return;
    if (!ToUpdate) return;
    if (Recursive)
      UpdateShellDirItems(Path);
    else
      UpdateShellItem(Path);
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.UpdateShell");
  }
}

void TOverIcon::UpdateShellItem(const std::string& Path) {
  try {
    if (!FActive.load()) return;
    std::error_code ec;
    // This check follows links, so a dangling link is skipped like a missing file.
    if (!fs::exists(Path, ec)) return;
    // Held across Refresh so that SetActive cannot take the painter away and destroy it during the
    // call.
    std::lock_guard<std::mutex> g(FPainterLock);
    if (_updateShellItems) _updateShellItems->Refresh(Path);
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.UpdateShellItem");
  }
}

void TOverIcon::UpdateShellDirItems(const std::string& Path) {
  try {
    // Tested again at every level, so a walk under way stops descending once the service is
    // deactivated.
    if (!FActive.load()) return;
    const std::string folder = TMyProc::ExtFileName(Path);
    UpdateShellItem(Path);
    // A link to a folder is refreshed as an item, never walked.
    if (IsLink(folder)) return;
    const std::string prefix = WithSlash(folder);
    for (const std::string& name : NonFolderNames(folder))
      if (!TMyProc::CheckIfTempFile(name, folder)) UpdateShellItem(prefix + name);
    std::vector<std::string> subDirs;
    TLocalProc::GetSubDirs(folder, &subDirs, false, false);
    for (const std::string& sub : subDirs) UpdateShellItem(sub);
    for (const std::string& sub : subDirs) UpdateShellDirItems(sub);
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.UpdateShellDirItems");
  }
}

void TOverIcon::UpdateShellItemsInOpenFolder(const std::string& Path) { UpdateShell(Path, true, true); }

void TOverIcon::UpdateOverlayIcon() {
  try {
    // The roots are read first: no refresh is asked under the query lock.
    std::vector<std::string> roots;
    {
      TLockGuard lock(OverlayDBLock(), ltLockForWrite);
      std::unique_ptr<TMurelSqlTable> row;
      if (_DB->sldb().ExecSQL(std::string("SELECT ") + TDBOverIcon::TPathTable::Path + " FROM Path", row) && row) {
        // The row already stands on the first record, hence the test at the end of the loop.
        do {
          roots.push_back(row->ReadStr(0));
        } while (row->NextRecord());
      }
    }
    for (const std::string& root : roots) UpdateShellItemsInOpenFolder(root);
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.DeleteOverlayIcon");
  }
}

void TOverIcon::AddFolderPath(const std::string& Path) { _FolderPath->Add(Path); }

void TOverIcon::DeleteFolderPath(const std::string& Path) { _FolderPath->Delete(Path); }

void TOverIcon::ResetShellDirItems(const std::string& ADir) {
  try {
    ReapResets(false);
    auto thread = std::make_unique<TResetShellDirItemsThread>(this, ADir);
    {
      std::lock_guard<std::mutex> g(FResetLock);
      // Counted before the thread starts; otherwise WaitForResets could see zero while a strip is
      // about to begin.
      ++FRunningResets;
    }
    try {
      thread->Start();
    } catch (...) {
      // A thread that never ran cannot report its end, so its count is taken back here.
      ResetDone();
      throw;
    }
    // The main thread is not held for the walk of a whole tree.
    if (!platform::IsMainThread()) {
      thread->WaitFor();
      return;
    }
    // The thread is kept until a later call finds it finished or the destructor waits for it.
    std::lock_guard<std::mutex> g(FResetLock);
    FResetThreads.push_back(std::move(thread));
  } catch (...) {
    TLog::AddCurrentException("TOverIcon.ResetShellDirItems");
  }
}

void TOverIcon::ResetDone() {
  {
    std::lock_guard<std::mutex> g(FResetLock);
    --FRunningResets;
  }
  FResetDone.notify_all();
}

void TOverIcon::WaitForResets() {
  std::unique_lock<std::mutex> l(FResetLock);
  FResetDone.wait(l, [this] { return FRunningResets == 0; });
}

// Threads are moved out under the lock and waited for after its release: a running one needs
// FResetLock in ResetDone, so waiting while holding it would deadlock. Without `all`, only
// finished threads are taken and the wait is short.
void TOverIcon::ReapResets(bool all) {
  std::vector<std::unique_ptr<TResetShellDirItemsThread>> done;
  {
    std::lock_guard<std::mutex> g(FResetLock);
    for (auto it = FResetThreads.begin(); it != FResetThreads.end();) {
      if (all || (*it)->Finished()) {
        done.push_back(std::move(*it));
        it = FResetThreads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& thread : done) thread->WaitFor();
}
