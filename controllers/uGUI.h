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
class TMyItem;
template <class T>
class TMyList;

// The windows that the main controller's commands open, made by the window
// layer, which installs each opener once the window exists. A command whose
// opener is empty is not available: its menu item or link is disabled.
struct TWindowOpeners {
  // The sync history window: made on first use, brought to the front.
  std::function<void()> History;
  // The service's recycle bin: at most one window.
  std::function<void()> Recycle;
  // A new log window, a new thread statistics window.
  std::function<void()> ViewLog;
  std::function<void()> ThreadStats;
  // The item dialogs: a new window for each, which takes the item over.
  std::function<void(std::unique_ptr<TMyItem>)> FileVersions;
  std::function<void(std::unique_ptr<TMyItem>)> FileProperties;
  std::function<void(std::unique_ptr<TMyItem>)> FileShare;
  // AsProperties: the folder's properties, else its sharing.
  std::function<void(std::unique_ptr<TMyItem>, bool AsProperties)> FolderProperties;
  std::function<void(std::unique_ptr<TMyList<TMyItem>>)> Links;
};

class TGUI {
 public:
  TGUI();
  ~TGUI();
  TGUI(const TGUI&) = delete;
  TGUI& operator=(const TGUI&) = delete;

  std::unique_ptr<TMainController> Main;
  std::unique_ptr<TLoginController> Login;
  TWindowOpeners Windows;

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
