// A gate one thread is held at until the test opens it: the held thread
// calls Hold (it is then reached), the test waits for that, does what must
// happen meanwhile and opens it. Every wait is bounded, so a failed step
// does not hang the run. It opens when it goes out of scope and then runs
// `atEnd`: nothing held outlives the test's locals.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class THeldGate {
 public:
  explicit THeldGate(std::function<void()> atEnd = {}) : FAtEnd(std::move(atEnd)) {}
  ~THeldGate() {
    Open();
    {
      // The held thread leaves before the gate goes.
      std::unique_lock<std::mutex> g(FMutex);
      FChanged.wait_for(g, std::chrono::seconds(60), [&] { return FInside == 0; });
    }
    if (FAtEnd) FAtEnd();
  }
  THeldGate(const THeldGate&) = delete;
  THeldGate& operator=(const THeldGate&) = delete;

  // On the held thread: marks the gate reached and waits until it is open.
  void Hold(std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> g(FMutex);
    FReached = true;
    ++FInside;
    FChanged.notify_all();
    FChanged.wait_for(g, bound, [&] { return FOpen; });
    --FInside;
    FChanged.notify_all();
  }
  // Waits until open without marking the gate reached; false when the bound passed.
  bool WaitOpen(std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> g(FMutex);
    ++FInside;
    const bool open = FChanged.wait_for(g, bound, [&] { return FOpen; });
    --FInside;
    FChanged.notify_all();
    return open;
  }
  bool Reached() {
    std::lock_guard<std::mutex> g(FMutex);
    return FReached;
  }
  // False when nothing reached the gate within the bound.
  bool WaitReached(std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> g(FMutex);
    return FChanged.wait_for(g, bound, [&] { return FReached; });
  }
  // True when this call opened it, false when it was open already.
  bool Open() {
    std::lock_guard<std::mutex> g(FMutex);
    if (FOpen) return false;
    FOpen = true;
    FChanged.notify_all();
    return true;
  }

 private:
  std::function<void()> FAtEnd;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FReached = false, FOpen = false;
  int FInside = 0;  // threads waiting at the gate
};
