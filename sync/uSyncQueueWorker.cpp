// The event-queue worker of a top-level folder (TSyncQueueThread): one pass
// over the local event queue. It recognises the patterns in which several
// file-system events describe one user action, rewrites or drops their
// events, and hands every remaining event to a local change applier.
//
// Terms: to drop an event is to set its action (and first action) to none;
// to turn it into an action is to set both to that action; to advance is to
// go on with the row after the current one; to stay is to dispatch the
// current event again (its action changed); to abort is to end the pass
// silently, leaving the events for the next pass.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uZQueue.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncQueueWorker.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int64_t> GQuietMs{1000};
std::mutex GStopAtLock;
std::string GStopAt;

bool StopsAt(const std::string& path) {
  std::lock_guard<std::mutex> lock(GStopAtLock);
  return !GStopAt.empty() && GStopAt == path;
}

// One path is the other or lies inside it, in any letter case (the
// handlers match names in both ways).
bool Related(const std::string& a, const std::string& b) {
  const std::string x = Utf8LowerCase(a), y = Utf8LowerCase(b);
  const auto inside = [](const std::string& in, const std::string& dir) {
    return in.size() > dir.size() && in.compare(0, dir.size(), dir) == 0 && in[dir.size()] == '/';
  };
  return x == y || inside(x, y) || inside(y, x);
}

// Thrown by a handler that meets a file still being written.
struct THeldBack {};

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool DirExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// The task's item stands at its place and nothing of its kind at `to`:
// for a file, one of the size and content the task holds; for a folder,
// one that holds what the task's folder holds.
bool StillAtItsPlace(const TSyncTask& t, const std::string& to) {
  const std::string path = t.GetPath();
  if (!t.isFile) {
    if (!DirExists(path) || DirExists(to)) return false;
    try {
      for (const auto& child : GetSubTasks(t, false))
        if (child->Status != stsDeleted && !(child->isFile ? FileExists(child->GetPath()) : DirExists(child->GetPath())))
          return false;
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  if (!FileExists(path) || FileExists(to) || t.md5.empty() || t.md5 == "!") return false;
  return TLocalProc::GetFileSizeByName(path) == t.size && SameText(TLocalProc::GetFileMD5(path, 15), t.md5);
}

// The file at the old name of a rename is the task's (its size and
// content) and the renamed file is not: the program put the task's file
// there after the rename (the web moved it to that name).
bool PlacedAtOldNameSince(const TSyncTask& t, const std::string& oldPath, const std::string& newPath) {
  if (!t.isFile || t.md5.empty() || t.md5 == "!" || !FileExists(oldPath) || !FileExists(newPath)) return false;
  if (TLocalProc::GetFileSizeByName(oldPath) != t.size || !SameText(TLocalProc::GetFileMD5(oldPath, 15), t.md5))
    return false;
  const std::string renamed = TLocalProc::GetFileMD5(newPath, 15);
  return !renamed.empty() && !SameText(renamed, t.md5);
}

}  // namespace

void SetLocalFileQuietPeriod(int64_t ms) { GQuietMs = ms < 0 ? 0 : ms; }

void StopQueuePassesAt(const std::string& path) {
  std::lock_guard<std::mutex> lock(GStopAtLock);
  GStopAt = path;
}

bool IsLocalFileBusy(const std::string& path) {
  if (!FileExists(path)) return false;
  if (!TLocalProc::CanAccessFile(path)) return true;
  // A file still being written: its last change is too recent. The time of
  // the change comes from the file system's clock, so it is compared with
  // the real clock.
  const int64_t quiet = GQuietMs.load();
  if (quiet <= 0) return false;
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return true;
  const auto age = fs::file_time_type::clock::now() - written;
  return age < std::chrono::milliseconds(quiet);
}

namespace {

class TSyncQueueThread : public platform::TThread {
 public:
  explicit TSyncQueueThread(std::shared_ptr<TSyncFolder> folder) : SFolderPointer(std::move(folder)) {
    SFolderPointer->QueueInProcess = true;
    ThreadCount().SyncQueue.fetch_add(1);
    FreeOnTerminate = true;
  }
  ~TSyncQueueThread() override {
    SFolderPointer->QueueInProcess = false;
    ThreadCount().SyncQueue.fetch_sub(1);
  }

 protected:
  void Execute() override;

 private:
  // ---- the walk
  void Pass();
  void Dispatch();
  void OnNone() { Advance(); }
  void OnAdded();
  void OnDeleted();
  void OnRenamedOld();
  void OnRenamedNew();
  void OnUpdated();
  template <class F>
  void Guarded(const char* place, F body);

  // ---- steps of the handlers
  bool CheckNewFolderRenamed();
  bool MovedAwayAndBack(const TSyncQueueTask& added, const TSyncQueueTask& removal);
  bool CheckMoveBetweenSFolders();
  bool CheckRenameToExcel();
  void AddSTask();
  void TakeDiskSpelling(TSyncQueueTask& n);
  std::string OtherCaseSpelling(const TSyncTask& task);
  std::unique_ptr<TSyncQueueTask> CaseRenameArrival(const TSyncQueueTask& removal, const TSyncTask& task);
  bool LeavesLater(const TSyncTask& task);
  void MoveSTask();
  void DeleteSTask();
  bool AddUnknownAtRemovedPlace(bool isFile);
  // A later event brings an item of that kind to the event's name.
  bool ArrivesAs(bool isFile);
  bool ArrivesToStay(bool isFile);
  bool WaitBehindFolderMove();
  bool WentTo(const std::string& path, int64_t after, std::string& to, int64_t& at);
  void RenameTask(TSyncTask& task, TSyncQueueTask& oldEvent, TSyncQueueTask& newEvent);
  void CheckStartMoving(bool force);

  // ---- terms
  void Drop(TSyncQueueTask& e) { Q.SetAction(e, shtaNone, true); }
  void TurnInto(TSyncQueueTask& e, TSyncHistoryTaskAction a) { Q.SetAction(e, a, true); }
  void Advance(int by = 1) {
    CurrId = SQTask->Id;
    Q.GetTaskNextOfID(SQTask, by, CurrId);
  }
  [[noreturn]] static void Abort() { throw TEmptyException(); }
  // The event's file is still being written: see HoldBack.
  [[noreturn]] static void Busy() { throw THeldBack(); }
  bool HeldBack(const TSyncQueueTask& e) const;
  void Hold(const TSyncQueueTask& e);
  void HoldBack();
  std::unique_ptr<TSyncQueueTask> Next() { return Q.GetTaskNextOfID(1, SQTask->Id); }
  std::unique_ptr<TSyncQueueTask> Previous(int64_t id) { return Q.GetTaskNextOfID(-1, id); }
  static bool Dropped(const TSyncQueueTask& e) { return e.Action == shtaNone; }
  // The sync task of a name in a directory (deleted tasks are gone from
  // the table); notNewDownload also leaves out a task still to be
  // downloaded. A task whose name differs only in case while its item
  // stands at that name is another item's: this disk tells the two apart.
  static std::unique_ptr<TSyncTask> FindSTask(const std::string& name, const std::string& directory, bool isFile,
                                              bool notNewDownload = false) {
    std::unique_ptr<TSyncTask> task = Sync().List.GetSTask(name, directory, isFile, notNewDownload ? satLocal : satBoth);
    if (task && task->name != name && SameText(task->name, name)) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(task->GetPath(), ec))) return nullptr;
    }
    return task;
  }
  // Sleeps up to 2 s (stop checks between steps) when there is no next
  // event yet, and looks once more.
  std::unique_ptr<TSyncQueueTask> NextOrWait(int64_t id) {
    std::unique_ptr<TSyncQueueTask> next = Q.GetTaskNextOfID(1, id);
    if (!next) {
      TMyProc::MySleep(2000, 50, true);
      next = Q.GetTaskNextOfID(1, id);
    }
    return next;
  }

  // ---- group commit
  // Events whose handling only writes rows (a file's addition or update:
  // its upload runs later, in a file thread) share one transaction of the
  // main database; its end also commits the queue's, in that order, so a
  // run killed before the end handles those events again and finds what it
  // stored of them, never an event gone without its rows. Every other
  // event is handled outside it, as before.
  // The batch holds the folder's Synchronize walk lock and then its
  // transfer-task lock from before its transaction (the order of every
  // other holder: the walk, the transfer tasks, then the database; a walk
  // of another thread waits on the database while it holds the walk lock),
  // so only events of the worker's own folder join it.
  bool JoinsBatch(const TSyncQueueTask& e) const {
    return e.Action == shtaNone || (e.isFile && e.SFolderID == SFolderPointer->ID &&
                                    (e.Action == shtaAdded || e.Action == shtaUpdated));
  }
  bool BatchDue() const;
  void OpenBatch();
  // Commits the batch's rows, then the queue's; nothing when none is open.
  void FlushBatch();
  bool FBatchOpen = false;
  int64_t FBatchStartMs = 0;
  int FBatchEvents = 0;

  std::shared_ptr<TSyncFolder> SFolderPointer;
  TSyncQueue Q;
  std::unique_ptr<TSyncQueueTask> SQTask;
  int64_t CurrId = 0;
  int32_t TotalTaskCount = 0;
  int32_t MoveTaskCount = 0;
  int64_t FApplied = 0;  // applier calls in this pass
  // The old places of the moves queued and not yet sent: the service's
  // items still hold those names.
  std::vector<std::string> FMovedAway;
  // The places and names of the events left for a later pass.
  std::vector<std::string> FHeldPaths, FHeldNames;
};

