// TChangePasswordController: the logic of the change-password sheet. It
// checks the three fields, asks the service to change the password on a
// worker thread and, on success, keeps the new password where the signed-in
// account and the remembered login keep theirs (the account, the options and
// the secret store), so that later calls and the next start sign in with it.
//
// Threading: main thread only; the worker's end handler is dropped once the
// controller is gone.
#pragma once

#include <memory>
#include <string>

namespace platform {
class TThread;
}

class IChangePasswordView {
 public:
  virtual ~IChangePasswordView() = default;
  virtual std::string GetCurrentPassword() = 0;
  virtual std::string GetNewPassword() = 0;
  virtual std::string GetNewPasswordConfirmation() = 0;
  // The error line; empty hides the error.
  virtual void SetError(const std::string& text) = 0;
  virtual void SetOKEnabled(bool value) = 0;
  virtual void SetBusy(bool on) = 0;
  // Closes the sheet (after a success).
  virtual void CloseSheet() = 0;
};

class TChangePasswordController {
 public:
  TChangePasswordController();
  ~TChangePasswordController();
  TChangePasswordController(const TChangePasswordController&) = delete;
  TChangePasswordController& operator=(const TChangePasswordController&) = delete;

  void SetView(IChangePasswordView* view) { FView = view; }

  // OK: checks the fields, then starts the change.
  void OKClick();
  // A key in any of the three fields: the error goes, OK is enabled again.
  void KeyDown();
  // Leaving a new-password field: a visible mismatch is reported at once.
  void NewExit();
  // The service's answer of the last change; empty on success.
  const std::string& ChangeResult() const { return FChangeResult; }
  bool Busy() const { return FBusy; }

 private:
  void OnChangePasswordTerminate(const std::string& result, const std::string& newDigest);

  IChangePasswordView* FView = nullptr;
  std::string FChangeResult;
  bool FBusy = false;
  std::shared_ptr<TChangePasswordController*> FSelf;
};
