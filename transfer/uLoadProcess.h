// TLoadProcess: the base of the upload, download and sync schedulers, and
// TSyncProcess, the scheduler of synchronisation transfers. This is the part
// the activity status texts use: the measured speeds. The transfer engine
// grows it.
//
// Threading: the speeds are atomics; the speed thread writes the current
// speeds, the main thread's average-speed timer the averages, and the main
// thread reads all four for display.
#pragma once

#include <atomic>

class TLoadProcess {
 public:
  TLoadProcess() = default;
  virtual ~TLoadProcess() = default;
  TLoadProcess(const TLoadProcess&) = delete;
  TLoadProcess& operator=(const TLoadProcess&) = delete;

  // KB per second.
  std::atomic<double> UCurSpeed{0};
  std::atomic<double> UAvgSpeed{0};
  std::atomic<double> DCurSpeed{0};
  std::atomic<double> DAvgSpeed{0};
};

class TSyncProcess : public TLoadProcess {};
