// The runtime fixture with a Qt application on the offscreen platform.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

#include "platform/MainThread.h"
#include "tests/support/RuntimeFixture.h"

inline void EnsureQtApp() {
  static int argc = 1;
  static char name[] = "test_tray";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// Runs Qt's events and the main-thread queue until done() or timeoutMs.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    platform::CheckSynchronize(1);
  }
  return true;
}

class TrayFixture : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    EnsureQtApp();
  }
};
