/*
 * Turns the state of the running sync tasks into display text, using two kinds of worker threads.
 * The status thread loops: it builds its texts from the lists in Sync().ActiveTasks, hands them to
 * the handler through Synchronize, pauses, and suspends itself unless a wake-up came meanwhile.
 * Because it frees itself, other code reaches it through WakeIfAlive and StopIfAlive, which look
 * the pointer up in a locked set of live objects. The speed thread makes one pass and ends: it
 * measures snapshots made by GetCopy, stores the speeds in Sync().Process and derives the time
 * left from them.
 */
#include "sync/uStatusThreads.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uUserOptions.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "records/uDownloadTask.h"

namespace {

constexpr int32_t kCycleWaitMs = 500;
constexpr int32_t kCycleStepMs = 50;
constexpr double kMsPerDay = 86400000.0;

// Holds a list's shared lock for a scope.
template <class L>
class TListReadLock {
 public:
  explicit TListReadLock(L& list) : FList(list) { FList.RWLock(ltLockForRead); }
  ~TListReadLock() { FList.RWUnLock(ltLockForRead); }
  // A copy would release the same read lock a second time.
  TListReadLock(const TListReadLock&) = delete;
  TListReadLock& operator=(const TListReadLock&) = delete;

 private:
  L& FList;
};

// Halves go to the even neighbour (the default rounding mode).
int64_t RoundEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }
// 2.25 becomes 22.5, then 22, and returns as 2.2.
double RoundTenthsEven(double value) { return std::nearbyint(value * 10) / 10; }

// A TDateTime counts days, so half a day gives 43,200,000 ms. The order of the arguments does not
// matter; the result is never negative.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  return std::llround(std::fabs(a - b) * kMsPerDay);
}

// The text of a transfer direction: one named task, or the number of tasks.
std::string TransferText(TDTaskActiveList& active, int32_t count, const std::string& one,
                         const std::string& many) {
  TListReadLock<TDTaskActiveList> lock(active);
  // `count` was read before the lock was taken, so it can disagree with the list. With a count of
  // 1 and a list already empty, the text falls through to the numbered form instead of touching
  // element 0.
  if (count == 1 && active.Count() > 0) {
    const std::string& name = active.List()[0]->name;
    return name.empty() ? std::string() : one + " '" + name + "'";
  }
  if (count > 0) return FormatText(many, {count});
  return {};
}

// The text of one operation list; empty when the list is empty. `many` is
// used for more than one task when given.
std::string OperationText(TMyRefList<TSyncTask>& list, const std::string& file, const std::string& folder,
                          const std::string* many) {
  TListReadLock<TMyRefList<TSyncTask>> lock(list);
  int n = list.Count();
  if (n == 0) return {};
  // Without `many`, several tasks are shown by the name of the first alone.
  if (many && n > 1) return FormatText(*many, {n});
  const TSyncTask* first = list.List()[0];
  return FormatText(first->isFile ? file : folder, {first->name});
}

// The live status threads: a thread leaves the set as its destructor
// starts, under the lock, so whoever finds it here holds a whole object.
std::mutex GLiveStatusLock;
// Untyped pointers, since they are only compared as addresses and never followed.
std::set<const void*> GLiveStatusThreads;  // guarded by GLiveStatusLock

}  // namespace

// ---- TGetActiveStatusesThread --------------------------------------------------

TGetActiveStatusesThread::TGetActiveStatusesThread(bool createSuspended,
                                                   TGetActiveStatusesEvent event)
    : OnGetActiveStatusesEvent(std::move(event)) {
  ThreadCount().GetActiveStatuses.fetch_add(1);
  {
    std::lock_guard<std::mutex> g(GLiveStatusLock);
    GLiveStatusThreads.insert(this);
  }
  FreeOnTerminate = true;
  if (!createSuspended) {
    // Cleared before Start, so that a Wake arriving early is counted for another pass instead of
    // resuming a thread that already runs.
    FIdle = false;
    Start();  // last: a thread that ends at once frees this object
  }
}

