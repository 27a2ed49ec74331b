// Holds one named thread in its waits until released: work handed to that
// thread meanwhile stays queued, as behind a wait of its own. Other threads
// sleep as the inner sleeper makes them.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/Clock.h"

class THeldSleeper : public platform::ISleeper {
 public:
  THeldSleeper(platform::ISleeper& inner, std::string threadName)
      : FInner(inner), FThreadName(std::move(threadName)) {}
  void SleepMs(int64_t ms) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (FThreadName == name) {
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
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FHeld = false, FReleased = false;
};
