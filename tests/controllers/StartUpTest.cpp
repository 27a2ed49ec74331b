// The program's start-up as the main controller runs it once the main
// window exists, against the scripted desktop platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uParamList.h"
#include "model/uParamFiles.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "tests/support/FakeAppPlatform.h"
#include "model/uAccount.h"
#include "records/uModelServices.h"
#include "tests/support/RuntimeFixture.h"
#include "transfer/uTransfer.h"

namespace fs = std::filesystem;

namespace {

// TFakeMainForm reports this handle and SetUp registers the inbox under it. The two must agree, or
// messages posted to the main window would not reach Inbox.
constexpr uintptr_t kHandle = 4242;

// The main window's view: records what the controller asked of it.
class TFakeMainForm : public IMainForm {
 public:
  void Close() override { Calls.push_back("Close"); }
  int ShowModal() override { return 0; }
  void Show() override { Calls.push_back("Show"); }
  void Hide() override { Calls.push_back("Hide"); }
  uintptr_t GetHandle() override { return kHandle; }
  bool GetVisible() override { return false; }
  void SendToBack() override {}
  // std::to_string turns the bool into 1 or 0, so "FolderTimer1" means switched on and
  // "ActiveTimer0" switched off.
  void SetUpdateSFolderStatusTimerEnabled(bool v) override { Calls.push_back("FolderTimer" + std::to_string(v)); }
  void SetActiveStatusTimerEnabled(bool v) override { Calls.push_back("ActiveTimer" + std::to_string(v)); }
  void SetAvgSpeedCalcTimerEnabled(bool v) override { Calls.push_back("SpeedTimer" + std::to_string(v)); }
  void SetCheckSiteHistoryTimerInterval(int) override {}
  void SetCheckSiteHistoryTimerEnabled(bool) override {}
  void SetTranslation() override { Calls.push_back("SetTranslation"); }
  void SetControls(bool) override { Calls.push_back("SetControls"); }
  void SetFonts() override { Calls.push_back("SetFonts"); }
  void FindLangs() override { Calls.push_back("FindLangs"); }
  void SetActivePage(TMainFormPage) override {}
  std::vector<std::string> Calls;
};

// Keeps each message as "Msg:High:Low" and drops the payload. The lock lets a test read the record
// while a handler may still be adding to it from another thread.
class TInbox : public IPostMessageCallBack {
 public:
  bool PostMessageHandler(uint32_t Msg, uintptr_t High, intptr_t Low, std::unique_ptr<TMsgPayload>) override {
    std::lock_guard<std::mutex> g(FLock);
    Got.push_back(std::to_string(Msg) + ":" + std::to_string(High) + ":" + std::to_string(Low));
    return true;
  }
  std::vector<std::string> Copy() {
    std::lock_guard<std::mutex> g(FLock);
    return Got;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> Got;
};

// SetUp prepares the surroundings only; the main controller does not exist until a test calls
// Start. Flags, the executable's path and the installed calls must therefore be changed before
// Start to have an effect on it.
class StartUpTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // The flags are read at each call, not copied here, so a test may still change them after
    // SetUp.
    Platform->Running = [this](const std::string& name, int) { return Running(name); };
    // The account's calls, as the program's account installs them before
    // the start (these tests run without an account).
    InstallAccountCalls(&AccountCalls());
    SetGlobalInterfaceController(std::make_unique<TInterfaceController>());
    // Registered before any start, so that messages posted during OnFormCreate are caught too.
    InterfaceController().RegisterPostMessageHandler(kHandle, Inbox);
  }
  void TearDown() override {
    if (Controller) {
      // The order matters: OnFormDestroy first, then the main queue is served until no
      // active-status thread is counted, and only then is the controller released. Tests that have
      // already reset their controller skip this.
      Controller->OnFormDestroy();
      // The active-status thread ends and frees itself.
      EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().GetActiveStatuses == 0; }));
      Controller.reset();
    }
    FreeGlobalSync();
    SetTestData(nullptr);
    SetIniParams(nullptr);
    FreeFileTypes();
    SetGlobalInterfaceController(nullptr);
    RuntimeFixture::TearDown();
  }

  // The scripted world: which programs run besides this one.
  bool Running(const std::string& name) {
    // Only the agent is told apart by name; for any other name the answer is OtherInstanceRuns.
    if (name == "BrelvoAgent") return AgentRuns;
    return OtherInstanceRuns;
  }

  // Runs a whole start and returns what OnFormCreate returns, false when the start ended early.
  // The arguments are set before the controller is made and the event hook before OnFormCreate, so
  // events raised during the start are recorded, a pair as "Crash/Crash".
  bool Start(std::vector<std::string> args) {
    Platform->Args = std::move(args);
    Controller = std::make_unique<TMainController>();
    Controller->SendExceptionEvent = [this](const std::string& a, const std::string& b) {
      Events.push_back(a + "/" + b);
    };
    return Controller->OnFormCreate(&Form);
  }

  // The condition never holds, so the queue is served for the full time limit. That is what lets a
  // test claim that no message came, as there is nothing to wait for in that case.
  std::vector<std::string> Inboxed() {
    platform::ProcessMainQueueUntil([] { return false; }, 50);
    return Inbox->Copy();
  }

  TScopedAppPlatform Platform;
  bool AgentRuns = true;
  bool OtherInstanceRuns = false;
  TFakeMainForm Form;
  std::shared_ptr<TInbox> Inbox = std::make_shared<TInbox>();
  // Declared after Form and so destroyed before it, since the controller was given a pointer to
  // that form.
  std::unique_ptr<TMainController> Controller;
  std::vector<std::string> Events;
};

