// The sign-in chain of the main controller against the stand-in: a
// remembered login, the command-line switches on a first run, wrong
// passwords and unverified addresses handed to the login wizard, and the
// silent sign-in after a relogin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/uMyProcLinks.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/controllers/StandInProgramFixture.h"
#include "tests/support/FrameFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = kStandInLogin;

// The wizard, recording how it was opened; the switches' set-up still runs.
class TRecordingWizard : public TLoginController {
 public:
  void Open(TLoginFormPage page, const std::string& location) override {
    Opened.push_back("Open " + std::to_string(page));
    TLoginController::Open(page, location);
  }
  void OpenForReLogin(TReloginType kind, bool force) override {
    Opened.push_back("ReLogin " + std::to_string(kind) + (force ? " forced" : ""));
  }
  std::vector<std::string> Opened;
};

class SignInChainTest : public StandInProgramFixture {
 protected:
  void SetUp() override {
    StandInProgramFixture::SetUp();
    FStand->AddFolder(FStand->RootId(), "Docs");
    auto wizard = std::make_unique<TRecordingWizard>();
    Wizard = wizard.get();
    GUI().Login = std::move(wizard);
  }

  // A remembered login, as a completed sign-in leaves it.
  void RememberLogin(const std::string& password) {
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    Options().RememberMe = true;
    Options().Login = kLogin;
    Options().Password = TMyProcLinks::passwordToMD5(password);
    ASSERT_TRUE(Options().Save());
    Runtime().Options.Set(nullptr);
  }

  bool Synchronising() {
    TSync* sync = SyncOrNull();
    return sync && sync->List.Count() == 1 && Desktop().GetAppStatus() == asNormal;
  }

  TRecordingWizard* Wizard = nullptr;
};

TEST_F(SignInChainTest, SwitchesOnAFirstRunSignInAndSetTheFolderUp) {
  const fs::path folder = FHome.Path() / "Synced";
  ASSERT_TRUE(RunStartUp({"-login=" + std::string(kLogin), "-password=" + std::string(TestPassword),
                          "-sync_folder=" + folder.string()}));
  ASSERT_TRUE(WaitFor([this] { return Synchronising(); }));
  EXPECT_EQ(std::vector<std::string>{"Open 0"}, Wizard->Opened);
  EXPECT_TRUE(Desktop().loggedIn());

  TSyncFolderPtr f = Sync().List.Folders().front();
  EXPECT_EQ(folder.string(), f->PCFolder);
  EXPECT_EQ(FStand->RootId(), f->ID);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(Desktop().Path.myUserDir + "/sync.db"));
  // The password in the clear went with the sign-in: the switch is gone and
  // the options hold its digest, as the store does.
  EXPECT_FALSE(Controller->CmdParams().HasParam("-password"));
  EXPECT_EQ(TMyProcLinks::passwordToMD5(TestPassword), Options().Password);

  // The next start signs in by itself: the login is remembered, the
  // password kept in the secret store and nowhere else.
  TUserOptions reread;
  reread.Load(TParamList(std::vector<std::string>{}));
  EXPECT_TRUE(reread.RememberMe);
  EXPECT_EQ(kLogin, reread.Login);
  EXPECT_EQ(TMyProcLinks::passwordToMD5(TestPassword), reread.Password);
  const std::string xml = ReadFile(FDataDir + "/options.xml");
  EXPECT_EQ(std::string::npos, xml.find(TestPassword));
  EXPECT_EQ(std::string::npos, xml.find(TMyProcLinks::passwordToMD5(TestPassword)));
  std::string stored;
  ASSERT_TRUE(TMyProcLinks::LoadStoredPassword(kLogin, stored));
  EXPECT_EQ(TMyProcLinks::passwordToMD5(TestPassword), stored);
  for (const std::string& line : LogLines()) EXPECT_EQ(std::string::npos, line.find(TestPassword)) << line;
}

TEST_F(SignInChainTest, ARememberedLoginSignsInAndStartsTheFoldersOfTheLastRun) {
  // The last run set the folder up.
  const fs::path folder = FHome.Path() / "Synced";
  ASSERT_TRUE(RunStartUp({"-login=" + std::string(kLogin), "-password=" + std::string(TestPassword),
                          "-sync_folder=" + folder.string()}));
  ASSERT_TRUE(WaitFor([this] { return Synchronising(); }));
  StopControllers();
  FreeGlobalDB();
  DBResetAll();
  Desktop().SetLoggedIn(false);

  StartControllers();
  auto wizard = std::make_unique<TRecordingWizard>();
  Wizard = wizard.get();
  GUI().Login = std::move(wizard);
  ASSERT_TRUE(RunStartUp({}));
  ASSERT_TRUE(WaitFor([this] { return Synchronising() && Desktop().loggedIn(); }))
      << SyncOrNull()->List.Count() << " folders, status " << Desktop().GetAppStatus() << ", logged in "
      << Desktop().loggedIn() << "\n" << ReadFile(FDataDir + "/errors.log");
  EXPECT_TRUE(Wizard->Opened.empty()) << "no wizard with a remembered login";
  EXPECT_EQ(folder.string(), Sync().List.Folders().front()->PCFolder);
}

