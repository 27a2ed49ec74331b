// The transfer engine's side of the transfer task (TDownloadTaskHooks):
// starting, stopping, failing, finishing and deleting a task, its status
// writes, the active-task totals, its history entry and the reports to the
// service.
//
// Lock order: the transfer-task table lock (after the main database's query
// lock) is taken before the task's own lock `cs` and before the active-task
// lists, never inside them; a task's status write for the sync process
// holds the table lock so that the scheduler's reads see whole rows.
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uUserInterface.h"
#include "localdb/uDB.h"
#include "model/uProgramUpdate.h"
#include "model/uUserOptions.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "transfer/uDownloadFileThread.h"
#include "transfer/uDownloadTaskOps.h"
#include "transfer/uFileThread.h"
#include "transfer/uLoadProcess.h"
#include "transfer/uTransfer.h"
#include "transfer/uUploadFile.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace {

std::atomic<uint64_t> GSyncUploadsEnded{0};

constexpr int MSG_UPDATE_ACTIVE_STATUS = 0x409;

// The service's refusal of a new version while another computer sends one.
constexpr const char* kFileBeingUpdated = "File is being updated";

bool Contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

template <class E>
bool Is(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

// The network failed, not the item: no answer in time, no connection, or
// one cut. Tried again later without counting against the item.
bool IsNetworkFailure(const std::exception& e) {
  return Is<EIdSocketError>(e) || Is<EIdReadTimeout>(e) || Is<EIdConnectTimeout>(e) || Is<EIdConnClosedGracefully>(e);
}

// Statuses counted in the active-task totals: a task is counted from its
// start until it is stopped, finished or deleted.
bool Counted(TDownloadTaskStatus s) { return s != dtsStoped && s != dtsLoaded && s != dtsDeleted; }

TSyncProcess* SyncProcessOrNull() {
  TSync* sync = SyncOrNull();
  return sync ? sync->Process.get() : nullptr;
}

// The transfer-task table held for a status write of the sync process; no
// lock for the other kinds.
class TTableHoldFor {
 public:
  explicit TTableHoldFor(TProcessType p) {
    if (p == ptSync) FHold = std::make_unique<TDTaskTableHold>(DB());
  }

 private:
  std::unique_ptr<TDTaskTableHold> FHold;
};

}  // namespace

std::unique_ptr<TSyncTask> GetSTask(const TDownloadTask& t, int64_t id) {
  try {
    if (id == 0) id = t.id;
    if (id == 0) return nullptr;
    auto list = DB().GetSTasksEx(0, 1, SetOf({stpDTaskId, stpIsFile}), 0, 0, t.isFile, 0, id);
    if (list.Count() == 0) return nullptr;
    return list.Extract(list.GetItems(0));
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.GetSTask");
    return nullptr;
  }
}

void AddActiveStatus(TDownloadTask& t, TProcessType p, bool add) {
  try {
    if (!t.isFile || p != ptSync) return;
    TSync* sync = SyncOrNull();
    if (!sync) return;
    TActiveTasks& a = sync->ActiveTasks;
    const int64_t sign = add ? 1 : -1;
    if (t.Action == staUpload) {
      a.UCount += static_cast<int32_t>(sign);
      a.USummSize += sign * t.FileSize;
    } else if (t.Action == staDownload) {
      a.DCount += static_cast<int32_t>(sign);
      a.DSummSize += sign * t.FileSize;
      if (add && sync->Process) sync->Process->NeedSpace += t.FileSize - t.LoadSize;
    }
    PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_ACTIVE_STATUS, 1, 0);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.AddActiveStatus");
  }
}

namespace {

void ChangeStatus(TDownloadTask& t, TProcessType p, TDownloadTaskStatus s) {
  if (t.Status == s) return;
  TTableHoldFor hold(p);
  TLockGuard g(t.cs, ltLockForWrite);
  const TDownloadTaskStatus old = t.Status;
  if (old == s) return;
  t.Status = s;
  t.Save(p, {dtpStatus});
  // Leaving the counted statuses takes the task out of the totals.
  if (Counted(old) && !Counted(s) && s != dtsLoaded) AddActiveStatus(t, p, false);
}

}  // namespace

