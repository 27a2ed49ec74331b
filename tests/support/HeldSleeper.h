// Holds one named thread in its waits until released: work handed to that
// thread meanwhile stays queued, as behind a wait of its own. Other threads
// sleep as the inner sleeper makes them. With `when`, only a wait begun
// once it holds is held.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Clock.h"

class THeldSleeper : public platform::ISleeper {
 public:
  THeldSleeper(platform::ISleeper& inner, std::string threadName, std::function<bool()> when = {})
      : FInner(inner), FThreadName(std::move(threadName)), FWhen(std::move(when)) {}
  void SleepMs(int64_t ms) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (FThreadName == name && (!FWhen || FWhen())) {
      std::unique_lock<std::mutex> g(FMutex);
      FHeld = true;
      FChanged.notify_all();
      FChanged.wait_for(g, std::chrono::seconds(120), [&] { return FReleased; });
    }
    FInner.SleepMs(ms);
  }
  // True once the thread waits, held.
  bool WaitHeld() {
    std::unique_lock<std::mutex> g(FMutex);
    return FChanged.wait_for(g, std::chrono::seconds(60), [&] { return FHeld; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(FMutex);
    FReleased = true;
    FChanged.notify_all();
  }

 private:
  platform::ISleeper& FInner;
  const std::string FThreadName;
  const std::function<bool()> FWhen;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FHeld = false, FReleased = false;
};
