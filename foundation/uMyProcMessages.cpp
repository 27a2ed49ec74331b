// TMyProc: message boxes and notifications.
#include "foundation/uMyProc.h"

#include "foundation/uHintManager.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uFoundationServices.h"
#include "texts/uTranslation.h"

namespace {

// Caption of the apply-to-all box and the argument filled into both out-of-space texts.
constexpr const char* kProductName = "Brelvo";
// The service's public web site, on which the payment page lies.
constexpr const char* kPublicSite = "https://www.brelvo.com";
// The sister file-hosting service's site.
constexpr const char* kSisterSite = "https://files.brelvo.com";
constexpr int kErrorHintMs = 5000;

// The dialog settings every box of this module shares.
RMessageDlg BaseDlg(const std::string& caption, const std::string& text, TMsgDlgType dlgType,
                    const TMsgDlgButtons& buttons) {
  // Callers change fields on the returned copy. A default altered here reaches both kinds of box,
  // except where a caller sets the field itself, as the apply-to-all box does with
  // ShowCloseButton.
  RMessageDlg dlg;
  dlg.Caption = caption;
  dlg.Text = text;
  dlg.DlgType = dlgType;
  dlg.Buttons = buttons;
  dlg.MaxShowTime = -1;
  dlg.ButtonWidth = 75;
  dlg.OwnerFormCenter = false;
  dlg.ShowButtonsGlyphs = false;
  dlg.NumGlyphs = 3;
  dlg.NoBlankCaptions = true;
  dlg.ShowCloseButton = true;
  return dlg;
}

}  // namespace

// Returns the dialog's result. There is no catch here, so an exception from the catalogue or the
// dialog reaches the caller, unlike in MessageBoxWithApplyForAll.
int TMyProc::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType dlgType,
                        const TMsgDlgButtons& buttons, bool showCheckBox,
                        const std::string& dontAskID, const std::string& checkBoxText) {
  // The catalogue exists from its first use (English until a language is
  // loaded), so the captions always come from it.
  auto t = Translation();
  RMessageDlg dlg = BaseDlg(caption, text, dlgType, buttons);
  // Yes wins over OK, and No is the fallback even when it is not among the buttons: {mbOK,
  // mbCancel} gives mbOK, while {mbCancel} alone gives mbNo.
  dlg.DefaultButton = buttons.count(mbYes) ? mbYes : buttons.count(mbOK) ? mbOK : mbNo;
  dlg.OkCaption = t->Common.OK;
  dlg.CancelCaption = t->Common.Cancel;
  dlg.YesCaption = t->OptionsForm.yes;
  dlg.NoCaption = t->OptionsForm.no;
  dlg.ShowDontAsk = showCheckBox;
  dlg.DontAskID = dontAskID;
  dlg.DontAskMess = checkBoxText.empty() ? t->Common.dontshow : checkBoxText;
  bool ticked = false;
  // The tick state is not handed on; the caller learns only the result.
  return MessageDlgExTHREAD(dlg, ticked);
}

// Asks one question of a series. The captions are passed on as given, even when empty; only an
// empty checkBoxText is replaced from the catalogue.
int TMyProc::MessageBoxWithApplyForAll(const std::string& text, const TMsgDlgButtons& buttons,
                                       bool& applyToAll, TMsgDlgBtn defaultButton,
                                       const std::string& okCaption,
                                       const std::string& cancelCaption,
                                       const std::string& yesCaption,
                                       const std::string& noCaption, const std::string& dontAskID,
                                       const std::string& checkBoxText, bool showCloseButton) {
  int result = mrNone;
  try {
    RMessageDlg dlg = BaseDlg(kProductName, text, mtConfirmation, buttons);
    dlg.DefaultButton = defaultButton;
    dlg.OkCaption = okCaption;
    dlg.CancelCaption = cancelCaption;
    dlg.YesCaption = yesCaption;
    dlg.NoCaption = noCaption;
    // The check box must always be shown here, because its remembered answer under dontAskID is
    // what sets applyToAll.
    dlg.ShowDontAsk = true;
    dlg.DontAskID = dontAskID;
    dlg.DontAskMess = checkBoxText.empty() ? Translation()->Common.applyForAll : checkBoxText;
    dlg.ShowCloseButton = showCloseButton;
    bool ticked = false;
    // The local ticked is not the source of applyToAll; the result of removing the remembered
    // entry is.
    result = MessageDlgExTHREAD(dlg, ticked);
    // The dialog remembered a ticked answer; forget it at once, so that the
    // next item's question is asked again.
    applyToAll = DontShowList().Remove(dontAskID);
  } catch (...) {
    // After a failure applyToAll may still hold the caller's earlier value, and the result is
    // mrNone unless the dialog had already returned.
    TLog::AddCurrentException("TMyProc.MessageBoxWithApplyForAll");
  }
  return result;
}

