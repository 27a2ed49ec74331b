/*
 * Carries work from other threads to the main thread through one mutex-guarded queue. Synchronize
 * and Queue add an item and then call the wake-up hook; CheckSynchronize takes the whole queue,
 * runs it unlocked and marks each item done, which releases a Synchronize waiting on it. One
 * condition variable serves both new and finished work, so signals use notify_all and each waiter
 * tests its own condition.
 */
#include "platform/MainThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<TClosedRaiser> GClosedRaiser{nullptr};

// Never returns: if an installed raiser comes back without throwing, EMainQueueClosed is thrown
// after it.
[[noreturn]] void RaiseClosed() {
  if (TClosedRaiser raise = GClosedRaiser.load()) raise();
  throw EMainQueueClosed();
}

struct TSyncItem {
  TThreadMethod method;
  // Set for Synchronize: the caller waits on it.
  bool waited = false;
  bool done = false;
  std::exception_ptr error;
};

struct TMainQueue {
  std::mutex mutex;
  std::condition_variable workOrDone;
  std::deque<std::shared_ptr<TSyncItem>> items;
  std::thread::id mainId;
  bool shutDown = false;
  uint64_t wakeTicks = 0;
  std::function<void()> wakeUp;
};

TMainQueue& Q() {
  // Never freed: a self-freeing thread may finish, and wake the main thread,
  // while the program's statics are being destroyed at exit.
  static TMainQueue* const q = new TMainQueue();
  return *q;
}

// The hook is copied under the lock and called without it, so a hook that calls back into the
// queue does not deadlock on the mutex.
void CallWakeUp() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(Q().mutex);
    wake = Q().wakeUp;
  }
  if (wake) wake();
}

}  // namespace

void InitMainThread() {
  std::lock_guard<std::mutex> g(Q().mutex);
  Q().mainId = std::this_thread::get_id();
  Q().shutDown = false;
  Q().items.clear();
}

bool IsMainThread() {
  std::lock_guard<std::mutex> g(Q().mutex);
  return Q().mainId == std::this_thread::get_id();
}

void Synchronize(TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  // Shared with the queue, because shut-down can release this caller while CheckSynchronize still
  // holds the item in its batch.
  auto item = std::make_shared<TSyncItem>();
  item->method = std::move(method);
  item->waited = true;
  {
    std::unique_lock<std::mutex> g(Q().mutex);
    if (Q().shutDown) RaiseClosed();
    Q().items.push_back(item);
    Q().workOrDone.notify_all();
  }
  CallWakeUp();
  std::unique_lock<std::mutex> g(Q().mutex);
  Q().workOrDone.wait(g, [&] { return item->done || Q().shutDown; });
  // `done` decides, not shutDown: a method that finished just before the queue closed still
  // returns normally.
  if (!item->done) RaiseClosed();
  if (item->error) std::rethrow_exception(item->error);
}

void SetClosedRaiser(TClosedRaiser raise) { GClosedRaiser.store(raise); }

void Queue(TThreadMethod method) {
  {
    std::lock_guard<std::mutex> g(Q().mutex);
    if (Q().shutDown) return;
    auto item = std::make_shared<TSyncItem>();
    item->method = std::move(method);
    Q().items.push_back(std::move(item));
    Q().workOrDone.notify_all();
  }
  CallWakeUp();
}

bool CheckSynchronize(int timeoutMs) {
  std::deque<std::shared_ptr<TSyncItem>> batch;
  {
    std::unique_lock<std::mutex> g(Q().mutex);
    if (Q().items.empty() && timeoutMs > 0) {
      // The tick count lets WakeMainThread end the wait without queued work; the batch is then
      // empty and the result false.
      uint64_t ticks = Q().wakeTicks;
      Q().workOrDone.wait_for(g, std::chrono::milliseconds(timeoutMs),
                              [&] { return !Q().items.empty() || Q().wakeTicks != ticks; });
    }
    // Work queued by a method of this batch waits for the next call, so a method that queues
    // itself again cannot hold the loop here.
    batch.swap(Q().items);
  }
  for (auto& item : batch) {
    std::exception_ptr error;
    try {
      item->method();
    } catch (...) {
      error = std::current_exception();
    }
    // Queued work has nobody to report to; its own handlers catch and log.
    std::lock_guard<std::mutex> g(Q().mutex);
    item->error = item->waited ? error : nullptr;
    item->done = true;
    Q().workOrDone.notify_all();
  }
  return !batch.empty();
}

bool ProcessMainQueueUntil(const std::function<bool()>& done, int64_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Waits for work in steps of 5 ms, so a `done` that turns true without any queued work is
    // still noticed.
    CheckSynchronize(5);
  }
  return true;
}

void ShutdownMainQueue() {
  std::lock_guard<std::mutex> g(Q().mutex);
  Q().shutDown = true;
  Q().items.clear();
  Q().workOrDone.notify_all();
}

bool MainQueueShutDown() {
  std::lock_guard<std::mutex> g(Q().mutex);
  return Q().shutDown;
}

void SetMainThreadWakeUp(std::function<void()> wakeUp) {
  std::lock_guard<std::mutex> g(Q().mutex);
  Q().wakeUp = std::move(wakeUp);
}

void WakeMainThread() {
  {
    std::lock_guard<std::mutex> g(Q().mutex);
    ++Q().wakeTicks;
    Q().workOrDone.notify_all();
  }
  CallWakeUp();
}

}  // namespace platform
