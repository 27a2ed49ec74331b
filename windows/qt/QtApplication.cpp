/*
 * Ties the Qt event loop to the main-thread queue. A wake-up from any thread posts one queued
 * call; the loop later runs it, draining the queue and then checking for a terminate request. The
 * pump and its wake-up closure share the target, so a late wake-up finds a null App instead of a
 * destroyed application.
 */
#include "windows/qt/QtApplication.h"

#include <QMetaObject>

#include <atomic>

#include "platform/AppPlatform.h"
#include "platform/MainThread.h"

namespace platform::qt {

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (OnException) {
      try {
        OnException(std::current_exception());
      } catch (...) {
      }
    }
    // An event whose handler threw is reported to Qt as not handled.
    return false;
  }
}

TMainThreadPump::TMainThreadPump(QCoreApplication& app) : FTarget(std::make_shared<TTarget>()) {
  FTarget->App = &app;
  std::shared_ptr<TTarget> target = FTarget;
  SetMainThreadWakeUp([target] { Wake(target); });
  // What was queued before the pump existed.
  Wake(FTarget);
}

TMainThreadPump::~TMainThreadPump() {
  SetMainThreadWakeUp(nullptr);
  // Taking the lock waits out a wake-up that is already posting to App.
  std::lock_guard<std::mutex> g(FTarget->Lock);
  FTarget->App = nullptr;
}

void TMainThreadPump::Wake(const std::shared_ptr<TTarget>& target) {
  std::lock_guard<std::mutex> g(target->Lock);
  if (!target->App) return;
  // Posting an event is safe from any thread; the call runs on the loop.
  QMetaObject::invokeMethod(
      target->App,
      [] {
        CheckSynchronize(0);
        if (TerminateRequested()) QCoreApplication::quit();
      },
      Qt::QueuedConnection);
}

uintptr_t NewWindowHandle() {
  static std::atomic<uintptr_t> next{0x10000};
  return ++next;
}

}  // namespace platform::qt
