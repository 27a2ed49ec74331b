// The login wizard's controller with a fake window: the page graph as a
// table, the buttons each page shows, Enter, the login error kinds, the
// relogin's account check, and the language saved into the options file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/uLoginController.h"
#include "model/uAccount.h"
#include "foundation/uFormat.h"
#include "foundation/uParamList.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace {

// The window as the controller sees it: it keeps what it is told and runs
// the page set-up after every page change, as the window does.
class TFakeLoginForm : public ILoginForm {
 public:
  explicit TFakeLoginForm(TLoginController& c) : FController(c) {}
  void SetActivePage(TLoginFormPage page) override {
    // Setting the page already shown does nothing, so Pages lists changes, not calls, and the page
    // set-up runs once per change.
    if (page == Page) return;
    // Page is stored before the controller is called back, so a GetActivePage from inside the page
    // set-up already answers with the new page. If the set-up asks for that same page again, the
    // guard above ends the recursion.
    Page = page;
    Pages.push_back(page);
    FController.OnLoginPageChange();
  }
  void SetActivePageIndex(TLoginFormPage page) override { SetActivePage(page); }
  TLoginFormPage GetActivePage() override { return Page; }
  std::string GetLoginText() override { return Login; }
  void SetLoginText(const std::string& t) override { Login = t; }
  std::string GetPasswordText() override { return Password; }
  void SetPasswordText(const std::string& t) override { Password = t; }
  std::string GetComputerName() override { return Computer; }
  void SetComputerName(const std::string& t) override { Computer = t; }
  std::string GetFolderLocationText() override { return Folder; }
  void SetFolderLocationText(const std::string& t) override { Folder = t; }
  std::string GetMissingFolderLocationText() override { return Missing; }
  void SetMissingFolderLocationText(const std::string& t) override { Missing = t; }
  void SetErrorText(const std::string& t) override { Error = t; }
  void SetNextButtonEnabled(bool v) override { NextEnabled = v; }
  bool GetNextButtonEnabled() override { return NextEnabled; }
  void SetBackButtonEnabled(bool v) override { BackEnabled = v; }
  void SetResendConfirmationVisible(bool v) override { Resend = v; }
  void SetNoAccountVisible(bool v) override { NoAccount = v; }
  void StartAnimate() override { Busy = true; }
  void StopAnimate() override { Busy = false; }
  void SetProcessingStatusText(const std::string&) override {}
  void SetProcessingStatusVisible(bool) override {}
  void SetEnabled(bool) override {}
  std::string GetSignUpEmailText() override { return Email; }
  std::string GetSignUpPasswordText() override { return SignUpPassword; }
  void SetSignUpPasswordText(const std::string& t) override { SignUpPassword = t; }
  std::string GetFirstNameText() override { return First; }
  std::string GetLastNameText() override { return Last; }
  void SetToLogin(bool) override {}
  void SetToRestore(bool) override {}
  void SetToStandard(bool) override {}
  void SetToDefaultFolder(bool) override {}
  void SetToAllFolders(bool) override {}
  void SetPreviousInstallText(const std::string&) override {}
  void SetPageCaption(const std::string& t) override { Caption = t; }
  void SetBackButtonVisible(bool v) override { BackVisible = v; }
  void SetNextButtonVisible(bool v) override { NextVisible = v; }
  void SetFinishButtonVisible(bool v) override { FinishVisible = v; }
  void SetFinishButtonEnabled(bool) override {}
  bool GetOpenFolderChecked() override { return false; }
  void Show() override { Visible = true; }
  void Hide() override { Visible = false; }
  bool GetVisible() override { return Visible; }

  // The fake starts on lfpStart, so a first SetActivePage(lfpStart) counts as no change: it leaves
  // Pages empty and does not call the controller.
  TLoginFormPage Page = lfpStart;
  std::vector<TLoginFormPage> Pages;
  std::string Login, Password, Computer, Folder, Missing, Error, Email, SignUpPassword, First, Last, Caption;
  bool NextEnabled = true, BackEnabled = true, Resend = false, NoAccount = true, Busy = false;
  bool BackVisible = false, NextVisible = true, FinishVisible = false, Visible = false;

