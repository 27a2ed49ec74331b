// The operation queues: work that the synchronisation engine hands away and
// goes on.
//
//   TDeleteQueueMan  deletions of items on the service (a worker for files,
//                    one for folders), stored in "DeleteQueue"
//   TMoveQueueMan    moves of items on the service (one worker), stored in
//                    "MoveQueue"
//   TIconQueueMan    badge changes, written to the badge state database in
//                    transactions (memory only)
//   TAttribQueueMan  read-only marks of files and folders (memory only)
//
// A queue is a manager with a lock (CS) and a worker thread that sleeps while
// its list is empty and is woken by the producers. The two service queues
// store every entry before the worker sees it and remove the stored row only
// once the service answered for it, so an entry that was not sent, or whose
// sending got no answer, is sent again after the next start (each worker
// reloads the stored entries when it is made); the deletion worker also
// sends it again after a pause in the same run.
//
// Threading: producers call the managers from any thread, also inside a
// transaction of the database of their own (a comparison queues deletions).
// The entry lists change under the manager's CS (then the list's own lock);
// the stored rows change through the database's own locks, never under CS,
// so a worker that waits for a producer's transaction holds nothing that
// producer needs. Service calls and waits run outside CS. Waits go through
// TMyProc::MySleep, so a stopping program ends them within a step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/uMyObjects.h"
#include "foundation/uRWLock.h"
#include "platform/Thread.h"
#include "records/uFileID.h"

enum TTableList : int;
class TMyWeb;
class TSyncFolder;

// Stops a worker: the caller's reference is cleared first, then the thread
// is asked to terminate, woken and waited for, and freed.
void StopQueueThread(platform::TThread& thread);
template <class T>
void FreeThreadProc(std::unique_ptr<T>& thread) {
  std::unique_ptr<T> held = std::move(thread);
  if (!held) return;
  StopQueueThread(*held);
  if (held->FreeOnTerminate)
    (void)held.release();
  else
    held.reset();
}

// The waits shared by the workers; count reads the worker's pending
// entries. See TCommonFileQueueThread::WaitForNew and WaitForMore.
namespace zqueue {
bool WaitForNew(platform::TThread& worker, const std::function<int()>& count, int ACount, int ATimeoutMs);
bool WaitForMore(platform::TThread& worker, const std::function<int()>& count);
}  // namespace zqueue

// ---------------------------------------------------------------------------
// The service queues.

class TCommonFileQueueThread;

class TCommonFileQueueMan {
 public:
  TCommonFileQueueMan() = default;
  virtual ~TCommonFileQueueMan() = default;
  TCommonFileQueueMan(const TCommonFileQueueMan&) = delete;
  TCommonFileQueueMan& operator=(const TCommonFileQueueMan&) = delete;

  // Stores the entry (OnAddToQueue), then appends it to the worker's list
  // under CS; then wakes the worker when AResume. True without queueing for
  // an id of 0 or less (an item the service does not know); false without a
  // worker or when the entry could not be stored.
  bool AddToQueue(TCommonFileQueueThread* AWorker, bool AIsFile, int64_t AFileID, int64_t AParentDirID,
                  bool AResume);

  // Guards the workers' lists; never held while the database is taken.
  TMyCriticalSection CS;

 protected:
  // Stores the new entry. Called without CS. Raises on failure.
  virtual void OnAddToQueue(const TFileID& AEntry) = 0;
};

class TCommonFileQueueThread : public platform::TThread {
 public:
  TCommonFileQueueThread(TCommonFileQueueMan* AParent, bool AIsFiles);
  // Frees the entries still listed (their rows stay stored).
  ~TCommonFileQueueThread() override;

  // True as soon as List holds more than ACount entries, checked every
  // 100 ms for ATimeoutMs; false at the time-out, and early when the thread
  // is terminated, the application state is gone or the program stops.
  bool WaitForNew(int ACount, int ATimeoutMs);

  // The entries not yet taken, in queue order; owns them.
  TMyList<TFileID> List;

 protected:
  bool IsFiles() const { return FIsFiles; }
  TCommonFileQueueMan& Parent() const { return *FParent; }
  // Replaces the list by the stored entries of the kind (of this worker's
  // kind unless AAllKinds) and wakes the worker when there were any.
  void LoadStored(TTableList ATable, bool AAllKinds);
  // Waits in windows of 2000 ms while new entries keep arriving and fewer
  // than 25 are pending. True when there is work (25 or more pending, or
  // entries left after a quiet window); false when nothing is pending.
  bool WaitForMore();

 private:
  const bool FIsFiles;
  TCommonFileQueueMan* const FParent;  // the owner
};

class TDeleteQueueThread;
class TMoveQueueThread;

class TDeleteQueueMan : public TCommonFileQueueMan {
 public:
  // Makes the worker for files, then the one for folders; each sends the
  // entries stored in an earlier run at once.
  TDeleteQueueMan();
  ~TDeleteQueueMan() override;

