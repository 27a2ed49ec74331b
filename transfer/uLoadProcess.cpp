#include "transfer/uLoadProcess.h"

#include <deque>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uRunState.h"
#include "foundation/uUserInterface.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

constexpr int MSG_ANIMATE_TRAY_ICON = 0x404;
constexpr int MSG_ENABLE_ACTIVE_STATUS_TIMER = 0x40B;

void CancelUploadOnService(int64_t fileId) {
  IMyWeb web = CommonMyWeb();
  if (!web) throw TConnectException("No service client");
  web->uploadCancelFile(fileId);
}

void ReportDownloadFinished(int64_t id) {
  IMyWeb web = CommonMyWeb();
  if (!web) throw TConnectException("No service client");
  web->downloadFinished(id);
}

}  // namespace

// ==== TLoadProcess ====================================================================

TLoadProcess::TLoadProcess()
    : FCancelQueue(std::make_unique<TCancelUploadFileQueue>(CancelUploadOnService)),
      FFinishedQueue(std::make_unique<TDownloadFinishedQueue>(ReportDownloadFinished)) {}

TLoadProcess::~TLoadProcess() = default;

void TLoadProcess::AddToCancelUploadQueue(const std::string& name, bool store, int64_t id) {
  if (id == 0) return;
  // A negative id names a transfer task whose stored session is looked up.
  FCancelQueue->Add(TServiceQueue::TEntry{id, name}, store);
}

void TLoadProcess::ResumeCancelUploadQueue() {
  FCancelQueue->Resume();
  FFinishedQueue->Resume();
}

void TLoadProcess::AddToDownloadFinishedQueue(int64_t id, bool stored) {
  if (id <= 0) return;
  FFinishedQueue->Add(TServiceQueue::TEntry{id, std::string()}, !stored);
}

void TLoadProcess::TakeSlotOf(std::atomic<int32_t>& inLoad, TMyCriticalSection& lock) {
  // Waiters queue on the lock; the count rises only under it and falls by
  // atomic decrements, so it never passes the limit.
  TLockGuard g(lock, ltLockForWrite);
  // Short steps: a slot is held for one post, often of a few kilobytes.
  while (inLoad.load() >= kTransferSlots) TMyProc::MySleep(1, 1);
  ++inLoad;
}

void TLoadProcess::TakeSlot(TSyncTaskAction) { TakeSlotOf(SegmentsInLoad, csSegments); }

void TLoadProcess::ReleaseSlot(TSyncTaskAction) {
  int32_t n = SegmentsInLoad.load();
  while (n > 0 && !SegmentsInLoad.compare_exchange_weak(n, n - 1)) {
  }
}

// ==== TSyncProcessThread: the sync transfer scheduler ===================================

class TSyncProcessThread : public platform::TThread {
 public:
  TSyncProcessThread(TSyncProcess& process, intptr_t handle) : FProcess(process), sourceHandle(handle) {
    ++ThreadCount().SyncProcess;
    FProcess.SetActive(true);
    FProcess.NeedSpace = 0;
    FProcess.USegmentsInLoad = 0;
    FProcess.DSegmentsInLoad = 0;
    FProcess.busyJobs = 0;
    FProcess.DLoadSize = 0;
    FProcess.ULoadSize = 0;
    FProcess.UAvgSpeed = 0;
    FProcess.DAvgSpeed = 0;
    FProcess.DStartTime = Now();
    FProcess.UStartTime = Now();
  }
  ~TSyncProcessThread() override { WaitFor(); }

 protected:
  void Execute() override;

 private:
  // One pass of the loop; false when the scheduler is to end.
  bool Pass(bool& pause);
  // The next ready task to start; sets FHeldBack when it passed over one
  // whose former thread still runs.
  std::unique_ptr<TDownloadTask> ReadNext(TSyncTaskAction choice);
  // A task deleted and made again under its id while the thread of the
  // former one still runs: it waits, ready, until that thread has ended.
  static bool FormerThreadRuns(const TDownloadTask& task);
  bool FHeldBack = false;
  static constexpr int kReadAhead = 32;
  // Ready tasks read ahead (for either direction), checked again when taken.
  std::deque<std::unique_ptr<TDownloadTask>> FReadAhead;
  void Run(std::unique_ptr<TDownloadTask> task, bool& pause);
  int32_t BusyJobs() const { return FProcess.busyDJobs.load() + FProcess.busyUJobs.load(); }
  // Waits at most about ms milliseconds until a file thread of the full
  // direction is free. Polled in short steps: a file thread counts itself
  // out last and may signal nothing after that, and a scheduler that slept
  // a fixed half second at full jobs held many short transfers to a crawl.
  void WaitForFreeJob(int32_t ms, TSyncTaskAction full);
  bool JobFree(TSyncTaskAction direction) const;
  TSyncTaskAction FRefused = staUpload;  // the direction of the last refused start

