// The service queues: deletions and moves of items on the service.
#include "model/uZQueue.h"

#include <algorithm>
#include <chrono>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "platform/MainThread.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "records/uSyncTask.h"
#include "texts/uTranslation.h"

namespace {

// Service calls carry at most this many ids of a kind.
constexpr size_t BatchSize = 50;
// A burst is gathered while fewer entries than this are pending.
constexpr int BurstSize = 25;
// The window starts anew whenever the count grows. With 3 entries pending, a fourth within 2000 ms
// opens another window; a window without growth ends the gathering.
constexpr int WaitWindowMs = 2000;
// Waits are cut into steps of this length, so a stop or a new entry is noticed after about one
// step and not after the whole window.
constexpr int WaitStepMs = 100;

// A missing desktop counts as a stop. The null check has to stand before the read of stopProcess.
bool StoppingOrGone(platform::TThread& thread) {
  TDesktop* d = DesktopOrNull();
  return thread.Terminated() || !d || d->stopProcess.load();
}

std::string JoinIds(std::span<const int64_t> ids) {
  std::string s;
  for (int64_t id : ids) {
    if (!s.empty()) s += ", ";
    s += std::to_string(id);
  }
  return s;
}

// Removes and frees the first n entries of a locked list.
template <class T>
void DropHeadLocked(TMyList<T>& list, size_t n) {
  // The next entry moves up to index 0 after each removal. n may not exceed the list's count, and
  // the callers keep the list locked from counting to dropping.
  for (size_t i = 0; i < n; ++i) list.Delete(0);
}

}  // namespace

// Terminate comes before Resume: a suspended worker wakes, finds the flag set and leaves its loop,
// whereas without Resume WaitFor would wait for a sleeping thread. A thread that never started has
// nothing to wait for.
void StopQueueThread(platform::TThread& thread) {
  thread.Terminate();
  if (!thread.Started()) return;
  thread.Resume();
  thread.WaitFor();
}

// ---- TCommonFileQueueMan -------------------------------------------------------------

bool TCommonFileQueueMan::AddToQueue(TCommonFileQueueThread* AWorker, bool AIsFile, int64_t AFileID,
                                     int64_t AParentDirID, bool AResume) {
  // An id of zero or less counts as success though nothing is stored or queued, so a true result
  // does not prove that an entry exists.
  if (AFileID <= 0) return true;
  if (!AWorker) return false;
  auto entry = std::make_unique<TFileID>();
  entry->FileID = AFileID;
  entry->IsFile = AIsFile;
  entry->ParentDirID = AParentDirID;
  // Stored first: an entry that only the list holds would be lost at exit.
  // Not under CS: a caller may hold a transaction of the database, for which
  // a worker storing an answer waits.
  OnAddToQueue(*entry);
  {
    TLockGuard lock(CS, ltLockForWrite);
    AWorker->List.Add(std::move(entry));
  }
  // Deletions wake their worker at once. Moves pass false, so that a whole set can be queued
  // before StartMoving wakes the worker.
  if (AResume) AWorker->Resume();
  return true;
}

// ---- TCommonFileQueueThread ------------------------------------------------------------

TCommonFileQueueThread::TCommonFileQueueThread(TCommonFileQueueMan* AParent, bool AIsFiles)
    : FIsFiles(AIsFiles), FParent(AParent) {
  // Every entry is a new object: no search for duplicates.
  List.SetDuplicates(dupAccept);
}

// The derived destructors make the same call earlier, because Execute uses fields of the derived
// class that are gone by the time this destructor runs.
TCommonFileQueueThread::~TCommonFileQueueThread() { StopQueueThread(*this); }

// True as soon as the count is greater than ACount, which may be at once. False means either a
// timeout or a stop, so a caller that must tell them apart checks the stop itself.
bool zqueue::WaitForNew(platform::TThread& worker, const std::function<int()>& count, int ACount,
                        int ATimeoutMs) {
  if (count() > ACount) return true;
  for (int waited = 0; waited < ATimeoutMs; waited += WaitStepMs) {
    if (StoppingOrGone(worker)) return false;
    TMyProc::MySleep(WaitStepMs, WaitStepMs);
    if (count() > ACount) return true;
  }
  return false;
}

