// The change appliers for changes made on the disk: each carries one local
// change of one item (drained from the event queue, or found by a
// comparison) over to the service and into its sync task. True: applied, or
// nothing was needed; false: failed, the caller decides (the queue worker
// keeps the event for a later pass). No exception leaves an applier.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uItemWorkers.h"
#include "model/uZQueue.h"
#include "records/uLocalItem.h"
#include "records/uSiteHistoryTask.h"
#include "service/uMyWeb.h"
#include "sync/uSiteNames.h"
#include "sync/uSync.h"
#include "sync/uSyncCompare.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncQueueWorker.h"
#include "sync/uApplierHelpers.h"
#include "sync/uQueueOutcomes.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uDownloadTaskOps.h"

namespace fs = std::filesystem;
using namespace appliers;

namespace appliers {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool Analysing(const std::shared_ptr<TSyncFolder>& f) { return f && f->GetStatus() == sfsAnalyzing; }
bool BadgeFlag(const TSyncFolder* f) { return f && f->GetStatus() == sfsAnalyzed; }

// Dates are stored to the second.
bool SameSecond(TDateTime a, TDateTime b) { return std::fabs(a.Val - b.Val) * 86400.0 < 1.0; }

bool Stopped(const TSyncTask& t) { return t.stopType != sstNone; }

}  // namespace appliers

namespace {

// A file whose upload is due but never started (the file had gone from its
// old name when its event was handled), or failed because the file had gone
// from its old name while it was sent: it starts under the new name.
void StartMissedUpload(TSyncTask& t) {
  if (!t.isFile || t.Action != staUpload) return;
  const std::string path = t.GetPath();
  if (!FileExists(path)) return;
  // A deleted transfer whose thread is still ending is none.
  if (TDTaskRef dtask = GetDTask(t); dtask && dtask->Status != dtsDeleted) {
    if (dtask->Status == dtsError) StartDTask(*dtask, ptSync);
    return;
  }
  // Added and renamed before it was ever measured.
  if (t.size == -1) {
    t.dateLocal = TLocalProc::GetFileDateTime(path);
    t.size = TLocalProc::GetFileSizeByName(path);
    t.md5 = TLocalProc::GetFileMD5(path, 15);
    t.Save(SetOf({stpDateLocal, stpSize, stpMD5}));
  }
  Synchronize(t, -1, false);
}

void QueueMissedEdit(const TSyncTask& t);

bool UnhandledByMonitor(TSyncFolder& folder, const std::string& path, bool isFile) {
  std::shared_ptr<IFolderMonitor> monitor;
  {
    TLockGuard lock(folder.CS, ltLockForRead);
    monitor = folder.MonitorThread;
  }
  return monitor && monitor->Unhandled(path, isFile, 2000);
}

bool DeleteLocal(TSyncTask& t, const std::string& caller);

// An item deleted inside the folder while the folder stood at its old place,
// that holds what the service has and this computer never saw: its deletion
// waited for the folder's own event, as a deletion of the folder brings back
// what has to come. A rename or a move of the folder tells nothing of it, so
// it is applied now, at the folder's new place (a folder comes back there
// with its unseen content); left, the next comparison took the item for one
// deleted here with nothing unseen and sent the deletion.
// Only where the disk spells the folder and the item as the tasks do: an
// item renamed in letter case only is no deleted one.
void ApplyDeletionsLeftToTheFolder(TSyncFolder& folder, const TSyncTask& t, const TPendingLocalEvents& pending) {
  if (!t.GetExistsLocal()) return;
  for (auto& child : GetSubTasks(t, false)) {
    if (child->id == t.id && !child->isFile) continue;
    if (child->Status == stsDeleted || Stopped(*child) || child->id <= 0) continue;
    if (child->Status != stsSynced && child->Status != stsUpdated && child->Status != stsConflicted) continue;
    const std::string path = child->GetPath();
    if (child->GetExistsLocal()) {
      if (!child->isFile && !child->GetFolderShortcut()) ApplyDeletionsLeftToTheFolder(folder, *child, pending);
      continue;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)) || !TLocalProc::CaseClashes(child->directory, child->name).empty() ||
        pending.Names(path, child->isFile) || UnhandledByMonitor(folder, path, child->isFile))
      continue;
    DeleteLocal(*child, "CatchUpWithFolderContent");
  }
}

// The same for what a folder holds, when the folder was renamed or moved
// before the events of its content were handled: those events found nothing
// at the old place, and no later event names the new one. A file whose
// upload never started starts, a missed edit is queued, an item no task
// knows and no queued event names is added.
void CatchUpWithin(TSyncTask& t) {
  if (t.isFile || t.GetFolderShortcut() || TSQLiteDB::InMainTransaction()) return;
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  if (!folder) return;
  const TPendingLocalEvents pending = TSyncQueue().PendingLocalEvents();
  ApplyDeletionsLeftToTheFolder(*folder, t, pending);
  std::unique_ptr<TMyList<TLocalItem>> local = TLocalProc::GetAllFiles(t.GetPath(), false, false, 0, "*.*", false);
  if (!local || local->Count() == 0) return;
  std::unique_ptr<TMyList<TSyncTask>> items = LocalItemsToSTasks(local.get());
  if (!items) return;
  for (int i = 0; i < items->Count(); ++i) {
    TSyncTask& item = *items->GetItems(i);
    if (std::unique_ptr<TSyncTask> known = Sync().List.GetSTask(item.name, item.directory, item.isFile, satBoth)) {
      if (known->Status != stsDeleted && !Stopped(*known)) {
        StartMissedUpload(*known);
        QueueMissedEdit(*known);
      }
      continue;
    }
    const std::string path = item.GetPath();
    // An event of the other kind there tells of the item this one replaced.
    if (pending.Names(TMyProc::ToPath(item.directory, item.name), item.isFile)) continue;
    // Moved in a moment ago, its move not read yet: the move keeps its ids.
    if (UnhandledByMonitor(*folder, path, item.isFile)) continue;
    if (item.isFile) {
      item.size = TLocalProc::GetFileSizeByName(path);
      if (item.size < 0) continue;
      item.dateLocal = TLocalProc::GetFileDateTime(path);
    } else {
      item.dateLocal = t.dateLocal;
    }
    OnAddLocalSTask(folder.get(), item, true, false);
  }
}

// An edit whose event was handled after the file had left its old name was
// passed over (nothing was there to read): a file whose size or time differs
// from the task's is queued as edited at its new place. File times are whole
// seconds: within the second of the last sync, with the size kept, the
// content tells.
void QueueMissedEdit(const TSyncTask& t) {
  if (!t.isFile || Stopped(t)) return;
  const std::string path = t.GetPath();
  if (!FileExists(path)) return;
  if (TLocalProc::GetFileSizeByName(path) == t.size && SameSecond(TLocalProc::GetFileDateTime(path), t.dateLocal)) {
    if (t.md5.empty() || t.md5 == "!") return;
    const std::string local = TLocalProc::GetFileMD5(path, 15);
    if (local.empty() || SameText(local, t.md5)) return;
  }
  TSyncQueue().SaveLocalFileEvent(t.SFolder_id, t.directory, t.name, shtaUpdated);
}

bool IsPermissionDenied(const std::string& message) { return SameText(message, "Permission denied"); }

}  // namespace

namespace appliers {

IMyWeb Web() {
  IMyWeb web = CommonMyWeb();
  if (!web) throw TConnectException("No service client");
  return web;
}

// Waits until the item's row has left the queue (its change was sent);
// false when it is still there after 30 s: a queue without a connection
// keeps it for later.
bool SentFromQueue(TTableList queue, int64_t id, bool isFile) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (DB().CheckQItems(queue, 0, id, isFile)) {
    if (std::chrono::steady_clock::now() > bound) return false;
    TMyProc::MySleep(100, 50);
  }
  return true;
}

}  // namespace appliers

namespace {

// Marks the task in the active list of its kind for the scope.
class TActiveMark {
 public:
  TActiveMark(TSyncTask& t, TSyncHistoryTaskAction kind) : FTask(t), FKind(kind) {
    AddActiveStatus(FTask, true, FKind, true);
  }
  ~TActiveMark() {
    try {
      AddActiveStatus(FTask, false, FKind, true);
    } catch (...) {
    }
  }
  TActiveMark(const TActiveMark&) = delete;
  TActiveMark& operator=(const TActiveMark&) = delete;

