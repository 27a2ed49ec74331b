/*
 * Checks how TMyProc reads, writes and compares three-part program versions. Texts go in through
 * ParseVersion, which reports success and fills an out value, or through StrToVersion and
 * IntToVersion, which return the version itself. The results are turned back into dotted text for
 * comparison, so the reading tests also depend on VersionToStr being right.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/uMyProc.h"

namespace {

std::string Dotted(const TProgramVersion& v) { return TMyProc::VersionToStr(v, true, true, false); }

TProgramVersion V(int a, int b, int c) { return TProgramVersion{a, b, c}; }

}  // namespace

TEST(MyProcVersions, ReadsEveryTextForm) {
  struct {
    const char* text;
    bool ignoreBuild;
    bool ok;
    const char* read;  // what the out version holds afterwards
  } cases[] = {
      {"v1.2.3", false, true, "1.2.3"},   {"V.1.2.3", false, true, "1.2.3"},
      {"1.2.3", false, true, "1.2.3"},    {"v.1.2.3", true, true, "1.2.3"},
      {"1.2", false, true, "1.2.0"},      {"1.", false, true, "1.0.0"},
      {"7.25.1000", false, true, "7.25.1000"},
      {"123", false, true, "1.2.3"},      {"123", true, true, "1.2.0"},
      {"1234", false, true, "1.2.34"},    {"5", false, true, "5.0.0"},
      {"12", false, true, "1.2.0"},       {"1.2.3.4", false, false, "1.2.0"},
      {"1.x", false, false, "1.0.0"},     {"abc", false, false, "0.0.0"},
      {"", false, false, "0.0.0"},        {"v", false, false, "0.0.0"},
      {"1a", false, false, "1.0.0"},      {"1.2.99999999999", false, false, "1.2.0"},
  };
  for (const auto& c : cases) {
    TProgramVersion v;
    EXPECT_EQ(TMyProc::ParseVersion(c.text, v, c.ignoreBuild), c.ok) << c.text;
    EXPECT_EQ(Dotted(v), c.read) << c.text;
  }
}

// Unlike ParseVersion, a failure here keeps no partial result: 1.x gives the clean version, not
// 1.0.0.
TEST(MyProcVersions, StrToVersionGivesTheCleanVersionOnFailure) {
  for (const char* bad : {"", "abc", "1.x", "v", "1.2.3.4"})
    EXPECT_TRUE(TMyProc::IsVersionClean(TMyProc::StrToVersion(bad, true))) << bad;
  EXPECT_EQ(Dotted(TMyProc::StrToVersion("5", true)), "5.0.0");
  EXPECT_EQ(Dotted(TMyProc::IntToVersion(129, true)), "1.2.0");
  EXPECT_EQ(Dotted(TMyProc::IntToVersion(129, false)), "1.2.9");
  EXPECT_EQ(Dotted(TMyProc::IntToVersion(22, true)), "2.2.0");
}

// The three flags are, in order, build, dots and the leading v.
TEST(MyProcVersions, WritesTheFourShapes) {
  TProgramVersion v = V(1, 2, 3);
  EXPECT_EQ(TMyProc::VersionToStr(v, true, true, true), "v1.2.3");
  EXPECT_EQ(TMyProc::VersionToStr(v, true, true, false), "1.2.3");
  EXPECT_EQ(TMyProc::VersionToStr(v, false, true, false), "1.2");
  EXPECT_EQ(TMyProc::VersionToStr(v, false, false, false), "12");
  EXPECT_EQ(TMyProc::VersionToStr(v, true, false, false), "123");
  EXPECT_EQ(TMyProc::VersionToStr(V(1, 10, 0), false, false, true), "v110");
  EXPECT_EQ(Dotted(TMyProc::VersionToShort(v)), "1.2.0");
}

// The result is the difference of the first unequal part, not just a sign: builds 3 and 7 give -4.
// Callers should test it against zero.
TEST(MyProcVersions, Compares) {
  EXPECT_EQ(TMyProc::CompareVersion(V(1, 10, 0), V(1, 9, 5), false), 1);
  EXPECT_EQ(TMyProc::CompareVersion(V(1, 2, 3), V(1, 2, 7), false), -4);
  EXPECT_EQ(TMyProc::CompareVersion(V(1, 2, 3), V(1, 2, 7), true), 0);
  EXPECT_EQ(TMyProc::CompareVersion(V(3, 0, 0), V(1, 9, 9), true), 2);
  EXPECT_TRUE(TMyProc::IsVersionEqual(V(1, 2, 3), V(1, 2, 9), true));
  EXPECT_FALSE(TMyProc::IsVersionEqual(V(1, 2, 3), V(1, 2, 9), false));
  EXPECT_TRUE(TMyProc::IsVersionClean(TMyProc::GetCleanVersion()));
  EXPECT_FALSE(TMyProc::IsVersionClean(V(0, 0, 1)));
}
