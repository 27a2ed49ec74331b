/*
 * Runs the sign-in and set-up wizard: window events start background steps (sign-in, account data,
 * restoring, making the folder), and the end handler of each thread picks the next page or reports
 * a failure through Fail. The same chain runs without a window when the options already hold a
 * login and password, with FThroughWindow telling the handlers which way to go. Between steps the
 * state lives in the members: the user's choices, the folder being set up, the location and
 * whether a restore is possible. Opening the wizard pauses the desktop work, and the closing steps
 * set openMain and resume it. A step that starts a thread leaves the wizard busy until that
 * thread's handler changes the page or ends the busy state.
 */
#include "controllers/uLoginController.h"

#include <cctype>
#include <filesystem>

#include <pugixml.hpp>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uSelectFoldersController.h"
#include "desktop/uMacRegistry.h"
#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "model/uThreads.h"
#include "model/uUserOptions.h"
#include "platform/SecretWipe.h"
#include "platform/AppPlatform.h"
#include "platform/UserDirs.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "localdb/uDB.h"
#include "sync/uFolderWorkers.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// Looked up afresh on each call and never kept, because the GUI may not exist yet or may be gone.
// Callers must test the result for null.
TMainController* Main() {
  TGUI* gui = GUIOrNull();
  return gui ? gui->Main.get() : nullptr;
}

// The message is queued for the main window, so the caller does not wait for it to be handled.
// Without an interface controller the message is dropped.
void PostToMain(uint32_t msg, uintptr_t hi, intptr_t lo) {
  if (TInterfaceController* ic = InterfaceControllerOrNull())
    ic->PostMessage(TInterfaceController::GetMainForm(), msg, hi, lo);
}

// Text of blanks alone gives an empty string before the length is worked out. For "  ab " the
// first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are taken.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be in a plain char. It works byte by byte, so letters encoded in several
// bytes are not folded as letters.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text "error" is a marker for a failure without a message of its own and becomes the general
// program error. Other texts are shown as they came.
std::string FailureText(const std::string& resultText) {
  return resultText == "error" ? Translation()->Errors.programExecution : resultText;
}

// Built on first use, so the factory can be installed at any point of start-up. It is empty until
// SetLoginFormFactory has run, which ShowWizard tests before calling it.
TLoginFormFactory& LoginFormFactory() {
  static TLoginFormFactory factory;
  return factory;
}

}  // namespace

void SetLoginFormFactory(TLoginFormFactory factory) { LoginFormFactory() = std::move(factory); }

// Reaches the run's wizard when the thread ends: a thread that outlives it
// calls nothing.
std::function<void(platform::TThread*)> TLoginController::WizardEndHandler(
    void (TLoginController::*handler)(platform::TThread*)) {
  // The lambda keeps the method pointer and not `this`, so it holds nothing that can dangle. The
  // wizard that exists when the thread ends gets the call.
  return [handler](platform::TThread* t) {
    TGUI* gui = GUIOrNull();
    if (gui && gui->Login) (gui->Login.get()->*handler)(t);
  };
}

intptr_t TLoginController::Handle() const { return static_cast<intptr_t>(TInterfaceController::GetMainForm()); }

// The flag lives in the settings store and not in a member, so the places that branch on it read
// the stored value. With no controller or no store the answer is false.
bool TLoginController::GetNeedReLogin() {
  TInterfaceController* ic = InterfaceControllerOrNull();
  std::shared_ptr<IRegistry> registry = ic ? ic->GetRegistry() : nullptr;
  return registry && registry->GetBoolFlag("NeedReLogin");
}

void TLoginController::SetNeedReLogin(bool value) {
  TInterfaceController* ic = InterfaceControllerOrNull();
  if (std::shared_ptr<IRegistry> registry = ic ? ic->GetRegistry() : nullptr)
    registry->SetBoolFlag("NeedReLogin", value);
}

void TLoginController::Open(TLoginFormPage APage, const std::string& AFolderLocation) {
  try {
    TUserOptions& options = Options();
    // Opening at the start page means signing in anew, so the remembered sign-in is switched off
    // and saved at once, before anything else can fail.
    if (APage == lfpStart && options.RememberMe) {
      options.RememberMe = false;
      options.Save();
    }
    // This return has to come before the pause: leaving after it would keep the desktop work
    // paused with no wizard open to resume it.
    if (APage == lfpWizardPage1 && !options.NewSyncOnStartup) return;
    // Transfers and synchronisation wait while the wizard runs.
    Desktop().Pause(true);
    // Only the first opening of a run takes the switches' login; later ones
    // (after a sign-up or a sign-in through the window) show the window.
    const bool firstOpening = !FSetUpTried;
    FSetUpTried = true;
    // A missing folder goes to the window even on the first opening, since the user has to say
    // where the folder is or should be. FSetUpTried is set before this test, so a first opening
    // without a stored login also uses up the single unattended attempt.
    if (firstOpening && !options.Login.empty() && !options.Password.empty() && APage != lfpMissing) {
      RunSetUp(APage);
      return;
    }
    ShowWizard(APage, AFolderLocation);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.Open");
  }
}

void TLoginController::OpenForReLogin(TReloginType reloginType, bool AForceSignIn) {
  try {
    ForceSignIn = AForceSignIn;
    // Set before the window appears because later steps branch on it: the login page hides Back
    // for a logged-in account, LogIn refuses a different login, and OnLoginTerminate ends in
    // FinishReLogin instead of going on to folder set-up.
    SetNeedReLogin(true);
    switch (reloginType) {
      case rlRelogin: formErrorStatus = fesPassword; break;
      case rlVerify: formErrorStatus = fesVerifyEmail; break;
      case rlAccRemoved: formErrorStatus = fesUserInactive; break;
      default: break;
    }
    Desktop().Pause(true);
    ShowWizard(lfpLogin, "");
    if (!FForm) return;
    FForm->SetLoginText(Account().GetLogin());
    FForm->SetPasswordText("");
    // While an account is still logged in, the page offers neither Back nor the no-account choice,
    // so the wizard can't be led away from confirming that account.
    if (Desktop().loggedIn()) {
      FForm->SetBackButtonVisible(false);
      FForm->SetNoAccountVisible(false);
    }
    if (formErrorStatus != fesNone) SetFormErrorStatus(formErrorStatus);
    if (TMainController* main = Main(); main && main->GetVisible()) main->SetVisible(false);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OpenForReLogin");
  }
}

