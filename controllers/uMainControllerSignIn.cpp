// The sign-in chain of the main controller (login, account data, local data,
// then every synchronised folder starts), relogin and connectivity messages,
// and the e-mail verification flow.
#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uLoginController.h"
#include "controllers/uMainController.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "transfer/uLoadProcess.h"
#include "sync/uSyncFolderOps.h"

namespace {

// Gives the login wizard, or null when the GUI or its wizard does not exist. Callers have to test
// for null, as a worker can end or a message arrive at such a time.
TLoginController* Wizard() {
  TGUI* gui = GUIOrNull();
  return gui ? gui->Login.get() : nullptr;
}

// Without a wizard this does nothing, so callers need no test of their own.
void OpenWizard(TLoginFormPage page, const std::string& location) {
  if (TLoginController* w = Wizard()) w->Open(page, location);
}

// Reads the result text of a finished worker of type T, where an empty text means success. A null
// sender or one of another type gives "error", so a mix-up is handled as a failure. The constant
// is static because a reference to it is returned.
template <class T>
const std::string& ResultOf(platform::TThread* t) {
  static const std::string kError = "error";
  auto* thread = dynamic_cast<T*>(t);
  return thread ? thread->resultText : kError;
}

}  // namespace

// Wraps a member function as a thread's end handler. The controller is looked up when the thread
// ends, not captured when it starts, so a result that arrives after the controller has gone is
// dropped.
std::function<void(platform::TThread*)> MainEndHandler(void (TMainController::*handler)(platform::TThread*)) {
  return [handler](platform::TThread* t) {
    TGUI* gui = GUIOrNull();
    if (gui && gui->Main) (gui->Main.get()->*handler)(t);
  };
}

void TMainController::SetError(const std::string& text, THintTypeEx kind) {
  TMyProc::ShowBalloonHint(text, kind, true);
}

// The common failure step of the three sign-in end handlers.
static void ShowTheFailure(TMainController& c, const std::string& resultText) {
  // The progress display goes off before the hint appears. The bare word "error" is the one
  // ResultOf returns, and it is replaced by a translated message; other texts are shown as they
  // came.
  c.Processing(false, pfsNone);
  c.SetError(resultText == "error" ? Translation()->Errors.programExecution : resultText, htError);
}

// First link of the sign-in chain. Success stores the login and asks for the account data, whose
// end handler is OnGetAccountDataTerminate. Failure hides the main window and opens the wizard.
void TMainController::OnLoginTerminate(platform::TThread* Sender) {
  const std::string resultText = ResultOf<TLoginThread>(Sender);
  if (!resultText.empty()) {
    try {
      ShowTheFailure(*this, resultText);
      SetVisible(false);
      // The kind is worked out from the error text. A recognised one opens the wizard's relogin
      // form, and the rest lead back to the start page.
      const TReloginType kind = GetReloginType(resultText);
      if (kind != rlNone) {
        if (TLoginController* w = Wizard()) w->OpenForReLogin(kind, true);
      } else {
        OpenWizard(lfpStart, "");
      }
    } catch (...) {
      TLog::AddCurrentException("TfMain.OnLoginTerminate");
    }
    return;
  }
  try {
    Desktop().SetLoggedIn(true);
    TUserOptions& options = Options();
    options.RememberMe = true;
    options.Login = Account().GetLogin();
    options.Password = Account().GetPassword();
    options.Save();
    // Returns at once; the chain goes on when the worker ends. The options are saved before this,
    // so the login is kept even if fetching the data fails.
    Account().GetData(MainEndHandler(&TMainController::OnGetAccountDataTerminate),
                      static_cast<intptr_t>(GetHandle()), true);
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnLoginTerminate");
  }
  // In a block of its own, so the progress display is switched off even when a step above threw.
  try {
    Processing(false, pfsNone);
  } catch (...) {
  }
}

// Second link: brings the window up to date with the account data, then starts loading the local
// data, which ends in OnLoadDataTerminate.
void TMainController::OnGetAccountDataTerminate(platform::TThread* Sender) {
  const std::string resultText = ResultOf<TGetAccountDataThread>(Sender);
  try {
    if (!resultText.empty()) {
      ShowTheFailure(*this, resultText);
      SetVisible(false);
      OpenWizard(lfpStart, "");
      // Leaves past the closing block as well, which is fine because ShowTheFailure has already
      // switched the progress display off.
      return;
    }
    UpdateSSLProperties();
    GetMainForm().FillSpaceBar(true);
    // The user path follows from the login and is set before LoadData starts, so the worker does
    // not begin with the path of an earlier user.
    Desktop().SetUserPath(Account().GetLogin());
    FillAccountInfo();
    Account().LoadData(MainEndHandler(&TMainController::OnLoadDataTerminate), static_cast<intptr_t>(GetHandle()));
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnGetAccountDataTerminate");
  }
  try {
    Processing(false, pfsNone);
  } catch (...) {
  }
}

