// The lock order of the synchronisation and transfer engines, outermost
// first. A thread takes a lock of this order only while every lock of the
// order that it already holds ranks below it, or is that very lock again
// (they are all re-entrant). Two different locks of one rank are never held
// at once.
//
//   1 lrFolderTasks      a synchronised folder's task lock (csSTasks): an
//                        analysis pass or an event-queue worker pass holds it
//                        throughout. Never taken on the main thread.
//   2 lrQueueDatabase    "sync_queue.db": a transaction, or the query lock of
//                        one statement. A transaction takes the file's query
//                        lock at its begin and keeps it to its end.
//   3 lrMainDatabase     "sync.db", the same way. The queue worker's queue
//                        transaction comes before the main database.
//   4 lrDTaskTable       the transfer-task table lock. Whoever runs
//                        statements under it takes the main database first
//                        (a transaction, or TDTaskTableHold).
//   5 lrActiveUploads    the list of running uploads (TActiveTasks.UActive),
//   6 lrActiveDownloads  then that of running downloads (DActive),
//   7 lrActiveLists      then the other active-task lists.
//   8 lrConverter        the SOAP call lock: innermost, nothing is taken
//                        while it is held.
//
// Locks outside this order (a folder's other locks, object locks, the log's,
// list locks held for a moment) are taken without holding them across any
// lock of the order.
//
// The check: every ranked lock reports its entries and leaves; a per-thread
// record of held ranks finds a lock taken out of order, and the main thread
// taking a folder's task lock. It runs in debug builds (and where a test
// switches it on); a violation goes to the installed handler, which by
// default logs it to standard error and aborts.
//
// Thread-safe: the record is per thread; the switch and the handler are set
// at start-up or by a test before the threads that take the locks run.
#pragma once

#include <functional>
#include <string>

#include "foundation/uRWLock.h"

enum TLockRank : int {
  lrFolderTasks = 1,
  lrQueueDatabase = 2,
  lrMainDatabase = 3,
  lrDTaskTable = 4,
  lrActiveUploads = 5,
  lrActiveDownloads = 6,
  lrActiveLists = 7,
  lrConverter = 8,
};

const char* LockRankName(TLockRank rank);

// Whether entries are checked; on in debug builds.
bool LockOrderChecking();
void SetLockOrderChecking(bool on);

// Receives the description of a violation.
using TLockOrderViolationHandler = std::function<void(const std::string& text)>;
// Null restores the default (standard error, then abort).
void SetLockOrderViolationHandler(TLockOrderViolationHandler handler);

// Report that the calling thread is about to take (Enter) or has released
// (Leave) the lock `lock` of that rank. Enter before blocking on the lock, so
// an order that could deadlock is reported before it does.
void LockRankEnter(TLockRank rank, const void* lock);
void LockRankLeave(TLockRank rank, const void* lock);
// The ranks the calling thread holds, innermost last (for messages and tests).
std::string HeldLockRanks();

// Reports that the calling thread is about to take a synchronised folder's
// task lock: a violation on the main thread, then LockRankEnter.
void FolderTaskLockEnter(const void* lock);

// A TMyCriticalSection taken exclusively with its rank reported.
class TRankedLockGuard {
 public:
  TRankedLockGuard(TMyCriticalSection& cs, TLockRank rank, TLockType type = ltLockForWrite);
  ~TRankedLockGuard();
  TRankedLockGuard(const TRankedLockGuard&) = delete;
  TRankedLockGuard& operator=(const TRankedLockGuard&) = delete;

 private:
  TMyCriticalSection& FCs;
  TLockRank FRank;
  TLockType FType;
};
