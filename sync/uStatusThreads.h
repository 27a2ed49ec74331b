// The threads that compose the activity texts of the status-bar window away
// from the main thread:
// - TGetActiveStatusesThread, long-lived: rebuilds the upload, download,
//   other-operation and error texts whenever it is woken, hands them to the
//   main thread, then suspends itself until the next wake-up.
// - TGetSpeedStatusesThread, one measurement: the current transfer speeds
//   and the estimated time left; its end handler reads the results.
// Both read the synchronisation engine's active tasks (Sync().ActiveTasks).
//
// Threading: the texts of the status thread are written by the thread and
// read on the main thread inside OnGetActiveStatusesEvent, while the thread
// waits for it. The speed thread's results are read in its end handler.
// Wake may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/uMyObjects.h"
#include "platform/Thread.h"
#include "sync/uActiveTasks.h"

class TDownloadTask;
class TActiveTasks;

class TGetActiveStatusesThread : public platform::TThread {
 public:
  using TGetActiveStatusesEvent = std::function<void(TGetActiveStatusesThread*)>;

  // Frees itself when it ends. Counted in ThreadCount().GetActiveStatuses.
  TGetActiveStatusesThread(bool createSuspended, TGetActiveStatusesEvent event);
  ~TGetActiveStatusesThread() override;

  // Starts the thread or resumes it when it suspended itself; a wake-up
  // that arrives while a cycle runs makes it run exactly one more cycle.
  void Wake();

  // The thread frees itself when it ends (also on the program's stop), so
  // its owner reaches it only through these: they do nothing once it has
  // gone. WakeIfAlive is false then.
  static bool WakeIfAlive(TGetActiveStatusesThread* t);
  static void StopIfAlive(TGetActiveStatusesThread* t);

  std::string otherStatusText;
  std::string uploadStatusText;
  std::string downloadStatusText;
  std::string errorStatusText;
  // Wake-ups that arrived while a cycle ran.
  std::atomic<int32_t> LatesCount{0};
  bool UpdateSpeed = true;
  // Runs on the main thread with this thread after every cycle.
  TGetActiveStatusesEvent OnGetActiveStatusesEvent;

 protected:
  void Execute() override;

 private:
  void BuildTexts(TActiveTasks& tasks);
  void GetActiveStatusesEvent();

  std::mutex FWakeLock;
  bool FIdle = true;  // guarded by FWakeLock: suspended, or about to be
};

class TGetSpeedStatusesThread : public platform::TThread {
 public:
  // Created suspended; frees itself when it ends. Counted in
  // ThreadCount().GetSpeedStatuses, so that at most one is started.
  TGetSpeedStatusesThread();
  ~TGetSpeedStatusesThread() override;

  std::string uploadSpeedText;
  std::string downloadSpeedText;
  int64_t uploadLeftTime = 0;    // milliseconds
  int64_t downloadLeftTime = 0;  // milliseconds

 protected:
  void Execute() override;
};

// Snapshots of the live transfers of `list` (id, isFile, Status, LoadSize,
// Elapsed, TimeStart, TimeNow, SizeNow), leaving out failed and deleted
// ones. Moves each task's elapsed-time
// bookkeeping forward (Elapsed += time since TimeStart; TimeStart = now).
// None after a failure (logged unless silent); an empty list for no list.
using TDownloadTaskSnapshots = TMyList<TDownloadTask>;
std::optional<TDownloadTaskSnapshots> GetCopy(TDTaskActiveList* list);