// Last link: starts the synchronised folders, or opens the wizard's folder page when there are
// none. A failure shows its message but, unlike in the two handlers before, opens no wizard and
// leaves the window as it is.
void TMainController::OnLoadDataTerminate(platform::TThread* Sender) {
  const std::string resultText = ResultOf<TLoadDataThread>(Sender);
  if (!resultText.empty()) {
    try {
      ShowTheFailure(*this, resultText);
    } catch (...) {
      TLog::AddCurrentException("TfMain.OnLoadDataTerminate");
    }
    return;
  }
  try {
    TSync& sync = Sync();
    if (sync.List.Count() > 0) {
      // The read lock keeps the list from changing during the walk. It is released at the end of
      // this block, before the upload queue is resumed.
      TLockGuard g(sync.List.WalkLock(), ltLockForRead);
      for (const TSyncFolderPtr& folder : sync.List.Folders()) {
        // Held by the shared pointer while it starts, even when that fails.
        if (folder) Synchronize(*folder, static_cast<intptr_t>(GetHandle()), false, false, false);
      }
    } else {
      SetError(Translation()->SyncTranslation.statusNotSet, htInfo);
      Processing(false, pfsNone);
      SetVisible(false);
      OpenWizard(lfpFolder, "");
    }
    // Reached with and without folders. Process may be null, hence the test.
    if (sync.Process) sync.Process->ResumeCancelUploadQueue();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnLoadDataTerminate");
  }
  try {
    Processing(false, pfsNone);
  } catch (...) {
  }
}

void TMainController::OnNeedReloginMessage(intptr_t Kind) {
  try {
    // The kind is taken from the low byte of the message parameter.
    const auto kind = static_cast<TReloginType>(static_cast<uint8_t>(Kind));
    // A completed relogin signs in again through OnLoginTerminate, so the whole chain runs anew.
    // The other kinds open the wizard.
    if (kind == rlReloginComplete) {
      Account().SignIn(MainEndHandler(&TMainController::OnLoginTerminate), static_cast<intptr_t>(GetHandle()),
                       true, true);
      return;
    }
    if (TLoginController* w = Wizard()) w->OpenForReLogin(kind, false);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnNeedReloginMessage");
  }
}

void TMainController::OnOpenLoginFormMessage(uintptr_t Page, const std::string& FolderText) {
  try {
    // The main window is hidden first, and stays hidden even when there is no wizard to open.
    SetVisible(false);
    OpenWizard(static_cast<TLoginFormPage>(Page), FolderText);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnOpenLoginFormMessage");
  }
}

void TMainController::OnShowAccountStatusMessage(uint8_t Value) {
  try {
    // The values run against habit: 0 means logged in and 1 logged out. Others are ignored.
    if (Value > 1) return;
    Desktop().SetLoggedIn(Value == 0);
    // The logged-in state's display follows it.
    ShowAccountStatus(Value == 0);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnShowAccountStatusMessage");
  }
}

void TMainController::OnInetStateChangedMessage(uintptr_t Connected) {
  try {
    // Just the low byte is tested, so 1 means connected, while 0 and 0x100 both mean not
    // connected.
    Desktop().SetAppStatus((Connected & 0xFF) != 0 ? asNormal : asNotConnected);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnInetStateChangedMessage");
  }
}

// ---- e-mail verification

void TMainController::OnVerifyAccountMenuClick() {
  try {
    // The account's web page opens with the status-bar menu's commands.
    if (!Account().VerifyEmail(MainEndHandler(&TMainController::OnVerifyTerminate))) throw TEmptyException();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.miTVerifyAccClick");
  }
}

void TMainController::OnVerifyTerminate(platform::TThread* Sender) {
  try {
    // The check starts only after a request that succeeded; a sender of the wrong type gives
    // "error" and starts nothing.
    if (ResultOf<TVerifyEmailThread>(Sender).empty()) {
      const TProxyOptions& p = Options().Proxy;
      // The proxy options are copied into a structure of their own, so the check does not hold on
      // to the options object.
      StartVerifyCheck(TProxySettings{p.UseProxy, p.Server, p.Port, p.Authenticate, p.User, p.Password},
                       Desktop().apiAddr);
    }
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnVerifyTerminate");
  }
}