void StartDTask(TDownloadTask& t, TProcessType p) {
  try {
    const TDownloadTaskStatus old = t.Status;
    if (old == dtsLoaded || old == dtsDeleted) return;
    ChangeStatus(t, p, dtsReady);
    if (p != ptSync) return;
    // A task counted already (waiting, running or failed) is not counted
    // twice.
    if (!Counted(old)) AddActiveStatus(t, p, true);
    WakeSyncScheduler();
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Start");
  }
}

void WakeSyncScheduler() {
  // Inside a transaction of the main database the scheduler starts once it
  // is committed: it could read nothing before, and a start that joins the
  // last scheduler could wait for one that waits for the database.
  if (TSQLiteDB::InMainTransaction()) {
    TSQLiteDB::AfterMainTransaction([] {
      if (TSyncProcess* process = SyncProcessOrNull()) process->Start(0);
    });
    return;
  }
  if (TSyncProcess* process = SyncProcessOrNull()) process->Start(0);
}

void StopDTask(TDownloadTask& t, TProcessType p) {
  try {
    const TDownloadTaskStatus s = t.Status;
    if (!t.isFile && s == dtsLoading) return;
    if (s == dtsReady || s == dtsError)
      ChangeStatus(t, p, dtsStoped);
    else if (s == dtsLoading || s == dtsCheckingMD5 || s == dtsGettingData || s == dtsChanging)
      ChangeStatus(t, p, dtsStoping);
    if (p == ptSync)
      if (TSyncProcess* process = SyncProcessOrNull()) process->ForgetRetries(t.id, t.isFile);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Stop");
  }
}

namespace {

void DeleteUploadInfo(TDownloadTask& t) {
  TSQLiteDB& db = DB();
  if (t.UploadId <= 0)
    if (auto info = db.GetFileUploadInfo(t.id)) t.UploadId = info->fileId;
  if (t.id < 0)
    db.DeleteFileUploadInfo(t.id);
  else
    db.DeleteFileUploadInfo(t.parentID, t.updateFileName, t.FileSize);
}

}  // namespace

void CancelUpload(TDownloadTask& t) {
  try {
    if (TSyncProcess* process = SyncProcessOrNull()) process->AddToCancelUploadQueue(t.name, true, t.UploadId);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.CancelUpload");
  }
}

namespace {

void RemoveIncompleteFile(TDownloadTask& t) {
  if (t.Action == staUpload) {
    CancelUpload(t);
    return;
  }
  if (t.TempFile.empty()) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code ec;
    if (!std::filesystem::exists(t.TempFile, ec) || std::filesystem::remove(t.TempFile, ec)) return;
    TMyProc::MySleep(10000, 50);
  }
}

}  // namespace

bool SetDTaskError(TDownloadTask& t, TProcessType p, const std::string& text) {
  try {
    std::unique_ptr<TSyncTask> stask = p == ptSync ? GetSTask(t, 0) : nullptr;
    {
      TTableHoldFor hold(p);
      TLockGuard g(t.cs, ltLockForWrite);
      if (t.Status == dtsError || t.Status == dtsDeleted) return false;
      if (t.Action == staUpload && t.UploadId <= 0) {
        DeleteUploadInfo(t);
        RemoveIncompleteFile(t);
        t.UploadId = t.id;
      }
      if (stask) {
        stask->FErrorText = text;
        stask->Save(SetOf({stpErrorText}));
      }
      t.Status = dtsError;
      std::string stored = text;
      std::erase(stored, '\'');
      t.ErrorText = stored;
      t.Save(p, {dtpStatus, dtpErrorText});
    }
    if (!t.isFile && Contains(text, Translation()->Errors.createDestFolderOnSite)) {
      const std::string childText = Translation()->Errors.createParentFolderOnSite;
      TSQLiteDB& db = DB();
      std::vector<std::unique_ptr<TDownloadTask>> children;
      {
        TDTaskTableHold hold(db, ltLockForRead);
        children = db.GetDTasksEx(0, SetOf({dtpParentId}), t.id, 0, true, staNone, 0, false).TakeAll();
      }
      for (auto& child : children) SetDTaskError(*child, p, childText);
    }
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TDownloadTask.SetError", &e);
    return false;
  }
}

