/*
 * Carries the lower layers' requests to dialogs, the browser, the interface controller and the
 * optional hooks. Requests whose hook is empty do nothing or return null. Posted messages and the
 * settings store depend on the interface controller: without one, messages are dropped and the
 * registry is null.
 */
#include "windows/uQtUserInterface.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

#include "controllers/uInterfaceController.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "windows/qt/uMacUnitMD.h"
#include "texts/uTranslation.h"

namespace {

QPushButton* TestAnswerButton(TFormMD& form, const std::string& word) {
  if (word == "yes") return form.ButtonYes;
  if (word == "no") return form.ButtonNo;
  if (word == "ok") return form.ButtonOK;
  if (word == "cancel") return form.ButtonCancel;
  return nullptr;
}

}  // namespace

int TQtUserInterface::ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked) {
  TFormMD form;
  if (const char* answer = std::getenv(TestAnswerVariable); answer && *answer) {
    const std::string word = answer;
    // The timer is set before MessageDlgEx and fires in the event loop that runs while the dialog
    // waits. With the form as its context, the call is dropped if the form is destroyed first, so
    // the captured reference cannot dangle.
    QTimer::singleShot(100, &form, [&form, word, text = dlg.Text] {
      TLog::AddText("Test dialog: " + text, "<no>", false);
      QPushButton* b = TestAnswerButton(form, word);
      // A button this dialog does not show is not clicked, and an unknown word gives null; either
      // way the dialog keeps waiting.
      if (b && b->isVisible()) b->click();
    });
  }
  return form.MessageDlgEx(dlg, dontAskTicked);
}

void TQtUserInterface::ShowHintPanel(const std::string& text, TControlRef control, int timeMs) {
  if (HintPanel) HintPanel(text, control, timeMs);
}

std::shared_ptr<IPNGMessageForm> TQtUserInterface::CreatePNGMessageForm() {
  return PNGMessageFormFactory ? PNGMessageFormFactory() : nullptr;
}

std::shared_ptr<IPNGMessageFormWithDir> TQtUserInterface::CreatePNGMessageFormWithDir() {
  return PNGMessageFormWithDirFactory ? PNGMessageFormWithDirFactory() : nullptr;
}

void TQtUserInterface::ShowRecycleBin() {
  if (RecycleBinOpener) RecycleBinOpener();
}

bool IsWebAddress(const std::string& url) {
  const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  // The host test refuses addresses such as "mailto:" ones, and plain words without a scheme.
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  return scheme == "http" || scheme == "https";
}

void TQtUserInterface::OpenInternetExplorer(const std::string& url) {
  try {
    if (!IsWebAddress(url)) {
      TLog::AddText("Not a web address: " + url, "TLocalProc.OpenInternetExplorer");
      return;
    }
    // A false result is turned into an exception so that it takes the same path as a thrown one:
    // log, then message box.
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)))
      throw TMyException("No browser opened " + url);
  } catch (const std::exception& e) {
    TLog::AddException("TLocalProc.OpenInternetExplorer", &e);
    // Without loaded texts the failure is only logged.
    auto t = Translation();
    if (t) TMyProc::MessageBox(t->Errors.openBrowser, t->Captions.openBrowserErr, mtError, {mbOK});
  }
}

void TQtUserInterface::PostMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo) {
  TInterfaceController* ic = InterfaceControllerOrNull();
  if (!ic) return;
  // Any target other than mtgAllWindows goes to the main form.
  if (target == mtgAllWindows)
    ic->PostMessageToAll(static_cast<uint32_t>(msg), static_cast<uintptr_t>(hi), static_cast<intptr_t>(lo));
  else
    ic->PostMessage(TInterfaceController::GetMainForm(), static_cast<uint32_t>(msg), static_cast<uintptr_t>(hi),
                    static_cast<intptr_t>(lo));
}

std::shared_ptr<IRegistry> TQtUserInterface::GetRegistry() {
  try {
    TInterfaceController* ic = InterfaceControllerOrNull();
    return ic ? ic->GetRegistry() : nullptr;
  } catch (const TEmptyException&) {
    return nullptr;  // no application state: the program is starting or ending
  }
}

// The returned pointer shares the installed object, so the caller can fill in its hooks after
// installation.
std::shared_ptr<TQtUserInterface> InstallQtUserInterface(bool on) {
  if (!on) {
    SetUserInterface(nullptr);
    return nullptr;
  }
  auto ui = std::make_shared<TQtUserInterface>();
  SetUserInterface(ui);
  return ui;
}