// Gathers a burst: each round takes the present count as its base and waits for one more entry. It
// ends at 25 pending or after a quiet window. The result tells whether entries are pending, not
// whether new ones came, and it can be true during a stop.
bool zqueue::WaitForMore(platform::TThread& worker, const std::function<int()>& count) {
  for (;;) {
    if (!WaitForNew(worker, count, count(), WaitWindowMs)) return count() > 0;
    if (count() >= BurstSize) return true;
  }
}

bool TCommonFileQueueThread::WaitForNew(int ACount, int ATimeoutMs) {
  return zqueue::WaitForNew(*this, [this] { return List.Count(); }, ACount, ATimeoutMs);
}

bool TCommonFileQueueThread::WaitForMore() {
  return zqueue::WaitForMore(*this, [this] { return List.Count(); });
}

// Replaces the list with the rows left from earlier, then wakes the worker; without rows the list
// is untouched and the worker is not woken. Deletions load one kind per worker, while the single
// move worker takes files and folders together. CS is locked before the list, the same order as in
// the Execute methods.
void TCommonFileQueueThread::LoadStored(TTableList ATable, bool AAllKinds) {
  TMyList<TFileID> rows = DB().GetQItems(ATable, FIsFiles, AAllKinds);
  if (rows.Count() == 0) return;
  {
    TLockGuard lock(FParent->CS, ltLockForWrite);
    List.Lock();
    List.Clear();
    for (auto& r : rows) List.Add(std::move(r));
    List.UnLock();
  }
  Resume();
}

// ---- Deletion queue -----------------------------------------------------------------------

TDeleteQueueMan::TDeleteQueueMan() {
  // Files and folders have separate workers because the service deletes them through different
  // calls. The two lists advance independently, so no order holds between a file and a folder.
  FilesQueueThread = std::make_unique<TDeleteQueueThread>(this, true);
  DirsQueueThread = std::make_unique<TDeleteQueueThread>(this, false);
}

TDeleteQueueMan::~TDeleteQueueMan() {
  FreeThreadProc(FilesQueueThread);
  FreeThreadProc(DirsQueueThread);
}

// False means the deletion could not be stored, and then it is not in the list either. The parent
// is passed as 0, since a deletion needs only the id and the kind.
bool TDeleteQueueMan::DeleteFile(int64_t AFileID, bool AIsFile) {
  try {
    return AddToQueue(AIsFile ? FilesQueueThread.get() : DirsQueueThread.get(), AIsFile, AFileID, 0, true);
  } catch (const std::exception& e) {
    TLog::AddException("TDeleteQueueMan.DeleteFile", &e);
    return false;
  }
}

// Throwing makes AddToQueue leave before it touches the list, so the worker gets no new entry that
// lacks a row.
void TDeleteQueueMan::OnAddToQueue(const TFileID& AEntry) {
  if (!DB().AddItem(tlDeleteQueue, AEntry)) throw TDBException("Unable to store a queued deletion");
}

TDeleteQueueThread::TDeleteQueueThread(TCommonFileQueueMan* AParent, bool AIsFiles)
    : TCommonFileQueueThread(AParent, AIsFiles) {
  try {
    // Set before LoadStored, which may wake the worker: Execute reads this field and fills it
    // itself when it is still null.
    FMyWeb = CommonMyWeb();
    LoadStored(tlDeleteQueue, false);
  } catch (const std::exception& e) {
    TLog::AddException("DeleteQueueThread.Create", &e);
  }
}

TDeleteQueueThread::~TDeleteQueueThread() { StopQueueThread(*this); }

