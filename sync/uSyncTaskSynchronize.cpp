// Synchronising a task: carrying out its pending action (Synchronize,
// AddAsDTask, the conflicted copy), the state changes after a transfer
// (SetSynced, SetUpdated, the parent checks, SetId) and its history entry.
// Starting it on a thread of its own and the rest are in uSyncTaskStart.cpp.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uUserOptions.h"
#include "platform/PartFile.h"
#include "records/uModelServices.h"
#include "records/uSyncHistoryTask.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uDownloadTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace {

// Releases a lock taken only in some cases, on every way out.
class TOptionalLock {
 public:
  explicit TOptionalLock(TMyCriticalSection* cs) : FCs(cs) {
    if (FCs) FCs->Enter(ltLockForWrite);
  }
  ~TOptionalLock() {
    if (FCs) FCs->Leave(ltLockForWrite);
  }
  TOptionalLock(const TOptionalLock&) = delete;
  TOptionalLock& operator=(const TOptionalLock&) = delete;

 private:
  TMyCriticalSection* FCs;
};

bool IsShownFolder(const TSyncTask& t) {
  TSync* sync = SyncOrNull();
  return !t.isFile && sync && t.id != 0 && sync->currentDirID.load() == t.id;
}

std::string ComputerName() {
  TUserOptions* options = OptionsOrNull();
  return options ? options->ComputerName() : std::string();
}

// The copy is the user's version, new to the service, but the monitor drops
// its report of it as the program's own: it is queued as a file the user
// added.
void QueueLocalAddition(const TSyncTask& t, const std::string& path) {
  if (!TSyncQueue().SaveLocalFileEvent(t.SFolder_id, t.directory, TMyProc::ExtractFileName(path), shtaAdded)) return;
  if (std::shared_ptr<TSyncFolder> folder = GetSFolder(t)) StartQueue(*folder);
}

std::mutex gCopiedHookLock;
std::function<void(const std::string&)> gCopiedHook;

void CallCopiedHook(const std::string& path) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> g(gCopiedHookLock);
    hook = gCopiedHook;
  }
  if (hook) hook(path);
}

// Keeps the local version of a conflicted file under its conflict name; the
// service's version then comes down under the task's own name.
void KeepConflictedCopy(TSyncTask& t) {
  const std::string copyPath = TLocalProc::RenameToConflictedCopy(t.directory, t.name, true);
  TNameReservation reserved(copyPath);
  TLog::AddText("Renamed to " + copyPath, "Synchronize");
  // The edits still queued for the file are in the copy: handled later they
  // would make the file conflict with the service's version once more.
  TSyncQueue().SetTaskUpdatedToNone(sqsLocal, t.name, 0, t.directory);
  const std::string path = t.GetPath();
  // A program may still be writing the file: a copy taken while it changed
  // is taken again. The download then compares the file with what was
  // copied, so a write after the copy is kept too.
  platform::TFileStamp copied;
  for (int round = 0; round < 3; ++round) {
    copied = platform::StampOf(path);
    if (!TLocalProc::MyCopyFile(path, copyPath, t.SFolder_id)) throw TCopyFileException(path);
    if (platform::StampOf(path) == copied) break;
  }
  CallCopiedHook(path);
  QueueLocalAddition(t, copyPath);
  t.copiedLocalSize = copied.Exists ? copied.Size : -1;
  t.copiedLocalTime = copied.Exists ? copied.MTimeNs : 0;
  t.Action = staDownload;
  t.Save(SetOf({stpAction}));
  SetUpdated(t, true, true);
}

}  // namespace

void TEST_SetConflictCopiedHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> g(gCopiedHookLock);
  gCopiedHook = std::move(hook);
}

namespace {

bool SynchronizeFile(TSyncTask& t, int32_t depth) {
  if (t.subSFolder_id != 0) return false;
  // A deleted transfer whose thread is still ending (a post that hangs)
  // is not pending: the file's next transfer is made beside it.
  if (TDTaskRef dtask = GetDTask(t); dtask && dtask->Status != dtsDeleted) {
    if (dtask->Status != dtsLoaded) {
      if (dtask->Status == dtsReady)
        WakeSyncScheduler();
      return false;
    }
  }
  if (t.Status == stsConflicted && t.Action == staNone) {
    if (!ExistsFileDirName(t.GetPath(), true)) {
      // Deleted or replaced here: its edit went with it, there is nothing to
      // keep as a copy. An event still waiting for its place deals with it
      // (the service's version is kept there); with none left (the file
      // went before the service moved it) that version comes down now. A
      // folder holding the name sets the service's file aside when it is
      // sent.
      if (TSQLiteDB::InMainTransaction() || ExistsFileDirName(t.GetPath(), false) ||
          TSyncQueue().PendingLocalEvents().Concern(t.GetPath(), true))
        return false;
      t.Action = staDownload;
      t.Save(SetOf({stpAction}));
      SetUpdated(t, true, true);
      TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath(), "Conflicted with no file here");
    } else {
      KeepConflictedCopy(t);
    }
  }
  if ((t.Action == staUpload || t.Action == staDownload) && !AddAsDTask(t, depth))
    throw TSyncException("Unable to add file as DTask");
  return true;
}

