// The main-thread queue.
//
// The main thread runs every end handler, message handler and window. Worker
// threads hand work to it with Synchronize (run there and wait) or Queue (run
// later). The Qt program drains the queue from its event loop (a wake-up hook
// tells it there is work); tests and headless runs drain it with
// CheckSynchronize or ProcessMainQueueUntil.
//
// Thread-safe. REQUIRES: InitMainThread is called on the main thread first.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace platform {

using TThreadMethod = std::function<void()>;

// Makes the calling thread the main thread and opens the queue.
void InitMainThread();
bool IsMainThread();

// Runs `method` on the main thread and waits for it; runs it at once when
// called there. An exception of `method` is passed back to the caller.
// Raises the closed-queue exception (below) once the queue has been shut down.
void Synchronize(TThreadMethod method);

// What Synchronize raises on a closed queue. The foundation installs its
// silent exit exception at start; until then EMainQueueClosed is raised.
struct EMainQueueClosed : std::exception {
  const char* what() const noexcept override { return "main-thread queue closed"; }
};
using TClosedRaiser = void (*)();
void SetClosedRaiser(TClosedRaiser raise);

// Runs `method` later on the main thread; dropped after shut-down.
void Queue(TThreadMethod method);

// On the main thread: runs what is queued. Waits up to timeoutMs for work
// when none is queued. Returns whether anything ran.
bool CheckSynchronize(int timeoutMs = 0);

// On the main thread: drains the queue until `done` returns true or timeoutMs
// of real time pass; returns the last value of `done`.
bool ProcessMainQueueUntil(const std::function<bool()>& done, int64_t timeoutMs = 10000);

// Closes the queue: waiting and later Synchronize calls raise the closed-queue
// exception,
// queued work is dropped.
void ShutdownMainQueue();
bool MainQueueShutDown();

// Called (on any thread) whenever work is queued; the event loop sets it to
// wake itself. Also called when a thread ends, so waits on the main thread
// notice it.
void SetMainThreadWakeUp(std::function<void()> wakeUp);
void WakeMainThread();

}  // namespace platform
