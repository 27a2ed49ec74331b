// Setup mode: a prepared release folder installed into a temporary
// installation folder, fresh and over an earlier installation, a failed copy,
// the administrator's path and "-update".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/uAppInstaller.h"
#include "agent/uAppLauncher.h"
#include "tests/agent/AgentTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with a known text also
// checks that the file is there.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat looks at a link itself and not at what it points to. The mask keeps the permission bits
// and drops the file type. For a missing path the zeroed structure gives 0, which matches none of
// the expected modes.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs its body with no display reachable, so setup mode works without its
// window; the variables are put back afterwards.
class TNoDisplay {
 public:
  // Saves the variables in the order of Names, which lets the destructor pair them again by index.
  TNoDisplay() {
    for (const char* name : Names) {
      const char* v = std::getenv(name);
      // The byte 1 stands for "was not set". An empty value is saved as empty and put back as
      // empty, while an unset variable stays unset.
      FSaved.emplace_back(v ? std::string(v) : std::string("\x01"));
      ::unsetenv(name);
    }
  }
  ~TNoDisplay() {
    for (size_t i = 0; i < FSaved.size(); ++i)
      if (FSaved[i] != "\x01") ::setenv(Names[i], FSaved[i].c_str(), 1);
  }

 private:
  static constexpr const char* Names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  std::vector<std::string> FSaved;
};

// Each test gets its own temporary folder with a complete release and an agent system that points
// at it. The target is not created here, so a test starts without an installation unless it calls
// InstallOld.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The release: programs in "bin" (the agent's program written with
    // group and other write bits, which the installation must drop), a
    // picture, a link and the marker.
    fs::create_directories(Release() / "bin");
    fs::create_directories(Release() / "Resources" / "status");
    // This marker is what makes the folder a release: InstallRelease refuses a source without it,
    // and the agent goes into setup mode because of it even without arguments.
    std::ofstream(Release() / "brelvo-release") << "2.0\n";
    std::ofstream(Release() / "bin" / "BrelvoAgent") << "agent 2.0";
    // Gets mode 0600 below, so it cannot be executed in the release. The tests expect 0755 in the
    // target, which shows that modes are set by the installation and not copied.
    std::ofstream(Release() / "bin" / "Brelvo") << "program 2.0";
    ::chmod((Release() / "bin" / "BrelvoAgent").c_str(), 0777);
    ::chmod((Release() / "bin" / "Brelvo").c_str(), 0600);
    std::ofstream(Release() / "Resources" / "status" / "ok.png") << "png 2.0";
    ::chmod((Release() / "Resources" / "status" / "ok.png").c_str(), 0666);
    // The link's text is relative to "Resources". Copied as it stands it leads to the picture
    // inside the target, wherever the target lies.
    fs::create_symlink("status/ok.png", Release() / "Resources" / "current.png");
    // The agent finds its release as the folder above the "bin" that holds its own program.
    FSystem.Exe = (Release() / "bin" / "BrelvoAgent").string();
    FSystem.Target = Target().string();
  }

  fs::path Release() const { return FTemp.Path() / "unpacked" / "brelvo-2.0"; }
  // Not even the parent "opt" exists at first, so a fresh installation has to create it too.
  fs::path Target() const { return FTemp.Path() / "opt" / "brelvo"; }

  // An installation of version 1.0 with a file that 2.0 no longer has.
  void InstallOld() {
    // Also works over files of version 2.0: the two programs are overwritten with their old texts,
    // and the stale file is added.
    fs::create_directories(Target() / "bin");
    std::ofstream(Target() / "bin" / "BrelvoAgent") << "agent 1.0";
    std::ofstream(Target() / "bin" / "Brelvo") << "program 1.0";
    std::ofstream(Target() / "bin" / "stale.txt") << "old";
  }

  // Nothing beside the target but the target itself.
  std::vector<std::string> BesideTarget() const {
    // Lists the folder that holds the target. A working copy or a set-aside old installation left
    // there would show up as a second name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Target().parent_path())) names.push_back(e.path().filename());
    return names;
  }

  // Runs the whole agent and keeps its output both as one text and as lines. Each call replaces
  // what the last one left, so checks see the latest run only.
  int Run(const std::vector<std::string>& args) {
    std::ostringstream out;
    const int status = RunAgent(FSystem, out, args);
    FOutText = out.str();
    FOut = Lines(FOutText);
    return status;
  }

  TTempFolder FTemp;
  TTestSystem FSystem;
  std::string FOutText;
  std::vector<std::string> FOut;
};

