/*
 * Reads and changes the queue of file events kept in the database, and offers tests on a snapshot
 * of the pending local ones. Most queue methods wrap one database call and turn an exception into
 * a log entry and a neutral result: null, an empty list, zero or false. Callers thus often cannot
 * tell a failure from "nothing found". PendingLocalEvents copies the events into a
 * TPendingLocalEvents, whose tests then work on that copy and do not notice events queued later.
 * Rename is the one operation here that opens a transaction itself, as it may need two updates.
 */
#include "localdb/uSyncQueue.h"

#include <filesystem>

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"

namespace {

TSyncQueueTaskList ToList(TMyList<TSyncQueueTask> list) { return list.TakeAll(); }

}  // namespace

// A path without events gives 0, so the bit tests of the callers fail for it without a special
// case.
uint8_t TPendingLocalEvents::KindsAt(const std::string& path) const {
  auto it = FKinds.find(path);
  return it == FKinds.end() ? 0 : it->second;
}

// Looks for an event of either kind at the path or at a folder above it: "/a/b/c" tests "/a/b/c",
// "/a/b" and "/a". The walk ends before the root. If the events could not be read, the answer is
// true, so that the caller assumes a pending change.
bool TPendingLocalEvents::Concern(const std::string& path) const {
  if (!FReadable) return true;
  if (FKinds.empty()) return false;
  for (std::string at = path; !at.empty();) {
    if (KindsAt(at)) return true;
    const size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    at.resize(slash);
  }
  return false;
}

// Stricter than the other overload: at the path itself the event must be of the asked kind, and
// above it only folder events count. A file event at "/a/b" therefore does not concern "/a/b/c".
bool TPendingLocalEvents::Concern(const std::string& path, bool isFile) const {
  if (!FReadable) return true;
  if (FKinds.empty()) return false;
  if (KindsAt(path) & (isFile ? kFile : kFolder)) return true;
  for (std::string at = path;;) {
    const size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    at.resize(slash);
    if (KindsAt(at) & kFolder) return true;
  }
  return false;
}

// True when the path has events of the asked kind, each event there is an add or update, and no
// folder event lies above. Unreadable events give false here, the opposite of Concern, because
// arrivals cannot be confirmed then.
bool TPendingLocalEvents::OnlyArrivalsAt(const std::string& path, bool isFile) const {
  if (!FReadable) return false;
  const uint8_t at = KindsAt(path);
  // kOther belongs to the path and not to one kind: a file deleted and a folder added at the same
  // path give false for both kinds.
  if (!(at & (isFile ? kFile : kFolder)) || (at & kOther)) return false;
  for (std::string above = path;;) {
    const size_t slash = above.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    above.resize(slash);
    if (KindsAt(above) & kFolder) return false;
  }
  return true;
}

// Entries are keyed by the case-folded path, so a rename to "/a/Photo" is found when asked for
// "/a/photo". It counts only if the kind fits and the spelling "/a/Photo" is no longer on disk.
// symlink_status looks at the link itself, so a link whose target is gone still counts as present.
bool TPendingLocalEvents::RenamedToInOtherCase(const std::string& path, bool isFile) const {
  std::error_code ec;
  const auto [from, to] = FRenamedTo.equal_range(Utf8CaseFold(path));
  for (auto it = from; it != to; ++it)
    if (it->second.first != path && (it->second.second & (isFile ? kFile : kFolder)) &&
        !std::filesystem::exists(std::filesystem::symlink_status(it->second.first, ec)))
      return true;
  return false;
}

TPendingLocalEvents TSyncQueue::PendingLocalEvents() {
  TPendingLocalEvents pending;
  try {
    bool ok = false;
    TMyList<TSyncQueueTask> events = DB().GetSQTPendingLocal(ok);
    if (!ok) return pending;
    for (int i = 0; i < events.Count(); ++i) {
      const TSyncQueueTask& e = *events.GetItems(i);
      // For an unknown event the item may be a file or a folder, so both bits are set and tests
      // for either kind see it.
      uint8_t kind = e.Unknown ? TPendingLocalEvents::kFile | TPendingLocalEvents::kFolder
                               : e.isFile ? TPendingLocalEvents::kFile : TPendingLocalEvents::kFolder;
      if (e.Unknown || (e.Action != shtaAdded && e.Action != shtaUpdated)) kind |= TPendingLocalEvents::kOther;
      // Several events at one path are merged by OR: a file added and later deleted leaves kFile
      // and kOther, and the order of the events is lost.
      pending.FKinds[TMyProc::ToPath(e.Directory, e.Name)] |= kind;
      if (e.Action == shtaRenamedNew) {
        const std::string path = TMyProc::ToPath(e.Directory, e.Name);
        pending.FRenamedTo.emplace(Utf8CaseFold(path), std::make_pair(path, kind));
      }
    }
    // Set only after the whole list was taken in. After an exception midway the partly filled maps
    // are returned without this mark, and the tests give their cautious answers instead of relying
    // on them.
    pending.FReadable = true;
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.PendingLocalEvents");
  }
  return pending;
}

