// The task operations: undoing a local change the user may not make,
// resolving a local name that is taken, moving and renaming a task with its
// transfer task and children, restoring an item on the service, splitting
// one item into a local and a service copy, deleting a task with its
// children, and the badges of a task's path.
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uHintManager.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uZQueue.h"
#include "platform/Trash.h"
#include "records/uModelServices.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

bool IsShownFolder(const TSyncTask& t) {
  TSync* sync = SyncOrNull();
  return !t.isFile && sync && t.id != 0 && sync->currentDirID.load() == t.id;
}

bool SameMD5(const std::string& a, const std::string& b) {
  return a == b || (!a.empty() && !b.empty() && SameText(a, b));
}

// The permission notice, at most once per pass of the local event queue
// (the queue worker clears the account's flag) unless `always`.
void NotifyNoRights(const std::string& text, bool always) {
  TAccount* account = AccountOrNull();
  if (!always && account && account->LimitStatus && account->LimitStatus->NoPermissionsLimit.exchange(true)) return;
  TMyProc::ShowBalloonHint(text, htErrorPermission, false);
}

std::string NoRightsText(const TSyncTask& t) {
  auto tr = Translation();
  return t.IsInSharedWithMeFolder() ? tr->Errors.NoRightsInSharedWithMe : tr->Errors.hasntFolderPermission;
}

// ---- badges

TIconQueueMan* Icons() {
  TSync* sync = SyncOrNull();
  return sync ? &sync->IconQueueMan() : nullptr;
}

void SetIcon(TSyncTask& t, TOverlayIconType kind, bool badge, const std::string& path, bool extra) {
  try {
    CheckStopProcess(true, false);
    TIconQueueMan* icons = Icons();
    if (!icons) return;
    const bool byDefault = path.empty();
    const std::string p = byDefault ? TMyProc::ToPath(t.directory, t.name) : path;
    std::shared_ptr<TSyncFolder> folder = t.GetSFolder();
    const std::string text = t.GetErrorText();
    icons->SetIcon(kind, folder.get(), extra, badge, p, text);
    if (t.GetFolderShortcut() && byDefault && t.stopType != sstManually)
      icons->SetIcon(kind, folder.get(), extra, badge, t.shortcutTarget, text);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetIcon");
  }
}

void RemoveIcon(TSyncTask& t, TOverlayIconType kind, bool badge, const std::string& path) {
  try {
    CheckStopProcess(true, false);
    TIconQueueMan* icons = Icons();
    if (!icons) return;
    icons->RemoveIcon(kind, badge, path.empty() ? TMyProc::ToPath(t.directory, t.name) : path);
    if (t.GetFolderShortcut()) icons->RemoveIcon(kind, badge, t.shortcutTarget);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.RemoveIcon");
  }
}

void UpdateIcon(TSyncTask& t, TOverlayIconType kind, const std::string& oldPath) {
  try {
    CheckStopProcess(true, false);
    if (TIconQueueMan* icons = Icons()) icons->UpdateIcon(kind, oldPath, TMyProc::ToPath(t.directory, t.name));
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.updateIcon");
  }
}

// Moves the badge of an excluded task that changed its path.
void MoveExcludedBadge(TSyncTask& t, const std::string& oldPath) {
  switch (t.stopType) {
    case sstError: t.updateIcon(oitError, oldPath); break;
    case sstManually:
    case sstPermission:
    case sstEmptyFile: t.updateIcon(oitDisabled, oldPath); break;
    default: break;
  }
}

// ---- deleting

void SetDeleted(TSyncTask& t) {
  try {
    TDBTransaction tx;
    {
      TLockGuard g(t.cs, ltLockForWrite);
      t.DeleteDTask();
      switch (t.stopType) {
        case sstNone: t.RemoveIcon(oitLoading, true, std::string()); break;
        case sstManually: t.RemoveIcon(oitDisabled, true, std::string()); break;
        case sstError: t.AddActiveStatus(false, shtaNone, false); break;
        default: break;
      }
      t.Status = stsDeleted;
      t.Save();
    }
    if (!t.isFile) {
      TSyncTaskList children = t.GetSubTasks(false);
      for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->SetDeleted();
    }
    tx.Commit();
    if (IsShownFolder(t)) PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
    t.CheckIfParentSynced();
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.SetDeleted", &e);
  }
}

// ---- moving and renaming

