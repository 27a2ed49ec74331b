/*
 * Keeps the tasks windows and runs the logic behind each one. A window marked by UpdateLists
 * refills at its next timer tick: UpdateList starts a worker, BuildRows copies the engine's tasks
 * into plain rows there, and a synchronized call hands them to FillList on the main thread. The
 * timer stays off while a timer-started fill runs, so the finished fill is what turns it on again.
 * Retries go the other way: a copied row travels to its own worker, where RetryTask looks the task
 * up afresh. Locks are held only while copying, never while the view is called.
 */
#include "controllers/uTasksController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uRWLock.h"
#include "foundation/uThreadSimple.h"
#include "platform/MainThread.h"
#include "records/uDownloadTask.h"
#include "records/uSyncTask.h"
#include "sync/uActiveTasks.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

// A function-local static is built on first use, so a factory can be installed even during static
// initialization of another unit.
TTaskFormFactory& Factory() {
  static TTaskFormFactory factory;
  return factory;
}

// A list of the active tasks held for reading in the engine's lock order.
template <class L>
class TListRead {
 public:
  // The rank is entered before the lock is requested and left after it is released, so the rank
  // covers the whole time of waiting and holding.
  TListRead(L& list, TLockRank rank) : FList(list), FRank(rank) {
    LockRankEnter(FRank, &FList);
    FList.RWLock(ltLockForRead);
  }
  ~TListRead() {
    FList.RWUnLock(ltLockForRead);
    LockRankLeave(FRank, &FList);
  }
  TListRead(const TListRead&) = delete;
  TListRead& operator=(const TListRead&) = delete;

 private:
  // Only a reference: the list must outlive this guard.
  L& FList;
  TLockRank FRank;
};

// What a row needs of a transfer task, copied at one moment.
struct TTransferSnapshot {
  int64_t id = 0;
  bool isFile = true;
  std::string name, directory;
  TDownloadTaskStatus Status = dtsStoped;
  TSyncTaskAction Action = staNone;
  int64_t FileSize = 0, LoadSize = 0, Elapsed = 0, SizeNow = 0;
  TDateTime TimeNow{};
};

// Copies a task's fields under its lock. Elapsed is also advanced by the
// status threads under a shared hold of that lock, so it is read atomically.
TTransferSnapshot Snapshot(TDownloadTask& t) {
  TTransferSnapshot s;
  // The guard lasts until the return, so the plain fields belong together. Formatting happens
  // later on the copy, without the lock.
  TLockGuard g(t.cs, ltLockForRead);
  s.id = t.id;
  s.isFile = t.isFile;
  s.name = t.name;
  s.directory = t.directory;
  s.Status = t.Status.load();
  s.Action = t.Action;
  s.FileSize = t.FileSize;
  s.LoadSize = t.LoadSize;
  s.Elapsed = std::atomic_ref<int64_t>(t.Elapsed).load();
  s.SizeNow = t.SizeNow;
  s.TimeNow = t.TimeNow;
  return s;
}

// The running transfer of that identity, held while the row is made; none
// when it is not running.
std::shared_ptr<TDownloadTask> FindRunning(TActiveTasks& active, TSyncHistoryTaskAction kind, bool isFile,
                                           int64_t id) {
  // Uploads and downloads are separate lists with separate ranks, so the kind picks both. A kind
  // without a list gives null.
  TDTaskActiveList* list = active.GetDTaskList(kind);
  if (!list) return nullptr;
  // The returned shared_ptr is copied before this hold ends, so the task stays alive after the
  // list is unlocked, even if it is removed from the list at once.
  TListRead<TDTaskActiveList> hold(*list, kind == shtaUploaded ? lrActiveUploads : lrActiveDownloads);
  for (const std::shared_ptr<TDownloadTask>& t : list->List())
    if (t && t->id == id && t->isFile == isFile) return t;
  return nullptr;
}