TEST_F(StartUpTest, ASecondInstanceOpensTheSyncFolderAndEndsBeforeTheEngines) {
  struct {
    const char* name;
    std::vector<std::string> args;
    // The second case leaves otherRuns false, so there the switches alone must end the program.
    bool otherRuns;
  } cases[] = {{"another instance runs", {}, true}, {"started as a duplicate", {"-open_sync_folder", "-is_duplicate"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OtherInstanceRuns = c.otherRuns;
    // Both rounds share one platform and its count runs on, so each round compares with the count
    // it began with.
    const int terminated = Platform->TerminateCount();
    EXPECT_FALSE(Start(c.args));
    EXPECT_EQ(terminated + 1, Platform->TerminateCount());
    EXPECT_EQ("Browse(/home/user/Brelvo)", Platform->Calls().back());
    EXPECT_EQ(nullptr, SyncOrNull());
    EXPECT_EQ(nullptr, DownloadOrNull());
    EXPECT_EQ(nullptr, OptionsOrNull());
    EXPECT_EQ("", Log().LogFileName()) << "the log file is not touched";
    EXPECT_TRUE(Inboxed().empty());
    // Each round ends its controller as TearDown does, because the next Start assigns a new one
    // over it. If the thread does not end, the assertion leaves the test before the reset.
    Controller->OnFormDestroy();
    ASSERT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().GetActiveStatuses == 0; }));
    Controller.reset();
  }
}

TEST_F(StartUpTest, WithoutTheAgentTheAgentBesideItIsStartedAndTheProgramEnds) {
  AgentRuns = false;
  const fs::path bin = FHome.Path() / "bin";
  fs::create_directories(bin);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // it is made executable.
  std::ofstream(bin / "BrelvoAgent") << "#!/bin/sh\n";
  fs::permissions(bin / "BrelvoAgent", fs::perms::owner_all);
  // The agent is expected in the directory of the program's own executable. Brelvo itself is never
  // created here; its path alone leads to bin/BrelvoAgent.
  Platform->Exe = (bin / "Brelvo").string();
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(std::vector<std::string>{(bin / "BrelvoAgent").string() + " -runFromContextMenu"}, Platform->Started());
  EXPECT_EQ(1, Platform->TerminateCount());
  EXPECT_EQ(nullptr, SyncOrNull());
}

