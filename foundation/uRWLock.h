// The program's re-entrant read/write lock and TMyCriticalSection.
//
// A thread may enter several times, may read inside its own write and may
// upgrade a read to a write. Threads are served in the order in which they
// first asked: a reader that arrives after a waiting writer waits until that
// writer has left entirely. A writer also waits until every other thread has
// left, so an upgrade never writes under another thread's read.
//
// Thread-safe. Every Enter is paired with a Leave on the same thread; a Leave
// without an entry is ignored. Freeing a lock that a thread holds is not
// supported.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

enum TLockType { ltLockForWrite = 0, ltLockForRead = 1 };
enum TRWNodeState { ntReader = 0, ntWriter = 1 };

struct TRWNode {
  std::thread::id FThreadID;
  TRWNodeState FState = ntReader;
  int32_t FAcquires = 0;
  void IncAcquires() { ++FAcquires; }
  void DecAcquires() { --FAcquires; }
};

class TRWLock {
 public:
  TRWLock() = default;
  TRWLock(const TRWLock&) = delete;
  TRWLock& operator=(const TRWLock&) = delete;

  void LockRead();
  void LockWrite();
  void UnLock();

  // ---- test hooks
  // Threads that found the lock taken and have not been woken since: they
  // stay out until a Leave wakes them.
  int TEST_Blocked();

 private:
  // Waits on FChanged until ready() holds. REQUIRES: g holds FLock.
  template <class TReady>
  void WaitUntil(std::unique_lock<std::mutex>& g, TReady ready);
  // REQUIRES: FLock held.
  int GetIndex(std::thread::id id) const;
  int GetFirstWriter() const;
  bool OthersHold(int index) const;

  std::mutex FLock;
  std::condition_variable FChanged;
  uint64_t FWakeCount = 0;  // guarded by FLock: FChanged notifications
  int FBlocked = 0;         // guarded by FLock: see TEST_Blocked
  // Guarded by FLock: one node per thread, in the order threads first entered.
  std::vector<TRWNode> FWaiters;
};

class TRWLockEx : public TRWLock {
 public:
  void BeginRead() { LockRead(); }
  void BeginWrite() { LockWrite(); }
  void EndRead() { UnLock(); }
  void EndWrite() { UnLock(); }
};

class TMyCriticalSection {
 public:
  TMyCriticalSection() = default;
  TMyCriticalSection(const TMyCriticalSection&) = delete;
  TMyCriticalSection& operator=(const TMyCriticalSection&) = delete;

  void Enter(TLockType lockType);
  void Leave(TLockType lockType);
  // Values other than the two lock types do nothing.
  void Enter(int lockType) { Enter(static_cast<TLockType>(lockType)); }
  void Leave(int lockType) { Leave(static_cast<TLockType>(lockType)); }

  // ---- test hooks
  int TEST_Blocked() { return FLock.TEST_Blocked(); }

 private:
  TRWLockEx FLock;
};

// Holds a TMyCriticalSection for a scope.
class TLockGuard {
 public:
  TLockGuard(TMyCriticalSection& cs, TLockType type) : FCs(cs), FType(type) { FCs.Enter(FType); }
  ~TLockGuard() { FCs.Leave(FType); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TMyCriticalSection& FCs;
  TLockType FType;
};