 private:
  TLoginController& FController;
};

// Googletest builds a new fixture for every test, so Wizard, Form and the scripted interface start
// afresh; within one test they are shared by all its steps.
class LoginWizardTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  // The account and the options are put in place before the controllers start, and the factory
  // comes last, so a window made through it finds all of them ready.
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateGlobalAccount();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    StartControllers();
    // The factory gives the window away and keeps a plain pointer to it for the checks. Form stays
    // null until a wizard really asks for a window, which the tests use to prove that none was
    // made.
    SetLoginFormFactory([this](TLoginController& c) {
      auto form = std::make_unique<TFakeLoginForm>(c);
      Form = form.get();
      return form;
    });
  }
  // The window goes first, while the options, the account and the controllers it may reach through
  // the wizard still exist. The rest is then undone roughly in the reverse order of SetUp.
  void TearDown() override {
    Wizard.FreeForm();
    SetLoginFormFactory(nullptr);
    // Opening the wizard can leave the desktop paused, as the start page test checks, so the pause
    // is lifted before the controllers stop.
    Desktop().Resume();
    StopControllers();
    Runtime().Options.Set(nullptr);
    RuntimeFixture::TearDown();
  }
  // The window open on the page, Next and Back in their resting state.
  void OpenOn(TLoginFormPage page) {
    Wizard.Open(page, "");
    // A fatal assertion returns from this helper, which keeps the next line from using a null
    // Form.
    ASSERT_NE(nullptr, Form);
    // This has an effect only when Open left the window on another page; otherwise the fake
    // ignores it.
    Form->SetActivePage(page);
  }

  TLoginController Wizard;
  TFakeLoginForm* Form = nullptr;
  TScopedUserInterface Ui;
};

enum TClick { Next, Back };

// All rows run through one wizard and one set of options, so whatever an earlier row may have
// changed is set again at the top of the loop. A new row that depends on further state must set
// that there as well.
TEST_F(LoginWizardTest, NextAndBackFollowThePageGraph) {
  struct Case {
    TLoginFormPage from;
    TClick click;
    bool choice;  // the page's first radio button
    TLoginFormPage to;
    bool backVisible;  // on the page reached
  };
  // The expected Back button depends on canRestore as well as on the page. Next from
  // lfpPreviousInstall reaches lfpInstallType with Back shown, because opening the former turned
  // canRestore on; Back from lfpFolder reaches the same page with Back hidden, because the flag
  // was still false.
  const Case cases[] = {
      {lfpStart, Next, true, lfpLogin, true},
      {lfpStart, Next, false, lfpSignUp, true},
      {lfpLogin, Back, true, lfpStart, false},
      {lfpSignUp, Back, true, lfpStart, false},
      {lfpPreviousInstall, Next, false, lfpInstallType, true},
      {lfpInstallType, Next, false, lfpFolder, true},
      {lfpInstallType, Back, true, lfpStart, false},  // no previous installation
      {lfpFolder, Back, true, lfpInstallType, false},
      {lfpSelectFolders, Back, true, lfpFolder, true},
      {lfpSelectFolders, Next, true, lfpWizardPage1, false},  // end of set-up: the welcome pages
      {lfpWizardPage1, Next, true, lfpWizardPage2, true},
      {lfpWizardPage3, Next, true, lfpWizardPage4, true},
      {lfpWizardPage4, Back, true, lfpWizardPage3, true},
      {lfpWizardPage2, Back, true, lfpWizardPage1, false},
      {lfpWizardPage4, Next, true, lfpWizardPage4, true},
      {lfpAccountType, Next, true, lfpAccountType, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.click == Next ? " Next" : " Back"));
    // Without this option the wizard opens no window on a welcome page, and the lfpWizardPage rows
    // would have nothing to click in.
    Options().NewSyncOnStartup = true;
    // Showing lfpPreviousInstall turns this flag on. Left on, it would spoil the later row that
    // expects Back from lfpInstallType to lead to lfpStart. It is cleared before OpenOn so that a
    // row opening lfpPreviousInstall can still turn it on.
    Wizard.canRestore = false;
    OpenOn(c.from);
    // One value goes to all three pairs of radio buttons, so a row need not say which pair its
    // page uses.
    Wizard.SetToLogin(c.choice);
    Wizard.SetToRestore(c.choice);
    Wizard.SetToStandard(c.choice);
    if (c.click == Next)
      Wizard.OnNextMouseUp();
    else
      Wizard.OnBackMouseUp();
    EXPECT_EQ(c.to, Form->Page);
    EXPECT_EQ(c.backVisible, Form->BackVisible);
    EXPECT_FALSE(Form->Busy) << "the page change ends the busy state";
    Form->Error.clear();
  }
}