void TMainController::OnNeedVerificationMessage(bool Value) {
  try {
    // False asks the user to verify, with a button to send the mail again. True skips the window
    // and goes straight to the test below.
    if (!Value) {
      std::shared_ptr<IPNGMessageForm> form = UserInterface()->CreatePNGMessageForm();
      if (form) {
        auto t = Translation();
        form->SetMessage(t->Common.VerifyEMail2 + " " + Account().GetLogin() + "\n" + t->Common.VerifyEMail1, "Brelvo",
                         {mbOK, mbCancel},
                         [this](IPNGMessageForm* f, TMsgDlgBtn b) { return OnResendCallback(f, b); }, false, "");
        // The button keeps its identity and gets another caption, so OnResendCallback still tests
        // for mbOK.
        form->SetButtonCaption(mbOK, t->Common.Resend);
        form->ShowModal();
      } else {
        TLog::AddText("Interface 'IPNGMessageForm' not supported", "<no>");
      }
    }
    // Tested after the modal window has closed, as the account may have been verified while it was
    // open.
    if (Account().Verified)
      InterfaceController().PostMessage(GetHandle(), MSG_VERIFIED_CHANGED, 0, 2);
  } catch (...) {
    TLog::AddCurrentException("TfMain.WMNeedVerification");
  }
}

// Returns mrCancel for each button. The request runs on without the window, so no form is handed
// to VerifyEmail here.
int TMainController::OnResendCallback(IPNGMessageForm* /*Sender*/, TMsgDlgBtn Button) {
  try {
    if (Button == mbOK) {
      if (!Account().VerifyEmail(MainEndHandler(&TMainController::OnVerifyEmailTerminate)))
        throw TEmptyException();
      TLog::AddText("VerifyEmail: " + Account().GetLogin(), "<no>", false);
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnResendCallback");
  }
  return mrCancel;
}

void TMainController::OnExpandFreeSpaceClick() {
  try {
    // The same click has two meanings, following the caption shown: it opens the payment page, or
    // it offers the extra space in return for verifying the e-mail.
    if (showGetMoreSpaceCaption) {
      UserInterface()->OpenInternetExplorer("https://www.brelvo.com/payment.jsp");
      return;
    }
    std::shared_ptr<IPNGMessageForm> form = UserInterface()->CreatePNGMessageForm();
    if (!form) {
      TLog::AddText("Interface 'IPNGMessageForm' not supported", "<no>");
      return;
    }
    auto t = Translation();
    form->SetMessage(TMyProc::Format2(t->Common.get5gbdesc, {"5"}) + "\n" + TMyProc::Format2(t->Common.get5gb, {"5"}),
                     "Brelvo", {mbOK, mbCancel},
                     [this](IPNGMessageForm* f, TMsgDlgBtn b) { return OnGet5gbCallBack(f, b); }, false, "");
    form->ShowModal();
  } catch (...) {
    TLog::AddCurrentException("TfMain.tbExpandFreeSpaceClick");
  }
}

int TMainController::OnGet5gbCallBack(IPNGMessageForm* Sender, TMsgDlgBtn Button) {
  if (Button != mbOK) return mrCancel;
  // The window stays open until the request ends.
  auto held = std::shared_ptr<IPNGMessageForm>(Sender, [](IPNGMessageForm*) {});
  try {
    // Entered before the request starts, so the end handler finds the entry to remove. Where the
    // start fails, the handlers below take it out again.
    _lPngForm.push_back(held);
    if (!Account().VerifyEmail(MainEndHandler(&TMainController::OnVerifyEmailTerminate), held))
      throw TEmptyException();
  } catch (const TEmptyException&) {
    std::erase(_lPngForm, held);
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnGet5gbCallBack");
    std::erase(_lPngForm, held);
  }
  return mrNone;
}

// Ends the requests of both OnResendCallback and OnGet5gbCallBack. On success the offer of more
// space disappears and the space bar is filled again.
void TMainController::OnVerifyEmailTerminate(platform::TThread* Sender) {
  try {
    CheckStopProcess(true, true);
    auto* thread = dynamic_cast<TVerifyEmailThread*>(Sender);
    if (!thread) return;
    if (thread->resultText.empty()) {
      GetMainForm().SetExpandFreeSpaceVisible(false);
      InterfaceController().SendMessage(GetHandle(), MSG_FILL_SPACE_BAR, 0, 0);
    }
    // Done after a failed request too, so the list keeps no entry for it. A resend has no form,
    // hence the test.
    if (thread->MessageForm) std::erase(_lPngForm, thread->MessageForm);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnVerifyEmailTerminate");
  }
}

void TMainController::OnVerifiedChangedMessage() {
  try {
    // exchange returns the former value, so the menu item is hidden the first time only. Verified
    // is tested first; otherwise an early message would use up the flag before the account is
    // verified.
    if (Account().Verified && !VerifiedNotice.exchange(true)) GetMainForm().SetVerifyMenuVisible(false);
  } catch (...) {
    TLog::AddCurrentException("TfMain.WMVerifiedChanged");
  }
}
