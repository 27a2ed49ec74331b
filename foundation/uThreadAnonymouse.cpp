/*
 * Runs a stored function object on a thread that frees itself, logging what escapes it; the
 * counted class raises its counter before any start.
 */
#include "foundation/uThreadAnonymouse.h"

TThreadAnonymouseBase::TThreadAnonymouseBase(bool CreateSuspended) {
  FreeOnTerminate = true;
  if (!CreateSuspended) Start();
}

TThreadAnonymouseBase::TThreadAnonymouseBase(bool, TDeferStart) { FreeOnTerminate = true; }

TThreadAnonymouseBase::~TThreadAnonymouseBase() { WaitForRunningBody(*this); }

void TThreadAnonymouseBase::Execute() {
  if (!proc) return;
  try {
    proc();
  } catch (...) {
    TLog::AddCurrentException("TThreadAnonymouseBase.Execute", "", true);
  }
}

TThreadAnonymouse::TThreadAnonymouse(bool CreateSuspended, std::atomic<int32_t>& Count)
    : TThreadAnonymouse(CreateSuspended, Count, TDeferStart{}) {
  if (!CreateSuspended) Start();
}

TThreadAnonymouse::TThreadAnonymouse(bool CreateSuspended, std::atomic<int32_t>& Count, TDeferStart)
    : TThreadAnonymouseBase(CreateSuspended, TDeferStart{}), ref(&Count) {
  ref->fetch_add(1);
}

TThreadAnonymouse::~TThreadAnonymouse() {
  // The wait precedes the decrement, so the counter still includes this thread while its body
  // runs.
  WaitForRunningBody(*this);
  ref->fetch_sub(1);
}
