#include "controllers/uLoginController.h"

#include <filesystem>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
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
#include "model/uUserOptions.h"
#include "platform/UserDirs.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;

namespace {

TMainController* Main() {
  TGUI* gui = GUIOrNull();
  return gui ? gui->Main.get() : nullptr;
}

void PostToMain(uint32_t msg, uintptr_t hi, intptr_t lo) {
  if (TInterfaceController* ic = InterfaceControllerOrNull())
    ic->PostMessage(TInterfaceController::GetMainForm(), msg, hi, lo);
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string FailureText(const std::string& resultText) {
  return resultText == "error" ? Translation()->Errors.programExecution : resultText;
}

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
  return [handler](platform::TThread* t) {
    TGUI* gui = GUIOrNull();
    if (gui && gui->Login) (gui->Login.get()->*handler)(t);
  };
}

intptr_t TLoginController::Handle() const { return static_cast<intptr_t>(TInterfaceController::GetMainForm()); }

void TLoginController::Open(TLoginFormPage APage, const std::string& /*AFolderLocation*/) {
  try {
    TUserOptions& options = Options();
    if (APage == lfpStart && options.RememberMe) {
      options.RememberMe = false;
      options.Save();
    }
    // Transfers and synchronisation wait while the wizard runs.
    Desktop().Pause(true);
    // Only the first opening of a run takes the switches' login; later ones
    // (after a sign-up or a sign-in through the window) show the window.
    const bool firstOpening = !FSetUpTried;
    FSetUpTried = true;
    if (firstOpening && !options.Login.empty() && !options.Password.empty()) {
      RunSetUp(APage);
      return;
    }
    ShowWizard(APage);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.Open");
  }
}

void TLoginController::OpenForReLogin(TReloginType reloginType, bool AForceSignIn) {
  try {
    ForceSignIn = AForceSignIn;
    if (std::shared_ptr<IRegistry> registry = InterfaceController().GetRegistry())
      registry->SetBoolFlag("NeedReLogin", true);
    TLog::AddText("Relogin needed (" + std::to_string(reloginType) + ")", "TLoginController.OpenForReLogin");
    Desktop().Pause(true);
    ShowWizard(lfpLogin);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OpenForReLogin");
  }
}

void TLoginController::ShowWizard(TLoginFormPage APage) {
  if (!FForm) {
    if (LoginFormFactory()) FForm = LoginFormFactory()(*this);
    if (!FForm) {
      TLog::AddText("The login wizard has no window", "TLoginController.Open");
      return;
    }
  }
  FThroughWindow = true;
  TUserOptions& options = Options();
  if (FForm->GetLoginText().empty()) FForm->SetLoginText(options.Login);
  if (FForm->GetComputerName().empty())
    FForm->SetComputerName(options.ComputerName().empty() ? TLocalProc::GetComputerName() : options.ComputerName());
  FForm->SetFolderLocationText(FolderToSetUp());
  FForm->SetErrorText("");
  // The pages the window has; any other opens the start page.
  switch (APage) {
    case lfpStart:
    case lfpLogin:
    case lfpSignUp:
    case lfpPreviousInstall:
    case lfpFolder:
    case lfpWizardPage1:
    case lfpWizardPage2:
    case lfpWizardPage3:
    case lfpWizardPage4:
      break;
    default:
      APage = lfpStart;
      break;
  }
  GoTo(APage);
  FForm->Show();
}

void TLoginController::GoTo(TLoginFormPage APage) {
  if (FForm) FForm->SetActivePage(APage);
}

bool TLoginController::WindowShown() const { return FForm && FForm->GetVisible(); }

void TLoginController::SetToLogin(bool value) {
  FToLogin = value;
  if (FForm) FForm->SetToLogin(value);
}

void TLoginController::SetToRestore(bool value) {
  FToRestore = value;
  if (FForm) FForm->SetToRestore(value);
}

void TLoginController::OnLoginPageChange() {
  try {
    if (!FForm) return;
    const TLoginFormPage page = FForm->GetActivePage();
    auto tr = Translation();
    if (page < lfpWizardPage1) FForm->SetPageCaption("");
    FForm->SetNextButtonVisible(true);
    FForm->SetNextButtonEnabled(true);
    FForm->SetFinishButtonVisible(false);
    switch (page) {
      case lfpStart:
        FForm->SetBackButtonVisible(false);
        FForm->SetToLogin(FToLogin);
        break;
      case lfpLogin: {
        OnLoginChange();
        // Confirming the signed-in account offers no way back.
        std::shared_ptr<IRegistry> registry = InterfaceController().GetRegistry();
        const bool relogin = registry && registry->GetBoolFlag("NeedReLogin");
        FForm->SetBackButtonVisible(!(Desktop().loggedIn() && relogin));
        break;
      }
      case lfpSignUp:
        OnSignUpEmailChange();
        FForm->SetBackButtonVisible(true);
        break;
      case lfpPreviousInstall:
        FForm->SetToRestore(FToRestore);
        canRestore = true;
        FForm->SetPreviousInstallText(TMyProc::Format2(tr->LoginForm.lpIText1_, {"Brelvo", Account().GetLogin()}));
        FForm->SetBackButtonVisible(false);
        break;
      case lfpFolder:
        // The installation type has no page here: nothing to go back to.
        FForm->SetBackButtonVisible(false);
        break;
      case lfpWizardPage1:
      case lfpWizardPage2:
      case lfpWizardPage3:
      case lfpWizardPage4: {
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
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfLogin.pcLoginChange");
  }
}

void TLoginController::OnLoginChange() {
  try {
    if (!FForm || FForm->GetActivePage() != lfpLogin) return;
    const bool entered = !Trim(FForm->GetLoginText()).empty() && !Trim(FForm->GetPasswordText()).empty();
    if (entered && Trim(FForm->GetComputerName()).empty()) FForm->SetComputerName(TLocalProc::GetComputerName());
    FForm->SetNextButtonEnabled(entered && !Trim(FForm->GetComputerName()).empty());
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnLoginChange");
  }
}

void TLoginController::OnSignUpEmailChange() {
  try {
    if (!FForm || FForm->GetActivePage() != lfpSignUp) return;
    const bool entered = !Trim(FForm->GetSignUpPasswordText()).empty() && !Trim(FForm->GetFirstNameText()).empty() &&
                         !Trim(FForm->GetLastNameText()).empty() && !Trim(FForm->GetSignUpEmailText()).empty();
    if (entered && Trim(FForm->GetComputerName()).empty()) FForm->SetComputerName(TLocalProc::GetComputerName());
    FForm->SetNextButtonEnabled(entered && !Trim(FForm->GetComputerName()).empty());
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnSignUpEmailChange");
  }
}

void TLoginController::OnNextMouseUp() {
  try {
    if (!FForm) return;
    TUserOptions& options = Options();
    const TLoginFormPage page = FForm->GetActivePage();
    switch (page) {
      case lfpStart:
        GoTo(FToLogin ? lfpLogin : lfpSignUp);
        return;
      case lfpSignUp:
        SignUp();
        return;
      case lfpPreviousInstall:
        FForm->SetNextButtonEnabled(false);
        if (FToRestore) {
          if (!Account().LoadData(WizardEndHandler(&TLoginController::OnLoadDataTerminate), Handle())) Fail("error");
        } else {
          // A new set-up: the user chooses where the folder goes.
          FForm->SetFolderLocationText(FolderToSetUp());
          GoTo(lfpFolder);
        }
        return;
      case lfpWizardPage1:
      case lfpWizardPage2:
      case lfpWizardPage3:
        GoTo(static_cast<TLoginFormPage>(page + 1));
        return;
      case lfpAccountType:
      case lfpWizardPage4:
        return;
      default:
        break;
    }
    if (page == lfpFolder) {
      const std::string folder = FForm->GetFolderLocationText();
      if (folder.empty()) {
        FForm->SetErrorText(Translation()->Common.selectFolder);
        return;
      }
      options.SyncFolder = folder;
      FForm->SetNextButtonEnabled(false);
      FThroughWindow = false;
      SetUpFolder();
      return;
    }
    const std::string login = FForm->GetLoginText(), password = FForm->GetPasswordText();
    if (login.empty() || password.empty()) {
      FForm->SetErrorText(Translation()->Errors.incorrectPassword2);
      return;
    }
    FForm->SetErrorText("");
    FForm->SetNextButtonEnabled(false);
    options.Login = login;
    options.Password = password;
    FForm->SetPasswordText("");
    if (!FForm->GetComputerName().empty()) options.SetComputerName(FForm->GetComputerName());
    RunSetUp(lfpLogin);
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnNextMouseUp");
  }
}

void TLoginController::OnBackMouseUp() {
  try {
    if (!FForm) return;
    const TLoginFormPage page = FForm->GetActivePage();
    switch (page) {
      case lfpLogin:
      case lfpSignUp:
        FForm->SetErrorText("");
        GoTo(lfpStart);
        break;
      case lfpWizardPage2:
      case lfpWizardPage3:
      case lfpWizardPage4:
        GoTo(static_cast<TLoginFormPage>(page - 1));
        break;
      default:
        break;
    }
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnBackMouseUp");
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
      if (Desktop().afterInstall) address = TMyProc::InstallPageURL();
    }
    if (open) {
      if (!folder.empty()) TLocalProc::BrowseFolder(folder, false, false);
      if (!address.empty()) UserInterface()->OpenInternetExplorer(address);
    }
    TUserOptions& options = Options();
    options.NewSyncOnStartup = false;
    options.NewSearchedMediaOnStartup = false;
    options.Save();
    Desktop().openMain = true;
    Desktop().Resume();
    FForm->Hide();
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnFinishMouseUp");
    FForm->SetFinishButtonEnabled(true);
  }
}

void TLoginController::SignUp() {
  TUserOptions& options = Options();
  if (!Trim(FForm->GetComputerName()).empty()) options.SetComputerName(Trim(FForm->GetComputerName()));
  const std::string email = Trim(FForm->GetSignUpEmailText());
  if (!TLocalProc::IsValidEMail(email)) {
    FForm->SetNextButtonEnabled(true);
    TMyProc::MessageBox(TMyProc::Format2(Translation()->Errors.invalidSingleEmail, {FForm->GetSignUpEmailText()}),
                        "Brelvo", mtWarning, {mbOK});
    return;
  }
  FForm->SetErrorText("");
  FForm->SetNextButtonEnabled(false);
  const std::string password = TMyProcLinks::passwordToMD5(FForm->GetSignUpPasswordText());
  FForm->SetSignUpPasswordText("");
  if (!Account().SignUp(WizardEndHandler(&TLoginController::OnSignUpTerminate), Handle(), email, password,
                        FForm->GetFirstNameText(), FForm->GetLastNameText(), false))
    Fail("error");
}

void TLoginController::OnSignUpTerminate(platform::TThread* Sender) {
  try {
    CheckStopProcess(true, false);
    auto* thread = dynamic_cast<TSignUpThread*>(Sender);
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
    if (!Account().GetData(WizardEndHandler(&TLoginController::OnGetAccountDataTerminate), Handle(), false))
      Fail("error");
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnSignUpTerminate");
  }
}

std::string TLoginController::FolderToSetUp() {
  const TUserOptions& options = Options();
  std::string path = options.SyncFolder.empty() ? TMyProc::ToPath(platform::HomeDir(), "Brelvo")
                                                : fs::absolute(options.SyncFolder).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void TLoginController::RunSetUp(TLoginFormPage APage) {
  if (APage == lfpFolder) {
    SetUpFolder();
    return;
  }
  TUserOptions& options = Options();
  TAccount& account = Account();
  account.SetLogin(options.Login);
  account.SetPassword(TMyProcLinks::passwordToMD5(options.Password));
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
      Fail(thread->resultText);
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
    if (!account.List || account.List->Dirs.Count() == 0) {
      Fail(Translation()->Errors.parentFolderNotFoundInList);
      return;
    }
    TDesktop& desktop = Desktop();
    desktop.SetUserPath(account.GetLogin());
    if (TMainController* main = Main()) main->FillAccountInfo();
    if (!TMyProc::IsVersionClean(desktop.GetDBVersion())) {
      if (FThroughWindow && FForm) {
        // The user chooses whether to restore it.
        GoTo(lfpPreviousInstall);
        return;
      }
      // A previous installation: restored (the page's default choice).
      canRestore = true;
      if (!account.LoadData(WizardEndHandler(&TLoginController::OnLoadDataTerminate), Handle())) Fail("error");
      return;
    }
    if (FThroughWindow && FForm) {
      // The user chooses where the folder goes.
      FForm->SetFolderLocationText(FolderToSetUp());
      FForm->SetActivePage(lfpFolder);
      FForm->SetNextButtonEnabled(true);
      return;
    }
    SetUpFolder();
  } catch (...) {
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
    if (sync.List.Count() == 0) {
      TLog::AddText(Translation()->SyncTranslation.statusNotSet, "TLoginController.OnLoadDataTerminate");
      if (WindowShown()) {
        // Nothing to restore: the user chooses where the folder goes.
        FForm->SetFolderLocationText(FolderToSetUp());
        GoTo(lfpFolder);
        FForm->SetErrorText(Translation()->SyncTranslation.statusNotSet);
        return;
      }
      SetUpFolder();
      return;
    }
    {
      TLockGuard g(sync.List.WalkLock(), ltLockForRead);
      for (const TSyncFolderPtr& folder : sync.List.Folders())
        if (folder) Synchronize(*folder, Handle(), true, false, false);
    }
    OpenWizard();
  } catch (...) {
    TLog::AddCurrentException("TLoginController.OnLoadDataTerminate");
  }
}

void TLoginController::SetUpFolder() {
  try {
    const std::string path = FolderToSetUp();
    TDesktop& desktop = Desktop();
    desktop.ResetDB();
    if (rootTaskID < 0) {
      IMyWeb web = CommonMyWeb();
      std::unique_ptr<TMyItem> root = web ? web->getRoot() : nullptr;
      if (!root) throw TMyException(Translation()->Errors.parentFolderNotFoundInList);
      rootTaskID = root->id;
    }
    bool localFolderCreated = false;
    TSyncFolderPtr folder =
        Sync().List.CreateSFolder("Brelvo", path, rootTaskID, 0, Handle(), localFolderCreated, 0);
    if (!folder) throw TMyException(Translation()->Errors.programExecution);
    // The standard installation synchronises every folder.
    ClearSTasks(*folder, false);
    Synchronize(*folder, Handle(), true, false, false);
    OpenWizard();
  } catch (const std::exception& e) {
    TLog::AddException("TLoginController.OnNextMouseUp", &e);
    if (*e.what()) Fail(e.what());
  }
}

void TLoginController::OpenWizard() {
  try {
    TUserOptions& options = Options();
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
    if (FForm) FForm->Hide();
    FThroughWindow = false;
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
  if (FForm && FForm->GetVisible()) {
    // The wizard stays on its page with the error in its line.
    FForm->SetErrorText(text);
    FForm->SetNextButtonEnabled(true);
    return;
  }
  if (TMainController* main = Main()) main->SetError(text, htError);
}
