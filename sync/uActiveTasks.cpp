/*
 * Keeps the lists of work in progress and of failed tasks, and answers lookups, removals and
 * restarts on them. A task is identified by its id together with isFile, since a file and a folder
 * may carry the same number. Transfers are handed out as shared pointers taken under their list's
 * lock, while error records are listed by raw pointer and owned separately. Slow or lock-taking
 * work (stopping a transfer, reading the database, showing a notification) follows one pattern:
 * copy what is needed under the list lock, release it, then act on the copy.
 */
#include "sync/uActiveTasks.h"

#include <cmath>
#include <utility>

#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "sync/uFolderWorkers.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

// Any action but shtaUploaded gets the download rank, so callers first let GetDTaskList turn away
// actions that have no transfer list.
TLockRank RankOf(TSyncHistoryTaskAction action) {
  return action == shtaUploaded ? lrActiveUploads : lrActiveDownloads;
}

// Holds a running-transfer list's lock with its rank reported.
class TActiveListHold {
 public:
  TActiveListHold(TDTaskActiveList& list, TLockRank rank, TLockType type)
      : FList(list), FRank(rank), FType(type) {
    // The rank is reported before the call that may block, and withdrawn only after the unlock.
    // Being a destructor's work, the release also happens on an early return or an exception.
    LockRankEnter(FRank, &FList);
    FList.RWLock(FType);
  }
  ~TActiveListHold() {
    FList.RWUnLock(FType);
    LockRankLeave(FRank, &FList);
  }
  // A copy would unlock the same list a second time.
  TActiveListHold(const TActiveListHold&) = delete;
  TActiveListHold& operator=(const TActiveListHold&) = delete;

 private:
  TDTaskActiveList& FList;
  TLockRank FRank;
  TLockType FType;
};

}  // namespace

TSTaskError::TSTaskError(std::string aName, std::string aText)
    : name(std::move(aName)), text(std::move(aText)) {
  RegObject(this);
}

TSTaskError::~TSTaskError() { UnRegObject(this); }

std::unique_ptr<TSTaskError> TSTaskError::Clone() const {
  // Goes through the constructor, so the copy is registered under its own address and can be
  // tested for life independently of the original.
  auto c = std::make_unique<TSTaskError>(name, text);
  c->STask_id = STask_id;
  c->directory = directory;
  c->isFile = isFile;
  c->lastCheck = lastCheck;
  c->showMsg = showMsg;
  c->Status = Status;
  return c;
}

void TActiveTasks::ClearLists() {
  for (auto* list : {&Restore, &Rename, &Delete, &Move, &Add}) list->Clear();
  // Only the listing ends here: records added through AddError stay in FOwnedErrors, where
  // DeleteErrorById can still find and free them.
  Error.Clear();
  DActive.Clear();
  UActive.Clear();
  UCount = 0;
  USummSize = 0;
  DCount = 0;
  DSummSize = 0;
}

// FOwnedErrors is declared after Error and therefore destroyed before it; clearing first keeps
// Error from holding pointers to freed records.
TActiveTasks::~TActiveTasks() { Error.Clear(); }

void TActiveTasks::AddError(std::unique_ptr<TSTaskError> record) {
  if (!record) return;
  std::lock_guard<std::mutex> g(FOwnedLock);
  // The list gets the raw pointer while `record` still holds the object; the move on the next line
  // leaves `record` empty.
  Error.Add(record.get());
  FOwnedErrors.push_back(std::move(record));
}