std::unique_ptr<TSyncQueueTask> TSyncQueue::GetTaskFirst() {
  try {
    return DB().GetSQTFirst();
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetTaskFirst");
    return nullptr;
  }
}

std::unique_ptr<TSyncQueueTask> TSyncQueue::GetTaskNextOfID(int N, int64_t id) {
  try {
    return DB().GetSQTNextOfID(id, N);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetTaskNextOfID");
    return nullptr;
  }
}

// Finds the former path of a folder whose rename changed nothing but letter case: for "/a/docs",
// renamed from "/a/Docs", it returns "/a/Docs". For files, or when no such rename is queued, the
// result is empty.
std::string TSyncQueue::EarlierSpelling(const std::string& path) {
  const std::string dir = TMyProc::MyExtractFileDir(path), name = TMyProc::ExtractFileName(path);
  std::unique_ptr<TSyncQueueTask> renamed = GetQueueTask(shtaRenamedNew, sqsLocal, 0, dir, name);
  if (!renamed || renamed->isFile) return {};
  std::unique_ptr<TSyncQueueTask> old = GetTaskNextOfID(-1, renamed->Id);
  // The neighbouring event is not sure to be the other half of the rename, so its action, source
  // and directory are checked, and the names must differ in case only.
  if (!old || old->Action != shtaRenamedOld || old->Source != sqsLocal || old->Directory != dir ||
      old->Name == name || !SameText(old->Name, name))
    return {};
  return old->GetPath();
}

bool TSyncQueue::FollowEarlierSpelling(const std::string& earlier, const std::string& to, int64_t folderId) {
  try {
    std::unique_ptr<TSyncQueueTask> rename = GetQueueTask(shtaRenamedOld, sqsLocal, 0, TMyProc::MyExtractFileDir(earlier),
                                                          TMyProc::ExtractFileName(earlier));
    // The id of the rename's old half goes along with the update, or 0 when that event is not in
    // the queue.
    return DB().UpdateSQTaskDirectory(earlier, to, folderId, rename ? rename->Id : 0);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.FollowEarlierSpelling");
    return false;
  }
}

// On failure the caller is left with null, not with the earlier task. Since `id` is passed by
// value, `task->Id` may be given for it although the task is released first.
bool TSyncQueue::GetTaskNextOfID(std::unique_ptr<TSyncQueueTask>& task, int N, int64_t id) {
  task.reset();
  task = GetTaskNextOfID(N, id);
  return task != nullptr;
}

TSyncQueueTaskList TSyncQueue::GetTasksNextOfID(int count, int64_t id) {
  try {
    return ToList(DB().GetSQTNextOfID2(id, count));
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetTasksNextOfID");
    return {};
  }
}

std::unique_ptr<TSyncQueueTask> TSyncQueue::GetTaskPrevUnknown(const std::string& name, const std::string& directory,
                                                               int64_t id) {
  try {
    return DB().GetSQTPrevUnknown(id, name, directory);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetTaskPrevUnknown");
    return nullptr;
  }
}

std::unique_ptr<TSyncQueueTask> TSyncQueue::GetTaskPrevAdd(const std::string& name, const std::string& directory,
                                                           int64_t id) {
  try {
    return DB().GetSQTPrevAdd(id, name, directory);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetTaskPrevAdd");
    return nullptr;
  }
}

std::unique_ptr<TSyncQueueTask> TSyncQueue::GetQueueTask(TSyncHistoryTaskAction action, TSyncQueueSource source,
                                                         int64_t id, const std::string& directory,
                                                         const std::string& name) {
  try {
    return DB().GetSQTask(id, action, source, directory, name);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetQueueTask");
    return nullptr;
  }
}

TSyncQueueTaskList TSyncQueue::GetTaskNear(TSyncHistoryTaskAction action, TSyncQueueSource source, TDateTime time,
                                           int64_t id, const std::string& name) {
  try {
    return ToList(DB().GetSQTNear(id, action, time, source, name));
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.GetTaskNear");
    return {};
  }
}