 private:
  TSyncTask& FTask;
  TSyncHistoryTaskAction FKind;
};

const char* ClassNameOf(const std::exception& e) {
  if (auto* x = dynamic_cast<const Exception*>(&e)) return x->ClassName();
  return "";
}

bool IsSaveListError(const std::exception& e) {
  const std::string& text = Translation()->Errors.syncSaveList;
  return !text.empty() && text == e.what();
}

// The id of the service's folder of that name in the parent (in any letter
// case; serviceName: its name there), 0 when there is none: one made
// elsewhere under the same name that this client has not heard of yet, or
// one this client made and was stopped before it recorded.
int64_t ServiceFolderNamed(int64_t parentId, const std::string& name, std::string& serviceName) {
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(parentId);
  if (!items) return 0;
  // The service holds one item per name without regard to letter case; this
  // disk may have given the folder another case (renamed while nothing
  // recorded the folder here).
  int64_t found = 0;
  for (const TMyItem* item : items->Snapshot()) {
    if (item->isFile || item->GetRemoved() || !SameText(item->name, name)) continue;
    if (item->name == name) {
      serviceName = item->name;
      return item->id;
    }
    if (found == 0) {
      found = item->id;
      serviceName = item->name;
    }
  }
  return found;
}

// What the service's folder that a new folder here has merged with holds
// comes down. Listed after a comparison had added what the folder holds
// here: their uploads may have ended since the listing was taken, so what
// the listing lacks is not taken for deleted on the service.
void ListMergedFolder(int64_t id) {
  std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(false, id);
  if (!t || t->Status == stsDeleted || Stopped(*t)) return;
  std::shared_ptr<TSyncFolder> folder = GetSFolder(*t);
  if (!folder) return;
  int32_t code = -1;
  std::unique_ptr<TMyList<TSyncTask>> site = GetDirItemsAsSTasks(t->GetPath(), code, t->id, 0);
  if (!site) throw TSyncException(Translation()->Errors.getFolderContent + ": " + t->name);
  TCompareScope scope;
  scope.Folder = folder.get();
  scope.Task = t.get();
  TFolderTaskLock lock(*folder);
  TDBTransaction tx;
  AddSiteOnlySTasks(scope, *site);
  tx.Commit();
}

// A service file whose place here a folder took (the file was replaced on
// the disk while the service got a version this computer never had): the
// service's file takes a conflicted copy's name, so the folder can have the
// name and that version comes down beside it. False when the file no longer
// holds the name there (moved elsewhere since: that change comes with the
// history; renamed there: the task takes the service's name).
// The service's file takes a conflicted copy's name, free here: the name
// the service gave it, empty when it refused.
std::string RenameServiceFileAside(int64_t id, const std::string& directory, const std::string& name,
                                   const char* where, const std::string& why = std::string()) {
  const std::string copy = TMyProc::ExtractFileName(TLocalProc::RenameToConflictedCopy(directory, name, true));
  const std::string answer = Web()->renameEx(id, copy, true);
  if (!answer.empty()) TLog::AddText("Renamed to " + answer + why, where);
  return answer;
}

bool MoveServiceFileAside(TSyncTask& file) {
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(file.id, true, failed);
  // The file's own move here may still wait in the queue: the service's
  // file takes the name there once it goes.
  if (failed || !item || item->GetRemoved() ||
      (item->parentId != file.parentId && !DB().CheckQItems(tlMoveQueue, file.parentId, file.id, true)))
    return false;
  if (!SameText(item->name, file.name)) {
    // Set aside already by a run killed before its comparison stored the
    // new name (the history passes over this computer's own rename), or
    // renamed elsewhere: downloaded under the old name, the file would meet
    // the folder.
    if (item->parentId == file.parentId && Rename(file, file.directory, item->name))
      TLog::AddText("Took the service's name: " + file.GetPath(), "MoveServiceFileAside");
    return false;
  }
  const std::string answer = RenameServiceFileAside(file.id, file.directory, file.name, "MoveServiceFileAside");
  if (answer.empty()) throw TAccountRenameFileException(Translation()->Errors.renameFileOnSite + ": " + file.name);
  return Rename(file, file.directory, answer);
}

// A file's deletion waiting in the queue, as its check finds the service's
// file: the version and place it saw, or another.
enum class TQueuedFileDeletion { None, AsChecked, Unseen };
TQueuedFileDeletion QueuedFileDeletion(int64_t fileId);

// The file whose task holds the name a new folder needs is gone from the
// disk, its own event not handled yet (taken, say, for a save of a file
// made there again later). It is deleted as that event would delete it: a
// version this computer never had is set aside and comes down, the one it
// had goes to the recycle bin through the queue (the caller's next way
// sends it at once). An analysis comes here only for a file whose download
// is due: set aside, it comes down all the same. True when the file left
// the name.
bool FreeNameOfGoneFile(TSyncTask& file, bool analysing) {
  if (analysing || Stopped(file)) return MoveServiceFileAside(file);
  const std::string name = file.name;
  DeleteLocal(file, "AddLocal");
  return file.Status != stsDeleted && file.name != name;
}

// A file of that name (in any letter case: the service holds one item per
// name) in the parent whose deletion still waits in the queue holds the
// name a new folder needs: the deletion goes out now (the queue's own try
// later finds it done). A version this computer never had is not deleted:
// the file takes a conflicted copy's name instead, and the queue's own
// check keeps it and brings it down. True when the name may be free now:
// there was one, or no file of the name is listed any more (the queue's own
// deletion went out between the refusal and the listing).
bool SendQueuedDeletionOfFileNamed(int64_t parentId, const std::string& directory, const std::string& name) {
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(parentId);
  if (!items) return false;
  bool held = false;
  for (const TMyItem* item : items->Snapshot()) {
    if (!item->isFile || item->GetRemoved() || !SameText(item->name, name)) continue;
    held = true;
    const TQueuedFileDeletion queued = QueuedFileDeletion(item->id);
    if (queued == TQueuedFileDeletion::Unseen) {
      return !RenameServiceFileAside(item->id, directory, name, "SendQueuedDeletionOfFileNamed",
                                     ": a version not seen here")
                  .empty();
    }
    if (queued == TQueuedFileDeletion::AsChecked) {
      (void)Web()->deleteFile(item->id);  // false: gone already
      return true;
    }
  }
  return !held;
}

// A service file of the name that this client has not heard of yet (made
// elsewhere, its record not read here yet) holds the name a new folder
// needs: it takes the next free name now, as the history would give it when
// it brings the file here. True when one was renamed.
bool MoveUnheardServiceFileAside(int64_t parentId, const std::string& directory, const std::string& name) {
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(parentId);
  if (!items) return false;
  for (const TMyItem* item : items->Snapshot()) {
    if (!item->isFile || item->GetRemoved() || !SameText(item->name, name)) continue;
    if (TSyncList::GetSTask(true, item->id) || DB().CheckQItems(tlDeleteQueue, 0, item->id, true)) continue;
    TNameReservation free(directory, TLocalProc::RenameIfDuplicate(directory, item->name, true, true));
    const std::string answer = Web()->renameEx(item->id, TMyProc::ExtractFileName(free.Path()), true);
    if (answer.empty()) return false;
    TLog::AddText("Renamed to " + answer, "MoveUnheardServiceFileAside");
    return true;
  }
  return false;
}

// A service file of that name (in any letter case) that a task here holds
// and no queued deletion takes away: the web or another computer renamed it
// so, its record not applied here yet. The file keeps that name.
bool ServiceFileNamedHeldHere(int64_t parentId, const std::string& name) {
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(parentId);
  if (!items) return false;
  for (const TMyItem* item : items->Snapshot()) {
    if (!item->isFile || item->GetRemoved() || item->GetIncomplete() || !SameText(item->name, name)) continue;
    if (TSyncList::GetSTask(true, item->id) && !DB().CheckQItems(tlDeleteQueue, 0, item->id, true)) return true;
  }
  return false;
}

// A new file of that name whose upload's cancellation still waits in the
// queue (the file was replaced by a folder): its unfinished upload holds the
// name on the service, so the cancellation goes out now (the queue's own try
// later finds nothing to end). Names are matched without regard to case, as
// the service holds them; a match elsewhere only sends a cancellation that
// was due anyway. So does the session of a stored slot answer that no
// transfer took: its task ended while the slot was asked for, or a run was
// ended between the answer and its taking. True when an upload was
// cancelled.
bool SendQueuedCancellationOfUploadNamed(int64_t parentId, const std::string& name) {
  bool cancelled = false;
  TMyList<TFileUploadInfo> unheld = DB().GetUnheldFileUploadInfos(parentId, name);
  for (TFileUploadInfo* answer : unheld.Snapshot()) {
    // Gone already ("no file") is as good.
    if (answer->fileId > 0) (void)Web()->uploadCancelFile(answer->fileId);
    TLog::AddText("id: " + std::to_string(answer->fileId) + "; " + name, "Withdrew an untaken upload slot");
    DB().DeleteFileUploadInfo(answer->DTaskId);
    cancelled = true;
  }
  std::unique_ptr<std::vector<RCancelQueueItem>> rows = DB().GetCancelQueue();
  if (!rows) return cancelled;
  for (const RCancelQueueItem& row : *rows) {
    if (Utf8LowerCase(row.Name) != Utf8LowerCase(name)) continue;
    int64_t fileId = row.FileID;
    // A negative id names the transfer whose stored session has the file.
    if (fileId < 0) {
      std::unique_ptr<TFileUploadInfo> info = DB().GetFileUploadInfo(fileId);
      fileId = info ? info->fileId : 0;
    }
    if (fileId > 0 && Web()->uploadCancelFile(fileId)) cancelled = true;
  }
  return cancelled;
}

// A new folder is refused still, and nothing of its name is listed: an
// unfinished upload holds the name, another computer's (this computer's
// queued cancellations went out above, and a file of the name still on its
// way up from here waits for its own end). That upload may never end (its
// computer stopped before it stored the upload's id), so the folder takes a
// conflicted copy's name. The copy is made on the service first: where the
// service refuses the parent itself, the disk is left as it is. The new
// folder's id, or 0.
int64_t MakeFolderBesideAnUnlistedUpload(TSyncTask& t) {
  if (std::unique_ptr<TSyncTask> file = Sync().List.GetSTask(t.name, t.directory, true, satBoth); file && file->id <= 0)
    return 0;
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(t.parentId);
  if (!items) return 0;
  for (const TMyItem* item : items->Snapshot())
    if (!item->GetRemoved() && SameText(item->name, t.name)) return 0;
  // A refusal that was a lost connection leaves the name free.
  if (const int64_t id = Web()->createNewFolder(t.parentId, t.name); id > 0) return id;
  const std::string from = t.GetPath();
  if (!ExistsFileDirName(from, false)) return 0;
  const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, t.name, false);
  if (copy.empty()) return 0;
  TNameReservation held(copy);
  const std::string name = TMyProc::ExtractFileName(copy);
  const int64_t id = Web()->createNewFolder(t.parentId, name);
  if (id <= 0) return 0;
  if (!TLocalProc::MyRenameDir(from, copy, t.SFolder_id).empty()) {
    (void)Web()->deleteFolder(id);  // still empty: nothing here went into it
    return 0;
  }
  // Events of what the folder holds follow it.
  DB().UpdateSQTaskDirectory(from, copy, t.SFolder_id);
  TLog::AddText("Renamed to " + copy + ": an upload not listed holds " + t.name, "MakeFolderBesideAnUnlistedUpload");
  return Rename(t, t.directory, name) ? id : 0;
}

// ---- OnAddLocalSTask

bool SendQueuedDeletionOfFolder(int64_t id);

bool AddLocal(TSyncFolder* folder, TSyncTask& t, bool shortcut, bool subItems);

// The task becomes a new one to send; a new task gets its local id, and
// another name, or goes, when the service holds an item of its name. False
// when it went.
bool MarkAddedAsNew(TSyncFolder* folder, TSyncTask& t, bool isNew) {
  if (isNew) t.id = Sync().List.getNextCurLocalID();
  t.SFolder_id = folder->ID;
  t.Status = stsNew;
  t.Action = staUpload;
  if (!isNew) t.Save(SetOf({stpStatus, stpAction, stpSFolderId}));
  if (isNew && t.id <= 0) {
    std::string name = t.name;
    if (!CheckIfExistsOnServer(t, name, t.directory, true, shtaAdded)) throw TEmptyException();
    if (t.Status == stsDeleted) return false;
    if (name != t.name) {
      t.name = name;
      if (!isNew) t.Save(SetOf({stpName}));
    }
  }
  return true;
}

// A new file's time and size as the disk has them.
void MeasureAddedFile(TSyncTask& t, bool isNew) {
  const std::string path = t.GetPath();
  if (t.isFile && FileExists(path)) {
    if (t.dateLocal.Val == 0) {
      t.dateLocal = TLocalProc::GetFileDateTime(path);
      if (!isNew) t.Save(SetOf({stpDateLocal}));
    }
    if (t.size == -1) {
      t.size = TLocalProc::GetFileSizeByName(path);
      if (!isNew) t.Save(SetOf({stpSize}));
    }
    // The checksum of what is sent: a later edit that keeps the size is
    // told from an untouched file by it.
    if (isNew && t.md5.empty()) t.md5 = TLocalProc::GetFileMD5(path, 15);
  }
}

// The added item's parent folder task; null, with the item stopped, when
// there is none or it is not synchronised.
std::unique_ptr<TSyncTask> ParentOfAdded(TSyncTask& t, bool isNew) {
  if (t.parentId == 0) {
    t.parentId = Sync().List.FindDir(t.directory);
    if (!isNew) t.Save(SetOf({stpParentId}));
    if (t.parentId == 0) {
      SetDoNotSync(t, sstParent, false, true);
      return nullptr;
    }
  }
  std::unique_ptr<TSyncTask> parent = GetParent(t);
  if (!parent) {
    SetDoNotSync(t, setParentNotFound);
    return nullptr;
  }
  if (Stopped(*parent)) {
    SetDoNotSync(t, sstParent, false, true);
    return nullptr;
  }
  return parent;
}

// The service refused the new folder because it holds a folder of that
// name: the two are one (merged), unless that folder is to go or is
// another task's. Its id, or 0 or less.
int64_t MergeWithServiceFolder(TSyncTask& t, bool& merged) {
  // The service has a folder of that name already: the two are one.
  std::string theirs;
  int64_t newId = ServiceFolderNamed(t.parentId, t.name, theirs);
  merged = newId > 0;
  // That folder's deletion from here still waits in the queue (the
  // folder left its place here, and one of its name turns up where
  // the service holds it now): merged, the deletion would take it
  // from the service right after. It goes out first, and the folder
  // here is made anew.
  if (merged && SendQueuedDeletionOfFolder(newId)) {
    merged = false;
    newId = Web()->createNewFolder(t.parentId, t.name);
  }
  // That folder is another task's here: the web moved it to this
  // name and its record is not applied yet. This one takes a
  // conflicted copy's name, here and there; the record brings
  // that folder to its name.
  if (merged) {
    std::unique_ptr<TSyncTask> holder = TSyncList::GetSTask(false, newId);
    if (holder && holder->id != t.id) {
      const std::string copy = TakeConflictedName(t, t.name);
      if (copy.empty() || !Rename(t, t.directory, copy))
        throw TAccountCreateFolderException(Translation()->Errors.createFolderOnSite + ": " + t.name);
      merged = false;
      newId = Web()->createNewFolder(t.parentId, t.name);
    }
  }
  // Of one name in two letter cases, the one on this disk is the
  // user's latest: the service's folder takes it.
  if (merged && theirs != t.name && Web()->renameEx(newId, t.name, false).empty())
    throw TAccountRenameFolderException(Translation()->Errors.renameFolderOnSite + ": " + theirs);
  return newId;
}