bool SynchronizeFolder(TSyncTask& t, int32_t depth, bool force, TSyncFolder& folder) {
  const bool root = t.id == folder.ID;
  if (root && folder.startSyncActive.exchange(true)) return false;
  struct TClear {
    TSyncFolder* folder;
    ~TClear() {
      if (folder) folder->startSyncActive = false;
    }
  } clear{root ? &folder : nullptr};

  if (t.Status == stsNew && t.Action != staNone && (force || t.Action == staDownload)) {
    if (!GetDTask(t) && !AddAsDTask(t, depth)) throw TSyncException("Unable to add folder as DTask");
  }
  // What a folder not made on the service yet, nor being made by a transfer
  // of its own, holds goes once the folder is made: an upload planned now
  // would find no folder there and be refused.
  if (t.id < 0 && t.Action == staUpload && t.DTask_id == 0) return true;
  TMyList<TSyncTask> children =
      DB().GetSTasksEx(0, 0, SetOf({stpParentId, stpStatus, stpStopType}), t.id,
                       SetOf({stsNew, stsUpdated, stsConflicted}), false, sstNone, 0);
  for (int i = children.Count() - 1; i >= 0; --i) {
    if (CheckStopProcess(false, false)) return false;
    TSyncTask& child = *children.GetItems(i);
    if (child.GetFolderShortcut()) continue;
    // A child's own failure is counted on the child.
    Synchronize(child, depth + 1, false);
  }
  return true;
}

}  // namespace

bool Synchronize(TSyncTask& t, int32_t depth, bool force) {
  try {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (!folder) throw TSyncException("Unable to find SFolder");
    TOptionalLock walk(depth == -1 ? &folder->csSynchronizeSTask : nullptr);
    const bool result = t.isFile ? SynchronizeFile(t, depth) : SynchronizeFolder(t, depth, force, *folder);
    return result;
  } catch (const std::exception& e) {
    if (*e.what() == '\0') return false;
    IncRetry(t, e);
    TLog::AddException("TSyncTask.Synchronize", &e);
    return false;
  }
}

namespace {

bool Excluded(const TSyncTask& t) { return t.Status == stsDeleted || t.stopType != sstNone; }

}  // namespace

bool AddAsDTask(TSyncTask& t, int32_t depth) {
  if (auto& standIn = TEST_EngineStandIns().AddAsDTask) return standIn(t, depth);
  try {
    if (Excluded(t)) return true;
    if (t.isFile && t.Action == staUpload && TLocalProc::GetFileSizeByName(t.GetPath()) < 0) {
      TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath() + "; no file to send there", "TSyncTask.AddAsDTask");
      return true;
    }
    auto d = std::make_shared<TDownloadTask>();
    d->name = t.name;
    d->directory = t.directory;
    if (t.GetFileShortcut()) {
      d->name = TMyProc::ExtractFileName(t.shortcutTarget);
      d->directory = TMyProc::MyExtractFileDir(t.shortcutTarget);
      d->updateFileName = TMyProc::ChangeFileExt(t.name, TMyProc::ExtractFileExt(t.shortcutTarget));
    }
    d->subLevel = depth;
    d->id = t.Action == staUpload ? Sync().List.getNextCurLocalID() : t.id;
    d->parentID = t.parentId;
    d->Action = t.Action;
    d->isFile = t.isFile;
    d->Status = (t.isFile || t.Status == stsNew) ? dtsStoped : dtsLoaded;
    if (t.isFile) {
      if (t.Action == staUpload && (t.Status == stsUpdated || t.Status == stsConflicted) && t.id > 0)
        d->updateFileId = t.id;
      d->URL = t.directLink;
      d->FileSize = t.GetFileShortcut() ? TLocalProc::GetFileSizeByName(t.shortcutTarget) : t.size;
      if (t.Action == staDownload) {
        // The local file the download is to replace, as it is now: a write
        // after this moment is the user's and is kept at the end.
        const platform::TFileStamp local = platform::StampOf(d->GetPath());
        d->plannedLocalSize = local.Exists ? local.Size : -1;
        d->plannedLocalTime = local.Exists ? local.MTimeNs : 0;
        if (t.copiedLocalSize != -2) {
          d->plannedLocalSize = t.copiedLocalSize;
          d->plannedLocalTime = t.copiedLocalTime;
          t.copiedLocalSize = -2;
        }
      }
    }
    if (Excluded(t)) return true;
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (!folder) throw TSyncException("Unable to find SFolder");
    TLockGuard g(folder->csDTasks, ltLockForWrite);
    DeleteDTask(t);
    if (d->id == t.id && t.DTask_id != d->id) {
      // A row of this id that the task does not name (a run ended between
      // writing the row and the link) would refuse the new one for ever.
      TSyncTask former;
      former.Assign(t);
      former.DTask_id = d->id;
      DeleteDTask(former);
    }
    // The row, the task's link to it and its start are one commit: three
    // were most of what planning a small file cost. The scheduler wakes once
    // it is committed.
    TDBTransaction tx(tlDTask);
    if (!d->Save(ptSync, {}, true)) return false;
    t.DTask_id = d->id;
    t.Save(SetOf({stpDTaskId}));
    StartDTask(*d, ptSync);
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.AddAsDTask", &e);
    return false;
  }
}

