// Every main-window message with the effect its handler must have on what
// the user sees (the window's lines and timers, the wizard, the questions,
// the notifications), called with the arguments the window hands over.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uGUI.h"
#include "controllers/uTasksController.h"
#include "foundation/uHintManager.h"
#include "foundation/uMyProc.h"
#include "model/uAccount.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace {

// The main window as the controller drives it: what it was told to show.
class TShownForm : public TTimedMainForm {
 public:
  using TTimedMainForm::TTimedMainForm;
  void SetProcessingStatusCaption(const std::string& t) override { Processing = t; }
  std::string GetProcessingStatusCaption() override { return Processing; }
  void SetProcessingStatusVisible(bool v) override { ProcessingVisible = v; }
  void SetUnlinkVisible(bool v) override { UnlinkVisible = v; }
  void AnimateForm(bool on) override { Animating = on; }
  void SetMoveProgressVisible(bool v) override { MoveVisible = v; }
  void SetMoveProgressCaption(const std::string& t) override { MoveCaption = t; }
  void SetAnalyzeProgressVisible(bool v) override { AnalyzeVisible = v; }
  void SetAnalyzeProgressCaption(const std::string& t) override { AnalyzeCaption = t; }
  // Calls that may only need to have happened, or to have happened in a given order, are kept as
  // text with their argument, such as "FillSpaceBar 1". The setters above keep just their last
  // value.
  void SetVerifyMenuVisible(bool v) override { Calls.push_back(std::string("VerifyMenu ") + (v ? "1" : "0")); }
  void FillSpaceBar(bool v) override { Calls.push_back(std::string("FillSpaceBar ") + (v ? "1" : "0")); }
  void SetTranslation() override { Calls.push_back("SetTranslation"); }
  void SetControls(bool v) override { Calls.push_back(std::string("SetControls ") + (v ? "1" : "0")); }
  void ShowSFolderStatus(bool v) override { Calls.push_back(std::string("ShowSFolderStatus ") + (v ? "1" : "0")); }
  void ShowAccountStatus(bool v) override { Calls.push_back(std::string("ShowAccountStatus ") + (v ? "1" : "0")); }

  std::string Processing, MoveCaption, AnalyzeCaption;
  // UnlinkVisible starts true and the other flags false, so the first status message has to change
  // each flag its row checks.
  bool ProcessingVisible = false, UnlinkVisible = true, Animating = false, MoveVisible = false,
       AnalyzeVisible = false;
  std::vector<std::string> Calls;
};

// Stands in for the real wizard: it notes the requests as text and opens no window, so a test can
// compare them in order.
class TRecordingWizard : public TLoginController {
 public:
  // The quotes make an empty folder visible in the comparison: page 0 without a folder reads "Open
  // 0 ''".
  void Open(TLoginFormPage page, const std::string& location) override {
    Opened.push_back("Open " + std::to_string(page) + " '" + location + "'");
  }
  void OpenForReLogin(TReloginType kind, bool) override { Opened.push_back("ReLogin " + std::to_string(kind)); }
  std::vector<std::string> Opened;
};

// Counts the non-modal Show and ignores the rest, which is enough to tell that a handler brought
// the tasks window up.
class TCountedForm : public ITaskForm {
 public:
  void UpdateList() override {}
  void SetForUpdate() override {}
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override { ++Shown; }
  void Hide() override {}
  int Shown = 0;
};

class TRecordingTasks : public TTasksController {
 public:
  // Hands out the address of its own member for every list, so the caller must not delete it and
  // it lives as long as this controller.
  ITaskForm* GetTasksForm(TSyncHistoryTaskAction kind) override {
    Asked.push_back(kind);
    return &Window;
  }
  std::vector<TSyncHistoryTaskAction> Asked;
  TCountedForm Window;
};

// ShowAnimate and BringToFront are counted apart, because sliding in belongs to a new window and
// coming to the front to every later notification too.
class THintWindow : public IHintWindow {
 public:
  void ShowAnimate() override { ++Animated; }
  void BringToFront() override { ++Fronted; }
  int Animated = 0, Fronted = 0;
};

