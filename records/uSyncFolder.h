// TSyncFolder: one synchronised folder, a local folder held in step with a
// folder of the account on the service. It keeps the folder's identity and
// status, its row, its file-system monitor, the events the program expects to
// cause itself (IgnoreEvents), its locks, and the desktop integration of the
// folder (settings store, badges, reserved sub-folders, premium shortcut).
//
// A folder is top-level (ParentID 0) or a sub-folder (ParentID: the ID of the
// top-level folder it belongs to), the nested folder of a folder shortcut.
//
// Ownership: the engine's folder list holds one object per folder, shared
// (std::shared_ptr). A look-up hands out a shared pointer; whoever works with
// a folder outside the list's lock keeps that pointer for as long, so a folder
// broken meanwhile is freed only once its last holder lets go.
//
// Like the sync task, the folder's data lives here; the engine's operations on
// a folder (synchronising, pausing, moving, breaking, its rows) are in
// sync/uSyncFolderOps.h.
//
// Threading: the identity (ID, ParentID) is set before the folder is shared;
// PCFolder and Name change only under CS while the folder is paused (its
// monitor stopped); the status and the flags are atomics. The locks:
//   csSTasks           the folder's task lock: a whole analysis or queue pass
//                      (lock order: foundation/uLockOrder.h; never taken on
//                      the main thread). Take it with TFolderTaskLock.
//   csSyncQueueThread  the event-queue worker while it handles events, a
//                      finishing download while it renames its file into place,
//                      a finished new file's upload while its task takes the
//                      service's id, and the history poller while it applies a
//                      rename or move.
//                      Take it with TSyncQueueThreadLock; the file threads
//                      take it shared (TSyncQueueThreadShare): they exclude
//                      the others, not each other.
//   csSynchronizeSTask a walk of Synchronize from a task of this folder.
//   csDTasks           starting and replacing the folder's transfer tasks.
//   CS                 the cached root task, path changes, the existence
//                      check and the row's save by the history poller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uIgnoreEvents.h"
#include "foundation/uRWLock.h"
#include "records/uSyncTask.h"

namespace platform {
class TThread;
}

// The file-system monitor of one synchronised folder: it reports the changes
// below the folder to the folder's event handler, which drops the events the
// program caused itself and queues the others. Made by the interface
// controller (the model services' CreateFolderMonitor); the folder holds it
// while it is not paused. Start and Stop are called by the folder's owner
// threads, one at a time; the reports come on the monitor's own thread.
class IFolderMonitor {
 public:
  virtual ~IFolderMonitor() = default;
  virtual void Start() = 0;
  // Stops reporting; may block until the monitor's thread has ended.
  virtual void Stop() = 0;
  // Returns once every change made below the folder before the call has
  // been handled (queued or dropped as the program's own), or false when
  // that did not happen within timeoutMs. Never from the monitor's thread,
  // nor holding what its handler takes (the queue's transaction, csQueue,
  // the folder's task lock).
  virtual bool CatchUp(int64_t /*timeoutMs*/) { return false; }
  // Whether a change the kernel has told so far, not handled yet, names the
  // item at the path (of that kind). Does not wait for the handler, so it may
  // be asked holding what the handler takes. False when it could not tell.
  virtual bool Unhandled(const std::string& /*path*/, bool /*isFile*/, int64_t /*timeoutMs*/) { return false; }
};

// Stored as its ordinal in the folder row; values may never change.
enum TSyncFolderStatus : uint8_t {
  sfsNew = 0,
  sfsAnalyzing = 1,
  sfsAnalyzed = 2,
  sfsSynced = 3,
  sfsError = 4,
  sfsDeleted = 5,
  sfsMoving = 6,
  sfsNewReanalize = 7
};

// What to do with a local item whose service copy was deleted. Stored in
// "options.xml" as its number.
// sdlLater is never stored: the delete question was not answered (closed,
// failed, or no interface to show it), and the deletion waits for the next
// time it is asked.
enum TSyncDeleteLocal : uint8_t { sdlYes = 0, sdlAsk = 1, sdlNo = 2, sdlRestore = 3, sdlLater = 4 };

// Window messages about a folder (to the main window).
constexpr int MSG_OPEN_LOGIN_FORM = 0x407;
constexpr int MSG_SYNC_FOLDER_MISSING = 0x419;
constexpr int MSG_UPDATE_SFOLDER_STATUS = 0x41B;

// The filter of a folder's sync-task query: the members of Params name the
// conditions that apply (stpParentId, stpStatus, stpIsFile, stpStopType,
// stpDTaskId); Count above 0 limits the rows.
struct TSTaskFilter {
  TSTPSet Params = 0;
  TSTSSet Statuses = 0;
  int Count = 0;
  int64_t ParentId = 0;
  bool IsFile = true;
  TSyncStopType StopType = sstNone;
  int64_t DTask_id = 0;
};

// The filter of a folder's transfer-task query, as the database reads it.
struct TDTaskFilter {
  TDTPSet Params = 0;
  TDTSSet Statuses = 0;
  int64_t ParentId = 0;
  bool IsFile = true;
  TSyncTaskAction Action = staNone;
  int Limit = 0;
  bool DoNotOrder = false;
};

class TSyncFolder {
 public:
  TSyncFolder();
  ~TSyncFolder();
  TSyncFolder(const TSyncFolder&) = delete;
  TSyncFolder& operator=(const TSyncFolder&) = delete;

