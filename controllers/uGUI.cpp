/*
 * Opens the program's windows and makes their controllers from one shared object. The Show methods
 * pass their arguments to a function in Openers through the Open helper, except ShowTasks, which
 * asks the tasks controller for its form. Methods such as FileLinks hand out a new controller at
 * each call, owned by the caller, while the main, login and tasks controllers belong to the TGUI
 * itself. The current TGUI is published through an atomic pointer that SetGlobalGUI replaces and
 * GUI and GUIOrNull read.
 */
#include "controllers/uGUI.h"

#include <atomic>
#include <string>
#include <utility>

#include "controllers/uFileLinksController.h"
#include "controllers/uFileVersionsController.h"
#include "controllers/uFilePropertiesController.h"
#include "controllers/uFileShareController.h"
#include "controllers/uFolderPropertiesController.h"
#include "controllers/uFolderShareController.h"
#include "controllers/uChangePasswordController.h"
#include "controllers/uHintController.h"
#include "controllers/uSHistoryController.h"
#include "controllers/uViewLogController.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uLoginController.h"
#include "controllers/uMainController.h"
#include "controllers/uProcessingController.h"
#include "controllers/uRecycleController.h"
#include "controllers/uSelectFoldersController.h"
#include "controllers/uTasksController.h"
#include "controllers/uTrayWinController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uMyObjects.h"
#include "records/uMyItem.h"

// SetGlobalGUI takes a finished TGUI, so these three constructors run before GUI() can return this
// object.
TGUI::TGUI()
    : Main(std::make_unique<TMainController>()),
      Login(std::make_unique<TLoginController>()),
      FTasks(std::make_unique<TTasksController>()) {}

// Defined here, where the controller headers are included, because a unique_ptr needs the complete
// type to delete what it holds.
TGUI::~TGUI() = default;

std::unique_ptr<TFileLinksController> TGUI::FileLinks() { return std::make_unique<TFileLinksController>(); }
std::unique_ptr<TFilePropertiesController> TGUI::FileProperties() {
  return std::make_unique<TFilePropertiesController>();
}
std::unique_ptr<TFileShareController> TGUI::FileShare() { return std::make_unique<TFileShareController>(); }
std::unique_ptr<TFolderShareController> TGUI::FolderShare() { return std::make_unique<TFolderShareController>(); }
std::unique_ptr<TFolderPropertiesController> TGUI::FolderProperties() {
  return std::make_unique<TFolderPropertiesController>();
}
std::unique_ptr<THintController> TGUI::HintEx() { return std::make_unique<THintController>(); }
std::unique_ptr<TProcessingController> TGUI::Processing() { return std::make_unique<TProcessingController>(); }
std::unique_ptr<TRecycleController> TGUI::Recycled() { return std::make_unique<TRecycleController>(); }
std::unique_ptr<TSelectFoldersController> TGUI::SelectFolders() {
  return std::make_unique<TSelectFoldersController>();
}
std::unique_ptr<TTrayWinController> TGUI::TrayWin() { return std::make_unique<TTrayWinController>(); }

std::unique_ptr<TFileVersionsController> TGUI::FileVersions() {
  return std::make_unique<TFileVersionsController>();
}
std::unique_ptr<TSHistoryController> TGUI::SHistory() { return std::make_unique<TSHistoryController>(); }
std::unique_ptr<TViewLogController> TGUI::ViewLog() { return std::make_unique<TViewLogController>(); }
std::unique_ptr<TChangePasswordController> TGUI::ChangePassword() {
  return std::make_unique<TChangePasswordController>();
}