// The new folder's name is held on the service by something else than a
// folder: a file, an upload, or what is to go from there. The name is
// freed, or the folder takes a conflicted copy's name; its id, or 0 or less.
int64_t MakeFolderInTakenName(TSyncFolder* folder, TSyncTask& t) {
  int64_t newId = 0;
  // A file's task that holds the name is dealt with outside a
  // folder analysis; a comparison has already queued the deletion
  // of a file that a folder replaced while the program was down,
  // or the cancellation of its unfinished upload, and that goes out
  // now. A service file that never came down here is neither: it
  // is set aside in an analysis too.
  const bool analysing = folder->GetStatus() == sfsAnalyzing;
  std::unique_ptr<TSyncTask> file = Sync().List.GetSTask(t.name, t.directory, true, satBoth);
  if (file && analysing && !file->GetNewOnSite()) file.reset();
  if ((file && file->id > 0 && !FileExists(file->GetPath()) && FreeNameOfGoneFile(*file, analysing)) ||
      SendQueuedCancellationOfUploadNamed(t.parentId, t.name) ||
      SendQueuedDeletionOfFileNamed(t.parentId, t.directory, t.name) ||
      MoveUnheardServiceFileAside(t.parentId, t.directory, t.name))
    newId = Web()->createNewFolder(t.parentId, t.name);
  // Refused for good by a file this computer holds under another
  // name: both stay, the folder under a conflicted copy's name, here
  // and there, as when the file's task already bore that name.
  if (newId <= 0 && ServiceFileNamedHeldHere(t.parentId, t.name)) {
    const std::string copy = TakeConflictedName(t, t.name);
    if (!copy.empty() && Rename(t, t.directory, copy)) newId = Web()->createNewFolder(t.parentId, t.name);
  }
  if (newId <= 0) newId = MakeFolderBesideAnUnlistedUpload(t);
  return newId;
}

// The new folder is made on the service, or merged with the service's
// folder of its name; its id, or 0 or less.
int64_t MakeServiceFolder(TSyncFolder* folder, TSyncTask& t, bool& merged) {
  if (IsSharedWithMeFolder(t, true)) return SharedWithMeID;
  if (TAccount* account = AccountOrNull(); account && account->LimitStatus)
    account->LimitStatus->CheckStatus({lstFolderAdd, lstFreeSpace}, true);
  TActiveMark mark(t, shtaAdded);
  int64_t newId = Web()->createNewFolder(t.parentId, t.name);
  if (newId > 0) return newId;
  newId = MergeWithServiceFolder(t, merged);
  if (newId > 0) return newId;
  return MakeFolderInTakenName(folder, t);
}

// The task takes the service folder's id; a merged folder's content comes
// down, and with `subItems` what the folder holds here goes up.
void TakeMadeFolder(TSyncTask& t, int64_t newId, bool merged, bool subItems) {
  if (newId <= 0) throw TAccountCreateFolderException(Translation()->Errors.createFolderOnSite + ": " + t.name);
  t.date = Now();
  t.Save(SetOf({stpDate}));
  SetId(t, newId);
  // The id did not take (another task holds it): not made as far as
  // this computer knows, so its making is tried again.
  if (t.id != newId)
    throw TAccountCreateFolderException(Translation()->Errors.createFolderOnSite + ": " + t.name);
  if (merged && TSQLiteDB::InMainTransaction()) {
    // The listing of the service's folder needs the database, which
    // the caller's transaction (a comparison's) holds: what that
    // folder holds comes down as soon as the transaction has ended.
    TSQLiteDB::AfterMainTransaction([id = newId] { ListMergedFolder(id); });
  } else if (merged) {
    // What the service's folder holds comes down.
    SetAnalyzing(t);
    if (!AnalyzeSubTasks(t, satSite)) throw TSyncException("AddSiteSubItemsOnLocal: " + t.name);
  }
  if (subItems) {
    SetAnalyzing(t);
    if (!AddLocalSubltemsOnSite(t)) throw TSyncException("AddLocalSubltemsOnSite: " + t.name);
  }
  CheckIfDirSynced(t, true);
}

// A new folder here goes to the service, after its parent when that is new
// too.
void AddFolderOnService(TSyncFolder* folder, TSyncTask& t, TSyncTask& parent, bool subItems) {
  if (t.parentId < 0 && parent.GetNewOnLocal() && !Stopped(parent)) {
    if (!AddLocal(folder, parent, true, false))
      throw TSyncException(Translation()->Errors.createParentFolderOnSite + ": " + parent.name);
    // The parent has its service id now.
    t.parentId = parent.id;
  }
  if (t.parentId <= 0 || Stopped(t) || t.id > 0) return;
  bool merged = false;
  const int64_t newId = MakeServiceFolder(folder, t, merged);
  TakeMadeFolder(t, newId, merged, subItems);
}

// The addition is recorded; a file's upload starts, a folder shortcut's
// folder synchronises.
void SendAdded(TSyncFolder* folder, TSyncTask& t) {
  t.ResetRetry();
  AddAsSHTask(t, shtaAdded, sqsLocal, std::string());
  if (CheckToCancel(t, shtaAdded, std::string(), folder)) return;
  if (t.isFile) {
    Synchronize(t, -1, false);
  } else if (t.GetFolderShortcut()) {
    if (std::shared_ptr<TSyncFolder> nested = GetSFolder(t))
      Synchronize(*nested, MainWindowHandle(), true, true, false);
  }
}

bool AddLocal(TSyncFolder* folder, TSyncTask& t, bool shortcut, bool subItems) {
  if (!folder) return false;
  // Temporary files of other programs never go to the service.
  if (t.isFile && TMyProc::CheckIfTempFile(t.name, t.directory)) return true;
  const bool isNew = t.id == 0;
  if (!MarkAddedAsNew(folder, t, isNew)) return true;
  MeasureAddedFile(t, isNew);
  std::unique_ptr<TSyncTask> parent = ParentOfAdded(t, isNew);
  if (!parent) return true;
  SetUpdated(*parent, true, BadgeFlag(folder));
  if (shortcut) HandleShortcut(t);
  if (isNew) t.Save(0, true);
  if (!t.isFile && HasEditRights(t, false)) AddFolderOnService(folder, t, *parent, subItems);
  if (!Stopped(t) && t.Status != stsDeleted) SendAdded(folder, t);
  return true;
}

// ---- OnDeleteLocalSTask

bool DeleteLocal(TSyncTask& t, const std::string& caller);

}  // namespace

namespace appliers {

bool DirExists(const std::string& path) { return ExistsFileDirName(path, false); }

// An item of a service listing that is really there: not in the recycle
// bin, not an upload still under way.
bool Present(const TMyItem& item) { return !item.GetRemoved() && !item.GetIncomplete(); }

// A download of the file, new or a new version, waits.
bool DownloadDue(const TSyncTask& t) {
  return t.Action == staDownload && (t.Status == stsNew || t.Status == stsUpdated);
}

}  // namespace appliers

namespace {

// A file with a change here not sent yet may still meet a version on the
// service that this computer never had: an edit waiting for its upload
// (when the version both sides last held is known), or a conflict whose
// service version has not come down.
bool UnsentChange(const TSyncTask& t) {
  return t.Status == stsConflicted || (t.Status == stsUpdated && t.Action == staUpload && !t.syncedMd5.empty());
}

// The service holds a version of the file that this computer never had: its
// download is due, or the service's MD5 is not the synced one. With a change
// here not sent yet, the service's version is neither the one both sides
// last held nor this computer's own (an upload that ended there unrecorded).
bool UnseenVersion(const TSyncTask& t, const TMyItem& item) {
  if (DownloadDue(t)) return true;
  if (item.md5.empty()) return false;
  if (t.Status == stsSynced) return !t.md5.empty() && !SameText(item.md5, t.md5);
  if (!UnsentChange(t) || SameText(item.md5, t.syncedMd5)) return false;
  return t.Status == stsConflicted || !SameText(item.md5, t.md5);
}

// The top-level folder whose change history tells of the task's item, and
// the last record applied there; {0, -1} when there is none.
std::pair<int64_t, int64_t> HistoryPlace(const TSyncTask& t) {
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  if (folder && !folder->IsTopLevel())
    if (TSync* sync = SyncOrNull()) folder = sync->List.GetSFolder(folder->ParentID);
  if (!folder || !folder->IsTopLevel() || folder->siteSHId < 0) return {0, -1};
  return {folder->ID, folder->siteSHId};
}

// The service's change history, past record `from`, tells of a new content
// of the file written elsewhere: a version this computer never had, though
// it may be the very content it last held, written again.
bool WrittenElsewhereSince(int64_t folderId, int64_t from, int64_t fileId) {
  if (folderId <= 0 || from < 0) return false;
  const std::string me = Utf8LowerCase(ThisComputerId());
  bool written = false, failed = false;
  Web()->getHistoryFromId(folderId, from, failed, [&](const TSiteHistoryTask& r) {
    if (r.Operation == shtoUpdate && r.IsFile && r.fileID == fileId && Utf8LowerCase(r.computerName) != me)
      written = true;
    return true;
  });
  return written;
}

bool UnheardWebWrite(const TSyncTask& t) {
  const auto [folderId, from] = HistoryPlace(t);
  return WrittenElsewhereSince(folderId, from, t.id);
}

}  // namespace

void DownloadInstead(TSyncTask& t, const TMyItem& item) {
  DeleteDTask(t);
  TDBTransaction tx;
  t.md5 = item.md5;
  t.size = item.size;
  t.date = item.date;
  t.Action = staDownload;
  t.Save(SetOf({stpMD5, stpSize, stpDate, stpAction}));
  SetUpdated(t, true, true);
  tx.Commit();
  TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath(), "Kept the service's version of a deleted file");
}