void TSyncQueueThread::Execute() {
  try {
    TSyncFolder& f = *SFolderPointer;
    NameThreadForDebugging("TSyncQueueThread; SFolderID=" + std::to_string(f.ID));
    const TSyncFolderStatus s = f.GetStatus();
    if (s == sfsAnalyzing || s == sfsDeleted || s == sfsMoving) return;
    if (Q.TasksCount() == 0) return;
    Desktop().WaitIfPaused();
    WaitIfCheckHistory(f);
    Pass();
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncQueueThread.Execute", &e);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueueThread.Execute");
  }
}

void TSyncQueueThread::Pass() {
  TSyncFolder& f = *SFolderPointer;
  TFolderTaskLock taskLock(f);
  f.LockSyncQueueThread();
  TAccount* account = AccountOrNull();
  auto clearNoPermission = [account] {
    if (account && account->LimitStatus) account->LimitStatus->NoPermissionsLimit = false;
  };
  bool failed = false;
  std::exception_ptr error;
  TSQLiteDB& db = DB();
  SQTask = Q.GetTaskFirst();
  TotalTaskCount = 0;
  MoveTaskCount = 0;
  clearNoPermission();
  db.BeginTransaction(tlSyncQueue);
  try {
    while (SQTask) {
      CheckStartMoving(false);
      CheckStopProcess();
      if (Desktop().GetPaused()) {
        FlushBatch();  // no wait with the database held
        Desktop().WaitIfPaused();
      }
      if (f.GetPaused()) Abort();
      CheckStopProcess();
      if (f.IsDeleted()) break;
      if (StopsAt(SQTask->GetPath())) Abort();
      if (HeldBack(*SQTask)) {
        HoldBack();
        continue;
      }
      const bool joins = JoinsBatch(*SQTask);
      if (!joins || BatchDue()) FlushBatch();
      if (joins) OpenBatch();
      const int64_t applied = FApplied;
      try {
        Dispatch();
      } catch (const THeldBack&) {
        HoldBack();
      }
      if (!joins && FApplied != applied) {
        // The queue's rows are committed after each change that reached the
        // service, so that the monitor, which stores new events meanwhile,
        // never waits for a whole pass.
        db.EndTransaction(tlSyncQueue);
        db.BeginTransaction(tlSyncQueue);
      }
    }
  } catch (const TEmptyException&) {
    // Postponed: the events wait for the next pass.
  } catch (...) {
    failed = true;
    error = std::current_exception();
  }
  // The finishing steps run in every case; what a batch stored stays, as
  // the rows of each step did when each was its own transaction.
  try {
    FlushBatch();
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncQueueThread.Execute", &e);
  }
  try {
    CheckStartMoving(true);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncQueueThread.Execute", &e);
  }
  Q.DeleteActionNone();
  try {
    db.EndTransaction(tlSyncQueue);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueueThread.Execute");
  }
  clearNoPermission();
  f.UnLockSyncQueueThread();
  SQTask.reset();
  if (failed) std::rethrow_exception(error);
  if (std::unique_ptr<TSyncTask> root = f.GetRoot())
    if (Q.TasksCount() == 0 && root->Status != stsSynced) CheckIfDirSynced(*root, true);
}

