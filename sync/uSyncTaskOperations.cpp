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
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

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

}  // namespace

void SetIcon(TSyncTask& t, TOverlayIconType kind, bool badge, const std::string& path, bool extra) {
  try {
    CheckStopProcess(true, false);
    TIconQueueMan* icons = Icons();
    if (!icons) return;
    const bool byDefault = path.empty();
    const std::string p = byDefault ? TMyProc::ToPath(t.directory, t.name) : path;
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    const std::string text = GetErrorText(t);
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

namespace {

// Moves the badge of an excluded task that changed its path.
void MoveExcludedBadge(TSyncTask& t, const std::string& oldPath) {
  switch (t.stopType) {
    case sstError: UpdateIcon(t, oitError, oldPath); break;
    case sstManually:
    case sstPermission:
    case sstEmptyFile: UpdateIcon(t, oitDisabled, oldPath); break;
    default: break;
  }
}

// ---- deleting

}  // namespace

void SetDeleted(TSyncTask& t) {
  try {
    TDBTransaction tx;
    {
      TLockGuard g(t.cs, ltLockForWrite);
      DeleteDTask(t);
      switch (t.stopType) {
        case sstNone: RemoveIcon(t, oitLoading, true, std::string()); break;
        case sstManually: RemoveIcon(t, oitDisabled, true, std::string()); break;
        case sstError: AddActiveStatus(t, false, shtaNone, false); break;
        default: break;
      }
      t.Status = stsDeleted;
      t.Save();
    }
    if (!t.isFile) {
      TSyncTaskList children = GetSubTasks(t, false);
      for (auto it = children.rbegin(); it != children.rend(); ++it) SetDeleted(**it);
    }
    tx.Commit();
    if (IsShownFolder(t)) PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
    CheckIfParentSynced(t);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.SetDeleted", &e);
  }
}

namespace {

// ---- moving and renaming

// The linked transfer task follows the task's new place.
void MoveTransfer(TSyncTask& t, const std::string& folderPath, const std::string* newName, const int64_t* parent) {
  TDTaskRef d = GetDTask(t);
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

}  // namespace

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
    if (!t.isFile && !t.GetFolderShortcut() && !RenameSubTasks(t, newPath))
      throw TSyncException("Unable to rename the folder's tasks", newPath);
    CheckIfSFolderChanged(t);
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.Rename", &e);
    return false;
  }
}

bool RenameSubTasks(TSyncTask& t, const std::string& newFolderPath) {
  try {
    TSyncTaskList children = GetSubTasks(t, false);
    bool all = true;
    for (auto& child : children)
      if (!Rename(*child, newFolderPath, child->name)) all = false;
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
      TSyncTaskList children = GetSubTasks(t, false);
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (!Rename(**it, newPath, (*it)->name)) throw TSyncException("Unable to move the folder's tasks", newPath);
    }
    CheckIfSFolderChanged(t);
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.Move", &e);
    return false;
  }
}

namespace {

// ---- splitting

}  // namespace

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
      std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
      OnAddLocalSTask(folder.get(), *copy, true, false);
    } else {
      TSync& sync = Sync();
      copy->id = sync.List.getNextCurLocalID();
      copy->Status = stsNew;
      copy->Action = staUpload;
      copy->md5.clear();
      copy->Save(0, true);
      if (copy->stopType == sstManually || copy->stopType == sstPermission || copy->stopType == sstEmptyFile)
        SetIcon(*copy, oitDisabled, true, std::string(), false);
      else if (copy->stopType == sstError)
        AddActiveStatus(*copy, true, shtaNone, false);
    }
    SetNewOnSite(t, true);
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
      SetIcon(t, oitDisabled, true, std::string(), false);
    else if (t.stopType == sstError)
      AddActiveStatus(t, true, shtaNone, false);
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.SeparateSite", &e);
    return false;
  }
}

namespace {

// ---- undoing forbidden local changes

}  // namespace

bool CancelAdd(TSyncTask& t, TSyncFolder* folder) {
  if (!folder) return false;
  if (HasEditRights(t, t.isFile)) return false;
  if (folder->GetStatus() != sfsAnalyzing) NotifyNoRights(NoRightsText(t), !t.isFile);
  SetDoNotSync(t, sstPermission, false, false);
  return true;
}

namespace {

// Brings the service's version of the item down again.
void DownloadAgain(TSyncTask& t, bool recursive) {
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  OnAddSiteSTask(folder.get(), t, false, true, std::string(), recursive);
}

}  // namespace

void CancelDelete(TSyncTask& t) {
  try {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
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
        SetSynced(t, true);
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
      SetSynced(t, true);
      AnalyzeSubTasks(t, satBoth);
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
      own = GetSFolder(t);
      folder = own.get();
    }
    if (!folder) return;
    const std::string from = TMyProc::SafeToPath(t.directory, userName);
    const std::string to = TMyProc::SafeToPath(t.directory, t.name);
    const std::string error =
        t.isFile ? TLocalProc::MyRenameFile(from, to, folder) : TLocalProc::MyRenameDir(from, to, folder);
    if (!error.empty()) {
      SeparateLocal(t, userName);
      Synchronize(t, -1, false);
    } else {
      SetSynced(t, true);
    }
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.CancelRename", &e);
  }
}