namespace {

// The new file's folder, made here, is still to be made on the service (or
// was made since the upload looked): the upload waits for it. Read under the
// folder's task lock, as the making changes the folder's id and its
// children's parent ids under it.
bool ParentStillToBeMade(const TDownloadTask& t, const TSyncTask& stask) {
  std::shared_ptr<TSyncFolder> folder = GetSFolder(stask);
  if (!folder) return false;
  TFolderTaskLock lock(*folder);
  std::unique_ptr<TSyncTask> now = GetSTask(t, 0);
  std::unique_ptr<TSyncTask> parent = now ? GetParent(*now) : nullptr;
  return parent && parent->Status != stsDeleted && parent->stopType == sstNone &&
         (parent->id > 0 || parent->Action == staUpload);
}

// What a failure means for the sync task that carries the transfer; whether
// the transfer is to be tried again.
bool ApplySyncError(TDownloadTask& t, TSyncTask& carrier, const std::exception& e, bool flag) {
  TSyncTask* stask = &carrier;
  auto tr = Translation();
  const std::string m = e.what();
  bool retry = false;
  if (t.Action == staUpload) {
    // The service's change met the local edit: applied under the folder's
    // task lock, as the history applies it, so that only one of the two
    // does, and only while the edit still waits to go up.
    auto applyToWaitingEdit = [&](const auto& apply) {
      if (std::shared_ptr<TSyncFolder> folder = GetSFolder(*stask)) {
        TFolderTaskLock lock(*folder);
        std::unique_ptr<TSyncTask> now = GetSTask(t, 0);
        if (now && now->Status == stsUpdated && now->Action == staUpload) apply(*now);
      }
    };
    if (const auto* changed = dynamic_cast<const TSiteChangedException*>(&e)) {
      // Changed on both sides: the local version is kept as a conflicted
      // copy and the service's comes down.
      applyToWaitingEdit([&](TSyncTask& now) {
        OnUpdateSiteSTask(now, changed->Md5, std::string(), changed->Size, changed->Date);
      });
    } else if (Is<TSiteGoneException>(e)) {
      // Deleted on the service: the edit is kept and sent as a new file, as
      // when the history brings the deletion first.
      applyToWaitingEdit([](TSyncTask& now) { OnDeleteSiteSTask(now, std::string(), "HandleError"); });
    } else if (const TRefusedName settled =
                   Is<TUploadStartException>(e) ? SettleRefusedNewFile(*stask) : TRefusedName::None;
               settled != TRefusedName::None) {
      // No failure: sent under its new name once the rename is handled, or
      // the service's file is the task's now.
      if (settled == TRefusedName::Joined) DeleteDTask(t, ptSync);
    } else if (Contains(m, kFileBeingUpdated)) {
      retry = true;  // another computer's new version is on its way: tried again after it
    } else if (Contains(m, "You don't have rights to upload to specified folder")) {
      SetDoNotSync(*stask, sstPermission, false, flag);
    } else if (Contains(m, "Permission denied")) {
      CancelUpdate(*stask);
    } else if (Contains(m, tr->Errors.fileEmpty)) {
      DeleteDTask(t, ptSync);
      SetSynced(*stask, true);
    } else if (Is<TParentNotFoundException>(e) && ParentStillToBeMade(t, *stask)) {
      // Planned before its new folder was made on the service, whose making
      // failed so far and is tried again: excluded now, the file would stay
      // off once the folder is made. Tried again, not counted.
      if (TSyncProcess* process = SyncProcessOrNull()) process->ForgetRetries(t.id, t.isFile);
      retry = true;
    } else if (Is<TFileExistsException>(e)) {
      // The file left its name here (its event tells where it went). While
      // the folder's analysis runs, where a failure excludes at once, that
      // counts nothing: excluded, the file would stay off under its new name.
      std::shared_ptr<TSyncFolder> folder = GetSFolder(*stask);
      if (stask->retry + 1 >= 3)
        DeleteDTask(t, ptSync);
      else if (!folder || folder->GetStatus() != sfsAnalyzing)
        IncRetry(*stask, e);
    } else if (Is<TAccountFreeSpaceException>(e) || Is<TFileSizeLimitException>(e) ||
               Is<TParentNotFoundException>(e) || Contains(m, "Files limit exceeded in the directory") ||
               Contains(m, "File is too big to be uploaded") || Contains(m, "no dir")) {
      SetDoNotSync(*stask, e, flag);
    } else if (IsNetworkFailure(e) || Contains(m, tr->Errors.OpenFile)) {
      retry = true;
    } else {
      IncRetry(*stask, e);
      retry = true;
    }
  } else {
    if (Contains(m, tr->Errors.fileEmpty)) {
      DeleteDTask(t, ptSync);
      SetSynced(*stask, true);
    } else if (Is<TAccountItemExistsException>(e)) {
      // Gone from the service: applied under the folder's task lock, as the
      // history applies the deletion, and only to the task that still waits
      // for this download, so that only one of the two does.
      if (std::shared_ptr<TSyncFolder> folder = GetSFolder(*stask)) {
        TFolderTaskLock lock(*folder);
        std::unique_ptr<TSyncTask> now = GetSTask(t, 0);
        if (now) OnDeleteSiteSTask(*now, std::string(), "HandleError");
      }
    } else if (Is<TDownloadFileSizeLimitException>(e) || Is<TLocalFreeSpaceException>(e) ||
               Contains(m, tr->Errors.cantCreateTempDir) || Is<TRenameFileException>(e) ||
               Contains(m, "cause=5432 no fileobj")) {
      SetDoNotSync(*stask, e, flag);
    } else if (Is<TLocalChangeWaitsException>(e) || Is<TSiteVersionAheadException>(e)) {
      // No failure: tried again for as long as the change (or the newer
      // version's record) waits.
      if (TSyncProcess* process = SyncProcessOrNull()) process->ForgetRetries(t.id, t.isFile);
      retry = true;
    } else if (Is<TFolderInFilesPlaceException>(e)) {
      // While the folder's analysis runs (where a failure excludes at once)
      // the place is still being settled: the analysis adds the folder, which
      // sets the service's file aside, and the history may bring the file's
      // move. Excluded now, the file would stay off wherever it went.
      std::shared_ptr<TSyncFolder> folder = GetSFolder(*stask);
      if (!folder || folder->GetStatus() != sfsAnalyzing) IncRetry(*stask, e);
      retry = true;
    } else if (IsNetworkFailure(e)) {
      retry = true;
    } else {
      if (Is<TDownloadException>(e) && m == "md5 check failed") {
        DB().DeleteItems(tlSegmentOk, t.id, false);
      }
      IncRetry(*stask, e);
      retry = true;
    }
  }
  return retry;
}

// What a failure means for the sync task (and, for a transient one, a
// restart of the transfer after the retry delay).
void HandleSyncError(TDownloadTask& t, const std::exception& e, bool flag) {
  std::unique_ptr<TSyncTask> stask = GetSTask(t, 0);
  if (!stask) return;
  if (auto& standIn = TEST_EngineStandIns().BeforeSyncFailureHandled) standIn(t);
  bool retry = false;
  {
    // Read again under the folder's task lock, which planning the item's next
    // transfer holds: a transfer replaced while it failed no longer speaks
    // for the task. Its failure (its folder not made yet, say) would exclude
    // the item while the transfer that replaced it goes on.
    std::shared_ptr<TSyncFolder> folder = GetSFolder(*stask);
    std::optional<TFolderTaskLock> lock;
    if (folder) {
      lock.emplace(*folder);
      stask = GetSTask(t, 0);
      if (!stask) {
        if (TSyncProcess* process = SyncProcessOrNull()) process->ForgetRetries(t.id, t.isFile);
        return;
      }
    }
    retry = ApplySyncError(t, *stask, e, flag);
  }
  // An excluded item is not tried again; a failed transfer of one that is
  // still synchronised is, after the direction's retry delay.
  TSyncProcess* process = SyncProcessOrNull();
  if (!process) return;
  if (retry && stask->stopType == sstNone && t.Status == dtsError) {
    if (process->ScheduleRetry(t)) process->Start(0);
  } else {
    process->ForgetRetries(t.id, t.isFile);
  }
}

}  // namespace

