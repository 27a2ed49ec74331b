/*
 * Runs the installation behind a window, or returns false without installing when the environment
 * names no display. The window's OnShown runs the launcher's installation inside the event loop
 * and then ends that loop, after which the window is deleted.
 */
#include "agent/uSetupWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdlib>

#include "agent/uAppLauncher.h"
#include "agent/uProcessingForm.h"

namespace {

bool DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

class TWindowUi : public IInstallUi {
 public:
  explicit TWindowUi(QWidget* window) : FWindow(window) {}
  void ShowMessage(const std::string& text) override {
    QMessageBox::information(FWindow, "Brelvo", QString::fromStdString(text));
  }
  void ProcessEvents() override { QCoreApplication::processEvents(); }

 private:
  QPointer<QWidget> FWindow;
};

}  // namespace

bool RunInstallWindow(TAppLauncher& launcher, std::ostream& out) {
  if (!DisplayAvailable()) return false;
  if (!QApplication::instance()) {
    // Lives until the program ends.
    static int argc = 1;
    static char name[] = "BrelvoAgent";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  QPointer<agent::TfProcessing> form = new agent::TfProcessing(out);
  TWindowUi ui(form);
  // The constructor has already shown the window, but its start waits for the event loop, so
  // setting OnShown before exec() is in time.
  form->OnShown = [&launcher, &ui, form] {
    launcher.RunInstall(&ui);
    // The installation has ended: so does the event loop.
    if (form) form->Processing(false, 0);
    else QCoreApplication::quit();
  };
  QApplication::exec();
  // The pointer is null if the window has already deleted itself, and delete then does nothing.
  delete form.data();
  return true;
}
