/*
 * Supplies the program's time and waits from objects that can be swapped while it runs. Clock and
 * Sleeper load a shared pointer from an atomic slot and return it in a holder, so a swap cannot
 * destroy an object in use. The fake clock does no waiting: it adds to its counters under one
 * mutex.
 */
#include "platform/Clock.h"

#include <atomic>
#include <thread>

namespace platform {
namespace {

class TRealClock : public IClock, public ISleeper {
 public:
  std::chrono::system_clock::time_point SystemNow() override { return std::chrono::system_clock::now(); }
  int64_t SteadyMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

std::shared_ptr<TRealClock> RealClock() {
  // Both slots start with this one object, built on first use, so the order in which static
  // objects are initialised does not matter.
  static auto real = std::make_shared<TRealClock>();
  return real;
}

std::atomic<std::shared_ptr<IClock>>& ClockSlot() {
  static std::atomic<std::shared_ptr<IClock>> slot{RealClock()};
  return slot;
}

std::atomic<std::shared_ptr<ISleeper>>& SleeperSlot() {
  static std::atomic<std::shared_ptr<ISleeper>> slot{RealClock()};
  return slot;
}

}  // namespace

TClockRef Clock() { return TClockRef(ClockSlot().load()); }
TSleeperRef Sleeper() { return TSleeperRef(SleeperSlot().load()); }

void SetClock(std::shared_ptr<IClock> clock) {
  ClockSlot().store(clock ? std::move(clock) : std::shared_ptr<IClock>(RealClock()));
}

void SetSleeper(std::shared_ptr<ISleeper> sleeper) {
  SleeperSlot().store(sleeper ? std::move(sleeper) : std::shared_ptr<ISleeper>(RealClock()));
}

TFakeClock::TFakeClock(std::chrono::system_clock::time_point start) : FSystem(start) {}

std::chrono::system_clock::time_point TFakeClock::SystemNow() {
  std::lock_guard<std::mutex> g(FMutex);
  return FSystem;
}

int64_t TFakeClock::SteadyMs() {
  std::lock_guard<std::mutex> g(FMutex);
  return FSteady;
}

void TFakeClock::SleepMs(int64_t ms) {
  // Simulated time never runs backwards through a sleep; the yield gives other threads a turn when
  // a caller polls with zero.
  if (ms <= 0) {
    std::this_thread::yield();
    return;
  }
  std::lock_guard<std::mutex> g(FMutex);
  FSlept += ms;
  FSteady += ms;
  FSystem += std::chrono::milliseconds(ms);
}

void TFakeClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> g(FMutex);
  // FSlept is left alone here: after SleepMs(500) and Advance(200), SteadyMs has grown by 700 but
  // TotalSleptMs by 500.
  FSteady += ms;
  FSystem += std::chrono::milliseconds(ms);
}

int64_t TFakeClock::TotalSleptMs() const {
  std::lock_guard<std::mutex> g(FMutex);
  return FSlept;
}

TScopedFakeClock::TScopedFakeClock() : FClock(std::make_shared<TFakeClock>()) {
  // One object fills both slots, so a sleep moves the time that Clock reports.
  SetClock(FClock);
  SetSleeper(FClock);
}

TScopedFakeClock::~TScopedFakeClock() {
  // The real objects come back, not those installed before, so an inner scope also ends the outer
  // one's effect.
  SetClock(nullptr);
  SetSleeper(nullptr);
}

}  // namespace platform
