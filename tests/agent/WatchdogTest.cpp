// The watchdog with a stand-in of the application as its real child: restarts
// after abnormal ends, the close flag, the limit of starts and the second
// start while the application runs.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/uAppLauncher.h"
#include "tests/agent/AgentTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Runs the whole agent with a real child program, while the pauses and the question about a
// running application are answered by the fake. The child leaves one file for each start, from
// which the tests read how often and with which words it was started.
class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSystem.Home = (FTemp.Path() / "home").string();
    FSystem.Exe = (FTemp.Path() / "bin" / "BrelvoAgent").string();
    fs::create_directories(DataDir());
    fs::create_directories(RunsDir());
    fs::create_directories(FTemp.Path() / "bin");
    // The folder named here need not exist; the tests look for its path in the "ClearIcons" line
    // of the output.
    std::ofstream(DataDir() / "registry.ini") << "[FolderPath]\nf=/home/ann/Brelvo\n";
  }

  fs::path DataDir() const { return FTemp.Path() / "home" / ".Brelvo"; }
  fs::path RunsDir() const { return FTemp.Path() / "runs"; }
  fs::path Flag() const { return DataDir() / "sync_close.pid"; }

  // The agent's own arguments: the child and where it records its runs first.
  int Run(std::vector<std::string> childArgs) {
    // The first word makes the agent start the test's child instead of the application beside it.
    // The second is meant for the child, which gets the agent's arguments passed on.
    std::vector<std::string> args = {"-app_path=" AGENT_TEST_CHILD, "-test_dir=" + RunsDir().string()};
    args.insert(args.end(), childArgs.begin(), childArgs.end());
    return RunWith(args);
  }
  // Takes the arguments as they are, for tests that must leave out or spoil the path of the
  // application. The output of the previous run is replaced.
  int RunWith(const std::vector<std::string>& args) {
    std::ostringstream out;
    const int status = RunAgent(FSystem, out, args);
    FOut = Lines(out.str());
    return status;
  }

  // The words of each start of the child, in order.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs;
    // Reads run1.txt, run2.txt and so on and stops at the first number without a file, so the size
    // of the result is the number of starts. Each line of a file is one word.
    for (int n = 1;; ++n) {
      std::ifstream in(RunsDir() / ("run" + std::to_string(n) + ".txt"));
      if (!in) return runs;
      runs.emplace_back();
      for (std::string w; std::getline(in, w);) runs.back().push_back(w);
    }
  }

  // Compares whole words, so "-crashes=3" is not taken for "-crash".
  static size_t Count(const std::vector<std::string>& words, const std::string& word) {
    return static_cast<size_t>(std::count(words.begin(), words.end(), word));
  }

  TTempFolder FTemp;
  TTestSystem FSystem;
  std::vector<std::string> FOut;
};

struct TWatchCase {
  const char* what;
  std::vector<std::string> childArgs;
  bool staleFlag;
  size_t runs;
  int status;
  bool clearsIcons;
  int waits;  // of 500 ms, one after each abnormal end without the close flag
};