// The window is made once and reused by later openings. Login and computer name are filled in when
// their fields are empty, so what the user typed earlier stays, while the folder location and the
// error line are reset each time.
void TLoginController::ShowWizard(TLoginFormPage APage, const std::string& AFolderLocation) {
  const bool created = !FForm;
  if (!FForm) {
    if (LoginFormFactory()) FForm = LoginFormFactory()(*this);
    if (!FForm) {
      TLog::AddText("The login wizard has no window", "TLoginController.Open");
      return;
    }
  }
  // From here on OnLoginTerminate and OnGetAccountDataTerminate let the user choose on the pages
  // instead of going on unattended. SetUpFolder and OpenWizard clear it again.
  FThroughWindow = true;
  TUserOptions& options = Options();
  if (created) {
    Desktop().openMain = false;
    formErrorStatus = fesNone;
    // Final slashes are cut because SetUpLocation compares this text with the result of
    // parent_path(), which carries none: "/a/b/" becomes "/a/b". A lone "/" stays, as the loop
    // needs more than one character.
    defaultLocation = platform::HomeDir();
    while (defaultLocation.size() > 1 && defaultLocation.back() == '/') defaultLocation.pop_back();
  }
  if (FForm->GetLoginText().empty()) FForm->SetLoginText(options.Login);
  if (FForm->GetComputerName().empty())
    FForm->SetComputerName(options.ComputerName().empty() ? TLocalProc::GetComputerName() : options.ComputerName());
  FForm->SetFolderLocationText(FolderToSetUp());
  FForm->SetErrorText("");
  // Forgetting the folder here makes the next SetUpLocation create one; with a folder still held
  // it would move that one instead.
  if (APage == lfpStart) SFolder.reset();
  if (APage == lfpMissing) FForm->SetMissingFolderLocationText(AFolderLocation);
  // The account-type page is never shown.
  if (APage == lfpAccountType) APage = lfpStart;
  // When the wanted page is already on show there is no page change to react to, so its set-up is
  // run directly. This also ends a busy state left from before.
  if (FForm->GetActivePage() == APage && FForm->GetVisible())
    OnLoginPageChange();
  else
    GoTo(APage);
  // Has to follow the page change, because OnLoginPageChange shows Back on the folder page. Opened
  // directly at this page, the wizard has no earlier page to return to.
  if (APage == lfpFolder) FForm->SetBackButtonVisible(false);
  if (!FForm->GetVisible()) FForm->Show();
}

// Without a window this does nothing, so the unattended steps may call it too. The buttons and
// texts of the new page are set in OnLoginPageChange.
void TLoginController::GoTo(TLoginFormPage APage) {
  if (FForm) FForm->SetActivePage(APage);
}

bool TLoginController::WindowShown() const { return FForm && FForm->GetVisible(); }

// The choice is kept here as well as in the window: the steps read the field, and
// OnLoginPageChange writes it back to the window when the page with that choice opens. The four
// setters below work the same way.
void TLoginController::SetToLogin(bool value) {
  FToLogin = value;
  if (FForm) FForm->SetToLogin(value);
}

void TLoginController::SetToRestore(bool value) {
  FToRestore = value;
  if (FForm) FForm->SetToRestore(value);
}

void TLoginController::SetToStandard(bool value) {
  FToStandard = value;
  if (FForm) FForm->SetToStandard(value);
}

void TLoginController::SetToDefaultFolder(bool value) {
  FToDefaultFolder = value;
  if (FForm) FForm->SetToDefaultFolder(value);
}

void TLoginController::SetToAllFolders(bool value) {
  FToAllFolders = value;
  if (FForm) FForm->SetToAllFolders(value);
}

void TLoginController::SetFormErrorStatus(TFormErrorStatus status) {
  try {
    if (FForm) {
      auto tr = Translation();
      switch (status) {
        case fesNone:
          FForm->SetResendConfirmationVisible(false);
          FForm->SetErrorText("");
          break;
        case fesVerifyEmail:
          FForm->SetResendConfirmationVisible(true);
          FForm->SetErrorText(TMyProc::Format2(tr->Errors.verifyEmailExt, {Options().Login}));
          break;
        case fesPassword: FForm->SetErrorText(tr->Errors.incorrectPassword2); break;
        case fesUserInactive:
          FForm->SetResendConfirmationVisible(false);
          FForm->SetErrorText(tr->Errors.UserInactive);
          break;
      }
    }
    // The status is kept even when there is no window to show it in.
    formErrorStatus = status;
  } catch (...) {
    TLog::AddCurrentException("TLoginController.SetFormErrorStatus");
  }
}

void TLoginController::Processing(bool inProcess, int status) {
  try {
    if (!FForm) return;
    if (inProcess) {
      // Status 0 means busy without a text of its own; the status line then stays as it was.
      if (status != 0) {
        FForm->SetProcessingStatusText(TMyProc::GetStatusText(static_cast<TProcessingFormStatus>(status)));
        FForm->SetProcessingStatusVisible(true);
      }
      FForm->SetBackButtonEnabled(false);
      FForm->SetNextButtonEnabled(false);
      FForm->StartAnimate();
    } else {
      // Back returns unconditionally, Next does not. On the login and sign-up pages the field
      // checks decide, so after a failed attempt with an emptied password field Next stays
      // disabled until a password is typed again.
      FForm->SetBackButtonEnabled(true);
      const TLoginFormPage page = FForm->GetActivePage();
      // The range test relies on the declaration order of the pages: those from lfpPreviousInstall
      // up to lfpFolder can be left as they stand, so Next is enabled without looking at any
      // field.
      if (page == lfpStart || (page >= lfpPreviousInstall && page <= lfpFolder)) FForm->SetNextButtonEnabled(true);
      if (page == lfpLogin) OnLoginChange();
      if (page == lfpSignUp) OnSignUpEmailChange();
      FForm->StopAnimate();
    }
    // The main window's animation follows the wizard on pages ordered before lfpSelectFolders;
    // from that page on it is left alone. This too depends on the order of the enumeration.
    if (TMainController* main = Main(); main && FForm->GetActivePage() < lfpSelectFolders) main->StartAnimate(inProcess);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.Processing");
  }
}

