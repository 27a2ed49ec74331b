// The application's main block: the run-long objects of the lower layers,
// the Qt application, the main window (whose creation starts everything
// else) and the event loop. It sits with the windows because it makes the
// Qt application; the controllers never see Qt.
#include <memory>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "platform/qt/QtApplication.h"
#include "service/uDesktop.h"
#include "windows/uMainForm.h"

int main(int argc, char** argv) {
  // What lives for the whole run: the main-thread queue, the log, the
  // object registry and counters, the account and the interface controller.
  platform::InitMainThread();
  TLog::CreateGlobal();
  RuntimeStart();
  CreateGlobalAccount();
  SetGlobalInterfaceController(std::make_unique<TInterfaceController>());

  int result = 0;
  {
    platform::qt::TQtApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.OnException = &TMainController::AppException;
    platform::qt::TMainThreadPump pump(app);
    auto form = std::make_unique<TMainForm>();
    form->FormCreate();
    result = app.exec();

    // The loop has ended: workers stop, and a worker that waits for the main
    // thread (a sent message, a dialog) is released rather than left hanging.
    if (TDesktop* d = DesktopOrNull()) d->stopProcess = true;
    platform::ShutdownMainQueue();
    form.reset();
  }
  SetGlobalGUI(nullptr);
  SetGlobalInterfaceController(nullptr);
  TLog::FreeGlobal();
  RuntimeTerminate();
  return result;
}