// A batch ends after a tenth of a second or 200 events: the file threads
// and the scheduler, which need the database too, wait no longer than that.
bool TSyncQueueThread::BatchDue() const {
  return FBatchOpen && (FBatchEvents >= 200 || platform::Clock().SteadyMs() - FBatchStartMs >= 100);
}

void TSyncQueueThread::OpenBatch() {
  if (!FBatchOpen) {
    TSyncFolder& f = *SFolderPointer;
    f.csSynchronizeSTask.Enter(ltLockForWrite);
    f.csDTasks.Enter(ltLockForWrite);
    try {
      DB().BeginTransaction(tlSTask);
    } catch (...) {
      f.csDTasks.Leave(ltLockForWrite);
      f.csSynchronizeSTask.Leave(ltLockForWrite);
      throw;
    }
    FBatchOpen = true;
    FBatchStartMs = platform::Clock().SteadyMs();
    FBatchEvents = 0;
  }
  ++FBatchEvents;
}

void TSyncQueueThread::FlushBatch() {
  if (!FBatchOpen) return;
  FBatchOpen = false;
  TSQLiteDB& db = DB();
  struct TRelease {
    TSyncFolder& f;
    ~TRelease() {
      f.csDTasks.Leave(ltLockForWrite);
      f.csSynchronizeSTask.Leave(ltLockForWrite);
    }
  } release{*SFolderPointer};
  try {
    db.EndTransaction(tlSTask);
  } catch (...) {
    // The batch's rows are gone (a failed commit rolls them back): so go
    // the queue's changes since its last commit, and their events are
    // handled again, never dropped without their rows.
    db.CancelTransaction(tlSyncQueue);
    db.BeginTransaction(tlSyncQueue);
    throw;
  }
  db.EndTransaction(tlSyncQueue);
  db.BeginTransaction(tlSyncQueue);
}

// An event of an item held back this pass: at a held place, above or inside
// one, or of a held name (a move's other half keeps the name).
bool TSyncQueueThread::HeldBack(const TSyncQueueTask& e) const {
  const std::string path = e.GetPath();
  return std::any_of(FHeldPaths.begin(), FHeldPaths.end(), [&](const std::string& p) { return Related(path, p); }) ||
         std::any_of(FHeldNames.begin(), FHeldNames.end(), [&](const std::string& n) { return SameText(n, e.Name); });
}

void TSyncQueueThread::Hold(const TSyncQueueTask& e) {
  FHeldPaths.push_back(e.GetPath());
  FHeldNames.push_back(e.Name);
}

// A file still being written leaves its event for a later pass, and with it
// every later event of the same item or of what depends on it: of its
// place, of the folders above it and what is inside it, of its name (both
// halves of a move) and the other half of a rename. Their order among
// themselves stays; the pass goes on with the rest.
void TSyncQueueThread::HoldBack() {
  const TSyncQueueTask& e = *SQTask;
  Hold(e);
  if (e.Action == shtaRenamedOld)
    if (std::unique_ptr<TSyncQueueTask> n = Next(); n && n->Source == e.Source && n->Action == shtaRenamedNew) {
      Hold(*n);
      Advance(2);
      return;
    }
  Advance();
}

template <class F>
void TSyncQueueThread::Guarded(const char* place, F body) {
  try {
    body();
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException(place, &e);
    throw;
  }
}

void TSyncQueueThread::Dispatch() {
  if (SQTask->Source != sqsLocal) {
    // Never stored; passed over so that the walk always moves on.
    Advance();
    return;
  }
  switch (SQTask->Action) {
    case shtaNone: Guarded("TSyncQueueThread.OnNone", [&] { OnNone(); }); break;
    case shtaAdded: Guarded("TSyncQueueThread.OnAdded", [&] { OnAdded(); }); break;
    case shtaDeleted: Guarded("TSyncQueueThread.OnDeleted", [&] { OnDeleted(); }); break;
    case shtaRenamedOld: Guarded("TSyncQueueThread.OnRenamedOld", [&] { OnRenamedOld(); }); break;
    case shtaRenamedNew: Guarded("TSyncQueueThread.OnRenamedNew", [&] { OnRenamedNew(); }); break;
    case shtaUpdated: Guarded("TSyncQueueThread.OnUpdated", [&] { OnUpdated(); }); break;
    default: Advance(); break;
  }
}

// ---- OnAdded

void TSyncQueueThread::OnAdded() {
  TSyncQueueTask& e = *SQTask;
  if (e.isTempFile || e.isHidden || (e.isFile && TMyProc::CheckIfTempFile(e.Name, e.Directory))) {
    Drop(e);
    return;
  }
  if (!e.isFile && CheckNewFolderRenamed()) return;
  if (e.Unknown) {
    Drop(e);
    return;
  }
  // A file gone from its place meanwhile (renamed, or set aside as a
  // conflicted copy) is no new item there: its later events tell where it went.
  if (e.isFile ? !FileExists(e.GetPath()) : !DirExists(e.GetPath())) {
    Q.SetAction(e, shtaNone, false);
    return;
  }
  if (e.isFile && IsLocalFileBusy(e.GetPath())) Busy();
  if (std::unique_ptr<TSyncQueueTask> next = Next();
      next && next->Source == e.Source && next->Name == e.Name && next->Directory == e.Directory &&
      next->Action == shtaDeleted && !MovedAwayAndBack(e, *next)) {
    Drop(e);
    Drop(*next);
    Advance(2);
    return;
  }
  if (CheckMoveBetweenSFolders()) return;
  if (TMyProc::ExtractFileExt(e.Name).empty() && CheckRenameToExcel()) return;
  AddSTask();
}

// The item made here stands here while its next events tell of a move
// away (its removal with an arrival of the name elsewhere right after): it
// came back, and a run that ended right after the move lost the events of
// the way back. It is added here; the move then finds it still here.
bool TSyncQueueThread::MovedAwayAndBack(const TSyncQueueTask& added, const TSyncQueueTask& removal) {
  std::unique_ptr<TSyncQueueTask> arrival = Q.GetTaskNextOfID(1, removal.Id);
  return arrival && arrival->Source == added.Source && arrival->Action == shtaAdded &&
         arrival->isFile == added.isFile && arrival->Name == added.Name && arrival->Directory != added.Directory;
}

