// TActiveTasks: what synchronisation is doing right now, for the status
// texts: the sync tasks being restored, renamed, deleted, moved or added, the
// tasks that failed, the running transfers and their counts and sizes.
//
// The lists do not own their elements: the engine's workers own the tasks and
// put them in and out of these lists while they work on them. Readers hold a
// list's shared lock while they read its elements.
//
// Threading: every list is a TMyRefList (guarded by its own lock); counts and
// sizes are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"

#include "foundation/uMyObjects.h"
#include "records/uSyncTask.h"
#include "records/uDownloadTask.h"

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
  TMyRefList<TDownloadTask> DActive, UActive;
  // Active file transfers per direction and their total sizes in bytes.
  std::atomic<int32_t> DCount{0}, UCount{0};
  std::atomic<int64_t> DSummSize{0}, USummSize{0};

  // Empties every list; the elements stay alive.
  void ClearLists();
  // Adds a record to the error list and keeps it until the engine goes.
  void AddError(std::unique_ptr<TSTaskError> record);

 private:
  std::mutex FOwnedLock;
  std::vector<std::unique_ptr<TSTaskError>> FOwnedErrors;  // guarded by FOwnedLock
};