// The linked transfer task follows the task's new place.
void MoveTransfer(TSyncTask& t, const std::string& folderPath, const std::string* newName, const int64_t* parent) {
  TDTaskRef d = t.GetDTask();
  if (!d) return;
  TDownloadTaskParams params{dtpDirectory};
  {
    TLockGuard g(d->cs, ltLockForWrite);
    d->directory = folderPath;
    if (newName) {
      // The name a new file's upload asks the service for, taken from the
      // old name once it was first sent: a later start (the file changed,
      // a failure) would make the service's file under the old name.
      if (d->Action == staUpload && d->updateFileName == d->name && d->updateFileName != *newName) {
        d->updateFileName = *newName;
        params.insert(dtpUpdateFileName);
      }
      d->name = *newName;
      params.insert(dtpName);
    }
    if (parent) {
      d->parentID = *parent;
      params.insert(dtpParentId);
    }
  }
  d->Save(ptSync, params);
}

bool Rename(TSyncTask& t, const std::string& folderPath, const std::string& newName) {
  try {
    TDBTransaction tx;
    const std::string oldPath = TMyProc::ToPath(t.directory, t.name);
    t.directory = folderPath;
    t.name = newName;
    t.Save(SetOf({stpName, stpDirectory}));
    const std::string newPath = TMyProc::ToPath(t.directory, t.name);
    if (t.stopType != sstNone && newPath != oldPath) MoveExcludedBadge(t, oldPath);
    MoveTransfer(t, folderPath, &newName, nullptr);
    if (!t.isFile && !t.GetFolderShortcut() && !t.RenameSubTasks(newPath))
      throw TSyncException("Unable to rename the folder's tasks", newPath);
    t.CheckIfSFolderChanged();
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.Rename", &e);
    return false;
  }
}

bool RenameSubTasks(TSyncTask& t, const std::string& newFolderPath) {
  try {
    TSyncTaskList children = t.GetSubTasks(false);
    bool all = true;
    for (auto& child : children)
      if (!child->Rename(newFolderPath, child->name)) all = false;
    return all;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.RenameSubTasks", &e);
    return false;
  }
}

bool Move(TSyncTask& t, const std::string& folderPath, const std::string& newName, int64_t newParentId) {
  try {
    TDBTransaction tx;
    const std::string oldPath = TMyProc::ToPath(t.directory, t.name);
    t.directory = folderPath;
    t.parentId = newParentId;
    if (!newName.empty()) {
      t.name = newName;
      t.Save(SetOf({stpParentId, stpName, stpDirectory}));
    } else {
      t.Save(SetOf({stpParentId, stpDirectory}));
    }
    const std::string newPath = TMyProc::ToPath(t.directory, t.name);
    const bool moved = newPath != oldPath;
    if (t.stopType != sstNone && moved) MoveExcludedBadge(t, oldPath);
    MoveTransfer(t, folderPath, newName.empty() ? nullptr : &newName, &newParentId);
    if (!t.isFile && !t.GetFolderShortcut() && moved) {
      TSyncTaskList children = t.GetSubTasks(false);
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (!(*it)->Rename(newPath, (*it)->name)) throw TSyncException("Unable to move the folder's tasks", newPath);
    }
    t.CheckIfSFolderChanged();
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.Move", &e);
    return false;
  }
}

// ---- splitting

std::unique_ptr<TSyncTask> SeparateLocalEx(TSyncTask& t, const std::string& newName, bool& itself) {
  itself = false;
  try {
    if (t.GetNewOnSite()) return nullptr;
    const std::string name = newName.empty() ? t.name : newName;
    const std::string path = TMyProc::SafeToPath(t.directory, name);
    std::error_code ec;
    const bool exists = t.isFile ? fs::is_regular_file(path, ec) : fs::is_directory(path, ec);
    if (!exists) {
      itself = true;
      return nullptr;
    }
    auto copy = std::make_unique<TSyncTask>();
    copy->Assign(t);
    if (!newName.empty()) {
      copy->name = newName;
      copy->id = 0;
      std::shared_ptr<TSyncFolder> folder = t.GetSFolder();
      OnAddLocalSTask(folder.get(), *copy, true, false);
    } else {
      TSync& sync = Sync();
      copy->id = sync.List.getNextCurLocalID();
      copy->Status = stsNew;
      copy->Action = staUpload;
      copy->md5.clear();
      copy->Save(0, true);
      if (copy->stopType == sstManually || copy->stopType == sstPermission || copy->stopType == sstEmptyFile)
        copy->SetIcon(oitDisabled, true, std::string(), false);
      else if (copy->stopType == sstError)
        copy->AddActiveStatus(true, shtaNone, false);
    }
    t.SetNewOnSite(true);
    return copy;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.SeparateLocalEx", &e);
    return nullptr;
  }
}