namespace {

// The service files of new files deleted here while their uploads were
// still on their way: such an upload may end there after its cancellation
// was sent (the cancellation then finds nothing to end). The file is this
// computer's, deleted here; a later check of its folder's deletion counts it
// as held, never as got since. With the version sent and the change history
// at the deletion, which tell a version written elsewhere since.
// Kept with the deletion queue, so that a restart meanwhile does not bring
// the file back.
void RememberWithdrawnUpload(int64_t fileId, int64_t parentId, const std::string& md5,
                             std::pair<int64_t, int64_t> history) {
  TSQLiteDB::TDeletionCheckItem x;
  x.Id = fileId;
  x.IsFile = true;
  x.ParentId = parentId;
  x.Md5 = md5;
  x.HistoryFolder = history.first;
  x.HistoryFrom = history.second;
  if (!DB().SetWithdrawnUpload(x))
    TLog::AddText("id: " + std::to_string(fileId) + ": the withdrawn upload was not stored", "RememberWithdrawnUpload");
}

void ForgetWithdrawnUpload(int64_t fileId) { (void)DB().ForgetWithdrawnUpload(fileId); }

TListedItem AsListed(const TSQLiteDB::TDeletionCheckItem& x) {
  return TListedItem{x.ParentId, x.Md5, false, {x.HistoryFolder, x.HistoryFrom}};
}

bool WithdrawnUpload(int64_t fileId, TListedItem* seen = nullptr) {
  const std::vector<TSQLiteDB::TDeletionCheckItem> rows = DB().GetWithdrawnUploads(fileId);
  if (rows.empty()) return false;
  if (seen) *seen = AsListed(rows.front());
  return true;
}

// The listed item is still on the service. One that neither a task nor a
// queued deletion knows may be this computer's own deletion, sent and its
// queued row dropped after the listing was read; no answer counts as there.
bool StillOnService(const TMyItem& listed) {
  bool failed = false;
  std::unique_ptr<TMyItem> now = Web()->getItemInfo(listed.id, listed.isFile, failed);
  return failed || (now && Present(*now));
}

// The service's folder holds, at any depth, what this computer never saw:
// a file no task and no queued deletion knows, a version of a synced file it
// never had, or an item it knows elsewhere (moved in on the web, the move not
// applied here yet: the deletion would take what is still on the disk).
// False when the service cannot tell. When it returns false, listed holds
// everything the check listed.
bool HoldsUnseen(int64_t folderId, TListed* listed = nullptr) {
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(folderId);
  if (!items) {
    if (listed) listed->Whole = false;
    return false;
  }
  for (const TMyItem* item : items->Snapshot()) {
    if (!Present(*item)) continue;
    TListedItem* entry = nullptr;
    if (listed) {
      entry = &listed->Items[{item->isFile, item->id}];
      *entry = TListedItem{folderId, item->md5, false};
    }
    std::unique_ptr<TSyncTask> known = TSyncList::GetSTask(item->isFile, item->id);
    // This computer's new file whose upload ended there, its end not
    // recorded yet.
    if (!known && item->isFile) known = std::move(UnrecordedUploadOf(item->id).Task);
    if (!known && item->isFile && WithdrawnUpload(item->id)) continue;
    if (!known && DB().CheckQItems(tlDeleteQueue, 0, item->id, item->isFile)) {
      // A file deleted here first: the folder's check holds the version its
      // own check saw, the one this computer deleted. A version written
      // since then keeps the folder as it keeps the file, whichever of the
      // two deletions goes out first.
      TListed own;
      if (entry && item->isFile && LoadCheck(item->id, true, own)) entry->md5 = own.Items[{true, item->id}].md5;
      continue;
    }
    if (known && Stopped(*known)) continue;
    if (!known && !StillOnService(*item)) continue;
    if (known && known->parentId != folderId) return true;
    if (entry && !item->isFile) entry->opened = true;
    if (item->isFile ? !known || UnseenVersion(*known, *item) : HoldsUnseen(item->id, listed)) return true;
  }
  return false;
}

// A listed file that is this computer's new file whose upload ended on the
// service unrecorded (its answer lost): the file's task takes it and follows
// the service's place and later version, instead of a second task of the
// same file beside it. True when taken.
bool TakeOwnUploadListed(const TMyItem& item, int64_t parentId) {
  if (!item.isFile || item.GetIncomplete() || item.md5.empty()) return false;
  auto [t, dtask] = UnrecordedUploadOf(item.id);
  if (!t) return false;
  const bool later = !SameText(item.md5, t->md5);
  if (later) {
    const auto [folderId, from] = HistoryPlace(*t);
    if (!WrittenElsewhereSince(folderId, from, item.id)) return false;
  }
  TakeUploadedFile(*t, *dtask, item.id, t->md5);
  FollowServiceFile(*t, item, parentId, later);
  return true;
}

// A service item this computer never had comes down into its folder, a
// folder with all it holds.
void BringNewItemDown(TSyncFolder* folder, const TMyItem& item, int64_t parentId) {
  if (TakeOwnUploadListed(item, parentId)) return;
  TSyncTask t;
  t.GetFromMyItem(item);
  t.parentId = parentId;
  if (!OnAddSiteSTask(folder, t, true, true, std::string(), false) || t.isFile || Stopped(t)) return;
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(t.id);
  if (!items) return;
  // One deleted here whose deletion still waits is left to that deletion
  // and its check.
  for (const TMyItem* inner : items->Snapshot())
    if (Present(*inner) && !DB().CheckQItems(tlDeleteQueue, 0, inner->id, inner->isFile))
      BringNewItemDown(folder, *inner, t.id);
}

// A folder deleted here that holds unseen content comes back with it; the
// rest of its deletion goes through: what this computer knew, gone from the
// disk, is deleted item by item. Another item that took its place here
// right after (renamed or moved there) keeps it: the service's folder takes
// a conflicted copy's name first and comes back under that.
void BringFolderBack(TSyncTask& t) {
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  if (!folder) throw TEmptyException();
  if (std::error_code ec; fs::exists(fs::symlink_status(t.GetPath(), ec))) {
    const std::string copy = TMyProc::ExtractFileName(TLocalProc::RenameToConflictedCopy(t.directory, t.name, false));
    const std::string answer = Web()->renameEx(t.id, copy, false);
    if (answer.empty()) throw TAccountRenameFolderException(Translation()->Errors.renameFolderOnSite + ": " + t.name);
    TLog::AddText("Renamed to " + answer, "BringFolderBack");
    if (!Rename(t, t.directory, answer)) throw TEmptyException();
  }
  if (!OnAddSiteSTask(folder.get(), t, false, true, std::string(), false)) throw TEmptyException();
  TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath(), "Kept for its unseen content");
  for (auto& child : GetSubTasks(t, false)) {
    if (child->id == t.id && !child->isFile) continue;
    if (child->Status == stsDeleted || child->stopType != sstNone) continue;
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(child->GetPath(), ec);
    if (child->isFile ? fs::is_regular_file(there) : fs::is_directory(there)) continue;
    if (!DeleteLocal(*child, "BringFolderBack")) throw TEmptyException();
  }
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(t.id);
  if (items)
    for (const TMyItem* item : items->Snapshot())
      if (Present(*item) && !TSyncList::GetSTask(item->isFile, item->id) &&
          !DB().CheckQItems(tlDeleteQueue, 0, item->id, item->isFile) && StillOnService(*item))
        BringNewItemDown(folder.get(), *item, t.id);
  CheckIfDirSynced(t, BadgeFlag(folder.get()));
}

// A folder stands at the file's place, its name in any letter case: the
// service would refuse one beside the file.
bool FolderAtItsPlace(const TSyncTask& t) {
  if (DirExists(t.GetPath())) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(t.directory, ec))
    if (SameText(e.path().filename().string(), t.name) && e.is_directory(ec)) return true;
  return false;
}

// A deleted item that holds what the service has and this computer never
// saw keeps it: a file's version comes down, a folder comes back with its
// unseen content. An item whose parent folder is gone from the disk as well
// waits for that folder's deletion, which brings back what has to come,
// from the top down. False: nothing unseen, the deletion goes through.
bool KeepUnseen(TSyncTask& t, TListed& listed) {
  std::unique_ptr<TMyItem> item;
  if (t.isFile) {
    const bool due = DownloadDue(t);
    if (!due) {
      if (!(t.Status == stsSynced && !t.md5.empty()) && !UnsentChange(t)) return false;
      bool failed = false;
      item = Web()->getItemInfo(t.id, true, failed);
      if (failed || !item || item->GetRemoved()) return false;
      if (!UnseenVersion(t, *item) && !(t.Status == stsSynced && UnheardWebWrite(t))) return false;
    }
    if (!DirExists(t.directory)) return true;
    if (FolderAtItsPlace(t)) MoveServiceFileAside(t);
    // The file is gone from here: one standing at its place now (renamed or
    // moved there, its events still queued) is not what the download
    // replaces, and is kept beside it.
    t.copiedLocalSize = -1;
    t.copiedLocalTime = 0;
    if (due) {
      Synchronize(t, -1, false);
    } else if (t.Status != stsSynced) {
      DownloadInstead(t, *item);
      Synchronize(t, -1, false);
    } else if (!OnUpdateSiteSTask(t, item->md5, std::string(), item->size, item->date)) {
      throw TEmptyException();
    }
    return true;
  }
  if (t.GetFolderShortcut() || !HoldsUnseen(t.id, &listed)) return false;
  if (DirExists(t.directory)) BringFolderBack(t);
  return true;
}

// ---- A queued folder deletion, checked again right before it is sent

}  // namespace

namespace appliers {

// The check of a queued deletion: of a folder, what it listed, by kind and
// id; of a file, the file alone (the version and the place this computer
// deleted). Stored with the queued deletion, so that a deletion the next
// start sends (the run that queued it ended first) is checked too.
void StoreCheck(int64_t id, bool isFile, const TListed& listed) {
  std::vector<TSQLiteDB::TDeletionCheckItem> rows;
  rows.reserve(listed.Items.size());
  for (const auto& [key, x] : listed.Items)
    rows.push_back({key.second, key.first, x.parentId, x.md5, x.opened, x.history.first, x.history.second});
  try {
    if (DB().SetDeletionCheck(id, isFile, rows)) return;
  } catch (const std::exception& e) {
    TLog::AddException("StoreCheck", &e);
  }
  TLog::AddText("id: " + std::to_string(id) + ": the deletion's check was not stored", "StoreCheck");
}

// False when the item has no check.
bool LoadCheck(int64_t id, bool isFile, TListed& listed) {
  std::vector<TSQLiteDB::TDeletionCheckItem> rows;
  try {
    if (!DB().GetDeletionCheck(id, isFile, rows)) return false;
  } catch (const std::exception& e) {
    TLog::AddException("LoadCheck", &e);
    return false;
  }
  for (const auto& x : rows)
    listed.Items[{x.IsFile, x.Id}] = TListedItem{x.ParentId, x.Md5, x.Opened, {x.HistoryFolder, x.HistoryFrom}};
  return true;
}

// The service's file is not what its queued deletion's check saw: another
// version, another place, or the same content written again elsewhere.
bool ChangedSinceFileCheck(const TMyItem& item, const TListedItem& seen) {
  return !(item.parentId == seen.parentId && SameText(item.md5, seen.md5) &&
           !WrittenElsewhereSince(seen.history.first, seen.history.second, item.id));
}

}  // namespace appliers

namespace {

// A deletion without a check, or of a file the service no longer has,
// goes as it is. The check is read before the row (see
// SendQueuedDeletionOfFolder).
TQueuedFileDeletion QueuedFileDeletion(int64_t fileId) {
  TListed checked;
  const bool hasCheck = LoadCheck(fileId, true, checked);
  if (!DB().CheckQItems(tlDeleteQueue, 0, fileId, true)) return TQueuedFileDeletion::None;
  if (!hasCheck) return TQueuedFileDeletion::AsChecked;
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(fileId, true, failed);
  if (failed || !item || !Present(*item)) return TQueuedFileDeletion::AsChecked;
  return ChangedSinceFileCheck(*item, checked.Items[{true, fileId}]) ? TQueuedFileDeletion::Unseen
                                                                     : TQueuedFileDeletion::AsChecked;
}

// Stores only what the listing holds below the folder: its check looks at
// nothing else. The folder's own row keeps where the change history stood:
// read once the deletion went, it tells what reached the folder between its
// last check and the call.
void RememberCheck(int64_t folderId, int64_t parentId, std::pair<int64_t, int64_t> history, const TListed& listed) {
  std::multimap<int64_t, std::pair<bool, int64_t>> children;
  for (const auto& [key, x] : listed.Items) children.emplace(x.parentId, key);
  TListed below;
  std::vector<int64_t> folders{folderId};
  for (size_t i = 0; i < folders.size(); ++i) {
    auto [from, to] = children.equal_range(folders[i]);
    for (auto it = from; it != to; ++it) {
      const auto key = it->second;
      if (!below.Items.emplace(key, listed.Items.at(key)).second) continue;
      if (!key.first) folders.push_back(key.second);
    }
  }
  if (history.first > 0)
    below.Items.insert_or_assign({false, folderId}, TListedItem{parentId, std::string(), false, history});
  StoreCheck(folderId, false, below);
}

// What this computer held of the folder, as its check would have listed it
// when the service could not list it: a version it never had counts as
// changed, so the queued deletion's check keeps what the service got since.
TListed HeldHere(const TSyncTask& folder) {
  TListed held;
  for (auto& t : GetSubTasks(folder, true)) {
    if (t->id <= 0 || (t->id == folder.id && !t->isFile) || t->Status == stsDeleted) continue;
    held.Items[{t->isFile, t->id}] = TListedItem{t->parentId, t->isFile ? t->syncedMd5 : std::string(), !t->isFile};
  }
  return held;
}

// The new files of a folder deleted here whose uploads have their service
// file: those uploads end now, and what they make there (the last bytes may
// still be on their way) counts as held here, deleted with the folder.
// Counted as got since the check, such a file kept the folder, which came
// back beside the one the user made anew.
void EndUploadsWithin(const TSyncTask& folder, TListed& check) {
  for (auto& t : GetSubTasks(folder, true)) {
    if (!t->isFile || t->id > 0 || t->Status == stsDeleted) continue;
    TDTaskRef dtask = GetDTask(*t);
    if (!dtask || dtask->Action != staUpload || dtask->updateFileId > 0) continue;
    const int64_t parentId = dtask->parentID;
    DeleteDTask(*t);
    // Read after the deletion: a slot answered before it is the task's by
    // then, one answered later is withdrawn by its upload.
    const int64_t fileId = dtask->UploadId;
    if (fileId > 0 && parentId > 0) check.Items.try_emplace({true, fileId}, TListedItem{parentId, t->md5, false});
  }
}

// The check of a folder deleted here: the service's listing, or what this
// computer held when it could not be listed. What this computer sent there
// after the listing is its own too.
TListed DeletionCheck(const TSyncTask& folder, const TListed& listed) {
  TListed check = HeldHere(folder);
  if (listed.Whole)
    for (const auto& [key, x] : listed.Items) check.Items.insert_or_assign(key, x);
  EndUploadsWithin(folder, check);
  // Kept only when below the folder (see RememberCheck).
  for (const auto& x : DB().GetWithdrawnUploads()) check.Items.try_emplace({true, x.Id}, AsListed(x));
  return check;
}

void RememberFileCheck(int64_t fileId, int64_t parentId, const std::string& md5,
                       std::pair<int64_t, int64_t> history) {
  if (md5.empty()) return ForgetDeletionCheck(fileId, true);  // nothing to tell a new version by
  TListed listed;
  listed.Items[{true, fileId}] = TListedItem{parentId, md5, false, history};
  StoreCheck(fileId, true, listed);
}

// A file deleted here: the service's version and place at its check. A
// synced file's are the task's (its check found no other); one with a
// change not sent yet asks the service.
void RememberServiceFile(const TSyncTask& t) {
  const std::pair<int64_t, int64_t> history = HistoryPlace(t);
  if (t.Status == stsSynced && !t.md5.empty()) return RememberFileCheck(t.id, t.parentId, t.md5, history);
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(t.id, true, failed);
  if (!failed && item && Present(*item)) RememberFileCheck(t.id, item->parentId, item->md5, history);
}

}  // namespace

