// Exclusion and errors of tasks: SetDoNotSync with its spread to a folder's
// children, dissolving the nested folder of a folder shortcut, the error
// texts, and the task's entries in the active-task lists.
//
// Excluding an item may delete its local copy. A local copy whose changes the
// service does not have yet (a pending upload, a conflict not yet resolved,
// or a file below an excluded folder that no task knows) is never deleted:
// it is first moved beside the excluded item under its conflict name, where
// the folder's monitor sees it as a new local file, so it is uploaded.
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "foundation/uWindowMessages.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "records/uModelServices.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* FilesLimitText = "Files limit exceeded in the directory";

bool Contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

bool IsShownFolder(const TSyncTask& t) {
  TSync* sync = SyncOrNull();
  return !t.isFile && sync && t.id != 0 && sync->currentDirID.load() == t.id;
}

// ---- local changes the service does not have yet

bool HasUnsentChange(const TSyncTask& t) { return t.Action == staUpload || t.Status == stsConflicted; }

// A file in step whose content here is no longer the synced one: edited
// since, its event still waiting in the queue (or never seen). Its content
// is read only when the size, the time or a waiting event tells of a change;
// the queue only when size and time tell nothing.
bool EditedSinceInStep(const TSyncTask& t, const std::string& path, std::optional<TPendingLocalEvents>& pending) {
  // An excluded file's task no longer follows its content.
  if (t.Status != stsSynced || t.Action != staNone || t.stopType != sstNone || t.GetFileShortcut()) return false;
  const int64_t size = TLocalProc::GetFileSizeByName(path);
  if (size < 0) return false;
  if (t.size >= 0 && size != t.size) return true;
  if (t.md5.empty()) return false;
  const bool timeMoved = t.dateLocal.Val == 0 || std::abs(TLocalProc::GetFileDateTime(path) - t.dateLocal) * 86400.0 > 1.0;
  if (!timeMoved) {
    if (!pending) pending = TSyncQueue().PendingLocalEvents();
    if (!pending->Names(path, true)) return false;
  }
  const std::string local = TLocalProc::GetFileMD5(path, 15);
  return !local.empty() && !SameText(local, t.md5);
}

bool Unsent(const TSyncTask& t, const std::string& path, std::optional<TPendingLocalEvents>& pending) {
  return HasUnsentChange(t) || EditedSinceInStep(t, path, pending);
}

}  // namespace

// The local files of the item that would be lost with its local copy: the
// file itself, or every file below the folder that has a pending change, an
// edit the queue has not handled yet, or that no stored task knows (its
// event may still wait in the queue).
std::vector<std::string> UnsentLocalFiles(const TSyncTask& t) {
  std::vector<std::string> result;
  std::error_code ec;
  if (t.GetFolderShortcut()) return result;
  std::optional<TPendingLocalEvents> pending;
  if (t.isFile) {
    const std::string path = t.GetPath();
    if (fs::is_regular_file(path, ec) && Unsent(t, path, pending)) result.push_back(path);
    return result;
  }
  const std::string root = t.GetPath();
  if (!fs::is_directory(root, ec)) return result;
  for (const TLocalWalkItem& w : TLocalProc::WalkTree(root, false)) {
    if (!w.isFile) continue;
    // Names match in any letter case: a service file's task that waits for
    // its download (split from this file's when its upload was excluded) is
    // not the task of the file here.
    std::unique_ptr<TSyncTask> stored = DB().GetSTaskByName(w.name, w.directory, true, nullptr, satLocal);
    if (!stored || Unsent(*stored, w.Path(), pending)) result.push_back(w.Path());
  }
  return result;
}

// Moves each file beside the item under its conflict name; no folder is
// given, so the monitor reports the new name and the file is uploaded.
// False when one could not be moved (the local copy must then stay).
bool KeepUnsentFiles(const TSyncTask& t, const std::vector<std::string>& files) {
  bool all = true;
  std::error_code ec;
  for (const std::string& path : files) {
    if (!fs::exists(path, ec)) continue;
    const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, TMyProc::ExtractFileName(path), true);
    TNameReservation held(copy);
    TLog::AddText("Renamed to " + copy, "SetDoNotSync");
    const std::string error = TLocalProc::MyRenameFile(path, copy, static_cast<int64_t>(0));
    if (!error.empty()) {
      TLog::AddText("Unable to keep " + path + ": " + error, "SetDoNotSync");
      all = false;
    }
  }
  return all;
}