// A call the layers below make upward that nobody installed would fail far
// from its cause: the start stops at once and names it.
TEST_F(StartUpTest, AStartWithoutTheAccountsCallsStopsAndNamesThem) {
  ModelServices().Account = nullptr;
  EXPECT_FALSE(Start({}));
  // Put back at once, so that the checks and TearDown run with the calls installed again.
  ModelServices().Account = &AccountCalls();
  EXPECT_EQ(nullptr, OptionsOrNull()) << "stopped before the options";
  EXPECT_EQ(1u, CountLinesWith(LogLines(), "The start stops: the account's calls are not installed"));
}

TEST_F(StartUpTest, AFirstStartMakesTheEnginesLoadsTheOptionsAndAsksForALogin) {
  EXPECT_TRUE(Start({"-CRASH"}));
  EXPECT_EQ(std::vector<std::string>{"Crash/Crash"}, Events) << "one Crash event, from a switch in any case";
  EXPECT_EQ(0, Platform->TerminateCount());
  EXPECT_NE(nullptr, SyncOrNull());
  EXPECT_NE(nullptr, DownloadOrNull());
  EXPECT_NE(nullptr, UploadOrNull());
  EXPECT_NE(nullptr, OptionsOrNull());
  EXPECT_NE(nullptr, FileTypes());
  EXPECT_EQ(FDataDir + "/errors.log", Log().LogFileName());
  EXPECT_EQ(FDataDir + "/temp", Desktop().Path.tempDir);
  EXPECT_FALSE(Desktop().loggedIn());
  // The whole list is compared, so the order counts and an additional Show, Hide or Close would
  // fail as well.
  EXPECT_EQ((std::vector<std::string>{"FolderTimer1", "ActiveTimer0", "SpeedTimer0", "FindLangs", "SetFonts",
                                      "SetTranslation", "SetControls"}),
            Form.Calls);
  // The request for the login form, with both parameters 0, must be the only message of a first
  // start.
  EXPECT_EQ(std::vector<std::string>{std::to_string(MSG_OPEN_LOGIN_FORM) + ":0:0"}, Inboxed());
}

TEST_F(StartUpTest, RunOnStartupIsStoredInTheOptions) {
  EXPECT_TRUE(Start({"-runOnStartup"}));
  EXPECT_TRUE(Options().General.RunOnWinStartup);
  // Read back from the disk, as the check above would also pass if the option were set in memory
  // and never saved.
  std::ifstream in(FDataDir + "/options.xml");
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, xml.find("RunOnWinStartup")) << xml;
  EXPECT_TRUE(Events.empty());
}

TEST_F(StartUpTest, TheMainFormIsNeededAndNamedWhenMissing) {
  Controller = std::make_unique<TMainController>();
  // The handle is asked for before OnFormCreate has supplied a form. Without ADD_FAILURE the test
  // would pass silently if nothing were thrown.
  try {
    Controller->GetHandle();
    ADD_FAILURE() << "no window yet";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Main form not found", e.what());
  }
  // Released here because OnFormCreate never ran; TearDown would otherwise call OnFormDestroy on
  // this controller.
  Controller.reset();
}

TEST(ParamListTest, SwitchesAreFoundByNameWithoutRegardToCase) {
  // A value is what follows the first "=", so "-Login=A=B" gives "A=B". "-sync_folder" is present
  // but empty, as "/home/x" is a separate argument and not its value.
  TParamList p({"-lng=de", "-CRASH", "-sync_folder", "/home/x", "-Login=A=B"});
  struct {
    const char* name;
    bool present;
    const char* value;
  } cases[] = {{"-lng", true, "de"},      {"-crash", true, ""},     {"-sync_folder", true, ""},
               {"-login", true, "A=B"},   {"-password", false, ""}, {"-lng=de", true, "de"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.present, p.HasParam(c.name));
    // The full text "-lng=de" is checked for presence only; the value in its row is not compared.
    if (std::string(c.name) != "-lng=de") {
      EXPECT_EQ(c.value, p.Value(c.name));
    }
  }
}

}  // namespace
