#include "windows/uWindowOpeners.h"

#include <QPointer>

#include "controllers/uGUI.h"
#include "records/uMyItem.h"
#include "windows/uChangePasswordForm.h"
#include "windows/uFilePropertiesForm.h"
#include "windows/uFileShareForm.h"
#include "windows/uFolderSharingForm.h"
#include "windows/uFolderPropertiesForm.h"
#include "windows/uSHistoryForm.h"
#include "windows/uThreadStatForm.h"
#include "windows/uViewLogForm.h"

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
  o.ThreadStat = [] { TfThreadStat::Open(); };
  QPointer<QWidget> owner = mainWindow;
  o.ChangePassword = [owner] { TfChangePassword::Execute(owner.data()); };
}