bool TSyncQueueThread::CheckNewFolderRenamed() {
  TSyncQueueTask& e = *SQTask;
  std::unique_ptr<TSyncQueueTask> next = NextOrWait(e.Id);
  while (next && !next->isFile && next->SFolderID == e.SFolderID && next->Action == shtaUpdated) {
    Drop(*next);
    const int64_t id = next->Id;
    next = NextOrWait(id);
  }
  if (!next || next->SFolderID != e.SFolderID || !SameText(next->Name, e.Name) || next->Action != shtaRenamedOld)
    return false;
  std::unique_ptr<TSyncQueueTask> renamed = Q.GetTaskNextOfID(1, next->Id);
  if (!renamed || renamed->Action != shtaRenamedNew || renamed->SFolderID != e.SFolderID) return false;
  if (!TLocalProc::IsNewFolderName(next->Name)) return false;
  Drop(e);
  Drop(*next);
  TurnInto(*renamed, shtaAdded);
  return true;
}

bool TSyncQueueThread::CheckMoveBetweenSFolders() {
  TSyncQueueTask& e = *SQTask;
  for (auto& removal : Q.GetTaskNear(shtaDeleted, e.Source, e.Time, e.Id, e.Name)) {
    if (removal->SFolderID == e.SFolderID) continue;
    if (!Q.ExchangeTasks(e, *removal)) return false;
    const int64_t id = e.Id;
    SQTask = removal->CopyTo();
    SQTask->Id = id;
    return true;
  }
  return false;
}

bool TSyncQueueThread::CheckRenameToExcel() {
  TSyncQueueTask& e = *SQTask;
  std::unique_ptr<TSyncQueueTask> r = Q.GetQueueTask(shtaRenamedOld, e.Source, e.Id, e.Directory, e.Name);
  while (r) {
    std::unique_ptr<TSyncQueueTask> renamed = Q.GetTaskNextOfID(1, r->Id);
    if (renamed && renamed->Source == e.Source && renamed->Action == shtaRenamedNew) {
      const std::string ext = Utf8LowerCase(TMyProc::ExtractFileExt(renamed->Name));
      if ((ext == ".xls" || ext == ".xlsx") && FindSTask(renamed->Name, renamed->Directory, true)) {
        // The workbook saved through a temporary file: only the rename of
        // the temporary file over it counts (an update, on the next pass).
        Drop(e);
        Advance();
        return true;
      }
    }
    r = Q.GetQueueTask(shtaRenamedOld, e.Source, r->Id, e.Directory, e.Name);
  }
  return false;
}

void TSyncQueueThread::AddSTask() {
  TSyncQueueTask& e = *SQTask;
  // Made where an item moved away from: the service's item leaves the name
  // first, or the new one would meet it there (a folder would merge with it).
  const std::string path = e.GetPath();
  if (std::any_of(FMovedAway.begin(), FMovedAway.end(), [&](const std::string& p) { return SameText(p, path); }))
    CheckStartMoving(true);
  auto task = std::make_unique<TSyncTask>();
  task->name = e.Name;
  task->directory = e.Directory;
  task->isFile = e.isFile;
  if (!e.isFile) task->dateLocal = e.Time;
  TSyncFolderPtr folder = SFolderPointer;
  if (e.SFolderID != SFolderPointer->ID) folder = Sync().List.GetSFolder(e.SFolderID);
  ++TotalTaskCount;
  ++FApplied;
  bool dropped = false;
  if (OnAddLocalSTask(folder.get(), *task, true, false)) {
    if (task->name != e.Name) Q.Rename(e, task->name);
    Drop(e);
    dropped = true;
    if (!e.isFile) {
      const std::string own = e.GetPath();
      for (auto& later : Q.GetTasksNextOfID(10, e.Id))
        if (later->Source == e.Source && later->Action == shtaAdded && later->Directory == own) {
          // Its contents arrive as events of their own, but for what was
          // made in it under a name it had before.
          CatchUpWithFolderContent(*task);
          Advance();
          return;
        }
      if (!AddLocalSubltemsOnSite(*task)) {
        Advance();
        return;
      }
    }
  } else if (task->stopType != sstNone) {
    Drop(e);
    dropped = true;
  }
  if (!dropped) Abort();
  Q.SetTaskUpdatedToNone(e.Source, e.Name, e.Id, e.Directory);
  Advance();
}

// ---- OnDeleted

void TSyncQueueThread::OnDeleted() {
  TSyncQueueTask& e = *SQTask;
  if (e.isTempFile) {
    Drop(e);
    return;
  }
  if (e.isFile) {
    // An earlier removal this pass already handled (its row stays until the
    // pass ends) tells nothing of this one: the file came back since and
    // may have been sent again, and dropping this removal kept it there.
    if (std::unique_ptr<TSyncQueueTask> prev = Q.GetTaskPrevUnknown(e.Name, e.Directory, e.Id);
        prev && !Dropped(*prev)) {
      Drop(*prev);
      Drop(e);
      return;
    }
  }
  // A temporary file renamed over the removed one: an addition.
  for (auto& renamed : Q.GetTaskNear(shtaRenamedNew, e.Source, e.Time, e.Id, e.Name)) {
    if (renamed->Directory != e.Directory) continue;
    std::unique_ptr<TSyncQueueTask> prev = Previous(renamed->Id);
    if (!prev) break;
    if (prev->isTempFile && prev->Source == e.Source && prev->Action == shtaRenamedOld &&
        prev->Directory == e.Directory) {
      TurnInto(*renamed, shtaAdded);
      Drop(*prev);
    }
  }
  std::vector<int64_t> arrivals;
  std::unique_ptr<TSyncQueueTask> remade;
  const std::string own = e.GetPath();
  for (auto& added : Q.GetTaskNear(shtaAdded, e.Source, e.Time, e.Id, e.Name)) {
    // A folder in place of a removed file (or the reverse) is another item.
    if (added->isFile != e.isFile) continue;
    // Nothing moves into its own place: a file of its name in the folder
    // that took that place is a new one.
    if (added->Directory == own || added->Directory.rfind(own + "/", 0) == 0) continue;
    if (added->Directory == e.Directory) {
      if (!remade) remade = std::move(added);
      continue;
    }
    arrivals.push_back(added->Id);
  }
  // A move is the removal with its arrival right after it; an addition of
  // the name further on, with other changes between, is a new item of its
  // own, and the event after the removal is not the move's to take. So is
  // one made at the old place once the item had moved away.
  if (std::unique_ptr<TSyncQueueTask> next = Next();
      next && std::find(arrivals.begin(), arrivals.end(), next->Id) != arrivals.end()) {
    MoveSTask();
    return;
  }
  if (remade) {
    // Saved by removing and re-creating the file: an update.
    Drop(e);
    TurnInto(*remade, shtaUpdated);
    Advance();
    return;
  }
  DeleteSTask();
}

