// The file thread of a transfer task and the one interface through which the
// upload and the download plug their work into it.
//
// TFileThread is the part both directions share: made for a running task
// (StartLoad), it counts itself (UploadFile or DownloadFile and the process's
// jobs), puts the task into the active-task list of its direction, marks it
// loading, runs the direction's IFileTransfer, and then finishes the task
// (SetLoaded), hands a failure to it (HandleError) or, when the task was
// stopped, leaves it stopped. When it ends it takes the task out of the
// active list and undoes its counts.
//
// IFileTransfer carries the bytes: planning, segment threads (which take
// the process's transfer slots), the service exchange. The engine's own
// maker (MakeFileTransfer) makes the upload's or the download's by the
// task's direction; tests install scripted ones (SetFileTransferMaker).
//
// Ownership: the thread shares the task (std::shared_ptr) with the active
// list and with whoever found it there; it frees itself when it ends.
//
// Threading: Run is called on the file thread; it polls task.Stopped() and
// the program's stop between steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Thread.h"
#include "records/uDownloadTask.h"

class TFileThread;

class IFileTransfer {
 public:
  virtual ~IFileTransfer() = default;
  // Transfers the file of thread.Task(). Returns when it is done, or early
  // when the task was stopped; raises on failure (the thread hands the
  // error to the task) and the silent exception when the program stops.
  virtual void Run(TFileThread& thread) = 0;
  // The flag handed with a failure to the task (HandleError): an upload
  // that ran out of space on a free account.
  virtual bool ErrorFlag() const { return false; }
};

// Makes the transfer of a task (by its Action); none: not available.
using TFileTransferMaker = std::function<std::unique_ptr<IFileTransfer>(const TDownloadTask& task,
                                                                        TProcessType processType)>;
// Installs a test's maker (null: back to the engine's own) and returns the
// one it replaces (the engine's own when none was installed); before the
// scheduler runs.
TFileTransferMaker SetFileTransferMaker(TFileTransferMaker maker);

// Claims a sync task the scheduler read as ready, under the transfer-task
// table hold a deletion or a stop takes to look for the running transfer, so
// that either sees the other: its stored row must still be that ready one
// (`gone` otherwise), `list` (if any) lists it as running and may refuse,
// and it is marked loading. False when not claimed (nothing changed).
bool ClaimReadySyncTask(TDownloadTask& task, bool& gone, const std::function<bool()>& list = {});

class TFileThread : public platform::TThread {
 public:
  // Starts the file thread of the task: false when no transfer can be made
  // for it, or when the same task runs already (nothing started then). A
  // sync task deleted or stopped since it was read is not started either,
  // and counts as handled (true).
  static bool Launch(std::shared_ptr<TDownloadTask> task, TProcessType processType, intptr_t handle);

  TDownloadTask& Task() { return *FTask; }
  const std::shared_ptr<TDownloadTask>& SharedTask() const { return FTask; }
  TProcessType ProcessType() const { return FProcessType; }
  intptr_t SourceHandle() const { return FHandle; }
  ~TFileThread() override;

 protected:
  void Execute() override;

 private:
  TFileThread(std::shared_ptr<TDownloadTask> task, TProcessType processType, intptr_t handle,
              std::unique_ptr<IFileTransfer> transfer);
  // Counts the job and lists the task; false (undone) for a duplicate, or
  // for a sync task whose stored row is no longer ready (`gone`).
  bool Enter(bool& gone);
  void Leave();

  std::shared_ptr<TDownloadTask> FTask;  // set at creation, let go last
  const TProcessType FProcessType;
  const intptr_t FHandle;
  std::unique_ptr<IFileTransfer> FTransfer;
  bool FEntered = false;
};