  // ---- Identity and row
  int64_t ID = 0;  // the service folder id
  std::string Name;
  std::string PCFolder;  // the local folder, no trailing "/"
  std::string AccountFolder;
  int64_t ParentID = 0;       // 0: top-level
  int64_t siteSHId = -1;      // last processed change-history id
  std::string HistoryUpdateHash;
  std::string mappedDrive;    // from the old state file
  std::string DTasksFileName, DTasksPath, STasksFileName, STasksPath;

  // ---- State
  std::atomic<TSyncFolderStatus> prevStatus{sfsNew};  // the status before a move
  std::atomic<bool> FIsLocked{false};
  std::atomic<bool> QueueInProcess{false};         // its event-queue worker runs
  std::atomic<bool> CheckHistoryInProcess{false};  // a history pass of it runs
  std::atomic<bool> isNeedAdministratorRightShown{false};
  std::atomic<bool> startSyncActive{false};        // a walk from its root task runs
  std::atomic<int64_t> lastTimeAdministratorRightShown{0};
  std::atomic<int32_t> SubAnalysis{0};
  std::atomic<TSyncDeleteLocal> DeleteOnLocal{sdlAsk};

  // ---- Locks (see the header)
  TMyCriticalSection CS;
  TMyCriticalSection csSyncQueueThread;
  TMyCriticalSection csQueue;
  TMyCriticalSection csDTasks;
  TMyCriticalSection csSTasks;
  TMyCriticalSection csDTasksFile;
  TMyCriticalSection csSTasksFile;
  TMyCriticalSection csSynchronizeSTask;

  // The events the program expects to cause in this folder.
  std::unique_ptr<TIgnoreEvents> IgnoreEvents;
  // The file-system monitor; none while stopped. Guarded by CS.
  std::shared_ptr<IFolderMonitor> MonitorThread;

  // ---- Status
  TSyncFolderStatus GetStatus() const { return FStatus.load(); }
  // A changed status is stored and posted to the main window
  // (MSG_UPDATE_SFOLDER_STATUS with the ID, high half first).
  void SetStatus(TSyncFolderStatus value);
  bool IsDeleted() const { return GetStatus() == sfsDeleted; }
  bool IsTopLevel() const { return ParentID == 0; }

  // ---- Pause (the engine's SetPaused, sync/uSyncFolderOps.h, stops and
  // starts the monitor)
  bool GetPaused() const { return FPaused.load(); }
  // Stores the flag; true when it changed.
  bool StorePaused(bool value) { return FPaused.exchange(value) != value; }

  // ---- Locks
  // The task lock, ranked and refused to the main thread (checked builds).
  void LockSTasks();
  void UnLockSTasks();
  void LockSyncQueueThread() { csSyncQueueThread.Enter(ltLockForWrite); }
  void UnLockSyncQueueThread() { csSyncQueueThread.Leave(ltLockForWrite); }
  void LockSyncQueueThreadShared() { csSyncQueueThread.Enter(ltLockForRead); }
  void UnLockSyncQueueThreadShared() { csSyncQueueThread.Leave(ltLockForRead); }

  // ---- Root task
  // A copy of the root task (read once and cached), or nothing.
  std::unique_ptr<TSyncTask> GetRoot();
  // Forgets the cached root task (its row changed).
  void UpdateRootSTask();

  // ---- The folder's cache folders
  void ClearTempCacheDirs();

 private:
  std::atomic<TSyncFolderStatus> FStatus{sfsNew};
  std::atomic<bool> FPaused{false};
  // Guarded by CS.
  std::unique_ptr<TSyncTask> FRootSyncTask;
  uint64_t FRootGeneration = 0;  // guarded by CS; counts UpdateRootSTask
};

// Holds a folder's task lock for a scope.
class TFolderTaskLock {
 public:
  explicit TFolderTaskLock(TSyncFolder& folder) : FFolder(folder) { FFolder.LockSTasks(); }
  ~TFolderTaskLock() { FFolder.UnLockSTasks(); }
  TFolderTaskLock(const TFolderTaskLock&) = delete;
  TFolderTaskLock& operator=(const TFolderTaskLock&) = delete;

 private:
  TSyncFolder& FFolder;
};

// Holds a folder's event-queue worker lock for a scope.
class TSyncQueueThreadLock {
 public:
  explicit TSyncQueueThreadLock(TSyncFolder& folder) : FFolder(folder) { FFolder.LockSyncQueueThread(); }
  ~TSyncQueueThreadLock() { FFolder.UnLockSyncQueueThread(); }
  TSyncQueueThreadLock(const TSyncQueueThreadLock&) = delete;
  TSyncQueueThreadLock& operator=(const TSyncQueueThreadLock&) = delete;

 private:
  TSyncFolder& FFolder;
};

// Holds it shared for a scope: a file thread placing its file or recording
// its end. Others of its kind go on meanwhile (each under its own task's
// lock); one holder taking it exclusively as well could deadlock with another.
class TSyncQueueThreadShare {
 public:
  explicit TSyncQueueThreadShare(TSyncFolder& folder) : FFolder(folder) { FFolder.LockSyncQueueThreadShared(); }
  ~TSyncQueueThreadShare() { FFolder.UnLockSyncQueueThreadShared(); }
  TSyncQueueThreadShare(const TSyncQueueThreadShare&) = delete;
  TSyncQueueThreadShare& operator=(const TSyncQueueThreadShare&) = delete;

 private:
  TSyncFolder& FFolder;
};
