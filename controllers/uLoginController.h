// TLoginController: the login wizard's controller, in the least form that
// works until the wizard's window exists. It has no window: when it is opened
// while the options hold a login and a password (the "-login" and
// "-password" switches), it signs in and sets the synchronised folder up with
// the wizard's default choices (restore a previous installation, else the
// standard installation of every folder), the folder being the options'
// SyncFolder ("-sync_folder") or "Brelvo" in the home folder. Otherwise, and
// after that attempt, it logs that the wizard's window is not built.
//
// While it is open the application is paused; the end of the set-up resumes
// it.
//
// Threading: main thread (its own handlers are end handlers).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/uZInetCheck.h"  // TReloginType

class TSyncFolder;

namespace platform {
class TThread;
}

enum TLoginFormPage : int32_t {
  lfpStart = 0,
  lfpLogin = 1,
  lfpSignUp = 2,
  lfpPreviousInstall = 3,
  lfpAccountType = 4,
  lfpInstallType = 5,
  lfpFolder = 6,
  lfpSelectFolders = 7,
  lfpMissing = 8,
  lfpWizardPage1 = 9,
  lfpWizardPage2 = 10,
  lfpWizardPage3 = 11,
  lfpWizardPage4 = 12
};

// The wizard's window as its controller sees it: the login page (login,
// password, computer name) and the folder page (the synchronised folder's
// location), Next, and the status and error line.
class ILoginForm {
 public:
  virtual ~ILoginForm() = default;
  virtual void SetActivePage(TLoginFormPage page) = 0;
  virtual TLoginFormPage GetActivePage() = 0;
  virtual std::string GetLoginText() = 0;
  virtual void SetLoginText(const std::string& text) = 0;
  virtual std::string GetPasswordText() = 0;
  virtual void SetPasswordText(const std::string& text) = 0;
  virtual std::string GetComputerName() = 0;
  virtual void SetComputerName(const std::string& text) = 0;
  virtual std::string GetFolderLocationText() = 0;
  virtual void SetFolderLocationText(const std::string& text) = 0;
  virtual void SetErrorText(const std::string& text) = 0;
  virtual void SetNextButtonEnabled(bool value) = 0;
  virtual bool GetNextButtonEnabled() = 0;
  virtual void SetBackButtonEnabled(bool value) = 0;
  // Switches to the page without the slide.
  virtual void SetActivePageIndex(TLoginFormPage page) = 0;
  // The missing-folder page's location (the synchronised folder's full path).
  virtual std::string GetMissingFolderLocationText() = 0;
  virtual void SetMissingFolderLocationText(const std::string& text) = 0;
  // The login page's offer to re-send the e-mail confirmation, and its
  // line offering a sign-up to a user without an account.
  virtual void SetResendConfirmationVisible(bool value) = 0;
  virtual void SetNoAccountVisible(bool value) = 0;
  // Busy: the page is disabled and the animation runs; the status line.
  virtual void StartAnimate() = 0;
  virtual void StopAnimate() = 0;
  virtual void SetProcessingStatusText(const std::string& text) = 0;
  virtual void SetProcessingStatusVisible(bool value) = 0;
  virtual void SetEnabled(bool value) = 0;
  // The sign-up page.
  virtual std::string GetSignUpEmailText() = 0;
  virtual std::string GetSignUpPasswordText() = 0;
  virtual void SetSignUpPasswordText(const std::string& text) = 0;
  virtual std::string GetFirstNameText() = 0;
  virtual std::string GetLastNameText() = 0;
  // The radio pairs of the start page (log in or sign up) and of the
  // previous-installation page (restore or set up anew).
  virtual void SetToLogin(bool value) = 0;
  virtual void SetToRestore(bool value) = 0;
  // The installation type, the folder's place and the folder selection.
  virtual void SetToStandard(bool value) = 0;
  virtual void SetToDefaultFolder(bool value) = 0;
  virtual void SetToAllFolders(bool value) = 0;
  virtual void SetPreviousInstallText(const std::string& text) = 0;
  // "n of 4" on the welcome pages; empty elsewhere.
  virtual void SetPageCaption(const std::string& text) = 0;
  virtual void SetBackButtonVisible(bool value) = 0;
  virtual void SetNextButtonVisible(bool value) = 0;
  virtual void SetFinishButtonVisible(bool value) = 0;
  virtual void SetFinishButtonEnabled(bool value) = 0;
  // The last welcome page's check box: open the synchronised folder now.
  virtual bool GetOpenFolderChecked() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool GetVisible() = 0;
};

class TLoginController;
// Makes the wizard's window for its controller; installed by the window
// layer. Without it the wizard has no window and only logs that it would
// open.
using TLoginFormFactory = std::function<std::unique_ptr<ILoginForm>(TLoginController&)>;
void SetLoginFormFactory(TLoginFormFactory factory);

// The kind of login error the login page shows.
enum TFormErrorStatus : int32_t { fesNone = 0, fesVerifyEmail = 1, fesPassword = 2, fesUserInactive = 3 };

