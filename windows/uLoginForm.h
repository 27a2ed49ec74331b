// TfLogin: the login wizard's window, a passive view of the wizard's
// controller (ILoginForm): the login page (login, password, computer name),
// the folder page (where the synchronised folder goes), Next, and the status
// and error line. Closing it hides it; the controller decides what follows.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <string>

#include "controllers/uLoginController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class TfLogin : public QWidget, public ILoginForm {
 public:
  explicit TfLogin(TLoginController& controller, QWidget* parent = nullptr);

  // ---- ILoginForm
  void SetActivePage(TLoginFormPage page) override;
  TLoginFormPage GetActivePage() override;
  std::string GetLoginText() override;
  void SetLoginText(const std::string& text) override;
  std::string GetPasswordText() override;
  void SetPasswordText(const std::string& text) override;
  std::string GetComputerName() override;
  void SetComputerName(const std::string& text) override;
  std::string GetFolderLocationText() override;
  void SetFolderLocationText(const std::string& text) override;
  void SetErrorText(const std::string& text) override;
  void SetNextButtonEnabled(bool value) override;
  void Show() override;
  void Hide() override;
  bool GetVisible() override;

  QLineEdit* eLogin;
  QLineEdit* ePassword;
  QLineEdit* eComputerNameLogin;
  QLineEdit* eFolderLocation;
  QPushButton* pngbNext;
  QLabel* lProcessingStatus;

 private:
  TLoginController& FController;
  QStackedWidget* FPages;
  QWidget* pLogin;
  QWidget* pFolder;
};
