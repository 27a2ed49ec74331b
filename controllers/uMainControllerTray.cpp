#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uLog.h"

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
