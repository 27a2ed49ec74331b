// The automation hook's commands as the main controller carries them out,
// and the switch that turns the hook on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uLog.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "sync/uSyncTester.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

class AutomationHookTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    StartControllers();
  }
  void TearDown() override {
    StopSyncTester();
    StopControllers();
    RuntimeFixture::TearDown();
  }
  std::vector<std::string> Params() const {
    std::vector<std::string> out;
    for (int i = 0; i < Controller->CmdParams().Count(); ++i) out.push_back(Controller->CmdParams()[i]);
    return out;
  }
  std::string HookFolder() const { return FDataDir + "/SyncTester"; }
};

TEST_F(AutomationHookTest, TheLoginCommandSetsSwitchesOnceAndReloadsTheOptions) {
  ASSERT_TRUE(RunStartUp({"-login=old@example.org"}));
  Controller->OnTestProc("SYNCTEST_LOGIN|-login=bob@example.org;-password=\"a secret\";-test");
  // The options hold the password for the sign-in; the switches keep no copy.
  EXPECT_EQ((std::vector<std::string>{"-login=bob@example.org", "-test"}), Params());
  EXPECT_EQ("bob@example.org", Options().Login);
  EXPECT_EQ("a secret", Options().Password);
  Controller->OnTestProc("SYNCTEST_LOGIN|-test");
  EXPECT_EQ(2, Controller->CmdParams().Count()) << "a bare switch is added once";
  // Without "|" the whole text is read: the command's own name is added.
  Controller->OnTestProc("SYNCTEST_LOGIN");
  EXPECT_TRUE(Controller->CmdParams().HasParam("SYNCTEST_LOGIN"));
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(0u, CountLinesWith(lines, "a secret"));
  EXPECT_EQ(1u, CountLinesWith(lines, "-password=***"));
}

TEST_F(AutomationHookTest, CloseEndsTheProgramThroughItsExitAndOtherTextsOnlyGoToTheLog) {
  ASSERT_TRUE(RunStartUp({}));
  for (const char* ignored : {"synctest_close_app", "CLOSE", "SYNCTEST_NOTHING"}) {
    Controller->OnTestProc(ignored);
    EXPECT_FALSE(Desktop().stopProcess) << ignored;
  }
  const int terminated = Platform->TerminateCount();
  Controller->OnTestProc("SYNCTEST_CLOSE_APP");
  EXPECT_TRUE(Desktop().stopProcess);
  EXPECT_TRUE(Desktop().exitProgram);
  EXPECT_TRUE(fs::exists(FDataDir + "/sync_close.pid")) << "the agent must not start it again";
  EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return Platform->TerminateCount() > terminated; }, 20000));
}

TEST_F(AutomationHookTest, TheHookIsOnOnlyWithItsSwitchAndItsFolderIsPrivate) {
  ASSERT_TRUE(RunStartUp({}));
  Controller->StartAutomationHook();
  EXPECT_FALSE(fs::exists(HookFolder()));
  StopControllers();

  StartControllers();
  ASSERT_TRUE(RunStartUp({SyncTesterSwitch}));
  Controller->StartAutomationHook();
  struct stat st {};
  ASSERT_EQ(0, ::stat(HookFolder().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  // Written under another name and renamed, as a command is dropped: the
  // hook takes any ".cmd" it sees, also one still being written.
  std::ofstream(HookFolder() + "/x.part") << "SYNCTEST_LOGIN|-test";
  fs::rename(HookFolder() + "/x.part", HookFolder() + "/x.cmd");
  EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return Controller->CmdParams().HasParam("-test"); }, 20000));
}

}  // namespace
