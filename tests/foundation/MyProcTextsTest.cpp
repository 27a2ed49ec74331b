/*
 * Pins down the texts, date conversions and waiting behaviour of TMyProc's static helpers against
 * fixed expected values. The plain tests call pure conversions, while those built on
 * RuntimeFixture need the application state that Desktop() returns, because login, stop flag and
 * downtime message change the result. Sleeping is tested without real waiting: a recording sleeper
 * replaces the platform's, notes the steps asked for and can raise the stop flag midway. The
 * thread statistics tests change the shared counters and must put them back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "platform/Clock.h"
#include "service/uDesktop.h"
#include "tests/support/RuntimeFixture.h"
#include "texts/uTranslation.h"

// The unit is picked from the unrounded size, so 1048575, one byte short of a megabyte, stays in
// KB and rounds up to 1,024.0. GB is the largest unit, which is why 1099511627776 gives 1,024.0 GB
// and INT64_MAX, about 2^63 / 2^30 = 2^33, gives 8,589,934,592.0 GB. Negative sizes stay in plain
// bytes however large: -3000 is not turned into KB.
TEST(MyProcTexts, BytesToText) {
  struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {-3000, "-3000 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1,024.0 KB"},
      {1048576, "1.0 MB"},
      {5 * 1048576 + 104858, "5.1 MB"},
      {1073741824, "1.0 GB"},
      {1099511627776LL, "1,024.0 GB"},
      {INT64_MAX, "8,589,934,592.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(TMyProc::BytesToText(c.bytes), c.text) << c.bytes;
}

// Whole numbers get no decimals and others get exactly two. 0.125 is exact in binary, so it is a
// true tie and goes to the even digit, 0.12.
TEST(MyProcTexts, FloatToStr2) {
  EXPECT_EQ(TMyProc::FloatToStr2(0), "0");
  EXPECT_EQ(TMyProc::FloatToStr2(1234567), "1234567");
  EXPECT_EQ(TMyProc::FloatToStr2(12.5), "12.50");
  EXPECT_EQ(TMyProc::FloatToStr2(0.125), "0.12");
  EXPECT_EQ(TMyProc::FloatToStr2(-3.456), "-3.46");
}

// MilliSecondsToText rounds to whole seconds before splitting them, with ties going to the even
// second: 2500 gives 2 but 3500 gives 4. Negative time shows as zero, and hours grow past two
// digits. SecondsToText has no hours at all, so 7627 = 127 * 60 + 7 becomes 127:07.
TEST(MyProcTexts, Durations) {
  struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0:00:00"},         {999, "0:00:01"},        {500, "0:00:00"},  // half to even
      {1500, "0:00:02"},      {2500, "0:00:02"},       {3500, "0:00:04"},
      {-5000, "0:00:00"},     {3725000, "1:02:05"},    {360000000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(TMyProc::MilliSecondsToText(c.ms), c.text) << c.ms;

  EXPECT_EQ(TMyProc::SecondsToText(0), "00:00");
  EXPECT_EQ(TMyProc::SecondsToText(65), "01:05");
  EXPECT_EQ(TMyProc::SecondsToText(7627), "127:07");
}

// TDateTime counts days, and day 25569 is 1 January 1970, so half a day more is 43200 seconds.
// Dates before 1970 must survive the round trip as negative seconds.
TEST(MyProcTexts, UnixSeconds) {
  EXPECT_EQ(TMyProc::DateTimeToUnix(TDateTime(25569.0)), 0);
  EXPECT_EQ(TMyProc::UnixToDateTime(86400), TDateTime(25570.0));
  EXPECT_EQ(TMyProc::DateTimeToUnix(TDateTime(25569.5)), 43200);
  EXPECT_EQ(TMyProc::DateTimeToUnix(TMyProc::UnixToDateTime(1700000000)), 1700000000);
  EXPECT_EQ(TMyProc::DateTimeToUnix(TMyProc::UnixToDateTime(-86400)), -86400);
  // Past 2038 only the low 32 bits are kept.
  EXPECT_EQ(TMyProc::DateTimeToUnix(TDateTime(25569.0 + 4294967296.0 / 86400)), 0);
}

// An empty result means the text is accepted; otherwise it is the message to show. Equal bounds
// turn the range check off, which is why 500 passes for 1 to 1. Blanks around the number are
// ignored and both bounds are inclusive. 4294967301 is 2^32 + 5, so it is compared as 5 and
// passes.
TEST(MyProcTexts, CheckInteger) {
  EXPECT_EQ(TMyProc::CheckInteger(1, 1, "500"), "");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, " 7 "), "");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, "10"), "");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, "11"), "Please enter an integer between 1 and 10");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, "0"), "Please enter an integer between 1 and 10");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, "abc"), "Please enter an integer");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, ""), "Please enter an integer");
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, "1.5"), "Please enter an integer");
  // The low 32 bits of a 64-bit value are what is compared.
  EXPECT_EQ(TMyProc::CheckInteger(1, 10, "4294967301"), "");
}

// Values outside the table, on either side, must give an empty text rather than read past it. The
// closing loop relies on pfsInstallApp being the highest status, so a status added after it needs
// the loop's bound moved.
TEST(MyProcTexts, ProcessingStatusTexts) {
  struct {
    TProcessingFormStatus status;
    const char* text;
  } cases[] = {
      {pfsNone, ""},
      {pfsGetSpaceLimit, "Getting account space..."},
      {pfsRenameFile, "Renaming file..."},
      {pfsCheckUpdate, "\xC3\x91hecking for program updates..."},
      {pfsActive, "Checking if account is active..."},
      {pfsLoad, "Loading..."},
      {pfsUpdateFolderSyncRules, "Updating folder synchronization rules......"},
      {pfsCheckConnect, "Connecting..."},
      {pfsRemindPass, "Reminding password..."},
      {pfsInstallApp, "Installing Brelvo. Please wait......"},
      {static_cast<TProcessingFormStatus>(54), ""},
      {static_cast<TProcessingFormStatus>(-1), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMyProc::GetStatusText(c.status), c.text) << static_cast<int>(c.status);
  // Every value of the table has a text.
  for (int i = 1; i <= pfsInstallApp; ++i)
    EXPECT_FALSE(TMyProc::GetStatusText(static_cast<TProcessingFormStatus>(i)).empty()) << i;
}

// The percent sign in the folder name checks that the name is inserted as data and not read as a
// format. Without a provider the name is simply empty, and clearing it here also keeps the lambda
// from reaching later tests.
TEST(MyProcTexts, MoveStatusNamesTheActiveRoot) {
  TMyProc::SetActiveRootNameProvider([] { return std::string("Sync 100%"); });
  EXPECT_EQ(TMyProc::GetStatusText(pfsMoveSFolder), "Moving 'Sync 100%' folder...");
  TMyProc::SetActiveRootNameProvider(nullptr);
  EXPECT_EQ(TMyProc::GetStatusText(pfsMoveSFolder), "Moving '' folder...");
}

class MyProcRuntime : public RuntimeFixture {};

// The downtime text comes from the desktop's message with dots appended, but an empty message
// stays empty, without dots. The desktop is freed last because Desktop() raises once it is gone.
TEST_F(MyProcRuntime, ApplicationStatusTexts) {
  EXPECT_EQ(TMyProc::GetStatusText(asNormal), "");
  EXPECT_EQ(TMyProc::GetStatusText(asNotConnected), "Connecting...");
  EXPECT_EQ(TMyProc::GetStatusText(asPaused), "Paused...");
  EXPECT_EQ(TMyProc::GetStatusText(asWaitForLogin), "Waiting for login...");
  EXPECT_EQ(TMyProc::GetStatusText(asDowntime), "");
  Desktop().DowntimeMessage = "Back at 6 pm";
  EXPECT_EQ(TMyProc::GetStatusText(asDowntime), "Back at 6 pm...");
  FreeGlobalDesktop();
  EXPECT_EQ(TMyProc::GetStatusText(asDowntime), "");  // swallowed, nothing logged
}

// Ages are cut down to whole units, so 5 min 10 s reads as 5 min and 61 min as 1 hr. The distance
// counts without its sign: a time 5 min ahead also reads as 5 min ago. Beyond a day the date is
// shown; a plain 1 subtracted from a TDateTime is one day.
TEST_F(MyProcRuntime, DateTimeAgo) {
  platform::TScopedFakeClock clock;
  TDateTime now = Now();
  EXPECT_EQ(TMyProc::DateTimeAgo(now), "Just now");
  EXPECT_EQ(TMyProc::DateTimeAgo(now - 59 * OneSecond), "Just now");
  EXPECT_EQ(TMyProc::DateTimeAgo(now - 5 * OneMinute - 10 * OneSecond), "5 min ago");
  EXPECT_EQ(TMyProc::DateTimeAgo(now + 5 * OneMinute), "5 min ago");
  EXPECT_EQ(TMyProc::DateTimeAgo(now - 61 * OneMinute), "1 hr ago");
  EXPECT_EQ(TMyProc::DateTimeAgo(now - 23 * OneHour - 59 * OneMinute), "23 hr ago");
  TDateTime old = now - 1 - OneMinute;
  EXPECT_EQ(TMyProc::DateTimeAgo(old), FormatDateTime("dd.MM.yyyy", old));
  // A value without time of day is a bare date, even today's.
  EXPECT_EQ(TMyProc::DateTimeAgo(Date()), FormatDateTime("dd.MM.yyyy", Date()));
}

TEST_F(MyProcRuntime, Format2LogsABadFormatAndGivesNothing) {
  OpenLog();
  Desktop().SetLoggedIn(true);  // else the log files every line as a stop
  EXPECT_EQ(TMyProc::Format2("%d files in %s", {3, "Docs"}), "3 files in Docs");
  EXPECT_EQ(TMyProc::Format2("%d files", {"three"}), "");
  EXPECT_EQ(TMyProc::Format2("%s and %s", {"one"}), "");
  auto lines = LogLines();
  // Only the two bad calls leave a line, one for the wrong argument type and one for the missing
  // argument. This has to be an ASSERT because lines[0] is read next.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("TMyProc.Format2"), std::string::npos);
  EXPECT_NE(lines[0].find("EConvertError"), std::string::npos);
}

namespace {

// Records every step; optionally sets the stop flag after a number of steps.
class TStepSleeper : public platform::ISleeper {
 public:
  // Returns at once, so a test asking for 10000 ms takes no real time.
  void SleepMs(int64_t ms) override {
    Steps.push_back(ms);
    // The step is recorded before this comparison, so StopAfter = 2 raises the flag during the
    // second step, as if another thread had stopped the program while the wait was running.
    if (StopAfter > 0 && static_cast<int>(Steps.size()) == StopAfter)
      Desktop().stopProcess = true;
  }
  std::vector<int64_t> Steps;
  // Zero leaves the stop flag alone.
  int StopAfter = 0;
};

}  // namespace

// Keeps a shared pointer to the sleeper it installs, so that a test can read the recorded steps
// after MySleep returns or throws.
class MyProcSleep : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    FSleeper = std::make_shared<TStepSleeper>();
    platform::SetSleeper(FSleeper);
  }
  void TearDown() override {
    // Taken out before the base class tears the runtime down, since the recording sleeper may call
    // Desktop().
    platform::SetSleeper(nullptr);
    RuntimeFixture::TearDown();
  }
  std::shared_ptr<TStepSleeper> FSleeper;
};

// The last step is only the remainder, 120 - 50 - 50 = 20, and an exact multiple must not add a
// step of zero length.
TEST_F(MyProcSleep, SleepsInSteps) {
  TMyProc::MySleep(120, 50);
  EXPECT_EQ(FSleeper->Steps, (std::vector<int64_t>{50, 50, 20}));
  FSleeper->Steps.clear();
  TMyProc::MySleep(100, 50);
  EXPECT_EQ(FSleeper->Steps, (std::vector<int64_t>{50, 50}));
}

// The duration is looked at before the stop flag, so a zero or negative wait neither sleeps nor
// throws.
TEST_F(MyProcSleep, NothingToWaitReturnsAtOnceEvenWhenStopping) {
  Desktop().stopProcess = true;
  TMyProc::MySleep(0, 50);
  TMyProc::MySleep(-10, 50);
  EXPECT_TRUE(FSleeper->Steps.empty());
}

// The flag goes up in the second step, so the wait ends after 100 of 10000 ms. It is still up for
// the second call, which must therefore throw before its first step.
TEST_F(MyProcSleep, StopEndsTheWaitWithinOneStep) {
  FSleeper->StopAfter = 2;
  EXPECT_THROW(TMyProc::MySleep(10000, 50), TExitException);
  EXPECT_EQ(FSleeper->Steps.size(), 2u);

  FSleeper->Steps.clear();
  EXPECT_THROW(TMyProc::MySleep(10000, 50), TExitException);
  EXPECT_TRUE(FSleeper->Steps.empty());
}

// Steps of zero length would never use up the 30 ms, so a zero step is taken as the whole
// duration.
TEST_F(MyProcSleep, AZeroStepWaitsInOnePiece) {
  TMyProc::MySleep(30, 0);
  EXPECT_EQ(FSleeper->Steps, (std::vector<int64_t>{30}));
}

// A missing login does not end the wait, which runs its 50 and 10 ms steps. A missing desktop
// counts as stopping, so the second wait throws.
TEST_F(MyProcSleep, IgnoresTheUnlinkedAccountAndStopsWithoutApplicationState) {
  Desktop().SetLoggedIn(false);
  TMyProc::MySleep(60, 50);
  EXPECT_EQ(FSleeper->Steps.size(), 2u);
  FreeGlobalDesktop();
  EXPECT_THROW(TMyProc::MySleep(60, 50), TExitException);
}

class MyProcThreadStat : public RuntimeFixture {
 protected:
  // Takes back exactly what the tests of this fixture add to the shared counters, so a new test
  // here must add the same 12 and 2. They add them before their first ASSERT, so the amounts also
  // match when a test ends early.
  void TearDown() override {
    ThreadCount().CheckSiteHistory -= 2;
    ThreadCount().UploadSegment -= 12;
    RuntimeFixture::TearDown();
  }
};

// The argument is a limit that a count must exceed: with 0 both raised kinds appear, with 9 only
// the one at 12. Sizes are compared with a list taken beforehand because other kinds may already
// be running.
TEST_F(MyProcThreadStat, ListsLiveKindsInCounterOrder) {
  auto before = TMyProc::GetThreadStat(0);
  ThreadCount().UploadSegment += 12;
  ThreadCount().CheckSiteHistory += 2;
  auto stats = TMyProc::GetThreadStat(0);
  ASSERT_EQ(stats.size(), before.size() + 2);
  std::vector<std::string> names;
  for (const auto& s : stats) names.push_back(s.ThreadName);
  auto site = std::find(names.begin(), names.end(), "CheckSiteHistory");
  auto segment = std::find(names.begin(), names.end(), "UploadSegment");
  ASSERT_NE(site, names.end());
  ASSERT_NE(segment, names.end());
  EXPECT_LT(site, segment);  // declaration order, not by count
  EXPECT_EQ(stats[segment - names.begin()].Count, 12);

  auto many = TMyProc::GetThreadStat(9);
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(many[0].ThreadName, "UploadSegment");
}

// Logging an EThread failure also writes the thread counts, but only for kinds with many threads:
// 12 is listed and 2 is left out.
TEST_F(MyProcThreadStat, TheLogListsCrowdedKindsWhenAThreadCannotBeMade) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  ThreadCount().UploadSegment += 12;
  ThreadCount().CheckSiteHistory += 2;
  EThread failure("Thread creation error");
  TLog::AddException("TSyncProcess.Start", &failure);
  bool listed = false, quiet = true;
  for (const auto& line : LogLines()) {
    if (line.find("UploadSegment 12") != std::string::npos) listed = true;
    if (line.find("CheckSiteHistory") != std::string::npos) quiet = false;
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(quiet);
}
