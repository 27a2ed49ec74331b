// The launcher's parameter list, mode choice, running-application test and
// its own output lines.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/uAppLauncher.h"
#include "tests/agent/AgentTestSupport.h"

namespace fs = std::filesystem;

namespace {

// One command line and one question about it. The field "has" is needed beside the value, because
// a bare switch and a missing one both give an empty value.
struct TParamCase {
  const char* what;
  std::vector<std::string> words;
  const char* name;
  bool has;
  const char* value;
};

TEST(ParamsListTest, FindsSwitchesBareOrWithValueWithoutRegardToCase) {
  const TParamCase cases[] = {
      {"a switch with a value in other case gives its value", {"-APP_PATH=/opt/b"}, "-app_path", true, "/opt/b"},
      {"a bare switch is found and its value is empty", {"-x", "-app_path"}, "-app_path", true, ""},
      {"a value given as the next word is never read", {"-app_path", "/opt/b"}, "-app_path", true, ""},
      {"a name-value entry wins over an earlier bare one", {"-crash", "-crash=1"}, "-crash", true, "1"},
      {"a switch that only begins with the name is another switch", {"-crashed"}, "-crash", false, ""},
      {"a missing switch", {"-is_duplicate"}, "-crash", false, ""},
      {"the value keeps a further equals sign", {"-app_path==x"}, "-app_path", true, "=x"},
  };
  for (const auto& c : cases) {
    // The list is filled word by word, in the order of the command line, since one case depends on
    // which entry comes first.
    TParamsList list;
    for (const auto& w : c.words) list.Add(w);
    EXPECT_EQ(list.HasParam(c.name), c.has) << c.what;
    EXPECT_EQ(list.Value(c.name), c.value) << c.what;
  }
}

// The name is compared without regard to case and must match in full, so "-passwords" stays
// readable. Everything behind the first equals sign is hidden: "-PassWord=a=b" keeps its name as
// written and shows nothing of "a=b".
TEST(ParamsListTest, PasswordValueIsMaskedInOutput) {
  EXPECT_EQ(LoggableParam("-password=s3cret"), "-password=***");
  EXPECT_EQ(LoggableParam("-PassWord=a=b"), "-PassWord=***");
  EXPECT_EQ(LoggableParam("-login=ann"), "-login=ann");
  EXPECT_EQ(LoggableParam("-passwords=x"), "-passwords=x");
}

struct TModeCase {
  const char* what;
  bool marker;         // the agent's parent folder holds the release marker
  bool targetIsRoot;   // and is the installation folder itself
  std::vector<std::string> args;
  bool setup;
};

// Setup is chosen in two ways: by the exact word "-update" in first place, or by a release marker
// above the agent's "bin", unless that folder is the installation folder itself. The cases change
// one condition at a time.
TEST(LauncherTest, ChoosesSetupFromAReleaseFolderOrAFirstUpdateSwitch) {
  const TModeCase cases[] = {
      {"no arguments outside a release folder: run mode", false, false, {}, false},
      {"started from a release folder: setup mode", true, false, {}, true},
      {"a release folder that is the installation folder: run mode", true, true, {}, false},
      {"first argument -update: setup mode anywhere", false, false, {"-update"}, true},
      {"-update as the second argument: run mode", false, false, {"-x", "-update"}, false},
      {"-update in other case is another word: run mode", false, false, {"-UPDATE"}, false},
  };
  for (const auto& c : cases) {
    TTempFolder temp;
    const fs::path root = temp.Path() / "brelvo-2.0";
    fs::create_directories(root / "bin");
    if (c.marker) std::ofstream(root / "brelvo-release") << "2.0\n";
    TTestSystem system;
    system.Exe = (root / "bin" / "BrelvoAgent").string();
    // The folder layout is the same in all cases; only the system's answer decides whether the
    // agent's own root counts as the installation folder.
    system.Target = c.targetIsRoot ? root.string() : (temp.Path() / "opt" / "brelvo").string();
    std::ostringstream out;
    TAppLauncher launcher(system, out, c.args);
    // Asks for the decision alone, so nothing is installed or started in this test.
    EXPECT_EQ(launcher.CheckSetup(), c.setup) << c.what;
  }
}

TEST(LauncherTest, WritesItsBundlePathAndArgumentsNumberedFromOne) {
  TTestSystem system;
  std::ostringstream out;
  // The constructor itself writes these lines, so no further call is needed before the output is
  // checked. The first line names the folder of the fake's default program path.
  TAppLauncher launcher(system, out, {"-first", "-password=s3cret"});
  EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{"Run launcher: /opt/brelvo", "Launcher_PARAM[1]: -first",
                                                        "Launcher_PARAM[2]: -password=***"}));
  // The list itself keeps the word as given, for the application.
  EXPECT_EQ(launcher.Params()[1], "-password=s3cret");
}