void TActiveTasks::DeleteErrorById(bool isFile, int64_t id) {
  // Declared outside the inner block, so the records are destroyed, and leave the object registry,
  // after both locks are released.
  std::vector<std::unique_ptr<TSTaskError>> gone;
  {
    LockRankEnter(lrActiveLists, &Error);
    Error.RWLock(ltLockForWrite);
    // Going down from the end, a removal shifts only entries already visited, so several records
    // of one task are all taken out.
    for (int i = Error.Count() - 1; i >= 0; --i) {
      TSTaskError* e = Error.GetItems(i);
      if (e && e->STask_id == id && e->isFile == isFile) Error.Delete(i);
    }
    Error.RWUnLock(ltLockForWrite);
    LockRankLeave(lrActiveLists, &Error);
    // The list lock is released by now, so this method never holds both locks at once. The
    // pointers left the list first; from here no walk of Error can reach a record about to be
    // freed.
    std::lock_guard<std::mutex> g(FOwnedLock);
    for (auto it = FOwnedErrors.begin(); it != FOwnedErrors.end();) {
      if ((*it)->STask_id == id && (*it)->isFile == isFile) {
        gone.push_back(std::move(*it));
        it = FOwnedErrors.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void TActiveTasks::DeleteSTaskById(TSyncHistoryTaskAction action, bool isFile, int64_t id) {
  TMyRefList<TSyncTask>* list = GetSTaskList(action);
  if (!list) return;
  LockRankEnter(lrActiveLists, list);
  list->RWLock(ltLockForWrite);
  for (int i = list->Count() - 1; i >= 0; --i) {
    TSyncTask* t = list->GetItems(i);
    if (t && t->id == id && t->isFile == isFile) list->Delete(i);
  }
  list->RWUnLock(ltLockForWrite);
  LockRankLeave(lrActiveLists, list);
}

TDTaskActiveList* TActiveTasks::GetDTaskList(TSyncHistoryTaskAction action) {
  if (action == shtaUploaded) return &UActive;
  if (action == shtaDownloaded) return &DActive;
  return nullptr;
}

// Returns the list itself, unlocked: the caller takes its lock, as DeleteSTaskById does, and
// handles the null result.
TMyRefList<TSyncTask>* TActiveTasks::GetSTaskList(TSyncHistoryTaskAction action) {
  switch (action) {
    case shtaAdded: return &Add;
    case shtaDeleted: return &Delete;
    case shtaRenamedOld: return &Rename;
    case shtaMoved: return &Move;
    case shtaRestored: return &Restore;
    default: return nullptr;
  }
}

std::shared_ptr<TDownloadTask> TActiveTasks::GetDTaskById(TSyncHistoryTaskAction action, bool isFile, int64_t id) {
  try {
    TDTaskActiveList* list = GetDTaskList(action);
    if (!list) return nullptr;
    TActiveListHold hold(*list, RankOf(action), ltLockForRead);
    for (const std::shared_ptr<TDownloadTask>& t : list->List())
      if (t && t->id == id && t->isFile == isFile) {
        t->fromActive = true;
        // The returned shared pointer is made before `hold` is destroyed, so the task cannot be
        // freed between being found and being handed over.
        return t;
      }
  } catch (const std::exception& e) {
    TLog::AddException("TActiveTasks.GetTaskById", &e, std::to_string(static_cast<int>(action)));
  }
  return nullptr;
}

std::shared_ptr<TDownloadTask> TActiveTasks::DeleteDTaskById(TSyncHistoryTaskAction action, bool isFile, int64_t id,
                                                             const TDownloadTask* object) {
  try {
    TDTaskActiveList* list = GetDTaskList(action);
    if (!list) return nullptr;
    TActiveListHold hold(*list, RankOf(action), ltLockForWrite);
    auto& items = list->List();
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
      const TDownloadTask* t = items[i].get();
      // Ends at the first match from the end, so one call takes out at most one entry. A null
      // `object` matches nothing, because `t` is known to be set.
      if (t && (t == object || (t->id == id && t->isFile == isFile))) return list->Delete(i);
    }
  } catch (const std::exception& e) {
    TLog::AddException("TActiveTasks.DeleteTaskById", &e, std::to_string(static_cast<int>(action)));
  }
  return nullptr;
}

bool TActiveTasks::AddDTask(TSyncHistoryTaskAction action, std::shared_ptr<TDownloadTask> task) {
  TDTaskActiveList* list = GetDTaskList(action);
  if (!list || !task) return false;
  // One write lock spans both the duplicate test and the insertion; otherwise two threads could
  // each find the identity absent and both add it.
  TActiveListHold hold(*list, RankOf(action), ltLockForWrite);
  for (const std::shared_ptr<TDownloadTask>& t : list->List())
    if (t && t->id == task->id && t->isFile == task->isFile) return false;
  list->Add(std::move(task));
  return true;
}

void TActiveTasks::StopDTasks() {
  // Stop takes the transfer-task table lock, which ranks before the lists:
  // the tasks are collected under each list's lock and stopped after it.
  for (TSyncHistoryTaskAction action : {shtaDownloaded, shtaUploaded}) {
    // These shared copies keep the tasks alive once the lock is gone, even if a file thread takes
    // its own out meanwhile. A transfer added after the copy is not stopped by this call.
    std::vector<std::shared_ptr<TDownloadTask>> running;
    try {
      TDTaskActiveList& list = *GetDTaskList(action);
      TActiveListHold hold(list, RankOf(action), ltLockForRead);
      running = list.List();
    } catch (...) {
      TLog::AddCurrentException("TActiveTasks.StopDTasks");
    }
    for (auto& t : running) {
      // Caught per task, so one failing stop does not spare the remaining transfers.
      try {
        StopDTask(*t, ptSync);
      } catch (...) {
        TLog::AddCurrentException("TActiveTasks.StopDTasks");
      }
    }
  }
}

void TActiveTasks::WalkErrors(const std::function<bool(TSTaskError&)>& visit) {
  // Locks for writing because `visit` may change the record, as SetErrorChecked does. The
  // destructor releases the lock when `visit` ends the walk early or throws.
  struct THold {
    TMyRefList<TSTaskError>& L;
    explicit THold(TMyRefList<TSTaskError>& l) : L(l) {
      LockRankEnter(lrActiveLists, &L);
      L.RWLock(ltLockForWrite);
    }
    ~THold() {
      L.RWUnLock(ltLockForWrite);
      LockRankLeave(lrActiveLists, &L);
    }
  } hold(Error);
  for (int i = Error.Count() - 1; i >= 0; --i) {
    TSTaskError* e = Error.GetItems(i);
    if (e && !visit(*e)) return;
  }
}

void TActiveTasks::SetErrorChecked(bool isFile, int64_t id, TDateTime when) {
  WalkErrors([&](TSTaskError& e) {
    if (e.STask_id == id && e.isFile == isFile) e.lastCheck = when;
    return true;
  });
}

void TActiveTasks::RestartError(const std::string& path, bool isFile) {
  try {
    std::string target = path;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) return;
    struct TDue {
      int64_t id;
      bool isFile;
    };
    // Holds plain values, not record pointers: the records may be freed once WalkErrors has
    // released the lock, and the database is read only after that.
    std::vector<TDue> due;
    // Walked from the last record; a file restarts only the first (oldest)
    // record of that path, so the last one seen wins.
    WalkErrors([&](TSTaskError& e) {
      const std::string at = TMyProc::ToPath(e.directory, e.name);
      if (isFile) {
        if (e.isFile && at == target) due.assign(1, {e.STask_id, e.isFile});
      } else if (at == target || (at.size() > target.size() && at.compare(0, target.size(), target) == 0 &&
                                  (target.back() == '/' || at[target.size()] == '/'))) {
        // A folder holds what lies below it, not a sibling that merely shares
        // the start of its name.
        due.push_back({e.STask_id, e.isFile});
      }
      return true;
    });
    for (const TDue& d : due) {
      try {
        std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(d.isFile, d.id);
        if (!task) {
          DeleteErrorById(d.isFile, d.id);
          continue;
        }
        // Stamped before the analysis starts, which restarts the 5-minute span that ShowErrorsInfo
        // measures.
        SetErrorChecked(d.isFile, d.id, Now());
        StartAnalyzeStep(*task);
      } catch (const std::exception& e) {
        TLog::AddException("Restart", &e);
      }
    }
  } catch (const std::exception& e) {
    TLog::AddException("TActiveTasks.RestartError", &e);
  }
}

void TActiveTasks::RestartErrors() {
  try {
    if (ThreadCount().RestartErrors.load() > 0 || Error.Count() == 0) return;
    StartRestartErrors();
  } catch (const std::exception& e) {
    TLog::AddException("TSyncList.RestartErrors", &e);
  }
}

void TActiveTasks::ShowErrorsInfo() {
  try {
    if (Error.Count() == 0) return;
    const TDateTime now = Now();
    std::vector<std::string> fresh;
    WalkErrors([&](TSTaskError& e) {
      // Less than 5 minutes since its last restart, counted in whole
      // milliseconds (a day fraction does not hold 5 minutes exactly).
      const int64_t ms = std::llround((now - e.lastCheck) * 86400000.0);
      // Exactly 5 minutes gives 300000 and is left out, 299999 is still reported. Texts are
      // copied, so the notification below needs neither the records nor the lock.
      if (e.showMsg && ms < 5 * 60000 && e.text != e.prevText) fresh.push_back(e.text);
      return true;
    });
    if (fresh.empty()) return;
    const std::string text = fresh.size() == 1
                                 ? fresh.front()
                                 : TMyProc::Format2(Translation()->SyncTranslation.countwarnsfound,
                                                    {static_cast<int64_t>(fresh.size())});
    TMyProc::ShowBalloonHint(text, htWarning, false);
  } catch (const std::exception& e) {
    TLog::AddException("TActiveTasks.ShowErrorsInfo", &e);
  }
}
