/*
 * Connects the progress window, seen as IProcessingForm, with the workers that report to it.
 * FormCreate stores the form and publishes its handle in the desktop state; FormClose or the
 * destructor withdraws it again. In between, status and progress messages are handed straight to
 * the form, and the end of an update download closes it. The event and message handlers log
 * exceptions instead of letting them out to the window.
 */
#include "controllers/uProcessingController.h"

#include "controllers/uInterfaceController.h"
#include "foundation/uHintManager.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uWindowMessages.h"
#include "model/uProgramUpdate.h"
#include "service/uDesktop.h"

TProcessingController::~TProcessingController() {
  // Covers a window that goes without FormClose; after FormClose this does nothing, as FHandle is
  // already 0.
  ForgetHandle();
  Form = nullptr;
}

void TProcessingController::ForgetHandle() {
  // Another progress window may have taken the place meanwhile.
  if (TDesktop* d = DesktopOrNull(); d && FHandle != 0 && d->processingHandle == FHandle) d->processingHandle = 0;
  FHandle = 0;
}

void TProcessingController::FormCreate(IProcessingForm* AForm) {
  try {
    Form = AForm;
    // Without a form nothing is published, and the other methods test Form before using it.
    if (!Form) return;
    Form->DoFormCreate();
    FHandle = Form->GetHandle();
    // Published last, so no worker finds the handle before DoFormCreate has registered the window
    // for its messages.
    if (TDesktop* d = DesktopOrNull()) d->processingHandle = FHandle;
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.OnFormCreate");
  }
}

void TProcessingController::AfterFormCreate() {
  try {
    if (Form) Form->AfterFormCreate();
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.AfterFormCreate");
  }
}

void TProcessingController::FormShow() {
  try {
    if (Form) Form->Processing(true, processStatus);
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.FormShow");
  }
}

void TProcessingController::FormClose() {
  try {
    ForgetHandle();
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.FormClose");
  }
}

void TProcessingController::Close() {
  if (Form) Form->Close();
}

void TProcessingController::SetProcessingStatus(intptr_t ALParam, uintptr_t AWParam) {
  try {
    // Only the low byte counts: 0x101 gives 1 and shows, while 2 is ignored.
    const int show = static_cast<int>(ALParam & 0xFF);
    if (!Form || (show != 0 && show != 1)) return;
    Form->Processing(show == 1, static_cast<int>(AWParam));
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.SetProcessingStatus");
  }
}

void TProcessingController::SetProgress(intptr_t /*ALParam*/, uintptr_t AWParam) {
  try {
    if (Form) Form->SetProcessPosition(static_cast<int>(AWParam));
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.SetProgress");
  }
}

void TProcessingController::updateDownloaded(intptr_t /*ALParam*/, uintptr_t /*AWParam*/) {
  try {
    Close();
    if (TInterfaceController* ic = InterfaceControllerOrNull())
      ic->PostMessage(TInterfaceController::GetMainForm(), MSG_SUGGEST_UPDATE, 0, 0);
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.updateDownloaded");
  }
}

void TProcessingController::OnGetProgramUpdateTerminate(platform::TThread* Sender) {
  try {
    auto* thread = dynamic_cast<TGetProgramUpdateThread*>(Sender);
    // An empty resultText means there is no failure to report, so the window stays open.
    if (!thread || thread->resultText.empty()) return;
    TMyProc::ShowBalloonHint(thread->resultText, htError, false);
    Close();
  } catch (...) {
    TLog::AddCurrentException("TProcessingController.OnGetProgramUpdateTerminate");
  }
}
