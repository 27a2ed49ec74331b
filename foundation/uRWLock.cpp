/*
 * Grants the lock from a queue with one node per thread, guarded by a mutex held only briefly. A
 * thread adds or reuses its node, waits until its position allows entry and then counts its
 * acquires; the last UnLock removes the node and wakes the waiters to check again.
 */
#include "foundation/uRWLock.h"

#include <limits>

int TRWLock::GetIndex(std::thread::id id) const {
  for (size_t i = 0; i < FWaiters.size(); ++i)
    if (FWaiters[i].FThreadID == id) return static_cast<int>(i);
  return -1;
}

int TRWLock::GetFirstWriter() const {
  for (size_t i = 0; i < FWaiters.size(); ++i)
    if (FWaiters[i].FState == ntWriter) return static_cast<int>(i);
  // With no writer queued, the largest value lets every reader's index pass the comparison in
  // LockRead.
  return std::numeric_limits<int32_t>::max();
}

bool TRWLock::OthersHold(int index) const {
  for (size_t i = 0; i < FWaiters.size(); ++i)
    if (static_cast<int>(i) != index && FWaiters[i].FAcquires > 0) return true;
  return false;
}

template <class TReady>
void TRWLock::WaitUntil(std::unique_lock<std::mutex>& g, TReady ready) {
  while (!ready()) {
    const uint64_t wakeCount = FWakeCount;
    ++FBlocked;  // the waker sets it back to zero
    // Comparing the count filters out spurious wake-ups, so only a real release leads to a new
    // check.
    FChanged.wait(g, [&] { return FWakeCount != wakeCount; });
  }
}

int TRWLock::TEST_Blocked() {
  std::lock_guard<std::mutex> g(FLock);
  return FBlocked;
}

void TRWLock::LockRead() {
  std::unique_lock<std::mutex> g(FLock);
  const auto id = std::this_thread::get_id();
  if (GetIndex(id) < 0) FWaiters.push_back(TRWNode{id, ntReader, 0});
  // The node may move forward while we wait, so look it up each time.
  WaitUntil(g, [&] { return GetIndex(id) <= GetFirstWriter(); });
  FWaiters[static_cast<size_t>(GetIndex(id))].IncAcquires();
}

void TRWLock::LockWrite() {
  std::unique_lock<std::mutex> g(FLock);
  const auto id = std::this_thread::get_id();
  int index = GetIndex(id);
  if (index < 0) {
    FWaiters.push_back(TRWNode{id, ntWriter, 0});
  } else {
    // An upgrade keeps its place in the queue. With readers A and B at 0 and 1, A asking to write
    // is already in front but waits until B has left.
    FWaiters[static_cast<size_t>(index)].FState = ntWriter;
  }
  WaitUntil(g, [&] {
    int i = GetIndex(id);
    return i == 0 && !OthersHold(i);
  });
  FWaiters[0].IncAcquires();
}

void TRWLock::UnLock() {
  std::lock_guard<std::mutex> g(FLock);
  int index = GetIndex(std::this_thread::get_id());
  if (index < 0) return;
  auto& node = FWaiters[static_cast<size_t>(index)];
  if (node.FAcquires <= 0) return;  // waiting, not holding: nothing to leave
  node.DecAcquires();
  // An inner leave keeps the node and its writer state, so others stay out until the outermost
  // leave.
  if (node.FAcquires == 0) {
    FWaiters.erase(FWaiters.begin() + index);
    ++FWakeCount;
    FBlocked = 0;
    FChanged.notify_all();
  }
}

void TMyCriticalSection::Enter(TLockType lockType) {
  if (lockType == ltLockForWrite) FLock.BeginWrite();
  else if (lockType == ltLockForRead) FLock.BeginRead();
}

void TMyCriticalSection::Leave(TLockType lockType) {
  if (lockType == ltLockForWrite) FLock.EndWrite();
  else if (lockType == ltLockForRead) FLock.EndRead();
}