// Each pass moves up to 50 ids from the list to FTaken, tries one call for the whole batch and
// falls back to single calls. Ids without an answer collect in FAgain and return to the list after
// a pause. Their rows stay stored until the outcome is settled, so a stop in between loses
// nothing.
void TDeleteQueueThread::Execute() {
  NameThreadForDebugging(IsFiles() ? "DeleteFilesQ" : "DeleteDirsQ");
  while (!Terminated()) {
    try {
      if (CheckStopProcess(false)) break;
      while (List.Count() > 0) {
        CheckStopProcess(true);
        {
          TLockGuard lock(Parent().CS, ltLockForWrite);
          List.Lock();
          // With 120 entries pending, successive passes take 50, 50 and 20.
          const size_t n = std::min(BatchSize, static_cast<size_t>(List.Count()));
          for (size_t i = 0; i < n; ++i) FTaken.push_back(List.GetItems(static_cast<int>(i))->FileID);
          DropHeadLocked(List, n);
          List.UnLock();
        }
        if (FTaken.empty()) break;
        // Asked just before sending, as the engine may want to keep an item whose deletion was
        // queued earlier. This can empty the batch while the list still holds more, hence continue
        // and not break.
        DropKept();
        if (FTaken.empty()) continue;
        if (!FMyWeb) FMyWeb = CommonMyWeb();
        // The handler below puts the taken ids into FAgain, so a missing client delays the
        // deletions and does not drop them.
        if (!FMyWeb) throw TExecuteException("No service client");

        bool sent = false, answered = true;
        // A single id goes straight to SendOneByOne, which can tell a refusal from a fault. A
        // batch call that returns false ends up there too, because answered stays true.
        if (FTaken.size() > 1) {
          try {
            sent = IsFiles() ? FMyWeb->deleteFiles(FTaken) : FMyWeb->deleteFolders(FTaken);
          } catch (const ERemotableException&) {
            sent = false;  // the ids go again one by one
          } catch (const std::exception&) {
            answered = false;
          }
        }
        // Checked before the result is used. If a stop is seen here, even a batch that succeeded
        // keeps its rows and goes out again after the next start, where DeleteOne counts an item
        // already gone as done.
        CheckStopProcess(true);
        if (sent) {
          // The engine's work comes before the rows are dropped: if it throws, the ids are still
          // in FTaken and their rows still exist, so they are tried again.
          Settled(FTaken);
          ForgetStored(FTaken);
          for (int64_t id : FTaken) FFaults.erase(id);
          FTaken.clear();
          continue;
        }
        // No answer after the client's attempts: one by one would only
        // repeat them for every id.
        if (!answered) {
          FAgain.insert(FAgain.end(), FTaken.begin(), FTaken.end());
          FTaken.clear();
          continue;
        }
        SendOneByOne();
      }
      CheckStopProcess(true);
      // Ids waiting for another try come before sleep: the worker does not suspend itself while
      // FAgain holds any.
      if (!FAgain.empty()) {
        RequeueAfterPause();
        continue;
      }
      // Sleeps only when the list stayed empty through the window and no stop is pending.
      // Otherwise the loop starts again and either takes the new entries or leaves.
      if (!WaitForMore() && !Terminated() && !CheckStopProcess(false)) SuspendSelf();
    } catch (const std::exception& e) {
      TLog::AddException("TDeleteQueueThread.Execute", &e);
      // Their rows are stored: sent again after the pause (or after the
      // next start when this was the stop).
      FAgain.insert(FAgain.end(), FTaken.begin(), FTaken.end());
      FTaken.clear();
    }
  }
}

// Once one id gets no answer, the rest are put off without a call. With ids 1, 2 and 3 and no
// answer for 2, id 1 is settled while 2 and 3 go to FAgain.
void TDeleteQueueThread::SendOneByOne() {
  bool connected = true;
  while (!FTaken.empty()) {
    const int64_t id = FTaken.front();
    const TOutcome outcome = connected ? DeleteOne(id) : TOutcome::NoAnswer;
    // Removed only after DeleteOne returns: if that throws, the id is still in FTaken and Execute
    // moves it to FAgain.
    FTaken.erase(FTaken.begin());
    switch (outcome) {
      case TOutcome::Done:
        FFaults.erase(id);
        Settled(std::span<const int64_t>(&id, 1));
        ForgetStored(std::span<const int64_t>(&id, 1));
        break;
      case TOutcome::NoAnswer:
        connected = false;
        FAgain.push_back(id);
        break;
      case TOutcome::Kept:
        // The count is kept per id across passes and erased once the deletion is done, so it
        // measures faults of the same deletion and not of one batch.
        if (++FFaults[id] < FaultTries) {
          FAgain.push_back(id);
          break;
        }
        // The service keeps refusing: the item comes back here, so both
        // sides hold it again.
        FFaults.erase(id);
        BringBack(id);
        ForgetStored(std::span<const int64_t>(&id, 1));
        break;
    }
  }
}

