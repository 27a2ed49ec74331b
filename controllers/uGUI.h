// TGUI: the application's controllers that live for the run; the main
// window creates it right after the application state and takes its main
// controller from it.
//
// Threading: made, read and freed on the main thread.
#pragma once

#include <functional>
#include <memory>

class TMainController;
class TLoginController;
class TTasksController;
class TFileLinksController;
class TFilePropertiesController;
class TFileShareController;
class TFolderShareController;
class TFolderPropertiesController;
class THintController;
class TProcessingController;
class TRecycleController;
class TSelectFoldersController;
class TTrayWinController;
class ITolvaneTrayIcon;
class IForm;

// The notification window as the main controller shows it.
class IHintWindow {
 public:
  virtual ~IHintWindow() = default;
  // Lays a new window out and slides it into view.
  virtual void ShowAnimate() = 0;
  virtual void BringToFront() = 0;
};

class TGUI {
 public:
  TGUI();
  ~TGUI();
  TGUI(const TGUI&) = delete;
  TGUI& operator=(const TGUI&) = delete;

  std::unique_ptr<TMainController> Main;
  std::unique_ptr<TLoginController> Login;

  // The window controllers: a new one on every call, owned by the caller
  // (its window).
  std::unique_ptr<TFileLinksController> FileLinks();
  std::unique_ptr<TFilePropertiesController> FileProperties();
  std::unique_ptr<TFileShareController> FileShare();
  std::unique_ptr<TFolderShareController> FolderShare();
  std::unique_ptr<TFolderPropertiesController> FolderProperties();
  std::unique_ptr<THintController> HintEx();
  std::unique_ptr<TProcessingController> Processing();
  std::unique_ptr<TRecycleController> Recycled();
  std::unique_ptr<TSelectFoldersController> SelectFolders();
  std::unique_ptr<TTrayWinController> TrayWin();
  // The one tasks controller, made when missing.
  TTasksController& GetTasks();
  // The status-bar item of the interface controller; none without one.
  std::shared_ptr<ITolvaneTrayIcon> GetTray();

  // ---- windows the window layer makes for the controllers, installed by
  // it at start; each is empty while the layer has no such window, and the
  // caller then logs that the window is not available. The windows are the
  // application's: a caller only borrows them.
  // A new log window (several may be open).
  std::function<IForm*()> CreateLogForm;
  // The thread statistics window, made on first use and then only hidden.
  std::function<IForm*()> ThreadStatForm;
  // The open notification window, or none.
  std::function<IHintWindow*()> FindHintWindow;
  // A new notification window.
  std::function<IHintWindow*()> CreateHintWindow;

  // ---- for tests: a tasks controller of the test's own.
  void TEST_SetTasks(std::unique_ptr<TTasksController> tasks);

 private:
  std::unique_ptr<TTasksController> FTasks;
};

// The run's controllers; null before the main window made them and after
// they are freed.
TGUI* GUIOrNull();
// Raises the silent exit exception when there are none.
TGUI& GUI();
// Installs (null: frees) the run's controllers.
void SetGlobalGUI(std::unique_ptr<TGUI> gui);
