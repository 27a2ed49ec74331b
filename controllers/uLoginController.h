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
#include <string>

#include "service/uZInetCheck.h"  // TReloginType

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

  int64_t rootTaskID = -1;
  bool canRestore = false;
  bool FToRestore = true;
  bool FToStandard = true;
  bool ForceSignIn = false;

 private:
  // The wizard's work with its default choices, from the page on.
  void RunSetUp(TLoginFormPage APage);
  void OnLoginTerminate(platform::TThread* Sender);
  void OnGetAccountDataTerminate(platform::TThread* Sender);
  void OnLoadDataTerminate(platform::TThread* Sender);
  // Creates the synchronised folder and starts it.
  void SetUpFolder();
  void OpenWizard();
  void Fail(const std::string& resultText);
  intptr_t Handle() const;
  static std::function<void(platform::TThread*)> WizardEndHandler(
      void (TLoginController::*handler)(platform::TThread*));

  // The set-up from the switches is tried once per run.
  bool FSetUpTried = false;
};