TEST_F(InstallTest, InstallsTheReleaseFreshAndOverAnEarlierOneWithoutStaleFiles) {
  for (bool over : {false, true}) {
    // The second round starts from the result of the first, turned back into an old installation
    // with a stale file, so the same checks cover a fresh target and a replaced one.
    if (over) InstallOld();
    std::ostringstream out;
    agent::InstallRelease(Release().string(), Target().string(), out);

    EXPECT_EQ(Read(Target() / "bin" / "BrelvoAgent"), "agent 2.0") << over;
    EXPECT_EQ(Read(Target() / "bin" / "Brelvo"), "program 2.0") << over;
    EXPECT_EQ(Read(Target() / "Resources" / "status" / "ok.png"), "png 2.0") << over;
    EXPECT_FALSE(fs::exists(Target() / "bin" / "stale.txt")) << over;
    EXPECT_FALSE(fs::exists(Target() / "brelvo-release")) << "an installation is no release";
    // read_symlink returns the link's text without following it, which shows that the link was
    // neither resolved nor replaced by a copy of the picture.
    EXPECT_EQ(fs::read_symlink(Target() / "Resources" / "current.png"), "status/ok.png") << over;
    // The modes in the release are 0777, 0600 and 0666. The programs must come out as 0755 and the
    // picture as 0644, so excess write bits are dropped and missing execute bits added.
    EXPECT_EQ(Mode(Target() / "bin" / "BrelvoAgent"), 0755u) << over;
    EXPECT_EQ(Mode(Target() / "bin" / "Brelvo"), 0755u) << over;
    EXPECT_EQ(Mode(Target() / "Resources" / "status" / "ok.png"), 0644u) << over;
    EXPECT_EQ(Mode(Target()), 0755u) << over;
    EXPECT_EQ(BesideTarget(), std::vector<std::string>{"brelvo"}) << "no copy or old installation left beside";
  }
}

TEST_F(InstallTest, AFailedCopyLeavesTheOldInstallationAsItWas) {
  InstallOld();
  // A pipe is neither a file nor a folder: the copy stops at it.
  ASSERT_EQ(::mkfifo((Release() / "Resources" / "pipe").c_str(), 0600), 0);
  std::ostringstream out;
  // The release still has its good files, so the copy may have got some way before it meets the
  // pipe; the checks below hold wherever it stopped.
  EXPECT_THROW(agent::InstallRelease(Release().string(), Target().string(), out), agent::TInstallError);
  EXPECT_EQ(Read(Target() / "bin" / "BrelvoAgent"), "agent 1.0");
  // The stale file exists only in version 1.0. Finding it shows that the old folder is still whole
  // and not a mix of two versions.
  EXPECT_EQ(Read(Target() / "bin" / "stale.txt"), "old");
  // The part already copied must be gone as well, or it would stand beside the target.
  EXPECT_EQ(BesideTarget(), std::vector<std::string>{"brelvo"});
}

// Each case must be refused before anything is changed. Several targets hold the release or the
// user's files, and replacing one of them would destroy what it holds.
TEST_F(InstallTest, RefusesATargetThatIsNoInstallationAndOverlappingFolders) {
  const fs::path home = FTemp.Path() / "home";
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents" / "letter.txt") << "mine";
  const struct {
    const char* what;
    std::string source;
    std::string target;
  } cases[] = {
      {"a folder of other things", Release().string(), home.string()},
      {"the release folder itself", Release().string(), Release().string()},
      {"a folder inside the release", Release().string(), (Release() / "bin").string()},
      {"the folder that holds the release", Release().string(), Release().parent_path().string()},
      {"a relative target", Release().string(), "opt/brelvo"},
      {"a target with ..", Release().string(), (Target() / ".." / "brelvo").string()},
      {"the root", Release().string(), "/"},
      {"a source without the marker", (Release() / "bin").string(), Target().string()},
  };
  // The cases share one release, so a refusal that damaged it would spoil the cases after it. The
  // checks behind the loop look at the release and at the user's letter.
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_THROW(agent::InstallRelease(c.source, c.target, out), agent::TInstallError) << c.what;
  }
  EXPECT_EQ(Read(home / "Documents" / "letter.txt"), "mine");
  EXPECT_TRUE(fs::exists(Release() / "bin" / "BrelvoAgent"));
}

