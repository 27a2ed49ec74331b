#include "transfer/uFileThread.h"

#include "transfer/uDownloadTaskOps.h"

#include <mutex>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uRWLock.h"
#include "localdb/uDB.h"
#include "model/uProgramUpdate.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "transfer/uLoadProcess.h"
#include "transfer/uTransfer.h"

namespace {

std::mutex GMakerLock;

// A test's scripted maker; empty: the engine's own transfers.
TFileTransferMaker& MakerSlot() {
  static TFileTransferMaker maker;  // guarded by GMakerLock
  return maker;
}

TFileTransferMaker Maker() {
  std::lock_guard<std::mutex> g(GMakerLock);
  if (!MakerSlot()) return MakeFileTransfer;
  return MakerSlot();
}

std::atomic<int32_t>& FileCounter(const TDownloadTask& task) {
  return task.Action == staUpload ? ThreadCount().UploadFile : ThreadCount().DownloadFile;
}

TSyncHistoryTaskAction ListOf(const TDownloadTask& task) {
  return task.Action == staUpload ? shtaUploaded : shtaDownloaded;
}

// The process of the kind (none for the program update).
TLoadProcess* ProcessOf(TProcessType p) {
  switch (p) {
    case ptSync: {
      TSync* sync = SyncOrNull();
      return sync ? sync->Process.get() : nullptr;
    }
    case ptUpload: {
      TUpload* upload = UploadOrNull();
      return upload ? upload->Process.get() : nullptr;
    }
    case ptDownload: {
      TDownload* download = DownloadOrNull();
      return download ? download->Process.get() : nullptr;
    }
    default:
      return nullptr;
  }
}

// The sync task's stored row is still the ready one the scheduler read.
bool StillReady(const TDownloadTask& task) {
  try {
    std::unique_ptr<TDownloadTask> row = DB().GetDTaskById(task.id, task.isFile);
    return row && row->Status == dtsReady && row->Action == task.Action;
  } catch (...) {
    TLog::AddCurrentException("TFileThread.StillReady");
    return false;
  }
}

}  // namespace

TFileTransferMaker SetFileTransferMaker(TFileTransferMaker maker) {
  std::lock_guard<std::mutex> g(GMakerLock);
  TFileTransferMaker previous = std::exchange(MakerSlot(), std::move(maker));
  if (!previous) previous = MakeFileTransfer;
  return previous;
}

bool ClaimReadySyncTask(TDownloadTask& task, bool& gone, const std::function<bool()>& list) {
  TDTaskTableHold hold(DB());
  if (!StillReady(task)) {
    gone = true;
    return false;
  }
  if (list && !list()) return false;
  // Loading under the same hold: a deletion or stop once it is let go finds
  // the task claimed, and its status is not written over.
  TLockGuard g(task.cs, ltLockForWrite);
  task.Status = dtsLoading;
  task.Save(ptSync, {dtpStatus});
  return true;
}

TFileThread::TFileThread(std::shared_ptr<TDownloadTask> task, TProcessType processType, intptr_t handle,
                         std::unique_ptr<IFileTransfer> transfer)
    : FTask(std::move(task)), FProcessType(processType), FHandle(handle), FTransfer(std::move(transfer)) {
  ++FileCounter(*FTask);
}

TFileThread::~TFileThread() {
  try {
    Leave();
  } catch (...) {
    TLog::AddCurrentException("TFileThread.Destroy");
  }
  std::atomic<int32_t>& counter = FileCounter(*FTask);
  // Whoever waits for the count to reach zero may free the runtime next: what
  // this thread holds goes before it counts itself out.
  FTransfer.reset();
  FTask.reset();
  --counter;
}