void TLoginController::OnLoginPageChange() {
  if (!FForm) return;
  try {
    const TLoginFormPage page = FForm->GetActivePage();
    auto tr = Translation();
    // Next and Back start the busy state and then often do no more than change the page. This call
    // is what ends it for them.
    Processing(false, 0);
    // The window takes no input while its controls are being set. Each way out below, including
    // both handlers, enables it again; a new early return must do the same or the wizard would
    // stay locked.
    FForm->SetEnabled(false);
    if (page < lfpWizardPage1) FForm->SetPageCaption("");
    FForm->SetNextButtonVisible(true);
    // Next is enabled first and then narrowed down: OnLoginChange and OnSignUpEmailChange, called
    // in the cases below, may disable it again for empty fields.
    FForm->SetNextButtonEnabled(true);
    FForm->SetFinishButtonVisible(false);
    switch (page) {
      case lfpStart:
        FForm->SetBackButtonVisible(false);
        FForm->SetToLogin(FToLogin);
        break;
      case lfpLogin:
        OnLoginChange();
        // Confirming the signed-in account offers no way back.
        FForm->SetBackButtonVisible(!(Desktop().loggedIn() && GetNeedReLogin()));
        break;
      case lfpSignUp:
        OnSignUpEmailChange();
        FForm->SetBackButtonVisible(true);
        break;
      case lfpPreviousInstall:
        FForm->SetToRestore(FToRestore);
        // Remembers that a previous installation was offered. The install-type page then shows
        // Back, and OpenWizard skips the welcome pages if restoring is the choice.
        canRestore = true;
        FForm->SetPreviousInstallText(TMyProc::Format2(tr->LoginForm.lpIText1_, {"Brelvo", Account().GetLogin()}));
        FForm->SetBackButtonVisible(false);
        break;
      case lfpAccountType: break;
      case lfpInstallType:
        FForm->SetToStandard(FToStandard);
        FForm->SetBackButtonVisible(canRestore);
        break;
      case lfpFolder:
        FForm->SetToDefaultFolder(FToDefaultFolder);
        FForm->SetBackButtonVisible(true);
        break;
      case lfpSelectFolders:
        FForm->SetToAllFolders(FToAllFolders);
        FForm->SetBackButtonVisible(true);
        break;
      case lfpMissing: FForm->SetBackButtonVisible(true); break;
      case lfpWizardPage1:
      case lfpWizardPage2:
      case lfpWizardPage3:
      case lfpWizardPage4: {
        // Counts on the four welcome pages being consecutive: lfpWizardPage3 gives n = 3 and the
        // caption numbers 3 and 4. Back appears from n = 2 on, and at n = 4 Finish takes the place
        // of Next.
        const int n = page - lfpWizardPage1 + 1;
        if (n == 1) FForm->SetErrorText("");
        FForm->SetPageCaption(FormatText(tr->LoginForm.pageOf_, {n, 4}));
        FForm->SetBackButtonVisible(n > 1);
        if (n == 4) {
          FForm->SetNextButtonVisible(false);
          FForm->SetFinishButtonVisible(true);
          FForm->SetFinishButtonEnabled(true);
        }
        break;
      }
      default:
        FForm->SetBackButtonVisible(false);
        FForm->SetNextButtonVisible(false);
        break;
    }
    FForm->SetEnabled(true);
  } catch (const TEmptyException&) {
    FForm->SetEnabled(true);
  } catch (...) {
    TLog::AddCurrentException("TfLogin.pcLoginChange");
    FForm->SetEnabled(true);
  }
}

void TLoginController::OnLoginChange() {
  try {
    if (!FForm || FForm->GetActivePage() != lfpLogin) return;
    const bool entered = !Trim(FForm->GetLoginText()).empty() && !Trim(FForm->GetPasswordText()).empty();
    // A blank computer name is filled in once both other fields have text. The next line reads the
    // field again, because the system's answer might be blank as well and Next needs all three.
    if (entered && Trim(FForm->GetComputerName()).empty()) FForm->SetComputerName(TLocalProc::GetComputerName());
    FForm->SetNextButtonEnabled(entered && !Trim(FForm->GetComputerName()).empty());
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnLoginChange");
  }
}

void TLoginController::OnSignUpEmailChange() {
  try {
    if (!FForm || FForm->GetActivePage() != lfpSignUp) return;
    // Blanks count as empty here, so a field with nothing but spaces keeps Next disabled.
    const bool entered = !Trim(FForm->GetSignUpPasswordText()).empty() && !Trim(FForm->GetFirstNameText()).empty() &&
                         !Trim(FForm->GetLastNameText()).empty() && !Trim(FForm->GetSignUpEmailText()).empty();
    if (entered && Trim(FForm->GetComputerName()).empty()) FForm->SetComputerName(TLocalProc::GetComputerName());
    FForm->SetNextButtonEnabled(entered && !Trim(FForm->GetComputerName()).empty());
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnSignUpEmailChange");
  }
}

void TLoginController::OnKeyDown(int key) {
  // Goes by the state of the Next button: OnNextMouseUp disables it first, so pressing the key
  // again while a step runs starts nothing.
  if (key == 13 && FForm && FForm->GetNextButtonEnabled()) OnNextMouseUp();
}