// The application is expected beside the agent, and the data files in ".Brelvo" below the home
// folder. GetUserDir ends with a slash, so a file name can be added to it directly.
TEST(LauncherTest, DerivesItsPathsFromItsOwnFolderAndTheHomeFolder) {
  TTestSystem system;
  system.Exe = "/opt/brelvo/BrelvoAgent";
  system.Home = "/home/ann";
  std::ostringstream out;
  TAppLauncher launcher(system, out, {});
  EXPECT_EQ(launcher.AppPath(), "/opt/brelvo/Brelvo");
  EXPECT_EQ(launcher.GetUserDir(), "/home/ann/.Brelvo/");
  EXPECT_EQ(launcher.GetAppCloseFileName(), "/home/ann/.Brelvo/sync_close.pid");
  EXPECT_EQ(launcher.SettingsFile(), "/home/ann/.Brelvo/registry.ini");

  // The switch replaces the derived path altogether, and its name is found in any case.
  TAppLauncher withPath(system, out, {"-App_Path=/elsewhere/Brelvo"});
  EXPECT_EQ(withPath.AppPath(), "/elsewhere/Brelvo");
}

struct TRunningCase {
  const char* what;
  std::vector<std::string> args;
  std::deque<bool> answers;
  // The answer to each question after the prepared ones; true plays an instance that never quits.
  bool after;
  bool result;
  // The expected number of pauses, each of 1000 ms.
  int sleeps;
};

// When the first argument says that the old instance is just quitting, a yes is followed by a
// pause and a new question. The answers true, true, false thus cost two pauses and give false. An
// instance that stays is asked about 60 times, with a pause only between two questions, which
// makes 59.
TEST(LauncherTest, WaitsForAQuittingInstanceOnlyWhenStartedByIt) {
  const TRunningCase cases[] = {
      {"plain start: the first positive answer counts", {}, {true}, false, true, 0},
      {"plain start: not running", {}, {}, false, false, 0},
      {"-runFromContextMenu: the old instance goes away after two seconds",
       {"-runFromContextMenu"}, {true, true, false}, false, false, 2},
      {"-runFromContextMenu: an instance that stays is running after 60 answers",
       {"-runFromContextMenu"}, {}, true, true, 59},
      {"-update waits the same way", {"-update"}, {true}, false, false, 1},
      {"-runFromContextMenu as the second argument does not wait", {"-x", "-runFromContextMenu"}, {true}, false, true, 0},
  };
  for (const auto& c : cases) {
    TTestSystem system;
    system.RunningAnswers = c.answers;
    system.RunningAfter = c.after;
    std::ostringstream out;
    TAppLauncher launcher(system, out, c.args);
    EXPECT_EQ(launcher.ProcessIsRunning("Brelvo"), c.result) << c.what;
    // Number and sum are both checked, so one long pause in place of several short ones would be
    // noticed.
    EXPECT_EQ(system.Sleeps, c.sleeps) << c.what;
    EXPECT_EQ(system.SleptMs, c.sleeps * 1000) << c.what;
  }
}