class TProgressWindow : public IProcessingWindow {
 public:
  // The window is handed over as a unique_ptr and belongs to its taker, so it counts in a variable
  // of the test. That variable must outlive the window.
  explicit TProgressWindow(int& shown) : FShown(shown) {}
  void ShowInFront() override { ++FShown; }
  void CloseWindow() override {}

 private:
  int& FShown;
};

class MessageHandlersTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateGlobalAccount();
    StartControllers();
    // The plain pointer is taken before ownership moves to the interface object; after the move it
    // is the test's way to reach the recorder. The tasks controller below is handled alike.
    auto wizard = std::make_unique<TRecordingWizard>();
    Wizard = wizard.get();
    GUI().Login = std::move(wizard);
    auto tasks = std::make_unique<TRecordingTasks>();
    Tasks = tasks.get();
    GUI().TEST_SetTasks(std::move(tasks));
    // The recorders are installed before this call, so whatever the start-up asks of the wizard or
    // the tasks reaches them and not the real ones.
    Controller->OnFormCreate(&View);
    // The condition is never true, so the queue is served until the limit of 50 runs out. This
    // lets calls left by the start-up run now instead of in the middle of a test.
    platform::ProcessMainQueueUntil([] { return false; }, 50);
    // Requests made during the start-up are dropped, and the status and the waiting notifications
    // are brought to a known state, so a test sees its own effects alone.
    Wizard->Opened.clear();
    Desktop().SetAppStatus(asNormal);
    HintManager().Clear();
  }
  void TearDown() override {
    HintManager().Clear();
    // The message test's callback holds references to its local variables, so it must not stay in
    // the desktop once the test has returned.
    Desktop().OnCreateProcessingForm = nullptr;
    StopControllers();
    RuntimeFixture::TearDown();
  }
  size_t LogLinesWith(const std::string& part) { return CountLinesWith(LogLines(), part); }

  TShownForm View{kHandle};
  TRecordingWizard* Wizard = nullptr;
  TRecordingTasks* Tasks = nullptr;
  TScopedUserInterface Ui;
};

