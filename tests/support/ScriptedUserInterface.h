// A headless user interface for tests: answers dialogs from a script, and
// records what was shown and posted. Install it with TScopedUserInterface.
//
// Its methods run on the main thread (as the interface's do); the records
// are guarded, so a test may read them from any thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uUserInterface.h"

class IRegistry;

// A picture message window that records what it was given; ShowModal
// answers ModalResult.
class TScriptedPNGMessageForm : public IPNGMessageForm {
 public:
  void SetMessage(const std::string& text, const std::string& dialogCaption,
                  const TMsgDlgButtons& buttons, TClickCallBack clickCallBack,
                  bool showDontShowCheckBox, const std::string& idString) override;
  void SetButtonCaption(TMsgDlgBtn button, const std::string& caption) override;
  int ShowModal() override;
  void Show() override;
  // Presses a button of a window shown without waiting; the callback's result.
  int Press(TMsgDlgBtn button);

  int ModalResult = mrNo;
  std::string Text, Caption;
  TMsgDlgButtons Buttons;
  TClickCallBack ClickCallBack;
  std::vector<std::string> ButtonCaptions = std::vector<std::string>(kMsgDlgBtnCount);
  int ShownModal = 0, Shown = 0;
};

class TScriptedUserInterface : public IUserInterface {
 public:
  struct RAnswer {
    int Result = mrNone;
    bool Ticked = false;
  };
  struct RPosted {
    TMessageTarget Target;
    int Msg;
    int64_t Hi, Lo;
  };
  struct RHintPanel {
    std::string Text;
    TControlRef Control;
    int TimeMs;
  };

  // The next dialog takes the oldest scripted answer; without one it answers
  // mrNone.
  void Script(int result, bool ticked = false);

  int ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked) override;
  void ShowHintPanel(const std::string& text, TControlRef control, int timeMs) override;
  std::shared_ptr<IPNGMessageForm> CreatePNGMessageForm() override;
  std::shared_ptr<IPNGMessageFormWithDir> CreatePNGMessageFormWithDir() override { return DirForm; }
  void ShowRecycleBin() override;
  void OpenInternetExplorer(const std::string& url) override;
  void PostMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo) override;
  std::shared_ptr<IRegistry> GetRegistry() override { return Registry; }

  // Copies of the records.
  std::vector<RMessageDlg> Dialogs() const;
  // Per dialog: whether it ran on the main thread.
  std::vector<bool> DialogsOnMainThread() const;
  std::vector<RPosted> Posted() const;
  std::vector<RHintPanel> HintPanels() const;
  std::vector<std::string> OpenedUrls() const;
  int RecycleBinShown() const;

  // The window CreatePNGMessageForm hands out; null: none can be made.
  std::shared_ptr<TScriptedPNGMessageForm> Form = std::make_shared<TScriptedPNGMessageForm>();
  // The window with a folder field; none unless a test gives one.
  std::shared_ptr<IPNGMessageFormWithDir> DirForm;
  std::shared_ptr<IRegistry> Registry;

 private:
  mutable std::mutex FLock;
  std::deque<RAnswer> FScript;
  std::vector<RMessageDlg> FDialogs;
  std::vector<bool> FOnMain;
  std::vector<RPosted> FPosted;
  std::vector<RHintPanel> FHintPanels;
  std::vector<std::string> FUrls;
  int FRecycleBin = 0;
};

// Installs a scripted interface for a scope and forgets the remembered
// answers at both ends (each test is a run of its own).
class TScopedUserInterface {
 public:
  TScopedUserInterface();
  ~TScopedUserInterface();
  TScopedUserInterface(const TScopedUserInterface&) = delete;
  TScopedUserInterface& operator=(const TScopedUserInterface&) = delete;
  TScriptedUserInterface* operator->() { return FUi.get(); }
  TScriptedUserInterface& operator*() { return *FUi; }

 private:
  std::shared_ptr<TScriptedUserInterface> FUi;
};