// The product's folder name: the synchronised folder is always called so.
inline constexpr const char* kSyncFolderName = "Brelvo";

class TLoginController {
 public:
  TLoginController() = default;
  virtual ~TLoginController() = default;
  TLoginController(const TLoginController&) = delete;
  TLoginController& operator=(const TLoginController&) = delete;

  // Opens the wizard on a page; lfpStart forgets a remembered login.
  virtual void Open(TLoginFormPage APage, const std::string& AFolderLocation);
  // Opens the login page to sign the current account in again.
  virtual void OpenForReLogin(TReloginType reloginType, bool AForceSignIn);

  // Next and Back by the page graph; Finish on the last welcome page.
  void OnNextMouseUp();
  void OnBackMouseUp();
  void OnFinishMouseUp();
  // Enter acts as Next while Next is enabled.
  void OnKeyDown(int key);
  // Run by the window after every page change: the buttons and texts of
  // the page.
  void OnLoginPageChange();
  // Any change of the login page's or the sign-up page's fields.
  void OnLoginChange();
  void OnSignUpEmailChange();
  void OnForgotPasswordMouseUp();
  void OnTermsOfUseMouseUp();
  // The Change buttons of the folder and missing-folder pages, the Select
  // button of the folder-selection page.
  void OnChangeMouseUp();
  void OnMissingChangeMouseUp();
  void OnSelectMouseUp();
  // The window's close box: False keeps the wizard open.
  bool OnCloseQuery();
  // The radio pairs' choices.
  void SetToLogin(bool value);
  void SetToRestore(bool value);
  void SetToStandard(bool value);
  void SetToDefaultFolder(bool value);
  void SetToAllFolders(bool value);
  // The login page's error kind.
  void SetFormErrorStatus(TFormErrorStatus status);
  // Busy state of the wizard (status code 0: no status text).
  void Processing(bool inProcess, int status);
  // Writes the current language into the options file, keeping the rest.
  void SaveLanguage(const std::string& language);
  // The window, while it exists (made on the first Open).
  ILoginForm* Form() const { return FForm.get(); }
  // The window goes with the other windows, before the application.
  void FreeForm() { FForm.reset(); }
  // The relogin flag of the settings store.
  static bool GetNeedReLogin();
  static void SetNeedReLogin(bool value);
  // True when the account's only folder is its root (or it has none).
  static bool NoSubFolders();

  int64_t rootTaskID = -1;
  bool canRestore = false;
  bool FToRestore = true;
  bool FToStandard = true;
  bool FToLogin = false;
  bool FToDefaultFolder = true;
  bool FToAllFolders = true;
  bool ForceSignIn = false;
  bool localFolderCreated = false;
  // The page a running folder creation was started from.
  TLoginFormPage FCreatePage = lfpStart;
  std::string currentLocation;
  std::string defaultLocation;
  TFormErrorStatus formErrorStatus = fesNone;
  // The folder being set up; owned by the sync list.
  std::shared_ptr<TSyncFolder> SFolder;

 private:
  // The wizard's work with its default choices, from the page on.
  void RunSetUp(TLoginFormPage APage);
  void OnLoginTerminate(platform::TThread* Sender);
  void OnSignUpTerminate(platform::TThread* Sender);
  void SignUp();
  void LogIn();
  // Ends a relogin whose credentials the service accepted.
  void FinishReLogin();
  // Switches the window to the page.
  void GoTo(TLoginFormPage APage);
  // The window is open: the user goes through its pages.
  bool WindowShown() const;
  void OnGetAccountDataTerminate(platform::TThread* Sender);
  void OnLoadDataTerminate(platform::TThread* Sender);
  void OnCreateSFolderTerminate(platform::TThread* Sender);
  void OnUnlinkAccountTerminate(platform::TThread* Sender);
  // Next on the installation-type and folder pages: where, checks, then the
  // folder is created or moved.
  void SetUpLocation(TLoginFormPage page);
  // The warning for a place, or empty when the place is fine.
  std::string LocationWarning();
  // Creates the synchronised folder at the path (the switches' set-up and
  // the window's pages).
  void CreateFolder(std::string path, TLoginFormPage page);
  // Moves the folder set up before to the current location.
  void RelocateFolder();
  // After the folder exists: every folder, or the selection page.
  void AfterFolderReady();
  // Creates the synchronised folder and starts it (the switches' set-up).
  void SetUpFolder();
  void OpenWizard();
  void Fail(const std::string& resultText);
  intptr_t Handle() const;
  static std::function<void(platform::TThread*)> WizardEndHandler(
      void (TLoginController::*handler)(platform::TThread*));

  // Shows the window on the page.
  void ShowWizard(TLoginFormPage APage, const std::string& AFolderLocation);
  // The synchronised folder the options name, else "Brelvo" in the home folder.
  static std::string FolderToSetUp();

  // The set-up from the switches is tried once per run.
  bool FSetUpTried = false;
  // The user goes through the window: the folder page is shown before the
  // folder is set up.
  bool FThroughWindow = false;
  std::unique_ptr<ILoginForm> FForm;
};
