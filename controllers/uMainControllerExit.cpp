// The program's end and the account's unlink, without the confirmations
// the status-bar menu asks first, and the automation hook's commands, which
// use them.
#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "desktop/uMacRegistry.h"
#include "controllers/uLoginController.h"
#include "controllers/uMainController.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uGA.h"
#include "model/uThreads.h"
#include "model/uUserOptions.h"
#include "platform/AppPlatform.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "sync/uSyncTester.h"
#include "texts/uTranslation.h"

namespace {

// The delimited-text reading of the login command: entries end at ";" or at
// a blank or control character outside double quotation marks, which group
// and are dropped.
std::vector<std::string> SplitCommandList(const std::string& text) {
  // An entry is kept only when any was set, so a run of separators adds nothing: a="x y";;b gives
  // the two entries a=x y and b. A quotation mark that is never closed groups up to the end of the
  // text.
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false, any = false;
  // The cast to unsigned char matters where char is signed: a UTF-8 byte such as 0xC3 would be
  // negative there, pass for a control character and split the word.
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // Set on the mark itself, so an empty pair of quotation marks still counts as an entry.
      any = true;
    } else if (!quoted && (c == ';' || static_cast<unsigned char>(c) <= ' ')) {
      if (any) entries.push_back(entry);
      entry.clear();
      any = false;
    } else {
      entry += c;
      any = true;
    }
  }
  // The last entry has no separator after it, so the loop has not stored it yet.
  if (any) entries.push_back(entry);
  return entries;
}

// Text that is blank throughout gives an empty string; the early return keeps npos out of the
// length sum below.
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string Dequoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// Runs one automation command, chosen by its prefix. Unlinking and closing go straight to DoUnlink
// and SyncExit, so no question blocks a script.
void TMainController::OnTestProc(const std::string& text) {
  try {
    // Logged before the prefix test, so text that is then ignored leaves a trace too. The log gets
    // the result of MaskedCommand, not the raw command, which can carry login data.
    TLog::AddText(MaskedCommand(text), "SyncTester", false);
    if (!text.starts_with("SYNCTEST_")) return;
    if (text.starts_with("SYNCTEST_UNJOIN")) {
      DoUnlink();
    } else if (text.starts_with("SYNCTEST_CLOSE_APP")) {
      SyncExit();
    } else if (text.starts_with("SYNCTEST_LOGIN")) {
      // The parameters follow the first bar. SYNCTEST_LOGIN|name=a;x sets the parameter name to
      // the text name=a and adds the switch x. Without a bar the whole text is split, the command
      // word included.
      const size_t bar = text.find('|');
      for (const std::string& entry : SplitCommandList(bar == std::string::npos ? text : text.substr(bar + 1))) {
        const size_t eq = entry.find('=');
        // Something must follow the equals sign for an entry to count as name and value. A bare
        // word, or a name with nothing after the sign, is added whole, once.
        if (eq != std::string::npos && eq + 1 < entry.size()) {
          const std::string name = entry.substr(0, eq);
          FCmdParams.Set(name, name + "=" + Dequoted(entry.substr(eq + 1)));
        } else if (!FCmdParams.HasParam(entry)) {
          FCmdParams.Add(entry);
        }
      }
      // Load reads FCmdParams, so it has to come after the loop that fills them, and
      // ForgetPasswordSwitch has to come after Load.
      Options().Load(FCmdParams);
      ForgetPasswordSwitch();
    }
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnTestProc");
  }
}

void TMainController::StartAutomationHook() {
  if (!FCmdParams.HasParam(SyncTesterSwitch)) return;
  // The data folder is the user's own (0700); the hook's folder lies in it.
  StartSyncTester(TMyProc::ToPath(Desktop().Path.userDir, "SyncTester"), [](const std::string& command) {
    // The controller is looked up for each command instead of being captured, so a command that
    // arrives when there is no main controller is dropped.
    if (TGUI* gui = GUIOrNull(); gui && gui->Main) gui->Main->OnTestProc(command);
  });
}

// Ends the program at once when the stored choice says not to ask, otherwise asks first. Without a
// registry the question comes every time and the tick is not kept.
void TMainController::OnExitMenuClick() {
  try {
    std::shared_ptr<IRegistry> registry = InterfaceController().GetRegistry();
    if (registry && registry->GetWithoutExitConfirm()) {
      SyncExit();
      return;
    }
    RMessageDlg dlg;
    dlg.Caption = "Brelvo";
    dlg.Text = Translation()->Confirms.Exit;
    dlg.DlgType = mtConfirmation;
    dlg.Buttons = {mbYes, mbNo};
    dlg.DefaultButton = mbNo;
    dlg.MaxShowTime = -1;
    dlg.ButtonWidth = 75;
    dlg.OkCaption = "OK";
    dlg.CancelCaption = "Cancel";
    dlg.YesCaption = "Yes";
    dlg.NoCaption = "No";
    dlg.OwnerFormCenter = false;
    dlg.ShowButtonsGlyphs = true;
    dlg.NumGlyphs = 3;
    dlg.NoBlankCaptions = true;
    dlg.ShowDontAsk = true;
    dlg.DontAskID = ExitQuestionID;
    dlg.DontAskMess = Translation()->Common.dontshow;
    dlg.ShowCloseButton = true;
    bool dontAsk = false;
    // dontAsk is handed over to bring back the state of the tick box. It is stored before the
    // answer is looked at, so a tick together with No keeps the program running now, but the next
    // click on Exit ends it without a question.
    const int answer = MessageDlgExTHREAD(dlg, dontAsk);
    // The box is the user's choice about the question, whatever the answer.
    if (registry) registry->SetWithoutExitConfirm(dontAsk);
    if (answer == mrYes) SyncExit();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnExitMenuClick");
  }
}