void HandleDTaskError(TDownloadTask& t, TProcessType p, const std::exception& e, intptr_t handle, bool flag) {
  CheckStopProcess(true, false);
  try {
    if (!SetDTaskError(t, p, e.what())) return;
    if (p == ptSync) HandleSyncError(t, e, flag);
    if (p == ptUpdate) UpdateDownloadFailed(e.what(), handle);
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& ex) {
    TLog::AddException("TDownloadTask.HandleError", &ex);
  }
}

namespace {

// The history entry of a finished sync transfer; none for the other kinds.
std::unique_ptr<TSyncHistoryTask> HistoryEntry(const TDownloadTask& t, TProcessType p) {
  if (p != ptSync) return nullptr;
  auto h = std::make_unique<TSyncHistoryTask>();
  h->id = t.updateFileId > 0 ? t.updateFileId : t.id;
  h->name = t.name;
  h->isFile = t.isFile;
  h->directory = t.directory;
  // An upload is this computer's change; a download carries the service's.
  if (t.Action == staUpload) {
    h->Action = shtaUploaded;
    h->Source = sqsLocal;
  } else {
    h->Action = shtaDownloaded;
    h->Source = sqsSite;
  }
  if (TUserOptions* options = OptionsOrNull()) h->computerName = options->ComputerName();
  if (t.isFile) {
    h->url = t.URL;
    h->size = t.FileSize;
  }
  h->TimeFinish = t.TimeFinish;
  h->Elapsed = static_cast<int32_t>(t.Elapsed);
  return h;
}

void SaveHistoryEntry(const TSyncHistoryTask& h) {
  if (!DB().AddItem(h)) throw TDBException(Translation()->Errors.saveToDB);
}

void AddHistoryEntry(TDownloadTask& t, TProcessType p) {
  std::unique_ptr<TSyncHistoryTask> h = HistoryEntry(t, p);
  if (!h) return;
  SaveHistoryEntry(*h);
  Sync().History.AddTask(std::move(h));
}

void FinishDownload(TDownloadTask& t, TProcessType p) {
  TLoadProcess* process = nullptr;
  if (p == ptDownload) {
    if (TDownload* d = DownloadOrNull()) process = d->Process.get();
  } else if (p == ptSync) {
    process = SyncProcessOrNull();
  }
  if (process) process->AddToDownloadFinishedQueue(t.id);
}

}  // namespace