// Removes from FTaken the ids that the engine wants to keep, along with their fault counts and
// rows, so they are not sent after a restart either. Without an engine the batch stays as it is.
void TDeleteQueueThread::DropKept() {
  IEngineCalls* engine = ModelServices().Engine;
  if (!engine) return;
  for (size_t i = 0; i < FTaken.size();) {
    const int64_t id = FTaken[i];
    if (!engine->KeepQueuedDeletion(id, IsFiles())) {
      ++i;
      continue;
    }
    // The next id slides into position i, so i advances only when nothing was erased.
    FTaken.erase(FTaken.begin() + static_cast<std::ptrdiff_t>(i));
    FFaults.erase(id);
    ForgetStored(std::span<const int64_t>(&id, 1));
  }
}

void TDeleteQueueThread::RequeueAfterPause() {
  // New entries end the pause early: the connection may be back.
  const int pending = List.Count();
  // The count is compared with the one at the start, so entries already pending do not cut the
  // pause short.
  for (int waited = 0; waited < RetryDelayMs && !Terminated() && List.Count() == pending; waited += WaitStepMs)
    TMyProc::MySleep(WaitStepMs, WaitStepMs);
  // FAgain need not be saved on this way out, as its ids still have their rows.
  if (Terminated()) return;
  TLockGuard lock(Parent().CS, ltLockForWrite);
  // Added to the list directly and not through AddToQueue, which would store rows that already
  // exist.
  for (int64_t id : FAgain) {
    auto entry = std::make_unique<TFileID>();
    entry->FileID = id;
    entry->IsFile = IsFiles();
    List.Add(std::move(entry));
  }
  FAgain.clear();
}

// Sorts one deletion into three outcomes: Done ends it, NoAnswer puts it off, and Kept means the
// call reported failure while the item still exists. A refusal is Done as well, since repeating it
// would bring the same answer.
TDeleteQueueThread::TOutcome TDeleteQueueThread::DeleteOne(int64_t AID) {
  CheckStopProcess(true);
  try {
    if (IsFiles() ? FMyWeb->deleteFile(AID) : FMyWeb->deleteFolder(AID)) return TOutcome::Done;
  } catch (const TEmptyException&) {
    throw;  // stopping: the stored row sends it again after the next start
  } catch (const std::exception& e) {
    CheckError(e.what(), AID);
    // A refusal is the service's answer; anything else (no connection after
    // the client's attempts) is none.
    return dynamic_cast<const ERemotableException*>(&e) ? TOutcome::Done : TOutcome::NoAnswer;
  }
  // A fault: done only when the item is gone (an earlier attempt whose
  // answer was lost may have deleted it).
  bool failed = false;
  std::unique_ptr<TMyItem> item;
  try {
    item = FMyWeb->getItemInfo(AID, IsFiles(), failed);
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception&) {
    failed = true;
  }
  // A lookup that failed proves nothing about the item, so this is tested before a null item is
  // read as gone.
  if (failed) return TOutcome::NoAnswer;
  return item && !item->GetRemoved() ? TOutcome::Kept : TOutcome::Done;
}

// Compares the whole text: the same words with anything added do not match, and the item is then
// not brought back.
void TDeleteQueueThread::CheckError(const std::string& AMessage, int64_t AID) {
  if (AMessage == "Permission denied") BringBack(AID);
}