namespace appliers {

// The service's folder holds, at any depth, what its check did not list:
// an item new there or moved in since, or a new version of a file.
bool ChangedSinceCheck(int64_t folderId, const TListed& listed) {
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(folderId);
  if (!items) return false;
  for (const TMyItem* item : items->Snapshot()) {
    if (!Present(*item)) continue;
    auto seen = listed.Items.find({item->isFile, item->id});
    if (seen == listed.Items.end() || seen->second.parentId != folderId) return true;
    if (item->isFile ? !SameText(item->md5, seen->second.md5)
                     : seen->second.opened && ChangedSinceCheck(item->id, listed))
      return true;
  }
  return false;
}

}  // namespace appliers

namespace {

// A queued deletion of the folder is sent now, as the queue would send it:
// unless its check finds what the service's folder got since. True when it
// went out (or the folder was gone already).
bool SendQueuedDeletionOfFolder(int64_t id) {
  // The check is read before the row: the queue drops a row before its
  // check, so a row still there had its check when that was read.
  TListed checked;
  const bool hasCheck = LoadCheck(id, false, checked);
  if (!DB().CheckQItems(tlDeleteQueue, 0, id, false)) return false;
  if (hasCheck && ChangedSinceCheck(id, checked)) return false;
  (void)Web()->deleteFolder(id);  // false: gone already; the queue's own try later finds it done
  // What the web put in it since the check went with it: the folder is back
  // there and taken as changed, and its check stays for the queue's row,
  // which then keeps it too.
  if (RestoreFolderTakenByDeletion(id, false)) return false;
  ForgetDeletionCheck(id, false);
  return true;
}

}  // namespace

namespace appliers {

// The folder comes back here with what it got since its check; what the
// check listed, which this computer deleted with the folder, is deleted
// item by item (a folder of it that got something new comes back the same
// way).
void BringCheckedFolderBack(TSyncFolder* folder, const TMyItem& item, const TListed& checked) {
  TSyncTask t;
  t.GetFromMyItem(item);
  if (!OnAddSiteSTask(folder, t, true, true, std::string(), false) || Stopped(t)) return;
  TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath(), "Kept for what it got since its check");
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(t.id);
  if (!items) return;
  TSync* sync = SyncOrNull();
  for (const TMyItem* inner : items->Snapshot()) {
    if (!Present(*inner)) continue;
    auto seen = checked.Items.find({inner->isFile, inner->id});
    const bool listed = seen != checked.Items.end() && seen->second.parentId == t.id;
    const bool unchanged = listed && (inner->isFile ? SameText(inner->md5, seen->second.md5)
                                                    : !seen->second.opened || !ChangedSinceCheck(inner->id, checked));
    if (unchanged) {
      // Its deletion is checked again before it is sent, as the folder's was.
      if (!inner->isFile) RememberCheck(inner->id, t.id, HistoryPlace(t), checked);
      else RememberFileCheck(inner->id, t.id, inner->md5, HistoryPlace(t));
      if (sync) sync->DeleteQueueMan().DeleteFile(inner->id, inner->isFile);
    } else if (listed && !inner->isFile) {
      BringCheckedFolderBack(folder, *inner, checked);
    } else if (!TSyncList::GetSTask(inner->isFile, inner->id) &&
               !DB().CheckQItems(tlDeleteQueue, 0, inner->id, inner->isFile)) {
      // New here (an item known here elsewhere comes with the history's move).
      BringNewItemDown(folder, *inner, t.id);
    }
  }
  CheckIfDirSynced(t, BadgeFlag(folder));
}

}  // namespace appliers

namespace {

// A new file's upload that has its service file: the upload may have ended
// there while its end was never recorded here (the run was ended first). A
// finished file is deleted, through the queue, as a synced one would be: the
// upload's cancellation finds nothing to end and the file would keep the
// name (a folder put in its place was refused). A version written there
// elsewhere since is not this computer's to delete: the file stays, and is
// returned to be brought down.
std::unique_ptr<TMyItem> DeleteFinishedUpload(TSyncTask& t) {
  if (!t.isFile || t.DTask_id >= 0) return nullptr;
  TDTaskRef dtask = GetDTask(t);
  if (!dtask) return nullptr;
  int64_t fileId = dtask->UploadId;
  if (fileId <= 0)
    if (std::unique_ptr<TFileUploadInfo> info = DB().GetFileUploadInfo(dtask->id)) fileId = info->fileId;
  if (fileId <= 0) return nullptr;
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(fileId, true, failed);
  if (failed || !item || !Present(*item)) {
    RememberWithdrawnUpload(fileId, dtask->parentID, t.md5, HistoryPlace(t));
    return nullptr;
  }
  const auto [folderId, from] = HistoryPlace(t);
  if (WrittenElsewhereSince(folderId, from, fileId)) {
    TLog::AddText("id: " + std::to_string(fileId) + "; " + t.GetPath(), "Kept its finished upload's new version");
    return item;
  }
  TSync* sync = SyncOrNull();
  const bool queued = sync ? sync->DeleteQueueMan().DeleteFile(fileId, true) : Web()->deleteFile(fileId);
  TLog::AddText("id: " + std::to_string(fileId) + "; " + t.GetPath() + (queued ? "" : " (not sent)"),
                "Deleted its finished upload");
  return nullptr;
}

// The service's file of a new file deleted here (see DeleteFinishedUpload)
// comes down; a folder that took the name here keeps it, and the file comes
// down beside it under a conflicted copy's name. With its folder unknown
// here the file stays on the service alone, for a later comparison.
void BringFinishedUploadDown(TSyncFolder* folder, const TSyncTask& t, TMyItem& item) {
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item.parentId);
  if (!folder || !parent || Stopped(*parent) || !DirExists(parent->GetPath())) return;
  if (item.parentId == t.parentId && SameText(item.name, t.name) && FolderAtItsPlace(t)) {
    const std::string answer = RenameServiceFileAside(item.id, t.directory, t.name, "BringFinishedUploadDown");
    if (answer.empty()) throw TAccountRenameFileException(Translation()->Errors.renameFileOnSite + ": " + t.name);
    item.name = answer;
  }
  BringNewItemDown(folder, item, item.parentId);
}

bool DeleteLocal(TSyncTask& t, const std::string& caller) {
  std::unique_ptr<TMyItem> kept;
  if (Stopped(t) && t.stopType != sstEmptyFile) SeparateSite(t);
  SetParentUpdated(t, false);
  if (IsSharedWithMeFolder(t, true)) {
    if (!UnsubscribeSubTasks(t)) throw TEmptyException();
  } else if (!t.isFile && t.IsInSharedWithMeFolder() && !Stopped(t) && t.id > 0) {
    if (!Unsubscribe(t)) throw TEmptyException();
  } else {
    const bool active = !Stopped(t) || t.stopType == sstEmptyFile;
    if (active && CheckToCancel(t, shtaDeleted, std::string())) return true;
    TListed listed;
    if (active && !t.GetNewOnLocal() && t.id > 0 && KeepUnseen(t, listed)) return true;
    if (active && t.GetNewOnLocal()) kept = DeleteFinishedUpload(t);
    if (active && !t.GetNewOnLocal() && t.id > 0) {
      TActiveMark mark(t, shtaDeleted);
      try {
        // To the service's recycle bin, never a final delete.
        bool sent;
        if (TSync* sync = SyncOrNull()) {
          if (!t.isFile && !t.GetFolderShortcut())
            RememberCheck(t.id, t.parentId, HistoryPlace(t), DeletionCheck(t, listed));
          if (t.isFile) RememberServiceFile(t);
          sent = sync->DeleteQueueMan().DeleteFile(t.id, t.isFile);
        } else
          sent = t.isFile ? Web()->deleteFile(t.id) : Web()->deleteFolder(t.id);
        if (!sent) {
          ForgetDeletionCheck(t.id, t.isFile);
          auto tr = Translation();
          if (t.isFile) throw TAccountDeleteFileException(tr->Errors.deleteFileOnSite + ": " + t.name);
          throw TAccountDeleteFolderException(tr->Errors.deleteFolderOnSite + ": " + t.name);
        }
      } catch (const std::exception& e) {
        if (!IsPermissionDenied(e.what())) throw;
        CancelDelete(t);
        return true;
      }
    }
    if (t.GetFolderShortcut() && !BreakSubSynchronization(t, nullptr, true, false)) throw TEmptyException();
  }
  const bool wasNew = t.GetNewOnLocal();
  SetDeleted(t);
  if (!wasNew) AddAsSHTask(t, shtaDeleted, sqsLocal, std::string());
  // Told apart: a folder whose task goes while it stands on the disk.
  const bool stands = !t.isFile && DirExists(t.GetPath());
  TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath() + (stands ? "; the folder stands here" : ""),
                "OnDeleteLocalSTask > " + caller);
  if (kept) {
    // The deletion here is done whatever this meets.
    try {
      BringFinishedUploadDown(GetSFolder(t).get(), t, *kept);
    } catch (const std::exception& e) {
      TLog::AddException("BringFinishedUploadDown", &e);
    }
  }
  return true;
}

// ---- OnRenameLocalSTask

}  // namespace

namespace appliers {

// The item of the service folder `parentId` other than `serviceId` that
// holds the name, without regard to letter case: {id, is a file}; {0, false}
// when none. `listed` tells whether the folder could be listed.
std::pair<int64_t, bool> NameHolderIn(int64_t parentId, int64_t serviceId, const std::string& name,
                                      bool* listed) {
  if (listed) *listed = false;
  if (parentId <= 0) return {0, false};
  std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(parentId);
  if (!items) return {0, false};
  if (listed) *listed = true;
  const std::string folded = Utf8CaseFold(name);
  for (const TMyItem* item : items->Snapshot())
    if (Present(*item) && item->id != serviceId && Utf8CaseFold(item->name) == folded) return {item->id, item->isFile};
  return {0, false};
}

// The same in the service's folder of the task.
std::pair<int64_t, bool> NameHolderOnService(const TSyncTask& t, int64_t serviceId, const std::string& name) {
  return NameHolderIn(t.parentId, serviceId, name);
}

bool NameTakenOnService(const TSyncTask& t, int64_t serviceId, const std::string& name) {
  return NameHolderOnService(t, serviceId, name).first != 0;
}

// The item that holds the name on the service is one deleted here whose
// deletion still waits in its queue: true once the queue has sent it
// (bounded: a queue without a connection keeps it for later).
bool HolderDeletionSent(const TSyncTask& t, int64_t serviceId, const std::string& name) {
  const auto [holder, isFile] = NameHolderOnService(t, serviceId, name);
  return holder != 0 && DB().CheckQItems(tlDeleteQueue, 0, holder, isFile) &&
         SentFromQueue(tlDeleteQueue, holder, isFile);
}

// Renames the task's item that stands here under `name` (in the task's
// folder) to a conflicted copy's name, as the program's own rename; the new
// name, or empty when it could not be renamed. The copy is named after
// `basis` when given (the name the service refused), else after `name`.
std::string TakeConflictedName(const TSyncTask& t, const std::string& name, const std::string& basis) {
  const std::string from = TMyProc::ToPath(t.directory, name);
  if (t.isFile ? !FileExists(from) : !ExistsFileDirName(from, false)) return std::string();
  // Another task's item that came down stands there: this one was set aside
  // before it, and its own events say where it went.
  if (std::unique_ptr<TSyncTask> holder = DB().GetSTaskByName(name, t.directory, t.isFile, nullptr, satBoth))
    if (holder->id != t.id && holder->name == name && !holder->GetNewOnSite()) return std::string();
  const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, basis.empty() ? name : basis, t.isFile);
  if (copy.empty()) return std::string();
  TNameReservation held(copy);
  if (t.isFile) {
    if (!TLocalProc::MyRenameFile(from, copy, t.SFolder_id).empty()) return std::string();
  } else {
    if (!TLocalProc::MyRenameDir(from, copy, t.SFolder_id).empty()) return std::string();
    // Events of what the folder holds follow it.
    DB().UpdateSQTaskDirectory(from, copy, t.SFolder_id);
  }
  TLog::AddText("Renamed to " + copy + ": the service holds another item named " + (basis.empty() ? name : basis),
                "OnRenameLocalSTask");
  return TMyProc::ExtractFileName(copy);
}

}  // namespace appliers

