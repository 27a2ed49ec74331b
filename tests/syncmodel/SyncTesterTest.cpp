// The automation hook: off unless turned on, a closed folder of the user's
// own, commands picked up one per cycle, events only for a present driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "sync/uSyncTester.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

// Drives the automation hook through real files in a folder below FDataDir. Where a tester or
// monitor is built by hand, PrepareSyncTesterFolder has to run first, because it makes the folder;
// the last test leaves that to StartSyncTester. HandleOne is called directly to check single
// cycles, while the last test waits for the running monitor to act by itself.
class SyncTesterTest : public RuntimeFixture {
 protected:
  std::string Folder() const { return FDataDir + "/SyncTester"; }
  // Only the .event extension counts, so the pid and command files in the same folder are left
  // out. The iterator throws when the folder does not exist, and it gives the names in no set
  // order.
  std::vector<std::string> Events() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder()))
      if (e.path().extension() == ".event") names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(SyncTesterTest, TheHookIsOffUntilTurnedOnAndItsFolderIsClosed) {
  EXPECT_FALSE(fs::exists(Folder())) << "nothing is made without the switch";
  ASSERT_TRUE(PrepareSyncTesterFolder(Folder()));
  struct stat st {};
  ASSERT_EQ(0, ::stat(Folder().c_str(), &st));
  // The mask drops the file type bits from st_mode and leaves the permissions: everything for the
  // owner, nothing for group and others.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ::chmod(Folder().c_str(), 0777);
  EXPECT_FALSE(PrepareSyncTesterFolder(Folder())) << "a folder open to others is refused";
  // The real folder has to go first, since the link takes the same name.
  fs::remove(Folder());
  fs::create_directories(FDataDir + "/elsewhere");
  fs::create_directory_symlink(FDataDir + "/elsewhere", Folder());
  EXPECT_FALSE(PrepareSyncTesterFolder(Folder())) << "a link is refused";
}

TEST_F(SyncTesterTest, EventsAreWrittenOnlyForAPresentDriver) {
  ASSERT_TRUE(PrepareSyncTesterFolder(Folder()));
  { TSyncTester tester(Folder()); }
  EXPECT_TRUE(Events().empty());
  // The temporary stream closes at the end of this statement, so the pid file is complete before
  // the tester is built. It is all that differs from the run above.
  std::ofstream(Folder() + "/SyncTester.pid") << "1";
  { TSyncTester tester(Folder()); }
  const auto events = Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(std::string::npos, events[0].find_first_of("{}-"));
  // 36 characters and the six of ".event" make 42; the check above rules out braces and hyphens
  // among them.
  EXPECT_EQ(36u + 6u, events[0].size());
  std::ifstream f(Folder() + "/" + events[0]);
  EXPECT_EQ("STATUS_APP_CLOSE", std::string(std::istreambuf_iterator<char>(f), {}));
}

TEST_F(SyncTesterTest, CommandFilesAreHandledOnePerCycleDeletedAndLoggedWithoutPasswords) {
  OpenLog();
  ASSERT_TRUE(PrepareSyncTesterFolder(Folder()));
  std::ofstream(Folder() + "/a.cmd") << "SYNCTEST_LOGIN|-login=ann;-password=\"hunter2\"";
  std::ofstream(Folder() + "/b.cmd") << "whatever";
  std::vector<std::string> got;
  TSyncTesterMonitor monitor(Folder(), [&](const std::string& c) { got.push_back(c); });
  EXPECT_TRUE(monitor.HandleOne());
  // Two files were waiting and one command arrived, so a call takes a single file. Which of the
  // two goes first is left open.
  EXPECT_EQ(1u, got.size());
  EXPECT_TRUE(monitor.HandleOne());
  EXPECT_FALSE(monitor.HandleOne());
  ASSERT_EQ(2u, got.size());
  EXPECT_FALSE(fs::exists(Folder() + "/a.cmd"));
  EXPECT_FALSE(fs::exists(Folder() + "/b.cmd"));
  const auto lines = LogLines();
  EXPECT_EQ(0u, CountLinesWith(lines, "hunter2"));
  // The line is still logged, with the password's value masked.
  EXPECT_EQ(1u, CountLinesWith(lines, "-password=***"));
}

TEST_F(SyncTesterTest, TurnedOnTheMonitorActsOnACommandFile) {
  std::string got;
  StartSyncTester(Folder(), [&](const std::string& c) { got = c; });
  // Put in place whole, as a driver must: the monitor takes a command file
  // as soon as it sees it, and one still empty would be read and deleted.
  std::ofstream(Folder() + "/x.part") << "SYNCTEST_CLOSE_APP";
  fs::rename(Folder() + "/x.part", Folder() + "/x.cmd");
  EXPECT_TRUE(WaitUntil([&] { return !got.empty(); }));
  // The callback holds a reference to got, so the monitor must be stopped before this test
  // returns. The wait above is an EXPECT, so this line is reached even when it times out.
  StopSyncTester();
  EXPECT_EQ("SYNCTEST_CLOSE_APP", got);
}

}  // namespace
