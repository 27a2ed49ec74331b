#include <gtest/gtest.h>

#include "foundation/uDateTime.h"
#include "foundation/uFormat.h"
#include "foundation/uUtf8.h"

TEST(DateTime, FormatsAndReadsBack) {
  TDateTime dt = EncodeDateTime(2015, 3, 5, 9, 7, 2);
  struct Case {
    const char* picture;
    const char* out;
  } cases[] = {
      {"dd.MM.yyyy", "05.03.2015"},   {"h:mm:ss", "9:07:02"},
      {"hh:nn:ss", "09:07:02"},       {"yyyy-mm-dd hh:nn:ss", "2015-03-05 09:07:02"},
      {"d/m/yy", "5.3.15"},           {"d MMMM yyyy", "5 March 2015"},
      {"'at' h:mm", "at 9:07"},       {"dddd", "Thursday"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatDateTime(c.picture, dt), c.out) << c.picture;
  EXPECT_EQ(DateTimeToStr(dt), "05.03.2015 9:07:02");
  TDateTime back;
  ASSERT_TRUE(TryStrToDateTime("05.03.2015 9:07:02", back));
  EXPECT_EQ(DateTimeToSQL(back), "2015-03-05 09:07:02");
  ASSERT_TRUE(TryStrToDateTime("05.03.2015", back));
  EXPECT_EQ(back, EncodeDateTime(2015, 3, 5));
  for (const char* bad : {"", "31.02.2015", "5.3", "05.03.2015 25:00", "05.03.2015 x"})
    EXPECT_FALSE(TryStrToDateTime(bad, back)) << bad;
}

TEST(DateTime, DatabaseForm) {
  TDateTime dt;
  ASSERT_TRUE(TrySQLToDateTime("1999-12-31 23:59:58", dt));
  EXPECT_EQ(DateTimeToSQL(dt), "1999-12-31 23:59:58");
  EXPECT_EQ(DateTimeToSQL(TDateTime()), "");
  ASSERT_TRUE(TrySQLToDateTime("", dt));
  EXPECT_EQ(dt.Val, 0.0);
  EXPECT_FALSE(TrySQLToDateTime("1999-13-01 00:00:00", dt));
  EXPECT_EQ(EncodeDateTime(1899, 12, 30).Val, 0.0);
  EXPECT_EQ(EncodeDateTime(1970, 1, 1).Val, 25569.0);
}

TEST(DateTime, WholeDaysByTruncation) {
  TDateTime today = EncodeDateTime(2020, 6, 10);
  EXPECT_EQ(DaysBetween(today - 1.625, today), 1);
  EXPECT_EQ(DaysBetween(today - 2.0, today), 2);
  EXPECT_EQ(DaysBetween(today + 1.99, today), 1);
}

TEST(Utf8, CountsAndCutsInCharacters) {
  std::string s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a ä € 😀 z
  EXPECT_EQ(Utf8Length(s), 5u);
  EXPECT_EQ(Utf8Copy(s, 1, 2), "\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(Utf8Left(s, 10), s);
  EXPECT_TRUE(SameText("\xC3\x84rger", "\xC3\xA4RGER"));
  EXPECT_FALSE(SameText("a", "b"));
  EXPECT_EQ(Utf8UpperCase("\xC3\xA4x"), "\xC3\x84X");
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_EQ(Utf8Length("\xC3"), 1u);
}

// Texts of plain ASCII take a shorter way than others: both must order and
// match as the folded texts do.
TEST(Utf8, CompareTextAgreesWithTheFoldedTexts) {
  const char* texts[] = {"",      "a",         "A",           "ab",          "aB",  "abc",       "b",
                         "Z",     "_",         "[",           "desktop.ini", "DESKTOP.INI", "Icon", "icon.",
                         "COM1",  "com1",      "\x7f",       "\xC5\xBF",    /* long s */ "S", "s", "K",
                         "\xE2\x84\xAA" /* Kelvin sign */, "\xC3\xA4", "\xC3\x84", "a\xC3\xA4", "\xC3"};
  for (const char* a : texts)
    for (const char* b : texts) {
      const int folded = Utf8CaseFold(a).compare(Utf8CaseFold(b));
      const int expected = folded < 0 ? -1 : (folded > 0 ? 1 : 0);
      EXPECT_EQ(CompareText(a, b), expected) << "\"" << a << "\" against \"" << b << "\"";
      EXPECT_EQ(SameText(a, b), expected == 0) << "\"" << a << "\" against \"" << b << "\"";
    }
  EXPECT_TRUE(SameText("desktop.INI", "Desktop.ini"));
  EXPECT_TRUE(SameText("de\xC5\xBFktop.ini", "desktop.ini"));  // the long s folds to s
  EXPECT_FALSE(SameText("desktop.ini", "desktop.in"));
}

TEST(FormatText, FillsPlaceholdersAndLeavesOtherPercentSigns) {
  struct Case {
    const char* pattern;
    std::vector<TFmtArg> args;
    const char* out;
  } cases[] = {
      {"Your %s account", {"Brelvo"}, "Your Brelvo account"},
      {"%d of %d", {3, 7}, "3 of 7"},
      {"100% done, %s", {"ok"}, "100% done, ok"},
      {"%%d literal", {}, "%d literal"},
      {"%s and %s", {"one"}, "one and %s"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%.2f MB", {1.5}, "1.50 MB"},
      {"[%5d]", {42}, "[   42]"},
      {"%q%s", {"x"}, "%qx"},  // not a placeholder
      {"%x", {255}, "ff"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatText(c.pattern, c.args), c.out) << c.pattern;
  EXPECT_EQ(FormatPlaceholders("%s is %d%% of %.1f"), "sdf");
}
