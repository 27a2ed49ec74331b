// Date-time values and their text forms.
//
// TDateTime is a value type holding days since 30 December 1899 as a double,
// in local time: one hour is 1/24, whole days come by truncation. The text
// forms use format pictures ("dd.MM.yyyy", "h:mm:ss", "yyyy-mm-dd hh:nn:ss")
// where d/dd, m/mm (minutes right after an hour), M/MM, yy/yyyy, h/hh, n/nn,
// s/ss, z/zzz stand for fields, "/" and ":" for the settings' separators and
// quoted text for itself.
//
// Thread-safe: plain functions over values.
#pragma once

#include <cstdint>
#include <string>

struct TDateTime {
  double Val = 0.0;

  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double v) : Val(v) {}

  friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Val == b.Val; }
  friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.Val <=> b.Val; }
  friend constexpr TDateTime operator+(TDateTime a, double days) { return TDateTime(a.Val + days); }
  friend constexpr TDateTime operator-(TDateTime a, double days) { return TDateTime(a.Val - days); }
  friend constexpr double operator-(TDateTime a, TDateTime b) { return a.Val - b.Val; }
};

// The application's fixed formats and separators.
struct TFormatSettings {
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.MM.yyyy";
  std::string LongDateFormat = "d MMMM yyyy";
  std::string ShortTimeFormat = "h:mm";
  std::string LongTimeFormat = "h:mm:ss";
  std::string TimeAMString;
  std::string TimePMString;
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

// The application state's settings as a default (no locale involved).
const TFormatSettings& DefaultFormatSettings();

constexpr double OneHour = 1.0 / 24;
constexpr double OneMinute = 1.0 / (24 * 60);
constexpr double OneSecond = 1.0 / (24 * 60 * 60);
constexpr double OneMillisecond = OneSecond / 1000;

// Now in local time, from the injectable clock.
TDateTime Now();
TDateTime Date();  // today at midnight

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int min = 0, int sec = 0,
                         int msec = 0);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday … 7 = Saturday

// Whole days between two values, by truncation (always >= 0).
int DaysBetween(TDateTime a, TDateTime b);

// Unix seconds (UTC) <-> local TDateTime.
int64_t DateTimeToUnix(TDateTime dt);
TDateTime UnixToDateTime(int64_t seconds);

std::string FormatDateTime(const std::string& picture, TDateTime dt,
                           const TFormatSettings& fs = DefaultFormatSettings());

// Short date, a blank and the long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());

// Reads a date (in the order of the short date format) optionally followed by a
// time; false when the text is not such a value.
bool TryStrToDateTime(const std::string& text, TDateTime& out,
                      const TFormatSettings& fs = DefaultFormatSettings());

// The database form "yyyy-mm-dd hh:nn:ss"; 0 is the empty text.
std::string DateTimeToSQL(TDateTime dt);
bool TrySQLToDateTime(const std::string& text, TDateTime& out);