void TSyncQueueThread::MoveSTask() {
  TSyncQueueTask& e = *SQTask;
  std::unique_ptr<TSyncQueueTask> arrival = Next();
  // A task still to come down is not what moved away from here.
  std::unique_ptr<TSyncTask> task = FindSTask(e.Name, e.Directory, arrival->isFile, true);
  if (!task) {
    if (!FindSTask(e.Name, e.Directory, arrival->isFile) && AddUnknownAtRemovedPlace(arrival->isFile)) return;
    Drop(e);
    Advance();
    return;
  }
  if (StillAtItsPlace(*task, arrival->GetPath())) {
    // Moved back (or never moved): a run that ended right after the move
    // left its events, and those of the way back were lost with it. The
    // item is where it was: moving it on the service would part the two.
    Drop(e);
    Drop(*arrival);
    Advance(2);
    return;
  }
  // A folder stands at the old place again, and no later event tells of
  // one made there: the program made it since, for a service folder of the
  // name (a merge of the parent brought it down), and the task there is
  // that folder's. The folder that moved is new at its arrival.
  if (!arrival->isFile && DirExists(e.GetPath()) &&
      !Q.GetQueueTask(shtaAdded, e.Source, arrival->Id, e.Directory, e.Name) &&
      !Q.GetQueueTask(shtaRenamedNew, e.Source, arrival->Id, e.Directory, e.Name)) {
    Drop(e);
    TurnInto(*arrival, shtaAdded);
    Advance();
    return;
  }
  const int64_t parentId = Sync().List.FindDir(arrival->Directory);
  ++TotalTaskCount;
  ++FApplied;
  if (OnMoveLocalSTask(*task, arrival->Directory, parentId)) {
    // The service renamed the item in letter case before its move here was
    // handled: the history found nothing at the old place to rename, and
    // the moved item, left under its old name, would stand beside the
    // service's name. It takes that name here, as it would have in place.
    if (task->name != arrival->Name && SameText(task->name, arrival->Name) && task->stopType == sstNone)
      OnRenameSiteSTask(*task, task->name, arrival->Name, std::string());
    ++MoveTaskCount;
    TotalTaskCount = MoveTaskCount;
    FMovedAway.push_back(e.GetPath());
    Drop(e);
    Drop(*arrival);
  } else if (task->stopType != sstNone) {
    Drop(e);
    Drop(*arrival);
  }
  if (!Dropped(e)) Abort();
  Advance(2);
}

// A later event takes the folder at the path elsewhere on the disk: its
// rename, or its removal with the arrival right after it (a move). Gives the
// place it went and the event that tells it.
bool TSyncQueueThread::WentTo(const std::string& path, int64_t after, std::string& to, int64_t& at) {
  const std::string dir = TMyProc::MyExtractFileDir(path), name = TMyProc::ExtractFileName(path);
  if (std::unique_ptr<TSyncQueueTask> old = Q.GetQueueTask(shtaRenamedOld, sqsLocal, after, dir, name)) {
    std::unique_ptr<TSyncQueueTask> n = Q.GetTaskNextOfID(1, old->Id);
    if (n && n->Action == shtaRenamedNew && n->Source == sqsLocal && n->Directory == dir && !n->isFile &&
        !n->isTempFile) {
      to = n->GetPath();
      at = n->Id;
      return true;
    }
  }
  if (std::unique_ptr<TSyncQueueTask> removal = Q.GetQueueTask(shtaDeleted, sqsLocal, after, dir, name)) {
    std::unique_ptr<TSyncQueueTask> n = Q.GetTaskNextOfID(1, removal->Id);
    if (n && n->Action == shtaAdded && n->Source == sqsLocal && n->Name == name && !n->isFile &&
        n->Directory != dir && n->Directory != path && n->Directory.rfind(path + "/", 0) != 0) {
      to = n->GetPath();
      at = n->Id;
      return true;
    }
  }
  return false;
}

// The item was deleted in a folder that has since been renamed or moved
// here (the folder, or one above it), and the queue tells of that later.
// Handled now, the deletion finds its folder gone and is taken for a part of
// the folder's own deletion, which never comes: what the service got in the
// item meanwhile is never brought back, and a download into it finds no
// folder. It waits behind those events instead, at the place they take the
// folder to.
bool TSyncQueueThread::WaitBehindFolderMove() {
  TSyncQueueTask& e = *SQTask;
  const std::string root = SFolderPointer->PCFolder;
  std::string dir = e.Directory;
  int64_t after = e.Id;
  for (bool went = true; went && !DirExists(dir);) {
    went = false;
    for (std::string up = dir; up.size() > root.size() && up.rfind(root + "/", 0) == 0 && !DirExists(up);
         up = TMyProc::MyExtractFileDir(up)) {
      std::string to;
      if (WentTo(up, after, to, after)) {
        dir = to + dir.substr(up.size());
        went = true;
        break;
      }
    }
  }
  if (dir == e.Directory || !DirExists(dir)) return false;
  std::unique_ptr<TSyncQueueTask> moved = e.CopyTo();
  moved->Directory = dir;
  moved->FirstAction = e.FirstAction;
  moved->isHidden = e.isHidden;
  if (!Q.SaveTask(*moved)) return false;
  Drop(e);
  Advance();
  return true;
}

// An item stands at the place of the removal that no task knows, and no
// later event brings one there: the events of its arrival were lost (a run
// ended with its move away stored, and it came back while the program was
// down). A comparison leaves an item that a queued event names to that
// event, so the removal adds it; dropped, it was never sent. True when it
// was handled so.
bool TSyncQueueThread::AddUnknownAtRemovedPlace(bool isFile) {
  TSyncQueueTask& e = *SQTask;
  if (e.isTempFile || e.isHidden) return false;
  const std::string path = e.GetPath();
  if (isFile ? !FileExists(path) : !DirExists(path)) return false;
  if (FindSTask(e.Name, e.Directory, !isFile) || Q.GetQueueTask(shtaAdded, e.Source, e.Id, e.Directory, e.Name) ||
      Q.GetQueueTask(shtaRenamedNew, e.Source, e.Id, e.Directory, e.Name))
    return false;
  if (isFile && IsLocalFileBusy(path)) Busy();
  e.isFile = isFile;
  e.Unknown = false;
  AddSTask();
  return true;
}

