// TfLogin: the login wizard's window, a passive view of the wizard's
// controller (ILoginForm). One panel per page (the index is the page): the
// start page (sign up or log in), the login and sign-up forms, the previous
// installation, the folder's location and the four welcome pages; Back,
// Next and Finish, the page caption, and the status and error line. Pages
// the window does not draw yet are empty panels. Closing it hides it; the
// controller decides what follows.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <string>

#include "controllers/uLoginController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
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
  std::string GetSignUpEmailText() override;
  std::string GetSignUpPasswordText() override;
  void SetSignUpPasswordText(const std::string& text) override;
  std::string GetFirstNameText() override;
  std::string GetLastNameText() override;
  void SetToLogin(bool value) override;
  void SetToRestore(bool value) override;
  void SetPreviousInstallText(const std::string& text) override;
  void SetPageCaption(const std::string& text) override;
  void SetBackButtonVisible(bool value) override;
  void SetNextButtonVisible(bool value) override;
  void SetFinishButtonVisible(bool value) override;
  void SetFinishButtonEnabled(bool value) override;
  bool GetOpenFolderChecked() override;
  void Show() override;
  void Hide() override;
  bool GetVisible() override;

  // ---- controls, for tests
  QRadioButton* rbSignUp;
  QRadioButton* rbLogin;
  QLineEdit* eLogin;
  QLineEdit* ePassword;
  QLineEdit* eComputerNameLogin;
  QLineEdit* eFirstName;
  QLineEdit* eLastName;
  QLineEdit* eSignUpEmail;
  QLineEdit* eSignUpPassword;
  QLineEdit* eComputerNameSignup;
  QLabel* lPIText1;
  QRadioButton* rbRestoreSync;
  QRadioButton* rbSetUpNewSync;
  QLineEdit* eFolderLocation;
  QCheckBox* lOpenFolder;
  QPushButton* pngbBack;
  QPushButton* pngbNext;
  QPushButton* pngbFinish;
  QLabel* lPage;
  QLabel* lProcessingStatus;

 private:
  // The texts of the welcome pages name the synchronised folder.
  QWidget* MakeWelcomePage(int n, QLabel*& header, QLabel*& text);
  void SetTranslation();

  TLoginController& FController;
  QStackedWidget* FPages;
  QLabel* FWelcomeHeaders[4];
  QLabel* FWelcomeTexts[4];
};
