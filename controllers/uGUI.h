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
#include "records/uMyObjects.h"  // TProcessType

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
class TSelectFoldersController;
class TSyncFolder;
class TTrayWinController;
class ITolvaneTrayIcon;
class TMyItem;
class TSHistoryController;
class TViewLogController;
class TChangePasswordController;
template <class T>
class TMyList;

// How the window layer opens the item dialogs and the diagnostic windows:
// installed when the main window is made, removed when it goes. A missing
// opener logs "Interface '<name>' not supported" and opens nothing.
struct TWindowOpeners {
  // A new file properties window for the file (given to it) in `directory`.
  std::function<void(std::unique_ptr<TMyItem> item, const std::string& directory)> FileProperties;
  // A new folder properties window for the folder in its parent `directory`.
  std::function<void(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind)>
      FolderProperties;
  // The one history window: brought to the front when shown, else shown.
  std::function<void()> SyncHistory;
  // A new log window.
  std::function<void()> ViewLog;
  // A new thread statistics window.
  std::function<void()> ThreadStat;
  // The change-password sheet over the main window.
  std::function<void()> ChangePassword;
  // The one recycle-bin window: brought to the front when shown, else made.
  std::function<void()> RecycleBin;
  // A new window of the stored versions of the file; localPath is where a
  // synchronised file lies (empty when not known).
  std::function<void(std::unique_ptr<TMyItem> item, const std::string& localPath)> FileVersions;
  // A new window for the file (given to it): its sharing.
  std::function<void(std::unique_ptr<TMyItem> item)> FileShare;
  // A new folder sharing window for the folder in its parent `directory`.
  std::function<void(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind)>
      FolderSharing;
  // A new links window for the items (given to it).
  std::function<void(std::unique_ptr<TMyList<TMyItem>> items)> Links;
  // A new selective-sync dialog on the synchronised folder, shown modally.
  std::function<void(std::shared_ptr<TSyncFolder> folder)> SelectFolders;
};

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
  std::unique_ptr<TFileVersionsController> FileVersions();
  std::unique_ptr<TSelectFoldersController> SelectFolders();
  std::unique_ptr<TTrayWinController> TrayWin();
  std::unique_ptr<TSHistoryController> SHistory();
  std::unique_ptr<TViewLogController> ViewLog();
  std::unique_ptr<TChangePasswordController> ChangePassword();

  // ---- opening windows: what the main controller, the status-bar menu and
  // the Finder commands call. Each returns false (logged) when the window
  // layer has installed no such window.
  TWindowOpeners Openers;
  bool ShowFileProperties(std::unique_ptr<TMyItem> item, const std::string& directory);
  bool ShowFolderProperties(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind = ptSync);
  bool ShowSyncHistory();
  bool ShowViewLog();
  bool ShowThreadStat();
  bool ShowChangePassword();
  bool ShowRecycleBin();
  bool ShowFileVersions(std::unique_ptr<TMyItem> item, const std::string& localPath = std::string());
  // The tasks window of a list kind (a status line's click): uploads and
  // downloads share the window of the active transfers, shtaNone is the
  // failed tasks' window. False when the window layer makes none.
  bool ShowTasks(TSyncHistoryTaskAction kind);
  bool ShowFileShare(std::unique_ptr<TMyItem> item);
  bool ShowFolderSharing(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind = ptSync);
  bool ShowLinks(std::unique_ptr<TMyList<TMyItem>> items);
  // The one tasks controller, made when missing.
  TTasksController& GetTasks();
  // The status-bar item of the interface controller; none without one.
  std::shared_ptr<ITolvaneTrayIcon> GetTray();

  // ---- the notification window, installed by the window layer; while it
  // is not, the main controller logs the waiting notifications instead.
  // The window is the application's: the caller only borrows it.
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