bool SeparateSite(TSyncTask& t) {
  try {
    if (t.GetNewOnLocal()) return true;
    TDBTransaction tx;
    const int64_t oldId = t.id;
    auto site = std::make_unique<TSyncTask>();
    t.CopyTo(*site);
    t.id = Sync().List.getNextCurLocalID();
    t.Status = stsNew;
    t.Action = staUpload;
    t.Save(SetOf({stpStatus, stpId, stpAction}), false, oldId);
    site->id = oldId;
    site->Status = stsNew;
    site->Action = staDownload;
    site->DTask_id = 0;
    site->Save(0, true);
    tx.Commit();
    if (t.stopType == sstManually)
      t.SetIcon(oitDisabled, true, std::string(), false);
    else if (t.stopType == sstError)
      t.AddActiveStatus(true, shtaNone, false);
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.SeparateSite", &e);
    return false;
  }
}

// ---- undoing forbidden local changes

bool CancelAdd(TSyncTask& t, TSyncFolder* folder) {
  if (!folder) return false;
  if (t.HasEditRights(t.isFile)) return false;
  if (folder->GetStatus() != sfsAnalyzing) NotifyNoRights(NoRightsText(t), !t.isFile);
  t.SetDoNotSync(sstPermission, false, false);
  return true;
}

// Brings the service's version of the item down again.
void DownloadAgain(TSyncTask& t, bool recursive) {
  std::shared_ptr<TSyncFolder> folder = t.GetSFolder();
  OnAddSiteSTask(folder.get(), t, false, true, std::string(), recursive);
}

void CancelDelete(TSyncTask& t) {
  try {
    std::shared_ptr<TSyncFolder> folder = t.GetSFolder();
    TIgnoreEvents* expected = folder ? folder->IgnoreEvents.get() : nullptr;
    const std::string path = t.GetPath();
    NotifyNoRights(Translation()->Errors.hasntFolderPermission, false);
    std::error_code ec;
    const bool holderExists = fs::is_directory(t.directory, ec);
    if (!holderExists || !TLocalProc::IsFSObjInOSRecycleBin(path, !t.isFile, std::string())) {
      DownloadAgain(t, !t.isFile);
      return;
    }
    if (expected) expected->AddEvent(path, shtaAdded);
    const bool restored = TLocalProc::RestoreFSObjFromRecycleBin(path, !t.isFile);
    if (t.isFile) {
      if (restored && SameMD5(TLocalProc::GetFileMD5(path, 0), t.md5)) {
        t.SetSynced(true);
        return;
      }
      if (restored) {
        if (expected) expected->AddEvent(path, shtaDeleted);
        if (!platform::DeleteToRecycleBin(path, true) && expected) expected->DeleteEvent(path, shtaDeleted);
      } else if (expected) {
        expected->DeleteEvent(path, shtaAdded);
      }
      DownloadAgain(t, false);
      return;
    }
    if (restored && fs::is_directory(path, ec)) {
      t.SetSynced(true);
      t.AnalyzeSubTasks(satBoth);
    } else {
      if (expected) expected->DeleteEvent(path, shtaAdded);
      DownloadAgain(t, true);
    }
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.CancelDelete", &e);
  }
}

void CancelRename(TSyncTask& t, const std::string& userName, TSyncFolder* given) {
  try {
    NotifyNoRights(NoRightsText(t), false);
    std::shared_ptr<TSyncFolder> own;
    TSyncFolder* folder = given;
    if (!folder) {
      own = t.GetSFolder();
      folder = own.get();
    }
    if (!folder) return;
    const std::string from = TMyProc::SafeToPath(t.directory, userName);
    const std::string to = TMyProc::SafeToPath(t.directory, t.name);
    const std::string error =
        t.isFile ? TLocalProc::MyRenameFile(from, to, folder) : TLocalProc::MyRenameDir(from, to, folder);
    if (!error.empty()) {
      t.SeparateLocal(userName);
      t.Synchronize(-1, false);
    } else {
      t.SetSynced(true);
    }
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.CancelRename", &e);
  }
}