bool TFileThread::Enter(bool& gone) {
  TLoadProcess* process = ProcessOf(FProcessType);
  if (FProcessType == ptSync) {
    // The sync process may already be gone when the engine stops.
    if (!process) return false;
    auto* sync = static_cast<TSyncProcess*>(process);
    std::atomic<int32_t>& busy = FTask->Action == staUpload ? sync->busyUJobs : sync->busyDJobs;
    ++busy;
    // A deletion or a stop since the scheduler read the task found no
    // running transfer and changed the stored row only: this one would run
    // on for a task gone (an upload's session would hold the name on the
    // service).
    bool duplicate = false;
    const auto list = [&] {
      duplicate = !Sync().ActiveTasks.AddDTask(ListOf(*FTask), FTask);
      return !duplicate;
    };
    if (!ClaimReadySyncTask(*FTask, gone, list)) {
      --busy;
      if (duplicate) TLog::AddText("Duplicate transfer task " + std::to_string(FTask->id), "TFileThread.Create");
      return false;
    }
  } else if (process) {
    ++process->busyJobs;
  }
  FEntered = true;
  return true;
}

void TFileThread::Leave() {
  if (!FEntered) return;
  FEntered = false;
  // A stopped task rests as stopped, ready to be started again.
  if (FTask->Status == dtsStoping && !CheckStopProcess(false, false)) SetDTaskStatus(*FTask, FProcessType, dtsStoped);
  TLoadProcess* process = ProcessOf(FProcessType);
  if (FProcessType == ptSync) {
    auto* sync = static_cast<TSyncProcess*>(process);
    // Also while the program stops: the exit waits for these lists to empty.
    if (TSync* engine = SyncOrNull()) engine->ActiveTasks.DeleteDTaskById(ListOf(*FTask), FTask->isFile, FTask->id, FTask.get());
    if (sync) --(FTask->Action == staUpload ? sync->busyUJobs : sync->busyDJobs);
  } else if (process) {
    --process->busyJobs;
  }
}

bool TFileThread::Launch(std::shared_ptr<TDownloadTask> task, TProcessType processType, intptr_t handle) {
  if (!task) return false;
  std::unique_ptr<IFileTransfer> transfer = Maker()(*task, processType);
  if (!transfer) return false;
  // Freed by itself once started; here until then.
  std::unique_ptr<TFileThread> thread(new TFileThread(std::move(task), processType, handle, std::move(transfer)));
  thread->FTask->TimeStart = Now();
  bool gone = false;
  if (!thread->Enter(gone)) return gone;
  // Loading before the scheduler reads again, so it never takes the task
  // twice (a sync task is marked so as it is listed).
  if (processType != ptSync) SetDTaskStatus(*thread->FTask, processType, dtsLoading);
  thread->FreeOnTerminate = true;
  TFileThread* raw = thread.release();
  raw->Start();
  return true;
}

void TFileThread::Execute() {
  NameThreadForDebugging(FTask->Action == staUpload ? "TUploadFileThread" : "TDownloadFileThread");
  try {
    CheckStopProcess(true, false);
    FTask->CheckStopped();
    if (FProcessType == ptUpdate) UpdateDownloadStarted();
    FTransfer->Run(*this);
    CheckStopProcess(true, false);
    if (FProcessType == ptUpdate) UpdateCheckDownloadedArchive(*FTask);
    if (!FTask->Stopped()) {
      SetDTaskLoaded(*FTask, FProcessType, FHandle);
    } else if (FTask->Action == staUpload && FTask->UploadId > 0 && FTask->Status.load() != dtsLoaded) {
      // Ran to its end while stopped or deleted: no task takes what the
      // service made of it.
      TLog::AddText("id=" + std::to_string(FTask->id) + ": upload " + std::to_string(FTask->UploadId) +
                        " ended with its task stopped (" + std::to_string(static_cast<int>(FTask->Status.load())) +
                        "); " + FTask->name,
                    "TFileThread.Execute");
    }
  } catch (const TEmptyException&) {
    // Stopped: the task rests as it is.
  } catch (const std::exception& e) {
    try {
      HandleDTaskError(*FTask, FProcessType, e, FHandle, FTransfer->ErrorFlag());
    } catch (const std::exception& inner) {
      if (*inner.what() != '\0') TLog::AddException("TFileThread.Execute", &inner);
    }
  } catch (...) {
    TLog::AddCurrentException("TFileThread.Execute");
  }
}
