// The main window on Qt's offscreen platform: its message dispatch, the
// main-thread queue run from the Qt event loop, and the program starting
// and quitting.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controllers/uLoginController.h"
#include "controllers/uMainController.h"
#include "controllers/uPreferencesController.h"
#include "foundation/uLocalProc.h"
#include "foundation/uFormat.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "windows/qt/QtApplication.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/controllers/StandInProgramFixture.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "controllers/uGUI.h"
#include "windows/uSelectFoldersForm.h"
#include "windows/uWindowOpeners.h"
#include "tests/windows/TestApp.h"
#include "windows/uLoginForm.h"
#include "windows/uMainForm.h"
#include "windows/uProcessingForm.h"
#include "windows/uZTabViewMan.h"
#include <QAction>
#include <QSpinBox>
#include <QImage>
#include "desktop/uMyFonts.h"
#include <QToolBar>
#include <functional>

namespace {

// Qt needs the application object before the first widget, so the fixtures call this ahead of
// their own set-up.
platform::qt::TQtApplication& App() { return TestApp(); }

// Records which handler a message reached, with what.
class TRecordingController : public TMainController {
 public:
  // One line for each handler call, in the order they came: the handler's name, then its
  // arguments. The overrides do not call the base class, so none of the real controller's work
  // runs in these tests.
  std::vector<std::string> Got;
  void Add(std::string s) { Got.push_back(std::move(s)); }
  static std::string B(bool v) { return v ? "T" : "F"; }