namespace {

// Deletes the item's local copy after keeping its unsent files; the error
// text of the deletion (empty on success).
std::string DeleteLocalCopy(TSyncTask& t, const std::vector<std::string>& unsent) {
  if (!KeepUnsentFiles(t, unsent)) return "Local changes not yet uploaded could not be kept";
  std::error_code ec;
  if (t.isFile) {
    const std::string path = t.GetPath();
    return fs::exists(path, ec) ? TLocalProc::MyDeleteFile(path, t.SFolder_id, false) : std::string();
  }
  if (t.GetFolderShortcut()) {
    const std::string path = TMyProc::SafeToPath(t.directory, t.name);
    return fs::exists(path, ec) ? TLocalProc::MyDeleteFile(path, t.SFolder_id, false) : std::string();
  }
  const std::string path = t.GetPath();
  if (!fs::exists(path, ec)) return std::string();
  // The monitor reports the removal of each item below the folder too: all
  // of them are the program's own.
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  if (folder && folder->IgnoreEvents)
    for (const TLocalWalkItem& w : TLocalProc::WalkTree(path, true)) folder->IgnoreEvents->AddEvent(w.Path(), shtaDeleted);
  return TLocalProc::MyDeleteDir(path, t.SFolder_id, false);
}

// ---- the error list

bool InErrorList(const TSyncTask& t) {
  TSync* sync = SyncOrNull();
  if (!sync) return false;
  TMyRefList<TSTaskError>& errors = sync->ActiveTasks.Error;
  LockRankEnter(lrActiveLists, &errors);
  errors.RWLock(ltLockForRead);
  bool found = false;
  for (const TSTaskError* e : errors.List())
    if (e && e->STask_id == t.id && e->isFile == t.isFile) found = true;
  errors.RWUnLock(ltLockForRead);
  LockRankLeave(lrActiveLists, &errors);
  return found;
}

void PostActiveStatus() { PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_ACTIVE_STATUS, 0, 0); }

}  // namespace

void AddActiveStatus(TSyncTask& t, bool add, TSyncHistoryTaskAction kind, bool notify) {
  if (auto& standIn = TEST_EngineStandIns().AddActiveStatus) return standIn(t, add, kind, notify);
  try {
    TSync* sync = SyncOrNull();
    if (!sync) return;
    TActiveTasks& active = sync->ActiveTasks;
    if (add) {
      if (kind == shtaNone) {
        if (t.stopType != sstParent) {
          SetIcon(t, oitError, true, std::string(), true);
          auto record = std::make_unique<TSTaskError>(t.name, GetErrorText(t));
          record->STask_id = t.id;
          record->directory = t.directory;
          record->isFile = t.isFile;
          record->showMsg = notify;
          record->Status = t.Status;
          LockRankEnter(lrActiveLists, &active.Error);
          active.AddError(std::move(record));
          LockRankLeave(lrActiveLists, &active.Error);
          if (notify) TMyProc::ShowBalloonHint(t.name + ": " + GetErrorText(t), htError, false);
        }
      } else if (kind != shtaUploaded && kind != shtaDownloaded) {
        if (TMyRefList<TSyncTask>* list = active.GetSTaskList(kind)) list->Add(&t);
      }
    } else if (kind == shtaNone) {
      RemoveIcon(t, oitError, true, std::string());
      active.DeleteErrorById(t.isFile, t.id);
    } else if (kind != shtaUploaded && kind != shtaDownloaded) {
      active.DeleteSTaskById(kind, t.isFile, t.id);
    }
    PostActiveStatus();
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.AddActiveStatus");
  }
}

namespace {

// ---- error texts

}  // namespace

