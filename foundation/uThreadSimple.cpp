/*
 * Runs a stored method on a thread and logs what escapes it; a deferred start lets the counted
 * class raise its counter first, and destruction waits for a running body.
 */
#include "foundation/uThreadSimple.h"

#include "foundation/uLog.h"

TThreadSimpleBase::TThreadSimpleBase(bool CreateSuspended) {
  if (!CreateSuspended) Start();
}

TThreadSimpleBase::TThreadSimpleBase(bool, TDeferStart) {}

void WaitForRunningBody(platform::TThread& thread) {
  if (!thread.Started() || thread.Finished()) return;
  thread.Terminate();
  thread.WaitFor();
}

TThreadSimpleBase::~TThreadSimpleBase() { WaitForRunningBody(*this); }

void TThreadSimpleBase::Execute() {
  if (!proc) return;
  try {
    proc();
  } catch (...) {
    TLog::AddCurrentException("TThreadSimpleBase.Execute", "", true);
  }
}

TThreadSimple::TThreadSimple(bool CreateSuspended, std::atomic<int32_t>& Count)
    : TThreadSimpleBase(CreateSuspended, TDeferStart{}), ref(&Count) {
  ref->fetch_add(1);
  if (!CreateSuspended) Start();
}

TThreadSimple::~TThreadSimple() {
  // Waits here already, because the base destructor runs only after the decrement below.
  WaitForRunningBody(*this);
  ref->fetch_sub(1);
}