// Reads the item afresh from the service, so the task is built from its present state. An item
// that is missing or removed there gives no task.
void TDeleteQueueThread::BringBack(int64_t AID) {
  bool failed = false;
  if (auto item = FMyWeb->getItemInfo(AID, IsFiles(), failed); item && !item->GetRemoved()) item->AddAsSTask();
}

void TDeleteQueueThread::Settled(std::span<const int64_t> AIDs) {
  IEngineCalls* engine = ModelServices().Engine;
  if (!engine) return;
  for (int64_t id : AIDs) engine->RestoreVersionTakenByDeletion(id, IsFiles());
}

// Used for each way a deletion can end: sent, kept by the engine or given up. The 0 is the parent
// that DeleteFile gives its entries.
void TDeleteQueueThread::ForgetStored(std::span<const int64_t> AIDs) {
  DB().DeleteQItems(tlDeleteQueue, IsFiles(), false, AIDs, 0);
  if (IEngineCalls* engine = ModelServices().Engine)
    for (int64_t id : AIDs) engine->ForgetDeletionCheck(id, IsFiles());
}

// ---- Move queue -----------------------------------------------------------------------------

TMoveQueueMan::TMoveQueueMan() { MoveQueueThread = std::make_unique<TMoveQueueThread>(this, true); }

TMoveQueueMan::~TMoveQueueMan() { FreeThreadProc(MoveQueueThread); }

void TMoveQueueMan::OnAddToQueue(const TFileID& AEntry) {
  if (!DB().AddItem(tlMoveQueue, AEntry)) throw TDBException("Unable to store a queued move");
}

// Queues folders first, then files, and goes on after an id that fails. An empty result means
// success; otherwise the text lists every id of the kind concerned, not just the failed ones.
// Nothing is sent until StartMoving is called, unless the worker is already awake.
std::string TMoveQueueMan::MoveFiles(std::span<const int64_t> AFilesID, std::span<const int64_t> ADirsID,
                                     int64_t AParentDirID) {
  auto queue = [&](std::span<const int64_t> ids, bool isFile) {
    bool ok = true;
    for (int64_t id : ids) {
      try {
        if (!AddToQueue(MoveQueueThread.get(), isFile, id, AParentDirID, false)) ok = false;
      } catch (const std::exception& e) {
        TLog::AddException("TMoveQueueMan.MoveFiles", &e);
        ok = false;
      }
    }
    return ok;
  };
  const std::string target = ") and/or a target dir (ID=" + std::to_string(AParentDirID) + ")";
  std::string error;
  if (!queue(ADirsID, false)) error = "TMoveQueueMan.MoveFiles: an error with dirs (IDs=" + JoinIds(ADirsID) + target;
  if (!queue(AFilesID, true)) {
    if (!error.empty()) error += "\n";
    error += "TMoveQueueMan.MoveFiles: an error with files (IDs=" + JoinIds(AFilesID) + target;
  }
  return error;
}

std::string TMoveQueueMan::MoveFile(int64_t AFileID, bool AIsFile, int64_t AParentDirID) {
  bool ok = false;
  try {
    ok = AddToQueue(MoveQueueThread.get(), AIsFile, AFileID, AParentDirID, false);
  } catch (const std::exception& e) {
    TLog::AddException("TMoveQueueMan.MoveFile", &e);
  }
  if (ok) return {};
  return std::string("TMoveQueueMan.MoveFile: an error with a ") + (AIsFile ? "file" : "dir") +
         " (ID=" + std::to_string(AFileID) + ") and/or a target dir (ID=" + std::to_string(AParentDirID) + ")";
}

// Blocks the caller until the worker has gone idle or ended. The flag is set before Resume, so the
// loop below cannot take the idle state from before this call for the end of the work.
void TMoveQueueMan::StartMoving() {
  TMoveQueueThread* worker = MoveQueueThread.get();
  if (!worker) return;
  worker->SetInProgress(true);
  worker->Resume();
  const bool main = platform::IsMainThread();
  while (worker->InProgress() && !worker->Finished()) {
    CheckStopProcess(true, false);
    // The main thread has to keep running the calls other threads hand to it; a worker waiting for
    // such a call would otherwise never go idle.
    if (main) platform::CheckSynchronize(0);
    worker->WaitIdle(10);
  }
}

