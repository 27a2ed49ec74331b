/*
 * Converts between calendar fields, text, Unix seconds and TDateTime, a count of days whose
 * fraction is the time of day. Encoding checks the fields and adds a day number to a fraction;
 * decoding rounds the value to whole milliseconds and splits it again. Formatting and the Unix
 * conversion work on the decoded fields, and both text parsers go through the checked encoders.
 * Values carry no time zone: the clock and Unix functions treat them as local time.
 */
#include "foundation/uDateTime.h"

#include <cctype>
#include <cmath>
#include <ctime>

#include "platform/Clock.h"

namespace {

constexpr int64_t UnixEpochDays = 25569;  // 1 January 1970 as a TDateTime day

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of that March-based year, from 0. For 1 January this is (153 * 10 + 2) / 5 + 1 - 1 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days. For 1 January 1970 the era is 4 and doe is 135080, so
  // 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, with the same March-based years and 400-year eras. Day 0 gives era 4,
// doe 135080, yoe 369, doy 306 and mp 10, which is 1 January 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and February
  // of the next calendar year, which the line below adds.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be known to lie in 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

const char* const ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LongMonthNames[] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};
const char* const ShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const LongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

// Fills up with leading zeros but never cuts: a value longer than the width keeps all its digits.
std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Splits a value into its day number and the milliseconds of that day,
// rounding to the nearest millisecond the way the stored forms expect.
void Split(TDateTime dt, int64_t& day, int64_t& msOfDay) {
  // Rounding comes before the split, so a time a hair under midnight moves to the next day at 0 ms
  // instead of showing as hour 24.
  const double ms = std::round(dt.Val * 86400000.0);
  int64_t total = static_cast<int64_t>(ms);
  // Division truncates toward zero, which suits negative values: -1.25 gives day -1 and a
  // remainder of -21600000, turned positive below to mean 06:00.
  day = total / 86400000;
  msOfDay = total % 86400000;
  if (msOfDay < 0) {
    // Negative values hold the time as a positive fraction after the sign.
    msOfDay = -msOfDay;
  }
}