std::string GetErrorText(TSyncTask& t) {
  if (!t.FErrorText.empty()) return t.FErrorText;
  auto tr = Translation();
  std::string text;
  switch (t.stopType) {
    case sstManually: text = tr->Infos.manuallyByUser; break;
    case sstParent: text = tr->Infos.syncParentFolderNotSync; break;
    case sstPermission: text = tr->Errors.hasntFolderPermission; break;
    case sstEmptyFile: text = tr->Errors.fileEmpty; break;
    default: break;
  }
  if (text.empty()) {
    switch (t.FErrorType) {
      case setAccountFreeSpace: text = tr->Errors.spaceNotEnoughOnSite; break;
      case setLocalFreeSpace: text = tr->Errors.spaceNotEnough; break;
      case setFileSizeLimit: text = tr->Errors.uploadFileLarge; break;
      case setFilesCountLimit: text = tr->Errors.limitExceeded; break;
      case setFoldersCountLimit: text = tr->Errors.foldersLimitExceeded; break;
      case setParentNotFound: text = tr->Errors.parentFolderNotFoundInList; break;
      case setDownloadFileSizeLimit:
        // The account holds no direct-download size limit to name.
        text = tr->Errors.downloadOwnBigFiles1 + " " + tr->Errors.downloadBigFiles2;
        break;
      default: break;
    }
  }
  t.FErrorText = text;
  return text;
}

namespace {

// Whether an exclusion after an error is told to the user.
bool TellError(TSync* sync, TSyncErrorType oldType, const std::string& oldText, TSyncErrorType newType,
               const std::string& newText, bool silent) {
  bool tell = (newType != oldType || oldType == setOther) && !(oldType == setOther && oldText == newText);
  if (Contains(newText, FilesLimitText)) {
    // Once per start of the engine, whatever task meets it.
    const bool first = sync && !sync->FilesLimitTold.exchange(true);
    return tell && first && !silent;
  }
  if (Contains(newText, Translation()->Errors.destDirNotFound)) return false;
  return tell && !silent;
}

// ---- SetDoNotSync

}  // namespace

