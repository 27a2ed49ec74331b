// What the foundation and the model ask of the interface layer: the modal
// message dialog, the callout next to a control, the picture message window,
// the recycle-bin window, the web browser, window messages and the settings
// store. The interface controller installs its implementation at start-up
// (SetUserInterface); until then the program runs headless: dialogs answer
// mrNone without showing anything, messages and windows go nowhere.
//
// Threading: every method of IUserInterface and IPNGMessageForm runs on the
// main thread. Code on other threads reaches them through the helpers below
// (MessageDlgExTHREAD waits for the answer on the main-thread queue,
// PostInterfaceMessage queues), never directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

class IRegistry;

// Message-box kinds, buttons and results as the dialogs know them.
enum TMsgDlgType : int { mtWarning = 0, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : int {
  mbYes = 0,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
constexpr int kMsgDlgBtnCount = 12;
using TMsgDlgButtons = std::set<TMsgDlgBtn>;
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;
constexpr int mrHelp = 9;
constexpr int mrAll = 12;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;
// The modal result a button of that kind gives.
int ModalResultOf(TMsgDlgBtn button);

// What a picture message window's click callback answers: caFree closes
// the window, the others leave it open.
constexpr int caNone = 0;
constexpr int caHide = 1;
constexpr int caFree = 2;

// What a message box asks the interface to show.
struct RMessageDlg {
  std::string Caption;
  std::string Text;
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons Buttons;
  TMsgDlgBtn DefaultButton = mbOK;
  int MaxShowTime = -1;  // no time limit
  int ButtonWidth = 75;
  std::string OkCaption, CancelCaption, YesCaption, NoCaption;
  bool OwnerFormCenter = false;
  bool ShowButtonsGlyphs = false;
  int NumGlyphs = 3;
  bool NoBlankCaptions = true;
  bool ShowDontAsk = false;
  // Names the question (GUID form) for the remembered answers.
  std::string DontAskID;
  std::string DontAskMess;  // the check box's text
  bool ShowCloseButton = true;
};

// The answer key of every box that shows no check box.
inline constexpr const char* NoDontAskID = "58F914A0-AEB3-48DA-A58F-B23724414E30";

// Window messages these layers post.
constexpr int MSG_SHOW_HINT_EX = 1068;        // to the main window: hints wait in HintManager
constexpr int MSG_CHANGE_LANGUAGE = 0x4C9;    // to every window: apply the texts again

// Which windows a posted message goes to.
enum TMessageTarget : uint8_t { mtgMainWindow = 0, mtgAllWindows = 1 };

// A control of the window layer; opaque below it.
using TControlRef = void*;

// The picture message window.
class IPNGMessageForm {
 public:
  // Called with the window and the pressed button; caFree closes the window
  // (its modal result then OK), anything else leaves it open.
  using TClickCallBack = std::function<int(IPNGMessageForm* sender, TMsgDlgBtn button)>;

  virtual ~IPNGMessageForm() = default;
  virtual void SetMessage(const std::string& text, const std::string& dialogCaption,
                          const TMsgDlgButtons& buttons, TClickCallBack clickCallBack,
                          bool showDontShowCheckBox, const std::string& idString) = 0;
  // The caption of that button; later translations leave it as set.
  virtual void SetButtonCaption(TMsgDlgBtn button, const std::string& caption) = 0;
  // The modal result of the pressed button.
  virtual int ShowModal() = 0;
  virtual void Show() = 0;
  virtual void Close() {}
  virtual void Hide() {}
  // While in process the buttons and the check box are disabled.
  virtual void Processing(bool /*inProcess*/) {}
  // A line of error under the message; an empty text hides it.
  virtual void SetError(const std::string& /*errorText*/) {}
};

// The picture message window with a folder field and a Change button.
class IPNGMessageFormWithDir : public IPNGMessageForm {
 public:
  virtual void SetMessageForDir(const std::string& text, const std::string& dialogCaption,
                                const std::string& path, const TMsgDlgButtons& buttons,
                                TClickCallBack clickCallBack, bool showDontShowCheckBox,
                                const std::string& idString) = 0;
  // The folder the field shows.
  virtual std::string GetPath() = 0;
};

class IUserInterface {
 public:
  virtual ~IUserInterface() = default;
  // Shows the modal dialog and returns the modal result of the pressed
  // button; `dontAskTicked` receives the state of its check box.
  virtual int ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked) = 0;
  // The callout next to `control`, hidden after timeMs.
  virtual void ShowHintPanel(const std::string& text, TControlRef control, int timeMs) = 0;
  // None when no window can be made.
  virtual std::shared_ptr<IPNGMessageForm> CreatePNGMessageForm() = 0;
  // The same with a folder field; none where there is no such window.
  virtual std::shared_ptr<IPNGMessageFormWithDir> CreatePNGMessageFormWithDir() { return nullptr; }
  virtual void ShowRecycleBin() = 0;
  // Opens the address in the user's web browser.
  virtual void OpenInternetExplorer(const std::string& url) = 0;
  // Delivers a window message with its two parameters.
  virtual void PostMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo) = 0;
  // The settings store; none when there is none.
  virtual std::shared_ptr<IRegistry> GetRegistry() = 0;
};

// The installed interface; the headless one while none is installed. Never null.
std::shared_ptr<IUserInterface> UserInterface();
// Null restores the headless one.
void SetUserInterface(std::shared_ptr<IUserInterface> ui);

// The identifier of the exit question.
inline constexpr const char* ExitQuestionID = "1";

// Whether an answer given with the check box ticked may be remembered: a
// "No" to the exit question is not, or Exit would never exit again.
bool MayRememberAnswer(const std::string& dontAskID, int answer);

// The answers given with the check box ticked, remembered for the run of the
// program only (nothing is stored); keys compare without regard to case.
// Thread-safe.
class TDontShowList {
 public:
  bool Find(const std::string& key, int& answer) const;
  void Add(const std::string& key, int answer);
  // True when the key was there.
  bool Remove(const std::string& key);
  void Clear();

 private:
  mutable std::mutex FLock;
  std::unordered_map<std::string, int> FAnswers;  // guarded by FLock
};
TDontShowList& DontShowList();

// Shows the dialog on the main thread and blocks the caller until it is
// answered (runs at once on the main thread). With ShowDontAsk, a key already
// answered with the box ticked gives its answer without showing anything,
// and an answer given with the box ticked is remembered. `dontAskFlag`
// receives the check box's state. Raises TExitException once the main-thread
// queue has shut down; an exception of the dialog reaches the caller.
int MessageDlgExTHREAD(const RMessageDlg& dlg, bool& dontAskFlag);

// Queues a window message from any thread; it is delivered later on the main
// thread, in the order posted, and dropped once the program shuts down.
// With a router installed the message goes to it at once, on the calling
// thread, so it keeps its place among the poster's other posts; without one
// it reaches UserInterface()->PostMessage through the main-thread queue.
void PostInterfaceMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo);
// The interface controller installs its router while it exists (null removes it).
using TInterfaceMessageRouter = std::function<void(TMessageTarget target, int msg, int64_t hi, int64_t lo)>;
void SetInterfaceMessageRouter(TInterfaceMessageRouter router);