  void OnSetProcessingStatusMessage(intptr_t show, uintptr_t status) override {
    Add("ProcessingStatus " + std::to_string(show) + " " + std::to_string(status));
  }
  void OnShowBalloonHintMessage(const std::string& text, uintptr_t kind) override {
    Add("BalloonHint " + text + " " + std::to_string(kind));
  }
  // to_string turns the byte into an int first, so it is written as a number; a text stream would
  // write it as a character.
  void OnAnimateTrayIconMessage(uint8_t v) override { Add("AnimateTrayIcon " + std::to_string(v)); }
  void OnShowSFolderStatusMessage(uintptr_t v) override { Add("ShowSFolderStatus " + std::to_string(v)); }
  void OnFillSpaceBarMessage() override { Add("FillSpaceBar"); }
  void OnOpenLoginFormMessage(uintptr_t page, const std::string& text) override {
    Add("OpenLoginForm " + std::to_string(page) + " '" + text + "'");
  }
  void OnShowAccountStatusMessage(uint8_t v) override { Add("ShowAccountStatus " + std::to_string(v)); }
  void OnUpdateActiveStatusMessage(uint8_t v) override { Add("UpdateActiveStatus " + std::to_string(v)); }
  void OnEnableActiveStatusTimerMessage(uint8_t v) override { Add("EnableActiveStatusTimer " + std::to_string(v)); }
  void OnSuggestUpdateMessage() override { Add("SuggestUpdate"); }
  void OnOpenProcessingFormMessage(uintptr_t a, intptr_t b) override {
    Add("OpenProcessingForm " + std::to_string(a) + " " + std::to_string(b));
  }
  void OnSetMoveProgressMessage(uintptr_t a, intptr_t b) override {
    Add("SetMoveProgress " + std::to_string(a) + " " + std::to_string(b));
  }
  void OnSetAnalyzeProgressMessage(uintptr_t a, intptr_t b) override {
    Add("SetAnalyzeProgress " + std::to_string(a) + " " + std::to_string(b));
  }
  void OnSyncFolderMissingMessage(int64_t id) override { Add("SyncFolderMissing " + std::to_string(id)); }
  void OnUpdateAnalysisStatusMessage(int64_t id) override { Add("UpdateAnalysisStatus " + std::to_string(id)); }
  void OnUpdateSFolderStatusMessage() override { Add("UpdateSFolderStatus"); }
  // The payload belongs to this call and is destroyed when it returns, so only whether one came is
  // recorded.
  void OnSetActionForDeleteOnServerMessage(std::unique_ptr<TMsgPayload> p) override {
    Add(std::string("SetActionForDeleteOnServer ") + (p ? "task" : "none"));
  }
  void OnShowHintExMessage() override { Add("ShowHintEx"); }
  void OnNeedVerificationMessage(bool v) override { Add("NeedVerification " + B(v)); }
  void OnChangeLanguageMessage() override { Add("ChangeLanguage"); }
  void OnShowMessUploadMessage() override { Add("ShowMessUpload"); }
  void OnShowMessDownloadMessage() override { Add("ShowMessDownload"); }
  void OnShowTasksFormMessage(uintptr_t v) override { Add("ShowTasksForm " + std::to_string(v)); }
  void OnInetStateChangedMessage(uintptr_t v) override { Add("InetStateChanged " + std::to_string(v)); }
  void OnNeedReloginMessage(intptr_t v) override { Add("NeedRelogin " + std::to_string(v)); }
  void OnVerifiedChangedMessage() override { Add("VerifiedChanged"); }
  void OnUploadStatusClick() override { Add("UploadStatusClick"); }
  void OnDownloadStatusClick() override { Add("DownloadStatusClick"); }
  void OnOtherStatusClick() override { Add("OtherStatusClick"); }
  void OnErrorStatusClick() override { Add("ErrorStatusClick"); }
  void OnProcessingStatusClick() override { Add("ProcessingStatusClick"); }
  void OnUnlinkClick() override { Add("UnlinkClick"); }
};

// Sends a left press and release straight to the widget, at a point just inside its corner,
// without going through the window system. The release reports no button as held, as Qt does for a
// real click.
void Click(QWidget* w) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

class MainFormTest : public RuntimeFixture {
 protected:
  // The application has to exist before a test body makes its TMainForm.
  void SetUp() override {
    App();
    RuntimeFixture::SetUp();
  }
};

TEST_F(MainFormTest, EachMainWindowMessageReachesItsOneHandler) {
  // Each row gives a message, the two halves of its argument and the line the controller should
  // record. Byte arguments keep only their low byte: 0x102 arrives as 2 and 0x201 as 1. Folder ids
  // are joined from two 32-bit halves: high 1 and low 2 give 1 * 4294967296 + 2 = 4294967298.
  struct {
    uint32_t msg;
    uintptr_t high;
    intptr_t low;
    const char* text;  // a text payload, or none
    const char* expected;  // "" when nothing runs
  } cases[] = {
      {MSG_SET_PROCESSING_STATUS, 30, 1, nullptr, "ProcessingStatus 1 30"},
      {MSG_SHOW_BALLOON_HINT, 3, 0, "done", "BalloonHint done 3"},
      {MSG_ANIMATE_TRAY_ICON, 0x102, 0, nullptr, "AnimateTrayIcon 2"},
      {MSG_SHOW_SFOLDER_STATUS, 1, 0, nullptr, "ShowSFolderStatus 1"},
      {MSG_FILL_SPACE_BAR, 0, 0, nullptr, "FillSpaceBar"},
      {MSG_OPEN_LOGIN_FORM, 8, 0, "/home/u/Brelvo", "OpenLoginForm 8 '/home/u/Brelvo'"},
      {MSG_OPEN_LOGIN_FORM, 0, 0, nullptr, "OpenLoginForm 0 ''"},
      {MSG_SHOW_ACCOUNT_STATUS, 1, 0, nullptr, "ShowAccountStatus 1"},
      {MSG_UPDATE_ACTIVE_STATUS, 0, 0, nullptr, "UpdateActiveStatus 0"},
      {MSG_ENABLE_ACTIVE_STATUS_TIMER, 0x201, 0, nullptr, "EnableActiveStatusTimer 1"},
      {MSG_SUGGEST_UPDATE, 0, 0, nullptr, "SuggestUpdate"},
      {MSG_OPEN_PROCESSING_FORM, 5, 1, nullptr, "OpenProcessingForm 5 1"},
      {MSG_SET_MOVE_PROGRESS, 3, 9, nullptr, "SetMoveProgress 3 9"},
      {MSG_SET_ANALYZE_PROGRESS, 1, 42, nullptr, "SetAnalyzeProgress 1 42"},
      {MSG_SYNC_FOLDER_MISSING, 1, 2, nullptr, "SyncFolderMissing 4294967298"},
      {MSG_UPDATE_ANALYSIS_STATUS, HighHalf(4294967297), LowHalf(4294967297), nullptr,
       "UpdateAnalysisStatus 4294967297"},
      {MSG_UPDATE_SFOLDER_STATUS, 0, 0, nullptr, "UpdateSFolderStatus"},
      {MSG_SET_ACTION_FOR_DELETE_ON_SERVER, 0, 0, "task", "SetActionForDeleteOnServer task"},
      {MSG_SHOW_HINT_EX, 0, 0, nullptr, "ShowHintEx"},
      {MSG_NEED_VERIFICATION, 0, 1, nullptr, "NeedVerification T"},
      {MSG_CHANGE_LANGUAGE, 0, 0, nullptr, "ChangeLanguage"},
      {MSG_SHOW_MESS_UPLOAD, 0, 0, nullptr, "ShowMessUpload"},
      {MSG_SHOW_MESS_DOWNLOAD, 0, 0, nullptr, "ShowMessDownload"},
      {MSG_SHOW_TASKS_FORM, 0, 0, nullptr, "ShowTasksForm 0"},
      {MSG_INET_STATE_CHANGED, 1, 2, nullptr, "InetStateChanged 1"},
      {MSG_NEED_RELOGIN, 0, 3, nullptr, "NeedRelogin 3"},
      {MSG_VERIFIED_CHANGED, 0, 2, nullptr, "VerifiedChanged"},
      // The window's own, and ids that are not the main window's.
      {MSG_SHOW_CONTEXT_MENU, 0, 0, "/a|/b|", ""},
      {MSG_CLOSE_TRAY_WINDOW, 0, 0, nullptr, ""},
      {0x402, 0, 0, nullptr, ""},
      {MSG_SET_PROGRESS, 50, 0, nullptr, ""},
      {MSG_SHOW_SEPARATION_INFO, 0, 0, nullptr, ""},
  };
  TMainForm form;
  TRecordingController controller;
  form.Controller = &controller;
  for (const auto& c : cases) {
    // Both ways of delivery must lead to the same handler. Got is read straight after the call
    // with no event loop between, so a posted message too must be handled before
    // PostMessageHandler returns.
    for (bool sent : {false, true}) {
      SCOPED_TRACE(std::to_string(c.msg) + (sent ? " sent" : " posted"));
      controller.Got.clear();
      // The call takes the payload over, so each round needs a new one.
      auto payload = c.text ? std::make_unique<TTextPayload>(c.text) : nullptr;
      if (sent)
        EXPECT_EQ(1, form.SendMessageHandler(c.msg, c.high, c.low, std::move(payload)));
      else
        EXPECT_TRUE(form.PostMessageHandler(c.msg, c.high, c.low, std::move(payload)));
      // An empty expectation still requires the call to report 1 or true: the window accepts the
      // message but passes nothing on to the controller.
      if (*c.expected)
        EXPECT_EQ(std::vector<std::string>{c.expected}, controller.Got);
      else
        EXPECT_TRUE(controller.Got.empty());
    }
  }
  // The controller was declared after the form and is therefore destroyed first. Clearing the
  // pointer keeps the form from holding a dangling one while it is being destroyed.
  form.Controller = nullptr;
}

TEST_F(MainFormTest, TheUnlinkLinkAsksTheControllerAndHidesWhileTheAccountIsUnlinked) {
  TMainForm form;
  TRecordingController controller;
  form.Controller = &controller;
  form.ShowAccountStatus(true);
  form.lUnlink->click();
  EXPECT_EQ(std::vector<std::string>{"UnlinkClick"}, controller.Got);
  form.SetUnlinkVisible(false);
  EXPECT_TRUE(form.lUnlink->isHidden());
  form.Controller = nullptr;
}

TEST_F(MainFormTest, TheStatusAreaShowsTheControllersLinesAndSendsTheirClicksBack) {
  TMainForm form;
  TRecordingController controller;
  form.Controller = &controller;
  form.SetTranslation();
  // isVisible is true only when all the parents are shown as well. The window is therefore shown
  // here, and the status page is brought to the front before the panel is expected to be visible.
  form.show();
  QApplication::processEvents();

  // A status line shows while it has a text; the details panel while one does.
  EXPECT_FALSE(form.pStatusDetails->isVisible());
  form.SetUploadStatusCaption("Uploading 2 files", " (10 KB/s)");
  form.SetErrorStatusCaption("1 error", "");
  form.SetAccountPageEnabled(true);
  form.ShowStatusPage();
  QApplication::processEvents();
  EXPECT_TRUE(form.GetStatusPageVisible());
  EXPECT_TRUE(form.pStatusDetails->isVisible());
  EXPECT_TRUE(form.lDownloadStatus->isHidden());
  // The result lists the lines that have a text, from top to bottom, each with a line feed before
  // it. The caption and its speed are joined into one line, and the empty download line leaves no
  // gap.
  EXPECT_EQ("\nUploading 2 files (10 KB/s)\n1 error", form.ValignStatuses());

  // Each line, the processing line and the busy picture send their click.
  form.SetOtherStatusCaption("Moving 3 items", "");
  form.SetDownloadStatusCaption("Downloading 1 file", "");
  // The processing line and the busy picture share one handler, so six clicks give its name twice
  // at the end.
  for (QWidget* w : std::initializer_list<QWidget*>{form.lUploadStatus, form.lDownloadStatus, form.lOtherStatus,
                                                    form.lErrorStatus, form.lProcessingStatus, form.ImageAnim})
    Click(w);
  EXPECT_EQ((std::vector<std::string>{"UploadStatusClick", "DownloadStatusClick", "OtherStatusClick",
                                      "ErrorStatusClick", "ProcessingStatusClick", "ProcessingStatusClick"}),
            controller.Got);
  EXPECT_EQ("Moving 3 items", form.GetOtherStatusCaption());

  // A text wider than the panel is cut to it, and never to more than 150
  // characters.
  form.SetUploadStatusCaption(std::string(400, 'x'), " (10 KB/s)");
  const QString shown = form.lUploadStatus->text();
  EXPECT_LE(shown.size(), 150);
  // The width is measured with the label's own font instead of comparing with a fixed text,
  // because how many characters fit depends on the fonts installed.
  EXPECT_LE(form.lUploadStatus->fontMetrics().horizontalAdvance(shown), form.pStatusDetails->width());
  EXPECT_TRUE(shown.startsWith("xxx"));

  // Empty texts hide the lines, and with them the panel.
  for (auto set : {&TMainForm::SetUploadStatusCaption, &TMainForm::SetDownloadStatusCaption,
                   &TMainForm::SetOtherStatusCaption, &TMainForm::SetErrorStatusCaption})
    (form.*set)("", "");
  EXPECT_FALSE(form.pStatusDetails->isVisible());
  EXPECT_EQ("", form.ValignStatuses());

  // The folder's line in its colour, the progress lines, the processing line.
  form.SetSFolderStatusData(TLabelData{"All files are up to date", 0xFFFF0000, ""});
  EXPECT_EQ(QString("All files are up to date"), form.lsFolderStatus->text());
  // The colour is written with its alpha first: 0xFFFF0000 has alpha ff and red ff, which gives
  // #ffff0000.
  EXPECT_NE(-1, form.lsFolderStatus->styleSheet().indexOf("#ffff0000"));
  form.SetAnalyzeProgressCaption("(indexing site items: 40%)");
  form.SetAnalyzeProgressVisible(true);
  form.SetMoveProgressCaption("(3/10)");
  form.SetMoveProgressVisible(true);
  EXPECT_TRUE(form.lAnalyzeProgress->isVisible());
  EXPECT_EQ(QString("(3/10)"), form.lMoveProgress->text());
  form.SetProcessingStatusCaption("Finishing");
  form.SetProcessingStatusVisible(true);
  EXPECT_TRUE(form.GetProcessingStatusVisible());
  EXPECT_EQ("Finishing", form.GetProcessingStatusCaption());

  // Without a linked folder: the line says so in grey, the account lines go.
  form.SetErrorStatusCaption("1 error", "");
  // True means here that no folder is set. The error line was given a text just before, so the
  // checks show that it gets hidden together with its panel.
  form.ShowSFolderStatus(true);
  EXPECT_EQ(QString::fromStdString(Translation()->SyncTranslation.statusNotSet), form.lsFolderStatus->text());
  EXPECT_TRUE(form.lErrorStatus->isHidden());
  EXPECT_FALSE(form.pStatusDetails->isVisible());
  form.ShowAccountStatus(false);
  EXPECT_TRUE(form.lUnlink->isHidden());
  EXPECT_EQ(QString::fromStdString(TMyProc::Format2(Translation()->SyncTranslation.mes2_, {"Brelvo"})),
            form.lLinked->text());

  // The busy picture turns while asked and stays in place when stopped.
  form.AnimateForm(true);
  EXPECT_TRUE(form.Animating());
  form.AnimateForm(false);
  EXPECT_FALSE(form.Animating());
  EXPECT_TRUE(form.ImageAnim->isVisible());
  form.Controller = nullptr;
}

TEST_F(MainFormTest, TheStatusLinesStackInsideTheirPanelAndFollowItsWidth) {
  TMainForm form;
  form.SetTranslation();
  form.resize(646, 632);
  form.ShowStatusPage();
  form.show();
  QApplication::processEvents();
  // Far too long for the panel, so the line has to be cut and its width follows the window, not
  // the text.
  const std::string longName(300, 'n');
  form.SetUploadStatusCaption("Uploading " + longName, " (10 KB/s)");
  form.SetOtherStatusCaption("Moving 3 items", "");
  form.SetErrorStatusCaption("1 error", "");
  // The download line is left out because it has no text. The lines that do have one close up:
  // each starts 5 pixels below the end of the one above it.
  QLabel* lines[] = {form.lUploadStatus, form.lOtherStatus, form.lErrorStatus};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(form.pStatusDetails->rect().contains(lines[i]->geometry())) << i;
    if (i) {
      EXPECT_EQ(lines[i]->y(), lines[i - 1]->y() + lines[i - 1]->height() + 5);
    }
  }
  EXPECT_TRUE(form.lUploadStatus->text().endsWith("..."));