TEST_F(LoginWizardTest, EachPageShowsItsButtons) {
  OpenOn(lfpPreviousInstall);
  // Nothing in the test sets the flag: showing the page did it, through OnLoginPageChange.
  EXPECT_TRUE(Wizard.canRestore);
  // The page is changed on the window itself, without a click on Next, so the checks see what the
  // page set-up alone does.
  Form->SetActivePage(lfpInstallType);
  EXPECT_TRUE(Form->BackVisible) << "back to the previous installation shown in this run";
  Form->SetActivePage(lfpWizardPage4);
  EXPECT_FALSE(Form->NextVisible);
  EXPECT_TRUE(Form->FinishVisible);
  // The expected caption is built from the same translated pattern with 4 and 4 filled in, so the
  // test holds in whatever language is loaded.
  EXPECT_EQ(FormatText(Translation()->LoginForm.pageOf_, {4, 4}), Form->Caption);
  Form->SetActivePage(lfpMissing);
  EXPECT_TRUE(Form->BackVisible) << "back disconnects the account";
  EXPECT_TRUE(Form->Caption.empty());
}

TEST_F(LoginWizardTest, EnterActsAsNextOnlyWhileNextIsEnabled) {
  OpenOn(lfpLogin);
  // Writing the fake's fields tells the controller nothing, so each edit is followed by
  // OnLoginChange, the call that recomputes the Next button.
  Form->Login = "   ";
  Form->Password = "pw";
  Wizard.OnLoginChange();
  ASSERT_FALSE(Form->NextEnabled) << "a login of blanks";
  Wizard.OnKeyDown(13);
  // The single entry is the opening on lfpLogin; a second one would mean that Enter had moved the
  // wizard on.
  EXPECT_EQ(std::vector<TLoginFormPage>{lfpLogin}, Form->Pages);
  EXPECT_FALSE(Form->Busy);

  // The computer name is filled once login and password are typed.
  Form->Login = "ann@example.org";
  // The name is emptied first, so finding text in it afterwards proves that OnLoginChange filled
  // it and not the opening of the page.
  Form->Computer.clear();
  Wizard.OnLoginChange();
  EXPECT_TRUE(Form->NextEnabled);
  EXPECT_FALSE(Form->Computer.empty());
}

TEST_F(LoginWizardTest, OpeningOnTheStartPageForgetsTheLoginAndWelcomePagesNeedTheirOption) {
  Options().RememberMe = true;
  Options().NewSyncOnStartup = false;
  // The option is off, so the call must end before the factory is asked and before RememberMe is
  // touched. The start page below then clears that same flag.
  Wizard.Open(lfpWizardPage1, "");
  EXPECT_EQ(nullptr, Form) << "no window at all";
  EXPECT_TRUE(Options().RememberMe);
  Wizard.Open(lfpStart, "");
  ASSERT_NE(nullptr, Form);
  EXPECT_TRUE(Form->Visible);
  EXPECT_FALSE(Options().RememberMe);
  EXPECT_TRUE(Desktop().GetPaused());
}