TGetActiveStatusesThread::~TGetActiveStatusesThread() {
  {
    std::lock_guard<std::mutex> g(GLiveStatusLock);
    GLiveStatusThreads.erase(this);
  }
  ThreadCount().GetActiveStatuses.fetch_sub(1);
}

// `t` may point to an object already freed, so it is looked up before it is used. Holding the lock
// through Wake keeps the destructor waiting at its first step. Lock order: GLiveStatusLock, then
// FWakeLock. False means that nothing was woken.
bool TGetActiveStatusesThread::WakeIfAlive(TGetActiveStatusesThread* t) {
  std::lock_guard<std::mutex> g(GLiveStatusLock);
  if (!t || !GLiveStatusThreads.count(t) || t->Finished()) return false;
  t->Wake();
  return true;
}

void TGetActiveStatusesThread::StopIfAlive(TGetActiveStatusesThread* t) {
  std::lock_guard<std::mutex> g(GLiveStatusLock);
  if (!t || !GLiveStatusThreads.count(t)) return;
  // Started or woken, it sees the request and ends, freeing itself.
  t->Terminate();
  // Must follow Terminate: resumed first, the thread could run a whole pass and suspend again
  // before the request was set.
  t->Resume();
}

void TGetActiveStatusesThread::Wake() {
  bool resume = false;
  {
    std::lock_guard<std::mutex> g(FWakeLock);
    if (FIdle) {
      FIdle = false;
      resume = true;
    } else {
      // The thread is busy, so the wake-up is only noted. Three of them during one pass cause a
      // single further pass, not three.
      LatesCount.fetch_add(1);
    }
  }
  // Resume is remembered when it comes before the thread waits, so a wake-up
  // between its decision to suspend and its wait is not lost. Called without
  // the lock: a thread that ends at once frees itself, lock included.
  if (resume) Resume();
}

void TGetActiveStatusesThread::Execute() {
  try {
    NameThreadForDebugging("TGetActiveStatusesThread");
    while (!Terminated() && !CheckStopProcess(false, true)) {
      try {
        // Reset before the texts are built: a wake-up during the building then leaves the counter
        // above zero and forces another pass, which picks up the newer state.
        LatesCount.exchange(0);
        BuildTexts(Sync().ActiveTasks);
        CheckStopProcess(true, true);
        GetActiveStatusesEvent();
        TMyProc::MySleep(kCycleWaitMs, kCycleStepMs);
      } catch (const TExitException&) {
        return;
      } catch (...) {
        // A failed pass does not end the thread; it skips the rest of the pass and goes on to the
        // idle decision below.
        TLog::AddCurrentException("TGetActiveStatusesThread.Execute (1)");
      }
      bool idle;
      {
        std::lock_guard<std::mutex> g(FWakeLock);
        // The counter is read and FIdle set under the lock that Wake takes. Otherwise a wake-up
        // could fall between the two, raise the counter, and leave the thread suspended with work
        // pending.
        idle = LatesCount.load() == 0;
        if (idle) FIdle = true;
      }
      if (idle) SuspendSelf();
    }
  } catch (...) {
    TLog::AddCurrentException("TGetActiveStatusesThread.Execute (2)");
  }
}

void TGetActiveStatusesThread::BuildTexts(TActiveTasks& tasks) {
  auto t = Translation();
  const TSyncTranslation& s = t->SyncTranslation;
  otherStatusText.clear();
  uploadStatusText.clear();
  downloadStatusText.clear();
  errorStatusText.clear();

  uploadStatusText =
      TransferText(tasks.UActive, tasks.UCount.load(), s.uploading, s.uploadingCount_);
  CheckStopProcess(true, true);
  downloadStatusText =
      TransferText(tasks.DActive, tasks.DCount.load(), s.downloading, s.downloadingCount_);

  // Each list that holds tasks replaces the text of the lists before it.
  const struct {
    TMyRefList<TSyncTask>& list;
    const std::string& file;
    const std::string& folder;
    const std::string* many;
  } operations[] = {
      {tasks.Add, s.creatingFile, s.creatingFolder, nullptr},
      {tasks.Delete, s.deletingFile, s.deletingFolder, nullptr},
      {tasks.Rename, s.renamingFile, s.renamingFolder, nullptr},
      {tasks.Move, s.movingFile, s.movingFolder, &s.movingItem},
      {tasks.Restore, s.restoringFile, s.restoringFolder, &s.restoringItem},
  };
  for (const auto& op : operations) {
    CheckStopProcess(true, true);
    std::string text = OperationText(op.list, op.file, op.folder, op.many);
    // With tasks in both Add and Move, the Move text is the one that stays.
    if (!text.empty()) otherStatusText = std::move(text);
  }

  TListReadLock<TMyRefList<TSTaskError>> lock(tasks.Error);
  int errors = tasks.Error.Count();
  // A single error is shown with its name and reason, several only as a number.
  if (errors == 1) {
    const TSTaskError* record = tasks.Error.List()[0];
    if (CheckObject(record))
      errorStatusText = FormatText(s.unableToSync, {record->name}) + "; " + record->text;
  } else if (errors > 1) {
    errorStatusText = FormatText(s.countwarnsfound, {errors});
  }
}