void SetDTaskLoaded(TDownloadTask& t, TProcessType p, intptr_t handle) {
  if (auto& standIn = TEST_EngineStandIns().BeforeDTaskLoaded) standIn(t, p);
  try {
    t.TimeFinish = Now();
    if (p == ptUpdate) {
      // The update archive has no rows: the pending update takes it over.
      {
        TLockGuard g(t.cs, ltLockForWrite);
        t.LoadSize = t.FileSize;
        t.Status = dtsLoaded;
      }
      UpdateDownloadFinished(t, handle);
      return;
    }
    // A new file's task takes the service's id: not while the folder's
    // events are handled, which hold the task under its own id meanwhile (a
    // rename then saved under the old id was lost, or took the task under
    // its new id for another file of the name and deleted it).
    // Nor does a download placed meanwhile record its end: a change of the
    // file made since it was placed waits for that end (see UpdateLocal).
    std::shared_ptr<TSyncFolder> folder;  // outlives the lock
    std::optional<TSyncQueueThreadShare> events;
    if (p == ptSync && t.isFile && (t.Action == staUpload || t.Placed))
      if (std::unique_ptr<TSyncTask> stask = GetSTask(t, 0); stask && (stask->id < 0 || t.Action == staDownload))
        if ((folder = GetSFolder(*stask))) events.emplace(*folder);
    TSQLiteDB& db = DB();
    std::unique_ptr<TSyncHistoryTask> history;
    bool followed = false;  // took the id from a listed task of the file
    db.BeginTransaction(tlDTask);
    try {
      std::unique_ptr<TSyncTask> stask = p == ptSync ? GetSTask(t, 0) : nullptr;
      // A newer version from the service stops the download before it is
      // written to the task: one that came after the run's last look finds
      // the task holding that version, which the file placed is not.
      const TDownloadTaskStatus now = t.Status.load();
      if (stask && t.isFile && t.Action == staDownload && (now == dtsError || now == dtsDeleted)) {
        db.CancelTransaction(tlDTask);
        return;
      }
      if (stask) {
        if (t.isFile) {
          if (t.Action == staUpload) {
            if (t.updateFileId <= 0 && t.UploadId > 0 && stask->id != t.UploadId) {
              SetId(*stask, t.UploadId);
              // Another task holds the id: one made from a listing of this
              // very file before the end was recorded. Marked synced under
              // its own id, this task would stand for nothing on the service.
              if (stask->id != t.UploadId) {
                followed = TakeFromListedTwin(*stask, t.UploadId);
                if (!followed) {
                  // Left as a new file still to be sent: nothing is lost.
                  TLog::AddText("id: " + std::to_string(t.UploadId) + "; " + stask->GetPath(),
                                "TDownloadTask.SetLoaded: the file is another task's");
                  stask->DTask_id = 0;
                  stask->Save(SetOf({stpDTaskId}));
                }
              }
            }
            if (!t.URL.empty()) stask->SetDownloadLink(t.URL);
          } else if (t.Action == staDownload) {
            // The file's own time: what the next download of the file
            // compares with to tell the user's edits from ours.
            // The file is where its sync task is now (moved here meanwhile,
            // perhaps).
            const std::string placed =
                stask->GetFileShortcut() ? TMyProc::ToPath(t.directory, t.name) : stask->GetPath();
            const TDateTime written = TLocalProc::GetFileDateTime(placed);
            stask->dateLocal = written.Val != 0 ? written : t.TimeFinish;
            stask->size = t.FileSize;
            stask->Save(SetOf({stpSize, stpDateLocal}));
          }
          const bool unclaimed = t.Action == staUpload && t.updateFileId <= 0 && t.UploadId > 0 && stask->id != t.UploadId;
          if (!unclaimed) {
            CheckIfReadOnly(*stask);
            SetSynced(*stask, true);
          }
        } else {
          if (t.Action == staUpload) {
            // A folder made on the service here takes the service's id, as an
            // uploaded file does; its children follow it (SetId).
            if (t.UploadId > 0 && stask->id != t.UploadId) SetId(*stask, t.UploadId);
            stask->date = t.TimeFinish;
            stask->Save(SetOf({stpDate}));
          }
          CheckIfDirSynced(*stask, true);
        }
      }
      {
        TTableHoldFor hold(p);
        TLockGuard g(t.cs, ltLockForWrite);
        const TDownloadTaskStatus old = t.Status;
        t.LoadSize = t.FileSize;
        t.Status = dtsLoaded;
        if (Counted(old)) AddActiveStatus(t, p, false);
        t.Save(p, {dtpStatus});
        history = HistoryEntry(t, p);
      }
      // The history row goes in the same commit: a finished file is one
      // durable step, and small files pay for one commit, not two.
      // A row that is not written costs the entry, never the finished state.
      if (history && !db.AddItem(*history)) {
        TDBException e(Translation()->Errors.saveToDB);
        TLog::AddException("TDownloadTask.AddAsHTask", &e);
        history.reset();
      }
      db.EndTransaction(tlDTask);
    } catch (...) {
      db.CancelTransaction(tlDTask);
      throw;
    }
    if (followed)
      if (std::unique_ptr<TSyncTask> stask = TSyncList::GetSTask(true, t.UploadId)) FollowTakenFile(*stask, stask->md5);
    if (p == ptSync && t.isFile && t.Action == staUpload) ++GSyncUploadsEnded;
    if (p == ptSync)
      if (TSyncProcess* process = SyncProcessOrNull()) process->ForgetRetries(t.id, t.isFile);
    if (history)
      if (TSync* sync = SyncOrNull()) sync->History.AddTask(std::move(history));
    if (t.Action == staDownload) FinishDownload(t, p);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.SetLoaded");
  }
}

