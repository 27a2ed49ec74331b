#include "platform/Thread.h"

#include <atomic>
#include <stdexcept>

#include <pthread.h>

#include <exception>

#include "platform/MainThread.h"

namespace platform {

TThread::~TThread() {
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id()) {
      // Freed from its own end (free-on-terminate): nobody joins.
      FThread.detach();
    } else {
      Terminate();
      FThread.join();
    }
  }
}

namespace {
std::atomic<TStartErrorRaiser> GStartErrorRaiser{nullptr};
}  // namespace

void SetStartErrorRaiser(TStartErrorRaiser raise) { GStartErrorRaiser.store(raise); }

void TThread::Start() {
  bool expected = false;
  if (!FStarted.compare_exchange_strong(expected, true)) return;
  try {
    // Held until FThread is assigned: a free-on-terminate thread takes the
    // same mutex before it deletes itself, so it never frees the object
    // under this assignment.
    std::lock_guard<std::mutex> g(FMutex);
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    FStarted = false;
    const std::string message = std::string("Thread creation error: ") + e.what();
    if (TStartErrorRaiser raise = GStartErrorRaiser.load()) raise(message);
    throw std::runtime_error(message);
  }
}

void TThread::Resume() {
  if (!FStarted) {
    Start();
    return;
  }
  std::lock_guard<std::mutex> g(FMutex);
  FResumeSignal = true;
  FCond.notify_all();
}

void TThread::Terminate() {
  FTerminated = true;
  std::lock_guard<std::mutex> g(FMutex);
  FCond.notify_all();
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> g(FMutex);
  return !FStarted || FSuspendedSelf;
}

void TThread::SuspendSelf() {
  std::unique_lock<std::mutex> g(FMutex);
  if (FResumeSignal) {  // a Resume that came before we got here
    FResumeSignal = false;
    return;
  }
  FSuspendedSelf = true;
  FCond.wait(g, [&] { return FResumeSignal || FTerminated.load(); });
  FResumeSignal = false;
  FSuspendedSelf = false;
}

int TThread::WaitFor() {
  if (!FStarted) return ReturnValue;
  if (IsMainThread()) {
    // The thread's end handler needs the main thread: keep serving it.
    while (!FFinished) CheckSynchronize(5);
  } else {
    std::unique_lock<std::mutex> g(FMutex);
    FCond.wait(g, [&] { return FFinished.load(); });
  }
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
  return ReturnValue;
}

void TThread::Run() {
  FThreadId = std::this_thread::get_id();
  try {
    Execute();
  } catch (...) {
    FatalException = std::current_exception();
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
      // The main thread is gone or the handler failed; handlers log their own.
    }
  }
  const bool freeSelf = FreeOnTerminate;
  {
    std::lock_guard<std::mutex> g(FMutex);
    FFinished = true;
    FCond.notify_all();
  }
  WakeMainThread();
  if (freeSelf) delete this;
}

void TThread::NameThreadForDebugging(const std::string& name) {
  // The kernel keeps 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void TThread::Synchronize(const std::function<void()>& method) { platform::Synchronize(method); }
void TThread::Queue(const std::function<void()>& method) { platform::Queue(method); }

TFunctionThread::TFunctionThread(std::function<void(TFunctionThread&)> body, bool createSuspended)
    : FBody(std::move(body)) {
  FreeOnTerminate = true;
  if (!createSuspended) Start();
}

void TFunctionThread::Execute() {
  if (FBody) FBody(*this);
}

}  // namespace platform
