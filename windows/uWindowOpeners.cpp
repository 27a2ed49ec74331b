/*
 * Fills the controllers' table of openers with small lambdas, each forwarding to one window class.
 * Items are moved through, so the opened window's Open call receives the ownership. The hint
 * window has two entries, one to find the current one and one to create it.
 */
#include "windows/uWindowOpeners.h"

#include <QPointer>
#include <QToolBar>

#include "controllers/uGUI.h"
#include "records/uMyItem.h"
#include "windows/uChangePasswordForm.h"
#include "windows/uMainForm.h"
#include "windows/uFilePropertiesForm.h"
#include "windows/uFileShareForm.h"
#include "windows/uFolderSharingForm.h"
#include "windows/uFolderPropertiesForm.h"
#include "windows/uHintForm.h"
#include "windows/uSHistoryForm.h"
#include "windows/uSelectFoldersForm.h"
#include "windows/uThreadStatForm.h"
#include "windows/uViewLogForm.h"

// Call it before a controller uses an opener; a second call replaces the earlier lambdas.
void InstallWindowOpeners(TGUI& gui, QWidget* mainWindow) {
  TWindowOpeners& o = gui.Openers;
  o.FileProperties = [](std::unique_ptr<TMyItem> item, const std::string& directory) {
    TFilePropertiesForm2::Open(std::move(item), directory);
  };
  o.FolderProperties = [](std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind) {
    TfFolderProperties::Open(std::move(item), directory, kind);
  };
  o.FileShare = [](std::unique_ptr<TMyItem> item) { TFileShareForm::Open(std::move(item)); };
  o.FolderSharing = [](std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind) {
    TfFolderSharing::Open(std::move(item), directory, kind);
  };
  o.SyncHistory = [] { TfSHistory::ShowOrBringToFront(); };
  o.ViewLog = [] { TfViewLog::Open(); };
  o.SelectFolders = [](std::shared_ptr<TSyncFolder> folder) { TfSelectFolders::Open(std::move(folder)); };
  o.ThreadStat = [] { TfThreadStat::Open(); };
  gui.FindHintWindow = []() -> IHintWindow* { return TfrmHintFormEx::Current(); };
  gui.CreateHintWindow = []() -> IHintWindow* { return TfrmHintFormEx::Create(); };
  // The lambda outlives this call, so it holds a guarded pointer that turns null if the main
  // window is destroyed.
  QPointer<QWidget> owner = mainWindow;
  o.ChangePassword = [owner] {
    // While the sheet is over the main window its pages stay where they are.
    auto* main = dynamic_cast<TMainForm*>(owner.data());
    if (main) main->Toolbar()->setEnabled(false);
    // The toolbar is enabled again in the callback, which looks the window up anew as it may have
    // gone meanwhile.
    TfChangePassword::Execute(owner.data(), [owner] {
      if (auto* m = dynamic_cast<TMainForm*>(owner.data())) m->Toolbar()->setEnabled(true);
    });
  };
}