void CancelUpdate(TSyncTask& t) {
  try {
    NotifyNoRights(Translation()->Errors.hasntFolderPermission, false);
    bool itself = false;
    std::unique_ptr<TSyncTask> copy = t.SeparateLocalEx(std::string(), itself);
    if (!copy) return;
    const std::string conflict = TLocalProc::RenameToConflictedCopy(t.directory, t.name, true);
    TNameReservation held(conflict);
    TLog::AddText("Renamed to " + conflict, "CancelUpdate");
    const std::string oldPath = TMyProc::SafeToPath(t.directory, t.name);
    std::shared_ptr<TSyncFolder> folder = t.GetSFolder();
    // The copy's row stood under the local id; it is registered anew under
    // its conflict name.
    if (copy->id < 0) DB().DeleteItemById(tlSTask, copy->id, copy->isFile, 0);
    copy->name = TMyProc::ExtractFileName(conflict);
    copy->id = 0;
    if (!TLocalProc::MyRenameFile(oldPath, conflict, folder.get()).empty()) throw TRenameFileException(oldPath);
    OnAddLocalSTask(folder.get(), *copy, true, false);
    // The service's version comes down now, not at some later pass.
    t.Synchronize(-1, false);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.CancelUpdate", &e);
  }
}

bool CheckToCancel(TSyncTask& t, TSyncHistoryTaskAction action, const std::string& prevName, TSyncFolder* folder) {
  if (t.stopType != sstNone) return false;
  switch (action) {
    case shtaAdded: return t.CancelAdd(folder);
    case shtaDeleted:
      if (t.HasEditRights(true)) return false;
      t.CancelDelete();
      return true;
    case shtaRenamedOld:
    case shtaRenamedNew:
      if (t.HasEditRights(true)) return false;
      t.CancelRename(prevName, folder);
      return true;
    case shtaUpdated:
      if (t.HasEditRights(true)) return false;
      t.CancelUpdate();
      return true;
    default: return false;
  }
}

// ---- names on the service

// The item stands on the disk under its task's name, or is still to come
// down to it.
bool InTheWayHere(const TSyncTask& t) {
  if (t.GetNewOnSite()) return true;
  std::error_code ec;
  return fs::exists(fs::symlink_status(t.GetPath(), ec));
}

bool CheckIfExistsOnServer(TSyncTask& t, std::string& name, const std::string& folderPathIn, bool unify,
                           TSyncHistoryTaskAction action) {
  try {
    if (name.empty()) name = t.name;
    const std::string folderPath = folderPathIn.empty() ? t.directory : folderPathIn;
    TSyncList& list = Sync().List;
    std::unique_ptr<TSyncTask> found;
    if (t.GetFolderShortcut()) {
      found = list.GetSTask(TMyProc::ChangeFileExt(name, ""), folderPath, false, satBoth);
      if (!found) found = list.GetSTask(name, folderPath, false, satBoth);
    } else {
      found = list.GetSTask(name, folderPath, t.isFile, satBoth);
    }
    if (found && found->id == t.id && found->isFile == t.isFile) return true;
    // Another item, of either kind, whose name differs only in letter case,
    // here or to come down: both stay, this one under another name (this
    // disk tells the two apart, the service holds one item per name).
    const bool sameKind = found != nullptr;
    if (!sameKind) found = DB().GetSTaskByName(name, folderPath, !t.isFile, nullptr, satBoth);
    const bool otherCase = found && found->name != name && InTheWayHere(*found);
    if (!found || (!sameKind && !otherCase)) return true;
    auto tr = Translation();
    if (unify && !otherCase) {
      if (found->stopType != sstNone && !t.GetFolderShortcut()) {
        if (!found->UnifyWithLocal(t)) throw TSyncException(tr->Errors.unableToUnify);
        t.Status = stsDeleted;
        return true;
      }
      if (t.isFile && !found->GetNewOnSite()) {
        // Renamed or moved over it: the file's old place goes too.
        if ((action == shtaRenamedOld || action == shtaRenamedNew || action == shtaMoved) &&
            !OnDeleteLocalSTask(t, "checkIfExistsOnServer", false))
          throw TEmptyException();
        // With the file's date given, as a comparison gives it: no wait for
        // a file still being written, which would leave it for an event
        // that may never come (a folder's listing finds it).
        OnUpdateLocalSTask(*found, std::string(), TLocalProc::GetFileDateTime(found->GetPath()), -1);
        t.Status = stsDeleted;
        return true;
      }
      if (t.isFile) {
        if (t.md5.empty() && !found->md5.empty())
          t.md5 = TLocalProc::GetFileMD5(TMyProc::SafeToPath(folderPath, name), 0);
        if (SameMD5(t.md5, found->md5)) {
          if (!found->UnifyWithLocal(t)) throw TSyncException(tr->Errors.unableToUnify);
          t.Status = stsDeleted;
          return true;
        }
        if (action == shtaMoved) return true;
      } else {
        // Never made on the service (what it holds may have marked it
        // changed instead of new): made now.
        if (found->GetNewOnLocal() || (found->id < 0 && found->Action == staUpload)) {
          std::shared_ptr<TSyncFolder> folder = found->GetSFolder();
          if (!OnAddLocalSTask(folder.get(), *found, true, false)) throw TEmptyException();
          t.Status = stsDeleted;
          return true;
        }
        if (!found->GetNewOnSite() && !found->GetFolderShortcut()) {
          // Renamed or moved over it (the disk lets an empty folder be
          // replaced): the folder's old place goes, and what it held is the
          // other folder's now.
          if (action == shtaRenamedOld || action == shtaRenamedNew || action == shtaMoved) {
            if (!OnDeleteLocalSTask(t, "checkIfExistsOnServer", false)) throw TEmptyException();
            CatchUpWithFolderContent(*found);
          }
          t.Status = stsDeleted;
          return true;
        }
        if (action == shtaMoved) return true;
      }
    }
    // Another name for the local item.
    const std::string oldPath = TMyProc::SafeToPath(folderPath, name);
    std::error_code ec;
    if (!fs::exists(oldPath, ec)) return true;
    const bool oneShortcut = t.GetFolderShortcut() != found->GetFolderShortcut();
    const std::string newPath = oneShortcut ? TLocalProc::RenameIfDuplicate(oldPath, t.isFile, true)
                                            : TLocalProc::RenameToConflictedCopy(folderPath, name, t.isFile);
    TNameReservation held(newPath);
    TLog::AddText("Renamed to " + newPath, "checkIfExistsOnServer");
    const bool asFile = t.isFile || t.GetFolderShortcut();
    const std::string error = asFile ? TLocalProc::MyRenameFile(oldPath, newPath, t.SFolder_id)
                                     : TLocalProc::MyRenameDir(oldPath, newPath, t.SFolder_id);
    if (!error.empty()) {
      if (asFile) throw TRenameFileException(oldPath);
      throw TRenameFolderException(oldPath);
    }
    name = TMyProc::ExtractFileName(newPath);
    held.Release();
    if (!CheckIfExistsOnServer(t, name, folderPath, unify, action)) throw TEmptyException();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.checkIfExistsOnServer", &e);
    throw;
  }
}