namespace {

// The item stands here under `newName`, the service holds it elsewhere or
// under another name: the task follows the disk, then the service.
bool FollowServiceAfterRefusedRename(TSyncTask& t, const TMyItem& item, const std::string& newName) {
  if (t.name != newName && !Rename(t, t.directory, newName)) throw TEmptyException();
  if (!OnRenameSiteSTask(t, item.name, std::string(), std::string())) throw TEmptyException();
  if (item.parentId == t.parentId) return true;
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item.parentId);
  if (parent && parent->SFolder_id == t.SFolder_id && !Stopped(*parent) && DirExists(parent->GetPath()) &&
      !OnMoveSiteSTask(t, parent->GetPath(), std::string(), std::string(), item.parentId))
    throw TEmptyException();
  TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath(), "FollowServiceAfterRefusedRename");
  return true;
}

// The name the service gets for the renamed item: a shortcut's carries its
// target's extension, or none; a file shortcut given another extension is
// a shortcut no more.
std::string ServiceNameOfRenamed(TSyncTask& t, const std::string& newName, bool sameExt) {
  if (t.GetFileShortcut()) {
    if (sameExt) return TMyProc::ChangeFileExt(newName, TMyProc::ExtractFileExt(t.shortcutTarget));
    SetShortcutTarget(t, std::string());
  } else if (t.GetFolderShortcut()) {
    return TMyProc::ChangeFileExt(newName, "");
  }
  return newName;
}

// A new file being sent is on the service under its upload's id; the
// task keeps its own id (its row is found by it) until the upload ends.
int64_t ServiceIdOf(TSyncTask& t) {
  int64_t serviceId = t.id;
  if (serviceId < 0 && t.isFile) {
    const int64_t uploaded = GetUploadId(t);
    if (uploaded > 0) serviceId = uploaded;
  }
  return serviceId;
}

// The service refused the rename (an empty answer): the task follows what
// the disk and the service hold now, or the refusal raises.
bool SettleRefusedRename(TSyncTask& t, int64_t serviceId, const std::string& oldName, const std::string& newName,
                         bool changed) {
  // Renamed back meanwhile: the disk holds the item under the task's
  // name again, no longer under the refused one, so nothing is left to
  // send. Counted as a failure, the refusal (another item holds that
  // name on the service) would exclude the item.
  if (changed && SpeltSoOnDisk(t.directory, oldName) && !SpeltSoOnDisk(t.directory, newName)) {
    TLog::AddText("Renamed back to " + oldName + " before the service refused " + newName, "OnRenameLocalSTask");
    return true;
  }
  // Deleted on the service, its history not applied yet: the task
  // follows the disk, so that deletion finds the item under its new name.
  bool failed = false;
  std::unique_ptr<TMyItem> item = serviceId > 0 ? Web()->getItemInfo(serviceId, t.isFile, failed) : nullptr;
  if (serviceId > 0 && !failed && (!item || item->GetRemoved())) {
    if (changed) Rename(t, t.directory, newName);
    return true;
  }
  // Renamed or moved on the service since, its history not applied
  // yet: the name may be taken where the item is now. The item takes
  // the service's name and place here, as that history will tell;
  // counted as a failure, the rename would exclude it first.
  if (item && !failed && t.id > 0 && (item->parentId != t.parentId || item->name != oldName))
    return FollowServiceAfterRefusedRename(t, *item, newName);
  auto tr = Translation();
  if (t.isFile) throw TAccountRenameFileException(tr->Errors.renameFileOnSite + ": " + t.name);
  throw TAccountRenameFolderException(tr->Errors.renameFolderOnSite + ": " + t.name);
}

// The rename goes to the service. An answer ends the applier with it;
// none: the service took `newName` (a conflicted copy's name when another
// item held the name there) and the task follows here.
std::optional<bool> SendRename(TSyncFolder* folder, TSyncTask& t, const std::string& oldName, std::string& newName,
                               bool changed) {
  TActiveMark mark(t, shtaRenamedOld);
  const bool sameExt = Utf8LowerCase(TMyProc::ExtractFileExt(oldName)) ==
                       Utf8LowerCase(TMyProc::ExtractFileExt(newName));
  if (t.GetFolderShortcut() && !sameExt) {
    TSyncTask renamed;
    renamed.Assign(t);
    renamed.name = newName;
    if (!BreakSubSynchronization(t, &renamed, false, false)) throw TEmptyException();
    Synchronize(t, -1, false);
    return true;
  }
  std::string serviceName = ServiceNameOfRenamed(t, newName, sameExt);
  const int64_t serviceId = ServiceIdOf(t);
  std::string answer = serviceName;
  if (serviceId > 0) {
    try {
      answer = Web()->renameEx(serviceId, serviceName, t.isFile);
      // An item deleted here right before held the name: its deletion,
      // queued first, frees it once sent.
      if (answer.empty() && HolderDeletionSent(t, serviceId, serviceName))
        answer = Web()->renameEx(serviceId, serviceName, t.isFile);
    } catch (const std::exception& e) {
      if (!IsPermissionDenied(e.what())) throw;
      CancelRename(t, newName, folder);
      return true;
    }
    // Another item holds the name on the service (one item per name),
    // while this one still stands under it here: this one takes a
    // conflicted copy's name, here and there, and the other comes down
    // under its own.
    if (answer.empty() && serviceName == newName && NameTakenOnService(t, serviceId, newName)) {
      const std::string copy = TakeConflictedName(t, newName);
      if (!copy.empty()) {
        newName = serviceName = copy;
        answer = Web()->renameEx(serviceId, serviceName, t.isFile);
      }
    }
  }
  if (answer.empty()) return SettleRefusedRename(t, serviceId, oldName, newName, changed);
  if (answer != serviceName) return OnRenameSiteSTask(t, answer, newName, std::string());
  return std::nullopt;
}

// After a rename or a move here: the task is in step again, or waits for
// its change to be sent; what the folder holds, and an upload or an edit
// missed at the old place, catch up.
void CatchUpAtNewPlace(TSyncTask& t, const std::shared_ptr<TSyncFolder>& folder) {
  if (t.Status == stsSynced)
    SetSynced(t, true);
  else
    ResetUpdate(t, !Analysing(folder));
  StartMissedUpload(t);
  CatchUpWithFolderContent(t);
  QueueMissedEdit(t);
}

bool RenameLocal(TSyncTask& t, const std::string& newNameIn) {
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  if (!folder) throw TEmptyException();
  if (t.stopType == sstEmptyFile) {
    Rename(t, t.directory, newNameIn);
    throw TEmptyException();
  }
  if (CheckToCancel(t, shtaRenamedOld, newNameIn, folder.get())) return true;
  if (Stopped(t)) SeparateSite(t);
  std::string newName = newNameIn;
  if (!CheckIfExistsOnServer(t, newName, std::string(), true, shtaRenamedOld)) throw TEmptyException();
  if (t.Status == stsDeleted) return true;
  SetParentUpdated(t, false);
  const std::string oldName = t.name;
  const bool changed = oldName != newName;
  if (!Stopped(t))
    if (std::optional<bool> answered = SendRename(folder.get(), t, oldName, newName, changed)) return *answered;
  if (changed) {
    Rename(t, t.directory, newName);
    AddAsSHTask(t, shtaRenamedOld, sqsLocal, std::string(), oldName);
    if (t.parentId == 0)
      if (TSync* sync = SyncOrNull()) sync->List.Save(false);
  }
  if (!Stopped(t)) {
    t.ResetRetry();
    // A folder made here whose creation on the service failed so far: it
    // is made now under its new name, with what it holds (a failure leaves
    // the event to be tried again).
    if (!t.isFile && t.id < 0 && t.Action == staUpload && !TSQLiteDB::InMainTransaction()) {
      if (!AddLocal(folder.get(), t, false, true)) throw TEmptyException();
      return true;
    }
    CatchUpAtNewPlace(t, folder);
  }
  return true;
}

// ---- OnMoveLocalSTask

// An empty file is never sent: its task only follows the disk.
bool MoveEmptyFile(TSyncTask& t, const std::string& newDirectory, int64_t newParentId) {
  const std::string oldPath = t.GetPath();
  t.directory = newDirectory;
  t.parentId = newParentId;
  t.Save(SetOf({stpDirectory, stpParentId}));
  UpdateIcon(t, oitDisabled, oldPath);
  CheckIfParentSynced(t);
  return true;
}

// Where the item may not be moved on the service (its rights differ on the
// two sides), it is deleted there and added anew at its new place. An
// answer when so.
std::optional<bool> ReAddWhereNotMovable(TSyncTask& t, const TSyncTask* oldParent, const std::string& newDirectory,
                                         int64_t newParentId) {
  TSyncTask dest;
  dest.directory = newDirectory;
  dest.name = t.name;
  dest.isFile = t.isFile;
  dest.parentId = newParentId;
  dest.SFolder_id = oldParent ? oldParent->SFolder_id : t.SFolder_id;
  const bool mayMove = (HasSameSharedParent(t, dest) && HasEditRights(t, false)) ||
                       (HasEditRights(t, true) && HasEditRights(dest, true));
  if (mayMove) return std::nullopt;
  if (!OnDeleteLocalSTask(t, "OnMoveLocalSTask", false)) throw TEmptyException();
  std::shared_ptr<TSyncFolder> destFolder = GetSFolder(dest);
  return OnAddLocalSTask(destFolder.get(), dest, true, true);
}

// Moved into a folder that is not synchronised, the item is deleted; out
// of one, it is added. True when so settled.
bool MovedAcrossStoppedFolder(TSyncTask& t, const TSyncTask* oldParent, bool newParentStopped) {
  if (Stopped(t)) return false;
  if (newParentStopped) {
    OnDeleteLocalSTask(t, "OnMoveLocalSTask3", false);
    return true;
  }
  if (oldParent && Stopped(*oldParent)) {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (!OnAddLocalSTask(folder.get(), t, true, false)) throw TEmptyException();
    return true;
  }
  return false;
}

// The move goes to the service (through the move queue when the engine
// runs): after the new parent when that is new too, and after the rename
// to `name` when the item took a conflicted copy's name at its new place.
void SendMove(TSyncTask& t, TSyncTask& newParent, int64_t id, const std::string& name, bool renamed) {
  TActiveMark mark(t, shtaMoved);
  if (t.parentId < 0 && newParent.GetNewOnLocal()) {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(newParent);
    if (!OnAddLocalSTask(folder.get(), newParent, true, false))
      throw TSyncException(Translation()->Errors.createParentFolderOnSite + ": " + newParent.name);
  }
  if (renamed && Web()->renameEx(id, name, t.isFile).empty()) {
    auto tr = Translation();
    if (t.isFile) throw TAccountRenameFileException(tr->Errors.renameFileOnSite + ": " + t.name);
    throw TAccountRenameFolderException(tr->Errors.renameFolderOnSite + ": " + t.name);
  }
  std::vector<int64_t> files, folders;
  (t.isFile ? files : folders).push_back(id);
  std::string error;
  if (TSync* sync = SyncOrNull())
    error = sync->MoveQueueMan().MoveFiles(files, folders, newParent.id);
  else
    error = Web()->pasteFilesDirs(newParent.id, false, files, folders);
  if (!error.empty()) throw TSyncException(error);
}

// After the move here: the task is in step again (the move recorded when
// it changed the parent), or waits for its change to be sent; what the
// folder holds, and an upload or an edit missed at the old place, catch up.
void CatchUpAfterMove(TSyncTask& t, const std::string& oldDirectory, int64_t oldParentId) {
  t.ResetRetry();
  if (t.Status == stsSynced) {
    SetSynced(t, true);
    if (oldParentId != t.parentId)
      AddAsSHTask(t, shtaMoved, sqsLocal, std::string(), TMyProc::ExtractFileName(oldDirectory));
  } else {
    ResetUpdate(t, !Analysing(GetSFolder(t)));
  }
  StartMissedUpload(t);
  CatchUpWithFolderContent(t);
  QueueMissedEdit(t);
}

