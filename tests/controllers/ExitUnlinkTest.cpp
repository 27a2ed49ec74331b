// The Exit command and the unlink of the account as the user gives them:
// the exit's question with its don't-ask box, the close button before and
// after an exit, and the unlink of an account signed in on the stand-in,
// which leaves the user's files and returns to the wizard's start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/uMacRegistry.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUserInterface.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/controllers/StandInProgramFixture.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = kStandInLogin;

class TRecordingWizard : public TLoginController {
 public:
  void Open(TLoginFormPage page, const std::string& location) override {
    Opened.push_back("Open " + std::to_string(page) + " '" + location + "'");
    TLoginController::Open(page, location);
  }
  std::vector<std::string> Opened;
};

class ExitUnlinkTest : public StandInProgramFixture {
 protected:
  void SetUp() override {
    StandInProgramFixture::SetUp();
    auto wizard = std::make_unique<TRecordingWizard>();
    Wizard = wizard.get();
    GUI().Login = std::move(wizard);
  }
  bool ExitAsked() { return Ui->Dialogs().size() > FDialogsBefore; }
  std::shared_ptr<IRegistry> Registry() { return InterfaceController().GetRegistry(); }

  TRecordingWizard* Wizard = nullptr;
  TScopedUserInterface Ui;
  size_t FDialogsBefore = 0;
};

TEST_F(ExitUnlinkTest, TheExitQuestionsDontAskBoxIsKeptWhateverTheAnswerAndTheNextExitDoesNotAsk) {
  ASSERT_TRUE(RunStartUp({}));
  Form.Visible = true;
  EXPECT_FALSE(Controller->OnCloseQuery()) << "before an exit the close button only hides";
  EXPECT_FALSE(Form.Visible);

  // No without the box: nothing happens, the next Exit asks again.
  Ui->Script(mrNo, false);
  Controller->OnExitMenuClick();
  ASSERT_EQ(1u, Ui->Dialogs().size());
  const RMessageDlg asked = Ui->Dialogs()[0];
  EXPECT_EQ(Translation()->Confirms.Exit, asked.Text);
  EXPECT_EQ("Brelvo", asked.Caption);
  EXPECT_EQ(mtConfirmation, asked.DlgType);
  EXPECT_EQ((TMsgDlgButtons{mbYes, mbNo}), asked.Buttons);
  EXPECT_EQ(mbNo, asked.DefaultButton);
  EXPECT_TRUE(asked.ShowDontAsk);
  EXPECT_EQ(Translation()->Common.dontshow, asked.DontAskMess);
  EXPECT_FALSE(Registry()->GetWithoutExitConfirm());

  // No with the box ticked: still running, but the choice is kept.
  Ui->Script(mrNo, true);
  Controller->OnExitMenuClick();
  EXPECT_EQ(2u, Ui->Dialogs().size());
  EXPECT_FALSE(Desktop().stopProcess);
  EXPECT_TRUE(Registry()->GetWithoutExitConfirm());

  // So the next Exit ends the program without asking.
  const int terminated = Platform->TerminateCount();
  Controller->OnExitMenuClick();
  EXPECT_EQ(2u, Ui->Dialogs().size());
  EXPECT_TRUE(Desktop().stopProcess);
  EXPECT_TRUE(Desktop().exitProgram);
  EXPECT_TRUE(fs::exists(FDataDir + "/sync_close.pid"));
  EXPECT_TRUE(WaitFor([&] { return Platform->TerminateCount() > terminated; }));
  EXPECT_TRUE(Controller->OnCloseQuery()) << "once exiting, the window may close";
}

TEST_F(ExitUnlinkTest, YesEndsTheProgramAndLeavesTheQuestionOn) {
  ASSERT_TRUE(RunStartUp({}));
  const int terminated = Platform->TerminateCount();
  Ui->Script(mrYes, false);
  Controller->OnExitMenuClick();
  EXPECT_TRUE(Desktop().exitProgram);
  EXPECT_FALSE(Registry()->GetWithoutExitConfirm());
  EXPECT_TRUE(WaitFor([&] { return Platform->TerminateCount() > terminated; }));
}