// Returns true on every path, also when the hint is skipped or a failure was logged, so only the
// shown flag tells whether a hint went out.
bool TMyProc::ShowBalloonHint(const std::string& text, THintTypeEx kind, bool force, bool* shown) {
  try {
    // A caller that passes the same flag to several calls gets at most one hint from them.
    if (shown && *shown) return true;
    auto hintsOn = FoundationServices().ShowBalloonHints;
    // An absent ShowBalloonHints callback counts as hints switched off. The two error kinds and
    // force get past that setting.
    bool wanted = (hintsOn && hintsOn()) || kind == htError ||
                  kind == htErrorPermission || force;
    // An empty text is dropped even for errors and with force.
    if (!wanted || text.empty()) return true;
    HintManager().AddHint(text, "", kind);
    // Posted after the hint is added, so the hint is already with the manager when the main window
    // handles the message.
    PostInterfaceMessage(mtgMainWindow, MSG_SHOW_HINT_EX, 0, 0);
    // Set last: if adding or posting raises, the flag stays false and a later call can try again.
    if (shown) *shown = true;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.ShowBalloonHint");
  }
  return true;
}

void TMyProc::ShowErrorHint(TControlRef control, const std::string& text) {
  UserInterface()->ShowHintPanel(text, control, kErrorHintMs);
}

// True means that the question was put, not that it was answered with Yes; false means that no
// form could be made or that something raised. The premium question is modal and handled on the
// spot, the other one leaves its answer to OnNotEnoughtAccountSpaceEvent.
bool TMyProc::NotEnoughtAccountSpaceQMess(bool premium) {
  try {
    auto ui = UserInterface();
    std::shared_ptr<IPNGMessageForm> form = ui->CreatePNGMessageForm();
    if (!form) return false;
    auto t = Translation();
    if (premium) {
      // No handler is passed, because the result of ShowModal is evaluated right below.
      form->SetMessage(FormatText(t->Errors.spaceNotEnoughOnSiteQueue, {kProductName}),
                       t->Errors.NeedMoreSpace, {mbYes, mbNo}, nullptr, false, "");
      form->SetButtonCaption(mbYes, t->PopupMenus.Open);
      if (form->ShowModal() == mrYes) ui->ShowRecycleBin();
    } else {
      form->SetMessage(FormatText(t->Errors.spaceNotEnoughOnSiteQueue2, {kProductName}),
                       t->Errors.NeedMoreSpace2, {mbYes, mbNo}, &TMyProc::OnNotEnoughtAccountSpaceEvent,
                       false, "");
      form->Show();
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.NotEnoughtAccountSpaceQMess");
    return false;
  }
}

// Answers the non-modal question of NotEnoughtAccountSpaceQMess. It returns caFree for either
// button and also after a logged failure.
int TMyProc::OnNotEnoughtAccountSpaceEvent(IPNGMessageForm* sender, TMsgDlgBtn button) {
  (void)sender;
  try {
    // The account is asked again at the click, since it may have become premium while the form
    // stood open; then, or without the callback, no payment page is opened.
    auto premium = FoundationServices().AccountPremium;
    if (premium && !premium() && button == mbYes)
      UserInterface()->OpenInternetExplorer(PaymentPageURL());
  } catch (...) {
    TLog::AddCurrentException("TMyProc.OnNotEnoughtAccountSpaceEvent");
  }
  return caFree;
}

bool TMyProc::NotEnoughtDiskSpaceQMess() { return true; }

std::string TMyProc::PaymentPageURL() { return std::string(kPublicSite) + "/payment.jsp"; }

std::string TMyProc::HelpPageURL() { return std::string(kPublicSite) + "/help_mac.jsp"; }

// The page has the same path on both sites, so syncUser selects only the host.
std::string TMyProc::RemindPasswordURL(bool syncUser) {
  return std::string(syncUser ? kPublicSite : kSisterSite) + "/remindPassword.jsp";
}
std::string TMyProc::TermsPageURL() { return std::string(kPublicSite) + "/terms.jsp"; }
std::string TMyProc::InstallPageURL() { return std::string(kPublicSite) + "/install.jsp?ref=desktop"; }