void SetSynced(TSyncTask& t, bool badge) { SetSyncedSaving(t, badge, 0); }

void SetSyncedSaving(TSyncTask& t, bool badge, TSTPSet alsoSaved) {
  if (auto& standIn = TEST_EngineStandIns().SetSynced) {
    if (alsoSaved != 0) t.Save(alsoSaved);
    return standIn(t, badge);
  }
  {
    TLockGuard g(t.cs, ltLockForWrite);
    t.Status = stsSynced;
    t.Action = staNone;
    t.SetErrorType(setNone);
    t.retry = 0;
    t.DTask_id = 0;
    // Both sides hold this content now: a later local edit replaces the
    // service's file only while it is still this one.
    if (t.isFile) t.syncedMd5 = t.md5;
    t.Save(SetOf({stpStatus, stpDTaskId, stpRetry, stpErrorText, stpAction, stpSyncedMD5}) | alsoSaved);
    RemoveIcon(t, oitLoading, badge, t.GetPath());
  }
  if (IsShownFolder(t))
    PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
  else
    CheckIfParentSynced(t);
}

void SetUpdated(TSyncTask& t, bool setBadge, bool badge) {
  if (t.stopType != sstNone || t.Status == stsUpdated) return;
  t.Status = stsUpdated;
  t.Save(SetOf({stpStatus}));
  if (setBadge) SetIcon(t, oitLoading, badge, t.GetPath(), false);
  if (IsShownFolder(t)) {
    PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
    return;
  }
  std::unique_ptr<TSyncTask> parent = GetParent(t);
  if (parent && parent->Status != stsUpdated) SetUpdated(*parent, setBadge, badge);
}

void CheckIfDirSynced(TSyncTask& t, bool badge) {
  if (auto& standIn = TEST_EngineStandIns().CheckIfDirSynced) return standIn(t, badge);
  if (t.isFile || t.stopType != sstNone) return;
  // Not made on the service yet: whatever it holds, its making is due.
  if (t.id < 0 && t.Action == staUpload) return;
  // Holding the folder keeps it while its tasks are read.
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  // The look at the children and the status it leads to are one step: a
  // child marked synced by another thread between the two checks the folder
  // before this status is stored, and a folder stored updated after would
  // stay so with nothing left to do in it.
  TDBTransaction tx;
  TMyList<TSyncTask> pending =
      DB().GetSTasksEx(0, 1, SetOf({stpParentId, stpStatus, stpStopType}), t.id,
                       SetOf({stsNew, stsUpdated, stsConflicted, stsError, stsAnalyzing}), false, sstNone, 0);
  if (pending.Count() == 0)
    SetSynced(t, badge);
  else
    SetUpdated(t, badge, true);
  tx.Commit();
}