// ---- restoring on the service

bool RestoreOnServer(TSyncTask& t) {
  if (t.id <= 0) return true;
  struct TActive {
    TSyncTask& task;
    explicit TActive(TSyncTask& x) : task(x) { task.AddActiveStatus(true, shtaRestored, false); }
    ~TActive() { task.AddActiveStatus(false, shtaRestored, false); }
  };
  try {
    bool restored = false;
    {
      TActive active(t);
      IMyWeb web = CommonMyWeb();
      if (web) restored = t.isFile ? web->restoreFile(t.id) : web->restoreFolders({t.id});
    }
    std::shared_ptr<TSyncFolder> folder = t.GetSFolder();
    if (restored) {
      t.SetSynced(folder && folder->GetStatus() == sfsAnalyzed);
      return true;
    }
    Sync().List.DeleteSTaskWithSubs(&t);
    t.id = 0;
    if (!OnAddLocalSTask(folder.get(), t, true, false))
      throw TSyncException(Translation()->Errors.createItemOnSite + ": " + t.name);
    if (!t.isFile && !t.AnalyzeSubTasks(satLocal)) throw TEmptyException();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.RestoreOnServer", &e);
    return false;
  }
}

}  // namespace

void InstallTaskOperations(TModelServices& s) {
  TSyncTaskHooks& h = s.STask;
  h.CheckToCancel = CheckToCancel;
  h.CancelAdd = CancelAdd;
  h.CancelDelete = CancelDelete;
  h.CancelRename = CancelRename;
  h.CancelUpdate = CancelUpdate;
  h.CheckIfExistsOnServer = CheckIfExistsOnServer;
  h.Move = Move;
  h.Rename = Rename;
  h.RenameSubTasks = RenameSubTasks;
  h.RestoreOnServer = RestoreOnServer;
  h.SeparateLocalEx = SeparateLocalEx;
  h.SeparateSite = SeparateSite;
  h.SetDeleted = SetDeleted;
  h.SetIcon = SetIcon;
  h.RemoveIcon = RemoveIcon;
  h.updateIcon = UpdateIcon;
  h.resetUpdate = [](TSyncTask& t, bool badge) {
    t.RemoveIcon(oitLoading, badge, std::string());
    t.CheckIfParentSynced();
  };
}
