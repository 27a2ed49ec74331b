// The main window's messages that reach the notification, update, log and
// question windows, and the language change. Each runs on the main thread
// and never waits for a worker.
#include "controllers/uGUI.h"
#include "controllers/uMainController.h"
#include "foundation/uExceptions.h"
#include "foundation/uHintManager.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "model/uAccount.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"

namespace {

// Where a window of the window layer is missing, the request is logged: the
// user's action is never dropped without a trace.
void LogNotAvailable(const std::string& what, const std::string& place) {
  TLog::AddText(what + " is not available yet", place);
}

}  // namespace

void TMainController::OnShowBalloonHintMessage(const std::string& Text, uintptr_t IconKind) {
  try {
    TMyProc::ShowBalloonHint(Text, static_cast<THintTypeEx>(IconKind & 0xFF), false);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnShowBalloonHintMessage");
  }
}

void TMainController::OnAnimateTrayIconMessage(uint8_t Value) {
  if (Value == 0)
    StartAnimate(true);
  else if (Value == 1)
    StartAnimate(false);
}

void TMainController::OnSuggestUpdateMessage() { SuggestUpdate(); }


void TMainController::OnSyncFolderMissingMessage(int64_t SFolderId) { SFolderMissing(SFolderId); }

void TMainController::OnShowHintExMessage() {
  try {
    THintManager& hints = HintManager();
    if (hints.Count() == 0) return;
    TGUI& gui = GUI();
    if (gui.CreateHintWindow) {
      IHintWindow* window = gui.FindHintWindow ? gui.FindHintWindow() : nullptr;
      if (!window) {
        window = gui.CreateHintWindow();
        if (window) window->ShowAnimate();
      }
      if (window) {
        window->BringToFront();
        return;
      }
    }
    // No window takes them: they go to the log, so the queue does not grow
    // for the whole run.
    LogNotAvailable("The notification window", "TMainController.OnShowHintExMessage");
    RHintItem hint;
    while (hints.GetHint(hint))
      TLog::AddText("Notification: " + (hint.Header.empty() ? std::string() : hint.Header + ": ") + hint.Mess,
                    "TMainController.OnShowHintExMessage");
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnShowHintExMessage");
  }
}

void TMainController::OnChangeLanguageMessage() {
  try {
    IMainForm& form = GetMainForm();
    form.SetTranslation();
    form.FillSpaceBar(true);
    form.SetControls(true);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnChangeLanguageMessage");
  }
}

void TMainController::OnShowMessUploadMessage() {
  try {
    TMyProc::NotEnoughtAccountSpaceQMess(Account().premium);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnShowMessUploadMessage");
  }
}

void TMainController::OnShowMessDownloadMessage() {
  try {
    TMyProc::NotEnoughtDiskSpaceQMess();
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnShowMessDownloadMessage");
  }
}
