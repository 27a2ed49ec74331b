// The built programs end to end: the agent starts the application against
// the stand-in of the service with the sign-in switches; the application
// signs in, sets its synchronised folder up, keeps the password out of the
// process list and the log, and ends cleanly when asked to stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ProcessWaits.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = "ann@example.org";
constexpr const char* kPassword = "e2e-Pa55-word";

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(BRELVO_PROGRAM) || !defined(BRELVO_AGENT) || !defined(BRELVO_RESOURCES_DIR)
    GTEST_SKIP() << "the programs are not built";
#else
    App = FHome.Path() / "app";
    fs::create_directories(App);
    fs::copy_file(BRELVO_AGENT, App / "BrelvoAgent");
    fs::copy_file(BRELVO_PROGRAM, App / "Brelvo");
    fs::copy(BRELVO_RESOURCES_DIR, FHome.Path() / "Resources", fs::copy_options::recursive);
    FStand = std::make_unique<fakeservice::TFakeAccount>((FHome.Path() / "stand-in").string(), kLogin, kPassword);
    FStand->Attach(FSoap);
    FDocuments = FStand->AddFolder(FStand->RootId(), "Documents");
    FStand->AddFile(FDocuments, "welcome.txt", "Welcome.\n");
    FSoap.AddGet("/dev/ping.jsp", [](const std::string&) { return std::make_pair(200, std::string("PONG")); });
    FSoap.AddGet("/dev/desktopapi.jsp", [](const std::string&) { return std::make_pair(200, std::string()); });
    FSoap.Start();
    std::ofstream(App / "host.txt") << "127.0.0.1\n" << FSoap.Port() << "\n";
#endif
  }
  void TearDown() override {
    if (FAgent > 0) {
      ::kill(FAgent, SIGKILL);
      ::waitpid(FAgent, nullptr, 0);
      for (pid_t p : ProcessesOf(App / "Brelvo")) ::kill(p, SIGKILL);
    }
    FSoap.Stop();
  }

  void StartAgent(const std::vector<std::string>& args) {
    FAgent = ::fork();
    ASSERT_GE(FAgent, 0);
    if (FAgent == 0) {
      ::setenv("HOME", FHome.Str().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      const int out = ::open((FHome.Path() / "agent.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      const std::string agent = (App / "BrelvoAgent").string();
      std::vector<char*> argv{const_cast<char*>(agent.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(agent.c_str(), argv.data());
      ::_exit(127);
    }
  }

  // The agent's exit status once it has ended within the bound; -1 otherwise.
  int WaitForAgent(int seconds) {
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(FAgent, &status, WNOHANG) == FAgent; }, seconds);
    if (!ended) return -1;
    FAgent = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  TTempDir FHome;
  fs::path App;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;
  int64_t FDocuments = 0;
  pid_t FAgent = 0;
};

TEST_F(ProgramRunTest, SignsInWithTheSwitchesSetsTheFolderUpAndEndsCleanly) {
  const fs::path folder = FHome.Path() / "Brelvo";
  const fs::path data = FHome.Path() / ".Brelvo";
  StartAgent({std::string("-login=") + kLogin, std::string("-password=") + kPassword,
              "-sync_folder=" + folder.string()});

  // Signed in and set up: the folder exists and its row is in the account's
  // database; the login is remembered for the next start.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return fs::is_directory(folder) && fs::exists(data / kLogin / "sync.db") &&
               ReadAll(data / "options.xml").find("<RememberMe>") != std::string::npos;
      },
      90))
      << ReadAll(FHome.Path() / "agent.out") << ReadAll(data / "errors.log");
  const std::string options = ReadAll(data / "options.xml");
  EXPECT_EQ(std::string::npos, options.find(kPassword));

  // Neither program shows the password in the process list.
  std::vector<pid_t> apps;
  ASSERT_TRUE(WaitUntil([&] { return !(apps = ProcessesOf(App / "Brelvo")).empty(); }, 10));
  for (pid_t p : std::vector<pid_t>{FAgent, apps.front()}) {
    const std::string cmdline = ReadAll("/proc/" + std::to_string(p) + "/cmdline");
    EXPECT_NE(std::string::npos, cmdline.find("-password=")) << "the switch stays, its value does not";
    EXPECT_EQ(std::string::npos, cmdline.find(kPassword));
  }

  // Asked to stop, the application leaves through its ordinary end; the
  // agent does not start it again.
  ASSERT_EQ(0, ::kill(apps.front(), SIGTERM));
  EXPECT_EQ(0, WaitForAgent(60)) << ReadAll(FHome.Path() / "agent.out");
  const std::string agentOut = ReadAll(FHome.Path() / "agent.out");
  EXPECT_NE(std::string::npos, agentOut.find("[0] App termination status: 0")) << agentOut;
  EXPECT_EQ(std::string::npos, agentOut.find(kPassword));
  EXPECT_EQ(std::string::npos, ReadAll(data / "errors.log").find(kPassword));
}

TEST_F(ProgramRunTest, TheRunningProgramMovesFilesBothWays) {
  const fs::path folder = FHome.Path() / "Brelvo";
  const fs::path data = FHome.Path() / ".Brelvo";
  StartAgent({std::string("-login=") + kLogin, std::string("-password=") + kPassword,
              "-sync_folder=" + folder.string()});
  auto diagnostics = [&] { return ReadAll(FHome.Path() / "agent.out") + ReadAll(data / "errors.log"); };

  // What the account holds comes down.
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(folder / "Documents" / "welcome.txt") == "Welcome.\n"; }, 120))
      << diagnostics();

  // A file put into the folder reaches the account, whole.
  std::ofstream(folder / "from-desk.txt") << "made on the desk\n";
  auto uploaded = [&]() -> std::optional<fakeservice::TFakeAccount::TItem> {
    for (const auto& i : FStand->Children(FStand->RootId()))
      if (i.Name == "from-desk.txt" && !i.Incomplete && !i.Removed) return i;
    return std::nullopt;
  };
  ASSERT_TRUE(WaitUntil([&] { return uploaded().has_value(); }, 120)) << diagnostics();
  EXPECT_EQ(fakeservice::Md5Hex("made on the desk\n"), uploaded()->Md5);

  // A file added on the service while the program runs comes down through
  // the change history, on a later pass of the synchronisation timer.
  FStand->AddFile(FDocuments, "from-web.txt", "made on the web\n");
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(folder / "Documents" / "from-web.txt") == "made on the web\n"; }, 180))
      << diagnostics();

  std::vector<pid_t> apps = ProcessesOf(App / "Brelvo");
  ASSERT_FALSE(apps.empty());
  ASSERT_EQ(0, ::kill(apps.front(), SIGTERM));
  EXPECT_EQ(0, WaitForAgent(60)) << diagnostics();
}

}  // namespace
