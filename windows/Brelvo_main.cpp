// The application's main block: the run-long objects of the lower layers,
// the Qt application, the main window (whose creation starts everything
// else) and the event loop. It sits with the windows because it makes the
// Qt application; the controllers never see Qt.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uPeripheryServices.h"
#include "desktop/uContextMenuController.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "platform/AppPlatform.h"
#include "platform/MainThread.h"
#include "platform/IconImages.h"
#include "platform/InstanceLock.h"
#include "windows/qt/QtApplication.h"
#include "windows/qt/QtIconPainter.h"
#include "windows/qt/uFontsQt.h"
#include "windows/qt/uServicesEntry.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uFolderWorkers.h"
#include "windows/uMainForm.h"
#include "windows/uPNGMessage.h"
#include "windows/uPopupHint.h"
#include "windows/uQtAppPlatform.h"
#include "windows/uQtUserInterface.h"
#include "windows/uTrayItem.h"
#include "windows/uWindowServices.h"

namespace {

// SIGTERM and SIGINT reach the event loop through a pipe it watches (the
// handler only writes to it); the loop starts the program's orderly exit.
int GSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(GSignalPipe[1], &c, 1);
}

bool AnyThreadLive() {
  for (const auto& [name, count] : ThreadCount().Snapshot())
    if (count > 0) return true;
  return false;
}

// Waits, serving the main-thread queue, until no analysis, queue or
// transfer works, or the bound passes.
void WaitForEngineWork(std::chrono::milliseconds bound) {
  TThreadCount& c = ThreadCount();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto working = [&c] {
    return c.AnalyzeSFolder > 0 || c.AnalyzeSTask > 0 || c.StartSync > 0 || c.SyncQueue > 0 ||
           c.UploadFile > 0 || c.DownloadFile > 0 || c.SyncFinished > 0;
  };
  while (working() && std::chrono::steady_clock::now() < deadline) platform::CheckSynchronize(20);
}

void CatchStopSignals() {
  if (::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = &OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

// A second start from the file manager hands its selection to the running
// program and ends: the exit status tells whether it was taken.
int ForwardServicesSelection(int argc, char** argv, const std::vector<std::string>& paths) {
  QCoreApplication app(argc, argv);
  return ForwardSelection(ServicesSocketPath(platform::DataFolder()), paths) ? 0 : 1;
}

// The Services entry: a selection becomes the main window's message.
std::unique_ptr<TServicesServer> StartServicesServer() {
  TDesktop* desktop = DesktopOrNull();
  if (!desktop || desktop->Path.userDir.empty()) return nullptr;
  auto server = std::make_unique<TServicesServer>([](std::vector<std::string> paths) {
    if (TInterfaceController* ic = InterfaceControllerOrNull())
      ic->PostMessage(TInterfaceController::GetMainForm(), MSG_SHOW_CONTEXT_MENU, 0, 0,
                      std::make_unique<TSelectionPayload>(std::move(paths)));
  });
  if (!server->Start(ServicesSocketPath(desktop->Path.userDir))) return nullptr;
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto selection = SelectionFromCommandLine(std::vector<std::string>(argv + 1, argv + argc)))
    return ForwardServicesSelection(argc, argv, *selection);
  // A password given on the command line leaves the process list at once.
  platform::HideSecretArguments(argc, argv);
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
    CatchStopSignals();
    QSocketNotifier stopSignal(GSignalPipe[0], QSocketNotifier::Read);
    // Filled below; a signal before it ends the loop at once.
    TMainForm* mainForm = nullptr;
    // The first request ends the program through its orderly exit (the
    // engines stopped in order, the close flag written), as the Exit item
    // does; a second one while that runs ends the loop at once.
    QObject::connect(&stopSignal, &QSocketNotifier::activated, &app, [&app, &mainForm] {
      char buffer[16];
      while (::read(GSignalPipe[0], buffer, sizeof buffer) > 0) {
      }
      if (mainForm && mainForm->Controller && mainForm->Controller->OnStopSignal()) return;
      app.quit();
    });
    // The Qt pieces, in this order, before the main window starts the
    // program: the user interface for questions (with the settings store
    // behind it), the fonts, the icon painter of the badges and the
    // status-bar item's tray entry, menu and window factory.
    std::shared_ptr<TQtUserInterface> ui = InstallQtUserInterface(true);
    ui->PNGMessageFormFactory = [] { return NewPNGMessageForm(); };
    ui->PNGMessageFormWithDirFactory = [] { return NewPNGMessageFormWithDir(); };
    // An error hint's control is a widget of ours.
    ui->HintPanel = [](const std::string& text, TControlRef control, int timeMs) {
      ShowHintPanel(static_cast<QWidget*>(control), text, timeMs);
    };
    InstallQtAppPlatform(true);
    InstallWindowServices(true);
    InstallQtBaseFonts();
    SetAppFonts(TInterfaceController::CreateFontsInstance());
    platform::qt::InstallQtIconPainter();
    InstallTrayItem(true);
    auto form = std::make_unique<TMainForm>();
    mainForm = form.get();
    form->FormCreate();
    // Then, with the data folder known: the Services entry, the file
    // pop-up menu's command entry and the screenshot mover.
    std::unique_ptr<TServicesServer> services = StartServicesServer();
    InstallFileMenuCommands(true);
    InstallScreenshotMover(true);
    result = app.exec();

    // The loop has ended: workers stop, and a worker that waits for the main
    // thread (a sent message, a dialog) is released rather than left hanging.
    if (TDesktop* d = DesktopOrNull()) d->stopProcess = true;
    InstallScreenshotMover(false);
    InstallFileMenuCommands(false);
    services.reset();
    // The engine's workers go first, while the main thread still serves
    // what they send it; work in flight gets a moment to reach a stop check.
    StopFolderWorkers();
    WaitForEngineWork(std::chrono::seconds(5));
    platform::ShutdownMainQueue();
    // The Qt pieces go in the reverse order, while the application lives.
    InstallTrayItem(false);
    mainForm = nullptr;
    form.reset();
    platform::SetIconPainter(nullptr);
    SetAppFonts(nullptr);
    SetBaseFontProvider(nullptr);
    InstallWindowServices(false);
    InstallQtAppPlatform(false);
    InstallQtUserInterface(false);
  }
  // Threads that live as long as the run (folder monitors, the transfer
  // scheduler, the status item's) may still reach the objects below: freeing
  // them underneath would turn an orderly end into a crash, and the agent
  // would start the program again. What is written stays written; the log
  // is flushed and the process ends here.
  if (AnyThreadLive()) {
    if (TLog::Exists()) Log().WaitWritten(3000);
    std::fflush(nullptr);
    std::_Exit(result);
  }
  SetGlobalGUI(nullptr);
  DoneMyWebPool();
  SetGlobalInterfaceController(nullptr);
  TLog::FreeGlobal();
  RuntimeTerminate();
  return result;
}
