// The Qt half of the platform layer for the application's event loop:
// the application object, whose event dispatch hands exceptions that reach
// the loop to a handler instead of ending the program; the pump that runs
// the main-thread queue (platform/MainThread.h) from the Qt event loop; and
// the window handles under which windows receive messages.
//
// Threading: the application and the pump live on the main thread; the
// pump's wake-up may be called from any thread.
#pragma once

#include <QApplication>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::qt {

class TQtApplication : public QApplication {
 public:
  TQtApplication(int& argc, char** argv);
  // Receives exceptions that escape an event handler; without one they are
  // dropped.
  std::function<void(const std::exception_ptr&)> OnException;

  bool notify(QObject* receiver, QEvent* event) override;
};

// While it lives, work queued for the main thread runs on the Qt event
// loop of `app` (also work queued before the loop starts), and a request
// to terminate the application (platform::TerminateRequested) quits the loop.
class TMainThreadPump {
 public:
  explicit TMainThreadPump(QCoreApplication& app);
  ~TMainThreadPump();
  TMainThreadPump(const TMainThreadPump&) = delete;
  TMainThreadPump& operator=(const TMainThreadPump&) = delete;

 private:
  struct TTarget {
    std::mutex Lock;
    QCoreApplication* App = nullptr;  // guarded by Lock; null once the pump is gone
  };
  static void Wake(const std::shared_ptr<TTarget>& target);
  std::shared_ptr<TTarget> FTarget;
};

// A value unique to one window for the run (never 0).
uintptr_t NewWindowHandle();

}  // namespace platform::qt