  TSyncProcess& FProcess;
  intptr_t sourceHandle;
};

bool TSyncProcessThread::FormerThreadRuns(const TDownloadTask& task) {
  TSync* sync = SyncOrNull();
  return sync && task.isFile &&
         sync->ActiveTasks.GetDTaskById(task.Action == staUpload ? shtaUploaded : shtaDownloaded, task.isFile,
                                        task.id) != nullptr;
}

std::unique_ptr<TDownloadTask> TSyncProcessThread::ReadNext(TSyncTaskAction choice) {
  FHeldBack = false;
  if (choice == staNone) {
    try {
      // The ready tasks are read a few at a time: finding the oldest ready
      // task goes through all of them, which one read per start repeated
      // for every task.
      for (int pass = 0; pass < 2; ++pass) {
        while (!FReadAhead.empty()) {
          std::unique_ptr<TDownloadTask> read = std::move(FReadAhead.front());
          FReadAhead.pop_front();
          // Still ready: a stop or a deletion since the read wins.
          std::unique_ptr<TDownloadTask> now;
          {
            TSQLiteDB& db = DB();
            TDTaskTableHold hold(db);
            now = db.GetDTaskById(read->id, read->isFile);
          }
          if (!now || now->Status != dtsReady || now->Action != read->Action) continue;
          if (FormerThreadRuns(*now)) {
            FHeldBack = true;
            continue;
          }
          return now;
        }
        if (pass == 1) break;
        TSQLiteDB& db = DB();
        TDTaskTableHold hold(db);
        TMyList<TDownloadTask> list = db.GetDTasksEx(0, SetOf({dtpStatus}), 0, SetOf({dtsReady}), true, staNone,
                                                     kReadAhead, false);
        while (list.Count() > 0) FReadAhead.push_back(list.Extract(list.GetItems(0)));
      }
    } catch (...) {
      TLog::AddCurrentException("TSyncProcessThread.ReadNext");
    }
    return nullptr;
  }
  FReadAhead.clear();
  TDTaskFilter filter;
  filter.Params = SetOf({dtpStatus});
  filter.Statuses = SetOf({dtsReady});
  filter.Limit = 1;
  if (choice != staNone) {
    filter.Params |= SetOf({dtpAction});
    filter.Action = choice;
  }
  std::unique_ptr<TDownloadTask> task = TSyncList::GetDTask(filter);
  if (task && FormerThreadRuns(*task)) {
    FHeldBack = true;
    return nullptr;
  }
  return task;
}

void TSyncProcessThread::Run(std::unique_ptr<TDownloadTask> task, bool& pause) {
  ++FProcess.StartedTasks;
  if (task->Action == staNone) {
    SetDTaskLoaded(*task, ptSync, sourceHandle);
    return;
  }
  if (task->isFile) {
    if (TRunState* state = RunStateOrNull(); state && state->GetPaused()) return;
    std::shared_ptr<TDownloadTask> shared(std::move(task));
    // Refused at the file thread limits: the task stays ready.
    if (!StartDTaskLoad(*shared, ptSync)) {
      pause = true;
      FRefused = shared->Action;
    }
    return;
  }
  CreateDTaskDir(*task, ptSync);
}

bool TSyncProcessThread::JobFree(TSyncTaskAction direction) const {
  int32_t downloadLimit = 16, uploadLimit = 20;
  if (!DownloadOptMan().Enabled || !UploadOptMan().Enabled) {
    downloadLimit = Options().Download.JobsCount;
    uploadLimit = Options().Upload.JobsCount;
  }
  if (direction == staUpload)
    return FProcess.busyUJobs.load() < uploadLimit &&
           ThreadCount().UploadFile.load() < TLoadProcess::kMaxUploadFileThreads;
  return FProcess.busyDJobs.load() < downloadLimit &&
         ThreadCount().DownloadFile.load() < TLoadProcess::kMaxDownloadFileThreads;
}