bool TSyncQueueThread::ArrivesAs(bool isFile) {
  const TSyncQueueTask& e = *SQTask;
  for (TSyncHistoryTaskAction a : {shtaRenamedNew, shtaAdded})
    for (auto t = Q.GetQueueTask(a, e.Source, e.Id, e.Directory, e.Name); t;
         t = Q.GetQueueTask(a, e.Source, t->Id, e.Directory, e.Name))
      if (t->isFile == isFile) return true;
  return false;
}

// The same, leaving out an arrival that a later event takes away again
// (removed, or renamed or moved away): what stands at the place now did not
// come by it.
bool TSyncQueueThread::ArrivesToStay(bool isFile) {
  const TSyncQueueTask& e = *SQTask;
  for (TSyncHistoryTaskAction a : {shtaRenamedNew, shtaAdded})
    for (auto t = Q.GetQueueTask(a, e.Source, e.Id, e.Directory, e.Name); t;
         t = Q.GetQueueTask(a, e.Source, t->Id, e.Directory, e.Name))
      if (t->isFile == isFile && !Q.GetQueueTask(shtaDeleted, e.Source, t->Id, e.Directory, e.Name) &&
          !Q.GetQueueTask(shtaRenamedOld, e.Source, t->Id, e.Directory, e.Name))
        return true;
  return false;
}

void TSyncQueueThread::DeleteSTask() {
  if (WaitBehindFolderMove()) return;
  TSyncQueueTask& e = *SQTask;
  const std::string path = e.GetPath();
  std::unique_ptr<TSyncTask> task;
  std::unique_ptr<TSyncQueueTask> arrival;
  if (e.Unknown) {
    // What stands at the place now may be another item, which a later
    // event brings there (renamed or moved there, or made): the task's
    // item was deleted all the same.
    const bool arrives = Q.GetQueueTask(shtaRenamedNew, e.Source, e.Id, e.Directory, e.Name) ||
                         Q.GetQueueTask(shtaAdded, e.Source, e.Id, e.Directory, e.Name);
    // An item that no task holds stands at the place, and no later event
    // brings it there: it replaced the removed one, and the run that stored
    // the removal ended before it stored the arrival. The start's comparison
    // left it to this event (a removal names no kind): it arrives after the
    // removal.
    const bool fileThere = FileExists(path);
    if (!arrives && (fileThere || DirExists(path)) && !FindSTask(e.Name, e.Directory, fileThere)) {
      arrival = e.CopyTo();
      arrival->isFile = fileThere;
      arrival->Unknown = false;
      arrival->Action = arrival->FirstAction = shtaAdded;
    }
    task = FindSTask(e.Name, e.Directory, true);
    if (!task || (fileThere && !arrives)) {
      task = FindSTask(e.Name, e.Directory, false);
      // A file's arrival is not what stands there as a folder: that went
      // on (set aside, or gone), and the folder is the task's own.
      if (task && DirExists(path) && !ArrivesToStay(false)) {
        // The folder stands at its place again (removed and made anew as the
        // run that stored this ended) and the start's comparison left what
        // it holds to this event: that is compared with its tasks now.
        Drop(e);
        ++FApplied;
        CatchUpWithFolderContent(*task);
        Advance();
        return;
      }
    }
  } else {
    task = FindSTask(e.Name, e.Directory, e.isFile);
    if (!task && AddUnknownAtRemovedPlace(e.isFile)) return;
  }
  if (!task || (e.Unknown && LeavesLater(*task))) {
    Drop(e);
  } else if (std::unique_ptr<TSyncQueueTask> renamed = CaseRenameArrival(e, *task)) {
    // Removed and made again in another letter case only: a rename whose
    // halves came apart. Taken for a deletion, the service's item went to
    // the bin, or came back beside the renamed one for its unseen content.
    ++TotalTaskCount;
    ++FApplied;
    if (OnRenameLocalSTask(*task, renamed->Name) || task->stopType != sstNone) {
      Drop(e);
      Drop(*renamed);
    }
  } else {
    ++TotalTaskCount;
    ++FApplied;
    if (OnDeleteLocalSTask(*task, "SyncQueue", false) || task->stopType != sstNone) Drop(e);
  }
  if (!Dropped(e)) Abort();
  if (arrival)
    TLog::AddText((Q.SaveTask(*arrival) ? "Queued the arrival of " : "The arrival was not queued: ") + path,
                  "TSyncQueueThread.DeleteSTask");
  Advance();
}

// The task's item is gone from its place and stands in the same folder under
// its name in one other letter case, which no other task holds: that
// spelling, or empty.
std::string TSyncQueueThread::OtherCaseSpelling(const TSyncTask& task) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(task.GetPath(), ec))) return {};
  std::string spelt;
  int matches = 0;
  for (const auto& entry : std::filesystem::directory_iterator(task.directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (SameText(name, task.name)) {
      spelt = name;
      ++matches;
    }
  }
  if (matches != 1) return {};
  const std::string there = TMyProc::ToPath(task.directory, spelt);
  if (task.isFile ? !FileExists(there) : !DirExists(there)) return {};
  if (std::unique_ptr<TSyncTask> holder = FindSTask(spelt, task.directory, task.isFile); holder && holder->id != task.id)
    return {};
  return spelt;
}

// The same, and a later event tells of that one's arrival: the event, or
// null.
std::unique_ptr<TSyncQueueTask> TSyncQueueThread::CaseRenameArrival(const TSyncQueueTask& removal,
                                                                    const TSyncTask& task) {
  if (task.stopType != sstNone) return nullptr;
  const std::string spelt = OtherCaseSpelling(task);
  if (spelt.empty()) return nullptr;
  std::unique_ptr<TSyncQueueTask> arrival = Q.GetQueueTask(shtaAdded, removal.Source, removal.Id, task.directory, spelt);
  if (!arrival || arrival->isFile != task.isFile) return nullptr;
  return arrival;
}

// The task's item is gone from its place and a later event renames an item
// of its kind away from there: one stood there after this removal, which
// was of an earlier item (a file a folder replaced). The task's item goes
// by that event; taken for deleted here, a folder renamed in letter case
// came back beside itself for content the web had put in it. So too when a
// later event brings an item of its kind there and the item stands under
// one other letter case that no queued event names: its rename is still to
// be stored. Renamed to another name, the item may have gone unseen (a run
// that ended), and the removal is the old name's.
bool TSyncQueueThread::LeavesLater(const TSyncTask& task) {
  const TSyncQueueTask& e = *SQTask;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(task.GetPath(), ec))) return false;
  for (auto t = Q.GetQueueTask(shtaRenamedOld, e.Source, e.Id, e.Directory, e.Name); t;
       t = Q.GetQueueTask(shtaRenamedOld, e.Source, t->Id, e.Directory, e.Name))
    if (t->isFile == task.isFile && !t->isTempFile) return true;
  if (!ArrivesAs(task.isFile)) return false;
  const std::string spelt = OtherCaseSpelling(task);
  return !spelt.empty() && !Q.GetQueueTask(shtaAdded, e.Source, e.Id, task.directory, spelt) &&
         !Q.GetQueueTask(shtaRenamedNew, e.Source, e.Id, task.directory, spelt);
}