void TLoginController::OnNextMouseUp() {
  if (!FForm) return;
  try {
    // Disabled before any work, so the step can't be started twice. The cases return without
    // ending the busy state: a page change or the end handler of the started thread does that, and
    // the handlers below do it when something throws.
    FForm->SetNextButtonEnabled(false);
    FForm->SetResendConfirmationVisible(false);
    Processing(true, 0);
    const TLoginFormPage page = FForm->GetActivePage();
    switch (page) {
      case lfpStart: GoTo(FToLogin ? lfpLogin : lfpSignUp); return;
      case lfpLogin: LogIn(); return;
      case lfpSignUp: SignUp(); return;
      case lfpPreviousInstall:
        if (FToRestore) {
          // A false answer is handled as a failed start, and Fail ends the busy state. After a
          // successful start OnLoadDataTerminate carries on.
          if (!Account().LoadData(WizardEndHandler(&TLoginController::OnLoadDataTerminate), Handle())) Fail("error");
        } else {
          GoTo(lfpInstallType);
        }
        return;
      case lfpInstallType:
        if (!FToStandard) {
          GoTo(lfpFolder);
          return;
        }
        SetUpLocation(page);
        return;
      case lfpFolder: SetUpLocation(page); return;
      case lfpSelectFolders:
        if (SFolder) {
          if (FToAllFolders) ClearSTasks(*SFolder, false);
          Synchronize(*SFolder, Handle(), true, false, false);
        }
        OpenWizard();
        return;
      case lfpMissing: {
        const std::string path = FForm->GetMissingFolderLocationText();
        if (!fs::is_directory(path)) {
          const std::string parent = fs::path(path).parent_path().string();
          const int answer = TMyProc::MessageBox(
              TMyProc::Format2(Translation()->LoginForm.mes2_, {"Brelvo", parent, "Brelvo", "Brelvo"}), "Brelvo",
              mtInformation, {mbOK, mbCancel});
          if (answer != mrOk) {
            OnMissingChangeMouseUp();
            // A quiet way out after the user declined to create the folder: the handler below ends
            // the busy state and does not log this exception type. The location just chosen stays
            // in the field for the next press of Next.
            throw TEmptyException();
          }
        }
        CreateFolder(path, lfpMissing);
        return;
      }
      case lfpWizardPage1:
      case lfpWizardPage2:
      case lfpWizardPage3: GoTo(static_cast<TLoginFormPage>(page + 1)); return;
      default:
        // Nothing follows here: the page stays usable.
        Processing(false, 0);
        return;
    }
  } catch (const std::exception& e) {
    Processing(false, 0);
    // An empty message leaves the error line as it is, so exceptions without text don't wipe what
    // the user is reading.
    if (*e.what()) FForm->SetErrorText(e.what());
    if (!dynamic_cast<const TEmptyException*>(&e)) TLog::AddException("TLoginController.OnNextMouseUp", &e);
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnNextMouseUp");
  }
}

void TLoginController::OnBackMouseUp() {
  if (!FForm) return;
  try {
    FForm->SetBackButtonEnabled(false);
    Processing(true, 0);
    const TLoginFormPage page = FForm->GetActivePage();
    switch (page) {
      case lfpLogin:
      case lfpSignUp:
        FForm->SetErrorText("");
        GoTo(lfpStart);
        break;
      case lfpInstallType:
        // Mirrors the choice in OnGetAccountDataTerminate: a database with a version came through
        // the previous-installation page and goes back to it, a clean one returns to the start
        // page.
        GoTo(TMyProc::IsVersionClean(Desktop().GetDBVersion()) ? lfpStart : lfpPreviousInstall);
        break;
      case lfpFolder:
        FForm->SetErrorText("");
        GoTo(lfpInstallType);
        break;
      case lfpSelectFolders:
        FForm->SetErrorText("");
        GoTo(lfpFolder);
        break;
      case lfpMissing: {
        // Disconnects the account from this computer.
        auto* thread = new TUnlinkAccountThread();
        // The thread frees itself when it ends, so everything it needs is set before Start and the
        // pointer must not be touched afterwards.
        thread->FreeOnTerminate = true;
        thread->sourceHandle = Handle();
        thread->OnTerminate = WizardEndHandler(&TLoginController::OnUnlinkAccountTerminate);
        thread->Start();
        break;
      }
      case lfpWizardPage2:
      case lfpWizardPage3:
      case lfpWizardPage4: GoTo(static_cast<TLoginFormPage>(page - 1)); break;
      default: Processing(false, 0); break;
    }
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnBackMouseUp");
  }
}

void TLoginController::OnUnlinkAccountTerminate(platform::TThread* /*Sender*/) {
  try {
    PostToMain(MSG_SHOW_ACCOUNT_STATUS, 1, 0);
    // The folder belonged to the account just disconnected. Dropping it makes the next set-up
    // create a folder rather than move this one.
    SFolder.reset();
    GoTo(lfpStart);
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnUnlinkAccountTerminate");
  }
}

void TLoginController::OnFinishMouseUp() {
  if (!FForm) return;
  try {
    FForm->SetFinishButtonEnabled(false);
    std::string folder, address;
    const bool open = FForm->GetOpenFolderChecked();
    TSync* sync = SyncOrNull();
    TSyncFolderPtr active = open && sync ? sync->GetActiveSFolder() : nullptr;
    if (active) {
      folder = active->PCFolder;
      // The install page is opened only right after an installation, and only when the user asked
      // to open the folder and an active one exists; otherwise the address stays empty and is
      // skipped below.
      if (Desktop().afterInstall) {
        if (TLanguage* language = Options().Language.GetCurrent()) SaveLanguage(language->path);
        address = TMyProc::InstallPageURL();
      }
    }
    if (open) {
      if (!folder.empty()) TLocalProc::BrowseFolder(folder, false, false);
      if (!address.empty()) UserInterface()->OpenInternetExplorer(address);
    }
    TUserOptions& options = Options();
    // Saved as off so that the welcome pages do not come back: Open returns at once for the first
    // of them when this option is not set.
    options.NewSyncOnStartup = false;
    options.NewSearchedMediaOnStartup = false;
    options.Save();
    // Set before the window hides, because OnCloseQuery takes it as the sign that set-up is over
    // and lets the window close without asking.
    Desktop().openMain = true;
    Desktop().Resume();
    FForm->Hide();
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnFinishMouseUp");
    FForm->SetFinishButtonEnabled(true);
  }
}

bool TLoginController::OnCloseQuery() {
  try {
    TDesktop& desktop = Desktop();
    // Before set-up is finished, closing the wizard means leaving the program, so the user is
    // asked; false keeps the window open.
    if (desktop.openMain) return true;
    if (TMyProc::MessageBox(Translation()->Confirms.Exit, "Brelvo", mtConfirmation, {mbOK, mbCancel}) != mrOk)
      return false;
    if (desktop.afterInstall) {
      if (TLanguage* language = Options().Language.GetCurrent()) SaveLanguage(language->path);
      UserInterface()->OpenInternetExplorer(TMyProc::InstallPageURL());
    }
    desktop.SetStopProcess();
    platform::AppPlatform().TerminateApplication();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnCloseQuery");
    // If anything fails here the window may still close, so an error can't trap the user in the
    // wizard.
    return true;
  }
}