bool SetDoNotSync(TSyncTask& t, TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                  bool deleteLocal, bool noBreak, bool silent) {
  if (auto& standIn = TEST_EngineStandIns().SetDoNotSync) return standIn(t, stop, errorType, errorText, deleteLocal, noBreak, silent);
  try {
    if (t.Status == stsDeleted) return true;
    if (t.GetFolderShortcut() && stop != sstNone && !noBreak)
      return BreakSubSynchronization(t, stop, errorType, deleteLocal, errorText);

    const TSyncStopType oldStop = t.stopType;
    const TSyncErrorType oldType = t.FErrorType;
    const std::string oldText = t.FErrorText;
    // Whether this exclusion deletes the local copy; what it holds that the
    // service lacks is looked up before the children change.
    const bool deletes = (stop == sstManually && (oldStop == sstNone || oldStop == sstError)) ||
                         (deleteLocal && (stop == sstParent ||
                                          (stop == sstError && oldStop != sstManually && oldStop != sstParent &&
                                           oldStop != sstPermission)));
    const std::vector<std::string> unsent = deletes ? UnsentLocalFiles(t) : std::vector<std::string>();

    t.stopType = stop;
    if (!(oldStop == sstError && stop == sstNone)) {
      t.FErrorType = errorType;
      t.FErrorText = errorText;
    }
    t.retry = 0;

    if (!t.isFile) {
      TSyncTaskList children = GetSubTasks(t, false);
      // A folder that deletes its own local copy deletes theirs with it,
      // after keeping what they hold that the service lacks.
      const bool childDelete = deleteLocal && !deletes && !t.GetFolderShortcut();
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        TSyncTask& child = **it;
        if (stop == sstNone) {
          if (child.stopType != sstManually)
            SetDoNotSync(child, sstNone, errorType, t.FErrorText, deleteLocal, false, silent);
        } else {
          SetDoNotSync(child, sstParent, childDelete, false);
        }
      }
    }
    t.Save(SetOf({stpRetry, stpErrorText, stpStopType, stpErrorType}));

    switch (stop) {
      case sstNone:
        if (oldStop == sstManually || oldStop == sstPermission || oldStop == sstEmptyFile)
          RemoveIcon(t, oitDisabled, true, std::string());
        else if (oldStop == sstError)
          AddActiveStatus(t, false, shtaNone, false);
        break;
      case sstParent:
        DeleteDTask(t);
        if (deleteLocal) {
          const std::string error = DeleteLocalCopy(t, unsent);
          if (!error.empty()) TLog::AddText(error + ": " + t.GetPath(), "TSyncTask.SetDoNotSync");
        }
        if (oldStop == sstError) AddActiveStatus(t, false, shtaNone, false);
        if (t.GetNewOnLocal()) {
          SetDeleted(t);
        } else {
          t.Status = stsNew;
          t.Action = staDownload;
          t.Save(SetOf({stpStatus, stpAction}));
        }
        break;
      case sstManually:
        DeleteDTask(t);
        if (oldStop == sstNone || oldStop == sstError) {
          const std::string error = DeleteLocalCopy(t, unsent);
          if (error.empty()) {
            t.Status = stsNew;
            t.Action = staDownload;
            t.Save(SetOf({stpStatus, stpAction}));
          } else {
            TLog::AddText(error + ": " + t.GetPath(), "TSyncTask.SetDoNotSync");
          }
        }
        if (oldStop == sstError) AddActiveStatus(t, false, shtaNone, false);
        SetIcon(t, oitDisabled, true, std::string(), false);
        break;
      case sstError:
        DeleteDTask(t);
        if (oldStop == sstManually || oldStop == sstParent || oldStop == sstPermission) break;
        if (deleteLocal) {
          const std::string error = DeleteLocalCopy(t, unsent);
          if (!error.empty()) TLog::AddText(error + ": " + t.GetPath(), "TSyncTask.SetDoNotSync");
        }
        {
          const bool tell = TellError(SyncOrNull(), oldType, oldText, t.FErrorType, GetErrorText(t), silent);
          if (!InErrorList(t)) AddActiveStatus(t, true, shtaNone, tell);
        }
        break;
      case sstPermission:
      case sstEmptyFile:
        DeleteDTask(t);
        if (oldStop == sstError) AddActiveStatus(t, false, shtaNone, false);
        SetIcon(t, oitDisabled, true, std::string(), false);
        break;
    }
    if (stop != sstNone) RemoveIcon(t, oitLoading, true, std::string());
    CheckIfParentSynced(t);
    if (IsShownFolder(t)) PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
    return true;
  } catch (const TEmptyException&) {
    return false;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetDoNotSync");
    return false;
  }
}

bool ResetStopTypesPermission(TSyncTask& t) {
  try {
    if (t.isFile) return SetDoNotSync(t, sstNone, false, false);
    TSyncTaskList children = GetSubTasks(t, false);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      TSyncTask& child = **it;
      if (child.isFile || child.stopType == sstPermission)
        SetDoNotSync(child, sstNone, false, false);
      else
        ResetStopTypesPermission(child);
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.ResetStopTypesPermission");
    return false;
  }
}

namespace {

// ---- dissolving the nested folder of a folder shortcut

}  // namespace