void TSyncProcessThread::WaitForFreeJob(int32_t ms, TSyncTaskAction full) {
  // Refused for another reason than the limits: the whole wait.
  if (JobFree(full)) return TMyProc::MySleep(ms, 50);
  constexpr int32_t kStepMs = 2;
  for (int32_t waited = 0; waited < ms && !JobFree(full); waited += kStepMs) {
    if (Terminated()) throw TExitException();
    TMyProc::MySleep(kStepMs, kStepMs);
  }
}

bool TSyncProcessThread::Pass(bool& pause) {
  // Freed with the engine: ends at the next pass.
  if (Terminated()) throw TExitException();
  if (pause) {
    pause = false;
    WaitForFreeJob(500, FRefused);
  }
  FProcess.RestartDueTasks();
  int32_t downloadLimit = 16, uploadLimit = 20;
  if (!DownloadOptMan().Enabled || !UploadOptMan().Enabled) {
    TUserOptions& options = Options();
    downloadLimit = options.Download.JobsCount;
    uploadLimit = options.Upload.JobsCount;
  }
  while (FProcess.busyDJobs.load() >= downloadLimit && FProcess.busyUJobs.load() >= uploadLimit) {
    TMyProc::MySleep(1000, 50);
    if (Terminated()) throw TExitException();
  }
  TSyncTaskAction choice = staNone;
  if (FProcess.busyDJobs.load() >= downloadLimit)
    choice = staUpload;
  else if (FProcess.busyUJobs.load() >= uploadLimit)
    choice = staDownload;
  if (TDesktop* desktop = DesktopOrNull()) desktop->WaitIfPaused();

  std::unique_ptr<TDownloadTask> task = ReadNext(choice);
  if (!task && choice != staNone) {
    WaitForFreeJob(500, choice == staUpload ? staDownload : staUpload);
    return true;
  }
  // A task held back starts once the former thread has ended: that thread
  // counts among the busy jobs until it has left the running lists, and a
  // last read after it left finds the task.
  while (!task && (BusyJobs() > 0 || FProcess.PlannedRetries() > 0 || FHeldBack)) {
    TMyProc::MySleep(500, 50);
    if (Terminated()) throw TExitException();
    FProcess.RestartDueTasks();
    task = ReadNext(staNone);
  }
  if (!task) return false;
  if (CheckStopProcess(false, false)) throw TExitException();
  Run(std::move(task), pause);
  return true;
}

void TSyncProcessThread::Execute() {
  try {
    NameThreadForDebugging("TSyncProcessThread");
    PostInterfaceMessage(mtgMainWindow, MSG_ANIMATE_TRAY_ICON, 0, 0);
    PostInterfaceMessage(mtgMainWindow, MSG_ENABLE_ACTIVE_STATUS_TIMER, 0, 0);
    bool pause = false;
    for (;;) {
      if (Pass(pause)) continue;
      if (FProcess.TryEndScheduler()) break;
    }
    if (TSync* sync = SyncOrNull()) sync->ShowSummary();
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncProcessThread.Execute", &e);
    FProcess.TryEndScheduler();
    FProcess.SetActive(false);
  }
  PostInterfaceMessage(mtgMainWindow, MSG_ANIMATE_TRAY_ICON, 1, 0);
  PostInterfaceMessage(mtgMainWindow, MSG_ENABLE_ACTIVE_STATUS_TIMER, 0, 0);
  // Counted from its creation to the end of its work (the object itself
  // waits to be joined by the next start).
  --ThreadCount().SyncProcess;
}

// ==== TSyncProcess ======================================================================

TSyncProcess::TSyncProcess() = default;

TSyncProcess::~TSyncProcess() {
  std::unique_ptr<TSyncProcessThread> thread;
  {
    TLockGuard g(cs, ltLockForWrite);
    thread = std::move(FThread);
  }
  if (thread) {
    thread->Terminate();
    thread.reset();  // joins
  }
}

void TSyncProcess::SetActive(bool value) {
  if (FActive.exchange(value) == value) return;
  PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
}

bool TSyncProcess::TryEndScheduler() {
  TLockGuard g(cs, ltLockForWrite);
  if (FWake && !CheckStopProcess(false, false)) {
    FWake = false;
    return false;
  }
  FWake = false;
  SetActive(false);
  return true;
}

