// TGUI: the application's controllers that live for the run; the main
// window creates it right after the application state and takes its main
// controller from it.
//
// Threading: made, read and freed on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/uIgnoreEvents.h"  // TSyncHistoryTaskAction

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
class TFileVersionsController;
class TMyItem;
class TSelectFoldersController;
class TTrayWinController;
class ITolvaneTrayIcon;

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
  std::unique_ptr<TFileVersionsController> FileVersions();
  std::unique_ptr<TSelectFoldersController> SelectFolders();
  std::unique_ptr<TTrayWinController> TrayWin();
  // The one tasks controller, made when missing.
  TTasksController& GetTasks();
  // The status-bar item of the interface controller; none without one.
  std::shared_ptr<ITolvaneTrayIcon> GetTray();

  // ---- The list windows. The window layer installs how its windows open;
  // without it (tests, a run without windows) these do nothing.
  // Shows the tasks window of a list kind: uploads and downloads share the
  // window of the active transfers, shtaNone is the failed tasks' window.
  void ShowTasks(TSyncHistoryTaskAction kind);
  // Opens the recycle-bin window, or brings the open one to the front.
  void ShowRecycleBin();
  // Opens a window of the stored versions of a file; localPath is where a
  // synchronised file lies (empty when not known).
  void ShowFileVersions(const TMyItem& item, const std::string& localPath = std::string());
  std::function<void()> OnShowRecycleBin;
  std::function<void(const TMyItem& item, const std::string& localPath)> OnShowFileVersions;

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