// The last case puts several rules into one file: a byte order mark at the start, a section name
// in other case, a comment line before the entry, a key of any name and blanks around the value,
// which are cut off.
TEST(LauncherTest, ReadsTheSyncFolderFromTheFirstEntryOfFolderPath) {
  struct {
    const char* what;
    const char* content;  // nullptr: no file
    const char* folder;
  } cases[] = {
      {"no settings file", nullptr, ""},
      {"no FolderPath section", "[Brelvo]\nInstall_Lang=en\n", ""},
      {"an empty section", "[FolderPath]\n[Brelvo]\nx=1\n", ""},
      {"only the first of two entries, whatever its key",
       "\xEF\xBB\xBF[Brelvo]\nInstall_Lang=en\n[folderpath]\n; note\nzz = /home/ann/Brelvo \nаа=/other\n", "/home/ann/Brelvo"},
  };
  for (const auto& c : cases) {
    TTempFolder home;
    TTestSystem system;
    system.Home = home.Path().string();
    // The data folder exists in each case, so the first case tests a missing file and not a
    // missing folder.
    fs::create_directories(home.Path() / ".Brelvo");
    // Written in binary, so that the bytes reach the file exactly as they stand in the table.
    if (c.content) std::ofstream(home.Path() / ".Brelvo" / "registry.ini", std::ios::binary) << c.content;
    std::ostringstream out;
    TAppLauncher launcher(system, out, {});
    EXPECT_EQ(launcher.GetUserSyncDir(), c.folder) << c.what;
  }
}

// A planted link named like the flag is removed itself; what it points to stays.
TEST(LauncherTest, CloseFlagIsTestedAndRemovedWithoutFollowingALink) {
  TTempFolder home;
  TTestSystem system;
  system.Home = home.Path().string();
  fs::create_directories(home.Path() / ".Brelvo");
  const fs::path victim = home.Path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  std::ostringstream out;
  TAppLauncher launcher(system, out, {});
  const fs::path flag = launcher.GetAppCloseFileName();

  // The link leads to an existing file, so code that follows it would see a flag too; the
  // difference shows only when it is removed.
  fs::create_symlink(victim, flag);
  EXPECT_TRUE(launcher.CheckAppCloseFlag());
  launcher.RemoveAppCloseFlag();
  // symlink_status looks at the entry itself. A plain exists would follow the link and, for a
  // dangling one, answer no although the link is still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(flag)));
  EXPECT_TRUE(fs::exists(victim));

  // Here a test that follows the link would find nothing and miss the flag.
  fs::create_symlink(home.Path() / "missing", flag);
  EXPECT_TRUE(launcher.CheckAppCloseFlag()) << "a dangling link is still an entry of that name";
  launcher.RemoveAppCloseFlag();
  EXPECT_FALSE(fs::exists(fs::symlink_status(flag)));

  // The name is free again after the last removal, so a folder can take it.
  fs::create_directory(flag);
  EXPECT_FALSE(launcher.CheckAppCloseFlag()) << "a folder of that name is no flag";
}

// The instance test is the data folder's lock: held by a child process it
// counts, a program of that name for another home or a lock given up
// does not.
TEST(AgentSystemTest, AnInstanceIsAHolderOfTheDataFoldersLock) {
  TTempFolder home, otherHome;
  // Replaces the home folder only; the lock and the instance test stay those of the real system.
  struct THomeSystem : TAgentSystem {
    std::string Home;
    std::string HomeFolder() override { return Home; }
  } real, other;
  real.Home = home.Path().string();
  other.Home = otherHome.Path().string();

  EXPECT_FALSE(real.IsProcessRunning("Brelvo")) << "no lock file yet";
  // The child reports through this pipe once it has tried to take the lock. Without it the parent
  // could ask before the lock is held.
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  // The holder has to be another process, since the test is about an instance other than the one
  // that asks.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child takes the lock, reports the result as one byte and then sleeps until it is killed.
    // It never returns into the test framework, which would otherwise run the remaining tests a
    // second time.
    const bool held = real.HoldInstanceLock("Brelvo");
    [[maybe_unused]] ssize_t n = ::write(ready[1], held ? "1" : "0", 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  // Blocks until the child has written its byte; from then on the order of events is fixed.
  ASSERT_EQ(1, ::read(ready[0], &held, 1));
  EXPECT_EQ('1', held);
  EXPECT_TRUE(real.IsProcessRunning("Brelvo"));
  // The attempt must come back with false at once instead of waiting for the holder.
  EXPECT_FALSE(real.HoldInstanceLock("Brelvo")) << "one holder at a time";
  EXPECT_FALSE(other.IsProcessRunning("Brelvo")) << "another data folder";
  // The same data folder but another program name: each name has a lock of its own.
  EXPECT_FALSE(real.IsProcessRunning("BrelvoAgent"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child was killed and waited for, so it had no chance to release anything; the system
  // itself drops the lock of an ended process.
  EXPECT_FALSE(real.IsProcessRunning("Brelvo")) << "the lock ends with its holder";
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