bool BreakSubSynchronization(TSyncTask& t, TSyncTask* shortcutFile, bool deleteOnService, bool deleteShortcutFile,
                             TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                             bool deleteFlag) {
  if (!t.GetFolderShortcut()) return true;
  TSQLiteDB* db = nullptr;
  bool inTransaction = false;
  try {
    std::shared_ptr<TSyncFolder> nested = GetSFolder(t);
    if (!nested) throw TSyncException("Unable to find SFolder");
    std::shared_ptr<TSyncFolder> parent = GetParent(*nested);
    if (!parent) throw TSyncException("Unable to find SFolder");
    TFolderTaskLock lock(*parent);
    db = &DB();
    db->BeginTransaction(tlSTask);
    inTransaction = true;
    const std::string formerName = t.name;
    if (deleteShortcutFile) {
      t.SetErrorText(TLocalProc::MyDeleteFile(TMyProc::SafeToPath(t.directory, t.name), t.SFolder_id, false));
    } else if (deleteOnService) {
      IMyWeb web = CommonMyWeb();
      if (!web || !web->deleteFolder(t.id)) throw TEmptyException();
    } else {
      if (stop == sstNone)
        SetNewOnSite(t, true);
      else
        SetDoNotSync(t, stop, errorType, errorText, deleteFlag, true, false);
      MoveSTasksToParent(*nested);
    }
    SetShortcutTarget(t, std::string());
    Rename(t, t.directory, TMyProc::ChangeFileExt(t.name, ""));
    BreakSynchronization(*nested, true);
    if (shortcutFile) {
      TSyncTask& s = *shortcutFile;
      if (s.name.empty()) s.name = formerName;
      if (s.directory.empty()) s.directory = t.directory;
      s.isFile = true;
      if (s.size == -1) s.size = t.size;
      if (s.md5.empty()) s.md5 = t.md5;
      if (s.dateLocal.Val == 0) s.dateLocal = t.dateLocal;
      s.Action = staUpload;
      std::shared_ptr<TSyncFolder> owner;
      if (TSync* sync = SyncOrNull()) owner = sync->List.GetSFolder(s.directory);
      if (owner) s.SFolder_id = owner->ID;
      const int answer = TMyProc::MessageBox(
          TMyProc::Format2(Translation()->SyncTranslation.shortcutNotLinkedAnymore, {formerName}), "Brelvo",
          mtConfirmation, {mbYes, mbNo}, false, "{4C2C30BB-37BF-458B-A079-371C6FA6AA9C}");
      if (answer == mrYes)
        OnDeleteSiteSTask(s, std::string(), "BreakSubSynchronization");
      else
        OnAddLocalSTask(owner.get(), s, false, false);
    }
    db->EndTransaction(tlSTask);
    return true;
  } catch (const std::exception& e) {
    if (inTransaction) {
      try {
        db->CancelTransaction(tlSTask);
      } catch (...) {
        TLog::AddCurrentException("TSyncTask.BreakSubSynchronization");
      }
    }
    if (*e.what() != '\0') TLog::AddException("TSyncTask.BreakSubSynchronization", &e);
    return false;
  }
}


bool SetDoNotSync(TSyncTask& t, const std::exception& e, bool silent) {
  const TSyncErrorType type = TSyncTask::GetErrorType(e);
  return SetDoNotSync(t, sstError, type, type == setOther ? std::string(e.what()) : std::string(), false, false,
                      silent);
}

bool SetDoNotSync(TSyncTask& t, TSyncErrorType errorType) {
  return SetDoNotSync(t, sstError, errorType, std::string(), false, false, false);
}

bool SetDoNotSync(TSyncTask& t, TSyncStopType stop, bool deleteLocal, bool silent) {
  return SetDoNotSync(t, stop, setNone, std::string(), deleteLocal, false, silent);
}

bool SetDoNotSync(TSyncTask& t, const std::string& errorText) {
  return SetDoNotSync(t, sstError, setOther, errorText, false, false, false);
}

bool BreakSubSynchronization(TSyncTask& t, TSyncTask* shortcutFileTask, bool deleteOnService,
                             bool deleteShortcutFile) {
  return BreakSubSynchronization(t, shortcutFileTask, deleteOnService, deleteShortcutFile, sstNone, setNone,
                                 std::string(), false);
}

bool BreakSubSynchronization(TSyncTask& t, TSyncStopType stop, TSyncErrorType errorType, bool deleteFlag,
                             const std::string& errorText) {
  return BreakSubSynchronization(t, nullptr, false, false, stop, errorType, errorText, deleteFlag);
}

void IncRetry(TSyncTask& t, const std::exception& e) {
  try {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if ((folder && folder->GetStatus() == sfsAnalyzing) || t.retry + 1 >= 3) {
      SetDoNotSync(t, e, false);
      return;
    }
    ++t.retry;
    t.FErrorText = "(" + std::to_string(t.retry) + "):" + e.what();
    t.Save(SetOf({stpRetry, stpErrorText}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.IncRetry");
  }
}
