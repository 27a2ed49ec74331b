// TfChangePassword: the sheet in which the signed-in user changes the
// account's password: current password, new password and its confirmation,
// an error line, OK and Cancel. Slides in as a sheet over the main window;
// the checks and the service call are TChangePasswordController's.
//
// Threading: main thread only.
#pragma once

#include <functional>

#include <memory>
#include <string>

#include "controllers/uChangePasswordController.h"
#include "windows/uAniMess.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TBusyOverlay;
class TWindowMessages;

class TfChangePassword : public TSheetForm, public IChangePasswordView {
 public:
  static constexpr int ClientWidth = 369;

  explicit TfChangePassword(QWidget* parent = nullptr);
  ~TfChangePassword() override;

  // Shows the sheet over `owner` (the main window; none: a window of its
  // own) and returns at once; `onClosed` runs once it has gone.
  static void Execute(QWidget* owner, std::function<void()> onClosed = nullptr);

  TChangePasswordController& Controller() { return *FController; }

  // ---- IChangePasswordView
  std::string GetCurrentPassword() override;
  std::string GetNewPassword() override;
  std::string GetNewPasswordConfirmation() override;
  void SetError(const std::string& text) override;
  void SetOKEnabled(bool value) override;
  void SetBusy(bool on) override;
  void CloseSheet() override { close(); }

  // Texts again; empties the fields and the error.
  void SetTranslation();

  QLabel *lCur, *lNew, *lNewConf, *lError;
  QLineEdit *eCur, *eNew, *eNewConf;
  QPushButton *bOK, *bCancel;
  TBusyOverlay* Busy;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetFonts();
  void SetControls();

  std::unique_ptr<TChangePasswordController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
};