// False for a transfer that has ended: its row goes.
bool TransferRow(const TTransferSnapshot& s, TTaskRow& row) {
  // Works on the snapshot alone and takes no lock. On false the row is already partly filled, so
  // the caller must drop it.
  auto t = Translation();
  row.Id = s.id;
  row.IsFile = s.isFile;
  row.Name = s.name;
  row.Directory = s.directory;
  row.Text = s.name;
  row.Size = TMyProc::BytesToText(s.FileSize);
  switch (s.Status) {
    case dtsReady:
    case dtsStoped: row.Picture = tpWaiting; break;
    case dtsCheckingMD5:
      row.Picture = tpBusy;
      // A fixed text, not a computed share: the byte counts are not used in this state.
      row.Percent = "100%";
      row.Speed = t->ProcessingStatus.checkingMD5;
      break;
    case dtsGettingData:
      row.Picture = tpBusy;
      row.Speed = t->ProcessingStatus.starting;
      break;
    case dtsLoading:
    case dtsChanging: {
      row.Picture = s.Action == staUpload ? tpUpload : tpDownload;
      // Guards the division for empty or unknown sizes. 512 of 2048 bytes gives "25 %"; 5 of 2048
      // gives 0, which leaves the column blank. The cap keeps a LoadSize above FileSize at 100.
      if (s.FileSize > 0) {
        const int64_t p = std::min<int64_t>(100, s.LoadSize * 100 / s.FileSize);
        if (p > 0) row.Percent = std::to_string(p) + " %";
      }
      double speed = 0;
      // TDateTime counts days, so the factor turns the difference into milliseconds. fabs keeps it
      // positive when the clock was set back.
      const int64_t ms = std::llround(std::fabs(Now() - s.TimeNow) * 86400000.0);
      // Kilobytes per second, rounded to one decimal: SizeNow of 1000000 bytes over 3000 ms is
      // 976.56 / 3 = 325.52, shown as 325.5. The ms test prevents a division by zero.
      if (s.Elapsed != 0 && ms > 0) speed = std::nearbyint((s.SizeNow / 1024.0) / (ms / 1000.0) * 10) / 10;
      if (s.Elapsed > 0 && s.LoadSize > 0 && speed > 0)
        row.Speed = TMyProc::FloatToStr2(speed) + " " + t->SyncTranslation.kbsec;
      break;
    }
    case dtsStoping: row.Picture = tpBusy; break;
    case dtsError:
      row.Picture = tpError;
      row.Speed = t->TaskHint.Error;
      break;
    case dtsLoaded:
    case dtsDeleted: return false;
    case dtsFolder: break;
  }
  return true;
}

}  // namespace

// ---- TTasksController

TTasksController::~TTasksController() { FreeForms(); }

// Until a factory is installed, GetTasksForm returns null. The store takes no lock, so install it
// before windows are asked for.
void TTasksController::SetTaskFormFactory(TTaskFormFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<ITaskForm> TTasksController::CreateTasksForm(TSyncHistoryTaskAction kind) {
  if (!Factory()) return nullptr;
  return Factory()(kind);
}

ITaskForm* TTasksController::GetTasksForm(TSyncHistoryTaskAction kind) {
  // Both transfer directions use the shtaDownloaded slot, so the shtaUploaded slot stays empty.
  if (kind == shtaUploaded) kind = shtaDownloaded;
  // The kind indexes the array below, so values outside it must stop here.
  if (kind < shtaNone || kind > shtaRestored) return nullptr;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FTaskFormList[kind]) return FTaskFormList[kind].get();
  }
  // Made outside the lock: a window's creation may take time, and the
  // engine's threads mark lists meanwhile.
  std::unique_ptr<ITaskForm> form = CreateTasksForm(kind);
  // A null is not stored, so the next call tries again.
  if (!form) return nullptr;
  std::lock_guard<std::mutex> g(FLock);
  // The check above and this store are two separate holds. Only calls from a single thread
  // guarantee that a window already handed out is not replaced here.
  FTaskFormList[kind] = std::move(form);
  return FTaskFormList[kind].get();
}

void TTasksController::UpdateLists() {
  // Held during the calls, so FreeForms cannot take a window away in between. SetForUpdate must
  // not call back into this controller, since the mutex is not recursive.
  std::lock_guard<std::mutex> g(FLock);
  for (const auto& form : FTaskFormList)
    if (form) form->SetForUpdate();
}

void TTasksController::FreeForms() {
  std::array<std::unique_ptr<ITaskForm>, shtaRestored + 1> forms;
  {
    std::lock_guard<std::mutex> g(FLock);
    // Only the swap is locked. The windows are destroyed when forms goes out of scope, after the
    // unlock, so a window's destructor may reach UpdateLists without a deadlock. The slots are
    // left null.
    forms.swap(FTaskFormList);
  }
}

// ---- TTaskListController

TTaskListController::TTaskListController(ITaskListView* view)
    : FView(view), FLife(std::make_shared<TTaskListController*>(this)) {}

// Releasing FLife expires the workers' weak pointers, so a fill that arrives later finds no
// controller and is dropped.
TTaskListController::~TTaskListController() = default;

// Neither redraws the view nor starts a fill; the new kind shows after the next UpdateList.
void TTaskListController::SetAction(TSyncHistoryTaskAction kind) {
  if (kind == FAction) return;
  FRows.clear();
  FAction = kind;
}

void TTaskListController::OnShow() {
  // Cleared before the fill starts, otherwise its result would be treated as belonging to a closed
  // window.
  FClosed = false;
  Processing(true);
  UpdateList();
}