TMoveQueueThread::TMoveQueueThread(TCommonFileQueueMan* AParent, bool AIsFiles)
    : TCommonFileQueueThread(AParent, AIsFiles) {
  try {
    LoadStored(tlMoveQueue, true);
  } catch (const std::exception& e) {
    TLog::AddException("MoveQueueThread.Create", &e);
  }
}

TMoveQueueThread::~TMoveQueueThread() { StopQueueThread(*this); }

void TMoveQueueThread::SetInProgress(bool AValue) {
  {
    std::lock_guard<std::mutex> g(FIdleLock);
    FInProgress = AValue;
    // A wake-up asked for while the worker was going to sleep is not lost.
    if (AValue) FWakeRequested = true;
  }
  FIdle.notify_all();
}

// Returns at once when the worker is idle, otherwise after AMs at the latest, so StartMoving gets
// back to its stop check.
void TMoveQueueThread::WaitIdle(int AMs) {
  std::unique_lock<std::mutex> g(FIdleLock);
  FIdle.wait_for(g, std::chrono::milliseconds(AMs), [&] { return !FInProgress.load(); });
}

// True when the worker may sleep: no wake-up came since the last pass began.
bool TMoveQueueThread::GoIdle() {
  {
    std::lock_guard<std::mutex> g(FIdleLock);
    // If StartMoving asks during the worker's last wait, the flag is set again and the worker
    // makes another pass, while the caller goes on waiting.
    if (FWakeRequested) return false;
    FInProgress = false;
  }
  FIdle.notify_all();
  return true;
}

void TMoveQueueThread::Execute() {
  NameThreadForDebugging("MoveQueue");
  int64_t target = -1;
  SetInProgress(true);
  while (!Terminated()) {
    try {
      if (CheckStopProcess(false, false)) break;
      {
        std::lock_guard<std::mutex> g(FIdleLock);
        // Cleared before the list is read. An entry queued before StartMoving is either found by
        // this pass or its wake-up arrives after this line and stops GoIdle.
        FWakeRequested = false;
      }
      bool more = false;
      if (List.Count() > 0) {
        // One run: the entries from the head with the first one's target.
        std::vector<int64_t> files, dirs;
        {
          TLockGuard lock(Parent().CS, ltLockForWrite);
          List.Lock();
          size_t n = 0;
          const size_t count = static_cast<size_t>(List.Count());
          for (; n < count; ++n) {
            TFileID* e = List.GetItems(static_cast<int>(n));
            // Queue order is kept across targets: 7, 7, 9, 7 gives three runs, of two, one and one
            // entries. Joining the last 7 to the first run could leave an item moved to 9 and then
            // back to 7 in the wrong folder.
            if (n > 0 && target != -1 && e->ParentDirID != target) break;
            target = e->ParentDirID;
            (e->IsFile ? files : dirs).push_back(e->FileID);
          }
          more = n < count;
          DropHeadLocked(List, n);
          List.UnLock();
        }
        // Called with both locks released, so entries can be added while the service is answering.
        SendRun(target, files, dirs);
      }
      // The rest of the list has another target and is already waiting, so it is sent without the
      // burst window.
      if (more) continue;
      if (!WaitForMore() && GoIdle()) {
        target = -1;
        if (!Terminated()) SuspendSelf();
        SetInProgress(true);
      }
    } catch (const std::exception& e) {
      TLog::AddException("TMoveQueueThread.Execute", &e);
    }
  }
  {
    // An ended worker must not look busy, or StartMoving would go on waiting for it.
    std::lock_guard<std::mutex> g(FIdleLock);
    FInProgress = false;
  }
  FIdle.notify_all();
}