bool DeleteDTask(TDownloadTask& t, TProcessType p) {
  try {
    // A session under way may still end in a file on the service.
    if (t.Action == staUpload && t.isFile && t.UploadId > 0 && t.updateFileId <= 0 && t.Status != dtsLoaded &&
        t.Status != dtsDeleted)
      TLog::AddText("id=" + std::to_string(t.id) + ": upload " + std::to_string(t.UploadId) + " deleted (" +
                        std::to_string(static_cast<int>(t.Status.load())) + "); " + t.name,
                    "TDownloadTask.Delete");
    if (t.Status != dtsLoaded && t.Status != dtsDeleted && t.Action == staUpload) {
      DeleteUploadInfo(t);
      RemoveIncompleteFile(t);
    }
    bool wasError = false;
    {
      TTableHoldFor hold(p);
      TLockGuard g(t.cs, ltLockForWrite);
      const TDownloadTaskStatus old = t.Status;
      wasError = old == dtsError;
      if (old != dtsDeleted) {
        t.Status = dtsDeleted;
        t.Save(p, {dtpStatus});  // removes the rows
        if (Counted(old)) AddActiveStatus(t, p, false);
      }
    }
    if (p == ptSync) {
      if (TSyncProcess* process = SyncProcessOrNull()) process->ForgetRetries(t.id, t.isFile);
      if (std::unique_ptr<TSyncTask> stask = GetSTask(t, 0)) {
        if (wasError && stask->stopType == sstNone) AddActiveStatus(*stask, false, shtaNone, false);
        stask->DTask_id = 0;
        stask->Save(SetOf({stpDTaskId}));
      }
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Delete");
    return false;
  }
}

namespace {

// Deletes a folder task's row when nothing refers to it as parent, then its
// parent the same way; whether the first one was empty.
bool DeleteEmptyFolder(int64_t folderId) {
  TSQLiteDB& db = DB();
  bool first = true, result = false;
  while (folderId != 0) {
    if (db.TasksByParentIDExist(folderId, false, true)) return first ? false : result;
    std::unique_ptr<TDownloadTask> folder;
    db.GetTaskByID(folderId, false, folder, true);
    if (first) result = true;
    first = false;
    if (!folder) break;
    db.DeleteItemById(tlDTask, folder->id, folder->isFile, 0);
    folderId = folder->parentID;
  }
  return result;
}

// The part files that runs of a download may have left and that a later run
// would find: the one its recorded ranges name, and the one its destination
// names (a run ended by a kill before it recorded a range left its part file
// under that name, and no row names it).
std::vector<std::string> PartFileNamesOf(const TDownloadTask& t, TProcessType p) {
  std::vector<std::string> names;
  for (auto& s : DB().GetSegmentsOk(t.id).TakeAll()) names.push_back(s->_FileName);
  try {
    names.push_back(PartFileName(TMyProc::SafeToPath(t.directory, t.name)));
  } catch (const std::exception&) {
    // A stored name that is not one safe name is not followed.
  }
  if (p == ptSync)
    if (std::unique_ptr<TSyncTask> s = GetSTask(t, 0)) names.push_back(PartFileName(s->GetPath()));
  return names;
}

void RemovePartFile(const std::string& name) {
  try {
    std::error_code ec;
    std::filesystem::remove(TLocalProc::ToBrelvoTemp(std::string(), name, ".qvz", false, true), ec);
  } catch (const TLocalException&) {
    // A stored name that is not one safe name is not followed.
  }
}

}  // namespace

bool RemoveRows(TDownloadTask& t, TProcessType p) {
  TSQLiteDB& db = DB();
  if (!t.isFile) return DeleteEmptyFolder(t.id);
  db.DeleteItemById(tlDTask, t.id, t.isFile, 0);
  if (t.Action == staDownload)
    for (const std::string& name : PartFileNamesOf(t, p)) RemovePartFile(name);
  db.DeleteItems(tlSegmentOk, t.id, false);
  if (p == ptDownload || p == ptUpload) DeleteEmptyFolder(t.parentID);
  return true;
}

bool StartDTaskLoad(TDownloadTask& t, TProcessType p, intptr_t sourceHandle) {
  try {
    if (t.Action == staNone) return true;
    if (t.Action == staUpload && ThreadCount().UploadFile.load() >= TLoadProcess::kMaxUploadFileThreads)
      return false;
    if (t.Action == staDownload && ThreadCount().DownloadFile.load() >= TLoadProcess::kMaxDownloadFileThreads)
      return false;
    // The file thread shares the task with its holder.
    return TFileThread::Launch(t.shared_from_this(), p, sourceHandle);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.StartLoad");
    return false;
  }
}

namespace {

// A folder this making put on the service that no task here took: its task
// was deleted (or its making taken over) while the call ran. Nothing here
// knows it, so it would come back as the web's; it goes at once while it is
// still empty (what someone put there meanwhile is left to the history).
void DropFolderNobodyHolds(TMyWeb& web, int64_t id, const std::string& name) {
  if (TSyncList::GetSTask(false, id)) return;
  std::string fault;
  std::unique_ptr<TMyList<TMyItem>> items = web.getItems(id, fault);
  if (!items) {
    TLog::AddText("id: " + std::to_string(id) + "; " + name + "; " + fault, "TDownloadTask.CreateDir: not listed");
    return;
  }
  for (int i = 0; i < items->Count(); ++i) {
    const TMyItem& item = *items->GetItems(i);
    if (!item.GetRemoved()) return;
  }
  const bool deleted = web.deleteFolder(id);
  TLog::AddText("id: " + std::to_string(id) + "; " + name + (deleted ? "" : "; not deleted"),
                "TDownloadTask.CreateDir: made for a task gone");
}

void MakeDir(TDownloadTask& t, TProcessType p) {
  if (t.Action == staUpload) {
    if (t.id <= 0) {
      IMyWeb web = CommonMyWeb();
      if (!web) throw TConnectException("No service client");
      t.TimeStart = Now();
      const int64_t id = t.parentID > 0 ? web->createNewFolder(t.parentID, t.name) : 0;
      if (id <= 0) {
        SetDTaskError(t, p, t.parentID > 0 ? Translation()->Errors.createDestFolderOnSite
                                     : Translation()->Errors.parentFolderNotFoundOnSite);
        return;
      }
      t.UploadId = id;
      t.Save(p, {dtpUploadId});
      SetDTaskLoaded(t, p, 0);
      if (p == ptSync) DropFolderNobodyHolds(*web, id, t.name);
      return;
    }
    SetDTaskLoaded(t, p, 0);
    return;
  }
  if (t.directory.empty()) return;
  std::unique_ptr<TSyncTask> stask = p == ptSync ? GetSTask(t, 0) : nullptr;
  const int64_t folderId = stask ? stask->SFolder_id : 0;
  if (TLocalProc::MyCreateDir(t.GetPath(), folderId).empty())
    SetDTaskLoaded(t, p, 0);
  else
    SetDTaskError(t, p, Translation()->Errors.destDirNotFound);
}

}  // namespace

void CreateDTaskDir(TDownloadTask& t, TProcessType p) {
  if (auto& standIn = TEST_EngineStandIns().BeforeDTaskDirMade) standIn(t, p);
  try {
    // Deleted or stopped since the scheduler read it: a folder made now
    // would be nobody's.
    bool gone = false;
    if (p == ptSync && !ClaimReadySyncTask(t, gone)) return;
    try {
      MakeDir(t, p);
    } catch (...) {
      TLog::AddCurrentException("TDownloadTask.CreateDir");
    }
    // Neither made nor failed: ready again, as before it was claimed.
    if (p == ptSync && t.Status == dtsLoading) SetDTaskStatus(t, p, dtsReady);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.CreateDir");
  }
}

// The file threads' work by direction.
std::unique_ptr<IFileTransfer> MakeFileTransfer(const TDownloadTask& task, TProcessType p) {
  if (task.Action == staUpload || p == ptUpload) return MakeUploadTransfer(task, p);
  return MakeDownloadTransfer(task, p);
}

void SetDTaskStatus(TDownloadTask& t, TProcessType p, TDownloadTaskStatus st) {
  try {
    ChangeStatus(t, p, st);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.SetStatus");
  }
}

void AddAsHTask(TDownloadTask& t, TProcessType p) {
  try {
    AddHistoryEntry(t, p);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.AddAsHTask");
  }
}

void DownloadFinished(TDownloadTask& t, TProcessType p) {
  try {
    FinishDownload(t, p);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.DownloadFinished");
  }
}

void RemoveStrayPartFiles(const std::string& folderPath) {
  try {
    const std::filesystem::path parts = std::filesystem::path(folderPath) / ".qvz";
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(parts, ec))) return;
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(parts, ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file(ec) && !e.is_symlink(ec) && name.size() > 4 && name.ends_with(".qvz"))
        found.push_back(name);
    }
    if (found.empty()) return;
    // Only a part file that recorded ranges name is ever taken up again: a
    // run that finds no range starts its part file over, and one named by
    // the destination alone would stay for good once the file's name
    // changes before that run.
    std::set<std::string> named;
    for (auto& t : DB().GetItems<TDownloadTask>(tlDTask, 0).TakeAll())
      if (t->isFile && t->Action == staDownload)
        for (auto& s : DB().GetSegmentsOk(t->id).TakeAll()) named.insert(s->_FileName);
    for (const std::string& name : found)
      if (!named.count(name)) std::filesystem::remove(parts / name, ec);
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.RemoveStrayPartFiles");
  }
}

uint64_t SyncUploadsEnded() { return GSyncUploadsEnded.load(); }
