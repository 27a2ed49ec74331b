// TActiveTasks: what synchronisation is doing right now, for the status
// texts: the sync tasks being restored, renamed, deleted, moved or added, the
// tasks that failed, the running transfers and their counts and sizes.
//
// The sync-task lists do not own their elements: the engine's workers own the
// tasks and put them in and out of these lists while they work on them. The
// running transfers (UActive, DActive) are shared: a file thread puts its
// task in when it starts and takes it out when it ends, and whoever finds a
// task there holds it as long as it uses it, so it never uses a freed task.
//
// Threading: every list is guarded by its own lock; UActive ranks before
// DActive, both after the transfer-task table lock (foundation/uLockOrder.h).
// Counts and sizes are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"

#include "foundation/uMyObjects.h"
#include "records/uSyncTask.h"
#include "records/uDownloadTask.h"

// The running transfers of one direction, shared with their file threads.
using TDTaskActiveList = TGuardedList<TDownloadTask, std::shared_ptr<TDownloadTask>>;

// One task that could not be synchronised. Registered in the object registry
// while it lives, so a reader can test whether a record it found is still
// alive (CheckObject).
class TSTaskError {
 public:
  TSTaskError(std::string name, std::string text);
  ~TSTaskError();
  TSTaskError(const TSTaskError&) = delete;
  TSTaskError& operator=(const TSTaskError&) = delete;
  // Every field but prevText.
  std::unique_ptr<TSTaskError> Clone() const;

  int64_t STask_id = 0;
  std::string name;
  std::string text;
  std::string prevText;
  std::string directory;
  bool isFile = true;
  TDateTime lastCheck = Now();
  bool showMsg = false;
  TSyncTaskStatus Status = stsError;
};

class TActiveTasks {
 public:
  TActiveTasks() = default;
  // Frees the error records it made (AddError); the others stay their
  // owners'.
  ~TActiveTasks();
  TActiveTasks(const TActiveTasks&) = delete;
  TActiveTasks& operator=(const TActiveTasks&) = delete;

  TMyRefList<TSyncTask> Restore, Rename, Delete, Move, Add;
  TMyRefList<TSTaskError> Error;
  TDTaskActiveList DActive, UActive;
  // Active file transfers per direction and their total sizes in bytes.
  std::atomic<int32_t> DCount{0}, UCount{0};
  std::atomic<int64_t> DSummSize{0}, USummSize{0};
  // When the last restart of the failed tasks started; 0 at creation.
  std::atomic<TDateTime> lastRestart{TDateTime{}};

  // Empties every list (the sync tasks and transfers stay alive with their
  // owners) and sets the counts and sizes to 0.
  void ClearLists();

  // The running transfers of the action (shtaUploaded: UActive,
  // shtaDownloaded: DActive); none for any other action.
  TDTaskActiveList* GetDTaskList(TSyncHistoryTaskAction action);
  // The sync-task list of the action (shtaAdded, shtaDeleted,
  // shtaRenamedOld, shtaMoved, shtaRestored); none for any other.
  TMyRefList<TSyncTask>* GetSTaskList(TSyncHistoryTaskAction action);
  // The running transfer of that identity, marked as taken from the active
  // list (fromActive); none when absent.
  std::shared_ptr<TDownloadTask> GetDTaskById(TSyncHistoryTaskAction action, bool isFile, int64_t id);
  // Takes the running transfer of that identity (or that very object) out.
  std::shared_ptr<TDownloadTask> DeleteDTaskById(TSyncHistoryTaskAction action, bool isFile, int64_t id,
                                                 const TDownloadTask* object = nullptr);
  // Adds a running transfer; false (nothing added) when one of the same
  // identity runs already.
  bool AddDTask(TSyncHistoryTaskAction action, std::shared_ptr<TDownloadTask> task);
  // Asks every running transfer to stop: downloads, then uploads.
  void StopDTasks();
  // Adds a record to the error list and keeps it until the engine goes.
  void AddError(std::unique_ptr<TSTaskError> record);
  // Takes the records of the task out of the error list and frees them.
  void DeleteErrorById(bool isFile, int64_t id);
  // Takes the task of that identity out of the sync-task list of the action.
  void DeleteSTaskById(TSyncHistoryTaskAction action, bool isFile, int64_t id);

  // ---- Restarts of failed tasks
  // Calls `visit` for every error record, from the last to the first, under
  // the error list's lock, until it returns false. `visit` takes no lock of
  // the engine's order (no database).
  void WalkErrors(const std::function<bool(TSTaskError&)>& visit);
  // Sets lastCheck of the task's records.
  void SetErrorChecked(bool isFile, int64_t id, TDateTime when);
  // Restarts the failed tasks at a local path (the tasks window's and the
  // file menu's retry): with isFile the first failed file at exactly that
  // path, else every failed task in the folder at that path or below it. A
  // record whose task is gone is dropped. Reads the database: not under a
  // lock of the engine's order.
  void RestartError(const std::string& path, bool isFile);
  // Starts the restart pass of the failed tasks on its thread, unless one
  // runs or no task failed.
  void RestartErrors();
  // Tells, in a notification, of the errors to report that are new since
  // they were last shown and less than 5 minutes old: one by its text,
  // several by their count.
  void ShowErrorsInfo();

 private:
  std::mutex FOwnedLock;
  std::vector<std::unique_ptr<TSTaskError>> FOwnedErrors;  // guarded by FOwnedLock
};
