// TSyncQueue: the local event queue as the folders and the event-queue
// worker see it, a stateless facade over the table of queued local events
// ("SyncQueue" in "sync_queue.db"). Every instance addresses the same table,
// which holds the events of all synchronised folders, in queue order (the
// row id). Every look-up reads the table and returns new objects for the
// caller; nothing is cached. Names and directories compare exactly.
//
// Every operation catches its own errors, logs them under "TSyncQueue." and
// its name and answers its failure value (false, nothing, an empty list, 0).
// The event's own operations that change its row (SetAction, SetActionFile,
// Rename) are here too, as the event record sits below the database.
//
// Threading: safe from any thread (the database object serialises).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/uDateTime.h"
#include "records/uSyncQueueTask.h"

// The local events not applied yet (queued, or taken by the worker and not
// yet done: the worker drops an event only once it is applied), by path.
class TPendingLocalEvents {
 public:
  // True when the item at the path, or a folder above it, has such an
  // event: a folder moved or removed takes what it holds along. Also true
  // when the events could not be read.
  bool Concern(const std::string& path) const;
  // The same for the item of one kind at the path: an event of the other
  // kind there, or of a file above it, tells nothing of it (a file that a
  // folder replaced held nothing of what the folder holds). An event whose
  // kind is unknown counts for both.
  bool Concern(const std::string& path, bool isFile) const;
  // True when the item at the path itself has such an event (or the events
  // could not be read).
  bool Names(const std::string& path) const { return !FReadable || FKinds.count(path) != 0; }
  // The same for the item of one kind at the path (an event whose kind is
  // unknown names both).
  bool Names(const std::string& path, bool isFile) const {
    return !FReadable || (KindsAt(path) & (isFile ? kFile : kFolder)) != 0;
  }
  bool Empty() const { return FReadable && FKinds.empty(); }
  // True when the item of that kind at the path has events, each of them
  // an addition or an update there, and no folder above it has any: they
  // tell of its arrival or its change, never of its leaving.
  bool OnlyArrivalsAt(const std::string& path, bool isFile) const;
  // True when a rename's arrival of that kind names the path in another
  // letter case only (its events say where a file went; what stands under
  // another spelling may be that file, renamed on after them).
  bool RenamedToInOtherCase(const std::string& path, bool isFile) const;

 private:
  friend class TSyncQueue;
  static constexpr uint8_t kFile = 1, kFolder = 2;
  // An event at the path that is neither an addition nor an update.
  static constexpr uint8_t kOther = 4;
  // The kinds of the events of each path.
  uint8_t KindsAt(const std::string& path) const;
  std::unordered_map<std::string, uint8_t> FKinds;
  // The renames' arrivals by case-folded path: spelling and kind.
  std::unordered_multimap<std::string, std::pair<std::string, uint8_t>> FRenamedTo;
  bool FReadable = false;
};

class TSyncQueue {
 public:
  // One read of the queue (safe from any thread; the caller must not hold
  // a transaction of the main database, which ranks after the queue's).
  TPendingLocalEvents PendingLocalEvents();
  // The first event, in queue order, whose action is not shtaNone.
  std::unique_ptr<TSyncQueueTask> GetTaskFirst();
  // N > 0: the N-th row after the id; N < 0: the |N|-th row before it; 0:
  // the row of the id. Rows of any action count.
  std::unique_ptr<TSyncQueueTask> GetTaskNextOfID(int N, int64_t id);
  // The same into `task` (freed first; nothing on failure); true when found.
  bool GetTaskNextOfID(std::unique_ptr<TSyncQueueTask>& task, int N, int64_t id);
  // Up to count rows after the id, in order (empty when none).
  TSyncQueueTaskList GetTasksNextOfID(int count, int64_t id);
  // The latest earlier row of the item marked Unknown, any action.
  std::unique_ptr<TSyncQueueTask> GetTaskPrevUnknown(const std::string& name, const std::string& directory,
                                                     int64_t id);
  // The latest earlier row of the item whose first action was shtaAdded.
  std::unique_ptr<TSyncQueueTask> GetTaskPrevAdd(const std::string& name, const std::string& directory, int64_t id);
  // The first later row of the action, source and directory, and of the
  // name unless it is empty.
  std::unique_ptr<TSyncQueueTask> GetQueueTask(TSyncHistoryTaskAction action, TSyncQueueSource source, int64_t id,
                                               const std::string& directory, const std::string& name);
  // The later rows of the action, source and name (any directory) observed
  // at most 4 seconds after time, in queue order.
  TSyncQueueTaskList GetTaskNear(TSyncHistoryTaskAction action, TSyncQueueSource source, TDateTime time,
                                 int64_t id, const std::string& name);
  // Sets every later shtaUpdated row of the item to shtaNone; true when one
  // changed.
  bool SetTaskUpdatedToNone(TSyncQueueSource source, const std::string& name, int64_t id,
                            const std::string& directory);
  // Swaps the contents of the rows of a and b (their ids stay).
  bool ExchangeTasks(const TSyncQueueTask& a, const TSyncQueueTask& b);
  // Rows, handled ones included.
  int TasksCount();
  // Deletes the rows of the folder (every row for 0 or less).
  bool ClearTasks(int64_t folderId);
  // Appends the event as a new row; an event of the service side (sqsSite)
  // is refused. The object's Id is not read back.
  bool SaveTask(const TSyncQueueTask& ASyncQueueTask);
  // Appends a local event of a file as the monitor would report it, observed
  // now (first action = action).
  bool SaveLocalFileEvent(int64_t folderId, const std::string& directory, const std::string& name,
                          TSyncHistoryTaskAction action);
  bool DeleteActionNone();

  // ---- The event's operations
  // Sets Action in memory and writes it, and as first action either it
  // (setFirst) or the object's FirstAction.
  bool SetAction(TSyncQueueTask& task, TSyncHistoryTaskAction action, bool setFirst);
  // The same, and the kind.
  bool SetActionFile(TSyncQueueTask& task, TSyncHistoryTaskAction action, bool isFile, bool setFirst);
  // Renames every queued event of the item and, for a folder, moves the
  // events inside it along; in one transaction. Sets the object's Name.
  bool Rename(TSyncQueueTask& task, const std::string& newName);

  // The folder at path was renamed here in letter case only, that rename
  // queued: the folder's earlier path ("" when there is no such rename).
  std::string EarlierSpelling(const std::string& path);
  // The program took a folder to `to` that stood at `earlier` before a
  // rename here in letter case: the events stored under `earlier` until
  // that rename (all when it is not queued) are that folder's and go along.
  // Left, they named a place that is no longer there and were dropped.
  bool FollowEarlierSpelling(const std::string& earlier, const std::string& to, int64_t folderId);
};
