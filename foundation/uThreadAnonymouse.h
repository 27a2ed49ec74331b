// Worker threads that run an anonymous procedure (a function object), free
// themselves when done, and may be counted in a live-thread counter.
//
// Use: create suspended with the counter of the kind, SetProc (and SetAddOn),
// Start; do not touch the object after Start. A failure of the procedure is
// logged under "TThreadAnonymouseBase.Execute" (or
// "TThreadAnonymouseWithAddOn<T>.Execute"); silent exceptions end it without
// a line. Without a procedure the thread ends at once.
// Threading: SetProc and SetAddOn before Start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/uLog.h"
#include "foundation/uThreadSimple.h"
#include "platform/Thread.h"

class TThreadAnonymouseBase : public platform::TThread {
 public:
  using TRefProc = std::function<void()>;

  // FreeOnTerminate is set; starts at once unless CreateSuspended.
  explicit TThreadAnonymouseBase(bool CreateSuspended);
  ~TThreadAnonymouseBase() override;

  void SetProc(TRefProc RefProc) { proc = std::move(RefProc); }

 protected:
  struct TDeferStart {};
  TThreadAnonymouseBase(bool CreateSuspended, TDeferStart);
  void Execute() override;

  TRefProc proc;
};

class TThreadAnonymouse : public TThreadAnonymouseBase {
 public:
  // Counted in Count from now until the object is freed.
  TThreadAnonymouse(bool CreateSuspended, std::atomic<int32_t>& Count);
  ~TThreadAnonymouse() override;

 protected:
  TThreadAnonymouse(bool CreateSuspended, std::atomic<int32_t>& Count, TDeferStart);
  std::atomic<int32_t>* ref;
};

// Runs a procedure that takes a record T the thread owns.
template <class T>
class TThreadAnonymouseWithAddOn : public TThreadAnonymouse {
 public:
  using TRefProcWithAddOn = std::function<void(T&)>;

  TThreadAnonymouseWithAddOn(bool CreateSuspended, std::atomic<int32_t>& Count)
      : TThreadAnonymouse(CreateSuspended, Count, TDeferStart{}) {
    if (!CreateSuspended) Start();
  }
  ~TThreadAnonymouseWithAddOn() override { WaitForRunningBody(*this); }

  void SetAddOn(const T& Data) { AddOn = Data; }
  void SetProc(TRefProcWithAddOn RefProc) { procAddOn = std::move(RefProc); }

  T AddOn{};

 protected:
  void Execute() override {
    if (!procAddOn) return;
    try {
      procAddOn(AddOn);
    } catch (...) {
      TLog::AddCurrentException("TThreadAnonymouseWithAddOn<T>.Execute", "", true);
    }
  }

  TRefProcWithAddOn procAddOn;
};