void TTaskListController::OnClose() {
  // A running worker is not cancelled; its callback sees this flag and discards the rows.
  FClosed = true;
  if (FView) FView->SetUpdateTimerEnabled(false);
  FNeedUpdateList = false;
}

void TTaskListController::OnTimer() {
  if (!FNeedUpdateList) return;
  if (FView) FView->SetUpdateTimerEnabled(false);
  // Cleared before the fill starts, so a mark set while the worker reads survives and causes
  // another refill.
  FNeedUpdateList = false;
  UpdateList();
}

void TTaskListController::UpdateList() {
  // Copied here because FAction belongs to the main thread and may change while the worker runs.
  const TSyncHistoryTaskAction kind = FAction;
  try {
    auto* t = new TThreadSimple(true, ThreadCount().FillTaskList);
    t->FreeOnTerminate = true;
    // The worker gets a weak pointer instead of this, as the window may be destroyed before the
    // fill ends.
    t->SetProc([life = TLife(FLife), kind] {
      platform::TThread::NameThreadForDebugging("TFillTaskListThread");
      try {
        bool stale = false;
        // Shared, so that the inner lambda can move the rows out although its captures are const.
        auto rows = std::make_shared<std::vector<TTaskRow>>(BuildRows(kind, stale));
        platform::Synchronize([life, rows, stale] {
          auto alive = life.lock();
          if (!alive) return;
          TTaskListController& c = **alive;
          // A window closed meanwhile keeps its rows and its timer off.
          if (c.FClosed) {
            c.Processing(false);
            return;
          }
          // Marked before the timer is enabled, so the next tick refills a list from which ended
          // transfers were left out.
          if (stale) c.SetForUpdate();
          c.FillList(std::move(*rows));
          c.Processing(false);
          if (c.FView) c.FView->SetUpdateTimerEnabled(true);
        });
      } catch (const TEmptyException&) {
      } catch (...) {
        TLog::AddCurrentException("TFillTaskListThread.Execute");
      }
    });
    t->Start();
  } catch (...) {
    TLog::AddCurrentException("TfTasks.UpdateList");
    // No worker will lift the busy state when starting it failed.
    Processing(false);
  }
}

void TTaskListController::FillList(std::vector<TTaskRow> rows) {
  FRows = std::move(rows);
  // BuildRows puts the "..." row last, so looking at the last row is enough. The empty test must
  // come first, as back() needs an element.
  MoreTasksExists = !FRows.empty() && FRows.back().More;
  if (FView) FView->ShowRows(FRows);
}

void TTaskListController::Processing(bool busy) {
  try {
    ProcessingFlag = busy;
    if (FView) FView->Processing(busy);
  } catch (...) {
    TLog::AddCurrentException("TfTasks.Processing");
  }
}

// The result points into FRows and is valid only until the rows are replaced. The view's index is
// range-checked, since it may not match the current rows; the "..." row counts as no selection.
const TTaskRow* TTaskListController::Selected() {
  const int i = FView ? FView->SelectedRow() : -1;
  if (i < 0 || i >= static_cast<int>(FRows.size()) || FRows[i].More) return nullptr;
  return &FRows[i];
}

void TTaskListController::StartRetry(const TTaskRow& row) {
  auto* t = new TThreadSimple(true, ThreadCount().RetryTask);
  t->FreeOnTerminate = true;
  // Captured by value: a refill may replace FRows while the worker runs.
  t->SetProc([row] {
    platform::TThread::NameThreadForDebugging("TRetryTaskThread");
    RetryTask(row);
  });
  t->Start();
}

void TTaskListController::OnRestartClick() {
  try {
    const TTaskRow* row = Selected();
    if (!row) return;
    // The lookups read the database: they run on a worker, and the list is
    // refilled once it is done.
    StartRetry(*row);
    // Only sets the mark; the refill starts at a later timer tick and does not wait for the
    // worker.
    SetForUpdate();
  } catch (...) {
    TLog::AddCurrentException("TfTasks.miRestartClick");
  }
}

void TTaskListController::OnRetryAllClick() {
  try {
    Processing(true);
    // Walks from the bottom up, which for failed tasks is the order of WalkErrors. Each row gets
    // its own thread, so the retries may still overlap or finish in another order.
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
      if (!it->More) StartRetry(*it);
  } catch (...) {
    TLog::AddCurrentException("TfTasks.RetryAll_2");
  }
  // Outside the try, so the commands are enabled again even when starting a worker failed.
  Processing(false);
  SetForUpdate();
}

