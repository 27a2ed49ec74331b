// TSyncHistory: the user-visible history of finished synchronisation work.
// Every entry added in this run stays in Tasks (for the sync summary); the
// latest entry of each file is kept in LastUpdates (for the status-bar
// window's list of files changed last). The rows themselves are written by
// the callers before they add an entry.
//
// TSyncHistoryList: the keyed list behind LastUpdates, found by service id
// or by folder and name without regard to case.
//
// Threading: Tasks is a guarded list; LastUpdates is guarded by its own lock,
// which AddTask holds for its whole change. Both may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/uMyObjects.h"
#include "records/uSyncHistoryTask.h"

class TSyncHistoryList : public TMyList<TSyncHistoryTask> {
 public:
  // "<directory>:::<name>" in lower case.
  static std::string TaskKeyName(const std::string& directory, const std::string& name);
  static std::string TaskKeyName(const TSyncHistoryTask& task) { return TaskKeyName(task.directory, task.name); }

  int Add(std::unique_ptr<TSyncHistoryTask> task) override;
  // Takes the entry of the index out and hands it back.
  std::unique_ptr<TSyncHistoryTask> Delete(int index) override;
  void Clear() override;
  int IndexOf(const TSyncHistoryTask* task) const {
    TLockGuard g(FRWLock, ltLockForRead);
    return IndexOfLocked(task);
  }
  // The list's lock, for a find and change in one step.
  TMyCriticalSection& FindLock() const { return FRWLock; }
  // By id (above 0), else by folder and name; none when neither matches.
  TSyncHistoryTask* FindTask(const std::string& directory, const std::string& name, int64_t id) const;

 private:
  // Guarded by the list's lock.
  std::unordered_map<int64_t, TSyncHistoryTask*> FOrderByID;
  std::unordered_map<std::string, TSyncHistoryTask*> FOrderByName;
};

class TSyncHistory {
 public:
  // Every entry added is new: the lists skip their duplicate search.
  TSyncHistory() {
    Tasks.SetDuplicates(dupAccept);
    LastUpdates.SetDuplicates(dupAccept);
  }
  TSyncHistory(const TSyncHistory&) = delete;
  TSyncHistory& operator=(const TSyncHistory&) = delete;

  // Records a finished operation: into Tasks, and for a file into
  // LastUpdates (replacing its older entry; a deletion only removes it).
  void AddTask(std::unique_ptr<TSyncHistoryTask> task);
  // Empties LastUpdates and deletes every history row.
  void Clear();
  // History rows, a page of them ordered by the column; none on failure.
  std::unique_ptr<TMyList<TSyncHistoryTask>> Load(int first, int count, const std::string& orderBy, bool desc);
  // LastUpdates from the newest 50 rows (at sign-in), added oldest first.
  void LoadLastUpdates();
  // The number of history rows; 0 on failure.
  int Count();
  // Entries of this run, in the order added.
  TMyList<TSyncHistoryTask> Tasks;
  TSyncHistoryList LastUpdates;
  // Called (outside the lock) when LastUpdates changed: the status-bar
  // window refreshes its list of last files.
  std::function<void()> OnLastUpdatesChanged;
};