void TLoginController::SaveLanguage(const std::string& language) {
  try {
    // Only the language changes: every other option in the file stays.
    const std::string file = Options().FullFileName();
    pugi::xml_document doc;
    // A file that exists but can't be parsed is left untouched, since saving the new document
    // would replace all its options with the language alone. A missing file is no error: the nodes
    // are then created below.
    if (fs::exists(file) && !doc.load_file(file.c_str())) {
      TLog::AddText("The options file cannot be read; the language is not saved", "TLoginController.SaveLanguage");
      return;
    }
    pugi::xml_node root = doc.child("XMLOptions");
    if (!root) root = doc.append_child("XMLOptions");
    pugi::xml_node section = root.child("LanguageOptions");
    if (!section) section = root.append_child("LanguageOptions");
    pugi::xml_node current = section.child("Current");
    if (!current) current = section.append_child("Current");
    current.text().set(language.c_str());
    // Written beside the real file and then renamed over it, so a failed or interrupted write
    // leaves the old options file whole.
    const std::string temp = file + ".tmp";
    if (!doc.save_file(temp.c_str(), "  ")) throw TMyException("cannot write " + temp);
    fs::rename(temp, file);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.SaveLanguage");
  }
}

void TLoginController::OnForgotPasswordMouseUp() {
  if (!FForm) return;
  try {
    const std::string login = Trim(FForm->GetLoginText());
    std::string address = TMyProc::RemindPasswordURL(true);
    if (!login.empty()) {
      try {
        auto thread = std::make_unique<TGetSyncUserThread>();
        thread->login = login;
        thread->sourceHandle = Handle();
        // Raised before Start, else the wait could return before the thread has begun. WaitFor
        // then lets the thread finish before the unique_ptr frees it. The caller is blocked during
        // both waits.
        thread->InProgress = true;
        thread->Start();
        thread->WaitWhileInProgress();
        address = TMyProc::RemindPasswordURL(thread->IsSyncUser);
        thread->WaitFor();
      } catch (...) {
        address.clear();
      }
    }
    UserInterface()->OpenInternetExplorer(address);
  } catch (const std::exception& e) {
    Processing(false, 0);
    if (*e.what()) FForm->SetErrorText(e.what());
    TLog::AddException("TLoginController.lForgotPasswordMouseUp", &e);
  }
}

void TLoginController::OnTermsOfUseMouseUp() {
  try {
    UserInterface()->OpenInternetExplorer(TMyProc::TermsPageURL());
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnTermsOfUseMouseUp");
  }
}

namespace {

// The folder dialog on the field's parent; the field becomes the chosen
// folder joined with the product folder's name.
bool ChangeLocation(std::string& field) {
  // Cuts after the last slash: for "/a/b/X" rfind gives 4 and the first 5 characters "/a/b/" are
  // kept. Without a slash, npos + 1 wraps to 0 and the dialog gets an empty start folder. A
  // cancelled dialog leaves the field unchanged.
  std::string directory = field.substr(0, field.rfind('/') + 1);
  if (!TLocalProc::AdvSelectDirectory(Translation()->Common.selectFolder + ":", directory)) return false;
  field = TMyProc::ToPath(directory, kSyncFolderName);
  while (field.size() > 1 && field.back() == '/') field.pop_back();
  return true;
}

}  // namespace

void TLoginController::OnChangeMouseUp() {
  try {
    if (!FForm) return;
    std::string field = FForm->GetFolderLocationText();
    if (ChangeLocation(field)) FForm->SetFolderLocationText(field);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnChangeMouseUp");
  }
}

void TLoginController::OnMissingChangeMouseUp() {
  try {
    if (!FForm) return;
    std::string field = FForm->GetMissingFolderLocationText();
    if (ChangeLocation(field)) FForm->SetMissingFolderLocationText(field);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnMissingChangeMouseUp");
  }
}

void TLoginController::OnSelectMouseUp() {
  try {
    TSelectFoldersController::OpenForFolder(SFolder);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnSelectMouseUp");
  }
}

// A missing account or list counts as nothing to choose from, and so does a list whose single
// entry has a negative parent id. AfterFolderReady then skips the folder selection page.
bool TLoginController::NoSubFolders() {
  TAccount* account = AccountOrNull();
  if (!account || !account->List) return true;
  const auto& dirs = account->List->Dirs;
  if (dirs.Count() == 0) return true;
  return dirs.Count() == 1 && dirs[0]->parentId < 0;
}

std::string TLoginController::LocationWarning() {
  auto tr = Translation();
  // An existing folder of that name is reported first, and the size is then not asked for. An
  // empty result means there is nothing to warn about.
  if (fs::exists(TMyProc::ToPath(currentLocation, kSyncFolderName)))
    return TTranslation::ReplaceNewLine(
        TMyProc::Format2(tr->LoginForm.mes1_, {"Brelvo", currentLocation, "Brelvo", "Brelvo"}));
  const int64_t freeSpace = TLocalProc::GetFreeSpace(currentLocation);
  auto thread = std::make_unique<TGetSharedDirSizeThread>();
  thread->sourceHandle = Handle();
  // Raised before the thread starts so that the wait can't end too early. The size is read after
  // WaitFor, when the thread no longer changes it; the caller is blocked until then.
  thread->InProgress = true;
  thread->Start();
  thread->WaitWhileInProgress();
  thread->WaitFor();
  const int64_t size = thread->RootFolderSize;
  // Paths here carry no drive: the drive part is empty.
  if (size > freeSpace) return TMyProc::Format2(tr->LoginForm.notEnoughSpace, {"", "Brelvo", "Brelvo"});
  // Warns when less than a tenth of the free space would remain. With 1000 free, a size of 950
  // leaves 50, below 100, and warns; a size of 900 leaves exactly 100 and does not. Sizes above
  // the free space were answered by the line before.
  if (freeSpace - size < freeSpace / 10)
    return TMyProc::Format2(tr->LoginForm.usedPercent, {"90%", "", "Brelvo", "Brelvo"});
  return std::string();
}