void TTaskListController::OnOpenFolderClick() {
  try {
    const TTaskRow* row = Selected();
    if (!row) return;
    if (row->IsError)
      TLocalProc::BrowseFolderAndSelectItem(TMyProc::ToPath(row->Directory, row->Name));
    else
      TLocalProc::BrowseFolder(row->Directory, false, false);
  } catch (...) {
    TLog::AddCurrentException("TfTasks.miOpenFolderClick");
  }
}

// Static and free of controller state, so it can run on a worker. Without an engine the list is
// empty.
std::vector<TTaskRow> TTaskListController::BuildRows(TSyncHistoryTaskAction kind, bool& stale) {
  std::vector<TTaskRow> rows;
  stale = false;
  TSync* sync = SyncOrNull();
  if (!sync) return rows;
  TActiveTasks& active = sync->ActiveTasks;
  auto t = Translation();
  if (kind == shtaNone) {
    // Copies of the records, made while no retry can free one.
    std::vector<std::unique_ptr<TSTaskError>> copies;
    active.WalkErrors([&](TSTaskError& e) {
      copies.push_back(e.Clone());
      return true;
    });
    // The record walked last is shown first.
    std::reverse(copies.begin(), copies.end());
    rows.reserve(copies.size());
    for (const auto& e : copies) {
      TTaskRow row;
      row.IsError = true;
      row.Id = e->STask_id;
      row.IsFile = e->isFile;
      row.Name = e->name;
      row.Directory = e->directory;
      row.Text = e->name;
      row.Picture = tpError;
      // The Size column carries the error message here. The premium hint is added only when the
      // stored text equals the current translation.
      row.Size = e->text == t->Errors.uploadFileLarge ? e->text + ". " + t->STaskPropertiesForm.buyPremium : e->text;
      rows.push_back(std::move(row));
    }
  } else if (IsTransferKind(kind)) {
    // Reads both directions whichever transfer kind was asked for, matching the shared window;
    // each task's own Action then selects the active list.
    std::vector<std::unique_ptr<TDownloadTask>> tasks = TSyncList::GetActiveDTasksEx(kFillLimit);
    for (const auto& task : tasks) {
      CheckStopProcess(true, false);
      const TSyncHistoryTaskAction taskKind = task->Action == staUpload ? shtaUploaded : shtaDownloaded;
      // The running object is preferred for its live progress; otherwise the task just read
      // supplies the row.
      std::shared_ptr<TDownloadTask> running = FindRunning(active, taskKind, task->isFile, task->id);
      TTaskRow row;
      if (TransferRow(Snapshot(running ? *running : *task), row))
        rows.push_back(std::move(row));
      else
        stale = true;
    }
    // Tests the tasks read, not the rows made, since ended transfers are skipped. Exactly 100
    // tasks also give the "..." row, because a full batch cannot tell whether more follow.
    if (static_cast<int>(tasks.size()) >= kFillLimit) {
      TTaskRow more;
      more.More = true;
      more.Text = "...";
      rows.push_back(std::move(more));
    }
  } else if (TMyRefList<TSyncTask>* list = active.GetSTaskList(kind)) {
    // Here the list stays locked while each task's lock is taken, list first and then task.
    TListRead<TMyRefList<TSyncTask>> hold(*list, lrActiveLists);
    for (TSyncTask* task : list->List()) {
      if (!task) continue;
      TTaskRow row;
      TLockGuard g(task->cs, ltLockForRead);
      row.Id = task->id;
      row.IsFile = task->isFile;
      row.Name = task->name;
      row.Directory = task->directory;
      row.Text = task->name;
      // These rows have no size to show; the column holds the folder.
      row.Size = task->directory;
      row.Picture = tpBusy;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void TTaskListController::RetryTask(const TTaskRow& row) {
  try {
    TSync* sync = SyncOrNull();
    if (!sync) return;
    const int64_t id = row.Id;
    const bool isFile = row.IsFile;
    if (!row.IsError) {
      // A transfer row: its task, when it failed, starts again.
      std::unique_ptr<TDownloadTask> d = TSyncList::GetDTask(isFile, id);
      // The row may be outdated, so the status is read again and only a task still in error
      // restarts.
      if (d && d->Status == dtsError) StartDTask(*d, ptSync);
      return;
    }
    // An error row's Id is that of a sync task, so it must not be looked up as a transfer.
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(isFile, id);
    if (!task) {
      sync->ActiveTasks.DeleteErrorById(isFile, id);
      return;
    }
    if (task->stopType != sstNone) {
      // The record is marked, not deleted, before the analysis starts.
      sync->ActiveTasks.SetErrorChecked(isFile, id, Now());
      StartAnalyze(*task);
      return;
    }
    // A sync task that was not stopped is retried through its transfer, if that one failed.
    TDTaskRef d = GetDTask(*task);
    if (d && d->Status == dtsError) StartDTask(*d, ptSync);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TRetryTaskThread.Execute");
  }
}
