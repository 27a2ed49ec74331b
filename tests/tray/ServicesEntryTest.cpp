/*
 * Tests how a second start of the program hands its file selection to the running one through a
 * local socket. A TServicesServer in this process plays the running program, and RunChild starts a
 * separate executable as the second start. Both sides must use the same socket path, which SetUp
 * derives from the data directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>

#include "windows/qt/uServicesEntry.h"
#include "tests/tray/TrayFixture.h"

namespace {

class ServicesEntryTest : public TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    // The directory has to exist before a server can create its socket there.
    std::filesystem::create_directories(FDataDir);
    FSocket = ServicesSocketPath(FDataDir);
  }
  // Runs the second start with the arguments in `cwd`; its exit status.
  int RunChild(const QStringList& args, const QString& cwd) {
    QProcess child;
    child.setWorkingDirectory(cwd);
    child.start(TRAY_TEST_CHILD, QStringList{QString::fromStdString(FSocket)} + args);
    EXPECT_TRUE(child.waitForStarted(10000));
    // Pumps events instead of blocking on the child, because the server that the child talks to
    // lives in this process and needs its event loop.
    EXPECT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 20000));
    // A crash gives -1, which keeps it apart from the regular failure status 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  }
  std::string FSocket;
};

TEST_F(ServicesEntryTest, ASecondStartHandsTheSelectionOverAsOneListAndExits) {
  std::vector<std::vector<std::string>> received;
  TServicesServer server([&](std::vector<std::string> paths) { received.push_back(paths); });
  ASSERT_TRUE(server.Start(FSocket));

  struct stat st {};
  ASSERT_EQ(::stat(FSocket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the user may connect";

  const std::string cwd = FHome.Str();
  // The switch itself is not passed on. The trailing slash is dropped and the relative path is
  // joined to the child's working directory, while the bar and the line break arrive unchanged.
  int status = RunChild({"-actionMenu", "/tmp/one file.txt", "/tmp/a|b", "/tmp/line\nbreak",
                         QString::fromUtf8("/tmp/Ünïcode/"), "relative/doc.txt"},
                        QString::fromStdString(cwd));
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"/tmp/one file.txt", "/tmp/a|b",
                                                   "/tmp/line\nbreak", "/tmp/Ünïcode",
                                                   cwd + "/relative/doc.txt"}));
}

TEST_F(ServicesEntryTest, WithoutARunningProgramTheSecondStartReportsFailure) {
  EXPECT_EQ(RunChild({"-actionMenu", "/tmp/x"}, QString::fromStdString(FHome.Str())), 1);
  // Arguments that carry no selection yield no value at all, as distinct from an empty list.
  EXPECT_EQ(SelectionFromCommandLine({"-crash"}), std::nullopt);
}

TEST_F(ServicesEntryTest, ASecondServerDoesNotTakeTheSocketOfARunningOne) {
  TServicesServer first(nullptr);
  ASSERT_TRUE(first.Start(FSocket));
  TServicesServer second(nullptr);
  // The first server is still alive here, so Start must return false and leave its socket alone.
  EXPECT_FALSE(second.Start(FSocket));
}

}  // namespace