// The whole setup mode, with the install window on the offscreen platform:
// the installed agent is started with the switch and the release folder,
// and a password given to the agent is never written.
TEST_F(InstallTest, SetupFromAReleaseOrWithUpdateInstallsAndStartsTheInstalledAgent) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The first case relies on the release marker and the second on the switch. The switch also
  // changes the word handed to the installed agent, from "-install" to "-afterUpdate".
  const struct {
    std::vector<std::string> args;
    const char* mode;
  } cases[] = {
      {{}, "-install"},
      {{"-update", "-password=s3cret"}, "-afterUpdate"},
  };
  for (const auto& c : cases) {
    // The second case installs over the result of the first. Without clearing, the start recorded
    // there would break the count of one.
    FSystem.Started.clear();
    EXPECT_EQ(Run(c.args), 0) << FOutText;
    EXPECT_EQ(Read(Target() / "bin" / "Brelvo"), "program 2.0");
    ASSERT_EQ(FSystem.Started.size(), 1u);
    // Exactly three words are expected: the installed program, the mode and the release folder
    // with a slash at its end. A password given to setup is therefore not passed on either.
    EXPECT_EQ(FSystem.Started[0], (std::vector<std::string>{(Target() / "bin" / "BrelvoAgent").string(), c.mode,
                                                            Release().string() + "/"}));
    EXPECT_EQ(CountWith(FOut, "Install complete"), 1u);
    EXPECT_EQ(FOutText.find("s3cret"), std::string::npos);
    // NeedsAdmin is false here, so the target is written directly and the administrator tool stays
    // unused.
    EXPECT_TRUE(FSystem.AdminRuns.empty());
  }
}

TEST_F(InstallTest, WaitsForARunningApplicationAfterTellingTheUserOnce) {
  TNoDisplay headless;
  // Four questions are answered, three of them with yes. The checks expect one message and two
  // waits, so one of the three yes answers is followed by no such wait.
  FSystem.RunningAnswers = {true, true, true, false};
  EXPECT_EQ(Run({}), 0) << FOutText;
  EXPECT_EQ(CountWith(FOut, "Please close Brelvo application and try again."), 1u);
  EXPECT_EQ(FSystem.SleptMs, 2 * TAppLauncher::InstallWaitMs);
  // The installation goes on by itself once the application is gone; no second call of the agent
  // is needed.
  EXPECT_EQ(FSystem.Started.size(), 1u);
}

// A target the user cannot write goes through the administrator tool, which
// runs only the helper with the two folders.
TEST_F(InstallTest, AnAdministratorsTargetGoesThroughTheHelperAlone) {
  TNoDisplay headless;
  FSystem.NeedsAdmin = true;
  // The order in which the fake records a call: the program first, here the administrator tool,
  // then its arguments, which are the helper, the source and the target.
  const std::vector<std::string> expected = {TAppLauncher::AdministratorTool,
                                             (Release() / "bin" / "BrelvoInstallHelper").string(),
                                             Release().string(), Target().string()};
  // One success and one failure of the tool. Any status but 0 would do for the failure; it must
  // turn into 1 as the agent's own status and be named in the output.
  for (int status : {0, 126}) {
    FSystem.AdminStatus = status;
    FSystem.AdminRuns.clear();
    FSystem.Started.clear();
    EXPECT_EQ(Run({}), status == 0 ? 0 : 1);
    ASSERT_EQ(FSystem.AdminRuns.size(), 1u);
    EXPECT_EQ(FSystem.AdminRuns[0], expected);
    // The fake tool runs nothing, so a target that exists here could only have been written by the
    // agent itself.
    EXPECT_FALSE(fs::exists(Target())) << "the helper, not the agent, writes the target";
    // After a failure nothing may be started, since there is no new installation to start.
    EXPECT_EQ(FSystem.Started.size(), status == 0 ? 1u : 0u) << status;
    EXPECT_EQ(CountWith(FOut, "Error: ExecuteWithAdministratorRights -> 126"), status == 0 ? 0u : 1u);
  }
}

TEST(AgentSystemTest, WaitsForItsOwnChildAndGivesItsStatus) {
  TTempFolder runs;
  // The real system and not the fake: this test starts the child program and waits for it.
  TAgentSystem system;
  EXPECT_EQ(system.RunAndWaitFor(AGENT_TEST_CHILD, {"-test_dir=" + runs.Path().string()}, 60000), 0);
  // With these switches the child ends with status 3, which must come back unchanged and not
  // merely as a failure.
  EXPECT_EQ(system.RunAndWaitFor(AGENT_TEST_CHILD,
                                 {"-test_dir=" + runs.Path().string(), "-crashes=all", "-crash_by=code"}, 60000),
            3);
}

}  // namespace