namespace {
// Runs an opener when installed; logs the missing one like the platform objects.
template <class F, class... A>
bool Open(const F& opener, const char* name, A&&... args) {
  // A true result means the opener ran without throwing, not that a window is on screen. When the
  // opener is missing the arguments are not moved from, so an item is freed by the Show method
  // that took it.
  TInterfaceController::CheckAssigned(static_cast<bool>(opener), name);
  if (!opener) return false;
  try {
    opener(std::forward<A>(args)...);
    return true;
  } catch (...) {
    // The same name serves both messages: "SHistoryForm" is logged here as TGUI.ShowSHistoryForm.
    TLog::AddCurrentException(std::string("TGUI.Show") + name);
    return false;
  }
}
}  // namespace

bool TGUI::ShowFileProperties(std::unique_ptr<TMyItem> item, const std::string& directory) {
  return Open(Openers.FileProperties, "FileProperties", std::move(item), directory);
}
bool TGUI::ShowFolderProperties(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind) {
  return Open(Openers.FolderProperties, "FolderProperties", std::move(item), directory, kind);
}
bool TGUI::ShowSyncHistory() { return Open(Openers.SyncHistory, "SHistoryForm"); }
bool TGUI::ShowViewLog() { return Open(Openers.ViewLog, "ViewLog"); }
bool TGUI::ShowThreadStat() { return Open(Openers.ThreadStat, "ThreadStat"); }
bool TGUI::ShowChangePassword() { return Open(Openers.ChangePassword, "ChangePassword"); }
bool TGUI::ShowRecycleBin() { return Open(Openers.RecycleBin, "RecycleBinForm"); }
bool TGUI::ShowFileVersions(std::unique_ptr<TMyItem> item, const std::string& localPath) {
  return Open(Openers.FileVersions, "FileVersionsForm", std::move(item), localPath);
}
// The tasks controller keeps the form, which is only borrowed here. This path does not go through
// Open, so an exception from Show reaches the caller.
bool TGUI::ShowTasks(TSyncHistoryTaskAction kind) {
  ITaskForm* form = GetTasks().GetTasksForm(kind);
  TInterfaceController::CheckAssigned(form != nullptr, "TaskForm");
  if (!form) return false;
  form->Show();
  return true;
}
bool TGUI::ShowFileShare(std::unique_ptr<TMyItem> item) {
  return Open(Openers.FileShare, "TFileShareForm", std::move(item));
}
bool TGUI::ShowFolderSharing(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind) {
  return Open(Openers.FolderSharing, "TfFolderSharing", std::move(item), directory, kind);
}
bool TGUI::ShowLinks(std::unique_ptr<TMyList<TMyItem>> items) {
  return Open(Openers.Links, "TfLinks", std::move(items));
}

// Creates the controller again if TEST_SetTasks was given null. The reference is good only until
// TEST_SetTasks replaces the controller.
TTasksController& TGUI::GetTasks() {
  if (!FTasks) FTasks = std::make_unique<TTasksController>();
  return *FTasks;
}

void TGUI::TEST_SetTasks(std::unique_ptr<TTasksController> tasks) { FTasks = std::move(tasks); }

std::shared_ptr<ITolvaneTrayIcon> TGUI::GetTray() {
  TInterfaceController* ic = InterfaceControllerOrNull();
  return ic ? ic->GetTolvaneTrayIcon() : nullptr;
}

namespace {
// Read by workers that look up the main window's handle.
std::atomic<TGUI*> GGUI{nullptr};
}  // namespace

TGUI* GUIOrNull() { return GGUI.load(); }

TGUI& GUI() {
  TGUI* gui = GGUI.load();
  // RaiseExitException has to leave by throwing, since the next line dereferences the pointer.
  if (!gui) RaiseExitException();
  return *gui;
}

// Takes ownership and deletes the previous TGUI when old goes out of scope. The exchange comes
// first, so code run by the old object's destructor already sees the new pointer. Passing null at
// shutdown empties the global: GUIOrNull then returns null and GUI raises.
void SetGlobalGUI(std::unique_ptr<TGUI> gui) {
  std::unique_ptr<TGUI> old(GGUI.exchange(gui.release()));
}