void TGetActiveStatusesThread::GetActiveStatusesEvent() {
  // Synchronize returns after the handler has run, so the texts do not change while it reads them.
  // The list locks of BuildTexts are released by then, and an exception from the handler is logged
  // here without reaching Execute.
  Synchronize([this] {
    try {
      if (OnGetActiveStatusesEvent) OnGetActiveStatusesEvent(this);
    } catch (...) {
      TLog::AddCurrentException("TGetActiveStatusesThread.GetActiveStatusesEvent");
    }
  });
}

// ---- GetCopy ----------------------------------------------------------------------

std::optional<TDownloadTaskSnapshots> GetCopy(TDTaskActiveList* list) {
  TDownloadTaskSnapshots result;
  // No list gives an empty result, which differs from the nullopt of a failure.
  if (!list) return result;
  try {
    TListReadLock<TDTaskActiveList> listLock(*list);
    for (int i = 0; i < list->Count(); ++i) {
      CheckStopProcess(true, true);
      TDownloadTask* task = list->List()[i].get();
      if (!task) continue;
      CheckStopProcess(true, true);
      TLockGuard taskLock(task->cs, ltLockForRead);
      // Skipped tasks give no snapshot, so MeasureSpeed does not subtract their loaded size from
      // the remaining total.
      if (task->Status == dtsError || task->Status == dtsDeleted) continue;
      auto copy = std::make_unique<TDownloadTask>();
      copy->id = task->id;
      copy->isFile = task->isFile;
      copy->Status = task->Status.load();
      copy->LoadSize = task->LoadSize;
      // Other readers may hold the task's shared lock as well.
      TDateTime now = Now();
      // Taking a copy also updates the live task: the time since TimeStart moves into Elapsed,
      // then TimeStart restarts at `now`, so the next copy adds only newer time. The addition has
      // to come first, as it needs the old TimeStart.
      std::atomic_ref<int64_t>(task->Elapsed).fetch_add(MilliSecondsBetween(now, task->TimeStart));
      task->TimeStart = now;
      copy->Elapsed = std::atomic_ref<int64_t>(task->Elapsed).load();
      copy->TimeStart = task->TimeStart;
      copy->TimeNow = task->TimeNow;
      copy->SizeNow = task->SizeNow;
      result.Add(std::move(copy));
    }
  } catch (...) {
    TLog::AddCurrentException("TGetSpeedStatusesThread.GetCopy");
    return std::nullopt;
  }
  return result;
}

// ---- TGetSpeedStatusesThread ------------------------------------------------------