void TSyncProcess::Start(intptr_t handle) {
  try {
    if (!DBOrNull()) return;
    TDesktop* desktop = DesktopOrNull();
    if (!desktop || desktop->exitProgram) return;
    TLockGuard g(cs, ltLockForWrite);
    if (FActive) {
      // The scheduler looks again before it ends.
      FWake = true;
      return;
    }
    // The last scheduler has ended its loop: join it before the next.
    FThread.reset();
    FThread = std::make_unique<TSyncProcessThread>(*this, handle);
    FThread->Start();
  } catch (...) {
    TLog::AddCurrentException("TSyncProcess.Start");
  }
}

void TSyncProcess::Finish() {
  try {
    TSQLiteDB* db = DBOrNull();
    TRunState* state = RunStateOrNull();
    if (db && state && state->loggedIn()) {
      TDTaskTableHold hold(*db);
      db->SetStoppedForAllDTask();
    }
    // Running transfers are stopped also when the scheduler has ended
    // already (it ends at the stop flag, which is set before this).
    if (TSync* sync = SyncOrNull()) sync->ActiveTasks.StopDTasks();
    // The stop flag is set at the exit: plain sleeps, not the stop-checking
    // waits.
    const int64_t start = platform::Clock().SteadyMs();
    while (FActive && platform::Clock().SteadyMs() - start <= 10000) platform::Sleeper().SleepMs(500);
    if (FActive) return;
    // A scheduler that has left its loop is joined here, not left running
    // into the process's end.
    std::unique_ptr<TSyncProcessThread> ended;
    {
      TLockGuard g(cs, ltLockForWrite);
      if (!FActive) ended = std::move(FThread);
    }
    ended.reset();
  } catch (...) {
    TLog::AddCurrentException("TSyncProcess.Finish");
  }
}

void TSyncProcess::TakeSlot(TSyncTaskAction direction) {
  if (direction == staUpload)
    TakeSlotOf(USegmentsInLoad, csUSegments);
  else
    TakeSlotOf(DSegmentsInLoad, csDSegments);
}

void TSyncProcess::ReleaseSlot(TSyncTaskAction direction) {
  std::atomic<int32_t>& inLoad = direction == staUpload ? USegmentsInLoad : DSegmentsInLoad;
  int32_t n = inLoad.load();
  while (n > 0 && !inLoad.compare_exchange_weak(n, n - 1)) {
  }
}

bool TSyncProcess::ScheduleRetry(const TDownloadTask& task) {
  TUserOptions* options = OptionsOrNull();
  if (!options) return false;
  const bool upload = task.Action == staUpload;
  const int32_t retries = upload ? options->Upload.RetriesNumber : options->Download.RetriesNumber;
  const int32_t delay = upload ? options->Upload.RetryDelay : options->Download.RetryDelay;
  std::lock_guard<std::mutex> g(FRetryLock);
  TRetry& r = FRetries[{task.id, task.isFile}];
  ++r.failures;
  if (r.failures > retries) {
    r.dueMs = 0;
    return false;
  }
  r.dueMs = platform::Clock().SteadyMs() + static_cast<int64_t>(delay) * 1000;
  return true;
}

void TSyncProcess::ForgetRetries(int64_t id, bool isFile) {
  std::lock_guard<std::mutex> g(FRetryLock);
  FRetries.erase({id, isFile});
}

int TSyncProcess::PlannedRetries() const {
  std::lock_guard<std::mutex> g(FRetryLock);
  int n = 0;
  for (const auto& [key, r] : FRetries)
    if (r.dueMs != 0) ++n;
  return n;
}

bool TSyncProcess::IsRetryPlanned(int64_t id, bool isFile) const {
  std::lock_guard<std::mutex> g(FRetryLock);
  auto it = FRetries.find({id, isFile});
  return it != FRetries.end() && it->second.dueMs != 0;
}

int TSyncProcess::RestartDueTasks() {
  std::vector<std::pair<int64_t, bool>> due;
  int planned = 0;
  {
    std::lock_guard<std::mutex> g(FRetryLock);
    const int64_t now = platform::Clock().SteadyMs();
    for (auto& [key, r] : FRetries) {
      if (r.dueMs == 0) continue;
      if (r.dueMs <= now) {
        due.push_back(key);
        r.dueMs = 0;
      } else {
        ++planned;
      }
    }
  }
  for (const auto& [id, isFile] : due) {
    try {
      std::unique_ptr<TDownloadTask> task = TSyncList::GetDTask(isFile, id);
      // Only a task that is still failed: a user's stop or a deletion wins.
      if (task && task->Status == dtsError) StartDTask(*task, ptSync);
    } catch (...) {
      TLog::AddCurrentException("TSyncProcess.RestartDueTasks");
    }
  }
  return planned;
}