// The rows run in order on one window and one application, and several build on the row before: an
// argument of 2 is shown to change nothing by finding the state the previous row left. Insert or
// move rows with that in mind.
TEST_F(MessageHandlersTest, EachMessageHasItsVisibleEffect) {
  auto t = Translation();
  TMainController& c = *Controller;
  int progressShown = 0;
  std::vector<std::string> progressMade;
  // Each window made is noted as its status number, with " bar" added when a progress bar is asked
  // for, so one string checks both arguments.
  Desktop().OnCreateProcessingForm = [&](TProcessingFormStatus s, bool bar) {
    progressMade.push_back(std::to_string(s) + (bar ? " bar" : ""));
    return std::make_unique<TProgressWindow>(progressShown);
  };
  auto missing = std::make_shared<TSyncFolder>();
  // The ID is 4294967298, which needs more than 32 bits; cut to 32 it would be 2 and match no
  // folder in the list. The row that uses it thus also checks that the handler keeps the whole
  // number.
  missing->ID = (int64_t{1} << 32) + 2;
  missing->PCFolder = FDataDir + "/Gone";
  Sync().List.Add(missing);

  // A fatal assertion inside a check leaves that lambda only, so the rows after it still run.
  struct Row {
    const char* what;
    std::function<void()> act;
    std::function<void()> check;
  };
  // The connection row described as 0 passes 0x100, a value that is not zero but has a zero low
  // byte, and still expects the not connected state.
  const Row rows[] = {
      {"MSG_SET_PROCESSING_STATUS shows the unlinking status, hides the unlink link and animates",
       [&] { c.OnSetProcessingStatusMessage(1, pfsUnlinkAccount); },
       [&] {
         // The expected text comes from the same function that supplies the status texts, so the
         // row does not depend on the language.
         EXPECT_EQ(TMyProc::GetStatusText(pfsUnlinkAccount), View.Processing);
         EXPECT_TRUE(View.ProcessingVisible);
         EXPECT_FALSE(View.UnlinkVisible);
         EXPECT_TRUE(View.Animating);
       }},
      {"MSG_SET_PROCESSING_STATUS with 0 hides the line again", [&] { c.OnSetProcessingStatusMessage(0, 0); },
       [&] {
         EXPECT_FALSE(View.ProcessingVisible);
         EXPECT_FALSE(View.Animating);
       }},
      {"MSG_SHOW_BALLOON_HINT queues the notification of its kind",
       [&] { c.OnShowBalloonHintMessage("Disk removed", htError); },
       [&] {
         // SetUp emptied the queue and no earlier row adds to it on purpose, so the item read here
         // is the one this row queued, with its kind intact.
         RHintItem hint;
         ASSERT_TRUE(HintManager().GetHint(hint));
         EXPECT_EQ("Disk removed", hint.Mess);
         EXPECT_EQ(htError, hint.HintType);
       }},
      {"MSG_ANIMATE_TRAY_ICON 0 starts the animation", [&] { c.OnAnimateTrayIconMessage(0); },
       [&] { EXPECT_TRUE(View.Animating); }},
      {"MSG_ANIMATE_TRAY_ICON 2 changes nothing", [&] { c.OnAnimateTrayIconMessage(2); },
       [&] { EXPECT_TRUE(View.Animating); }},
      {"MSG_ANIMATE_TRAY_ICON 1 stops it", [&] { c.OnAnimateTrayIconMessage(1); },
       [&] { EXPECT_FALSE(View.Animating); }},
      {"MSG_SHOW_SFOLDER_STATUS draws the folder's line", [&] { c.OnShowSFolderStatusMessage(1); },
       [&] { EXPECT_EQ(std::vector<std::string>{"ShowSFolderStatus 1"}, View.Calls); }},
      {"MSG_FILL_SPACE_BAR redraws the used-space bar", [&] { c.OnFillSpaceBarMessage(); },
       [&] { EXPECT_EQ(std::vector<std::string>{"FillSpaceBar 1"}, View.Calls); }},
      {"MSG_OPEN_LOGIN_FORM hides the window and opens the wizard on its page and folder",
       [&] {
         // The window is made visible first, or the check that the message hides it would prove
         // nothing.
         View.Visible = true;
         c.OnOpenLoginFormMessage(8, "/home/u/Brelvo");
         c.OnOpenLoginFormMessage(0, "");
       },
       [&] {
         EXPECT_FALSE(View.Visible);
         EXPECT_EQ((std::vector<std::string>{"Open 8 '/home/u/Brelvo'", "Open 0 ''"}), Wizard->Opened);
       }},
      {"MSG_SHOW_ACCOUNT_STATUS 0 marks the application logged in",
       [&] { c.OnShowAccountStatusMessage(0); },
       [&] {
         // The argument runs against the flag: 0 means logged in and reaches the window as
         // ShowAccountStatus 1.
         EXPECT_TRUE(Desktop().loggedIn());
         EXPECT_EQ(std::vector<std::string>{"ShowAccountStatus 1"}, View.Calls);
       }},
      {"MSG_SHOW_ACCOUNT_STATUS 2 changes nothing", [&] { c.OnShowAccountStatusMessage(2); },
       [&] {
         // Still logged in from the row before. The empty list adds that the window was not
         // redrawn either.
         EXPECT_TRUE(Desktop().loggedIn());
         EXPECT_TRUE(View.Calls.empty());
       }},
      {"MSG_SHOW_ACCOUNT_STATUS 1 marks it logged out", [&] { c.OnShowAccountStatusMessage(1); },
       [&] { EXPECT_FALSE(Desktop().loggedIn()); }},
      {"MSG_UPDATE_ACTIVE_STATUS 1 leaves the active-status timer off",
       [&] { c.OnUpdateActiveStatusMessage(1); }, [&] { EXPECT_FALSE(View.ActiveStatus.Enabled); }},
      {"MSG_UPDATE_ACTIVE_STATUS 0 switches it on", [&] { c.OnUpdateActiveStatusMessage(0); },
       [&] { EXPECT_TRUE(View.ActiveStatus.Enabled); }},
      {"MSG_ENABLE_ACTIVE_STATUS_TIMER 1 switches both timers off",
       [&] { c.OnEnableActiveStatusTimerMessage(1); },
       [&] {
         EXPECT_FALSE(View.ActiveStatus.Enabled);
         EXPECT_FALSE(View.AvgSpeed.Enabled);
       }},
      {"MSG_ENABLE_ACTIVE_STATUS_TIMER 2 changes nothing", [&] { c.OnEnableActiveStatusTimerMessage(2); },
       [&] { EXPECT_FALSE(View.ActiveStatus.Enabled); }},
      {"MSG_ENABLE_ACTIVE_STATUS_TIMER 0 switches both on", [&] { c.OnEnableActiveStatusTimerMessage(0); },
       [&] {
         // The row before left both timers off, so finding both on shows that this message
         // switched them.
         EXPECT_TRUE(View.ActiveStatus.Enabled);
         EXPECT_TRUE(View.AvgSpeed.Enabled);
       }},
      {"MSG_SUGGEST_UPDATE without a downloaded update asks nothing", [&] { c.OnSuggestUpdateMessage(); },
       [&] { EXPECT_TRUE(Ui->Dialogs().empty()); }},
      {"MSG_OPEN_PROCESSING_FORM opens the progress window in front",
       [&] { c.OnOpenProcessingFormMessage(pfsMoveSFolder, 1); },
       [&] {
         // The second argument, 1, asks for the bar; the status number goes through unchanged.
         EXPECT_EQ(std::vector<std::string>{std::to_string(pfsMoveSFolder) + " bar"}, progressMade);
         EXPECT_EQ(1, progressShown);
       }},
      {"MSG_SET_MOVE_PROGRESS shows the items moved of all", [&] { c.OnSetMoveProgressMessage(3, 9); },
       [&] {
         EXPECT_EQ("(3/9)", View.MoveCaption);
         EXPECT_TRUE(View.MoveVisible);
       }},
      {"MSG_SET_ANALYZE_PROGRESS shows the step and its percent",
       [&] { c.OnSetAnalyzeProgressMessage(afsIndexLocalItems, 42); },
       [&] {
         // The line joins the step's translated name and the number: with 42 it ends in ": 42%)",
         // all inside one pair of brackets.
         EXPECT_EQ("(" + t->SyncTranslation.statusIndexLocalItems + ": 42%)", View.AnalyzeCaption);
         EXPECT_TRUE(View.AnalyzeVisible);
       }},
      {"MSG_SYNC_FOLDER_MISSING of a folder nobody knows opens nothing and leaves the pause",
       [&] {
         // The pause is set first, so a handler that resumed without finding the folder would be
         // noticed. 777 is not in the list, whose folder from this test has a far larger ID.
         Desktop().Pause(true);
         c.OnSyncFolderMissingMessage(777);
       },
       [&] { EXPECT_TRUE(Desktop().GetPaused()); }},
      {"MSG_SYNC_FOLDER_MISSING of a known folder with no window to ask in lets the application go on",
       [&] {
         // Whoever reports a missing folder leaves the application paused until the question is
         // answered. With no window to ask in there will be no answer, so the handler itself has
         // to resume.
         Desktop().Pause(true);
         c.OnSyncFolderMissingMessage(missing->ID);
       },
       [&] {
         EXPECT_FALSE(Desktop().GetPaused());
         EXPECT_EQ(1u, LogLinesWith("Interface 'IPNGMessageFormWithDir' not supported"));
       }},
      {"MSG_UPDATE_SFOLDER_STATUS asks for the next tick's recomputation",
       [&] {
         // Cleared first, because an earlier message may already have asked for the recomputation.
         c.FNeedUpdateSFolderStatus = false;
         c.OnUpdateSFolderStatusMessage();
       },
       [&] { EXPECT_TRUE(c.FNeedUpdateSFolderStatus); }},
      {"MSG_NEED_VERIFICATION 0 shows the verification question",
       [&] { c.OnNeedVerificationMessage(false); },
       [&] {
         // The count is exactly 1 because the loop gives every row a fresh scripted form.
         EXPECT_EQ(1, Ui->Form->ShownModal);
         EXPECT_NE(std::string::npos, Ui->Form->Text.find(t->Common.VerifyEMail1));
       }},
      {"MSG_CHANGE_LANGUAGE applies the texts, then the space bar, then the layout",
       [&] { c.OnChangeLanguageMessage(); },
       [&] { EXPECT_EQ((std::vector<std::string>{"SetTranslation", "FillSpaceBar 1", "SetControls 1"}), View.Calls); }},
      {"MSG_SHOW_MESS_UPLOAD tells a free account about its space and offers more",
       [&] {
         // The text and the offer checked here belong to an account that is not premium, so the
         // flag is set and not left to the default.
         Account().premium = false;
         c.OnShowMessUploadMessage();
       },
       [&] {
         // Shown counts the non-modal Show: unlike the verification question, this message does
         // not hold up its caller.
         EXPECT_EQ(1, Ui->Form->Shown);
         EXPECT_EQ(TMyProc::Format2(t->Errors.spaceNotEnoughOnSiteQueue2, {"Brelvo"}), Ui->Form->Text);
       }},
      {"MSG_SHOW_MESS_DOWNLOAD shows nothing", [&] { c.OnShowMessDownloadMessage(); },
       [&] {
         // The sum covers both ways of showing the form, and the dialogs are checked apart from
         // it.
         EXPECT_EQ(0, Ui->Form->Shown + Ui->Form->ShownModal);
         EXPECT_TRUE(Ui->Dialogs().empty());
       }},
      {"MSG_SHOW_TASKS_FORM shows the tasks window of the list", [&] { c.OnShowTasksFormMessage(shtaUploaded); },
       [&] {
         EXPECT_EQ(std::vector<TSyncHistoryTaskAction>{shtaUploaded}, Tasks->Asked);
         EXPECT_EQ(1, Tasks->Window.Shown);
       }},
      {"MSG_INET_STATE_CHANGED 0 marks the application not connected", [&] { c.OnInetStateChangedMessage(0x100); },
       [&] { EXPECT_EQ(asNotConnected, Desktop().GetAppStatus()); }},
      {"MSG_INET_STATE_CHANGED 1 marks it connected again", [&] { c.OnInetStateChangedMessage(1); },
       [&] { EXPECT_EQ(asNormal, Desktop().GetAppStatus()); }},
      {"MSG_NEED_RELOGIN opens the wizard for the relogin of that kind", [&] { c.OnNeedReloginMessage(rlVerify); },
       [&] { EXPECT_EQ(std::vector<std::string>{"ReLogin " + std::to_string(rlVerify)}, Wizard->Opened); }},
      {"MSG_VERIFIED_CHANGED hides the verification item once",
       [&] {
         // The notice flag is cleared so that the first call has something to report. The second
         // call finds it reported, hence one entry for two calls.
         VerifiedNotice = false;
         Account().Verified = true;
         c.OnVerifiedChangedMessage();
         c.OnVerifiedChangedMessage();
       },
       [&] { EXPECT_EQ(std::vector<std::string>{"VerifyMenu 0"}, View.Calls); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The recorders are emptied for each row, while the window's flags, the timers and the login
    // state deliberately carry over.
    View.Calls.clear();
    Wizard->Opened.clear();
    *Ui->Form = TScriptedPNGMessageForm();
    // The check follows at once, without serving the main queue in between, so the effect has to
    // be there when the handler returns.
    row.act();
    row.check();
  }
}

TEST_F(MessageHandlersTest, WaitingNotificationsShowInOneWindowOrGoToTheLogWhileThereIsNone) {
  // No window: the hints are logged and leave the queue.
  HintManager().AddHint("Folder shared", "Docs", htInfo);
  // A hint without a title is logged as its text alone; the one above has a title and becomes
  // "Docs: Folder shared".
  HintManager().AddHint("Upload failed", "", htError);
  Controller->OnShowHintExMessage();
  EXPECT_EQ(0, HintManager().Count());
  EXPECT_EQ(1u, LogLinesWith("Notification: Docs: Folder shared"));
  EXPECT_EQ(1u, LogLinesWith("Notification: Upload failed"));

  // With the window layer's window: made once and slid in, then only
  // brought to the front; nothing happens while no hint waits.
  THintWindow window;
  int made = 0;
  bool open = false;
  // Finding answers null until creating has set open, which is how the controller learns whether a
  // window already exists.
  GUI().FindHintWindow = [&]() -> IHintWindow* { return open ? &window : nullptr; };
  GUI().CreateHintWindow = [&]() -> IHintWindow* {
    ++made;
    open = true;
    return &window;
  };
  // The queue was emptied by the log above, so this call must not even ask for a window.
  Controller->OnShowHintExMessage();
  EXPECT_EQ(0, made);
  HintManager().AddHint("Folder shared", "Docs", htInfo);
  Controller->OnShowHintExMessage();
  HintManager().AddHint("Another", "", htInfo);
  Controller->OnShowHintExMessage();
  EXPECT_EQ(1, made);
  EXPECT_EQ(1, window.Animated);
  // Two calls with a hint waiting give one window made, one slide-in and two moves to the front.
  EXPECT_EQ(2, window.Fronted);
  EXPECT_EQ(2, HintManager().Count()) << "the window takes them itself";
}

}  // namespace

namespace {

// The question with a folder field: records what it was given; the test
// answers through its callback.
class TDirForm : public IPNGMessageFormWithDir {
 public:
  void SetMessage(const std::string&, const std::string&, const TMsgDlgButtons&, TClickCallBack, bool,
                  const std::string&) override {}
  void SetButtonCaption(TMsgDlgBtn, const std::string&) override {}
  // Returns at once without an answer, so the question stays open and the test can give the answer
  // later through CallBack.
  int ShowModal() override {
    ++ShownModal;
    return mrNone;
  }
  void Show() override {}
  void SetMessageForDir(const std::string& text, const std::string& caption, const std::string& path,
                        const TMsgDlgButtons& buttons, TClickCallBack callBack, bool, const std::string&) override {
    Text = text;
    Caption = caption;
    Path = path;
    Buttons = buttons;
    // The callback is kept beyond ShowModal and may be called more than once; the test does so
    // with Cancel and then with OK.
    CallBack = std::move(callBack);
  }
  // Answers with the folder it was given, as if the user had left the field alone.
  std::string GetPath() override { return Path; }
  std::string Text, Caption, Path;
  TMsgDlgButtons Buttons;
  TClickCallBack CallBack;
  int ShownModal = 0;
};

}  // namespace

TEST_F(MessageHandlersTest, AMissingFolderIsAskedForAndTheAnswerResumesTheApplication) {
  auto t = Translation();
  const std::string gone = FDataDir + "/Gone";
  auto folder = std::make_shared<TSyncFolder>();
  folder->ID = 41;
  folder->PCFolder = gone;
  folder->Name = "Gone";
  Sync().List.Add(folder);
  // Shared with the scripted interface, so the test can still read the form and call its callback
  // after SFolderMissing has returned.
  auto form = std::make_shared<TDirForm>();
  Ui->DirForm = form;

  // The question names the folder and starts at its old place.
  Desktop().Pause(true);
  Controller->SFolderMissing(41);
  EXPECT_EQ(1, form->ShownModal);
  EXPECT_EQ(t->SyncTranslation.folderNotFound, form->Caption);
  EXPECT_NE(std::string::npos, form->Text.find("'Gone'"));
  // The field starts at the lost folder's own path even though that directory was not created.
  EXPECT_EQ(gone, form->Path);
  EXPECT_EQ((TMsgDlgButtons{mbOK, mbCancel}), form->Buttons);
  // Calling an empty std::function throws, so the test stops here if no callback was handed over.
  ASSERT_TRUE(form->CallBack);

  // Cancel on a top-level folder ends its synchronisation; the application
  // goes on in every case and the window closes.
  EXPECT_EQ(2, form->CallBack(form.get(), mbCancel));
  // The application resumes as soon as the callback returns, without waiting for the worker that
  // removes the folder.
  EXPECT_FALSE(Desktop().GetPaused());
  // The folder goes on a worker (it takes the folder's task lock).
  for (int i = 0; i < 6000 && Sync().List.GetSFolder(int64_t{41}); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 6000 waits of 10 ms, about a minute, so this check decides
  // whether the folder really went.
  EXPECT_EQ(nullptr, Sync().List.GetSFolder(int64_t{41}));

  // An answer for a folder the engine has let go of meanwhile only resumes.
  Desktop().Pause(true);
  // The folder has left the list, though the test still holds the object. Even OK must then look
  // for nothing more: it closes the window and lifts the pause.
  EXPECT_EQ(2, form->CallBack(form.get(), mbOK));
  EXPECT_FALSE(Desktop().GetPaused());
}
