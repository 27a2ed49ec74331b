// The running program with its Qt pieces switched on (offscreen platform,
// against the stand-in): the tray item with its menu, a question of the
// engine shown and answered through the installed dialog, a badge in the
// icon store, a Services request, a screenshot moved, and one instance per
// data folder. Dialogs and menus are answered by the program's test hook
// (BRELVO_TEST_ANSWER), which logs what it saw.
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/CustomIcons.h"
#include "tests/e2e/ProcessWaits.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = "ann@example.org";
constexpr const char* kPassword = "wiring-Pa55";

// Runs `exe` with `args` under `home`; output to `out`. The child's pid.
pid_t Spawn(const fs::path& home, const fs::path& exe, const std::vector<std::string>& args, const fs::path& out) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_PICTURES_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("BRELVO_TEST_ANSWER", "yes", 1);
  ::setenv("BRELVO_TEST_MENU_CHOICE", "Get links", 1);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(127);
}

// Exit status once ended within the bound; -1 otherwise.
int WaitFor(pid_t pid, int seconds) {
  int status = 0;
  if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One user: a home with the programs, their data folder and synchronised folder.
struct THome {
  TTempDir Dir;
  fs::path App() const { return Dir.Path() / "app"; }
  fs::path Data() const { return Dir.Path() / ".Brelvo"; }
  fs::path Folder() const { return Dir.Path() / "Brelvo"; }
  fs::path Out() const { return Dir.Path() / "agent.out"; }
  std::string Diagnostics() const { return ReadAll(Out()) + ReadAll(Data() / "errors.log"); }
  std::string Log() const { return ReadAll(Data() / "errors.log"); }
  pid_t Agent = 0;
};

class WiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(BRELVO_PROGRAM) || !defined(BRELVO_AGENT) || !defined(BRELVO_RESOURCES_DIR)
    GTEST_SKIP() << "the programs are not built";
#else
    FStand = std::make_unique<fakeservice::TFakeAccount>((FStandDir.Path() / "stand-in").string(), kLogin, kPassword);
    FStand->Attach(FSoap);
    FDocuments = FStand->AddFolder(FStand->RootId(), "Documents");
    FWelcome = FStand->AddFile(FDocuments, "welcome.txt", "Welcome.\n");
    FSoap.AddGet("/dev/ping.jsp", [](const std::string&) { return std::make_pair(200, std::string("PONG")); });
    FSoap.AddGet("/dev/desktopapi.jsp", [](const std::string&) { return std::make_pair(200, std::string()); });
    FSoap.Start();
#endif
  }
  void TearDown() override {
    for (auto& h : FHomes) {
      if (h->Agent > 0) {
        ::kill(h->Agent, SIGKILL);
        ::waitpid(h->Agent, nullptr, 0);
      }
      for (pid_t p : ProcessesOf(h->App() / "Brelvo")) ::kill(p, SIGKILL);
    }
    FSoap.Stop();
  }

  // A new home with the programs, owned by the fixture.
  THome& NewHome() {
    FHomes.push_back(std::make_unique<THome>());
    THome& h = *FHomes.back();
#if defined(BRELVO_PROGRAM) && defined(BRELVO_AGENT) && defined(BRELVO_RESOURCES_DIR)
    fs::create_directories(h.App());
    fs::copy_file(BRELVO_AGENT, h.App() / "BrelvoAgent");
    fs::copy_file(BRELVO_PROGRAM, h.App() / "Brelvo");
    fs::copy(BRELVO_RESOURCES_DIR, h.Dir.Path() / "Resources", fs::copy_options::recursive);
    std::ofstream(h.App() / "host.txt") << "127.0.0.1\n" << FSoap.Port() << "\n";
#endif
    return h;
  }
  void StartAgent(THome& h) {
    h.Agent = Spawn(h.Dir.Path(), h.App() / "BrelvoAgent",
                    {std::string("-login=") + kLogin, std::string("-password=") + kPassword,
                     "-sync_folder=" + h.Folder().string()},
                    h.Out());
    ASSERT_GT(h.Agent, 0);
  }
  bool SyncedDown(const THome& h, int seconds = 120) {
    return WaitUntil([&] { return ReadAll(h.Folder() / "Documents" / "welcome.txt") == "Welcome.\n"; }, seconds);
  }
  // SIGTERM to the agent ends both programs in order.
  void Stop(THome& h) {
    ASSERT_EQ(0, ::kill(h.Agent, SIGTERM));
    EXPECT_EQ(0, WaitFor(h.Agent, 60)) << h.Diagnostics();
    h.Agent = 0;
    EXPECT_TRUE(ProcessesOf(h.App() / "Brelvo").empty()) << "no program left behind by its agent";
  }

  TTempDir FStandDir;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;
  int64_t FDocuments = 0;
  int64_t FWelcome = 0;
  std::vector<std::unique_ptr<THome>> FHomes;
};