  // A wider window gives the cut line more room.
  const int before = form.lUploadStatus->width();
  // The window grows by 254 pixels, from 646 to 900, and the cut line must gain more than 200 of
  // them. Events have to run before the new layout can be measured.
  form.resize(900, 632);
  QApplication::processEvents();
  EXPECT_GT(form.lUploadStatus->width(), before + 200);
  EXPECT_TRUE(form.pStatusDetails->rect().contains(form.lUploadStatus->geometry()));
}

TEST_F(MainFormTest, TheLoginWizardOpensOnItsStartPageAndEnablesNextOnlyForWholeEntries) {
  // The wizard reads the remembered login from the global options, so these must be in place
  // before it opens. They are taken out again at the end of the test.
  Runtime().Options.Set(std::make_unique<TUserOptions>());
  Options().Login = "ann@example.org";
  // The controller makes its window through this factory, so it must be set before Open is called.
  SetLoginFormFactory([](TLoginController& c) { return std::make_unique<TfLogin>(c); });
  TLoginController wizard;
  wizard.Open(lfpStart, "");
  auto* form = dynamic_cast<TfLogin*>(wizard.Form());
  ASSERT_NE(nullptr, form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(lfpStart, form->GetActivePage());
  EXPECT_TRUE(form->rbSignUp->isChecked()) << "signing up is offered first";
  EXPECT_TRUE(form->pngbBack->isHidden());
  EXPECT_TRUE(Desktop().GetPaused()) << "nothing synchronises while the wizard is open";

  // Logging in chosen: the login page, the remembered login offered.
  form->rbLogin->click();
  form->pngbNext->click();
  ASSERT_EQ(lfpLogin, form->GetActivePage());
  EXPECT_EQ("ann@example.org", form->GetLoginText());
  EXPECT_FALSE(form->GetComputerName().empty());
  EXPECT_FALSE(form->pngbNext->isEnabled()) << "no password yet";
  form->ePassword->setText("   ");
  EXPECT_FALSE(form->pngbNext->isEnabled()) << "blanks are no password";
  form->ePassword->setText("pw");
  EXPECT_TRUE(form->pngbNext->isEnabled());

  // The sign-up page wants all four entries; the computer name is shared.
  form->pngbBack->click();
  ASSERT_EQ(lfpStart, form->GetActivePage());
  form->rbSignUp->click();
  form->pngbNext->click();
  ASSERT_EQ(lfpSignUp, form->GetActivePage());
  EXPECT_EQ(form->eComputerNameLogin->text(), form->eComputerNameSignup->text());
  form->eFirstName->setText("Ann");
  form->eLastName->setText("Lee");
  form->eSignUpEmail->setText("ann@example.org");
  // First name, last name and address are filled in; only the password is missing.
  EXPECT_FALSE(form->pngbNext->isEnabled());
  form->eSignUpPassword->setText("pw");
  EXPECT_TRUE(form->pngbNext->isEnabled());
  form->eComputerNameSignup->setText("desk");
  EXPECT_EQ(QString("desk"), form->eComputerNameLogin->text());

  // An error with a line break shows on two lines in the page's status line.
  form->SetErrorText("first$NEW_LINE$second");
  EXPECT_EQ(QString("first\nsecond"), form->lProcessingStatus->text());
  EXPECT_FALSE(form->lProcessingStatus->isHidden());
  // The window goes first, while the factory and the options are still there. Opening the wizard
  // paused the program, so Resume restores the state that later tests expect.
  wizard.FreeForm();
  SetLoginFormFactory(nullptr);
  Desktop().Resume();
  Runtime().Options.Set(nullptr);
}

// The wizard's window with the run's controllers against the stand-in.
class WizardJourneyTest : public StandInProgramFixture {
 protected:
  void SetUp() override {
    App();
    StandInProgramFixture::SetUp();
    // The factory has to be set before the start-up runs, because the start-up opens the wizard
    // and with it the window.
    SetLoginFormFactory([](TLoginController& c) { return std::make_unique<TfLogin>(c); });
    // Started without a remembered login: the wizard opens on its start page.
    ASSERT_TRUE(RunStartUp({}));
    // The window does not have to exist yet when RunStartUp returns, so the tests begin only once
    // it does.
    ASSERT_TRUE(WaitFor([] { return GUI().Login->Form() != nullptr; }));
  }
  void TearDown() override {
    // The stop flag is raised before anything is taken down, so that running work can end. The
    // window is freed next, while the application and the controllers still exist.
    Desktop().stopProcess = true;
    // TearDown also runs after a SetUp that failed half-way, so the GUI or its login controller
    // may not exist.
    if (TGUI* gui = GUIOrNull(); gui && gui->Login) gui->Login->FreeForm();
    SetLoginFormFactory(nullptr);
    StandInProgramFixture::TearDown();
  }
  bool OnPage(TfLogin* form, TLoginFormPage page) {
    // No event loop runs in these tests, so both the main-thread queue and Qt's own events must be
    // served here; otherwise a step that finishes in the background would never change the page.
    // The result is false if the limit passes first.
    return platform::ProcessMainQueueUntil(
        [&] {
          QApplication::processEvents();
          return form->GetActivePage() == page;
        },
        30000);
  }
  // Signing up (the start page's first choice) as Bo with the four entries.
  void SignUpAsBo(TfLogin* form) {
    // A failed ASSERT leaves only this function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // so that the test stops as well.
    form->pngbNext->click();
    ASSERT_EQ(lfpSignUp, form->GetActivePage());
    form->eFirstName->setText("Bo");
    form->eLastName->setText("Berg");
    form->eSignUpEmail->setText("bo@example.org");
    form->eSignUpPassword->setText("Bo-pa55-word");
    form->pngbNext->click();
  }
};

// A relogin (the password was changed elsewhere): a wrong password is
// refused by the service and changes nothing stored; the right one ends it.
TEST_F(WizardJourneyTest, AReloginWithAWrongPasswordIsRefusedAndTheRightOneEndsIt) {
  // The state of an earlier session. The stored password is a marker for the checks below: it must
  // still be there after the refused try and be replaced after the accepted one.
  Options().Login = "ann@example.org";
  Options().Password = "old-digest";
  Account().SetLogin("ann@example.org");
  TLoginController& wizard = *GUI().Login;
  wizard.OpenForReLogin(rlRelogin, false);
  auto* form = dynamic_cast<TfLogin*>(wizard.Form());
  ASSERT_NE(nullptr, form);
  ASSERT_EQ(lfpLogin, form->GetActivePage());
  EXPECT_EQ(QString("ann@example.org"), form->eLogin->text());
  // A try is over when the window has closed (accepted) or the login field can be used again
  // (refused). The page cannot tell, as it is lfpLogin before and after a refusal. This relies on
  // Next disabling the field at once; otherwise the wait would end before the answer came.
  auto settled = [&] {
    return platform::ProcessMainQueueUntil(
        [&] {
          QApplication::processEvents();
          return !form->isVisible() || form->eLogin->isEnabled();
        },
        30000);
  };
  form->ePassword->setText("not-the-password");
  form->pngbNext->click();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(form->isVisible()) << "the wizard stays for another try";
  EXPECT_EQ(lfpLogin, form->GetActivePage());
  EXPECT_EQ(QString::fromStdString(Translation()->Errors.incorrectLoginOrPassword), form->lProcessingStatus->text());
  EXPECT_TRUE(form->ePassword->text().isEmpty()) << "the typed password does not stay";
  EXPECT_TRUE(TLoginController::GetNeedReLogin());
  EXPECT_EQ("old-digest", Options().Password) << "nothing stored from a refused try";

  form->ePassword->setText(TestPassword);
  form->pngbNext->click();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(TLoginController::GetNeedReLogin());
  EXPECT_EQ("ann@example.org", Options().Login);
  EXPECT_NE("old-digest", Options().Password);
}

TEST_F(WizardJourneyTest, SignsUpSetsTheFolderUpWelcomesAndOffersThePreviousInstallationNextTime) {
  const std::string folder = (FHome.Path() / "Synced").string();
  // The remembered place ends in "Synced". The set-up keeps the parent folder but puts "Brelvo" in
  // place of the last part, as the check of PCFolder below shows.
  Options().SyncFolder = folder;
  TLoginController& wizard = *GUI().Login;
  auto* form = dynamic_cast<TfLogin*>(wizard.Form());
  ASSERT_NE(nullptr, form);
  ASSERT_EQ(lfpStart, form->GetActivePage());

  ASSERT_NO_FATAL_FAILURE(SignUpAsBo(form));
  // A new computer: the installation type, then (custom) the folder's place.
  ASSERT_TRUE(OnPage(form, lfpInstallType)) << form->lProcessingStatus->text().toStdString();
  EXPECT_EQ("bo@example.org", Options().Login);
  EXPECT_TRUE(Options().RememberMe);
  EXPECT_TRUE(form->eSignUpPassword->text().isEmpty()) << "the password does not stay in the window";
  EXPECT_TRUE(form->pngbBack->isHidden()) << "no previous installation was offered";
  form->rbCustom->click();
  form->pngbNext->click();
  ASSERT_EQ(lfpFolder, form->GetActivePage());
  EXPECT_EQ(folder, form->GetFolderLocationText());
  EXPECT_FALSE(form->bChangeFolderLocation->isEnabled()) << "the default place is chosen";
  form->rbChooseWhereToPut->click();
  EXPECT_TRUE(form->bChangeFolderLocation->isEnabled());

  // The folder set up in the chosen place; the account has folders to
  // choose from; all of them, then the four welcome pages follow.
  form->pngbNext->click();
  ASSERT_TRUE(OnPage(form, lfpSelectFolders)) << form->lProcessingStatus->text().toStdString();
  EXPECT_FALSE(form->bSelectFolders->isEnabled()) << "every folder is chosen";
  // "Select..." opens the selective-sync dialog on the new folder, with the
  // new account's tree (its root alone); Cancel there changes nothing.
  InstallWindowOpeners(GUI(), nullptr);
  form->rbSelectFolders->click();
  ASSERT_TRUE(form->bSelectFolders->isEnabled());
  form->bSelectFolders->click();
  // A QPointer becomes null by itself when its object is deleted, which is how the test later sees
  // that the dialog is gone.
  QPointer<TfSelectFolders> dialog;
  // Opening the dialog gives the test no pointer to it, so it is looked for among the
  // application's top-level windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TfSelectFolders*>(w)) dialog = d;
  ASSERT_TRUE(dialog);
  // The tree is loaded while the dialog is already open. Its items may only be counted once the
  // controller is no longer busy.
  ASSERT_TRUE(platform::ProcessMainQueueUntil(
      [&] {
        QApplication::processEvents();
        return !dialog->Controller().InProcess();
      },
      30000));
  ASSERT_EQ(1, dialog->ctAccount->topLevelItemCount());
  EXPECT_EQ(Qt::Checked, dialog->ctAccount->topLevelItem(0)->checkState(0));
  dialog->bCancel->click();
  // Without a running event loop, processEvents leaves deferred deletions waiting, so they are
  // sent by hand. The loop ends as soon as the dialog is gone, after 20 rounds at the latest.
  for (int i = 0; i < 20 && dialog; ++i) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(dialog);
  form->rbAllFolders->click();
  form->pngbNext->click();
  ASSERT_TRUE(OnPage(form, lfpWizardPage1)) << form->lProcessingStatus->text().toStdString();
  ASSERT_EQ(1u, Sync().List.Count());
  EXPECT_EQ((FHome.Path() / "Brelvo").string(), Sync().List.Folders()[0]->PCFolder)
      << "the folder always bears the product's name";
  EXPECT_TRUE(Desktop().GetPaused()) << "the welcome pages' Finish resumes the program";
  EXPECT_EQ(QString::fromStdString(FormatText(Translation()->LoginForm.pageOf_, {1, 4})), form->lPage->text());
  EXPECT_TRUE(form->pngbBack->isHidden());
  // Three steps lead from welcome page 1 to page 4, where Finish takes the place of Next.
  for (int i = 0; i < 3; ++i) form->pngbNext->click();
  ASSERT_EQ(lfpWizardPage4, form->GetActivePage());
  EXPECT_TRUE(form->pngbNext->isHidden());
  EXPECT_FALSE(form->pngbFinish->isHidden());
  form->pngbBack->click();
  EXPECT_EQ(lfpWizardPage3, form->GetActivePage());
  form->pngbNext->click();
  form->lOpenFolder->setChecked(false);
  form->pngbFinish->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(Desktop().GetPaused());
  EXPECT_FALSE(Options().NewSyncOnStartup) << "the welcome pages come once";

  // Opened again and logged in with that account: this computer's previous
  // installation is offered, and a new set-up goes to the folder's place.
  wizard.Open(lfpStart, "");
  // The controller keeps its window after Finish and shows the same one again, so `form` is still
  // valid here.
  ASSERT_TRUE(form->isVisible());
  ASSERT_EQ(lfpStart, form->GetActivePage());
  form->rbLogin->click();
  form->pngbNext->click();
  form->eLogin->setText("bo@example.org");
  form->ePassword->setText("Bo-pa55-word");
  form->pngbNext->click();
  ASSERT_TRUE(OnPage(form, lfpPreviousInstall)) << form->lProcessingStatus->text().toStdString();
  EXPECT_NE(-1, form->lPIText1->text().indexOf("bo@example.org"));
  EXPECT_TRUE(form->rbRestoreSync->isChecked());
  EXPECT_TRUE(form->pngbBack->isHidden());
  form->rbSetUpNewSync->click();
  form->pngbNext->click();
  EXPECT_EQ(lfpInstallType, form->GetActivePage());
  EXPECT_FALSE(form->pngbBack->isHidden()) << "back to the previous installation";
}

// Another account signing in while the first one's folder syncs: the first
// account's sync ends before the data folder changes (its threads would
// otherwise go on writing into the new account's database), and what it
// stored stays for its next sign-in.
TEST_F(WizardJourneyTest, AnotherAccountSigningInEndsTheRunningSyncAndKeepsTheFirstAccountsData) {
  Options().SyncFolder = (FHome.Path() / "Synced").string();
  TLoginController& wizard = *GUI().Login;
  auto* form = dynamic_cast<TfLogin*>(wizard.Form());
  ASSERT_NE(nullptr, form);
  ASSERT_NO_FATAL_FAILURE(SignUpAsBo(form));
  ASSERT_TRUE(OnPage(form, lfpInstallType)) << form->lProcessingStatus->text().toStdString();
  // The standard installation skips the folder pages, so the first welcome page comes next.
  form->rbStandard->click();
  form->pngbNext->click();
  ASSERT_TRUE(OnPage(form, lfpWizardPage1)) << form->lProcessingStatus->text().toStdString();
  for (int i = 0; i < 3; ++i) form->pngbNext->click();
  form->lOpenFolder->setChecked(false);
  form->pngbFinish->click();
  ASSERT_EQ(1u, Sync().List.Count());
  // Copied now, because signing in with the other account replaces myUserDir.
  const std::string boDir = Desktop().Path.myUserDir;

  wizard.Open(lfpStart, "");
  form->rbLogin->click();
  form->pngbNext->click();
  form->eLogin->setText("ann@example.org");
  form->ePassword->setText(TestPassword);
  form->pngbNext->click();
  ASSERT_TRUE(OnPage(form, lfpInstallType)) << form->lProcessingStatus->text().toStdString();
  EXPECT_EQ(Desktop().AccountDir("ann@example.org"), Desktop().Path.myUserDir);
  EXPECT_EQ(0, Sync().List.Count()) << "the first account's folder no longer syncs";
  // The flag that ends running work must be down again after the change of account, or it would
  // stop the new account's work too.
  EXPECT_FALSE(Desktop().stopProcess) << "the new account's work may start";
  EXPECT_TRUE(std::filesystem::exists(boDir + "/sync.db")) << "the first account's data stays";
}

// The folder's set-up, step by step on the folder page: each place is
// checked (a "Brelvo" folder already there, a disk too small), Cancel
// changes nothing, and coming back to choose another place moves the one
// folder (removing only an empty folder the set-up itself made); a folder
// gone missing is made again. No file the user had is lost on the way.
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty text, so comparing the result with the expected
  // content also fails when the file is gone.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WizardJourneyTest, TheFolderSetUpChecksEachPlaceAndMovesTheOneFolder) {
  // Warnings are recorded and answered from the script instead of waiting for a person to click.
  TScopedUserInterface ui;
  TLoginController& wizard = *GUI().Login;
  auto* form = dynamic_cast<TfLogin*>(wizard.Form());
  ASSERT_NE(nullptr, form);
  form->rbLogin->click();
  form->pngbNext->click();
  form->eLogin->setText("ann@example.org");
  form->ePassword->setText(TestPassword);
  form->pngbNext->click();
  ASSERT_TRUE(OnPage(form, lfpInstallType)) << form->lProcessingStatus->text().toStdString();
  form->rbCustom->click();
  form->pngbNext->click();
  ASSERT_EQ(lfpFolder, form->GetActivePage());
  form->rbChooseWhereToPut->click();

  const std::string placeA = (FHome.Path() / "a").string(), placeB = (FHome.Path() / "b").string(),
                    placeC = (FHome.Path() / "c").string();
  // Place a already has a Brelvo folder with a file in it, while b and c are empty. Only a can
  // therefore bring the warning about a folder that is already there.
  fs::create_directories(placeA + "/Brelvo");
  std::ofstream(placeA + "/Brelvo/mine.txt") << "the user's own";
  fs::create_directories(placeB);
  fs::create_directories(placeC);
  auto tr = Translation();
  // The expected warnings are built from the same translation the program uses, so the test does
  // not depend on the language.
  const std::string tooSmall = TMyProc::Format2(tr->LoginForm.notEnoughSpace, {"", "Brelvo", "Brelvo"});
  const std::string taken = TTranslation::ReplaceNewLine(
      TMyProc::Format2(tr->LoginForm.mes1_, {"Brelvo", placeA, "Brelvo", "Brelvo"}));
  struct TStep {
    const char* Name;
    std::string Place;        // where the user puts the folder
    bool HugeAccount;         // the service reports more than the disk holds
    int Answer;               // to the warning, when one comes
    std::string Warning;      // the warning's text; empty: none
    TLoginFormPage Page;      // where the wizard then stands
    std::string FolderPath;   // the folder afterwards; empty: none made
  };
  // Each step starts from the folder and the page the one before it left, so their order must
  // stay. The first two are cancelled and make no folder, the third makes it in a, and the last
  // two move it to b and then to c.
  const TStep steps[] = {
      {"not enough space, cancelled", placeB, true, mrCancel, tooSmall, lfpFolder, ""},
      {"a Brelvo folder there, cancelled", placeA, false, mrCancel, taken, lfpFolder, ""},
      {"a Brelvo folder there, accepted", placeA, false, mrOk, taken, lfpSelectFolders, placeA + "/Brelvo"},
      {"moved to a free place", placeB, false, mrOk, "", lfpSelectFolders, placeB + "/Brelvo"},
      {"moved again", placeC, false, mrOk, "", lfpSelectFolders, placeC + "/Brelvo"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    // An accepted step ends on the page for selecting folders; Back leads to the folder page,
    // where another place can be entered.
    if (form->GetActivePage() == lfpSelectFolders) {
      form->pngbBack->click();
      ASSERT_EQ(lfpFolder, form->GetActivePage());
    }
    // The reported size is 2 to the power of 60: more than the disk holds, yet still within a
    // signed 64-bit number. The reply stays in force until ClearReplies below.
    if (step.HugeAccount) FSoap.SetReturn("getSharedDirSize", "1152921504606846976");
    const size_t dialogs = ui->Dialogs().size();
    // An answer is scripted even where no warning is expected. A dialog that comes anyway then
    // does not block the step, and the count of dialogs below reveals it.
    ui->Script(step.Answer);
    form->SetFolderLocationText(step.Place + "/Brelvo");
    form->pngbNext->click();
    // The page alone is not enough: a cancelled step ends on the folder page where it began, so
    // the condition would hold at once. Next being enabled again marks the end of the work.
    ASSERT_TRUE(platform::ProcessMainQueueUntil(
        [&] {
          QApplication::processEvents();
          return form->pngbNext->isEnabled() && form->GetActivePage() == step.Page;
        },
        30000))
        << form->lProcessingStatus->text().toStdString();
    // Takes the huge size back, so that the next step sees the account as it is.
    FSoap.ClearReplies();
    const std::vector<RMessageDlg> shown = ui->Dialogs();
    if (step.Warning.empty()) {
      EXPECT_EQ(dialogs, shown.size());
    } else {
      ASSERT_EQ(dialogs + 1, shown.size());
      EXPECT_EQ(step.Warning, shown.back().Text);
    }
    if (step.FolderPath.empty()) {
      EXPECT_EQ(0u, Sync().List.Count());
    } else {
      ASSERT_EQ(1u, Sync().List.Count()) << "one folder, moved";
      TSyncFolderPtr folder = Sync().List.Folders()[0];
      EXPECT_EQ(step.FolderPath, folder->PCFolder);
      EXPECT_TRUE(fs::is_directory(step.FolderPath));
      std::unique_ptr<TSyncTask> root = folder->GetRoot();
      ASSERT_TRUE(root);
      EXPECT_EQ(step.FolderPath, root->GetPath()) << "the root task moved with the row";
    }
    // This matters most in the fourth step, when the folder moves from a to b: the Brelvo folder
    // left behind in a was the user's and must stay, unlike the empty one that the fifth step
    // leaves in b.
    EXPECT_EQ("the user's own", ReadFile(placeA + "/Brelvo/mine.txt")) << "the user's folder is never removed";
  }
  EXPECT_FALSE(fs::exists(placeB + "/Brelvo")) << "the empty folder the set-up made is gone";

  // The folder goes missing: the missing page makes it again where asked.
  TSyncFolderPtr folder = Sync().List.Folders()[0];
  // The folder disappears without the program being told. The wizard is then opened directly on
  // its page for a missing folder, with the lost path.
  fs::remove_all(placeC + "/Brelvo");
  wizard.Open(lfpMissing, placeC + "/Brelvo");
  ASSERT_EQ(lfpMissing, form->GetActivePage());
  const size_t dialogs = ui->Dialogs().size();
  ui->Script(mrOk);
  form->pngbNext->click();
  ASSERT_TRUE(platform::ProcessMainQueueUntil(
      [&] {
        QApplication::processEvents();
        return fs::is_directory(placeC + "/Brelvo") && form->GetActivePage() != lfpMissing;
      },
      30000))
      << form->lProcessingStatus->text().toStdString();
  ASSERT_EQ(dialogs + 1, ui->Dialogs().size()) << "asked before making it";
  // The folder is made again under its existing entry; no second entry is added.
  EXPECT_EQ(1u, Sync().List.Count());
}

TEST_F(MainFormTest, TheQtEventLoopRunsTheMainThreadQueue) {
  // exec() by itself serves only Qt's events. The pump makes it run the program's main-thread
  // queue as well, without which the worker's two calls would never be carried out.
  platform::qt::TMainThreadPump pump(App());
  std::atomic<bool> onMain{false};
  std::thread worker([&] {
    // Synchronize comes before the queued quit, so onMain is set before the event loop ends.
    platform::Synchronize([&] { onMain = platform::IsMainThread(); });
    platform::Queue([] { QCoreApplication::quit(); });
  });
  // A bound, should the queue not be served.
  QTimer::singleShot(30000, &App(), [] { QCoreApplication::exit(1); });
  // quit() ends the loop with 0 and the timer with 1, so the result tells whether the queue was
  // served in time.
  EXPECT_EQ(0, App().exec());
  worker.join();
  EXPECT_TRUE(onMain);
}

TEST(BrelvoProgramTest, StartsOnTheOffscreenPlatformAndQuitsAsADuplicate) {
  TTempDir home;
  // The program runs as a process of its own, with a temporary home folder, so neither its
  // settings nor a crash can reach the test run.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // If execl fails it returns, and the child must then end at once instead of going on with the
  // tests as a second copy of the runner. Its exit code 127 fails the check for 0 below.
  if (pid == 0) {
    ::setenv("HOME", home.Str().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(BRELVO_PROGRAM, BRELVO_PROGRAM, "-open_sync_folder", "-is_duplicate", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With WNOHANG waitpid returns 0 while the child is still running. The parent can thus look
  // every 20 ms and give up after 60 seconds, where a plain wait could hang for good.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The child is killed and then waited for, so a failed test leaves neither a running process nor
  // a zombie behind.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not quit";
  }
  // A process ended by a signal has no exit code, so WEXITSTATUS may only be read after this
  // check.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

namespace {

// The main window with a preference controller over a set of options.
struct TPrefsScene {
  // The order of the members matters: prefs works directly on form and options, so it is declared
  // after them and destroyed before them.
  TMainForm form;
  TUserOptions options;
  int saves = 0;
  std::unique_ptr<TPreferencesController> prefs;
  std::function<void()> changePassword;

  TPrefsScene() {
    options.General.ShowBalloonHint = false;
    options.Proxy.UseProxy = true;
    options.Proxy.Server = "proxy.lan";
    options.Proxy.Port = 3128;
    options.Upload.ToLimitSpeed = true;
    // The options hold bytes per second while the page shows KB: 50 * 1024 appears as 50.
    options.Upload.MaxSpeed = 50 * 1024;
    TPreferencesEnv env;
    env.IsPremium = [] { return false; };
    // Counts the saves and reports success each time, so a test can tell whether anything was
    // saved.
    env.SaveOptions = [this] { return ++saves > 0; };
    env.IntegerText = [] { return std::string("integer"); };
    // The texts are fixed here, so a test can compare the exact hint in any language: the limits 5
    // and 32767 give "between 5 32767".
    env.BetweenText = [](int lo, int hi) { return "between " + std::to_string(lo) + " " + std::to_string(hi); };
    // The function is looked up at the time of the click, so a test can set changePassword after
    // the scene was made. Until then the link does nothing.
    env.ShowChangePassword = [this] {
      if (changePassword) changePassword();
    };
    prefs = std::make_unique<TPreferencesController>(form, options, env);
    // The form must know this controller before SetOptions fills the controls, since changes in
    // the controls go to the controller the form uses.
    form.PrefsOverride = prefs.get();
    form.SetTranslation();
    prefs->SetOptions();
  }
  // The form outlives prefs, so its pointer is cleared before prefs is destroyed.
  ~TPrefsScene() { form.PrefsOverride = nullptr; }
};

}  // namespace

TEST_F(MainFormTest, ThePreferencePagesShowTheOptionsAndKeepOnlyWhatIsValid) {
  TPrefsScene s;
  TMainForm& f = s.form;
  f.show();
  // Filled from the options; the password never shows in the clear.
  EXPECT_FALSE(f.cbShowBalloonHint->isChecked());
  EXPECT_TRUE(f.rbManualProxy->isChecked());
  EXPECT_FALSE(f.rbNoProxy->isChecked());
  EXPECT_EQ(QString("3128"), f.eProxyPort->text());
  EXPECT_EQ(QLineEdit::Password, f.eProxyPassword->echoMode());
  EXPECT_TRUE(f.cbULimitSpeedOn->isChecked());
  EXPECT_EQ(QString("50"), f.eUMaxSpeed->text());
  EXPECT_FALSE(f.ApplyButton()->isEnabled());
  EXPECT_TRUE(f.ApplyButton()->isHidden());  // OK applies

  // A change enables Apply; an invalid speed shows its page and the hint at
  // the field, and nothing is written.
  f.cbShowBalloonHint->click();
  EXPECT_TRUE(f.ApplyButton()->isEnabled());
  f.SetActivePage(mfpProxy);
  // The lowest speed allowed is 5, so 4 is refused. The proxy page (3) is in front at this moment,
  // and OK has to switch to the bandwidth page (2), where the wrong field is.
  f.eUMaxSpeed->setValue(4);
  f.OkButton()->click();
  EXPECT_EQ(2, f.CurrentPage());
  EXPECT_EQ(static_cast<QWidget*>(f.eUMaxSpeed), f.LastErrorControl);
  EXPECT_EQ("between 5 32767", f.LastErrorHint);
  // The check box held a valid change, but one wrong field holds back every change: nothing is
  // written and nothing is saved.
  EXPECT_FALSE(s.options.General.ShowBalloonHint);
  EXPECT_EQ(0, s.saves);

  // Valid: written, saved, the window closes (hidden).
  f.eUMaxSpeed->setValue(100);
  f.OkButton()->click();
  EXPECT_TRUE(s.options.General.ShowBalloonHint);
  // The 100 KB entered are stored as 102400 bytes.
  EXPECT_EQ(100 * 1024, s.options.Upload.MaxSpeed);
  EXPECT_EQ(1, s.saves);

  // The proxy choice is one of two; the user fields follow Authenticate.
  f.SetUseProxy(false);
  EXPECT_TRUE(f.rbNoProxy->isChecked());
  f.SetUseProxy(true);
  EXPECT_FALSE(f.rbNoProxy->isChecked());
  f.cbAuthenticate->setChecked(true);
  EXPECT_TRUE(f.eProxyUser->isEnabled());
  f.cbAuthenticate->setChecked(false);
  EXPECT_FALSE(f.eProxyUser->isEnabled());
}

TEST_F(MainFormTest, PagesSwitchByToolbarAndSubTabsButStayWhileASheetIsOpen) {
  TPrefsScene s;
  TMainForm& f = s.form;
  f.show();
  // Pairs each page with its place in the toolbar, so the test does not rely on the page constants
  // having the same values as the positions.
  const struct {
    TMainFormPage page;
    int item;
  } pages[] = {{mfpGeneral, 0}, {mfpAccount, 1}, {mfpBandwidth, 2}, {mfpProxy, 3}, {mfpMobile, 4}, {mfpAbout, 5}};
  for (const auto& p : pages) {
    f.SetActivePage(p.page);
    EXPECT_EQ(p.item, f.CurrentPage());
    EXPECT_TRUE(f.Toolbar()->actions()[p.item]->isChecked());
  }
  // The status page is the Account page's third sub-page.
  f.SetAccountPageEnabled(true);
  f.ShowStatusPage();
  EXPECT_TRUE(f.GetStatusPageVisible());
  // The Account page stays in front, but its first sub-page replaces the status page, which then
  // no longer counts as visible.
  f.AccountTabs->Change(0);
  EXPECT_FALSE(f.GetStatusPageVisible());
  // The window's height follows the page shown.
  f.SetActivePage(mfpGeneral);
  // Only a difference in height is checked, as the exact heights may vary with the fonts.
  const int general = f.height();
  f.SetActivePage(mfpAbout);
  EXPECT_NE(general, f.height());

  // The change-password link opens the sheet; meanwhile the toolbar keeps
  // its page.
  bool toolbarWasEnabled = true;
  int opened = 0;
  // Acts as the open sheet from within the link's click: the toolbar is disabled and its proxy
  // item is triggered. Disabling a toolbar does not disable its actions, so the trigger still
  // arrives and the form itself has to ignore it.
  s.changePassword = [&] {
    ++opened;
    f.Toolbar()->setEnabled(false);
    f.Toolbar()->actions()[3]->trigger();
    toolbarWasEnabled = f.Toolbar()->isEnabled();
    f.Toolbar()->setEnabled(true);
  };
  f.SetActivePage(mfpAccount);
  f.wlChangePassword->click();
  EXPECT_EQ(1, opened);
  EXPECT_FALSE(toolbarWasEnabled);
  EXPECT_EQ(1, f.CurrentPage());
  EXPECT_TRUE(f.Toolbar()->actions()[1]->isChecked());
}

TEST_F(MainFormTest, TheUsedSpaceBarShowsTheShareUsedAndWarnsOnceAtEightyPercent) {
  TScopedUserInterface ui;
  // FillSpaceBar takes its numbers from the global account, which must exist before Account() is
  // used.
  CreateGlobalAccount();
  TMainForm form;
  form.SetTranslation();
  TAccount& a = Account();
  a.premium = false;
  // Used are 1000 - 200 = 800 of 1000, which is exactly the 80 percent at which an account that is
  // not premium gets the warning.
  a.Space = 1000;
  a.FreeSpace = 200;
  form.FillSpaceBar(true);
  EXPECT_EQ(80, form.gSpace->value());
  EXPECT_TRUE(form.gSpaceText->text().startsWith("80.0% "));
  EXPECT_FALSE(form.gSpace->isHidden());
  EXPECT_TRUE(form.lShowLog->isHidden());
  EXPECT_EQ(1, ui->Form->ShownModal);
  form.FillSpaceBar(true);
  EXPECT_EQ(1, ui->Form->ShownModal);  // once per run

  // The space used would be 100 - 200, a negative number; the bar shows 0 instead.
  a.Space = 100;  // more free than the quota
  form.FillSpaceBar(true);
  EXPECT_EQ(0, form.gSpace->value());
  // With a quota of 0 there is no share to work out, so the text stays empty.
  a.Space = 0;
  form.FillSpaceBar(true);
  EXPECT_TRUE(form.gSpaceText->text().isEmpty());
  form.FillSpaceBar(false);
  EXPECT_TRUE(form.gSpace->isHidden());
}

namespace {
// A font set whose fonts differ in size, so each control shows which it took.
class TSizedFonts : public IFonts {
 public:
  TFont control{"DejaVuSans", 11, 0}, bold{"DejaVuSans", 12, fsBold}, text{"DejaVuSans", 9, 0},
      small{"DejaVuSans", 7, 0};
  // The pointers lead into this object, so they are valid only as long as the font set lives. A
  // getter returning null means that the set has no such font.
  const TFont* GetBoldControlFont() override { return &bold; }
  const TFont* GetControlFont() override { return &control; }
  const TFont* GetErrorFont() override { return nullptr; }
  const TFont* GetHeaderFont() override { return nullptr; }
  const TFont* GetLoginButtonFont() override { return nullptr; }
  const TFont* GetProcessFont() override { return nullptr; }
  const TFont* GetSmallSysFont() override { return &small; }
  const TFont* GetBoldSmallSysFont() override { return nullptr; }
  const TFont* GetTextFont() override { return &text; }
  const TFont* GetBoldTextFont() override { return nullptr; }
  const TFont* GetWizardTextFont() override { return nullptr; }
};
}  // namespace

TEST_F(MainFormTest, TheWindowTakesTheProgramsFontSetAndKeepsItsOwnWithoutOne) {
  // The font set is shared by the whole process, so the current one is kept and put back at the
  // end for the tests that follow.
  const std::shared_ptr<IFonts> before = AppFonts();
  SetAppFonts(nullptr);
  TMainForm form;
  const double plain = form.eProxyServer->font().pointSizeF();
  form.SetFonts();
  EXPECT_EQ(plain, form.eProxyServer->font().pointSizeF());

  SetAppFonts(std::make_shared<TSizedFonts>());
  form.SetFonts();
  const struct {
    const char* name;
    double size;
    bool bold;
  } cases[] = {{"cbUseSSL", 11, false},   {"eProxyServer", 11, false}, {"bAccount", 11, false},
               {"lState", 12, true},      {"lName", 12, true},         {"lShowLog", 11, false},
               {"lFolderLocation", 9, false}, {"lProcessingStatus", 9, false}, {"lCopyright", 7, false},
               {"lBlog", 7, false},       {"bCheckForUpdates", 9, false}};
  for (const auto& c : cases) {
    // The controls are found by their object names, so a name changed in the form shows up only
    // when this test runs, not when it is compiled.
    auto* w = form.findChild<QWidget*>(c.name);
    ASSERT_NE(nullptr, w) << c.name;
    EXPECT_EQ(c.size, w->font().pointSizeF()) << c.name;
    EXPECT_EQ(c.bold, w->font().bold()) << c.name;
  }
  EXPECT_EQ(11, form.OkButton()->font().pointSizeF());
  EXPECT_EQ(QColor(0, 0, 255), form.lShowLog->palette().color(QPalette::WindowText));
  SetAppFonts(before);
}

TEST_F(MainFormTest, TheFileMenuGetsAPictureForEachCommandButThePlainAndPremiumOnes) {
  TMainForm form;
  // Each new picture is compared with all the earlier ones, so in the end every pair has been
  // checked for a difference.
  std::vector<QImage> seen;
  for (TMenuBitmap kind : {bmpContext, bmpCopyUrl, bmpLink, bmpProperties, bmpShared, bmpTwitter, bmpHelp,
                           bmpPremium, bmpFacebook, bmpFVersion}) {
    QPixmap bitmap(16, 16);
    // The bitmap starts out fully transparent, so each pixel with an alpha above 0 was painted by
    // the call.
    bitmap.fill(Qt::transparent);
    // It starts as true, so for the two kinds without a picture the call itself has to set it to
    // false.
    bool has = true;
    form.OnGetMenuBitmap(nullptr, kind, bitmap, has);
    const bool none = kind == bmpContext || kind == bmpPremium;
    EXPECT_EQ(!none, has) << int(kind);
    if (none) continue;
    const QImage image = bitmap.toImage();
    EXPECT_EQ(QSize(16, 16), image.size()) << int(kind);
    int painted = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    // At least 11 of the 256 pixels must be painted, which rules out a picture that is almost
    // empty.
    EXPECT_GT(painted, 10) << int(kind);
    for (const QImage& other : seen) EXPECT_NE(other, image) << int(kind) << " looks like another item";
    seen.push_back(image);
  }
  // Without a bitmap to fill nothing changes.
  QPixmap none;
  bool has = true;
  // In the loop above this same kind set `has` to false. That it stays true here shows that the
  // call left everything alone because of the null bitmap.
  form.OnGetMenuBitmap(nullptr, bmpPremium, none, has);
  EXPECT_TRUE(has);
  EXPECT_TRUE(none.isNull());
}

TEST_F(MainFormTest, TheProcessingLineInvitesAClickOnlyAwayFromTheStatusPage) {
  TMainForm form;
  form.SetTranslation();
  form.show();
  form.SetProcessingStatusCaption("Analysing");
  form.SetProcessingStatusVisible(true);
  // No pointer moves on the offscreen platform, so hovering is played by sending the enter and
  // leave events directly.
  auto enter = [](QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(w, &e);
  };
  auto leave = [](QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
  };
  // cursor() also reports a cursor inherited from the parent. The WA_SetCursor attribute tells
  // whether the widget has one of its own, so both are checked.
  auto hand = [](QWidget* w) {
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
  };
  form.SetAccountPageEnabled(true);
  form.ShowStatusPage();
  ASSERT_TRUE(form.GetStatusPageVisible());
  // A braced list needs a single element type, hence the casts to QWidget*.
  for (QWidget* w : {static_cast<QWidget*>(form.lProcessingStatus), static_cast<QWidget*>(form.ImageAnim)}) {
    enter(w);
    EXPECT_FALSE(hand(w)) << w->objectName().toStdString();
    EXPECT_FALSE(w->font().underline()) << w->objectName().toStdString();
    leave(w);
  }

  form.SetActivePage(mfpGeneral);
  ASSERT_FALSE(form.GetStatusPageVisible());
  enter(form.lProcessingStatus);
  EXPECT_TRUE(hand(form.lProcessingStatus));
  EXPECT_TRUE(form.lProcessingStatus->font().underline());
  enter(form.ImageAnim);
  EXPECT_TRUE(hand(form.ImageAnim));
  EXPECT_FALSE(form.ImageAnim->font().underline()) << "the picture only shows the hand";
  // Leaving must remove the widget's own cursor altogether, not just set an arrow: the attribute
  // has to be cleared, so that the widget follows its parent again.
  for (QWidget* w : {static_cast<QWidget*>(form.lProcessingStatus), static_cast<QWidget*>(form.ImageAnim)}) {
    leave(w);
    EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor)) << w->objectName().toStdString();
    EXPECT_FALSE(w->font().underline()) << w->objectName().toStdString();
  }
}
