// Holds one named thread in its waits until released: work handed to that
// thread meanwhile stays queued, as behind a wait of its own. Other threads
// sleep as the inner sleeper makes them. With `when`, only a wait begun
// once it holds is held.
#pragma once

#include <pthread.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "tests/support/HeldGate.h"

class THeldSleeper : public platform::ISleeper {
 public:
  THeldSleeper(platform::ISleeper& inner, std::string threadName, std::function<bool()> when = {})
      : FInner(inner), FThreadName(std::move(threadName)), FWhen(std::move(when)) {}
  void SleepMs(int64_t ms) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (FThreadName == name && (!FWhen || FWhen())) FGate.Hold(std::chrono::seconds(120));
    FInner.SleepMs(ms);
  }
  // True once the thread waits, held.
  bool WaitHeld() { return FGate.WaitReached(); }
  void Release() { FGate.Open(); }

 private:
  platform::ISleeper& FInner;
  const std::string FThreadName;
  const std::function<bool()> FWhen;
  THeldGate FGate;
};
