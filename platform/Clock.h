// Injectable clock and sleeper.
//
// Every wait and every reading of the time in the program goes through these,
// so tests of waits of seconds or minutes run on simulated time. The real
// implementations are installed by default; a test installs a TFakeClock and
// restores the real one when done (TScopedFakeClock).
//
// Thread-safe: the installed objects may be read from any thread. Installing
// a new one is meant for start-up and tests; it may happen while workers read
// the clock (the log writer always does): a call under way keeps the object
// it started with alive until it returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class IClock {
 public:
  virtual ~IClock() = default;
  // Wall-clock time (UTC), used for dates shown and stored.
  virtual std::chrono::system_clock::time_point SystemNow() = 0;
  // Monotonic milliseconds, used for intervals and time-outs.
  virtual int64_t SteadyMs() = 0;
};

class ISleeper {
 public:
  virtual ~ISleeper() = default;
  virtual void SleepMs(int64_t ms) = 0;
};

// What Clock() and Sleeper() return: the installed object, held for one call.
class TClockRef {
 public:
  explicit TClockRef(std::shared_ptr<IClock> clock) : FClock(std::move(clock)) {}
  std::chrono::system_clock::time_point SystemNow() const { return FClock->SystemNow(); }
  int64_t SteadyMs() const { return FClock->SteadyMs(); }

 private:
  std::shared_ptr<IClock> FClock;
};

class TSleeperRef {
 public:
  explicit TSleeperRef(std::shared_ptr<ISleeper> sleeper) : FSleeper(std::move(sleeper)) {}
  void SleepMs(int64_t ms) const { FSleeper->SleepMs(ms); }

 private:
  std::shared_ptr<ISleeper> FSleeper;
};

TClockRef Clock();
TSleeperRef Sleeper();
void SetClock(std::shared_ptr<IClock> clock);      // null restores the real clock
void SetSleeper(std::shared_ptr<ISleeper> sleeper);  // null restores the real sleeper

// Simulated time: SleepMs advances the clock at once instead of waiting.
class TFakeClock : public IClock, public ISleeper {
 public:
  explicit TFakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now());
  std::chrono::system_clock::time_point SystemNow() override;
  int64_t SteadyMs() override;
  void SleepMs(int64_t ms) override;
  void Advance(int64_t ms);
  int64_t TotalSleptMs() const;

 private:
  mutable std::mutex FMutex;
  std::chrono::system_clock::time_point FSystem;
  int64_t FSteady = 0;
  int64_t FSlept = 0;
};

// Installs a fake clock for the scope of a test.
class TScopedFakeClock {
 public:
  TScopedFakeClock();
  ~TScopedFakeClock();
  TScopedFakeClock(const TScopedFakeClock&) = delete;
  TScopedFakeClock& operator=(const TScopedFakeClock&) = delete;
  TFakeClock& operator*() { return *FClock; }
  TFakeClock* operator->() { return FClock.get(); }

 private:
  std::shared_ptr<TFakeClock> FClock;
};

}  // namespace platform