// Sends one run in slices and settles it by answer: accepted moves lose their rows at once,
// refused ones after the engine has dealt with them, and ids without an answer keep theirs.
void TMoveQueueThread::SendRun(int64_t ATarget, const std::vector<int64_t>& AFiles,
                               const std::vector<int64_t>& ADirs) {
  bool failed = false;
  bool stopped = false;
  // The ids the service answered for, refused or not, and those it refused.
  std::vector<int64_t> answeredFiles, answeredDirs, refusedFiles, refusedDirs;
  try {
    IMyWeb web = CommonMyWeb();
    if (!web) throw TExecuteException("No service client");
    // 120 files and 30 folders take three calls: 50 with 30, 50 with none, and 20 with none.
    for (size_t k = 0; k < AFiles.size() || k < ADirs.size(); k += BatchSize) {
      auto slice = [k](const std::vector<int64_t>& v) {
        // Limited to the size because the shorter list may already be used up; an iterator beyond
        // its end would be undefined.
        const size_t from = std::min(k, v.size());
        return std::vector<int64_t>(v.begin() + from, v.begin() + std::min(from + BatchSize, v.size()));
      };
      const std::vector<int64_t> files = slice(AFiles), dirs = slice(ADirs);
      std::string error;
      try {
        error = web->pasteFilesDirs(ATarget, false, files, dirs);
      } catch (const ERemotableException& e) {
        // An empty text means success below, so a refusal without a message gets a word of its
        // own.
        error = *e.what() ? e.what() : "refused";
      }
      if (!error.empty()) {
        failed = true;
        // The call gives one error for the whole slice, so every id in it counts as refused.
        refusedFiles.insert(refusedFiles.end(), files.begin(), files.end());
        refusedDirs.insert(refusedDirs.end(), dirs.begin(), dirs.end());
      }
      // Reached after a refusal too, as that is an answer. Any other exception leaves the loop
      // before this line, so the ids of that slice and of later ones are in none of the lists.
      answeredFiles.insert(answeredFiles.end(), files.begin(), files.end());
      answeredDirs.insert(answeredDirs.end(), dirs.begin(), dirs.end());
    }
  } catch (const TEmptyException&) {
    failed = stopped = true;
  } catch (const std::exception& e) {
    failed = true;
    TLog::AddException("TMoveQueueThread.Execute", &e);
  }
  // A refused move's row stays until its refusal is settled: a queued
  // deletion of the item waits for the row, and its check reads the place
  // that settling leaves.
  auto dropRows = [ATarget](const std::vector<int64_t>& ids, const std::vector<int64_t>& keep, bool isFile) {
    std::vector<int64_t> rows;
    for (int64_t id : ids)
      if (std::find(keep.begin(), keep.end(), id) == keep.end()) rows.push_back(id);
    DB().DeleteQItems(tlMoveQueue, isFile, false, rows, ATarget);
  };
  const bool settle = failed && !stopped;
  dropRows(answeredFiles, settle ? refusedFiles : std::vector<int64_t>{}, true);
  dropRows(answeredDirs, settle ? refusedDirs : std::vector<int64_t>{}, false);
  // Stopping is no failure: the stored rows send the run again after the
  // next start.
  if (!settle) return;
  auto t = Translation();
  IEngineCalls* engine = ModelServices().Engine;
  auto exclude = [&](const std::vector<int64_t>& ids, bool isFile, const std::string& text) {
    const std::vector<int64_t>& refused = isFile ? refusedFiles : refusedDirs;
    for (int64_t id : ids) {
      // The engine may settle a refused move itself, and then the item's task is not excluded. It
      // is asked only about refused ids, not about those left without an answer.
      if (engine && std::find(refused.begin(), refused.end(), id) != refused.end() &&
          engine->KeepRefusedMove(id, isFile, ATarget))
        continue;
      if (auto task = DB().GetSTaskById(0, id, isFile))
        if (engine) engine->ExcludeSTask(*task, text);
    }
  };
  exclude(AFiles, true, t->Errors.moveFile);
  exclude(ADirs, false, t->Errors.moveFolder);
  // The rows held back above go last: if settling throws, they are still stored and are loaded at
  // the next start.
  DB().DeleteQItems(tlMoveQueue, true, false, refusedFiles, ATarget);
  DB().DeleteQItems(tlMoveQueue, false, false, refusedDirs, ATarget);
}
