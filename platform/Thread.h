// The thread class the program's workers derive from.
//
// Always created suspended (a base constructor cannot start a thread whose
// derived part is not built yet); Start (or Resume) runs Execute on a new
// thread. A derived class that runs at once calls Start at the end of its
// own constructor. A derived class whose object its creator owns terminates
// and waits for the thread in its own destructor, before its members go. Terminate asks the thread to stop (Terminated turns true);
// WaitFor joins it. When Execute returns, the end handler OnTerminate runs on
// the main thread (through Synchronize) and then, with FreeOnTerminate, the
// object deletes itself: such an object is created with `new` and never
// touched by its creator after Start. Without FreeOnTerminate the creator
// owns the object; its destructor terminates and joins the thread.
//
// A thread can suspend itself (SuspendSelf) until another thread resumes it
// or terminates it.
//
// Thread-safe: Start, Resume, Terminate, Terminated, Finished and WaitFor may
// be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  // Starts a thread that was never started, or wakes one that suspended itself.
  void Resume();
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  bool Suspended() const;
  // Waits until Execute and the end handler are done. On the main thread it
  // keeps running queued main-thread work meanwhile. Returns ReturnValue.
  int WaitFor();

  bool FreeOnTerminate = false;
  // Runs on the main thread after Execute; receives this thread.
  std::function<void(TThread*)> OnTerminate;
  int ReturnValue = 0;
  // An exception that escaped Execute (Execute bodies are expected to catch).
  std::exception_ptr FatalException;

  std::thread::id ThreadID() const { return FThreadId; }

  // Names the calling thread for debuggers and process listings.
  static void NameThreadForDebugging(const std::string& name);

 protected:
  virtual void Execute() = 0;
  // Suspends the calling thread (which must be this thread) until Resume or
  // Terminate.
  void SuspendSelf();
  static void Synchronize(const std::function<void()>& method);
  static void Queue(const std::function<void()>& method);

 private:
  void Run();

  std::thread FThread;
  std::thread::id FThreadId;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FSuspendedSelf = false;
  bool FResumeSignal = false;
};

// Runs a function object on a TThread (free-on-terminate by default).
class TFunctionThread : public TThread {
 public:
  explicit TFunctionThread(std::function<void(TFunctionThread&)> body, bool createSuspended = true);

 protected:
  void Execute() override;

 private:
  std::function<void(TFunctionThread&)> FBody;
};

// What Start raises when no thread can be made: the foundation installs its
// thread error class at start; until then a std::runtime_error.
using TStartErrorRaiser = void (*)(const std::string& message);
void SetStartErrorRaiser(TStartErrorRaiser raise);

}  // namespace platform