void CancelUpdate(TSyncTask& t) {
  if (auto& standIn = TEST_EngineStandIns().CancelUpdate) return standIn(t);
  try {
    NotifyNoRights(Translation()->Errors.hasntFolderPermission, false);
    bool itself = false;
    std::unique_ptr<TSyncTask> copy = SeparateLocalEx(t, std::string(), itself);
    if (!copy) return;
    const std::string conflict = TLocalProc::RenameToConflictedCopy(t.directory, t.name, true);
    TNameReservation held(conflict);
    TLog::AddText("Renamed to " + conflict, "CancelUpdate");
    const std::string oldPath = TMyProc::SafeToPath(t.directory, t.name);
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    // The copy's row stood under the local id; it is registered anew under
    // its conflict name.
    if (copy->id < 0) DB().DeleteItemById(tlSTask, copy->id, copy->isFile, 0);
    copy->name = TMyProc::ExtractFileName(conflict);
    copy->id = 0;
    if (!TLocalProc::MyRenameFile(oldPath, conflict, folder.get()).empty()) throw TRenameFileException(oldPath);
    OnAddLocalSTask(folder.get(), *copy, true, false);
    // The service's version comes down now, not at some later pass.
    Synchronize(t, -1, false);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.CancelUpdate", &e);
  }
}

bool CheckToCancel(TSyncTask& t, TSyncHistoryTaskAction action, const std::string& prevName, TSyncFolder* folder) {
  if (t.stopType != sstNone) return false;
  switch (action) {
    case shtaAdded: return CancelAdd(t, folder);
    case shtaDeleted:
      if (HasEditRights(t, true)) return false;
      CancelDelete(t);
      return true;
    case shtaRenamedOld:
    case shtaRenamedNew:
      if (HasEditRights(t, true)) return false;
      CancelRename(t, prevName, folder);
      return true;
    case shtaUpdated:
      if (HasEditRights(t, true)) return false;
      CancelUpdate(t);
      return true;
    default: return false;
  }
}

namespace {

// ---- names on the service

// The item stands on the disk under its task's name, or is still to come
// down to it.
bool InTheWayHere(const TSyncTask& t) {
  if (t.GetNewOnSite()) return true;
  std::error_code ec;
  return fs::exists(fs::symlink_status(t.GetPath(), ec));
}

}  // namespace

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
        if (!UnifyWithLocal(*found, t)) throw TSyncException(tr->Errors.unableToUnify);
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
          if (!UnifyWithLocal(*found, t)) throw TSyncException(tr->Errors.unableToUnify);
          t.Status = stsDeleted;
          return true;
        }
        // Renamed or moved onto the name of a file still coming down, and
        // gone from there since, or what stands there is that file: the
        // change history set it aside under a copy's name, which is sent as
        // a new file. Its old place goes, as over a synced file; sent, the
        // move was refused and the program's own download was taken for it.
        if ((action == shtaRenamedOld || action == shtaRenamedNew || action == shtaMoved) &&
            found->GetNewOnSite() && !found->md5.empty()) {
          const std::string target = TMyProc::SafeToPath(folderPath, name);
          std::error_code ec;
          if (!fs::is_regular_file(target, ec) || SameMD5(TLocalProc::GetFileMD5(target, 0), found->md5)) {
            if (!OnDeleteLocalSTask(t, "checkIfExistsOnServer", false)) throw TEmptyException();
            t.Status = stsDeleted;
            return true;
          }
        }
        if (action == shtaMoved) return true;
      } else {
        // Never made on the service (what it holds may have marked it
        // changed instead of new): made now.
        if (found->GetNewOnLocal() || (found->id < 0 && found->Action == staUpload)) {
          std::shared_ptr<TSyncFolder> folder = GetSFolder(*found);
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

namespace {

// ---- restoring on the service

}  // namespace

bool RestoreOnServer(TSyncTask& t) {
  if (auto& standIn = TEST_EngineStandIns().RestoreOnServer) return standIn(t);
  if (t.id <= 0) return true;
  struct TActive {
    TSyncTask& task;
    explicit TActive(TSyncTask& x) : task(x) { AddActiveStatus(task, true, shtaRestored, false); }
    ~TActive() { AddActiveStatus(task, false, shtaRestored, false); }
  };
  try {
    bool restored = false;
    {
      TActive active(t);
      IMyWeb web = CommonMyWeb();
      if (web) restored = t.isFile ? web->restoreFile(t.id) : web->restoreFolders({t.id});
    }
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (restored) {
      SetSynced(t, folder && folder->GetStatus() == sfsAnalyzed);
      return true;
    }
    Sync().List.DeleteSTaskWithSubs(&t);
    t.id = 0;
    if (!OnAddLocalSTask(folder.get(), t, true, false))
      throw TSyncException(Translation()->Errors.createItemOnSite + ": " + t.name);
    if (!t.isFile && !AnalyzeSubTasks(t, satLocal)) throw TEmptyException();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.RestoreOnServer", &e);
    return false;
  }
}

void ResetUpdate(TSyncTask& t, bool badge) {
  RemoveIcon(t, oitLoading, badge, std::string());
  CheckIfParentSynced(t);
}

bool SeparateLocal(TSyncTask& t, const std::string& newName) {
  bool itself = false;
  std::unique_ptr<TSyncTask> copy = SeparateLocalEx(t, newName, itself);
  return copy != nullptr || itself;
}
