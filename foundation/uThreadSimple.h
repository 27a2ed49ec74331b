// Worker threads that run a method handed to them, optionally counted in one
// of the live-thread counters (TThreadCount).
//
// Use: create suspended (with the counter of the kind), set FreeOnTerminate
// when wanted, SetProc, then Start. A failure of the method is logged under
// "TThreadSimpleBase.Execute"; silent exceptions end it without a line.
// Without a method the thread ends at once.
//
// Simple threads free themselves only when FreeOnTerminate is set; otherwise
// the creator owns the object, and freeing it waits for the method to end.
// Threading: SetProc before Start; everything else as platform::TThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Thread.h"

// Waits for a started thread's body to end, so that the parts it uses can be
// destroyed; nothing for a thread that never started or has finished (a
// finished free-on-terminate thread may be freeing itself from its own end).
void WaitForRunningBody(platform::TThread& thread);

class TThreadSimpleBase : public platform::TThread {
 public:
  using TProc = std::function<void()>;

  // Starts at once unless CreateSuspended.
  explicit TThreadSimpleBase(bool CreateSuspended);
  ~TThreadSimpleBase() override;

  void SetProc(TProc method) { proc = std::move(method); }

 protected:
  struct TDeferStart {};
  // For derived classes, which start at the end of their own constructor.
  TThreadSimpleBase(bool CreateSuspended, TDeferStart);
  void Execute() override;

  TProc proc;
};

class TThreadSimple : public TThreadSimpleBase {
 public:
  // Adds 1 to Count now and subtracts it when the object is freed, whether
  // the thread ever ran or not.
  TThreadSimple(bool CreateSuspended, std::atomic<int32_t>& Count);
  ~TThreadSimple() override;

 protected:
  std::atomic<int32_t>* ref;
};
