/*
 * Checks the application's central desktop object: the values it has on creation, its device id,
 * the stop flag, the user's folders, pausing and the thread that finishes running work. A second
 * fixture checks the decisions CheckIfRun takes at a start, where true means that this instance
 * quits and false that it goes on. Waits run on simulated time: a test installs a sleeper or a
 * fake clock, which adds up the milliseconds asked for, so the exact totals show how often the
 * code under test looked again. Calls to the system go to a fake platform that records them for
 * comparison.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

// Only the nine permission bits are returned. A path that cannot be read gives 0, so a folder that
// was not created fails the comparison with 0700.
unsigned ModeOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A sleeper that runs an action once a given amount of simulated time slept.
class TActingSleeper : public platform::ISleeper {
 public:
  TActingSleeper(int64_t afterMs, std::function<void()> action)
      : FAfter(afterMs), FAction(std::move(action)) {}
  // The action runs inside the wait of the code under test, on the same thread, so a status
  // changed here is what that code finds at its next look.
  void SleepMs(int64_t ms) override {
    Slept += ms;
    // The exchange empties FAction before the call, so the action runs at most once however long
    // the wait goes on. A null action leaves a sleeper that just measures.
    if (FAction && Slept >= FAfter) std::exchange(FAction, nullptr)();
  }
  int64_t Slept = 0;

 private:
  int64_t FAfter;
  std::function<void()> FAction;
};

// Holds the sleeper for one block. The destructor takes it out again also when an exception or a
// failed assertion leaves the block, so the next block starts without it.
class TScopedSleeper {
 public:
  explicit TScopedSleeper(std::shared_ptr<platform::ISleeper> s) { platform::SetSleeper(std::move(s)); }
  ~TScopedSleeper() { platform::SetSleeper(nullptr); }
};

}  // namespace

class DesktopTest : public RuntimeFixture {};

TEST_F(DesktopTest, CreationSetsTheFixedFormatsTheVersionAndTheDeviceId) {
  TDesktop& d = Desktop();
  EXPECT_EQ(d.FormatSettings.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(d.FormatSettings.LongDateFormat, "d MMMM yyyy");
  EXPECT_EQ(d.FormatSettings.ShortTimeFormat, "h:mm");
  EXPECT_EQ(d.FormatSettings.LongTimeFormat, "h:mm:ss");
  EXPECT_EQ(d.FormatSettings.DateSeparator, '.');
  EXPECT_EQ(d.FormatSettings.TimeSeparator, ':');
  EXPECT_EQ(d.FormatSettings.ThousandSeparator, '\0');
  EXPECT_EQ(d.wsdlType, wtJax);
  EXPECT_EQ(d.GetAppStatus(), asNormal);
  EXPECT_FALSE(d.loggedIn());
  EXPECT_FALSE(d.linked());
  EXPECT_FALSE(d.stopProcess.load());
  // With version 3.1, for example, the text is "!!!sync310!!:": both numbers follow each other
  // without a separator, then comes a fixed 0.
  EXPECT_EQ(d.signUpParam, "!!!sync" + std::to_string(d.Version.MajorVer) +
                               std::to_string(d.Version.MinorVer) + "0!!:");
  EXPECT_EQ(d.volumeSNMD5.size(), 32u);
  EXPECT_EQ(d.volumeSNMD5.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Two data folders on one computer are two computers to the service; one
// data folder stays the same computer from run to run.
TEST_F(DesktopTest, EachDataFolderAddsItsOwnLastingRandomValueToTheDeviceId) {
  // Each call builds a new TDesktop, as a new run of the program would, so an id that comes back
  // the same can only have come through the data folder.
  auto idOf = [](const std::string& dataDir) {
    fs::create_directories(dataDir);
    TDesktop d;
    d.Path.userDir = dataDir;
    d.AddInstallationId();
    return d.volumeSNMD5;
  };
  const std::string plain = Desktop().volumeSNMD5;
  const std::string first = idOf(FDataDir + "/one");
  const std::string second = idOf(FDataDir + "/two");
  EXPECT_NE(first, plain);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, idOf(FDataDir + "/one")) << "kept in the data folder";
  EXPECT_EQ(32u, first.size());
  // The mask drops everything but the permission bits, and the comparison is exact: the owner may
  // read and write, group and others have no access.
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(FDataDir + "/one/computer.id").permissions() & fs::perms::all);
}

TEST_F(DesktopTest, StopWritesTheCloseFlagInTheDataFolder) {
  fs::create_directories(FDataDir);
  const std::string flag = FDataDir + "/sync_close.pid";
  {
    // The flag file exists with text in it beforehand, so the size of 0 checked below shows that
    // the stop replaces an old flag and does not just leave it there.
    std::ofstream stale(flag);
    stale << "left over";
  }
  Desktop().SetLoggedIn(true);
  EXPECT_FALSE(CheckStopProcess(false, true));
  Desktop().SetStopProcess();
  EXPECT_TRUE(Desktop().stopProcess.load());
  EXPECT_TRUE(CheckStopProcess(false, false));
  ASSERT_TRUE(fs::exists(flag));
  EXPECT_EQ(fs::file_size(flag), 0u) << "the flag is created empty";
}

TEST_F(DesktopTest, StopWithoutADataFolderStillStopsAndLogsTheMissingFlag) {
  fs::create_directories(FDataDir);
  OpenLog();
  // The flag has no folder to go to. The stop has to hold all the same, the folder must not be
  // made for it, and the failure leaves exactly one log line.
  Desktop().Path.userDir = FDataDir + "/missing";
  Desktop().SetStopProcess();
  EXPECT_TRUE(Desktop().stopProcess.load());
  EXPECT_FALSE(fs::exists(FDataDir + "/missing"));
  EXPECT_EQ(CountLinesWith(LogLines(), "|||TDesktop.SetStopProcess|||"), 1u);
}

TEST_F(DesktopTest, UserPathCreatesPrivateFoldersAndDropsLeftOverParts) {
  const std::string parts = FDataDir + "/alice/incompleted";
  Desktop().SetUserPath("alice");
  EXPECT_EQ(Desktop().Path.myUserDir, FDataDir + "/alice");
  EXPECT_EQ(Desktop().Path.partsDir, parts);
  EXPECT_EQ(ModeOf(FDataDir), 0700u);
  EXPECT_EQ(ModeOf(FDataDir + "/alice"), 0700u);

  // A file in a subfolder makes sure the parts folder is removed with its whole content; removing
  // an empty folder would not be enough.
  fs::create_directories(parts + "/sub");
  std::ofstream(parts + "/sub/part.1") << "x";
  Desktop().SetUserPath("alice");
  EXPECT_FALSE(fs::exists(parts));
}

TEST_F(DesktopTest, PauseAndResume) {
  TDesktop& d = Desktop();
  d.Pause(true);
  EXPECT_EQ(d.GetAppStatus(), asPaused);
  EXPECT_TRUE(d.GetPaused());
  EXPECT_TRUE(d.lockResume.load());
  d.Resume();
  EXPECT_EQ(d.GetAppStatus(), asNormal);
  EXPECT_FALSE(d.lockResume.load());

  // Waiting for login or already paused: nothing changes, not even lockResume.
  d.SetAppStatus(asWaitForLogin);
  // lockResume is false since the Resume above, so finding it still false after Pause(true) proves
  // that the call left before setting it.
  d.Pause(true);
  EXPECT_EQ(d.GetAppStatus(), asWaitForLogin);
  EXPECT_FALSE(d.lockResume.load());
  d.SetAppStatus(asPaused);
  d.Pause(true);
  EXPECT_FALSE(d.lockResume.load());

  // Every status but normal counts as paused.
  for (TApplicationStatus s : {asNotConnected, asPaused, asWaitForLogin, asDowntime}) {
    d.SetAppStatus(s);
    EXPECT_TRUE(d.GetPaused()) << s;
  }
}

TEST_F(DesktopTest, WaitIfPausedWaitsUntilResumedAndEndsAtTheStop) {
  TDesktop& d = Desktop();
  {
    auto sleeper = std::make_shared<TActingSleeper>(0, nullptr);
    TScopedSleeper scoped(sleeper);
    d.WaitIfPaused();
    EXPECT_EQ(sleeper->Slept, 0) << "not paused: no wait";
  }
  {
    d.SetAppStatus(asNotConnected);
    // The status changes at 4100 ms, inside the third pause. The total goes 2000, 4000, 6000,
    // because the status is looked at again after a full pause only.
    auto sleeper = std::make_shared<TActingSleeper>(4100, [&] { d.SetAppStatus(asNormal); });
    TScopedSleeper scoped(sleeper);
    d.WaitIfPaused();
    EXPECT_EQ(sleeper->Slept, 6000) << "whole pauses of 2000 ms";
  }
  {
    d.Pause(false);
    // Unlike a change of status, the stop is noticed within a pause: asked for at 120 ms, it ends
    // the wait at 150 ms, long before the 2000 ms are over, and by an exception instead of a
    // return.
    auto sleeper = std::make_shared<TActingSleeper>(120, [&] { d.stopProcess = true; });
    TScopedSleeper scoped(sleeper);
    EXPECT_THROW(d.WaitIfPaused(), TExitException);
    EXPECT_EQ(sleeper->Slept, 150) << "the stop ends the wait within one step";
  }
}

TEST_F(DesktopTest, FinishProcessesWaitingRemovesThePartsAndCountsItsThread) {
  Desktop().SetUserPath("bob");
  fs::create_directories(Desktop().Path.partsDir);
  const int32_t before = ThreadCount().FinishProcesses.load();
  // The third argument makes the call wait: the parts must be gone and the thread count back at
  // its old value on return, with no main queue processed in between.
  Desktop().FinishProcesses(false, false, true, 0, nullptr);
  EXPECT_FALSE(fs::exists(Desktop().Path.partsDir));
  EXPECT_EQ(ThreadCount().FinishProcesses.load(), before);
}

TEST_F(DesktopTest, FinishProcessesForExitHandsItsFlagsToTheEndHandlerOnTheMainThread) {
  const auto mainId = std::this_thread::get_id();
  bool done = false, toExit = false, toUpdate = false;
  std::thread::id handlerThread;
  // Without waiting, the call returns while the thread may still run. The handler writes to this
  // test's local variables, so the test has to stay until it has run.
  Desktop().FinishProcesses(true, true, false, 7, [&](platform::TThread* t) {
    auto* f = static_cast<TFinishProcessesThread*>(t);
    toExit = f->toExit;
    toUpdate = f->toUpdate;
    handlerThread = std::this_thread::get_id();
    done = true;
  });
  // The end handler comes through the main queue, so this thread must process it. Waiting for the
  // count of 0 as well keeps the thread from running on into the next test.
  ASSERT_TRUE(platform::ProcessMainQueueUntil(
      [&] { return done && ThreadCount().FinishProcesses.load() == 0; }));
  EXPECT_TRUE(toExit);
  EXPECT_TRUE(toUpdate);
  EXPECT_EQ(handlerThread, mainId);
}

// ---- start checks ----------------------------------------------------------------------

class StartChecks : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // By default the agent runs and no other instance does.
    FPlatform->Running = [](const std::string& name, int) { return name == "BrelvoAgent"; };
  }
  TScopedAppPlatform FPlatform;
  platform::TScopedFakeClock FClock;
};

TEST_F(StartChecks, InstallTurnsStartAtLoginOnAndEjectsTheDisk) {
  FPlatform->Args = {"-install", "/media/user/Brelvo"};
  EXPECT_FALSE(Desktop().CheckIfRun());
  // The whole list is compared, so the order counts too: start at login is turned on before the
  // disk is ejected.
  EXPECT_EQ(FPlatform->Calls(),
            (std::vector<std::string>{"SetAutoRun(1)", "Unmount(/media/user/Brelvo)"}));
  EXPECT_EQ(FPlatform->TerminateCount(), 0);
}

TEST_F(StartChecks, InstallWithoutAVolumeIsNoInstallation) {
  FPlatform->Args = {"-install"};
  EXPECT_FALSE(Desktop().CheckIfRun());
  EXPECT_TRUE(FPlatform->Calls().empty());
}

TEST_F(StartChecks, DuplicateStartOpensTheSyncFolderAndQuits) {
  FPlatform->Args = {"-open_sync_folder", "-is_duplicate"};
  EXPECT_TRUE(Desktop().CheckIfRun());
  EXPECT_EQ(FPlatform->Calls(), (std::vector<std::string>{"Browse(/home/user/Brelvo)"}));
  EXPECT_EQ(FPlatform->TerminateCount(), 1);

  // Another instance that runs counts the same, without the switch.
  FPlatform->Args.clear();
  FPlatform->Running = [](const std::string&, int) { return true; };
  EXPECT_TRUE(Desktop().CheckIfRun());
  // The count goes on from the first start: one quit there and one here.
  EXPECT_EQ(FPlatform->TerminateCount(), 2);
}

TEST_F(StartChecks, AfterUpdateWaitsForThePreviousInstanceToEnd) {
  Desktop().afterUpdate = true;
  // Checks 1 to 3 find the old instance and are each followed by a wait of 1000 ms, 3000 in all.
  // Check 4 finds it gone, and check 5 is the usual duplicate test. The agent has to be reported
  // as running throughout, or the start would take the path without an agent.
  FPlatform->Running = [](const std::string& name, int call) {
    return name == "BrelvoAgent" || call <= 3;  // the old instance ends after 3 checks
  };
  EXPECT_FALSE(Desktop().CheckIfRun());
  EXPECT_EQ(FPlatform->DuplicateChecks("Brelvo"), 5) << "4 waiting checks, then the duplicate test";
  EXPECT_EQ(FClock->TotalSleptMs(), 3000);
  EXPECT_TRUE(FPlatform->Calls().empty()) << "no message";
}

TEST_F(StartChecks, AfterUpdateWithAnInstanceThatNeverEndsSaysSoAndQuits) {
  Desktop().afterUpdate = true;
  FPlatform->Running = [](const std::string&, int) { return true; };
  EXPECT_TRUE(Desktop().CheckIfRun());
  // After 59 waits of 1000 ms the start gives up. It shows the message first and then acts like
  // any duplicate start, opening the sync folder.
  EXPECT_EQ(FClock->TotalSleptMs(), 59000);
  ASSERT_EQ(FPlatform->Calls().size(), 2u);
  EXPECT_EQ(FPlatform->Calls()[0],
            "MessageBox(Brelvo|There is an another running copy of application. Please, close "
            "it!|58F914A0-AEB3-48DA-A58F-B23724414E30)");
  EXPECT_EQ(FPlatform->Calls()[1], "Browse(/home/user/Brelvo)");
}

TEST_F(StartChecks, WithoutTheAgentTheAgentBesideTheProgramIsStartedAndTheApplicationQuits) {
  const std::string bin = FHome.Str() + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/BrelvoAgent") << "#!/bin/sh\n";
  // The script stands for the agent and gets the right to execute; the fake platform records the
  // command line it is asked to start.
  fs::permissions(bin + "/BrelvoAgent", fs::perms::owner_all);
  FPlatform->Exe = bin + "/Brelvo";
  // No name is reported as running, so the agent is missing and there is no duplicate either.
  FPlatform->Running = [](const std::string&, int) { return false; };
  EXPECT_TRUE(Desktop().CheckIfRun());
  ASSERT_EQ(FPlatform->Started().size(), 1u);
  EXPECT_EQ(FPlatform->Started()[0], bin + "/BrelvoAgent -runFromContextMenu");
  EXPECT_EQ(FPlatform->TerminateCount(), 1);
}

TEST_F(StartChecks, WithoutTheAgentAndNoAgentBesideItTheApplicationRuns) {
  // The bin folder is not made here, so no agent lies beside the program. The start then goes on
  // without one: nothing is started and nothing quits.
  FPlatform->Exe = FHome.Str() + "/bin/Brelvo";
  FPlatform->Running = [](const std::string&, int) { return false; };
  EXPECT_FALSE(Desktop().CheckIfRun());
  EXPECT_TRUE(FPlatform->Started().empty());
  EXPECT_EQ(FPlatform->TerminateCount(), 0);
}