// A stop signal takes the Exit item's path without its question: the close
// flag keeps the agent from starting the program again. A second signal
// while that runs is left to the caller, which ends the loop at once.
TEST_F(ExitUnlinkTest, AStopSignalEndsTheProgramThroughItsExitWithoutAsking) {
  ASSERT_TRUE(RunStartUp({}));
  const int terminated = Platform->TerminateCount();
  EXPECT_TRUE(Controller->OnStopSignal());
  EXPECT_TRUE(Ui->Dialogs().empty());
  EXPECT_TRUE(Desktop().stopProcess);
  EXPECT_TRUE(Desktop().exitProgram);
  EXPECT_TRUE(fs::exists(FDataDir + "/sync_close.pid"));
  EXPECT_FALSE(Controller->OnStopSignal());
  EXPECT_TRUE(WaitFor([&] { return Platform->TerminateCount() > terminated; }));
}

TEST_F(ExitUnlinkTest, UnlinkAsksThenLeavesTheUsersFilesAndReturnsToTheWizardsStart) {
  const fs::path folder = FHome.Path() / "Synced";
  ASSERT_TRUE(RunStartUp({"-login=" + std::string(kLogin), "-password=" + std::string(TestPassword),
                          "-sync_folder=" + folder.string()}));
  ASSERT_TRUE(WaitFor([] {
    TSync* sync = SyncOrNull();
    return sync && sync->List.Count() == 1 && Desktop().GetAppStatus() == asNormal;
  }));
  std::ofstream(folder / "notes.txt") << "mine";
  const std::string accountDir = Desktop().Path.myUserDir;
  ASSERT_TRUE(fs::is_directory(accountDir));
  Wizard->Opened.clear();
  Form.Visible = true;

  // Cancel changes nothing.
  Ui->Script(mrCancel);
  Controller->OnUnlinkClick();
  ASSERT_EQ(1u, Ui->Dialogs().size());
  auto t = Translation();
  EXPECT_EQ(t->Confirms.breakSync + "\n" +
                TMyProc::Format2(t->SyncTranslation.mes3_, {"Brelvo", Sync().activeRootName}).substr(1),
            Ui->Dialogs()[0].Text);
  EXPECT_EQ((TMsgDlgButtons{mbOK, mbCancel}), Ui->Dialogs()[0].Buttons);
  EXPECT_FALSE(Desktop().stopProcess);
  EXPECT_TRUE(Desktop().loggedIn());

  Ui->Script(mrOk);
  Controller->OnUnlinkClick();
  EXPECT_TRUE(fs::exists(FDataDir + "/sync_close.pid"));
  ASSERT_TRUE(WaitFor([this] { return !Wizard->Opened.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"Open 0 ''"}, Wizard->Opened);
  EXPECT_FALSE(Form.Visible);
  EXPECT_FALSE(Desktop().loggedIn());
  EXPECT_FALSE(Desktop().stopProcess) << "new work may start";

  // The user's folder and file stay; the account's own data goes.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(accountDir); })) << [&] {
    std::string left;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(accountDir, ec)) left += e.path().string() + "\n";
    std::ifstream log(Desktop().Path.logFile);
    return left + "log:\n" + std::string(std::istreambuf_iterator<char>(log), {});
  }();
  TUserOptions reread;
  reread.Load(TParamList(std::vector<std::string>{}));
  EXPECT_TRUE(reread.Login.empty());
  EXPECT_TRUE(reread.Password.empty());
  EXPECT_TRUE(reread.SyncFolder.empty());
  EXPECT_TRUE(reread.NewSyncOnStartup);
  EXPECT_FALSE(reread.SignUp);
}

}  // namespace