void TLoginController::SetUpLocation(TLoginFormPage page) {
  // The install-type page stands for the default location whatever the folder page holds.
  // Otherwise the parent of the typed path is taken, because the field includes the folder's own
  // name.
  if (page == lfpInstallType || FToDefaultFolder) {
    currentLocation = defaultLocation;
  } else {
    currentLocation = fs::path(FForm->GetFolderLocationText()).parent_path().string();
  }
  // A folder already set up at this location is not checked again: the existence test would report
  // the very folder the wizard made. Test mode skips the warnings altogether.
  if (!SFolder || fs::path(SFolder->PCFolder).parent_path().string() != currentLocation) {
    const std::string warning = Options().TestMode ? std::string() : LocationWarning();
    if (!warning.empty() &&
        TMyProc::MessageBox(warning, "Brelvo", mtConfirmation, {mbOK, mbCancel}) != mrOk) {
      // After a refusal the field is set first, because the folder dialog starts from its parent.
      // The default choice is switched off so that the next press of Next uses what the user
      // picked.
      FForm->SetFolderLocationText(TMyProc::ToPath(currentLocation, kSyncFolderName));
      SetToDefaultFolder(false);
      OnChangeMouseUp();
      if (page == lfpInstallType) GoTo(lfpFolder);
      Processing(false, 0);
      return;
    }
  }
  // Creating runs in the background and continues in OnCreateSFolderTerminate, so this must return
  // here. Moving an existing folder is done at once, and its exceptions reach the handlers of
  // OnNextMouseUp.
  if (!SFolder) {
    CreateFolder(TMyProc::ToPath(currentLocation, kSyncFolderName), page);
    return;
  }
  RelocateFolder();
  AfterFolderReady();
}

void TLoginController::CreateFolder(std::string path, TLoginFormPage page) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  TDesktop& desktop = Desktop();
  if (page == lfpMissing) {
    // The database that described the missing folder is made anew: the
    // engine's list drops what it read from it, else the folder made here
    // would clash with its own former entry.
    SFolder.reset();
    Sync().List.Clear();
  }
  desktop.ResetDB();
  // A negative id means the root has not been looked up yet. It is kept afterwards, so going back
  // and creating again needs no second request.
  if (rootTaskID < 0) {
    IMyWeb web = CommonMyWeb();
    std::unique_ptr<TMyItem> root = web ? web->getRoot() : nullptr;
    if (!root) throw TMyException(Translation()->Errors.parentFolderNotFoundInList);
    rootTaskID = root->id;
  }
  // Made in the background (it may read the service); the wizard stays
  // busy until OnCreateSFolderTerminate.
  FCreatePage = page;
  StartCreateSFolder(kSyncFolderName, path, rootTaskID, Handle(),
                     WizardEndHandler(&TLoginController::OnCreateSFolderTerminate));
}

void TLoginController::OnCreateSFolderTerminate(platform::TThread* Sender) {
  try {
    TCreateSFolderResult result = CreateSFolderResult(Sender);
    if (!result.resultText.empty()) {
      Fail(result.resultText);
      return;
    }
    // No text and no folder is a failure too; it is given the general error text.
    if (!result.SFolder) {
      Fail("error");
      return;
    }
    SFolder = result.SFolder;
    localFolderCreated = result.localFolderCreated;
    if (FCreatePage == lfpMissing) {
      Synchronize(*SFolder, Handle(), false, false, false);
      OpenWizard();
      return;
    }
    // Unattended set-up passes lfpInstallType as well, so it goes on here like the install-type
    // page.
    if (FCreatePage == lfpInstallType || FCreatePage == lfpFolder) AfterFolderReady();
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnCreateSFolderTerminate");
  }
}