// A crash is followed by a pause and a new start. With "-crashes=3" that makes four starts and 3 *
// 500 = 1500 ms. With a crash each time there are ten starts and also ten pauses, since the last
// crash is followed by one before the agent gives up.
TEST_F(WatchdogTest, RestartsAfterAbnormalEndsUntilAnOrderlyEndOrTheLimit) {
  // Tells the child where to put the close flag, in the place where the agent looks for it.
  const std::string closeFlag = "-close_flag=" + Flag().string();
  const TWatchCase cases[] = {
      {"exit status 0: one start, no restart, icons kept", {}, false, 1, 0, false, 0},
      {"three crashes, then exit 0: restarted after each", {"-crashes=3"}, false, 4, 0, false, 3},
      {"a non-zero exit status counts as a crash", {"-crashes=1", "-crash_by=code"}, false, 2, 0, false, 1},
      {"a crash at every start: ten starts, then the agent gives up", {"-crashes=all"}, false, 10, 1, false, 10},
      {"a flag left from an earlier run does not stop the start", {"-crashes=1"}, true, 2, 0, false, 1},
      {"close flag and a crash: the loop ends and the icons are cleared", {"-crashes=all", closeFlag}, false, 1, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The files of the previous case would be counted as starts of this one.
    fs::remove_all(RunsDir());
    fs::create_directories(RunsDir());
    // If this old flag were not removed before the first start, the crash would end the loop after
    // one run instead of two.
    if (c.staleFlag) std::ofstream(Flag()) << "old";
    // The system is shared by all cases and only ever adds to the sum.
    FSystem.SleptMs = 0;

    EXPECT_EQ(Run(c.childArgs), c.status);
    const auto runs = Runs();
    // Stops here on a wrong number, because the next lines read the first run.
    ASSERT_EQ(runs.size(), c.runs);
    EXPECT_EQ(Count(runs[0], "-crash"), 0u);
    // Exactly one, even at the tenth start: the mark is not added again with each restart.
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(Count(runs[i], "-crash"), 1u) << "start " << i + 1;
    EXPECT_EQ(CountWith(FOut, "Run App: \"" AGENT_TEST_CHILD "\""), c.runs);
    EXPECT_EQ(FSystem.SleptMs, c.waits * 500);
    // No flag may be left after any case, be it an old one or one that the child has set.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Flag())));
    EXPECT_EQ(CountWith(FOut, "Found app close flag"), c.clearsIcons ? 1u : 0u);
    EXPECT_EQ(CountWith(FOut, "ClearIcons: /home/ann/Brelvo"), c.clearsIcons ? 1u : 0u);
    EXPECT_EQ(CountWith(FOut, "Launcher finish"), 1u);
  }
}

TEST_F(WatchdogTest, CrashLoopEndsWithOneClearLine) {
  EXPECT_NE(Run({"-crashes=all"}), 0);
  EXPECT_EQ(Runs().size(), 10u);
  EXPECT_EQ(CountWith(FOut, "App termination status: 134"), 10u) << "an abort is a signal, 128 + 6";
  EXPECT_EQ(CountWith(FOut, "[9] App termination status"), 1u);
  EXPECT_EQ(CountWith(FOut, "ERROR: App ended abnormally 10 times"), 1u);
  // Finds the line with which the agent gives up; from there to the end of the output no further
  // start may appear.
  const auto last = std::find_if(FOut.begin(), FOut.end(), [](const std::string& l) {
    return l.find("ERROR: App ended abnormally") != std::string::npos;
  });
  EXPECT_EQ(CountWith(std::vector<std::string>(last, FOut.end()), "Run App"), 0u);
}

TEST_F(WatchdogTest, SecondStartWhileTheApplicationRunsMarksItADuplicate) {
  // One yes is enough: without a switch that asks for waiting, the question is put only once, as
  // the recorded names show.
  FSystem.RunningAnswers = {true};
  // The application is started in spite of the running one, with two words at the end that tell it
  // to open the folder and that it is a duplicate.
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(FSystem.AskedNames, std::vector<std::string>{"Brelvo"});
  EXPECT_EQ(CountWith(FOut, "WARNING: Application \"Brelvo\" is already running"), 1u);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  // Guards the step back by two words in the next check, which would leave the list if it were
  // shorter.
  ASSERT_GE(runs[0].size(), 2u);
  EXPECT_EQ(std::vector<std::string>(runs[0].end() - 2, runs[0].end()),
            (std::vector<std::string>{"-open_sync_folder", "-is_duplicate"}));
}

// The first start signs in with the password and keeps the credential; a
// restart after a crash needs it no more, and the agent keeps no copy.
TEST_F(WatchdogTest, AgentArgumentsReachTheApplicationButThePasswordOnlyItsFirstStart) {
  EXPECT_EQ(Run({"-crashes=1", "-Password=s3cret", "-login=ann"}), 0);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  // The first start gets all words unchanged and in order, the agent's own "-app_path" among them.
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-app_path=" AGENT_TEST_CHILD, "-test_dir=" + RunsDir().string(),
                                               "-crashes=1", "-Password=s3cret", "-login=ann"}));
  // The restart drops the password, found in spite of its capital letter, keeps the order of the
  // rest and puts "-crash" at the end.
  EXPECT_EQ(runs[1], (std::vector<std::string>{"-app_path=" AGENT_TEST_CHILD, "-test_dir=" + RunsDir().string(),
                                               "-crashes=1", "-login=ann", "-crash"}));
  EXPECT_EQ(CountWith(FOut, "s3cret"), 0u);
  EXPECT_EQ(CountWith(FOut, "-Password=***"), 2u);  // as given, and at the first start
  // The restart has five words and "-crash" is the last, so this numbering starts at 0, unlike
  // that of the launcher's own parameters.
  EXPECT_EQ(CountWith(FOut, "App_PARAM[4]: -crash"), 1u);
}

TEST_F(WatchdogTest, StartsTheApplicationBesideItselfByDefault) {
  const fs::path app = FTemp.Path() / "bin" / "Brelvo";
  // Nothing lies beside the agent yet. The message must name the derived path, which shows where
  // the agent has looked.
  EXPECT_NE(RunWith({"-test_dir=" + RunsDir().string()}), 0);
  EXPECT_EQ(CountWith(FOut, "ERROR: App not found: \"" + app.string() + "\""), 1u);

  // copy_file takes the permissions along, so the copy can be executed under the application's
  // name.
  fs::copy_file(AGENT_TEST_CHILD, app);
  EXPECT_EQ(RunWith({"-test_dir=" + RunsDir().string()}), 0);
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(WatchdogTest, MissingOrUnusableApplicationStartsNothing) {
  // A bare switch counts as given with an empty value. The agent does not fall back to the
  // application beside itself, and the next word is not read as the path.
  EXPECT_NE(RunWith({"-app_path", "-test_dir=" + RunsDir().string()}), 0);
  EXPECT_EQ(CountWith(FOut, "ERROR: App not found: \"\""), 1u);
  EXPECT_EQ(CountWith(FOut, "Launcher finish"), 1u);

  // This file exists, so it passes the test for a missing application, but without execute bits it
  // fails at the start itself.
  const fs::path notAProgram = FTemp.Path() / "notes.txt";
  std::ofstream(notAProgram) << "text";
  chmod(notAProgram.c_str(), 0644);
  EXPECT_NE(RunWith({"-app_path=" + notAProgram.string()}), 0);
  EXPECT_EQ(CountWith(FOut, "Launcher failed: "), 1u);
  // A failed start ends the agent by another way than a missing application, and the closing line
  // is not written.
  EXPECT_EQ(CountWith(FOut, "Launcher finish"), 0u);
  EXPECT_TRUE(Runs().empty());
}

}  // namespace