namespace {

struct TDirectionSpeed {
  std::string text;
  int64_t leftTime = 0;
};

// The speed of one direction in KB/s (the sum over its loading snapshots);
// `remaining` loses what each snapshot has loaded. False when no snapshot
// could be made.
bool MeasureSpeed(TDTaskActiveList& active, int64_t& remaining, double& sum, const TUploadOptions* limit) {
  sum = 0;
  std::optional<TDownloadTaskSnapshots> snapshots = GetCopy(&active);
  if (!snapshots) return false;
  TDateTime now = Now();
  for (auto& snap : *snapshots) {
    // Subtracted for each snapshot, whether it is loading or not.
    remaining -= snap->LoadSize;
    if (snap->Status == dtsLoading) {
      // Saved through the copy, after GetCopy has released the list and task locks.
      snap->Save(ptSync, {dtpElapsed}, false);
      double speed = 0;
      int64_t ms = MilliSecondsBetween(snap->TimeNow, now);
      // The check on `ms` prevents a division by zero. For example, a SizeNow of 512000 over 2000
      // ms is 500 KB in 2 s, a speed of 250.0.
      if (snap->Elapsed != 0 && ms > 0)
        speed = RoundTenthsEven((snap->SizeNow / 1024.0) / (ms / 1000.0));
      sum += speed;
    }
    // Applied after each snapshot, so the running sum never leaves the loop above the limit. With
    // a MaxSpeed of 102400, a sum of 130 KB/s is cut to 100.
    if (limit && limit->ToLimitSpeed && sum * 1024 > limit->MaxSpeed) sum = limit->MaxSpeed / 1024;
  }
  return true;
}

std::string SpeedText(double curSpeed, int64_t leftMs) {
  return " (" + TMyProc::FloatToStr2(curSpeed) + " " + Translation()->SyncTranslation.kbsec +
         ", " + TMyProc::MilliSecondsToText(leftMs) + " left)";
}

}  // namespace

TGetSpeedStatusesThread::TGetSpeedStatusesThread() {
  ThreadCount().GetSpeedStatuses.fetch_add(1);
  FreeOnTerminate = true;
}

TGetSpeedStatusesThread::~TGetSpeedStatusesThread() {
  ThreadCount().GetSpeedStatuses.fetch_sub(1);
}

void TGetSpeedStatusesThread::Execute() {
  try {
    NameThreadForDebugging("TGetSpeedStatusesThread");
    if (CheckStopProcess(false, true)) return;
    uploadLeftTime = 0;
    downloadLeftTime = 0;
    TActiveTasks& tasks = Sync().ActiveTasks;
    TSyncProcess& process = *Sync().Process;

    // Read once, so the test and the estimate use the same count. With no uploads, UCurSpeed keeps
    // its last value.
    if (int32_t n = tasks.UCount.load(); n > 0) {
      int64_t remaining = tasks.USummSize.load();
      double sum = 0;
      // A failed measurement leaves `sum` at 0, so the speed test below fails and "error" is not
      // overwritten.
      if (!MeasureSpeed(tasks.UActive, remaining, sum, &Options().Upload)) uploadSpeedText = "error";
      process.UCurSpeed = sum;
      // The first measured speed seeds an average that is not yet positive; without it no time
      // left could be computed.
      if (process.UAvgSpeed <= 0 && sum > 0) process.UAvgSpeed = process.UCurSpeed.load();
      double avg = process.UAvgSpeed, cur = process.UCurSpeed;
      if (avg > 0 && cur > 0.1) {
        // Milliseconds for the bytes plus 60 ms per task: 1048576 bytes at an average of 512 KB/s
        // with 3 tasks give 2000 + 180 = 2180.
        uploadLeftTime = RoundEven(remaining * 1000.0 / (avg * 1024)) + RoundEven(n * 600 / 10.0);
        uploadSpeedText = SpeedText(cur, uploadLeftTime);
      }
    }

    if (int32_t n = tasks.DCount.load(); n > 0) {
      int64_t remaining = tasks.DSummSize.load();
      double sum = 0;
      if (!MeasureSpeed(tasks.DActive, remaining, sum, nullptr)) downloadSpeedText = "error";
      process.DCurSpeed = sum;
      double avg = process.DAvgSpeed, cur = process.DCurSpeed;
      if (avg > 0 && cur >= 0.1) {
        // As for uploads, but with 18.75 ms per task: 2 tasks add 37.5, rounded to 38, and 6 add
        // 112.5, rounded to 112.
        downloadLeftTime = RoundEven(remaining * 1000.0 / (avg * 1024)) + RoundEven(n * 300 / 16.0);
        downloadSpeedText = SpeedText(cur, downloadLeftTime);
      }
    }
  } catch (...) {
    TLog::AddCurrentException(" TGetSpeedStatusesThread.Execute");
  }
}
