// The engine's side of the synchronised folder: starting its
// synchronisation, its desktop integration, its monitor and pause, the
// missing-folder check, breaking its synchronisation, its path, the overlap
// check and its rows.
#include <filesystem>

#include "records/uSyncFolder.h"
#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacRegistry.h"
#include "foundation/uConfigs.h"
#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uThreads.h"
#include "model/uUserOptions.h"
#include "platform/AppPlatform.h"
#include "platform/IniFile.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

// The web site root of the service (the account's pages use the same).
constexpr const char* kSiteRoot = "https://www.brelvo.com";
constexpr const char* kPremiumShortcutName = "100GB Storage.url";

// Removes trailing slashes but keeps a lone "/": "/Data/Foo//" becomes "/Data/Foo", "/" stays "/"
// and an empty string stays empty.
std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Lower-cased path with one closing slash, made for prefix comparison. The slash keeps the match
// to whole path components: "/data/foo/" begins "/data/foo/sub/" but not "/data/foobar/".
std::string DirKey(const std::string& path) {
  std::string p = Utf8LowerCase(StripSlash(path));
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// The error_code overload does not throw on a file system error, so an unreadable or vanished path
// simply counts as not there.
bool DirExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The 64-bit id travels as two 32-bit halves, high half first: 0x100000002 is posted as 1 and 2.
// The cast to unsigned keeps the shift from spreading a sign bit.
void PostFolderMessage(int msg, const TSyncFolder& f) {
  const uint64_t id = static_cast<uint64_t>(f.ID);
  PostInterfaceMessage(mtgMainWindow, msg, static_cast<int64_t>(id >> 32), static_cast<int64_t>(id & 0xFFFFFFFFu));
}

// Null when there is no desktop object or it has no shell icon, so callers must test the result
// before using it.
std::shared_ptr<IOverlayIcon> Badges() {
  TDesktop* d = DesktopOrNull();
  return d && d->ShellIcon ? d->ShellIcon->ShareMem : nullptr;
}

std::shared_ptr<IRegistry> Registry() { return UserInterface()->GetRegistry(); }

TSyncFolderPtr Shared(TSyncFolder& folder) {
  TSync* sync = SyncOrNull();
  return sync ? sync->List.GetSFolder(folder.ID) : nullptr;
}

// The folder whose event-queue worker and history pass serve this one.
TSyncFolderPtr TopLevelOf(TSyncFolder& folder) {
  // The list's own pointer is preferred because it keeps the folder alive. The fallback owns
  // nothing, so it must not outlive the folder that was passed in.
  if (folder.IsTopLevel()) {
    if (TSyncFolderPtr self = Shared(folder)) return self;
    // Not (or no longer) in the list: an owner that is not shared.
    return TSyncFolderPtr(&folder, [](TSyncFolder*) {});
  }
  // Null when the parent cannot be found; StartQueue and WaitIfCheckHistory then do nothing.
  return GetParent(folder);
}

// ---- synchronisation and desktop integration

}  // namespace