// Starts the exit and returns; the program ends later, in OnFinishProcessesTerminate, once the
// finishing worker is done.
void TMainController::SyncExit() {
  try {
    TDesktop& desktop = Desktop();
    desktop.SetStopProcess();
    // Set before the worker starts, because OnStopSignal reads this flag to tell that an exit is
    // already under way.
    desktop.exitProgram = true;
    ExitProgram(false);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.SyncExit");
  }
}

// True means that this call began the exit. False means there is no desktop yet or an exit is
// already running, so a second signal does not start a second worker.
bool TMainController::OnStopSignal() {
  TDesktop* desktop = DesktopOrNull();
  if (!desktop || desktop->exitProgram) return false;
  TLog::AddText("Stop requested by the system", "TMainController.OnStopSignal");
  SyncExit();
  return true;
}

void TMainController::ExitProgram(bool toUpdate) {
  try {
    // toUpdate travels with the worker and is read again in OnFinishProcessesTerminate, where it
    // decides whether the silent update runs.
    Desktop().FinishProcesses(true, toUpdate, false, static_cast<intptr_t>(MainHandle()),
                              MainEndHandler(&TMainController::OnFinishProcessesTerminate));
  } catch (...) {
    TLog::AddCurrentException("TMainController.ExitProgram");
  }
}

void TMainController::OnFinishProcessesTerminate(platform::TThread* Sender) {
  try {
    Processing(false, pfsNone);
    auto* thread = dynamic_cast<TFinishProcessesThread*>(Sender);
    // A worker without toExit finished its processes for another purpose: the progress display is
    // cleared above, and the program goes on.
    if (!thread || !thread->toExit) return;
    TGALog::SessionEnd();
    // The session end and the update come before TerminateApplication, which is the last step
    // because nothing after it can be relied on to run.
    if (thread->toUpdate) TLocalProc::RunSilentUpdate();
    platform::AppPlatform().TerminateApplication();
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnFinishProcessesTerminate");
  }
}

void TMainController::OnUnlinkClick() {
  try {
    auto t = Translation();
    TSync* sync = SyncOrNull();
    // With no sync object there is no root name to show, so the program's name takes its place in
    // the question.
    const std::string rootName = sync ? sync->activeRootName : std::string("Brelvo");
    const std::string text =
        t->Confirms.breakSync + "\n" + Trimmed(TMyProc::Format2(t->SyncTranslation.mes3_, {"Brelvo", rootName}));
    if (TMyProc::MessageBox(text, "Brelvo", mtConfirmation, {mbOK, mbCancel}, false) == mrOk) DoUnlink();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.lUnlinkClick");
  }
}

// Unlinks without asking; the question belongs to OnUnlinkClick. The work runs on a thread, and
// OnUnlinkAccountTerminate then resets the options and windows.
void TMainController::DoUnlink() {
  try {
    Desktop().SetStopProcess();
    auto* thread = new TUnlinkAccountThread();
    // The thread frees itself when it ends, so the pointer must not be used after Start, and the
    // handler has to be set before it.
    thread->FreeOnTerminate = true;
    thread->sourceHandle = static_cast<intptr_t>(MainHandle());
    thread->OnTerminate = MainEndHandler(&TMainController::OnUnlinkAccountTerminate);
    thread->Start();
  } catch (...) {
    TLog::AddCurrentException("TMainController.DoUnlink");
  }
}

void TMainController::OnUnlinkAccountTerminate(platform::TThread* /*Sender*/) {
  try {
    TUserOptions& options = Options();
    options.Login.clear();
    options.Password.clear();
    options.SyncFolder.clear();
    options.SignUp = false;
    options.NewSyncOnStartup = true;
    // The cleared login, password and folder are written out before the windows change, so the
    // next start does not find the old account in the options.
    options.Save();
    TDesktop& desktop = Desktop();
    // Takes back the stop that DoUnlink asked for; the program stays open and a new sign-in needs
    // its workers to run.
    desktop.stopProcess = false;
    Processing(false, pfsNone);
    UpdateSFolderStatus(nullptr);
    desktop.SetLoggedIn(false);
    if (TGUI* gui = GUIOrNull(); gui && gui->Login) gui->Login->Open(lfpStart, std::string());
    SetVisible(false);
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnUnlinkAccountTerminate");
  }
}

void TMainController::OnOpenProcessingFormMessage(uintptr_t Status, intptr_t ShowProgress) {
  try {
    // Just the low byte of ShowProgress counts as the yes or no: 1 shows progress, while 0x100
    // does not.
    Desktop().OpenProcessingForm(static_cast<TProcessingFormStatus>(Status), (ShowProgress & 0xFF) != 0);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnOpenProcessingFormMessage");
  }
}