bool MoveLocal(TSyncTask& t, const std::string& newDirectory, int64_t newParentId) {
  if (t.stopType == sstEmptyFile) return MoveEmptyFile(t, newDirectory, newParentId);
  if (Stopped(t)) SeparateSite(t);
  std::unique_ptr<TSyncTask> oldParent = GetParent(t);
  if (std::optional<bool> readded = ReAddWhereNotMovable(t, oldParent.get(), newDirectory, newParentId))
    return *readded;
  std::string name = t.name;
  if (!CheckIfExistsOnServer(t, name, newDirectory, true, shtaMoved)) throw TEmptyException();
  if (t.Status == stsDeleted) return true;
  if (oldParent) SetUpdated(*oldParent, false, true);
  if (newParentId == 0) {
    if (!OnDeleteLocalSTask(t, "OnMoveLocalSTask2", false)) throw TEmptyException();
    return true;
  }
  std::unique_ptr<TSyncTask> newParent = GetParent(t, newParentId);
  if (!newParent) {
    SetDoNotSync(t, setParentNotFound);
  } else {
    SetUpdated(*newParent, false, true);
  }
  const bool newParentStopped = !newParent || Stopped(*newParent);
  if (MovedAcrossStoppedFolder(t, oldParent.get(), newParentStopped)) return true;
  const int64_t id = ServiceIdOf(t);
  // The item took a conflicted copy's name at its new place (another item
  // holds its name there): the service's item takes it too, before it goes
  // where that name is taken.
  const bool renamed = name != t.name && !t.GetFileShortcut() && !t.GetFolderShortcut();
  if (!newParentStopped && id > 0) SendMove(t, *newParent, id, name, renamed);
  const std::string oldDirectory = t.directory;
  const int64_t oldParentId = t.parentId;
  Move(t, newDirectory, renamed ? name : std::string(), newParent ? newParent->id : newParentId);
  if (!Stopped(t)) CatchUpAfterMove(t, oldDirectory, oldParentId);
  if (oldParent) CheckIfDirSynced(*oldParent, true);
  return true;
}

}  // namespace

void FollowServiceFile(TSyncTask& t, const TMyItem& item, int64_t parentId, bool later) {
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, parentId);
  if (parent && t.parentId != parentId && !OnMoveSiteSTask(t, parent->GetPath(), std::string(), std::string(), parentId))
    return;
  if (item.name != t.name && !OnRenameSiteSTask(t, item.name, std::string(), std::string())) return;
  if (later) OnUpdateSiteSTask(t, item.md5, std::string(), item.size, item.date);
}

bool TakeFromListedTwin(TSyncTask& t, int64_t fileId) {
  std::unique_ptr<TSyncTask> other = TSyncList::GetSTask(true, fileId);
  if (!other || other->Status == stsDeleted || !other->GetNewOnSite() || Stopped(*other)) return false;
  // Its download has put something in place (or something else stands
  // there): that file is not this one's to take over.
  if (TDTaskRef d = GetDTask(*other); d && d->Placed) return false;
  if (other->GetPath() != t.GetPath() && ExistsFileDirName(other->GetPath(), true)) return false;
  TLog::AddText("id: " + std::to_string(fileId) + "; " + other->GetPath(), "Gave the file to its own upload");
  SetDeleted(*other);
  SetId(t, fileId);
  return t.id == fileId;
}

void FollowTakenFile(TSyncTask& t, const std::string& sent) {
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(t.id, true, failed);
  if (failed || !item || !Present(*item) || item->md5.empty()) return;
  const bool later = !SameText(item->md5, sent);
  if (later) {
    const auto [folderId, from] = HistoryPlace(t);
    if (!WrittenElsewhereSince(folderId, from, item->id)) return;
  }
  FollowServiceFile(t, *item, item->parentId, later);
}

TUnrecordedUpload UnrecordedUploadOf(int64_t fileId) {
  std::unique_ptr<TDownloadTask> row = TSyncList::GetDTaskByUploadId(SetOf({dtpUploadId}), fileId);
  if (!row || row->Action != staUpload || !row->isFile || row->updateFileId > 0) return {};
  std::unique_ptr<TSyncTask> t = GetSTask(*row);
  if (!t || !t->isFile || t->id > 0 || t->Action != staUpload || t->md5.empty()) return {};
  TDTaskRef dtask = GetDTask(*t);
  if (!dtask || dtask->Status == dtsDeleted || dtask->UploadId != fileId) return {};
  return {std::move(t), std::move(dtask)};
}

void TakeUploadedFile(TSyncTask& t, TDownloadTask& dtask, int64_t fileId, const std::string& md5) {
  {
    // Its session is over: nothing to cancel there. Its threads read the
    // session under the task's lock.
    TLockGuard g(dtask.cs, ltLockForWrite);
    dtask.UploadId = 0;
  }
  DeleteDTask(dtask, ptSync);
  SetId(t, fileId);
  t.Status = stsSynced;
  t.Action = staNone;
  t.DTask_id = 0;
  t.syncedMd5 = md5;
  t.Save(SetOf({stpStatus, stpAction, stpDTaskId, stpSyncedMD5}));
  TLog::AddText("id: " + std::to_string(fileId) + "; " + t.GetPath(), "Took its finished upload");
}

int64_t RememberUploadWithdrawnBySettingAside(const TSyncTask& t) {
  if (!t.isFile || t.DTask_id >= 0) return 0;
  TDTaskRef dtask = GetDTask(t);
  if (!dtask) return 0;
  int64_t fileId = dtask->UploadId;
  if (fileId <= 0)
    if (std::unique_ptr<TFileUploadInfo> info = DB().GetFileUploadInfo(dtask->id)) fileId = info->fileId;
  if (fileId <= 0) return 0;
  RememberWithdrawnUpload(fileId, dtask->parentID, t.md5, HistoryPlace(t));
  return fileId;
}

bool DeleteWithdrawnUpload(int64_t fileId) {
  TListedItem sent;
  if (!WithdrawnUpload(fileId, &sent)) return false;
  if (TSyncList::GetSTask(true, fileId) || DB().CheckQItems(tlDeleteQueue, 0, fileId, true)) return true;
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(fileId, true, failed);
  if (failed) throw TSyncException(Translation()->Errors.getItemInfo);
  if (!item || !Present(*item)) return true;
  // Its folder deleted here as well: that deletion's check counts the file
  // as held, and the folder takes it along.
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId);
  if (!parent || parent->Status == stsDeleted || DB().CheckQItems(tlDeleteQueue, 0, item->parentId, false))
    return true;
  TSync* sync = SyncOrNull();
  if (!sync) return true;
  // Checked against the version sent and the place it went: a version
  // written elsewhere since, or a move, keeps the file, which then comes
  // down (see KeepQueuedFileDeletion).
  RememberFileCheck(fileId, sent.parentId, sent.md5, sent.history);
  if (!sync->DeleteQueueMan().DeleteFile(fileId, true)) {
    ForgetDeletionCheck(fileId, true);
    throw TSyncException(Translation()->Errors.deleteFileOnSite + ": " + item->name);
  }
  ForgetWithdrawnUpload(fileId);
  TLog::AddText("id: " + std::to_string(fileId) + "; " + item->name, "Deleted its upload that ended after its cancellation");
  return true;
}

