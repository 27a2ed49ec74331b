/*
 * Exercises TLocalProc's file digests, sizes, dates, access check and small number helpers against
 * known answers and failing input. Files are written below the fixture's FHome, and each call's
 * result is compared with a fixed value. The busy-file cases replace the static access check with
 * one that refuses, and use a fake clock so the retry pauses are counted rather than waited out.
 * That check and the hint sink are process-wide, so TearDown clears both before the runtime goes
 * down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  // The high half of the byte goes first, so 0xa9 gives "a9" and zero bytes keep both digits.
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

class LocalFactsTest : public RuntimeFixture {
 protected:
  void TearDown() override {
    // Passing null removes the replacement check, so a later test does not inherit files that look
    // busy.
    TLocalProc::TEST_SetAccessCheck(nullptr);
    TLocalProc::SetHintSink(nullptr);
    RuntimeFixture::TearDown();
  }
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = FHome.Str() + "/" + name;
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

}  // namespace

TEST_F(LocalFactsTest, FileDigestsMatchPublishedVectors) {
  EXPECT_EQ(TLocalProc::GetFileMD5(Write("empty", ""), 1), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TLocalProc::GetFileMD5(Write("abc", "abc"), 1), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(TLocalProc::GetFileSha1(Write("abc", "abc"), 1)),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(TLocalProc::GetFileSha1(
                Write("sha", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), 1)),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Hex(TLocalProc::GetFileSha1(Write("empty", ""), 1)),
            "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(LocalFactsTest, MissingFileGivesEmptyDigestsWithoutWaiting) {
  platform::TScopedFakeClock clock;
  EXPECT_EQ(TLocalProc::GetFileMD5(FHome.Str() + "/none", 0), "");
  EXPECT_TRUE(TLocalProc::GetFileSha1(FHome.Str() + "/none", 0).empty());
  EXPECT_EQ(TLocalProc::GetFileMD5(FHome.Str(), 0), "");  // a folder is no file
  EXPECT_EQ(clock->TotalSleptMs(), 0);
}

TEST_F(LocalFactsTest, BusyFileMD5GivesUpAfterMaxAttemptsAndLogsTheName) {
  OpenLog();
  platform::TScopedFakeClock clock;
  std::string path = Write("busy.txt", "x");
  TLocalProc::TEST_SetAccessCheck([](const std::string&) { return false; });
  EXPECT_EQ(TLocalProc::GetFileMD5(path, 3), "");
  // The total of 2000 ms makes each pause 1000 ms; no pause follows the last attempt.
  EXPECT_EQ(clock->TotalSleptMs(), 2000);  // two pauses between three attempts
  bool logged = false;
  for (const auto& line : LogLines())
    if (line.find("TLocalProc.GetFileMD5") != std::string::npos &&
        line.find("File in use: " + path) != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(LocalFactsTest, BusyFileSha1PostsOneNotificationPerAttemptWithoutBlocking) {
  platform::TScopedFakeClock clock;
  std::string path = Write("busy.bin", "x");
  std::vector<std::string> hints;
  // The lambda refers to the local vector, so it must not outlive the test body's use of it;
  // TearDown removes it from the static slot.
  TLocalProc::SetHintSink([&](int type, const std::string& text) {
    EXPECT_EQ(type, TLocalProc::htInfo);
    hints.push_back(text);
  });
  TLocalProc::TEST_SetAccessCheck([](const std::string&) { return false; });
  // Run on this (main) thread: a sent message would deadlock, a posted one cannot.
  EXPECT_TRUE(TLocalProc::GetFileSha1(path, 2).empty());
  EXPECT_TRUE(hints.empty());  // nothing ran yet: the hints were posted
  platform::CheckSynchronize();
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0], "Unable to calculate sha1. File in use: " + path);

  hints.clear();
  // With the stop flag already set, one hint is expected even though the attempt argument is 0.
  Desktop().stopProcess = true;
  EXPECT_TRUE(TLocalProc::GetFileSha1(path, 0).empty());
  platform::CheckSynchronize();
  EXPECT_EQ(hints.size(), 1u);  // returned after the first pause
}

TEST_F(LocalFactsTest, AsciiStringDigestTurnsWideCharactersIntoQuestionMarks) {
  EXPECT_EQ(TLocalProc::GetStringMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The two bytes C3 A9 are one character in UTF-8 and give one question mark, not two.
  EXPECT_EQ(TLocalProc::GetStringMD5("caf\xC3\xA9"), TLocalProc::GetStringMD5("caf?"));
  EXPECT_EQ(TLocalProc::GetStringMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(LocalFactsTest, SizesAndTimesOfFilesFoldersAndMissingEntries) {
  std::string empty = Write("e", "");
  std::string five = Write("five", "12345");
  EXPECT_EQ(TLocalProc::GetFileSizeByName(empty), 0);
  EXPECT_EQ(TLocalProc::GetFileSizeByName(five), 5);
  // A folder and a missing entry both give -1, which keeps them apart from the empty file's size
  // of 0.
  EXPECT_EQ(TLocalProc::GetFileSizeByName(FHome.Str()), -1);
  EXPECT_EQ(TLocalProc::GetFileSizeByName(FHome.Str() + "/none"), -1);

  fs::last_write_time(five, fs::file_time_type::clock::now());
  TDateTime t = TLocalProc::GetFileDateTime(five);
  // The five minutes absorb clock granularity and a slow run, yet a time zone shift of an hour
  // would still fail.
  EXPECT_LT(std::abs(t - Now()), 5 * OneMinute);
  EXPECT_EQ(TLocalProc::GetFileDateTime(FHome.Str()).Val, 0.0);
  EXPECT_EQ(TLocalProc::GetFileDateTime(FHome.Str() + "/none").Val, 0.0);

  EXPECT_GT(TLocalProc::GetFreeSpace(FHome.Str()), 0);
  EXPECT_EQ(TLocalProc::GetFreeRAM(), 1000000000);
  EXPECT_TRUE(TLocalProc::CanAccessFile(five));
  EXPECT_FALSE(TLocalProc::CanAccessFile(FHome.Str() + "/none"));
}

TEST(LocalNumbersTest, Ceil64AndStrToBoolEx) {
  EXPECT_EQ(TLocalProc::Ceil64(2.0), 2);
  EXPECT_EQ(TLocalProc::Ceil64(2.01), 3);
  // Rounding goes towards positive infinity, so -2.5 becomes -2 and not -3.
  EXPECT_EQ(TLocalProc::Ceil64(-2.5), -2);
  EXPECT_EQ(TLocalProc::Ceil64(2.5f), 3);
  // Recognised texts are paired with the opposite default, so returning the default cannot pass by
  // chance. "yes" appears with both defaults and follows them, which shows it is not recognised;
  // the empty text falls back likewise.
  struct {
    const char* text;
    bool def;
    bool expected;
  } cases[] = {{"1", false, true},  {"TRUE", false, true}, {"-1", false, true},
               {"0", true, false},  {"false", true, false}, {"yes", true, true},
               {"yes", false, false}, {"", true, true}};
  for (const auto& c : cases) EXPECT_EQ(StrToBoolEx(c.text, c.def), c.expected) << c.text;
}