TEST_F(LoginWizardTest, EachLoginErrorKindShowsItsText) {
  OpenOn(lfpLogin);
  // The verification text names the address, and the controller takes it from the options, so it
  // has to be there before the first row.
  Options().Login = "ann@example.org";
  auto tr = Translation();
  struct Case {
    TFormErrorStatus status;
    std::string text;
    bool resend;
  };
  // The order of the rows matters. The first turns the resend offer on, the second expects it
  // untouched, and the third turns it off: true, true, false, false. With fesPassword moved to the
  // end, its expected true would fail.
  const Case cases[] = {
      {fesVerifyEmail, FormatText(tr->Errors.verifyEmailExt, {"ann@example.org"}), true},
      {fesPassword, tr->Errors.incorrectPassword2, true},  // the offer stays as it was
      {fesUserInactive, tr->Errors.UserInactive, false},
      {fesNone, "", false},
  };
  for (const Case& c : cases) {
    Wizard.SetFormErrorStatus(c.status);
    EXPECT_EQ(c.text, Form->Error);
    EXPECT_EQ(c.resend, Form->Resend);
    EXPECT_EQ(c.status, Wizard.formErrorStatus);
  }
  // A relogin opened for a changed password shows its kind at once.
  Wizard.OpenForReLogin(rlRelogin, false);
  EXPECT_EQ(tr->Errors.incorrectPassword2, Form->Error);
  EXPECT_EQ(lfpLogin, Form->Page);
}

TEST_F(LoginWizardTest, AReloginRefusesAnotherAccountsLogin) {
  // This is the linked account the relogin compares with; its login also fills the window's field,
  // as the first check shows.
  Account().SetLogin("ann@example.org");
  Wizard.OpenForReLogin(rlRelogin, true);
  ASSERT_NE(nullptr, Form);
  EXPECT_EQ("ann@example.org", Form->Login);
  Form->Login = "eve@example.org";
  Form->Password = "secret";
  Wizard.OnLoginChange();
  Wizard.OnNextMouseUp();
  // Searching for the address alone keeps the check free of the wording and the language of the
  // message.
  EXPECT_NE(std::string::npos, Form->Error.find("ann@example.org")) << "names the linked account: " << Form->Error;
  EXPECT_EQ("ann@example.org", Account().GetLogin()) << "the linked account stays";
  EXPECT_TRUE(Form->Visible);
  // The refusal must not count as a finished relogin: the need for one stays, the window stays
  // open and Next works again, so the user can correct the login.
  EXPECT_TRUE(TLoginController::GetNeedReLogin());
  EXPECT_FALSE(Form->Busy);
  EXPECT_TRUE(Form->NextEnabled);
}

TEST_F(LoginWizardTest, SavingTheLanguageKeepsTheOtherOptions) {
  TUserOptions& options = Options();
  options.Login = "ann@example.org";
  options.ComputerName();
  // The login has to be in the file before the language is saved, or there would be no other
  // option whose survival could be checked.
  ASSERT_TRUE(options.Save());
  Wizard.SaveLanguage("/langs/Deutsch.lng");
  std::ifstream in(options.FullFileName());
  std::stringstream text;
  text << in.rdbuf();
  // The raw text is searched as well, which pins the element's name and the path as written;
  // reading the file back would not notice a renamed element.
  EXPECT_NE(std::string::npos, text.str().find("<Current>/langs/Deutsch.lng</Current>")) << text.str();
  // A second object with the same name and path reads the file again, so the values compared below
  // come from the disk and not from the memory of the first.
  TUserOptions reread;
  reread.FileName = options.FileName;
  reread.Path = options.Path;
  reread.Load(TParamList());
  EXPECT_EQ("ann@example.org", reread.Login);
  EXPECT_EQ("/langs/Deutsch.lng", reread.Language.Current);
}

}  // namespace