// Makes the folder active, embeds it, starts its monitor and then its analysis. Embed and
// StartMonitor log their own failures and their outcome is not looked at here, so true means only
// that no exception reached this function.
bool Synchronize(TSyncFolder& f, intptr_t handle, bool newlyLinked, bool startSubAnalysis, bool noMonitor) {
  try {
    TSync& sync = Sync();
    if (f.IsTopLevel()) {
      // An empty name leaves the earlier root name in place.
      if (!f.Name.empty()) sync.activeRootName = f.Name;
      if (TSyncFolderPtr self = Shared(f)) sync.SetActiveSFolder(self);
    }
    Embed(f, newlyLinked, false);
    if (!noMonitor) StartMonitor(f);
    if (handle != 0) PostProcessingStatus(handle, 0, false);
    if (f.IsTopLevel()) {
      StartFolderAnalysis(f, handle);
    } else if (startSubAnalysis) {
      // A sub-folder is analysed here only on request and only once its parent has reached
      // sfsAnalyzed; with any other parent status, or no parent, no analysis is started.
      TSyncFolderPtr parent = GetParent(f);
      if (parent && parent->GetStatus() == sfsAnalyzed) StartFolderAnalysis(f, handle);
    }
    auto t = Translation();
    if (newlyLinked) {
      if (f.IsTopLevel())
        TMyProc::ShowBalloonHint(TMyProc::Format2(t->SyncTranslation.youarenowjoined, {"Brelvo", f.Name}), htInfo,
                                 false);
      else
        TMyProc::ShowBalloonHint(TMyProc::Format2(t->SyncTranslation.folderIsLinked, {f.Name}), htInfo, false);
      AddAsSHTask(f, shtaLinked);
    } else if (f.IsTopLevel() && !noMonitor) {
      // The folder window opens only for a top-level folder that was linked before, with its
      // monitor wanted and the option set. The "-crash" parameter suppresses it.
      TUserOptions* options = OptionsOrNull();
      if (options && options->General.OpenFolderOnStartup &&
          !TParamList(platform::AppPlatform().CommandLine()).HasParam("-crash"))
        TLocalProc::BrowseFolder(f.PCFolder, false, false);
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("SFolder.Synchronize");
    return false;
  }
}

// The registry path and the badges are set for every kind of folder; the icon, favourites,
// shortcuts and reserved folders are for a top-level one only. Registry and badges may both be
// absent, and their steps are then skipped.
bool Embed(TSyncFolder& f, bool createReserved, bool addFavourite) {
  try {
    if (auto registry = Registry()) registry->SetSyncFolderPath(f.ID, f.PCFolder);
    if (auto badges = Badges()) {
      badges->SetActive(true);
      badges->AddFolderPath(f.PCFolder);
      if (f.IsTopLevel()) badges->SetUpdateAll(true);
      badges->ResetShellDirItems(f.PCFolder);
    }
    if (!f.IsTopLevel()) return true;
    TLocalProc::SetFolderIcon(f.PCFolder, 0, 0, false, "");
    if (TSync* sync = SyncOrNull()) sync->currentDirID = f.ID;
    // SetPath asks for the favourite explicitly: the UnEmbed that HandleNewPath runs before it has
    // removed the old one, and the folder's status is normally no longer sfsNew by then.
    if (f.GetStatus() == sfsNew || addFavourite) TLocalProc::AddShortcutToFavorites(f.PCFolder);
    if (TDesktop* d = DesktopOrNull()) d->SetLinked(true);
    TAccount* account = AccountOrNull();
    // Without an account object the folder is treated as not premium and gets the shortcut.
    if (!account || !account->premium) CreatePremiumShortcut(f);
    if (f.GetStatus() == sfsNew) {
      const std::string exeDir = TMyProc::MyExtractFileDir(platform::AppPlatform().ExecutablePath());
      TLocalProc::CreateLink(TMyProc::ToPath(exeDir, "Getting Started with Brelvo.pdf"), f.PCFolder, exeDir, "",
                             TMyProc::ToPath(exeDir, "Sync.dll"), -4001);
    }
    // The existence test matters because create_directories makes missing parents too: without it,
    // a missing synchronised folder would be created anew, empty.
    if (createReserved && DirExists(f.PCFolder)) {
      for (size_t i = 0; i < AdvDirectoryCount; ++i) {
        const auto dir = static_cast<TAdvDirectory>(i);
        const std::string& name = AdvDirectoryName(dir);
        const std::string path = TMyProc::ToPath(f.PCFolder, name);
        // "My Music" to "My Documents" are made, unless the user excluded
        // the folder by hand.
        if (dir >= adAudio && dir <= adDocs) {
          // An exclusion is a task row directly under this folder's root, with the reserved name
          // and a manual stop. A row of the same name deeper in the tree does not count, since its
          // parentId differs.
          bool excluded = false;
          for (const auto& task : GetSTasks(f, TSTaskFilter{}))
            if (SameText(task->name, name) && task->parentId == f.ID && task->stopType == sstManually)
              excluded = true;
          std::error_code ec;
          // The error code is taken so that one folder that cannot be made does not throw and end
          // the loop. A directory that already exists is no error.
          if (!excluded) fs::create_directories(path, ec);
        }
        // The position in TAdvDirectory doubles as the icon number, so reordering that enumeration
        // changes which icon each folder shows.
        TLocalProc::SetFolderIcon(path, static_cast<int>(i), static_cast<int>(i), false, "");
      }
      // This folder is never created here; it only gets its icon when it already exists.
      const std::string shared = TMyProc::ToPath(f.PCFolder, SharedWithMeName);
      if (DirExists(shared)) TLocalProc::SetFolderIcon(shared, -4015, -4015, false, "");
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.Embed");
    return false;
  }
}

// Takes back the registry path, the badges and, for a top-level folder, the favourite. It works
// from the current PCFolder, so it must run before the path is changed. Files and folders that
// Embed put on the disk stay.
bool UnEmbed(TSyncFolder& f) {
  try {
    if (auto registry = Registry()) registry->SetSyncFolderPath(f.ID, "");
    if (auto badges = Badges()) {
      badges->DeleteFolderPath(f.PCFolder);
      if (DirExists(f.PCFolder)) badges->UpdateShellItemsInOpenFolder(f.PCFolder);
    }
    if (f.IsTopLevel()) TLocalProc::DeleteShortcutFromFavorites(f.PCFolder);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.UnEmbed");
    return false;
  }
}

void CreatePremiumShortcut(TSyncFolder& f) {
  try {
    if (!DirExists(f.PCFolder)) return;
    const std::string path = TMyProc::ToPath(f.PCFolder, kPremiumShortcutName);
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link of this name is found and
    // removed as well. A non-empty answer from MyDeleteFile counts as failure, and the existing
    // file is then left as it is.
    if (fs::exists(fs::symlink_status(path, ec)) && !TLocalProc::MyDeleteFile(path, nullptr, false).empty()) return;
    platform::TIniFile ini;
    ini.WriteString("DEFAULT", "BASEURL", kSiteRoot);
    ini.WriteString("{000214A0-0000-0000-C000-000000000046}", "Prop3", "19,2");
    ini.WriteString("InternetShortcut", "URL", TMyProcLinks::AddURLRef(std::string(kSiteRoot) + "/payment.jsp"));
    ini.WriteString("InternetShortcut", "IDList", "");
    const std::string icon =
        TMyProc::ToPath(TMyProc::MyExtractFileDir(platform::AppPlatform().ExecutablePath()), "Sync.dll");
    // The icon entries are written only when the library is really there; otherwise the shortcut
    // is saved without them.
    if (fs::exists(icon, ec)) {
      ini.WriteString("InternetShortcut", "IconFile", icon);
      ini.WriteInteger("InternetShortcut", "IconIndex", -3001);
    }
    ini.WriteInteger("InternetShortcut", "HotKey", 0);
    ini.Save(path);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.CreatePremiumShortcut");
  }
}

// Holding f.CS from the test to the assignment keeps two callers from each creating a monitor. A
// second call while one is set does nothing, and so does a missing factory or a factory that
// returns null.
void StartMonitor(TSyncFolder& f) {
  try {
    TLockGuard lock(f.CS, ltLockForWrite);
    if (f.MonitorThread) return;
    const auto& make = ModelServices().CreateFolderMonitor;
    if (!make) return;
    std::shared_ptr<IFolderMonitor> monitor = make(f);
    if (!monitor) return;
    f.MonitorThread = monitor;
    try {
      monitor->Start();
    } catch (...) {
      // The slot is emptied again after a failed start; otherwise the test at the top would take
      // the dead monitor for a running one and no later call could start another.
      f.MonitorThread.reset();
      throw;
    }
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.StartMonitor");
  }
}

// Everything depends on StorePaused: when it returns false, the monitor is neither stopped nor
// started.
void SetPaused(TSyncFolder& f, bool value) {
  try {
    if (!f.StorePaused(value)) return;
    if (value) {
      std::shared_ptr<IFolderMonitor> monitor;
      {
        TLockGuard lock(f.CS, ltLockForWrite);
        // The pointer is moved out under the lock, so the slot is free for StartMonitor at once,
        // and Stop is called after this block has released its lock.
        monitor = std::move(f.MonitorThread);
      }
      if (monitor) monitor->Stop();
    } else {
      // Nothing watched the folder while it was paused, so after the monitor is back an analysis
      // is started to look at the folder as it now stands.
      StartMonitor(f);
      if (SyncOrNull()) StartFolderAnalysis(f, 0);
    }
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SetPaused");
  }
}

// The worker belongs to the top-level folder, so a call for a sub-folder starts its parent's.
// Nothing is started while that worker runs or while the owner has a status other than the four
// below.
void StartQueue(TSyncFolder& f) {
  try {
    TSyncFolderPtr owner = TopLevelOf(f);
    if (!owner || owner->QueueInProcess) return;
    const TSyncFolderStatus s = owner->GetStatus();
    if (s == sfsAnalyzed || s == sfsSynced || s == sfsError || s == sfsNewReanalize) StartSyncQueueThread(*owner);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.StartQueue");
  }
}

void StartDTasks(TSyncFolder& f, bool all) {
  if (auto& standIn = TEST_EngineStandIns().StartDTasks) return standIn(f, all);
  try {
    CheckStopProcess();
    // The lock is held over the whole loop, so a second caller waits until these tasks have been
    // started and then reads their rows afresh.
    TLockGuard lock(f.csDTasks, ltLockForWrite);
    if (f.IsDeleted()) return;
    TDTaskFilter filter;
    // With all false, only tasks that ended in an error or were stopped are started again; with
    // all true the filter stays empty and every download task of the folder is taken.
    if (!all) {
      filter.Params = SetOf({dtpStatus});
      filter.Statuses = SetOf({dtsError, dtsStoped});
    }
    for (auto& task : GetDTasks(f, filter)) {
      CheckStopProcess();
      StartDTask(*task, ptSync);
    }
  } catch (const std::exception& e) {
    // An exception with an empty text is passed over silently; only those that carry a message
    // reach the log.
    if (*e.what() != '\0') TLog::AddException("TSyncFolder.StartDTasks", &e);
  }
}

// A missing local folder (an unmounted volume, a removed disk) is paused and
// reported, never broken: breaking would delete every row of the folder and
// the user's choice of it.
bool CheckExist(TSyncFolder& f) {
  // True only when the folder is there under its present path. A sub-folder may have been moved,
  // so the shortcut of its root row is asked for the target before the folder is given up as
  // missing.
  try {
    TLockGuard lock(f.CS, ltLockForWrite);
    if (DirExists(f.PCFolder)) return true;
    if (!f.IsTopLevel()) {
      if (std::unique_ptr<TSyncTask> root = f.GetRoot()) {
        const std::string target = TLocalProc::GetShortcutTarget(root->GetPath(), true);
        // The new target must be known, differ from the stored one and exist. Without the
        // comparison, an unchanged target would be handled as a move.
        if (!target.empty() && target != root->shortcutTarget && DirExists(target)) {
          HandleNewPath(f, target);
          // Still false although the new place was accepted: the check was made for the old path,
          // and the caller should not go on with it.
          return false;
        }
      }
    }
    Pause(f);
    // While the program is stopping, the folder is paused but neither logged nor reported. The
    // exception below is never thrown; it only carries the text and path to the log.
    if (!CheckStopProcess(false, false)) {
      TMyExceptionWithAddon e("The synchronised folder is missing; its synchronisation is paused", f.PCFolder);
      TLog::AddException("TSyncFolder.CheckExist", &e, f.PCFolder);
      if (!f.IsTopLevel())
        if (TDesktop* d = DesktopOrNull()) d->Pause(true);
      PostFolderMessage(MSG_SYNC_FOLDER_MISSING, f);
    }
    return false;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.CheckExist");
    return false;
  }
}

// The order matters: status first, then rows, desktop traces, the list and last the folder's own
// row. For a top-level folder its sub-folders follow. The caller must hold the folder alive, since
// the list gives up its pointer on the way.
void BreakSynchronization(TSyncFolder& f, bool silent) {
  try {
    if (DesktopOrNull())
      if (auto badges = Badges()) badges->ResetShellDirItems(f.PCFolder);
    TSync* sync = SyncOrNull();
    if (f.IsTopLevel()) {
      if (TDesktop* d = DesktopOrNull()) d->SetLinked(false);
      if (sync) sync->ClearActiveSFolder(&f);
    }
    try {
      TFolderTaskLock lock(f);
      // Must come before SaveSFolder below, which deletes the row of a deleted folder but would
      // merely update any other.
      f.SetStatus(sfsDeleted);
      TSyncQueue().ClearTasks(f.ID);
      ClearDTasks(f);
      ClearSTasks(f, true);
    } catch (...) {
      // The rows may be gone already; the break goes on.
    }
    UnEmbed(f);
    if (sync) sync->List.Remove(f);
    SaveSFolder(f, false);
    if (!silent && f.IsTopLevel()) {
      TMyProc::ShowBalloonHint(TMyProc::Format2(Translation()->SyncTranslation.syncfoldercancelled, {f.Name}),
                               htInfo, false);
      AddAsSHTask(f, shtaCanceled);
    }
    if (f.IsTopLevel() && sync) {
      // The copied list holds its own pointers, so each sub-folder stays alive while the recursive
      // call removes it from the shared list. The balloon and history entry are for top-level
      // folders only, so passing false for silent shows none for these.
      TSyncFolders folders = sync->List.Folders();
      for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if ((*it)->ParentID == f.ID) BreakSynchronization(**it, false);
    }
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.BreakSynchronization");
  }
}

// Failures are reported through errorText, which is left untouched on success; the caller should
// pass it in empty.
void SetPath(TSyncFolder& f, const std::string& newPath, std::string& errorText) {
  try {
    {
      TLockGuard lock(f.CS, ltLockForWrite);
      // The slash goes first so that the name comes from the last component: "/Volumes/D/Work/"
      // gives the path "/Volumes/D/Work" and the name "Work".
      f.PCFolder = StripSlash(newPath);
      f.Name = TMyProc::ExtractFileName(f.PCFolder);
    }
    Embed(f, false, true);
    if (std::unique_ptr<TSyncTask> root = f.GetRoot()) {
      // A top-level root row carries the real directory and name, so it is renamed. A sub-folder's
      // row keeps its place in the tree and only its shortcut target changes, the value CheckExist
      // compares against.
      if (f.IsTopLevel())
        Rename(*root, TMyProc::MyExtractFileDir(f.PCFolder), f.Name);
      else
        SetShortcutTarget(*root, f.PCFolder);
    }
    if (!SaveSFolder(f, false)) throw TDBException(Translation()->Errors.saveToDB);
  } catch (const std::exception& e) {
    errorText = e.what();
    TLog::AddException("TSyncFolder.SetPath", &e);
  }
}

bool HandleNewPath(TSyncFolder& f, const std::string& newPath) {
  try {
    // CheckExist calls this with f.CS already held, and SetPath takes it once more, so the lock
    // has to be re-entrant within one thread.
    TLockGuard lock(f.CS, ltLockForWrite);
    Pause(f);
    // Has to precede SetPath, while PCFolder still names the old place whose badges and favourite
    // are to be removed. Resume follows even when SetPath reports an error.
    UnEmbed(f);
    std::string error;
    SetPath(f, newPath, error);
    Resume(f);
    return error.empty();
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.HandleNewPath");
    return false;
  }
}

// Returns quietly when the folder may be synchronised and throws TSyncException otherwise. Call it
// before the folder joins the list: once there, it would match its own path in the last loop and
// be refused.
void CheckIfAlreadySync(TSyncFolder& f) {
  try {
    auto t = Translation();
    auto refuse = [&](const std::string& reason) {
      throw TSyncException(t->Errors.Synchronize + " '" + f.Name + "' " + reason);
    };
    TSync* sync = SyncOrNull();
    if (!sync) return;
    const TSyncFolders folders = sync->List.Folders();
    const std::string own = Utf8LowerCase(StripSlash(f.PCFolder));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      TSyncFolder& other = **it;
      if (other.IsDeleted()) continue;
      const TSyncTaskList tasks = GetSTasks(other, TSTaskFilter{});
      for (size_t i = tasks.size(); i-- > 0;) {
        const TSyncTask& task = *tasks[i];
        // Rows are told apart by id together with isFile, so a file with the same id as the folder
        // must not count as a match.
        if (task.isFile) continue;
        // A match on the first row, taken as the root, means the folder itself is already
        // synchronised; on a later row it lies inside a synchronised one. The path is compared as
        // well as the id, without regard to case.
        if (task.id == f.ID || Utf8LowerCase(TMyProc::ToPath(task.directory, task.name)) == own)
          refuse(i == 0 ? t->Errors.alreadySync : t->Errors.parentFolderSync);
      }
    }
    // The reverse case: an existing folder inside the new one. For "/Data/Foo" the key is
    // "/data/foo/", and a folder at "/data/foo/Sub" begins with it and is refused.
    const std::string key = DirKey(f.PCFolder);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      if (!(*it)->IsDeleted() && DirKey((*it)->PCFolder).compare(0, key.size(), key) == 0)
        refuse(t->Errors.subFolderSync);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.CheckIfAlreadySync");
    throw;
  }
}

// Takes up the folder rows still marked as being analysed. One row's failure is logged and the
// next is tried, while TEmptyException ends the whole run and reaches the caller.
void CheckSTasksAnalyzing(TSyncFolder& f) {
  try {
    CheckStopProcess();
    TSTaskFilter filter;
    filter.Params = SetOf({stpStatus});
    filter.Statuses = SetOf({stsAnalyzing});
    for (auto& task : GetSTasks(f, filter)) {
      try {
        CheckStopProcess();
        // A row whose analysis fails is set not to synchronise, with the reason, so it does not
        // stay in the analysing state. Only the status is saved afterwards.
        if (AnalyzeSubTasks(*task, satBoth))
          CheckIfDirSynced(*task, true);
        else
          SetDoNotSync(*task, Translation()->Captions.reanalyzeFolderErr);
        task->Save(SetOf({stpStatus}));
      } catch (const TEmptyException&) {
        // Without this clause the catch-all below would log the exception as a row's failure and
        // the loop would carry on.
        throw;
      } catch (...) {
        TLog::AddCurrentException("TSyncFolder.CheckSTasksAnalyzing(for)");
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.CheckSTasksAnalyzing");
    throw;
  }
}

// Blocks with no time limit until the top-level folder's history pass ends. Called from within
// that pass it would wait for itself.
void WaitIfCheckHistory(TSyncFolder& f) {
  TSyncFolderPtr top = TopLevelOf(f);
  if (!top) return;
  while (top->CheckHistoryInProcess) TMyProc::MySleep(500, 50, false);
}

// One entry for insert, update and delete: a deleted folder loses its row whatever newRow says. An
// exception is logged and returned as false.
bool SaveSFolder(TSyncFolder& f, bool newRow) {
  try {
    CheckStopProcess(true, false);
    TSQLiteDB& db = DB();
    if (f.IsDeleted()) {
      db.DeleteItemById(tlSFolder, f.ID, false, 0);
      return true;
    }
    return newRow ? db.AddItem(f) : db.UpdateItem(f);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.Save");
    return false;
  }
}

// Uses the first folder of the list; -1 stands for no list, no folder, no root row or a failed
// read.
int64_t GetRootSTaskID() {
  try {
    TSync* sync = SyncOrNull();
    if (!sync) return -1;
    TSyncFolders folders = sync->List.Folders();
    if (folders.empty()) return -1;
    std::unique_ptr<TSyncTask> root = folders.front()->GetRoot();
    return root ? root->id : -1;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetRootSTaskID");
    return -1;
  }
}

void AddAsSHTask(TSyncFolder& f, TSyncHistoryTaskAction action) {
  try {
    auto entry = std::make_unique<TSyncHistoryTask>();
    entry->id = f.ID;
    entry->name = f.Name;
    entry->isFile = false;
    entry->directory = TMyProc::MyExtractFileDir(f.PCFolder);
    entry->Action = action;
    if (TUserOptions* options = OptionsOrNull()) entry->computerName = options->ComputerName();
    entry->TimeFinish = Now();
    // The row is stored before the entry is handed to the history in memory, so an entry that
    // could not be saved does not appear there. After the move the entry belongs to the history.
    if (!DB().AddItem(*entry)) throw TDBException(Translation()->Errors.saveToDB);
    Sync().History.AddTask(std::move(entry));
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.AddAsSHTask");
  }
}

void SetRootUpdated(TSyncFolder& f) {
  try {
    if (std::unique_ptr<TSyncTask> root = f.GetRoot()) SetUpdated(*root, true, true);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SetRootUpdated");
  }
}

// Null for a top-level folder, which is not its own parent; TopLevelOf handles that case
// separately.
TSyncFolderPtr GetParent(TSyncFolder& f) {
  TSync* sync = SyncOrNull();
  return f.IsTopLevel() || !sync ? nullptr : sync->List.GetSFolder(f.ParentID);
}

// The test for ParentID 0 keeps a folder whose own ID is 0 from claiming every folder without a
// parent.
TSyncFolders GetSubSFolders(TSyncFolder& f) {
  TSyncFolders subs;
  if (TSync* sync = SyncOrNull())
    for (const TSyncFolderPtr& other : sync->List.Folders())
      if (!other->IsDeleted() && other->ParentID == f.ID && other->ParentID != 0) subs.push_back(other);
  return subs;
}

void ClearSTasks(TSyncFolder& f, bool deleteRoot) {
  try {
    DB().DeleteItems(tlSTask, f.ID, deleteRoot);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.ClearSTasks");
  }
}

void ClearDTasks(TSyncFolder& f) {
  try {
    TSQLiteDB& db = DB();
    // Segment rows are found by the id of their download task, so they must go first; once the
    // task rows are deleted, nothing here would lead to them.
    for (auto& task : db.GetItems<TDownloadTask>(tlDTask, f.ID)) db.DeleteItems(tlSegmentOk, task->id, false);
    db.DeleteItems(tlDTask, f.ID, false);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.ClearDTasks");
  }
}

bool DeleteSTaskById(TSyncFolder& f, bool isFile, int64_t id) {
  try {
    DB().DeleteItemById(tlSTask, id, isFile, f.ID);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.DeleteSTaskById");
    return false;
  }
}

// Null also after a failed read, which is logged; callers must test the result.
std::unique_ptr<TSyncTask> GetSTaskByID(TSyncFolder& f, bool isFile, int64_t id) {
  try {
    return DB().GetSTaskById(f.ID, id, isFile);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetSTaskbyId");
    return std::unique_ptr<TSyncTask>();
  }
}

// A failed read is logged and gives an empty list, which callers cannot tell from a folder without
// matching rows. GetDTasks behaves the same way.
TSyncTaskList GetSTasks(TSyncFolder& f, const TSTaskFilter& q) {
  try {
    return DB().GetSTasksEx(f.ID, q.Count, q.Params, q.ParentId, q.Statuses, q.IsFile, q.StopType, q.DTask_id).TakeAll();
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetStasks");
    return TSyncTaskList();
  }
}

std::vector<std::unique_ptr<TDownloadTask>> GetDTasks(TSyncFolder& f, const TDTaskFilter& q) {
  try {
    return DB().GetDTasksEx(f.ID, q.Params, q.ParentId, q.Statuses, q.IsFile, q.Action, q.Limit, q.DoNotOrder).TakeAll();
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetDTasks");
    return std::vector<std::unique_ptr<TDownloadTask>>();
  }
}

// Hands all task rows of this folder to its parent by changing their folder id, so it makes sense
// only for a sub-folder with a valid ParentID.
bool MoveSTasksToParent(TSyncFolder& f) {
  try {
    return DB().SetSTSFolderId(f.ID, f.ParentID);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.MoveSTasksToParent");
    return false;
  }
}