// A computer that starts while the service is down waits for it with the
// remembered login instead of signing the user out.
TEST_F(SignInChainTest, AStartDuringADowntimeWaitsForTheServiceAndStaysSignedIn) {
  const fs::path folder = FHome.Path() / "Synced";
  ASSERT_TRUE(RunStartUp({"-login=" + std::string(kLogin), "-password=" + std::string(TestPassword),
                          "-sync_folder=" + folder.string()}));
  ASSERT_TRUE(WaitFor([this] { return Synchronising(); }));
  StopControllers();
  FreeGlobalDB();
  DBResetAll();
  Desktop().SetLoggedIn(false);

  StartControllers();
  auto wizard = std::make_unique<TRecordingWizard>();
  Wizard = wizard.get();
  GUI().Login = std::move(wizard);
  TDesktop& d = Desktop();
  d.Downtime = true;
  d.DowntimeMessage = "Back at noon";
  // The settings page, read again after each wait, tells that the service is
  // back; the calls then go to the stand-in again.
  const std::string soapHost = d.Server;
  d.Server = FService.Host();
  FService.SetSettingsPage(200, "downtime=0\n");
  auto post = AccountServices().PostMessage;
  AccountServices().PostMessage = [&d, soapHost, post](intptr_t h, uint32_t msg, intptr_t p1, intptr_t p2) {
    if (msg == MSG_SET_PROCESSING_STATUS && p1 == psCheckUpdate) d.Server = soapHost;
    return post(h, msg, p1, p2);
  };
  const int64_t before = FClock->TotalSleptMs();
  ASSERT_TRUE(RunStartUp({}));
  ASSERT_TRUE(WaitFor([this] { return (Synchronising() && Desktop().loggedIn()) || !Wizard->Opened.empty(); }));
  EXPECT_TRUE(Wizard->Opened.empty()) << "the user was asked to sign in again";
  EXPECT_TRUE(Desktop().loggedIn());
  EXPECT_GE(FClock->TotalSleptMs() - before, 10000) << "the downtime was waited out";
  TUserOptions reread;
  reread.Load(TParamList(std::vector<std::string>{}));
  EXPECT_TRUE(reread.RememberMe);
  EXPECT_EQ(kLogin, reread.Login);
}

struct TRefusal {
  const char* Says;
  std::function<void(fakeservice::TFakeUser&)> Change;
  std::string Password;
  std::string Opened;
};

class SignInRefusedTest : public SignInChainTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(SignInRefusedTest, HandsOverToTheWizardAndLeavesTheLocalDataAsTheyWere) {
  const TRefusal& c = GetParam();
  SCOPED_TRACE(c.Says);
  // Local data of an earlier run of this account.
  RememberLogin(c.Password);
  const fs::path db = FDataDir + "/" + kLogin + "/sync.db";
  fs::create_directories(db.parent_path());
  { std::ofstream(db) << "earlier data"; }
  std::string storedBefore;
  TMyProcLinks::LoadStoredPassword(kLogin, storedBefore);
  const std::string optionsBefore = ReadFile(FDataDir + "/options.xml");
  if (c.Change) {
    ASSERT_TRUE(FStand->ModifyUser(kLogin, c.Change));
  }
  Form.Visible = true;

  ASSERT_TRUE(RunStartUp({}));
  ASSERT_TRUE(WaitFor([this] { return !Wizard->Opened.empty(); }));
  EXPECT_EQ(std::vector<std::string>{c.Opened}, Wizard->Opened);
  EXPECT_FALSE(Form.Visible) << "the main window is hidden";
  EXPECT_FALSE(Desktop().loggedIn());
  EXPECT_EQ("earlier data", ReadFile(db));
  EXPECT_EQ(optionsBefore, ReadFile(FDataDir + "/options.xml"));
  std::string storedAfter;
  TMyProcLinks::LoadStoredPassword(kLogin, storedAfter);
  EXPECT_EQ(storedBefore, storedAfter);
  EXPECT_EQ(0, Sync().List.Count());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SignInRefusedTest,
    ::testing::Values(TRefusal{"wrong password", nullptr, "not-the-password", "ReLogin 2 forced"},
                      TRefusal{"unverified address", [](fakeservice::TFakeUser& u) { u.Verified = false; },
                               TestPassword, "ReLogin 3 forced"}));

TEST_F(SignInChainTest, ACompletedReloginSignsInAgainWithoutTheWizard) {
  RememberLogin("not-the-password");
  ASSERT_TRUE(RunStartUp({}));
  ASSERT_TRUE(WaitFor([this] { return !Wizard->Opened.empty(); }));
  ASSERT_EQ(std::vector<std::string>{"ReLogin 2 forced"}, Wizard->Opened);

  // The wizard took the right password and reports the relogin done.
  Account().SetPassword(TMyProcLinks::passwordToMD5(TestPassword));
  Options().SyncFolder = (FHome.Path() / "Synced").string();
  InterfaceController().PostMessage(kHandle, MSG_NEED_RELOGIN, 0, rlReloginComplete);
  ASSERT_TRUE(WaitFor([this] { return Desktop().loggedIn() && !Wizard->Opened.empty() &&
                                      Wizard->Opened.back() == "Open 6"; }));
  EXPECT_EQ(2u, Wizard->Opened.size()) << "no folder yet: the wizard's folder page, nothing before";
}

}  // namespace