// ---- OnRenamedOld and OnRenamedNew

// Nothing stands at the rename's new name, and the disk holds it in one
// other letter case only, which no task and no queued event names: it was
// renamed on in letter case by a run that ended before storing that. The
// rename takes the disk's spelling; left, the comparison would have taken
// the item for a new one, or the task would name nothing on the disk.
void TSyncQueueThread::TakeDiskSpelling(TSyncQueueTask& n) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(n.GetPath(), ec))) return;
  std::string spelt;
  int matches = 0;
  for (const auto& entry : std::filesystem::directory_iterator(n.Directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (SameText(name, n.Name) && entry.is_directory(ec) != n.isFile) {
      spelt = name;
      ++matches;
    }
  }
  if (matches != 1 || FindSTask(spelt, n.Directory, n.isFile) ||
      TSyncQueue().PendingLocalEvents().Names(TMyProc::ToPath(n.Directory, spelt), n.isFile))
    return;
  const std::string was = n.Name;
  n.Name = spelt;
  if (!DB().UpdateItem(n, n.Id)) {
    n.Name = was;
    return;
  }
  TLog::AddText(TMyProc::ToPath(n.Directory, was) + " stands here as " + spelt, "SyncQueue");
}

void TSyncQueueThread::OnRenamedOld() {
  TSyncQueueTask& e = *SQTask;
  std::unique_ptr<TSyncQueueTask> renamed = Next();
  if (!renamed || renamed->Source != e.Source || renamed->Action != shtaRenamedNew ||
      renamed->Directory != e.Directory) {
    Drop(e);
    Advance();
    return;
  }
  TSyncQueueTask& n = *renamed;
  if (e.isTempFile) {
    if (n.isTempFile)
      Drop(n);
    else
      TurnInto(n, shtaAdded);
    Drop(e);
    return;
  }
  if (n.isTempFile) {
    // The file was moved aside under a temporary name.
    std::unique_ptr<TSyncQueueTask> back = Q.GetQueueTask(shtaRenamedNew, e.Source, e.Id, e.Directory, e.Name);
    std::unique_ptr<TSyncQueueTask> before = back ? Previous(back->Id) : nullptr;
    if (before && before->isTempFile && before->Action == shtaRenamedOld) {
      Drop(e);
      Drop(n);
      Drop(*before);
      TurnInto(*back, shtaUpdated);
    } else {
      TurnInto(e, shtaDeleted);
      Drop(n);
    }
    return;
  }
  const std::string oldPath = e.GetPath();
  if (n.isFile && FileExists(oldPath)) {
    if (IsLocalFileBusy(oldPath)) Busy();
    if (std::unique_ptr<TSyncQueueTask> removal = Q.GetQueueTask(shtaDeleted, n.Source, e.Id, n.Directory, n.Name)) {
      Q.SetActionFile(e, shtaUpdated, true, true);
      Drop(n);
      Drop(*removal);
      return;
    }
  } else if (n.isFile && !FileExists(n.GetPath())) {
    // Renamed, then deleted under its new name (a folder may stand there
    // now): the file's deletion. Sent as a rename first, it was refused for
    // good when the service held the name, the way out (the renamed file
    // set aside under a conflicted copy's name) finding nothing to set
    // aside. The deletion at the new name stays for what else held it; a
    // rename on from the new name before it leaves the file its way.
    std::unique_ptr<TSyncQueueTask> removal = Q.GetQueueTask(shtaDeleted, n.Source, n.Id, n.Directory, n.Name);
    std::unique_ptr<TSyncQueueTask> onward =
        removal ? Q.GetQueueTask(shtaRenamedOld, n.Source, n.Id, n.Directory, n.Name) : nullptr;
    if (removal && !(onward && onward->Id < removal->Id)) {
      Drop(n);
      TurnInto(e, shtaDeleted);
      return;
    }
  }
  TakeDiskSpelling(n);
  if (std::unique_ptr<TSyncTask> task = FindSTask(e.Name, e.Directory, n.isFile, true)) {
    if (StillAtItsPlace(*task, n.GetPath())) {
      // Renamed back (or never renamed): as for a move, a run that ended
      // after the rename left its events and lost those of the way back,
      // made while nothing watched (in letter case only, the comparison
      // passes the item by for these events).
      Drop(e);
      Drop(n);
      Advance(2);
      return;
    }
    if (PlacedAtOldNameSince(*task, oldPath, n.GetPath())) {
      // The renamed file's own task went (the web deleted its file): it is
      // new here, and the task found is the file that took its name.
      Drop(e);
      TurnInto(n, shtaAdded);
      return;
    }
    ++TotalTaskCount;
  ++FApplied;
    RenameTask(*task, e, n);
  } else {
    Drop(e);
    if (std::unique_ptr<TSyncTask> held = FindSTask(n.Name, n.Directory, n.isFile)) {
      // A folder not made on the service yet is made, with what it holds,
      // by the update's try.
      const bool madeThere = held->id > 0 || held->Action != staUpload;
      if (!n.isFile && madeThere && DirExists(n.GetPath())) {
        // A folder no task knew renamed over an empty one of that name
        // (the disk lets it replace it): what it holds is new in that
        // folder, and the events of it found nothing at the old place.
        Drop(n);
        CatchUpWithFolderContent(*held);
        Advance(2);
        return;
      }
      TurnInto(n, shtaUpdated);
    } else if (std::unique_ptr<TSyncQueueTask> unknown = Q.GetTaskPrevUnknown(e.Name, e.Directory, e.Id)) {
      Drop(*unknown);
      TurnInto(n, shtaAdded);
      return;
    } else if (Q.GetTaskPrevAdd(e.Name, e.Directory, e.Id)) {
      Q.SetAction(e, shtaNone, false);
      Q.SetAction(n, shtaAdded, false);
      return;
    } else if (n.isFile ? FileExists(n.GetPath()) : DirExists(n.GetPath())) {
      // Never registered (made while the program was not running, the
      // comparison that would find it passed it by as pending): new here.
      TurnInto(n, shtaAdded);
      return;
    } else {
      Drop(n);
    }
  }
  if (!Dropped(e)) Abort();
  Advance(2);
}