// Reads unsigned digits from pos and moves pos past them. It stops after maxDigits, so with a
// limit of 2 "123" yields 12 and leaves "3" to the caller. The default of 9 digits always fits an
// int. Without a digit it returns false and pos and out stay as they were.
bool ReadInt(const std::string& s, size_t& pos, int& out, int maxDigits = 9) {
  size_t start = pos;
  long v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) &&
         pos - start < static_cast<size_t>(maxDigits)) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings fs;
  return fs;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // The month is tested before DaysInMonth runs, since that function would index outside its table
  // otherwise.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  out = TDateTime(static_cast<double>(DaysFromCivil(year, month, day) + UnixEpochDays));
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    return false;
  // The time becomes a fraction of a day: 18:00 is 64800000 / 86400000 = 0.75.
  out = TDateTime((hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d, t;
  // Reports no error: an invalid date gives the zero value, and an invalid time gives the date at
  // midnight.
  if (!TryEncodeDate(year, month, day, d)) return TDateTime();
  if (!TryEncodeTime(hour, min, sec, msec, t)) return d;
  return TDateTime(d.Val + t.Val);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  int64_t dayNo, ms;
  Split(dt, dayNo, ms);
  CivilFromDays(dayNo - UnixEpochDays, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

// Returns 1 for Sunday to 7 for Saturday; the name tables start at 0, so FormatDateTime subtracts
// 1.
int DayOfWeek(TDateTime dt) {
  int64_t dayNo, ms;
  Split(dt, dayNo, ms);
  // 30 December 1899 (day 0) was a Saturday.
  int64_t w = (dayNo + 6) % 7;
  // The remainder is negative for days before 1899-12-24: day -7 gives -1, which becomes 6 and so
  // Saturday.
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

int DaysBetween(TDateTime a, TDateTime b) {
  // Counts full 24-hour spans in either direction, not calendar dates crossed. The half
  // millisecond keeps a difference that falls just short of a whole day through floating-point
  // error from losing that day.
  return static_cast<int>(std::trunc(std::fabs(a.Val - b.Val) + 0.5 * OneMillisecond));
}

TDateTime Now() {
  auto tp = platform::Clock().SystemNow();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // localtime_r fills the caller's own struct, unlike localtime with its shared one. It knows
  // whole seconds only, so the milliseconds are added from the clock value below.
  localtime_r(&secs, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, static_cast<int>(ms % 1000));
}

TDateTime Date() { return TDateTime(std::floor(Now().Val)); }

int64_t DateTimeToUnix(TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // date. Milliseconds are dropped.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

TDateTime UnixToDateTime(int64_t seconds) {
  std::time_t secs = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
}

// Walks the picture once. Runs of the same letter, in either case, select a field and its width;
// quoted text is copied as it is, and characters with no meaning pass through.
std::string FormatDateTime(const std::string& picture, TDateTime dt, const TFormatSettings& fs) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::string out;
  // Set by an hour field and cleared by the other fields, but not by separators or literals, so it
  // survives the ":" in "hh:mm".
  bool afterHour = false;
  size_t i = 0;
  auto count = [&](char c) {
    size_t n = 0;
    while (i + n < picture.size() && std::tolower(static_cast<unsigned char>(picture[i + n])) == c)
      ++n;
    return n;
  };
  while (i < picture.size()) {
    char c = picture[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"' || c == '\'') {
      size_t end = picture.find(c, i + 1);
      // An unclosed quote takes the rest of the picture; i then lies past the end and the loop
      // stops.
      if (end == std::string::npos) end = picture.size();
      out.append(picture, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == '/') {
      out += fs.DateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += fs.TimeSeparator;
      ++i;
      continue;
    }
    size_t n;
    switch (lc) {
      case 'd':
        n = count('d');
        if (n == 1) out += std::to_string(d);
        else if (n == 2) out += Pad(d, 2);
        else if (n == 3) out += ShortDayNames[DayOfWeek(dt) - 1];
        else out += LongDayNames[DayOfWeek(dt) - 1];
        i += n;
        afterHour = false;
        break;
      case 'm':
        n = count('m');
        // Directly after an hour, "m" or "mm" means minutes: "hh:mm" prints the minute, "yyyy-mm"
        // the month. Three or more letters are a month name even there.
        if (afterHour && n <= 2) {
          out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
        } else if (n == 1) {
          out += std::to_string(mo);
        } else if (n == 2) {
          out += Pad(mo, 2);
        } else if (n == 3) {
          out += ShortMonthNames[mo - 1];
        } else {
          out += LongMonthNames[mo - 1];
        }
        i += n;
        afterHour = false;
        break;
      case 'y':
        n = count('y');
        // One or two letters print the last two digits of the year, more print at least four: 2024
        // gives "24" or "2024".
        out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
        i += n;
        afterHour = false;
        break;
      case 'h':
        n = count('h');
        out += n == 1 ? std::to_string(h) : Pad(h, 2);
        i += n;
        afterHour = true;
        break;
      case 'n':
        n = count('n');
        out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
        i += n;
        afterHour = false;
        break;
      case 's':
        n = count('s');
        out += n == 1 ? std::to_string(s) : Pad(s, 2);
        i += n;
        afterHour = false;
        break;
      case 'z':
        n = count('z');
        out += n == 1 ? std::to_string(ms) : Pad(ms, 3);
        i += n;
        afterHour = false;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
  return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::string out = FormatDateTime(fs.ShortDateFormat, dt, fs);
  // Midnight is written as a date alone, which TryStrToDateTime reads back as midnight.
  if (h != 0 || mi != 0 || s != 0 || ms != 0) out += " " + FormatDateTime(fs.LongTimeFormat, dt, fs);
  return out;
}

// Reads a date with an optional time after it. The output is written only on success.
bool TryStrToDateTime(const std::string& text, TDateTime& out, const TFormatSettings& fs) {
  // Order of the date fields from the short date format.
  std::string order;
  for (char c : fs.ShortDateFormat) {
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Keeps the first appearance of each field letter: "mm/dd/yyyy" yields "mdy", so 3/4/2024 is
    // read as 4 March.
    if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos) order += lc;
  }
  // A format that lacks one of the three fields falls back to day, month, year.
  if (order.size() != 3) order = "dmy";

  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  int parts[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (pos >= text.size() || text[pos] != fs.DateSeparator) return false;
      ++pos;
    }
    if (!ReadInt(text, pos, parts[k])) return false;
  }
  int day = 0, month = 0, year = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'd') day = parts[k];
    else if (order[k] == 'm') month = parts[k];
    else year = parts[k];
  }
  // Years below 100 belong to this century: 24 becomes 2024 and 99 becomes 2099.
  if (year < 100) year += 2000;
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) return false;

  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos == text.size()) {
    out = d;
    return true;
  }
  int hour = 0, min = 0, sec = 0, msec = 0;
  if (!ReadInt(text, pos, hour, 2)) return false;
  if (pos >= text.size() || text[pos] != fs.TimeSeparator) return false;
  ++pos;
  if (!ReadInt(text, pos, min, 2)) return false;
  // Seconds may be left out, and a fraction is accepted only after them.
  if (pos < text.size() && text[pos] == fs.TimeSeparator) {
    ++pos;
    if (!ReadInt(text, pos, sec, 2)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (!ReadInt(text, pos, msec, 3)) return false;
    }
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Anything left after the time, apart from spaces, refuses the whole text.
  if (pos != text.size()) return false;
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) return false;
  out = TDateTime(d.Val + t.Val);
  return true;
}

std::string DateTimeToSQL(TDateTime dt) {
  // The zero value stands for no date and is stored as empty text, which TrySQLToDateTime turns
  // back into zero.
  if (dt.Val == 0) return "";
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", dt);
}

bool TrySQLToDateTime(const std::string& text, TDateTime& out) {
  if (text.empty()) {
    out = TDateTime();
    return true;
  }
  size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, s = 0;
  // The length test comes before text[pos++], so the separator is read only when it exists, and
  // the same step moves past it.
  if (!ReadInt(text, pos, y, 4) || pos >= text.size() || text[pos++] != '-') return false;
  if (!ReadInt(text, pos, mo, 2) || pos >= text.size() || text[pos++] != '-') return false;
  if (!ReadInt(text, pos, d, 2)) return false;
  if (pos < text.size()) {
    // Both "2024-01-02 03:04" and "2024-01-02T03:04" are accepted; a date alone means midnight.
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    ++pos;
    if (!ReadInt(text, pos, h, 2) || pos >= text.size() || text[pos++] != ':') return false;
    if (!ReadInt(text, pos, mi, 2)) return false;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadInt(text, pos, s, 2)) return false;
    }
    // Nothing may follow the time, so a fraction of a second or a zone suffix makes the text
    // invalid.
    if (pos != text.size()) return false;
  }
  TDateTime dd, tt;
  if (!TryEncodeDate(y, mo, d, dd) || !TryEncodeTime(h, mi, s, 0, tt)) return false;
  out = TDateTime(dd.Val + tt.Val);
  return true;
}