void SetId(TSyncTask& t, int64_t newId) {
  if (auto& standIn = TEST_EngineStandIns().SetId) return standIn(t, newId);
  TSQLiteDB& db = DB();
  const int64_t oldId = t.id;
  db.BeginTransaction(tlSTask);
  try {
    if (!t.isFile) {
      TMyList<TSyncTask> children = db.GetSTasksEx(0, 0, SetOf({stpParentId}), t.id, 0, false, sstNone, 0);
      for (int i = 0; i < children.Count(); ++i) {
        TSyncTask& child = *children.GetItems(i);
        Move(child, child.directory, std::string(), newId);
      }
    }
    t.id = newId;
    t.Save(SetOf({stpId}), false, oldId);
    db.EndTransaction(tlSTask);
  } catch (const std::exception& e) {
    db.CancelTransaction(tlSTask);
    // The row keeps its id (another task holds the new one): so does the
    // task, or its saves would go to that other task's row.
    t.id = oldId;
    TLog::AddException("TSyncTask.SetId", &e);
  }
}

void AddAsSHTask(TSyncTask& t, TSyncHistoryTaskAction action, TSyncQueueSource source, const std::string& computer,
                 const std::string& optional) {
  CheckStopProcess(true, false);
  if (t.stopType != sstNone) return;
  if (t.GetNewOnLocal() && action != shtaAdded) return;
  auto h = std::make_unique<TSyncHistoryTask>();
  if (computer.empty())
    h->computerName = ComputerName();
  else if (computer == "other")
    h->computerName = "Web account";
  else if (const size_t bar = computer.find("||"); bar != std::string::npos)
    h->computerName = computer.substr(0, bar);
  else
    h->computerName = computer;
  h->id = t.id;
  h->name = t.name;
  h->isFile = t.isFile;
  h->directory = t.directory;
  h->Action = action;
  h->Source = source;
  if (t.isFile) {
    h->url = t.directLink.empty() ? t.downloadLink : t.directLink;
    h->size = t.size;
  }
  switch (action) {
    case shtaAdded:
    case shtaDeleted: h->TimeFinish = Now(); break;
    case shtaRenamedOld:
    case shtaMoved:
    case shtaUpdated:
    case shtaCopied:
      h->TimeFinish = Now();
      h->optionalStr = optional;
      break;
    default: break;
  }
  try {
    if (!DB().AddItem(*h)) throw TDBException(Translation()->Errors.saveToDB);
    CheckStopProcess(true, false);
    Sync().History.AddTask(std::move(h));
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.AddAsSHTask", &e);
    throw;
  }
  if (action != shtaUploaded && action != shtaDownloaded && !t.GetNewOnLocal()) {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (!folder || folder->GetStatus() != sfsAnalyzing) StartSyncFinished(t);
  }
}

void SetAnalyzing(TSyncTask& t) {
  const TSyncTaskStatus previous = t.Status;
  t.Status = stsAnalyzing;
  t.Save(SetOf({stpStatus}));
  if (previous != stsUpdated) SetIcon(t, oitLoading, true, t.GetPath(), false);
  SetParentUpdated(t, true);
}

void SetParentUpdated(TSyncTask& t, bool setBadge) {
  if (std::unique_ptr<TSyncTask> parent = GetParent(t)) SetUpdated(*parent, setBadge, setBadge);
}

namespace {

// The folders whose check waits for the thread's outermost TParentChecks, in
// the order first noted.
struct TNotedParents {
  int Depth = 0;
  std::vector<int64_t> Order;
  std::unordered_set<int64_t> Ids;
};
thread_local TNotedParents tNoted;

}  // namespace

TParentChecks::TParentChecks() : FOuter(tNoted.Depth++ == 0) {}

TParentChecks::~TParentChecks() {
  if (--tNoted.Depth == 0) {
    tNoted.Order.clear();
    tNoted.Ids.clear();
  }
}

void TParentChecks::Settle() {
  if (!FOuter) return;
  // Marking a folder synced notes its own parent for the next round.
  while (!tNoted.Order.empty()) {
    const std::vector<int64_t> round = std::move(tNoted.Order);
    tNoted.Order.clear();
    tNoted.Ids.clear();
    for (const int64_t id : round) {
      CheckStopProcess(true, false);
      std::unique_ptr<TSyncTask> folder = TSyncList::GetSTask(false, id);
      if (folder && folder->Status != stsSynced) CheckIfDirSynced(*folder, true);
    }
  }
}

void CheckIfParentSynced(TSyncTask& t) {
  if (tNoted.Depth > 0) {
    if (t.parentId != 0 && tNoted.Ids.insert(t.parentId).second) tNoted.Order.push_back(t.parentId);
    return;
  }
  std::unique_ptr<TSyncTask> parent = GetParent(t);
  if (parent && parent->Status != stsSynced) CheckIfDirSynced(*parent, true);
}
