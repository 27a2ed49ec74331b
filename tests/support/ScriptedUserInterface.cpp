/*
 * Replaces the user's side of the program with scripted answers and recorded calls. Script queues
 * answers that ShowMessageDlg takes oldest first, while dialogs, hints, posted messages and opened
 * pages are appended to lists that the getters copy out. One mutex guards the script and these
 * records; the fields of the picture message window lie outside it. TScopedUserInterface puts the
 * interface in place for the length of a scope.
 */
#include "tests/support/ScriptedUserInterface.h"

#include "foundation/uHintManager.h"
#include "platform/MainThread.h"

void TScriptedPNGMessageForm::SetMessage(const std::string& text, const std::string& dialogCaption,
                                         const TMsgDlgButtons& buttons,
                                         TClickCallBack clickCallBack, bool, const std::string&) {
  Text = text;
  Caption = dialogCaption;
  Buttons = buttons;
  ClickCallBack = std::move(clickCallBack);
}

void TScriptedPNGMessageForm::SetButtonCaption(TMsgDlgBtn button, const std::string& caption) {
  // A button outside the caption list is dropped, since writing through it would go past the end
  // of the vector.
  if (button >= 0 && button < static_cast<int>(ButtonCaptions.size())) ButtonCaptions[button] = caption;
}

int TScriptedPNGMessageForm::ShowModal() {
  ++ShownModal;
  return ModalResult;
}

void TScriptedPNGMessageForm::Show() { ++Shown; }

int TScriptedPNGMessageForm::Press(TMsgDlgBtn button) {
  // Before SetMessage has supplied a callback, a press answers mrNone. Pressing leaves Shown and
  // ModalResult as they are.
  return ClickCallBack ? ClickCallBack(this, button) : mrNone;
}

void TScriptedUserInterface::Script(int result, bool ticked) {
  std::lock_guard<std::mutex> g(FLock);
  FScript.push_back(RAnswer{result, ticked});
}

int TScriptedUserInterface::ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked) {
  std::lock_guard<std::mutex> g(FLock);
  FDialogs.push_back(dlg);
  // Pushed under the same lock as the dialog itself, so entry i of DialogsOnMainThread belongs to
  // entry i of Dialogs.
  FOnMain.push_back(platform::IsMainThread());
  // After a single Script(mrNo, true), the first dialog returns mrNo with the box ticked; a second
  // one finds the script empty and returns mrNone with it unticked.
  RAnswer answer;
  if (!FScript.empty()) {
    answer = FScript.front();
    FScript.pop_front();
  }
  dontAskTicked = answer.Ticked;
  return answer.Result;
}

void TScriptedUserInterface::ShowHintPanel(const std::string& text, TControlRef control,
                                           int timeMs) {
  std::lock_guard<std::mutex> g(FLock);
  FHintPanels.push_back(RHintPanel{text, control, timeMs});
}

std::shared_ptr<IPNGMessageForm> TScriptedUserInterface::CreatePNGMessageForm() { return Form; }

void TScriptedUserInterface::ShowRecycleBin() {
  std::lock_guard<std::mutex> g(FLock);
  ++FRecycleBin;
}

void TScriptedUserInterface::OpenInternetExplorer(const std::string& url) {
  std::lock_guard<std::mutex> g(FLock);
  FUrls.push_back(url);
}

void TScriptedUserInterface::PostMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo) {
  std::lock_guard<std::mutex> g(FLock);
  FPosted.push_back(RPosted{target, msg, hi, lo});
}

std::vector<RMessageDlg> TScriptedUserInterface::Dialogs() const {
  std::lock_guard<std::mutex> g(FLock);
  return FDialogs;
}

std::vector<bool> TScriptedUserInterface::DialogsOnMainThread() const {
  std::lock_guard<std::mutex> g(FLock);
  return FOnMain;
}

std::vector<TScriptedUserInterface::RPosted> TScriptedUserInterface::Posted() const {
  std::lock_guard<std::mutex> g(FLock);
  return FPosted;
}

std::vector<TScriptedUserInterface::RHintPanel> TScriptedUserInterface::HintPanels() const {
  std::lock_guard<std::mutex> g(FLock);
  return FHintPanels;
}

std::vector<std::string> TScriptedUserInterface::OpenedUrls() const {
  std::lock_guard<std::mutex> g(FLock);
  return FUrls;
}

int TScriptedUserInterface::RecycleBinShown() const {
  std::lock_guard<std::mutex> g(FLock);
  return FRecycleBin;
}

TScopedUserInterface::TScopedUserInterface() : FUi(std::make_shared<TScriptedUserInterface>()) {
  DontShowList().Clear();
  HintManager().Clear();
  SetUserInterface(FUi);
}

TScopedUserInterface::~TScopedUserInterface() {
  SetUserInterface(nullptr);
  DontShowList().Clear();
  HintManager().Clear();
}
