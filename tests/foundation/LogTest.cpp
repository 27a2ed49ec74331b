/*
 * Tests the log from the text of a single line up to the file's whole life. TLog::AddText and the
 * exception methods queue lines, a writer puts them into the file once SetLogFileName has named
 * it, and the tests read that file back. Trimming is tested by writing a file first, then opening
 * it as the log and calling Clear(true). Several tests free and recreate the global log to act out
 * a new program run, so the order of freeing, creating and naming matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "platform/Clock.h"
#include "service/uDesktop.h"
#include "foundation/uObjects.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

size_t CountOf(const std::string& s, const std::string& sub) {
  size_t n = 0;
  // The search resumes behind each match, so matches do not overlap: six bars hold two separators,
  // not four. The sought text must not be empty, or the position would never advance.
  for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

void WriteFile(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (auto& l : lines) out << l << '\n';
}

std::vector<std::string> ReadFile(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// A log line dated `daysAgo` before today, at 09:00.
std::string LineAt(double daysAgo, const std::string& text) {
  // A fraction moves the hour as well: 1.625 days back plus 9 hours (0.375 days) is 1.25 days
  // before today's midnight, which is 18:00 two days ago.
  TDateTime d = Date() - daysAgo + 9 * OneHour;
  // The leading "!" marks a line that is not flagged for the server, so these lines look like
  // ordinary AddText output.
  return "!" + DateTimeToStr(d) + "|||[c]|||<no>|||<no>|||<no>|||" + text;
}

}  // namespace

TEST(LogLine, FormatMatchesTheFixedExample) {
  TLog::RLogItem item;
  // The hour is written without a leading zero, while day, month, minutes and seconds are padded
  // to two digits.
  item.time = EncodeDateTime(2015, 3, 5, 9, 7, 2);
  item.methodName = "<no>";
  item.exceptionType = "<no>";
  item.exceptionText = "<no>";
  item.AddOn = "Session log sending...";
  EXPECT_EQ(TLog::FormatLine(item, DefaultFormatSettings()),
            "!05.03.2015 9:07:02|||[c]|||<no>|||<no>|||<no>|||Session log sending...");
  item.sendToServer = true;
  item.time = EncodeDateTime(2015, 3, 5);  // midnight: no time part
  EXPECT_EQ(TLog::FormatLine(item, DefaultFormatSettings()),
            "05.03.2015|||[c]|||<no>|||<no>|||<no>|||Session log sending...");
}

TEST(LogLine, CheckStrLengthCutsAndCleans) {
  // Bars, control characters and zero bytes become spaces, so logged text cannot add separators or
  // break a line in two. The zero byte case gives its length, because a string built from the bare
  // literal would end at "x". Exactly 500 characters stay as they are; the dots come only above
  // that.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a|b\tc\nd\re", "a b c d e"},
      {std::string("x\0y", 3), "x y"},
      {std::string(600, 'a'), std::string(500, 'a') + "..."},
      {std::string(500, 'a'), std::string(500, 'a')},
  };
  for (auto& c : cases) EXPECT_EQ(TLog::CheckStrLength(c.in), c.out);
  // Characters, not bytes: 600 two-byte letters keep 500 letters.
  std::string umlauts;
  for (int i = 0; i < 600; ++i) umlauts += "\xC3\xA4";
  // 500 letters of two bytes make 1000, plus 3 for the dots. A cut by bytes would keep half as
  // many letters.
  EXPECT_EQ(TLog::CheckStrLength(umlauts).size(), 1000u + 3u);
}

class LogTest : public RuntimeFixture {};

TEST_F(LogTest, TextAndExceptionLinesHaveFiveSeparators) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  TLog::AddText("plain", "<no>", false);
  // The bar in the method name is there on purpose: it must turn into a space, or the count of
  // separators could no longer be relied on.
  TLog::AddText("flagged", "TA|B.Method", true);
  TCopyFileException copy("/home/u/file.txt");
  TLog::AddException("TX.Copy", &copy);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  for (auto& l : lines) EXPECT_EQ(CountOf(l, "|||"), 5u) << l;
  EXPECT_EQ(lines[0][0], '!');
  EXPECT_NE(lines[0].find("|||<no>|||<no>|||<no>|||plain"), std::string::npos);
  EXPECT_NE(lines[1][0], '!');
  EXPECT_NE(lines[1].find("|||TA B.Method|||<no>|||<no>|||flagged"), std::string::npos);
  EXPECT_NE(lines[2].find("|||TX.Copy|||TCopyFileException|||/home/u/file.txt|||"),
            std::string::npos);
}

TEST_F(LogTest, SilentExceptionsAreNotWritten) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  TExitException exitEx;
  TUnjoinException unjoin;
  TLog::AddException("A.B", &exitEx);
  TLog::AddException("A.B", &unjoin);
  // An ordinary line follows so that the single entry found proves the writer was running and the
  // two exceptions were dropped.
  TLog::AddText("after");
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("after"), std::string::npos);
}

TEST_F(LogTest, StoppingMarksLinesAndExceptionClass) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  // While stopping, an exception keeps its message but is logged under the class TExitException,
  // and the added text gets the "OnExit > " prefix.
  Desktop().stopProcess = true;
  TLog::AddText("bye");
  TMyException e("boom");
  TLog::AddException("A.B", &e, "extra");
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("|||OnExit > bye"), std::string::npos);
  EXPECT_NE(lines[1].find("|||A.B|||TExitException|||boom|||OnExit > extra"), std::string::npos);
}

TEST_F(LogTest, StandardExceptionsAndUnknownOnesAreLogged) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  try {
    throw std::runtime_error("bad thing");
  } catch (...) {
    // This has to be called inside the handler, where the exception is still current; catch (...)
    // gives no object to pass along.
    TLog::AddCurrentException("A.Std");
  }
  try {
    // An int has neither a class name of use nor a message, so the general texts are expected.
    throw 42;
  } catch (...) {
    TLog::AddCurrentException("A.Int");
  }
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("|||A.Std|||std::runtime_error|||bad thing|||"), std::string::npos);
  EXPECT_NE(lines[1].find("|||A.Int|||Exception|||Unknown exception|||"), std::string::npos);
}

TEST_F(LogTest, LinesQueuedBeforeTheFileNameWaitForIt) {
  TLog::AddText("early");
  // Without a file name the line stays queued, so the wait runs out and returns false instead of
  // losing it.
  EXPECT_FALSE(Log().TEST_WaitIdle(200));
  OpenLog();
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("early"), std::string::npos);
}

TEST_F(LogTest, TrimmingByDate) {
  const std::string name = FDataDir + "/errors.log";
  fs::create_directories(FDataDir);
  // A first line from today leaves the file alone, even with an older line further down. If fewer
  // than two lines would remain, nothing is cut. A line without separators shares the fate of the
  // line before it, whereas "garbage|||x" has separators but no date in front and is dropped even
  // after a kept line.
  struct Case {
    const char* what;
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {"first line from today: unchanged",
       {LineAt(0, "a"), LineAt(5, "b"), LineAt(0, "c")},
       {LineAt(0, "a"), LineAt(5, "b"), LineAt(0, "c")}},
      {"all lines old: fewer than two kept, unchanged",
       {LineAt(3, "a"), LineAt(2, "b")},
       {LineAt(3, "a"), LineAt(2, "b")}},
      {"old lines dropped, undated line follows the line before it",
       {LineAt(4, "old"), "continuation of old", LineAt(1.625, "kept"), "continuation of kept",
        "garbage|||x", LineAt(0, "new")},
       {LineAt(1.625, "kept"), "continuation of kept", LineAt(0, "new")}},
  };
  for (auto& c : cases) {
    // The content must be in place before the log opens the file, since Clear(true) trims what it
    // finds there.
    WriteFile(name, c.in);
    Log().SetLogFileName(name);
    Log().Clear(true);
    EXPECT_EQ(ReadFile(name), c.out) << c.what;
  }
}

TEST_F(LogTest, TrimmingKeepsAtMostAThousandLines) {
  const std::string name = FDataDir + "/errors.log";
  fs::create_directories(FDataDir);
  // The old line has to come first: a file that starts with a line from today would not be trimmed
  // at all. Of the 1500 lines from today the last 1000 stay, numbers 500 to 1499.
  std::vector<std::string> in{LineAt(9, "old")};
  for (int i = 0; i < 1500; ++i) in.push_back(LineAt(0, std::to_string(i)));
  WriteFile(name, in);
  Log().SetLogFileName(name);
  Log().Clear(true);
  auto out = ReadFile(name);
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_EQ(out.front(), LineAt(0, "500"));
  EXPECT_EQ(out.back(), LineAt(0, "1499"));
}

TEST_F(LogTest, TrimmingDeletesAFileOverTwoMebibytes) {
  const std::string name = FDataDir + "/errors.log";
  fs::create_directories(FDataDir);
  std::vector<std::string> in;
  // 300 lines of over 8000 characters make more than 2,400,000 bytes, above the limit of
  // 2,097,152. Their date is today, so the size alone decides, and it outranks the rule that
  // spares such a file.
  for (int i = 0; i < 300; ++i) in.push_back(LineAt(0, std::string(8000, 'x')));
  WriteFile(name, in);
  Log().SetLogFileName(name);
  Log().Clear(true);
  EXPECT_EQ(fs::file_size(name), 0u);  // deleted, then created anew
  TLog::AddText("fresh");
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(LogTest, ClearWithoutDateCheckStartsAnew) {
  std::string name = OpenLog();
  TLog::AddText("one");
  ASSERT_EQ(LogLines().size(), 1u);
  Log().Clear(false);
  EXPECT_EQ(fs::file_size(name), 0u);
}

TEST_F(LogTest, SessionCopiesAreNumberedAndDeletedAtTheNextOpen) {
  std::string name = OpenLog();
  TLog::AddText("one");
  // Called for its effect, not its result: the queued line has to reach the file before the first
  // copy is taken.
  LogLines();
  Log().SendSession();
  Log().SendSession();
  EXPECT_TRUE(fs::exists(FDataDir + "/errors.tmp~1~"));
  EXPECT_TRUE(fs::exists(FDataDir + "/errors.tmp~2~"));
  EXPECT_EQ(ReadFile(FDataDir + "/errors.tmp~1~").size(), 1u);

  // The next run's first open removes them.
  TLog::FreeGlobal();
  TLog::CreateGlobal();
  Log().SetLogFileName(name);
  EXPECT_FALSE(fs::exists(FDataDir + "/errors.tmp~1~"));
  EXPECT_FALSE(fs::exists(FDataDir + "/errors.tmp~2~"));
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(LogTest, QueuedLinesAreWrittenAtTermination) {
  std::string name = OpenLog();
  for (int i = 0; i < 50; ++i) TLog::AddText("line " + std::to_string(i));
  // No wait comes before this, so freeing the log must write what is still queued before it
  // returns.
  TLog::FreeGlobal();
  EXPECT_EQ(ReadFile(name).size(), 50u);
  TLog::CreateGlobal();
}

TEST_F(LogTest, FallBackFileRefusesAPlantedLink) {
  // A log that cannot be opened at its place falls back to the temporary
  // folder; a symbolic link planted there must not be followed.
  TTempDir tmp;
  // The variable is set after tmp exists, so that folder is made in the usual place and then
  // becomes the temporary folder itself.
  setenv("TMPDIR", tmp.Str().c_str(), 1);
  TTempDir victimDir;
  std::string victim = victimDir.Str() + "/victim";
  WriteFile(victim, {"keep"});
  fs::create_symlink(victim, tmp.Path() / "brelvo.log");
  fs::create_directories(FDataDir);
  // Opening a folder as a file fails for root too, which withdrawn permissions would not ensure.
  fs::create_directory(FDataDir + "/errors.log");  // a folder where the file should be
  Log().SetLogFileName(FDataDir + "/errors.log");
  TLog::AddText("line");
  // The result is ignored, as the line may have nowhere to go. The wait just gives the writer up
  // to 300 ms to act before the victim is read.
  Log().TEST_WaitIdle(300);
  EXPECT_EQ(ReadFile(victim), std::vector<std::string>{"keep"});
  unsetenv("TMPDIR");

  // Without the link, the fall-back is used.
  fs::remove(tmp.Path() / "brelvo.log");
  setenv("TMPDIR", tmp.Str().c_str(), 1);
  // A fresh log is needed so that the file name is worked out again, now without the link in the
  // way.
  TLog::FreeGlobal();
  TLog::CreateGlobal();
  Log().SetLogFileName(FDataDir + "/errors.log");
  EXPECT_EQ(Log().LogFileName(), (tmp.Path() / "brelvo.log").string());
  unsetenv("TMPDIR");
}

TEST_F(LogTest, SessionCopyAfterAHundredFlaggedLines) {
  OpenLog();
  // 101 flagged lines go just past the hundred that sets off a copy.
  for (int i = 0; i < 101; ++i) TLog::AddText("flagged", "M", true);
  // The writer copies the log aside once the queue runs empty.
  ASSERT_TRUE(Log().TEST_WaitIdle());
  EXPECT_TRUE(fs::exists(FDataDir + "/errors.tmp~1~"));
  auto lines = LogLines();
  // The notice about sending stands last in the running log, behind the flagged lines.
  EXPECT_NE(lines.back().find("Session log sending..."), std::string::npos);
}
