/*
 * Fills a table of callbacks through which the interface controller reaches the busy overlay, the
 * pointer's position and the event loop, and hands the table over. Switching off replaces it with
 * an empty one.
 */
#include "windows/uWindowServices.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "platform/MainThread.h"
#include "windows/uBusyOverlay.h"

void InstallWindowServices(bool on) {
  if (!on) {
    TInterfaceController::SetWindowServices({});
    return;
  }
  TInterfaceController::TWindowServices s;
  s.ShowAnimation = [](IForm* form, bool animate) { TBusyOverlay::ShowAnimation(animate, dynamic_cast<QWidget*>(form)); };
  s.IsAnimationShown = [](IForm* form) { return TBusyOverlay::IsAnimationShown(dynamic_cast<QWidget*>(form)); };
  // The pointer is where the user clicked last, the status item included.
  s.GetLastEventRect = [] {
    const QPoint p = QCursor::pos();
    // One pixel in size: a pointer at (300, 20) gives 300, 20, 301, 21.
    return TTrayRect{p.x(), p.y(), p.x() + 1, p.y() + 1};
  };
  // Waits for events up to maxMs without spinning.
  s.ProcessEvents = [](int maxMs) {
    QEventLoop loop;
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    loop.exec();
    platform::CheckSynchronize(0);
  };
  TInterfaceController::SetWindowServices(std::move(s));
}