  // Queues the deletion of an item on the service and wakes its worker.
  bool DeleteFile(int64_t AFileID, bool AIsFile);

  std::unique_ptr<TDeleteQueueThread> FilesQueueThread;
  std::unique_ptr<TDeleteQueueThread> DirsQueueThread;

 protected:
  void OnAddToQueue(const TFileID& AEntry) override;
};

// Sends the deletions of one kind: up to 50 ids per batch call; a batch that
// fails goes again one id at a time. A single deletion refused with
// "Permission denied" brings the item back as a sync task. A deletion that
// got no answer, or a fault while the service still holds the item, is sent
// again after a pause in this run (its row stays stored meanwhile); an item
// the service keeps refusing with a fault (FaultTries answers) is brought
// back as a sync task too. Right before a deletion is sent, the engine may
// keep the item (ModelServices().Engine->KeepQueuedDeletion): the deletion then
// leaves the queue unsent.
class TDeleteQueueThread : public TCommonFileQueueThread {
 public:
  static constexpr int RetryDelayMs = 10000;
  static constexpr int FaultTries = 3;

  TDeleteQueueThread(TCommonFileQueueMan* AParent, bool AIsFiles);
  ~TDeleteQueueThread() override;

 protected:
  void Execute() override;

 private:
  enum class TOutcome {
    Done,      // deleted, gone already, or refused for good
    NoAnswer,  // no answer after the client's attempts
    Kept,      // a fault, and the service still holds the item
  };
  // Sends one id.
  TOutcome DeleteOne(int64_t AID);
  // Asks the engine about each folder taken, right before it is sent: a
  // folder the engine keeps leaves the queue unsent.
  void DropKept();
  void CheckError(const std::string& AMessage, int64_t AID);
  // Asks the service for the item and hands it to the engine as a sync task.
  void BringBack(int64_t AID);
  // Tells the engine of deletions the service answered; their rows and
  // checks stay until then, so a run that ends first sends them again.
  void Settled(std::span<const int64_t> AIDs);
  // Removes the stored rows of the ids.
  void ForgetStored(std::span<const int64_t> AIDs);
  // Settles the ids taken from the list but not yet sent (a batch that
  // failed, or what a pass left when it raised): each goes one by one, or
  // to FAgain once the connection is known to be lost.
  void SendOneByOne();
  // Waits the retry pause (cut short by new entries or the end), then puts
  // the entries of FAgain back at the tail of List.
  void RequeueAfterPause();

  // The worker's own pooled client, held for its whole life.
  std::shared_ptr<TMyWeb> FMyWeb;
  // Only the worker's thread touches these.
  std::vector<int64_t> FTaken;             // taken from List, not yet settled
  std::vector<int64_t> FAgain;             // sent again after a pause
  std::unordered_map<int64_t, int> FFaults;  // fault answers per id still held
};

class TMoveQueueMan : public TCommonFileQueueMan {
 public:
  TMoveQueueMan();
  ~TMoveQueueMan() override;

  // Queue without waking the worker (StartMoving does). Empty on success,
  // else the failure text naming the ids.
  std::string MoveFiles(std::span<const int64_t> AFilesID, std::span<const int64_t> ADirsID, int64_t AParentDirID);
  std::string MoveFile(int64_t AFileID, bool AIsFile, int64_t AParentDirID);
  // Wakes the worker and waits until it has sent everything queued and gone
  // to sleep (or has ended). On the main thread queued interface work runs
  // meanwhile. Raises TExitException when the program stops.
  void StartMoving();

  std::unique_ptr<TMoveQueueThread> MoveQueueThread;

 protected:
  void OnAddToQueue(const TFileID& AEntry) override;
};

// Sends the moves in runs: consecutive entries with one target folder, in
// calls of at most 50 files and 50 folders. The items of a run that the
// service refused are excluded from synchronisation.
class TMoveQueueThread : public TCommonFileQueueThread {
 public:
  TMoveQueueThread(TCommonFileQueueMan* AParent, bool AIsFiles);
  ~TMoveQueueThread() override;

  // True while the worker works or is about to; false while it sleeps and
  // after it has ended.
  bool InProgress() const { return FInProgress.load(); }
  void SetInProgress(bool AValue);
  // Waits up to AMs (real time) for InProgress to turn false.
  void WaitIdle(int AMs);

 protected:
  void Execute() override;

 private:
  // One run: sends it, forgets the answered rows, excludes refused items.
  void SendRun(int64_t ATarget, const std::vector<int64_t>& AFiles, const std::vector<int64_t>& ADirs);
  // InProgress turns false unless a wake-up came since the pass began; true
  // when it did (the worker may sleep).
  bool GoIdle();

  std::atomic<bool> FInProgress{false};
  std::mutex FIdleLock;
  std::condition_variable FIdle;
  bool FWakeRequested = false;  // guarded by FIdleLock
};

// ---------------------------------------------------------------------------
// The local queues.