namespace {

// ---- OnUpdateLocalSTask

// A new file changed here whose upload ended on the service while its end
// was never recorded here (the run was ended first): that file is this
// one's, as if the end had been recorded, and the change goes to it as a
// new version. A fresh upload instead left it there beside the new file
// (its cancellation finds nothing to end). Not when the service's file
// stands elsewhere or took a version written elsewhere since. True when the
// task took the file (its transfer is deleted).
bool TakeFinishedUpload(TSyncTask& t, TDownloadTask& dtask) {
  if (!t.isFile || !t.GetNewOnLocal() || t.id > 0 || t.DTask_id >= 0 || t.parentId <= 0) return false;
  if (dtask.updateFileId > 0 || dtask.UploadId <= 0) return false;
  const int64_t fileId = dtask.UploadId;
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(fileId, true, failed);
  // Its move here may still wait in the queue.
  if (failed || !item || !Present(*item) || item->md5.empty() || MendSiteName(item->name) != t.name ||
      (item->parentId != t.parentId && !DB().CheckQItems(tlMoveQueue, t.parentId, fileId, true)))
    return false;
  const auto [folderId, from] = HistoryPlace(t);
  if (WrittenElsewhereSince(folderId, from, fileId)) return false;
  TakeUploadedFile(t, dtask, fileId, item->md5);
  return true;
}

// The task's download has put its file in place and its end is not recorded
// yet: a change of the file now is one made on top of what came down, to be
// told from the task's figures once the download's end gives them. Taken
// before, for a new file it was taken for this computer's own file and
// dropped, and for a new version it set the download aside as a conflict.
bool PlacedNotRecorded(const TSyncTask& t) {
  if (!t.isFile || t.Action != staDownload) return false;
  TDTaskRef dtask = GetDTask(t);
  return dtask && dtask.IsActive() && dtask->Placed && dtask->Status != dtsLoaded;
}

// An empty file that got content, or one too large to send whose size
// changed, is synchronised again.
void LiftStopOnChange(TSyncTask& t, const std::string& path) {
  if (t.stopType == sstEmptyFile && TLocalProc::GetFileSizeByName(path) > 0) {
    t.stopType = sstNone;
    t.md5 = "!";
    t.Save(SetOf({stpStopType, stpMD5}));
  } else if (t.stopType == sstError && t.FErrorText == Translation()->Errors.uploadFileLarge &&
             TLocalProc::GetFileSizeByName(path) != t.size) {
    t.stopType = sstNone;
    t.SetErrorType(setNone);
    t.Save(SetOf({stpStopType, stpErrorText}));
  }
}

// The file's time and size as the disk has them, where the event did not
// tell them; raises when they cannot be read.
void ReadEditedFile(const std::string& path, TDateTime& date, int64_t& size) {
  if (date.Val == 0) {
    date = TLocalProc::GetFileDateTime(path);
    if (date.Val == 0) throw TSyncException("Unable to get file date");
  }
  if (size == -1) {
    size = TLocalProc::GetFileSizeByName(path);
    if (size == -1) throw TSyncException(Translation()->Errors.fileSizeCalc);
  }
}

// Unchanged: the same size and the same content. The content is told by
// the checksum when the task has one, else by the modification time (an
// edit that keeps the size is still an edit). True when so: the task
// keeps the figures read.
bool KeepUnchanged(TSyncTask& t, const std::string& md5, TDateTime date, int64_t size) {
  const bool same = size == t.size && (md5.empty() ? SameSecond(date, t.dateLocal) : SameText(md5, t.md5));
  if (!same && (md5.empty() || !SameText(md5, t.md5))) return false;
  if (!same) {
    t.size = size;
    t.dateLocal = date;
    t.Save(SetOf({stpSize, stpDateLocal}));
  }
  // An edit recorded by a run that ended before it marked the file
  // changed: nothing else would ever send it.
  if (t.isFile && t.Status == stsSynced && t.Action == staUpload && !t.GetFileShortcut()) {
    SetUpdated(t, true, true);
    Synchronize(t, -1, false);
  }
  return true;
}

// What stands at the file's place is no edit of the service's version
// while that version is still to come down. True when so.
bool NoEditOfComingVersion(TSyncTask& t, const std::string& md5) {
  // The service's new file has never been here: a file at its place is this
  // computer's own, not a version of it. Taken for one, it went nowhere and
  // the download replaced it; left unrecorded, the download keeps it as a
  // conflicted copy.
  if (t.isFile && t.Status == stsNew && t.Action == staDownload && !t.GetFileShortcut()) {
    TDTaskRef dtask = GetDTask(t);
    if (!dtask)
      Synchronize(t, -1, false);
    else if (dtask->Status == dtsError)
      StartDTask(*dtask, ptSync);
    return true;
  }
  // The service's newer version is still to come down: a file that holds
  // what both sides last held (moved, say) is no edit of the user's.
  return t.Status == stsUpdated && t.Action == staDownload && SameText(md5, t.syncedMd5);
}

// The task takes the edited file's figures. Those of a synced file go with
// the mark of an edit to send, in one statement: a run that ended between
// the two left the task in step with an edit the service never got, and a
// later deletion from the web took it. Marked so, the next look at the
// file sends it (see KeepUnchanged).
void TakeEditedFigures(TSyncTask& t, const std::string& md5, TDateTime date, int64_t size) {
  t.dateLocal = date;
  t.size = size;
  t.md5 = md5;
  t.percent = 0;
  const bool sendEdit = t.isFile && t.Status == stsSynced && !t.GetFileShortcut() && !t.GetFolderShortcut();
  if (sendEdit) t.Action = staUpload;
  t.Save(sendEdit ? SetOf({stpMD5, stpSize, stpDateLocal, stpAction}) : SetOf({stpMD5, stpSize, stpDateLocal}));
}

// A shortcut's edit is a new target: a file shortcut keeps it, a folder
// shortcut's folder follows it. True when nothing more is to be done.
bool FollowShortcutTarget(TSyncTask& t, const std::string& path) {
  if (t.GetFileShortcut()) {
    const std::string target = TLocalProc::GetShortcutTarget(path, true);
    if (target.empty() || SameText(target, t.shortcutTarget) || !fs::exists(target)) return true;
    SetShortcutTarget(t, target);
  } else if (t.GetFolderShortcut()) {
    const std::string target = TLocalProc::GetShortcutTarget(path, true);
    if (!target.empty() && !SameText(target, t.shortcutTarget))
      if (std::shared_ptr<TSyncFolder> nested = GetSFolder(t)) HandleNewPath(*nested, target);
    return true;
  }
  return false;
}

// The edit is marked by the task's state and recorded: a synced file's is
// to be sent; against a service version still to come down it is a
// conflict (`serviceMd5`, `serviceSize`: the figures the download checks).
void MarkEdited(TSyncTask& t, const std::string& serviceMd5, int64_t serviceSize, TDateTime date) {
  const std::string when = FormatDateTime(DefaultFormatSettings().ShortDateFormat, date);
  switch (t.Status) {
    case stsNew: AddAsSHTask(t, shtaUpdated, sqsLocal, std::string(), when); break;
    case stsSynced:
      t.Action = staUpload;
      t.Save(SetOf({stpAction}));
      SetUpdated(t, true, true);
      AddAsSHTask(t, shtaUpdated, sqsLocal, std::string(), when);
      break;
    case stsUpdated:
      if (t.Action == staDownload) {
        t.Status = stsConflicted;
        t.Action = staNone;
        // The edit is kept as a copy and the service's version still comes
        // down under the name: the download checks it against these.
        t.md5 = serviceMd5;
        t.size = serviceSize;
        t.Save(SetOf({stpStatus, stpAction, stpMD5, stpSize}));
        TLog::AddText("Set stsConflicted: " + t.name, "OnUpdateLocalSTask");
        DeleteDTask(t);
      }
      AddAsSHTask(t, shtaUpdated, sqsLocal, std::string(), when);
      break;
    case stsConflicted:
      // Its copy, still to be taken, takes this write too; the web's version
      // still comes down under the name, checked against its own figures.
      t.md5 = serviceMd5;
      t.size = serviceSize;
      t.Save(SetOf({stpMD5, stpSize}));
      AddAsSHTask(t, shtaUpdated, sqsLocal, std::string(), when);
      break;
    default: AddAsSHTask(t, shtaUpdated, sqsLocal, std::string(), when); break;
  }
}

bool UpdateLocal(TSyncTask& t, const std::string& md5In, TDateTime dateIn, int64_t sizeIn) {
  const std::string path = t.GetFolderShortcut() ? TMyProc::ToPath(t.directory, t.name) : t.GetPath();
  LiftStopOnChange(t, path);
  if (Stopped(t)) return true;
  if (t.isFile ? !FileExists(path) : (!t.GetFolderShortcut() || !FileExists(path))) return true;
  // Temporary files of other programs never go to the service.
  if (t.isFile && TMyProc::CheckIfTempFile(t.name, t.directory)) return true;
  if (dateIn.Val == 0 && sizeIn == -1 && md5In.empty() && (IsLocalFileBusy(path) || PlacedNotRecorded(t)))
    return false;
  TDateTime date = dateIn;
  int64_t size = sizeIn;
  ReadEditedFile(path, date, size);
  std::string md5 = md5In;
  const bool knownMd5 = !t.md5.empty() && t.md5 != "!";
  if (md5.empty() && knownMd5) {
    md5 = TLocalProc::GetFileMD5(path, 15);
    if (md5.empty()) throw TCalcMd5Exception(path);
  }
  if (KeepUnchanged(t, md5, date, size)) return true;
  if (md5.empty()) {
    md5 = TLocalProc::GetFileMD5(path, 15);
    if (md5.empty()) throw TCalcMd5Exception(path);
  }
  if (NoEditOfComingVersion(t, md5)) return true;
  if (CheckToCancel(t, shtaUpdated, std::string())) return true;
  const std::string serviceMd5 = t.md5;
  const int64_t serviceSize = t.size;
  TakeEditedFigures(t, md5, date, size);
  if (FollowShortcutTarget(t, path)) return true;
  if (TDTaskRef dtask = GetDTask(t); dtask && dtask->Status != dtsDeleted)
    if (!TakeFinishedUpload(t, *dtask)) DeleteDTask(*dtask, ptSync);
  MarkEdited(t, serviceMd5, serviceSize, date);
  t.ResetRetry();
  std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
  if (!Analysing(folder)) CheckIfParentSynced(t);
  if (t.isFile) Synchronize(t, -1, false);
  return true;
}

}  // namespace

void CatchUpWithFolderContent(TSyncTask& folder) {
  try {
    CatchUpWithin(folder);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("CatchUpWithFolderContent", &e);
  }
}

namespace {

// The file here, of the service file's content, becomes that file's: the
// upload that was refused finished on the service before (a run that ended
// lost its id) or another computer sent the same.
void JoinServiceFile(TSyncTask& t, const TMyItem& item, const std::string& path) {
  SetId(t, item.id);
  t.md5 = item.md5;
  t.size = item.size;
  t.date = item.date;
  t.dateLocal = TLocalProc::GetFileDateTime(path);
  t.Save(SetOf({stpMD5, stpSize, stpDate, stpDateLocal}));
  if (!item.downloadLink.empty()) t.SetDownloadLink(item.downloadLink);
  SetSynced(t, true);
  TLog::AddText("id: " + std::to_string(item.id) + "; " + path, "Joined the service's file of its name");
}

TRefusedName KeepBesideItemOfItsName(TSyncTask& task, const TMyItem& item) {
  std::shared_ptr<TSyncFolder> folder = GetSFolder(task);
  if (!folder) return TRefusedName::None;
  // As the change history applies the service's item: one of the two does.
  TFolderTaskLock lock(*folder);
  std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(task.isFile, task.id);
  if (!t || t->Status == stsDeleted || !t->GetNewOnLocal() || Stopped(*t)) return TRefusedName::None;
  const std::string path = t->GetPath();
  if (!FileExists(path)) return TRefusedName::None;
  std::unique_ptr<TSyncTask> known = TSyncList::GetSTask(item.isFile, item.id);
  const bool same = item.isFile && !item.md5.empty() && SameText(TLocalProc::GetFileMD5(path, 15), item.md5);
  if (same) {
    if (known) SetDeleted(*t);
    else JoinServiceFile(*t, item, path);
    return TRefusedName::Joined;
  }
  SetLocalFileAside(folder.get(), t->directory, t->name, "KeepBesideItemOfItsName");
  if (std::unique_ptr<TSyncTask> left = TSyncList::GetSTask(t->isFile, t->id); left && left->Status != stsDeleted)
    SetDeleted(*left);
  // Its record may lie behind this computer's last applied one, or be this
  // computer's own, which the history passes over.
  try {
    if (!known) BringNewItemDown(folder.get(), item, t->parentId);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("KeepBesideItemOfItsName", &e);
  }
  return TRefusedName::SetAside;
}

}  // namespace

TRefusedName SettleRefusedNewFile(TSyncTask& t) {
  try {
    if (!t.isFile || !t.GetNewOnLocal() || Stopped(t) || t.parentId <= 0) return TRefusedName::None;
    std::unique_ptr<TMyList<TMyItem>> items = Web()->getItems(t.parentId);
    if (!items) return TRefusedName::None;
    const std::string folded = Utf8CaseFold(t.name);
    const TMyItem* clash = nullptr;  // held by `items`
    for (const TMyItem* item : items->Snapshot()) {
      if (!Present(*item) || Utf8CaseFold(item->name) != folded) continue;
      if (item->name == t.name) return KeepBesideItemOfItsName(t, *item);
      clash = item;
    }
    if (!clash) return TRefusedName::None;
    const std::string path = t.GetPath();
    if (!FileExists(path)) return TRefusedName::None;
    const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, t.name, true);
    if (copy.empty()) return TRefusedName::None;
    TNameReservation held(copy);
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    CheckSitePlace(folder.get(), copy, true);
    // Not one of the program's own renames: its events carry the task and
    // its upload to the new name, as a rename by the user does.
    if (!TLocalProc::MyRenameFile(path, copy, nullptr).empty()) throw TRenameFileException(path);
    TLog::AddText("Renamed to " + copy + " beside the service's " + t.name + " in another case",
                  "SettleRefusedNewFile");
    // No task here knows the service's item: its record may lie behind this
    // computer's last applied one, or be this computer's own (an upload
    // whose end a run that was ended never recorded), which the history
    // passes over. It comes down as when the names are alike.
    if (folder) {
      TFolderTaskLock lock(*folder);
      if (!TSyncList::GetSTask(clash->isFile, clash->id) &&
          !DB().CheckQItems(tlDeleteQueue, 0, clash->id, clash->isFile))
        BringNewItemDown(folder.get(), *clash, t.parentId);
    }
    return TRefusedName::Renamed;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("SettleRefusedNewFile", &e);
    return TRefusedName::None;
  }
}

bool OnAddLocalSTask(TSyncFolder* folder, TSyncTask& task, bool shortcut, bool subItems) {
  try {
    return AddLocal(folder, task, shortcut, subItems);
  } catch (const TDBException& e) {
    TLog::AddException("OnAddLocalSTask", &e);
    CheckIfParentSynced(task);
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') {
      TLog::AddException("OnAddLocalSTask", &e);
      if (std::string(ClassNameOf(e)) != "TExecuteException" && !IsSaveListError(e)) IncRetry(task, e);
    }
    return false;
  }
}

bool OnDeleteLocalSTask(TSyncTask& task, const std::string& caller, bool reload) {
  std::unique_ptr<TSyncTask> reread;
  TSyncTask* t = &task;
  try {
    if (reload) {
      reread = TSyncList::GetSTask(task.isFile, task.id);
      if (!reread) return true;
      t = reread.get();
    }
    return DeleteLocal(*t, caller);
  } catch (const std::exception& e) {
    TLog::AddException("OnDeleteLocalSTask", &e);
    if (std::string(ClassNameOf(e)) != "TExecuteException" && !IsSaveListError(e)) IncRetry(*t, e);
    return false;
  }
}

bool OnRenameLocalSTask(TSyncTask& task, const std::string& newName) {
  try {
    return RenameLocal(task, newName);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') {
      TLog::AddException("OnRenameLocalSTask", &e);
      if (std::string(ClassNameOf(e)) != "TExecuteException" && !IsSaveListError(e)) IncRetry(task, e);
    }
    return false;
  }
}

bool OnMoveLocalSTask(TSyncTask& task, const std::string& newDirectory, int64_t newParentId) {
  try {
    return MoveLocal(task, newDirectory, newParentId);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') {
      TLog::AddException("OnMoveLocalSTask", &e);
      const std::string text = e.what();
      const std::string& notFound = Translation()->Errors.destDirNotFound;
      if (dynamic_cast<const TMyException*>(&e) || text.find("No dir") != std::string::npos ||
          (!notFound.empty() && text.find(notFound) != std::string::npos))
        IncRetry(task, e);
    }
    return false;
  }
}

bool OnUpdateLocalSTask(TSyncTask& task, const std::string& md5, TDateTime date, int64_t size) {
  try {
    return UpdateLocal(task, md5, date, size);
  } catch (const std::exception& e) {
    TLog::AddException("OnUpdateLocalSTask", &e);
    return false;
  }
}
