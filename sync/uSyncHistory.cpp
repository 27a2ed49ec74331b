/*
 * Finished work goes into two lists: Tasks takes the entry itself and LastUpdates takes a clone of
 * file entries, so each list owns its objects. AddTask is the way in, both for new work and for
 * rows that LoadLastUpdates reads back. The keyed list lays two maps of bare pointers over the
 * owning list and changes maps and list under one write lock. AddTask holds that lock while it
 * calls methods that take it again, so the lock must let its own thread re-enter.
 */
#include "sync/uSyncHistory.h"

#include <utility>

#include "foundation/uLog.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"

// ---- TSyncHistoryList ------------------------------------------------------------

std::string TSyncHistoryList::TaskKeyName(const std::string& directory, const std::string& name) {
  return Utf8LowerCase(directory + ":::" + name);
}

int TSyncHistoryList::Add(std::unique_ptr<TSyncHistoryTask> task) {
  TLockGuard g(FRWLock, ltLockForWrite);
  TSyncHistoryTask* raw = task.get();
  if (!raw) return -1;
  const int index = TMyList<TSyncHistoryTask>::Add(std::move(task));
  // An id of 0 or below is not indexed; such an entry is found by folder and name alone. A later
  // entry with the same key takes the key over.
  if (raw->id > 0) FOrderByID[raw->id] = raw;
  FOrderByName[TaskKeyName(*raw)] = raw;
  return index;
}

std::unique_ptr<TSyncHistoryTask> TSyncHistoryList::Delete(int index) {
  TLockGuard g(FRWLock, ltLockForWrite);
  TSyncHistoryTask* raw = GetItems(index);
  if (raw) {
    // A key is dropped only if it still points at this entry. If file 7 is renamed to b.txt while
    // entry 9 holds that name, the name key passes to 7, and deleting 9 must leave it. Keys are
    // rebuilt from the entry's fields, so id, directory and name must not change while it is
    // listed.
    if (auto it = FOrderByID.find(raw->id); it != FOrderByID.end() && it->second == raw) FOrderByID.erase(it);
    if (auto it = FOrderByName.find(TaskKeyName(*raw)); it != FOrderByName.end() && it->second == raw)
      FOrderByName.erase(it);
  }
  return TMyList<TSyncHistoryTask>::Delete(index);
}

void TSyncHistoryList::Clear() {
  TLockGuard g(FRWLock, ltLockForWrite);
  FOrderByID.clear();
  FOrderByName.clear();
  TMyList<TSyncHistoryTask>::Clear();
}

TSyncHistoryTask* TSyncHistoryList::FindTask(const std::string& directory, const std::string& name,
                                             int64_t id) const {
  TLockGuard g(FRWLock, ltLockForRead);
  // An unknown id falls through to the name, so a file recreated under a new id still finds its
  // old entry. The list owns the result: hold FindLock for as long as the pointer is used.
  if (id > 0)
    if (auto it = FOrderByID.find(id); it != FOrderByID.end()) return it->second;
  if (auto it = FOrderByName.find(TaskKeyName(directory, name)); it != FOrderByName.end()) return it->second;
  return nullptr;
}

// ---- TSyncHistory --------------------------------------------------------------------

void TSyncHistory::AddTask(std::unique_ptr<TSyncHistoryTask> task) {
  try {
    if (!task) return;
    TSyncHistoryTask& added = *task;
    Tasks.Add(std::move(task));
    if (!added.isFile) return;
    bool changed = false;
    {
      TLockGuard g(LastUpdates.FindLock(), ltLockForWrite);
      if (TSyncHistoryTask* existing = LastUpdates.FindTask(added.directory, added.name, added.id)) {
        const int index = LastUpdates.IndexOf(existing);
        if (index >= 0) {
          LastUpdates.Delete(index);  // freed here
          // A deletion counts as a change only if the file was listed.
          changed = added.Action == shtaDeleted;
        }
      }
      if (added.Action != shtaDeleted) changed = LastUpdates.Add(added.Clone()) >= 0;
    }
    if (changed && OnLastUpdatesChanged) OnLastUpdatesChanged();
  } catch (...) {
    TLog::AddCurrentException("TSyncHistory.AddTask");
  }
}

void TSyncHistory::Clear() {
  try {
    LastUpdates.Clear();
    DB().DeleteItems(tlSHistory, 0, false);
  } catch (...) {
    TLog::AddCurrentException("TSyncHistory.Clear");
  }
}

std::unique_ptr<TMyList<TSyncHistoryTask>> TSyncHistory::Load(int first, int count, const std::string& orderBy,
                                                              bool desc) {
  try {
    // The page is passed on as first and first + count: 50 and 25 become 50 and 75.
    return std::make_unique<TMyList<TSyncHistoryTask>>(
        DB().GetItems<TSyncHistoryTask>(tlSHistory, 0, first, first + count, orderBy, desc));
  } catch (...) {
    TLog::AddCurrentException("TSyncHistory.Load");
    return nullptr;
  }
}

void TSyncHistory::LoadLastUpdates() {
  try {
    std::unique_ptr<TMyList<TSyncHistoryTask>> rows = Load(0, 50, "rowid", true);
    if (!rows) return;
    // Going through AddTask, these rows enter Tasks too, and a deletion row removes the older
    // entry of its file.
    std::vector<std::unique_ptr<TSyncHistoryTask>> all = rows->TakeAll();
    // The oldest first, so that the newest entry of a file wins.
    for (auto it = all.rbegin(); it != all.rend(); ++it) AddTask(std::move(*it));
  } catch (...) {
    TLog::AddCurrentException("TSyncHistory.LoadLastUpdates");
  }
}

int TSyncHistory::Count() {
  try {
    const int n = DB().GetItemsCount(tlSHistory, 0);
    return n < 0 ? 0 : n;
  } catch (...) {
    TLog::AddCurrentException("TSyncHistory.Count");
    return 0;
  }
}
