#include "controllers/uProcessingController.h"

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "service/uDesktop.h"

void TProcessingController::AfterFormCreate() {
  try {
    if (!FForm) return;
    FForm->SetStatusText(TMyProc::GetStatusText(processStatus));
    FForm->SetProgressVisible(showProgress);
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.AfterFormCreate");
  }
}

void TProcessingController::Cancel() {
  if (TDesktop* d = DesktopOrNull()) d->ProcessingAbortFlag = 1;
}

void TProcessingController::Close() {
  if (FForm) FForm->Close();
}
