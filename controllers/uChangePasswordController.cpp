/*
 * Runs a password change in two halves around a worker thread. OKClick compares the fields on the
 * calling thread and, if they pass, starts a worker that sends the new digest to the service;
 * OnChangePasswordTerminate then takes the answer and updates the account, the saved options and
 * the view. An empty result string means success, other text is shown as the error. FBusy spans
 * both halves and blocks a second OK.
 */
#include "controllers/uChangePasswordController.h"

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadAnonymouse.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "texts/uTranslation.h"

// Workers get only a weak_ptr to FSelf. When the controller is destroyed its sole strong reference
// goes, lock() fails and a late answer is ignored.
TChangePasswordController::TChangePasswordController()
    : FSelf(std::make_shared<TChangePasswordController*>(this)) {}

TChangePasswordController::~TChangePasswordController() = default;

void TChangePasswordController::OKClick() {
  if (!FView || FBusy) return;
  try {
    auto tr = Translation();
    // OK is disabled before the checks, so after a failed one it stays off until KeyDown enables
    // it again.
    FView->SetOKEnabled(false);
    // The account holds the digest, not the typed text, so the input is hashed before comparing.
    if (TMyProcLinks::passwordToMD5(FView->GetCurrentPassword()) != Account().GetPassword()) {
      FView->SetError(tr->ChangePasswordForm.curMismatch);
      return;
    }
    const std::string newPassword = FView->GetNewPassword();
    if (newPassword != FView->GetNewPasswordConfirmation()) {
      FView->SetError(tr->ChangePasswordForm.confMismatch);
      return;
    }
    if (newPassword.empty()) {
      FView->SetError(tr->ChangePasswordForm.newpswEmpty);
      return;
    }
    FBusy = true;
    FView->SetBusy(true);
    const std::string digest = TMyProcLinks::passwordToMD5(newPassword);
    // Shared by the worker, which writes it, and the end handler, which reads it, so it lives on
    // even if the controller doesn't.
    auto result = std::make_shared<std::string>();
    auto* worker = new TThreadAnonymouseBase(true);
    worker->SetProc([result, digest] {
      IMyWeb web = CommonMyWeb();
      if (!web) {
        *result = "No connection";
        return;
      }
      // From the service's answer on the old password is refused: requests
      // refused until the new one is in place are sent again with it.
      TCredentialsChange change;
      *result = web->changePassword(digest);
      if (result->empty()) Account().SetPassword(digest);
    });
    std::weak_ptr<TChangePasswordController*> self = FSelf;
    // Set before Start, otherwise a quick worker could end without its handler.
    worker->OnTerminate = [self, result, digest](platform::TThread*) {
      if (auto c = self.lock()) (*c)->OnChangePasswordTerminate(*result, digest);
    };
    worker->Start();
  } catch (...) {
    // Undoes the busy state when the start fails; without this FBusy would block later clicks.
    FBusy = false;
    if (FView) FView->SetBusy(false);
    TLog::AddCurrentException("TfChangePassword.bOKClick");
  }
}

void TChangePasswordController::OnChangePasswordTerminate(const std::string& result, const std::string& newDigest) {
  FBusy = false;
  FChangeResult = result;
  try {
    if (FView) FView->SetBusy(false);
    if (!result.empty()) {
      if (FView) FView->SetError(result);
      return;
    }
    Account().SetPassword(newDigest);
    // The remembered login signs in at the next start with the new password:
    // it lives in the secret store, which saving the options writes.
    if (TUserOptions* options = OptionsOrNull(); options && !options->Login.empty() &&
                                                 SameText(options->Login, Account().GetLogin())) {
      // Changed only when the remembered login is the signed-in one; another account's saved
      // password stays as it is.
      options->Password = newDigest;
      if (!options->Save()) TLog::AddText("The changed password could not be kept", "TfChangePassword");
    }
    TMyProc::MessageBox(Translation()->ChangePasswordForm.pswChanged, "Brelvo", mtInformation, {mbOK});
    if (FView) FView->CloseSheet();
  } catch (...) {
    TLog::AddCurrentException("TfChangePassword.onChangePasswordTerminate");
  }
}

void TChangePasswordController::KeyDown() {
  if (!FView) return;
  FView->SetError(std::string());
  if (!FBusy) FView->SetOKEnabled(true);
}

void TChangePasswordController::NewExit() {
  if (!FView) return;
  const std::string a = FView->GetNewPassword(), b = FView->GetNewPasswordConfirmation();
  // One empty field is no mismatch yet: "abc" and "" pass silently, "abc" and "abd" disable OK.
  if (!a.empty() && !b.empty() && a != b) {
    FView->SetError(Translation()->ChangePasswordForm.confMismatch);
    FView->SetOKEnabled(false);
  }
}