bool TSyncQueue::SetTaskUpdatedToNone(TSyncQueueSource source, const std::string& name, int64_t id,
                                      const std::string& directory) {
  try {
    // The database call returns a number of events; false means that none was changed or that the
    // call failed.
    return DB().SetSQTUpdatedToNone(id, source, name, directory) > 0;
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.SetTaskUpdatedToNone");
    return false;
  }
}

bool TSyncQueue::ExchangeTasks(const TSyncQueueTask& a, const TSyncQueueTask& b) {
  try {
    return DB().ExchangeTasksSQTasks(a, b);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.ExchangeTasks");
    return false;
  }
}

int TSyncQueue::TasksCount() {
  try {
    const int n = DB().SQTCount();
    // A negative count is reported as 0, so 0 does not prove that the queue is empty.
    return n < 0 ? 0 : n;
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.TasksCount");
    return 0;
  }
}

bool TSyncQueue::ClearTasks(int64_t folderId) {
  try {
    return DB().DeleteSQTBySFolder(folderId);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.ClearTasks");
    return false;
  }
}

bool TSyncQueue::SaveTask(const TSyncQueueTask& ASyncQueueTask) {
  try {
    // Events from the site are not stored through this method; they get false without a log entry.
    if (ASyncQueueTask.Source == sqsSite) return false;
    return DB().AddItem(ASyncQueueTask);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.SaveTask");
    return false;
  }
}

// Builds a new file event stamped with the current time. Action and FirstAction start out equal;
// later changes through SetAction can move Action on and keep the first one.
bool TSyncQueue::SaveLocalFileEvent(int64_t folderId, const std::string& directory, const std::string& name,
                                    TSyncHistoryTaskAction action) {
  TSyncQueueTask e;
  e.Source = sqsLocal;
  e.Name = name;
  e.Directory = directory;
  e.isFile = true;
  e.Time = Now();
  e.Action = action;
  e.FirstAction = action;
  e.SFolderID = folderId;
  return SaveTask(e);
}

bool TSyncQueue::DeleteActionNone() {
  try {
    return DB().DeleteSQTNone();
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.DeleteActionNone");
    return false;
  }
}

bool TSyncQueue::SetAction(TSyncQueueTask& task, TSyncHistoryTaskAction action, bool setFirst) {
  try {
    task.Action = action;
    // Without setFirst the row's first action is written again from the task, so `task` must hold
    // the right value. An event first added and then set to updated keeps "added" as its first
    // action.
    return DB().SetSQTActionById(task.Id, action, setFirst ? action : task.FirstAction);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueueTask.SetAction");
    return false;
  }
}

// Works like SetAction but stores the kind in the same call, for events whose action and kind must
// change together.
bool TSyncQueue::SetActionFile(TSyncQueueTask& task, TSyncHistoryTaskAction action, bool isFile, bool setFirst) {
  try {
    task.Action = action;
    task.isFile = isFile;
    return DB().SetSQTActionFileById(task.Id, action, isFile, setFirst ? action : task.FirstAction);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueueTask.SetActionFile");
    return false;
  }
}

bool TSyncQueue::Rename(TSyncQueueTask& task, const std::string& newName) {
  TSQLiteDB* db = nullptr;
  try {
    db = &DB();
    // Begun in a try block of its own: if this fails there is no transaction to cancel, and the
    // handler further down must not run.
    db->BeginTransaction(tlSyncQueue);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueueTask.Rename");
    return false;
  }
  try {
    // Both paths are built before `task` takes the new name; afterwards the old path could no
    // longer be derived from it.
    const std::string oldPath = TMyProc::ToPath(task.Directory, task.Name);
    const std::string newPath = TMyProc::ToPath(task.Directory, newName);
    bool ok = db->UpdateSQTaskName(task, newName);
    // For a folder, the events queued below it carry its path in their directory, so a second
    // update gets the old and new path, such as "/a/old" and "/a/new". A file needs only the first
    // update.
    if (ok && !task.isFile) ok = db->UpdateSQTaskDirectory(oldPath, newPath, 0);
    // Throwing leads into the handler that cancels the transaction, so a failed second update also
    // takes back the first.
    if (!ok) throw TDBException("The queued events of " + oldPath + " were not renamed");
    task.Name = newName;
    db->EndTransaction(tlSyncQueue);
    return true;
  } catch (...) {
    // An error while cancelling is swallowed. Once the inner handler ends, the current exception
    // is again the one that stopped the rename, and that is the one logged below.
    try {
      db->CancelTransaction(tlSyncQueue);
    } catch (...) {
    }
    TLog::AddCurrentException("TSyncQueueTask.Rename");
    return false;
  }
}
