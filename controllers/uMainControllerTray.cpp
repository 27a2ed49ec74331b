#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "desktop/uMacPostMess.h"
#include "foundation/uLog.h"
#include "records/uSyncTask.h"
#include "sync/uSyncEngine.h"

void TMainController::OnTrayPopup() {
  try {
    TInterfaceController* ic = InterfaceControllerOrNull();
    std::shared_ptr<ITolvaneTrayIcon> tray = ic ? ic->GetTolvaneTrayIcon() : nullptr;
    if (tray) {
      if (tray->CloseTrayWindow()) return;
      tray->ShowTrayWindow(std::string(), 0);
      if (tray->TrayWindowHandle() != 0) return;
    }
    // No status-bar window to show: the main window stands in for it.
    GetMainForm().Show();
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnTrayPopup");
  }
}

void TMainController::OnSetActionForDeleteOnServerMessage(std::unique_ptr<TMsgPayload> Task) {
  try {
    auto* payload = dynamic_cast<TSyncTaskPayload*>(Task.get());
    if (!payload || !payload->Task) return;
    FActionForDeleteOnServerResult = GetActionForDeleteOnServer(*payload->Task);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnSetActionForDeleteOnServerMessage");
  }
}
