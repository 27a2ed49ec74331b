// TLoadProcess: a transfer process, the owner of the transfer tasks of one
// kind and of the counters that limit and measure them, and of its two
// service queues (transfer/uTransferQueues.h). Three kinds:
// - TSyncProcess, the one process of synchronisation (Sync().Process): it
//   runs the sync transfer scheduler, a thread that takes ready transfer
//   tasks from the database one at a time, starts them within the job
//   limits, restarts failed ones after their retry delay, shows the sync
//   summary and ends when nothing is ready and nothing runs;
// - TUploadProcess and TDownloadProcess, of the manual upload and download
//   lists (TUpload, TDownload).
//
// Limits: at most 20 upload and 16 download file threads (StartLoad); each
// segment request holds one of the kTransferSlots slots of its process and
// direction (TakeSlot, ReleaseSlot).
//
// Threading: counters are atomics; Start and the scheduler's creation are
// one step under `cs`; the slots are taken under their direction's lock, so
// a count never passes the limit. The retry schedule has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/uDateTime.h"
#include "foundation/uRWLock.h"
#include "records/uDownloadTask.h"
#include "transfer/uTransferQueues.h"

class TSyncProcessThread;

class TLoadProcess {
 public:
  static constexpr int32_t kTransferSlots = 8;
  static constexpr int32_t kMaxUploadFileThreads = 20;
  static constexpr int32_t kMaxDownloadFileThreads = 16;

  TLoadProcess();
  virtual ~TLoadProcess();
  TLoadProcess(const TLoadProcess&) = delete;
  TLoadProcess& operator=(const TLoadProcess&) = delete;

  virtual void SetActive(bool value) = 0;
  bool GetActive() const { return FActive.load(); }

  // ---- Service queues
  // Ids of 0 or below queue nothing.
  void AddToCancelUploadQueue(const std::string& name, bool store, int64_t id);
  // The stored cancellations and finished-download notices, queued again
  // (after sign-in).
  void ResumeCancelUploadQueue();
  // With `stored` the notice's row is written already (in the caller's
  // commit): it is only queued.
  void AddToDownloadFinishedQueue(int64_t id, bool stored = false);
  TCancelUploadFileQueue& CancelUploadFileQueue() { return *FCancelQueue; }
  TDownloadFinishedQueue& DownloadFinishedQueue() { return *FFinishedQueue; }

  // ---- Transfer slots: waits (in steps that see the program's stop) while
  // all slots of the direction are taken, then takes one. Raises the silent
  // exit exception when the program stops meanwhile.
  virtual void TakeSlot(TSyncTaskAction direction);
  virtual void ReleaseSlot(TSyncTaskAction direction);

  // KB per second.
  std::atomic<double> UCurSpeed{0};
  std::atomic<double> UAvgSpeed{0};
  std::atomic<double> DCurSpeed{0};
  std::atomic<double> DAvgSpeed{0};

  std::atomic<int32_t> SegmentsInLoad{0};
  std::atomic<int32_t> busyJobs{0};
  std::atomic<int32_t> stopingJobs{0};
  // Bytes still to download for the running downloads.
  std::atomic<int64_t> NeedSpace{0};
  TMyCriticalSection cs;
  TMyCriticalSection csSegments;

 protected:
  std::atomic<bool> FActive{false};
  static void TakeSlotOf(std::atomic<int32_t>& inLoad, TMyCriticalSection& lock);

 private:
  std::unique_ptr<TCancelUploadFileQueue> FCancelQueue;
  std::unique_ptr<TDownloadFinishedQueue> FFinishedQueue;
};

class TSyncProcess : public TLoadProcess {
 public:
  TSyncProcess();
  ~TSyncProcess() override;

  // Stores a changed value and asks the main window to refresh the folder
  // status.
  void SetActive(bool value) override;
  // Starts the scheduler unless it runs.
  void Start(intptr_t handle);
  // At the exit: ready and failed tasks become stopped (one database
  // update), the running ones are asked to stop (whether the scheduler
  // still runs or not), and the scheduler is waited for, at most 10 s in
  // steps of 500 ms.
  void Finish();

  void TakeSlot(TSyncTaskAction direction) override;
  void ReleaseSlot(TSyncTaskAction direction) override;

  // ---- Restarts of failed transfers
  // Remembers a failure of the task; while it has failed fewer times than
  // the direction's RetriesNumber, it is started again RetryDelay seconds
  // later. False when no restart is planned.
  bool ScheduleRetry(const TDownloadTask& task);
  // Forgets the failures of a task (it finished or went).
  void ForgetRetries(int64_t id, bool isFile);
  // Starts the tasks whose delay has passed; answers how many restarts
  // remain planned.
  int RestartDueTasks();
  int PlannedRetries() const;
  bool IsRetryPlanned(int64_t id, bool isFile) const;

  std::atomic<int32_t> busyUJobs{0};
  std::atomic<int32_t> busyDJobs{0};
  std::atomic<int32_t> USegmentsInLoad{0};
  std::atomic<int32_t> DSegmentsInLoad{0};
  std::atomic<int64_t> ULoadSize{0};
  std::atomic<int64_t> DLoadSize{0};
  std::atomic<TDateTime> UStartTime{TDateTime{}};
  std::atomic<TDateTime> DStartTime{TDateTime{}};
  TMyCriticalSection csUSegments;
  TMyCriticalSection csDSegments;
  // How many tasks the scheduler has handed to file threads or finished at
  // once (for statistics and benchmarks).
  std::atomic<int64_t> StartedTasks{0};

 private:
  friend class TSyncProcessThread;
  struct TRetry {
    int32_t failures = 0;
    int64_t dueMs = 0;  // steady clock; 0: not planned
  };
  mutable std::mutex FRetryLock;
  std::map<std::pair<int64_t, bool>, TRetry> FRetries;  // guarded by FRetryLock
  // The last scheduler, joined before the next is made; guarded by cs.
  std::unique_ptr<TSyncProcessThread> FThread;
  // Work arrived while the scheduler ran: it looks again before it ends.
  bool FWake = false;  // guarded by cs
  // Called by the scheduler when it has nothing left: ends it (false)
  // unless work arrived meanwhile.
  bool TryEndScheduler();
};

class TUploadProcess : public TLoadProcess {
 public:
  void SetActive(bool value) override { FActive = value; }
};

class TDownloadProcess : public TLoadProcess {
 public:
  void SetActive(bool value) override { FActive = value; }
};
