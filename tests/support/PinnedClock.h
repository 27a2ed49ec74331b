// The wall clock as threads named `threadName` (every thread, when empty)
// read it: stands at the moment it was made until released. Other threads
// read `inner`, which their waits may move on by any amount meanwhile. The
// steady clock runs on for all.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/Clock.h"

class TPinnedClock : public platform::IClock {
 public:
  TPinnedClock(platform::IClock& inner, std::string threadName)
      : FInner(inner), FThreadName(std::move(threadName)), FAt(inner.SystemNow()) {}
  std::chrono::system_clock::time_point At() const { return FAt; }
  std::chrono::system_clock::time_point SystemNow() override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (!FReleased.load() && (FThreadName.empty() || FThreadName == name)) return FAt;
    return FInner.SystemNow();
  }
  int64_t SteadyMs() override { return FInner.SteadyMs(); }
  void Release() { FReleased = true; }

 private:
  platform::IClock& FInner;
  const std::string FThreadName;
  const std::chrono::system_clock::time_point FAt;
  std::atomic<bool> FReleased{false};
};