void TLoginController::RelocateFolder() {
  std::string path = TMyProc::ToPath(currentLocation, kSyncFolderName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Paths that differ only in letter case count as the same place, and nothing is moved.
  if (Lower(path) == Lower(SFolder->PCFolder)) return;
  std::error_code ec;
  // The old folder is touched only if the wizard made it. The flag is cleared first and set again
  // below when the new folder is made here, so a further change of location can tidy up in the
  // same way.
  if (localFolderCreated) {
    localFolderCreated = false;
    fs::remove(SFolder->PCFolder, ec);  // only an empty folder goes
  }
  // The new place gets its folder even when the old one stays (the user's
  // own folder is never removed): a row pointing at no folder would be
  // taken for a missing folder at the next start.
  if (!fs::is_directory(path, ec)) {
    // create_directories also returns false for a directory that already exists, so it is a
    // failure only if there is still no directory afterwards.
    if (!fs::create_directories(path, ec) && !fs::is_directory(path)) throw TCreateFolderException(path);
    localFolderCreated = true;
  }
  // The row and the root task move together, or neither does.
  const std::string oldName = SFolder->Name, oldPath = SFolder->PCFolder;
  SFolder->Name = kSyncFolderName;
  SFolder->PCFolder = path;
  try {
    TDBTransaction tx;
    // A folder without a root task skips the renaming and just saves its row. A failed rename or
    // save throws before Commit is reached.
    if (std::unique_ptr<TSyncTask> root = SFolder->GetRoot();
        root && !Rename(*root, fs::path(path).parent_path().string(), kSyncFolderName))
      throw TMyException(Translation()->Errors.saveToDB);
    if (!SaveSFolder(*SFolder, false)) throw TMyException(Translation()->Errors.saveToDB);
    tx.Commit();
  } catch (...) {
    // The transaction covers the database, not the object in memory, so name and path are put back
    // by hand. Rethrowing stops SetUpLocation from going on to AfterFolderReady with a folder that
    // has not moved.
    SFolder->Name = oldName;
    SFolder->PCFolder = oldPath;
    SFolder->UpdateRootSTask();
    throw;
  }
  SFolder->UpdateRootSTask();
}

void TLoginController::AfterFolderReady() {
  // Synchronising starts at once when there is nothing to choose or nobody to ask. Otherwise the
  // selection page comes first, and its Next starts the synchronisation.
  if (FToStandard || NoSubFolders() || !WindowShown()) {
    ClearSTasks(*SFolder, false);
    Synchronize(*SFolder, Handle(), true, false, false);
    OpenWizard();
    return;
  }
  GoTo(lfpSelectFolders);
}

void TLoginController::SignUp() {
  TUserOptions& options = Options();
  if (!Trim(FForm->GetComputerName()).empty()) options.SetComputerName(Trim(FForm->GetComputerName()));
  const std::string email = Trim(FForm->GetSignUpEmailText());
  // Checked before the password is read, so a wrong address leaves the password field filled and
  // the user corrects only the address.
  if (!TLocalProc::IsValidEMail(email)) {
    FForm->SetNextButtonEnabled(true);
    FForm->SetResendConfirmationVisible(true);
    Processing(false, 0);
    FForm->SetNextButtonEnabled(true);
    TMyProc::MessageBox(TMyProc::Format2(Translation()->Errors.invalidSingleEmail, {FForm->GetSignUpEmailText()}),
                        "Brelvo", mtWarning, {mbOK});
    return;
  }
  FForm->SetErrorText("");
  std::string typed = FForm->GetSignUpPasswordText();
  // The digest has to be made before the typed text is wiped. The field is emptied too, so after a
  // failed sign-up the password must be typed again before Next is enabled.
  std::string password = TMyProcLinks::passwordToMD5(typed);
  platform::WipeSecret(typed);
  FForm->SetSignUpPasswordText("");
  const bool started = Account().SignUp(WizardEndHandler(&TLoginController::OnSignUpTerminate), Handle(), email,
                                        password, FForm->GetFirstNameText(), FForm->GetLastNameText(), false);
  platform::WipeSecret(password);
  if (!started) Fail("error");
}

void TLoginController::LogIn() {
  TUserOptions& options = Options();
  TAccount& account = Account();
  const std::string login = Trim(FForm->GetLoginText());
  if (GetNeedReLogin()) {
    // A relogin confirms the account linked to this computer: another
    // login would take over its folders and data.
    const std::string linked = !account.GetLogin().empty() ? account.GetLogin() : options.Login;
    if (!linked.empty() && Lower(login) != Lower(linked)) {
      Processing(false, 0);
      FForm->SetErrorText(Trim(TMyProc::Format2(Translation()->LoginForm.text5_, {"", linked})));
      return;
    }
  }
  FForm->SetErrorText("");
  // SignIn below gets no credentials as arguments, so login and digest have to be placed in the
  // account first.
  account.SetLogin(login);
  // Only the digest leaves the field; the typed text goes nowhere else.
  std::string typed = FForm->GetPasswordText();
  std::string digest = TMyProcLinks::passwordToMD5(typed);
  platform::WipeSecret(typed);
  account.SetPassword(digest);
  platform::WipeSecret(digest);
  FForm->SetPasswordText("");
  if (!Trim(FForm->GetComputerName()).empty()) options.SetComputerName(Trim(FForm->GetComputerName()));
  // A relogin too is checked by the service before it is stored.
  if (!account.SignIn(WizardEndHandler(&TLoginController::OnLoginTerminate), Handle(), false, false)) Fail("error");
}

void TLoginController::FinishReLogin() {
  TUserOptions& options = Options();
  options.RememberMe = true;
  options.Login = Account().GetLogin();
  options.Password = Account().GetPassword();
  options.Save();
  // Cleared after the accepted login has been saved: if saving throws, the flag remains and a new
  // login is still asked for. Folder set-up is skipped altogether, as a relogin changes nothing
  // there.
  SetNeedReLogin(false);
  OnReLoginDone();
  SetFormErrorStatus(fesNone);
  Desktop().openMain = true;
  Desktop().Resume();
  if (ForceSignIn) PostToMain(MSG_NEED_RELOGIN, 0, 1);
  Processing(false, 0);
  if (FForm) FForm->Hide();
  if (TMainController* main = Main()) main->SetVisible(true);
}

void TLoginController::OnSignUpTerminate(platform::TThread* Sender) {
  try {
    CheckStopProcess(true, false);
    auto* thread = dynamic_cast<TSignUpThread*>(Sender);
    // A thread of another type is ignored without a message.
    if (!thread) return;
    if (!thread->resultText.empty()) {
      Fail(thread->resultText);
      return;
    }
    TUserOptions& options = Options();
    options.RememberMe = true;
    options.Login = Account().GetLogin();
    options.Password = Account().GetPassword();
    options.Save();
    PostToMain(MSG_SHOW_ACCOUNT_STATUS, 0, 0);
    // From here a sign-up follows the same path as a sign-in: OnGetAccountDataTerminate picks the
    // next page.
    if (!Account().GetData(WizardEndHandler(&TLoginController::OnGetAccountDataTerminate), Handle(), false))
      Fail("error");
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnSignUpTerminate");
  }
}

std::string TLoginController::FolderToSetUp() {
  const TUserOptions& options = Options();
  // A folder given in the options wins over the one in the home folder. A relative path is
  // resolved against the working directory and its dots are folded: "/a/b/../c/" becomes "/a/c/"
  // and, after the loop, "/a/c".
  std::string path = options.SyncFolder.empty() ? TMyProc::ToPath(platform::HomeDir(), kSyncFolderName)
                                                : fs::absolute(options.SyncFolder).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void TLoginController::RunSetUp(TLoginFormPage APage) {
  // Opened at the folder page, the sign-in is skipped and the folder is made straight away.
  if (APage == lfpFolder) {
    SetUpFolder();
    return;
  }
  TUserOptions& options = Options();
  TAccount& account = Account();
  account.SetLogin(options.Login);
  // The switch's password in the clear goes once its digest is made.
  std::string digest = TMyProcLinks::passwordToMD5(options.Password);
  // From here the option holds the digest, the same form the end handlers store. Running this
  // twice would digest the digest; Open prevents that with FSetUpTried, which allows one
  // unattended attempt.
  platform::WipeSecret(options.Password);
  options.Password = digest;
  account.SetPassword(digest);
  platform::WipeSecret(digest);
  if (options.ComputerName().empty()) options.SetComputerName(TLocalProc::GetComputerName());
  if (!account.SignIn(WizardEndHandler(&TLoginController::OnLoginTerminate), Handle(), false, false))
    Fail("error");
}

void TLoginController::OnLoginTerminate(platform::TThread* Sender) {
  try {
    // Nobody is signed in yet: only the program's stop counts.
    CheckStopProcess(true, false);
    auto* thread = dynamic_cast<TLoginThread*>(Sender);
    if (!thread) return;
    if (!thread->resultText.empty()) {
      const std::string& text = thread->resultText;
      // The marker "error" is no text from the service, so it is not matched against the known
      // refusals. Those two need the window to show their page state; without one, or for other
      // texts, Fail reports the failure.
      if (text != "error" && CheckAccRemoved(text) && FForm) {
        Processing(false, 0);
        SetFormErrorStatus(fesUserInactive);
      } else if (text != "error" && CheckNeedVerifyEmail(text) && FForm) {
        Processing(false, 0);
        SetFormErrorStatus(fesVerifyEmail);
      } else {
        Fail(text);
      }
      return;
    }
    // A relogin ends here, because account data and folders are already in place. Unattended
    // sign-ins pass on even if the flag is set.
    if (FThroughWindow && GetNeedReLogin()) {
      FinishReLogin();
      return;
    }
    PostToMain(MSG_SHOW_ACCOUNT_STATUS, 0, 0);
    TUserOptions& options = Options();
    options.RememberMe = true;
    options.Login = Account().GetLogin();
    options.Password = Account().GetPassword();
    options.Save();
    if (!Account().GetData(WizardEndHandler(&TLoginController::OnGetAccountDataTerminate), Handle(), false))
      Fail("error");
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnLoginTerminate");
  }
}

void TLoginController::OnGetAccountDataTerminate(platform::TThread* Sender) {
  try {
    auto* thread = dynamic_cast<TGetAccountDataThread*>(Sender);
    if (!thread) return;
    if (!thread->resultText.empty()) {
      Fail(thread->resultText);
      return;
    }
    TAccount& account = Account();
    if (std::shared_ptr<IRegistry> registry = InterfaceController().GetRegistry())
      registry->AddLoginRecent(account.GetLogin());
    if (TMainController* main = Main()) main->UpdateSSLProperties();
    PostToMain(MSG_FILL_SPACE_BAR, 0, 0);
    // Without at least one folder there is no root to set up under, so the wizard stops before the
    // data folder is changed.
    if (!account.List || account.List->Dirs.Count() == 0) {
      Fail(Translation()->Errors.parentFolderNotFoundInList);
      return;
    }
    TDesktop& desktop = Desktop();
    // Another account signs in: the running sync of the last one ends before
    // the data folder changes under its threads.
    if (!desktop.Path.myUserDir.empty() && desktop.Path.myUserDir != desktop.AccountDir(account.GetLogin()))
      EndAccountSync(Handle());
    desktop.SetUserPath(account.GetLogin());
    if (TMainController* main = Main()) main->FillAccountInfo();
    // Must be read after SetUserPath, since the answer concerns the database of the account that
    // has just signed in.
    const bool previous = !TMyProc::IsVersionClean(desktop.GetDBVersion());
    if (FThroughWindow && FForm) {
      // The user chooses whether to restore, or how to install.
      FForm->SetFolderLocationText(FolderToSetUp());
      GoTo(previous ? lfpPreviousInstall : lfpInstallType);
      // Comes after the page change because OnLoginPageChange shows Back on the install-type page
      // when canRestore is set, which may still hold from an earlier pass.
      FForm->SetBackButtonVisible(false);
      return;
    }
    if (previous) {
      // A previous installation: restored (the page's default choice).
      canRestore = true;
      if (!account.LoadData(WizardEndHandler(&TLoginController::OnLoadDataTerminate), Handle())) Fail("error");
      return;
    }
    SetUpFolder();
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TfLogin.OnGetAccountDataTerminate");
  }
}

void TLoginController::OnLoadDataTerminate(platform::TThread* Sender) {
  try {
    auto* thread = dynamic_cast<TLoadDataThread*>(Sender);
    if (!thread) return;
    if (!thread->resultText.empty()) {
      Fail(thread->resultText);
      return;
    }
    TSync& sync = Sync();
    // An empty list means the load succeeded but brought no folder. With a window the user picks a
    // place; otherwise the set-up goes on as for a new installation.
    if (sync.List.Count() == 0) {
      TLog::AddText(Translation()->SyncTranslation.statusNotSet, "TLoginController.OnLoadDataTerminate");
      if (WindowShown()) {
        // Nothing to restore: the user chooses where the folder goes.
        GoTo(lfpFolder);
        FForm->SetErrorText(Translation()->SyncTranslation.statusNotSet);
        FForm->SetBackButtonVisible(false);
        return;
      }
      SetUpFolder();
      return;
    }
    {
      // The read lock keeps the list from changing during the walk. The inner block releases it
      // before OpenWizard resumes the desktop work.
      TLockGuard g(sync.List.WalkLock(), ltLockForRead);
      for (const TSyncFolderPtr& folder : sync.List.Folders())
        if (folder) Synchronize(*folder, Handle(), true, false, false);
    }
    OpenWizard();
  } catch (...) {
    Processing(false, 0);
    TLog::AddCurrentException("TLoginController.OnLoadDataTerminate");
  }
}

void TLoginController::SetUpFolder() {
  try {
    // CreateFolder can also throw before its thread starts, for instance when no root is found;
    // the handler here reports that, while later failures arrive in OnCreateSFolderTerminate. An
    // exception without text is logged and not shown.
    FThroughWindow = false;
    CreateFolder(FolderToSetUp(), lfpInstallType);
  } catch (const std::exception& e) {
    TLog::AddException("TLoginController.OnNextMouseUp", &e);
    if (*e.what()) Fail(e.what());
  }
}

void TLoginController::OpenWizard() {
  try {
    TUserOptions& options = Options();
    // The welcome pages are for a new set-up: when a previous installation was offered and
    // restoring is the choice, they are skipped and the options stay as they are.
    if (options.NewSyncOnStartup && !(canRestore && FToRestore)) {
      if (WindowShown()) {
        // The welcome pages; their Finish resumes the program.
        GoTo(lfpWizardPage1);
        return;
      }
      // Set up from the switches: the welcome pages' Finish, without
      // opening anything.
      options.NewSyncOnStartup = false;
      options.NewSearchedMediaOnStartup = false;
      options.Save();
    }
    Processing(false, 0);
    if (FForm) FForm->Hide();
    FThroughWindow = false;
    // Set before the resume, as in the other closing steps, so the rest of the program finds
    // set-up marked as finished when work starts again.
    Desktop().openMain = true;
    Desktop().Resume();
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OpenWizard");
  }
}

void TLoginController::Fail(const std::string& resultText) {
  // The wizard shows this in its error line; without the window it is a
  // notification.
  const std::string text = FailureText(resultText);
  TLog::AddText("Login wizard: " + text, "TLoginController", false);
  // A window that exists but is hidden counts as none, since its error line would not be seen. The
  // busy state ends before the text is set, and the page stays the same so the user can try again.
  if (FForm && FForm->GetVisible()) {
    // The wizard stays on its page with the error in its line.
    Processing(false, 0);
    FForm->SetErrorText(text);
    return;
  }
  if (TMainController* main = Main()) main->SetError(text, htError);
}
