// TfLogin: the login wizard's window, a passive view of the wizard's
// controller (ILoginForm). One panel per page (the index is the page), moved
// by a panels container that slides them; Back, Next and Finish, the page
// caption, the logo with its busy animation, and the status and error line.
// Closing it asks the controller; the controller decides what follows.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "controllers/uLoginController.h"

// Forward declarations suffice because the class holds only pointers to these types. Code that
// uses a control, such as a test, has to include that control's own header.
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TPanelsContainer;

// There is no Q_OBJECT macro here, so the class can't declare signals or slots of its own and its
// meta-object is QWidget's.
class TfLogin : public QWidget, public ILoginForm {
 public:
  // The controller is kept as a reference, so it must outlive the window, and one window serves
  // one controller for life.
  explicit TfLogin(TLoginController& controller, QWidget* parent = nullptr);
  // Declared here and defined in the source file because FPanels is a unique_ptr to a type that is
  // only forward-declared; deleting it needs the complete type.
  ~TfLogin() override;

  // ---- ILoginForm
  void SetActivePage(TLoginFormPage page) override;
  TLoginFormPage GetActivePage() override;
  void SetActivePageIndex(TLoginFormPage page) override;
  std::string GetLoginText() override;
  void SetLoginText(const std::string& text) override;
  std::string GetPasswordText() override;
  void SetPasswordText(const std::string& text) override;
  std::string GetComputerName() override;
  void SetComputerName(const std::string& text) override;
  std::string GetFolderLocationText() override;
  void SetFolderLocationText(const std::string& text) override;
  std::string GetMissingFolderLocationText() override;
  void SetMissingFolderLocationText(const std::string& text) override;
  void SetErrorText(const std::string& text) override;
  void SetNextButtonEnabled(bool value) override;
  bool GetNextButtonEnabled() override;
  void SetBackButtonEnabled(bool value) override;
  void SetResendConfirmationVisible(bool value) override;
  void SetNoAccountVisible(bool value) override;
  void StartAnimate() override;
  void StopAnimate() override;
  void SetProcessingStatusText(const std::string& text) override;
  void SetProcessingStatusVisible(bool value) override;
  void SetEnabled(bool value) override;
  std::string GetSignUpEmailText() override;
  std::string GetSignUpPasswordText() override;
  void SetSignUpPasswordText(const std::string& text) override;
  std::string GetFirstNameText() override;
  std::string GetLastNameText() override;
  void SetToLogin(bool value) override;
  void SetToRestore(bool value) override;
  void SetToStandard(bool value) override;
  void SetToDefaultFolder(bool value) override;
  void SetToAllFolders(bool value) override;
  void SetPreviousInstallText(const std::string& text) override;
  void SetPageCaption(const std::string& text) override;
  void SetBackButtonVisible(bool value) override;
  void SetNextButtonVisible(bool value) override;
  void SetFinishButtonVisible(bool value) override;
  void SetFinishButtonEnabled(bool value) override;
  bool GetOpenFolderChecked() override;
  // Show, Hide and SetEnabled differ from QWidget's show, hide and setEnabled only by case. C++
  // treats them as unrelated, so calling the lower-case ones goes straight to Qt and bypasses
  // these overrides.
  void Show() override;
  void Hide() override;
  bool GetVisible() override;

  // The page slider, for tests.
  TPanelsContainer& Panels() { return *FPanels; }

  // ---- controls, for tests
  QRadioButton* rbSignUp;
  // These pointers have no default initialiser, so the constructor must set each one before
  // anything reads it.
  QRadioButton* rbLogin;
  QLineEdit* eLogin;
  QLineEdit* ePassword;
  QLineEdit* eComputerNameLogin;
  QLabel* lForgotPassword;
  QLabel* lSignUp;
  QLineEdit* eFirstName;
  QLineEdit* eLastName;
  QLineEdit* eSignUpEmail;
  QLineEdit* eSignUpPassword;
  QLineEdit* eComputerNameSignup;
  QLabel* lTermsOfUse;
  QLabel* lPIText1;
  QRadioButton* rbRestoreSync;
  QRadioButton* rbSetUpNewSync;
  QRadioButton* rbStandard;
  QRadioButton* rbCustom;
  QRadioButton* rbInstallFolderIn;
  QRadioButton* rbChooseWhereToPut;
  QLineEdit* eFolderLocation;
  QPushButton* bChangeFolderLocation;
  QRadioButton* rbAllFolders;
  QRadioButton* rbSelectFolders;
  QPushButton* bSelectFolders;
  QLineEdit* eMissingFolderLocation;
  QPushButton* bMissingChange;
  QCheckBox* lOpenFolder;
  QPushButton* pngbBack;
  QPushButton* pngbNext;
  QPushButton* pngbFinish;
  QLabel* lPage;
  QLabel* lProcessingStatus;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Sees only the events of objects this window was installed on as a filter. Returning true stops
  // the event from reaching its target.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeWelcomePage(int n);
  void SetTranslation();
  void PlaceBottomLine();

  TLoginController& FController;
  QWidget* FPageArea;
  QLabel* FLogo;
  QProgressBar* FBusy;
  QLabel* FNoAccount[3];
  QLabel* FResend;
  // Sized so that a page value indexes it directly, up to and including lfpWizardPage4. The braces
  // start every slot as null, so a page given no header can be told apart.
  QLabel* FHeaders[lfpWizardPage4 + 1] = {};
  QLabel* FMissingTexts[7];
  QLabel* FWelcomeTexts[4];
  QLabel* FBySigningUp;
  // Members are destroyed before the QWidget base deletes its child widgets, so the container goes
  // while the window's remaining children still exist.
  std::unique_ptr<TPanelsContainer> FPanels;
};