TEST_F(WiringTest, TheRunningProgramShowsItsTrayQuestionsBadgesMenuAndMovesScreenshots) {
  THome& h = NewHome();
  const fs::path shots = h.Dir.Path() / "Pictures" / "Screenshots";
  fs::create_directories(shots);
  StartAgent(h);
  ASSERT_TRUE(SyncedDown(h)) << h.Diagnostics();

  // The tray item is shown with its menu.
  EXPECT_NE(std::string::npos, h.Log().find("Test tray: icon 10")) << h.Log();
  EXPECT_NE(std::string::npos, h.Log().find("visible 1, menu 1")) << h.Log();

  // The summary of what came down shows in the notification window.
  EXPECT_TRUE(WaitUntil([&] { return h.Log().find("Test notification: ") != std::string::npos; }, 90))
      << h.Diagnostics();

  // A file made in the folder is sent and gets its badge in the icon store.
  const fs::path made = h.Folder() / "Documents" / "made-here.txt";
  std::ofstream(made) << "made here\n";
  platform::TCustomIconStore store;
  store.SetFolder((h.Data() / "CustomIcons").string());
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(store.EntryFile(made.string())); }, 120))
      << "no badge for " << made << "\n" << h.Diagnostics();

  // A Services request from a second start reaches the running program,
  // which pops its file menu up.
  const pid_t second = Spawn(h.Dir.Path(), h.App() / "Brelvo", {"-actionMenu", made.string()}, h.Dir.Path() / "second.out");
  EXPECT_EQ(0, WaitFor(second, 30)) << ReadAll(h.Dir.Path() / "second.out");
  EXPECT_TRUE(WaitUntil([&] { return h.Log().find("Test menu: ") != std::string::npos; }, 30)) << h.Diagnostics();
  EXPECT_NE(std::string::npos, h.Log().find("Test menu: Copy URL to clipboard, Share, Get links")) << "the menu of one file here\n" << h.Log();

  // Choosing "Get links" for a file that came down opens its links window,
  // which shows the file's link.
  const fs::path welcome = h.Folder() / "Documents" / "welcome.txt";
  const pid_t third = Spawn(h.Dir.Path(), h.App() / "Brelvo", {"-actionMenu", welcome.string()}, h.Dir.Path() / "third.out");
  EXPECT_EQ(0, WaitFor(third, 30)) << ReadAll(h.Dir.Path() / "third.out");
  EXPECT_TRUE(WaitUntil([&] { return h.Log().find("Test links window: " + FStand->LinkOf(FWelcome)) != std::string::npos; },
                        60))
      << h.Diagnostics();

  // A new screenshot moves into "My Screenshots".
  std::ofstream(shots / "Screenshot from 2026-12-17 21-00-00.png") << "not really a picture";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(h.Folder() / "My Screenshots" / "Screenshot from 2026-12-17 21-00-00.png"); },
                        60))
      << h.Diagnostics();

  // A deletion on the service is asked about; the installed dialog shows
  // the question and the answer "yes" deletes the file here too.
  ASSERT_TRUE(FStand->Delete(FWelcome));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(h.Folder() / "Documents" / "welcome.txt"); }, 180))
      << h.Diagnostics();
  EXPECT_NE(std::string::npos, h.Log().find("Test dialog: ")) << h.Log();

  Stop(h);
}

TEST_F(WiringTest, TwoDataFoldersRunSideBySideOneDataFolderRunsOnce) {
  THome& first = NewHome();
  THome& second = NewHome();
  StartAgent(first);
  StartAgent(second);
  ASSERT_TRUE(SyncedDown(first)) << first.Diagnostics();
  ASSERT_TRUE(SyncedDown(second)) << second.Diagnostics();
  EXPECT_EQ(1u, ProcessesOf(first.App() / "Brelvo").size());
  EXPECT_EQ(1u, ProcessesOf(second.App() / "Brelvo").size());
  EXPECT_EQ(std::string::npos, first.Diagnostics().find("already running"));
  EXPECT_EQ(std::string::npos, second.Diagnostics().find("already running"));

  // A second agent for the first data folder finds it running; its program
  // ends at once, and the first goes on alone.
  const fs::path out = first.Dir.Path() / "again.out";
  const pid_t again = Spawn(first.Dir.Path(), first.App() / "BrelvoAgent", {}, out);
  EXPECT_EQ(0, WaitFor(again, 60)) << ReadAll(out);
  EXPECT_NE(std::string::npos, ReadAll(out).find("is already running")) << ReadAll(out);
  EXPECT_EQ(1u, ProcessesOf(first.App() / "Brelvo").size());

  Stop(first);
  Stop(second);
}

}  // namespace