// An entry of a local queue.
class TQueueActionInfo {
 public:
  virtual ~TQueueActionInfo() = default;
};

// What a badge entry does. Stored nowhere.
enum TIconAction : uint8_t { iaSet = 0, iaRemove = 1, iaUpdate = 2 };
// The badge kind: declared by the desktop integration.
enum TOverlayIconType : uint8_t;

struct TIconActionInfoRec {
  TIconAction IconAction = iaSet;
  TOverlayIconType OverlayIcon{};
  std::string OldPath;  // the former path of an item moved or renamed
  bool UpdateIcon = false;  // repaint the item's badge after the change
  std::string Path;
  TSyncFolder* SFolder = nullptr;  // not owned; not passed on
  bool AddParent = false;          // the item's parent folders too
  std::string Comment;             // the error text or the reason of an exclusion
};

class TIconActionInfo : public TQueueActionInfo {
 public:
  TIconActionInfoRec IconActionInfoRec;
};

struct TAttribActionInfoRec {
  // The path as given: file names on this system differ by letter case.
  std::string Path;
  bool ReadOnly = false;
};

class TAttribActionInfo : public TQueueActionInfo {
 public:
  TAttribActionInfoRec AttribActionInfoRec;
};

class TCommonOperationQueueThread;

class TCommonOperationQueueMan {
 public:
  TCommonOperationQueueMan() = default;
  // Stops and frees the worker.
  virtual ~TCommonOperationQueueMan();
  TCommonOperationQueueMan(const TCommonOperationQueueMan&) = delete;
  TCommonOperationQueueMan& operator=(const TCommonOperationQueueMan&) = delete;

  // Appends the entry under CS and wakes the worker when AResume. False
  // (nothing queued) without a worker or an entry.
  bool AddToQueue(TCommonOperationQueueThread* AWorker, bool AResume, std::unique_ptr<TQueueActionInfo> AEntry);

  TMyCriticalSection CS;
  std::unique_ptr<TCommonOperationQueueThread> OperationQueueThread;
};

class TCommonOperationQueueThread : public platform::TThread {
 public:
  explicit TCommonOperationQueueThread(TCommonOperationQueueMan* AParent);
  ~TCommonOperationQueueThread() override;

  // As TCommonFileQueueThread::WaitForNew.
  bool WaitForNew(int ACount, int ATimeoutMs);

  // Owns its entries.
  TMyList<TQueueActionInfo> List;

 protected:
  TCommonOperationQueueMan& Parent() const { return *FParent; }
  // Takes every entry in order, under CS and the list's lock.
  std::vector<std::unique_ptr<TQueueActionInfo>> TakeAll();
  // As TCommonFileQueueThread::WaitForMore.
  bool WaitForMore();

 private:
  TCommonOperationQueueMan* const FParent;
};

class TIconQueueMan : public TCommonOperationQueueMan {
 public:
  // The manager and its worker, suspended until the first change.
  TIconQueueMan();

  bool AddToQueue(TCommonOperationQueueThread* AWorker, bool AResume, TIconAction AAction,
                  TOverlayIconType AOverlayIcon, TSyncFolder* ASFolder, const std::string& AOldPath,
                  bool AUpdateIcon, const std::string& APath, bool AAddParent, const std::string& AComment);
  void SetIcon(TOverlayIconType AOverlayIcon, TSyncFolder* ASFolder, bool AAddParent, bool AUpdateIcon,
               const std::string& APath, const std::string& AComment);
  void RemoveIcon(TOverlayIconType AOverlayIcon, bool AUpdateIcon, const std::string& APath);
  void UpdateIcon(TOverlayIconType AOverlayIcon, const std::string& AOldPath, const std::string& ANewPath);
};

// Applies the badge changes in transactions of at most 51 records, with a
// repaint of the queued badges after each.
class TIconQueueThread : public TCommonOperationQueueThread {
 public:
  using TCommonOperationQueueThread::TCommonOperationQueueThread;
  ~TIconQueueThread() override;

 protected:
  void Execute() override;
};

class TAttribQueueMan : public TCommonOperationQueueMan {
 public:
  TAttribQueueMan();

  bool AddToQueue(TCommonOperationQueueThread* AWorker, bool AResume, const std::string& APath, bool AReadOnly);
  void SetReadOnly(const std::string& APath, bool AReadOnly);
};

// Marks files read-only or writable: only the last request for a path
// counts; a folder stands for every file below it.
class TAttribQueueThread : public TCommonOperationQueueThread {
 public:
  using TCommonOperationQueueThread::TCommonOperationQueueThread;
  ~TAttribQueueThread() override;

  // Sets or clears the read-only mark of one file: its write permission
  // (the owner's comes back when cleared). Links are left alone.
  static void SetFileReadOnly(const std::string& AFileName, bool AReadOnly);

  // Test hook: sees every file whose attribute is set.
  static void TEST_SetFileHook(std::function<void(const std::string&, bool)> hook);

 protected:
  void Execute() override;
};