void TSyncQueueThread::RenameTask(TSyncTask& task, TSyncQueueTask& oldEvent, TSyncQueueTask& newEvent) {
  // Renamed onto a name another task holds here, and renamed on from it
  // since (set aside there for the other item, which the service holds
  // under that name): the item goes to its last name at once. Sent to the
  // held name first, it is refused, and the onward rename would then be
  // taken for the other item's.
  std::unique_ptr<TSyncQueueTask> onwardOld, onwardNew;
  std::string name = newEvent.Name;
  std::unique_ptr<TSyncTask> holder = FindSTask(newEvent.Name, newEvent.Directory, newEvent.isFile);
  if (holder && holder->id != task.id) {
    onwardOld = Q.GetQueueTask(shtaRenamedOld, newEvent.Source, newEvent.Id, newEvent.Directory, newEvent.Name);
    if (onwardOld && !onwardOld->isTempFile) onwardNew = Q.GetTaskNextOfID(1, onwardOld->Id);
    if (onwardNew && onwardNew->Action == shtaRenamedNew && onwardNew->Source == newEvent.Source &&
        onwardNew->Directory == newEvent.Directory && onwardNew->isFile == newEvent.isFile && !onwardNew->isTempFile)
      name = onwardNew->Name;
    else
      onwardNew.reset();
  }
  if (OnRenameLocalSTask(task, name) || task.stopType != sstNone) {
    Drop(oldEvent);
    Drop(newEvent);
    if (onwardNew) {
      Drop(*onwardOld);
      Drop(*onwardNew);
    }
  }
}

void TSyncQueueThread::OnRenamedNew() {
  TSyncQueueTask& e = *SQTask;
  if (std::unique_ptr<TSyncQueueTask> prev = Previous(e.Id);
      prev && prev->Source == e.Source && prev->Action == shtaRenamedOld && prev->Directory == e.Directory)
    Abort();  // its pair is still pending
  const std::string path = e.GetPath();
  if (e.isFile ? FileExists(path) : DirExists(path))
    TurnInto(e, e.isFile ? shtaUpdated : shtaAdded);
  else
    TurnInto(e, shtaDeleted);
}

// ---- OnUpdated

void TSyncQueueThread::OnUpdated() {
  TSyncQueueTask& e = *SQTask;
  if (e.isTempFile || e.Unknown || (e.isFile && TMyProc::CheckIfTempFile(e.Name, e.Directory))) {
    Drop(e);
    return;
  }
  if (e.isHidden) {
    if (FindSTask(e.Name, e.Directory, e.isFile))
      TurnInto(e, shtaDeleted);
    else
      Drop(e);
    return;
  }
  if (std::unique_ptr<TSyncQueueTask> prev = Q.GetTaskPrevUnknown(e.Name, e.Directory, e.Id);
      prev && prev->FirstAction == shtaAdded) {
    TurnInto(e, shtaAdded);
    Drop(*prev);
    return;
  }
  const std::string path = e.GetPath();
  std::unique_ptr<TSyncTask> task = FindSTask(e.Name, e.Directory, e.isFile);
  if (!task && (e.isFile ? FileExists(path) : DirExists(path))) {
    TurnInto(e, shtaAdded);
    return;
  }
  if (!e.isFile) {
    // A folder made here that the service does not have yet, whose add
    // event a rename took up (the rename's try to make it failed): it is
    // made now, tried again as an add is.
    if (task && task->id < 0 && task->Action == staUpload && !Q.GetTaskPrevAdd(e.Name, e.Directory, e.Id)) {
      TSyncFolderPtr folder = SFolderPointer;
      if (e.SFolderID != SFolderPointer->ID) folder = Sync().List.GetSFolder(e.SFolderID);
      ++TotalTaskCount;
      ++FApplied;
      if (OnAddLocalSTask(folder.get(), *task, false, true) || task->stopType != sstNone)
        Drop(e);
      else
        Abort();
      Advance();
      return;
    }
    Drop(e);
    Advance();
    return;
  }
  if (Q.GetQueueTask(shtaUpdated, e.Source, e.Id, e.Directory, e.Name)) {
    Drop(e);
    Advance();
    return;
  }
  if (!task) {
    Drop(e);
    Advance();
    return;
  }
  // Left for a later pass with what follows of the file, so that a rename
  // or move after it never goes first.
  if (IsLocalFileBusy(path)) Busy();
  ++TotalTaskCount;
  ++FApplied;
  // Another folder's task (a folder within this one) takes that folder's
  // transfer-task lock: never with the batch's database held.
  if (task->SFolder_id != SFolderPointer->ID) FlushBatch();
  if (OnUpdateLocalSTask(*task, std::string(), TDateTime{}, -1)) Drop(e);
  Advance();
}

// ---- queued moves

void TSyncQueueThread::CheckStartMoving(bool force) {
  try {
    if ((force && MoveTaskCount > 0) || (TotalTaskCount - MoveTaskCount >= 2 && MoveTaskCount > 0)) {
      FlushBatch();
      TotalTaskCount = 0;
      MoveTaskCount = 0;
      FMovedAway.clear();
      // The queue's rows are committed first and not held while the moves
      // run: the answer to a refused move may put a folder back, and the
      // queued events of what it holds follow it.
      TSQLiteDB& db = DB();
      db.EndTransaction(tlSyncQueue);
      try {
        Sync().MoveQueueMan().StartMoving();
      } catch (...) {
        db.BeginTransaction(tlSyncQueue);
        throw;
      }
      db.BeginTransaction(tlSyncQueue);
    }
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("CheckStartMoving", &e);
    throw;
  }
}

}  // namespace

void StartSyncQueueThread(TSyncFolder& folder) {
  try {
    if (folder.QueueInProcess.exchange(true)) return;
    TSyncFolderPtr held;
    if (TSync* sync = SyncOrNull()) held = sync->List.GetSFolder(folder.ID);
    if (!held || held.get() != &folder) held = TSyncFolderPtr(&folder, [](TSyncFolder*) {});
    auto* worker = new TSyncQueueThread(std::move(held));
    worker->Start();
  } catch (...) {
    folder.QueueInProcess = false;
    TLog::AddCurrentException("TSyncFolder.StartQueue");
  }
}
