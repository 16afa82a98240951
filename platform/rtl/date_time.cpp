/*
 * Converts date-times between a double (whole days from 1899-12-30, with the time of day as the
 * fraction), calendar parts, text and integer timestamps. Decoding goes through SplitDateTime,
 * which rounds to milliseconds, and then through the civil-day arithmetic at the end. Formatting
 * decodes the value once and lets AppendFormat walk the format string, calling itself for locale
 * formats. Parsing moves a Scanner through ScanDate and ScanTime; the Try functions store a result
 * only on success, and the StrTo functions throw EConvertError instead. The only shared mutable
 * state is two atomics, a year and a clock that tests can set.
 */
#include "platform/rtl/date_time.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"

namespace {

using rtl::CivilFromDays;
using rtl::DaysFromCivil;

constexpr Int64 FirstDay = -693593;  // 0001-01-01
constexpr Int64 LastDay = 2958465;   // 9999-12-31

// 0 means that no year is set and CurrentYear asks the clock. Relaxed access is enough because no
// other data depends on this value.
std::atomic<int> gTestYear{0};


constexpr Int64 UnixToDateDays = 25569;  // 1899-12-30 to 1970-01-01

// Splits a date-time into its day and the time of day in milliseconds,
// rounded; a time that rounds up to 24:00 moves to the next day. False for
// values with no day (non-finite or far beyond any date).
bool SplitDateTime(TDateTime dt, Int64& day, Integer& ms) {
  // The bound also keeps the cast to Int64 below within range; a NaN is caught by isfinite.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e12) return false;
  const double whole = std::trunc(dt);
  day = static_cast<Int64>(whole);
  // The fraction counts by its size, whatever the sign of the day: -1.25 is day -1 at 06:00, not
  // 18:00 of the day before.
  ms = static_cast<Integer>(Round(std::fabs(dt - whole) * MSecsPerDay));
  // A fraction such as 0.9999999999 rounds to 86400000 ms, which no clock time can show, so it
  // becomes 0 ms of the next day.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    ++day;
  }
  return true;
}

// The reverse of SplitDateTime. On negative days the time is subtracted, so day -1 with 21600000
// ms gives -1.25.
TDateTime ComposeDays(Int64 day, Integer ms) {
  const double time = static_cast<double>(ms) / MSecsPerDay;
  return day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
}

[[noreturn]] void ConvertError(std::string message) { throw EConvertError(std::move(message)); }

Word CurrentYear() {
  int y = gTestYear.load(std::memory_order_relaxed);
  if (y != 0) return static_cast<Word>(y);
  Word year, month, day;
  // Date() reads the test clock when one is set, so the year follows that clock unless a test year
  // overrides it.
  DecodeDate(Date(), year, month, day);
  return year;
}

// ---------------------------------------------------------------- formatting

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view word) {
  // pos must not exceed the size of s, or the unsigned subtraction would wrap and let the loop
  // read past the end.
  if (s.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Upper(s[pos + i]) != Upper(word[i])) return false;
  return true;
}

// Whether the format (outside quotes) asks for a 12-hour clock.
bool HasAmPm(std::string_view f) {
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      // An unclosed quote makes the rest of the format literal, so no marker can follow.
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (Upper(c) == 'A' &&
               (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") || StartsWithNoCase(f, i, "ampm"))) {
      return true;
    }
  }
  return false;
}

void AppendNumber(std::string& out, unsigned value, int digits) {
  char buf[16];
  // The width only pads with zeros and never cuts: 7 with two digits gives "07", and 123 with one
  // digit gives "123".
  std::snprintf(buf, sizeof buf, "%0*u", digits, value);
  out += buf;
}

struct DateParts {
  Word year = 0, month = 0, day = 0, dow = 0;
  Word hour = 0, min = 0, sec = 0, msec = 0;
};

const std::string& Name(const std::string* names, size_t count, Word index1) {
  static const std::string empty;
  // Index 0, which a date outside the calendar decodes to, gives the empty name. The static string
  // keeps the returned reference valid.
  return index1 >= 1 && index1 <= count ? names[index1 - 1] : empty;
}

// Letters are read in runs, in either case, and the length of a run chooses the form. A case that
// ends in "break" clears afterHour at the bottom of the loop, while one that ends in "continue"
// keeps it.
void AppendFormat(std::string& out, std::string_view f, const DateParts& p, const TFormatSettings& fs, int depth) {
  // The caller's format has depth 0 and two nested levels are allowed; a third adds nothing, which
  // ends the recursion.
  if (depth > 2) return;  // a locale format naming itself
  // Looked up for this format string alone, so a nested locale format decides for itself whether
  // it uses a 12-hour clock.
  const bool twelve = HasAmPm(f);
  // True from an hour until the next specifier, with only literals and separators between; it
  // makes "m" mean minutes.
  bool afterHour = false;
  size_t i = 0;
  // Moves i past the run and returns its length, so a case that calls it must not advance i again.
  auto runOf = [&](char upper) {
    size_t n = 0;
    while (i < f.size() && Upper(f[i]) == upper) ++i, ++n;
    return n;
  };
  while (i < f.size()) {
    const char c = f[i];
    const char u = Upper(c);
    switch (u) {
      case '"':
      case '\'': {
        size_t end = f.find(c, i + 1);
        // A quote that is never closed takes in the rest of the format as literal text.
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        i = end < f.size() ? end + 1 : end;
        continue;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        continue;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        continue;
      case 'C':
        runOf('C');
        AppendFormat(out, fs.ShortDateFormat, p, fs, depth + 1);
        // At midnight the time is left out altogether; milliseconds alone do not bring it back.
        if (p.hour != 0 || p.min != 0 || p.sec != 0) {
          out += ' ';
          AppendFormat(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        break;
      case 'D': {
        size_t n = runOf('D');
        if (n == 1) AppendNumber(out, p.day, 1);
        else if (n == 2) AppendNumber(out, p.day, 2);
        else if (n == 3) out += Name(fs.ShortDayNames.data(), 7, p.dow);
        else if (n == 4) out += Name(fs.LongDayNames.data(), 7, p.dow);
        else if (n == 5) AppendFormat(out, fs.ShortDateFormat, p, fs, depth + 1);
        else AppendFormat(out, fs.LongDateFormat, p, fs, depth + 1);
        break;
      }
      case 'M': {
        size_t n = runOf('M');
        // In "hh:mm" the run is minutes, in "dd.mm" it is the month. Three or more letters give a
        // month name even after an hour.
        if (afterHour && n <= 2) {
          AppendNumber(out, p.min, static_cast<int>(n));
        } else if (n <= 2) {
          AppendNumber(out, p.month, static_cast<int>(n));
        } else if (n == 3) {
          out += Name(fs.ShortMonthNames.data(), 12, p.month);
        } else {
          out += Name(fs.LongMonthNames.data(), 12, p.month);
        }
        break;
      }
      case 'Y': {
        size_t n = runOf('Y');
        // One or two letters give the last two digits, 2005 as "05"; three or more give at least
        // four digits.
        if (n <= 2) AppendNumber(out, p.year % 100, 2);
        else AppendNumber(out, p.year, 4);
        break;
      }
      case 'H': {
        size_t n = runOf('H');
        Word h = p.hour;
        if (twelve) {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, n == 1 ? 1 : 2);
        afterHour = true;
        continue;  // keeps afterHour for a following "m"
      }
      case 'N':
        AppendNumber(out, p.min, runOf('N') == 1 ? 1 : 2);
        break;
      case 'S':
        AppendNumber(out, p.sec, runOf('S') == 1 ? 1 : 2);
        break;
      case 'Z':
        // 7 ms is "7" with one or two letters and "007" with more.
        AppendNumber(out, p.msec, runOf('Z') <= 2 ? 1 : 3);
        break;
      case 'T':
        AppendFormat(out, runOf('T') == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
        break;
      case 'A':
        if (StartsWithNoCase(f, i, "am/pm")) {
          // The text is copied from the format itself, so its case is kept: "AM/PM" gives "PM" and
          // "am/pm" gives "pm". "a/p" below works the same way, while "ampm" takes the locale's
          // strings.
          out.append(f.substr(p.hour < 12 ? i : i + 3, 2));
          i += 5;
        } else if (StartsWithNoCase(f, i, "a/p")) {
          out += f[p.hour < 12 ? i : i + 2];
          i += 3;
        } else if (StartsWithNoCase(f, i, "ampm")) {
          out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
          i += 4;
        } else {
          out += c;
          ++i;
          continue;
        }
        break;
      default:
        out += c;
        ++i;
        continue;  // literal characters keep the hour context ("h:m", "h.m")
    }
    // Once another specifier has been written, a later "m" is a month again, as in "h:nn d.m".
    afterHour = false;
  }
}

// ------------------------------------------------------------------ parsing

struct Scanner {
  std::string_view s;
  size_t pos = 0;

  // The methods below call this before matching, so blanks may stand between the parts of a date
  // or time. A failed match still leaves the blanks skipped, which is why callers save pos when
  // they need to go back.
  void SkipBlanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos >= s.size();
  }
  bool Char(char c, char alt = '\0') {
    SkipBlanks();
    if (pos < s.size() && (s[pos] == c || (alt != '\0' && s[pos] == alt))) {
      ++pos;
      return true;
    }
    return false;
  }
  // Up to 9 digits (more cannot be a date or time part).
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Nine digits always fit an int. On a tenth the scan fails with pos already moved.
      if (++digits > 9) return false;
      value = value * 10 + (s[pos] - '0');
      ++pos;
    }
    return digits > 0;
  }
};

enum class DateOrder { MDY, DMY, YMD };

// The separator written literally in a date format ("-" in "yyyy-MM-dd"),
// or 0 when it has none ("/" stands for the locale's separator).
char LiteralSeparator(std::string_view f) {
  // "d.M.yyyy" gives '.'. Quoted text is skipped, and an unclosed quote ends the search.
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '/') {
      return c;
    }
  }
  return '\0';
}

// The first D, M or Y outside quotes decides: "yyyy-MM-dd" gives YMD. A format with none of them
// counts as MDY.
DateOrder GetDateOrder(std::string_view f) {
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    switch (Upper(c)) {
      case 'D':
        return DateOrder::DMY;
      case 'M':
        return DateOrder::MDY;
      case 'Y':
        return DateOrder::YMD;
      default:
        break;
    }
  }
  return DateOrder::MDY;
}

bool ScanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& date) {
  const DateOrder order = GetDateOrder(fs.ShortDateFormat);
  // Text written in the short date format itself is accepted too, also when
  // a caller swaps in a format whose separator differs from the locale's.
  const char sep = fs.DateSeparator, alt = LiteralSeparator(fs.ShortDateFormat);
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(sep, alt) || !sc.Number(n2, l2)) return false;
  bool three = false;
  const size_t beforeThird = sc.pos;
  if (sc.Char(sep, alt)) {
    const size_t afterSep = sc.pos;
    if (sc.Number(n3, l3)) {
      three = true;
    } else {
      sc.pos = afterSep;  // "5.3." : a trailing separator
    }
  } else {
    // Takes back the blanks skipped in looking for a second separator.
    sc.pos = beforeThird;
  }
  int year, month, day, yearDigits;
  if (three) {
    switch (order) {
      case DateOrder::DMY: day = n1, month = n2, year = n3, yearDigits = l3; break;
      case DateOrder::MDY: month = n1, day = n2, year = n3, yearDigits = l3; break;
      default: year = n1, month = n2, day = n3, yearDigits = l1; break;
    }
    // The test is on the digits typed, not on the value, so "0030" stays the year 30.
    if (yearDigits <= 2) {
      // The short year is put in the century of the threshold and moved up by 100 if it falls
      // before it. With the current year 2024 and a window of 50 the threshold is 1974: 80 becomes
      // 1980, and 30 becomes 1930 and then 2030. A window of 0 keeps the current century.
      int threshold = CurrentYear() - fs.TwoDigitYearCenturyWindow;
      year += threshold / 100 * 100;
      if (fs.TwoDigitYearCenturyWindow > 0 && year < threshold) year += 100;
    }
  } else {
    // Two numbers are a day and a month of the current year; a YMD format reads them as month and
    // day.
    year = CurrentYear();
    if (order == DateOrder::DMY) day = n1, month = n2;
    else month = n1, day = n2;
  }
  // The numbers can have nine digits, so their ranges are checked before the casts to Word could
  // cut them. The length of the month is left to TryEncodeDate.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
}

// Matches an AM/PM word at the scanner: 0 none, 1 AM, 2 PM.
int ScanAmPm(Scanner& sc, const TFormatSettings& fs) {
  sc.SkipBlanks();
  struct Candidate {
    std::string_view text;
    int kind;
  } words[] = {{fs.TimeAMString, 1}, {fs.TimePMString, 2}, {"AM", 1}, {"PM", 2}, {"A", 1}, {"P", 2}};
  // Longest first, so that "AM" is not taken for "A".
  std::sort(std::begin(words), std::end(words),
            [](const Candidate& a, const Candidate& b) { return a.text.size() > b.text.size(); });
  for (const auto& w : words) {
    // An empty locale string would match anywhere and hide the words after it, so it is passed
    // over.
    if (!w.text.empty() && StartsWithNoCase(sc.s, sc.pos, w.text)) {
      sc.pos += w.text.size();
      return w.kind;
    }
  }
  return 0;
}

bool ScanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& time) {
  int hour, min, sec = 0, msec = 0, digits;
  // Hour and minute are required; seconds, fraction and the AM/PM word are optional.
  if (!sc.Number(hour, digits) || !sc.Char(fs.TimeSeparator) || !sc.Number(min, digits)) return false;
  const size_t afterMin = sc.pos;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(sec, digits)) return false;
    const size_t afterSec = sc.pos;
    if (sc.pos < sc.s.size() && (sc.s[sc.pos] == fs.DecimalSeparator || sc.s[sc.pos] == '.')) {
      ++sc.pos;
      // Number would skip blanks, so a digit is demanded right after the point, and "10:20:30. 5"
      // fails.
      if (sc.pos >= sc.s.size() || sc.s[sc.pos] < '0' || sc.s[sc.pos] > '9') return false;
      if (!sc.Number(msec, digits) || digits > 3) return false;
      // The digits are a decimal fraction of a second: ".5" becomes 500 ms and ".25" becomes 250.
      for (; digits < 3; ++digits) msec *= 10;
    } else {
      sc.pos = afterSec;
    }
  } else {
    sc.pos = afterMin;
  }
  const int ampm = ScanAmPm(sc, fs);
  if (ampm != 0) {
    // With an AM/PM word, 13 and above are refused, 12 AM becomes 0 and 12 PM stays 12.
    if (hour > 12) return false;
    if (ampm == 1 && hour == 12) hour = 0;
    if (ampm == 2 && hour < 12) hour += 12;
  }
  if (hour > 23 || min > 59 || sec > 59) return false;
  return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                       static_cast<Word>(msec), time);
}

std::string Quoted(std::string_view s) {
  std::string r = "'";
  r.append(s);
  r += '\'';
  return r;
}

}  // namespace

// ------------------------------------------------------------------ numbers

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Returns 0 for a month outside 1..12. February 1900 has 28 days and February 2000 has 29, by the
// century rule in IsLeapYear.
Word DaysInMonth(Word year, Word month) {
  static constexpr Word days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// On failure date is left untouched, and the caller's variable may still be uninitialised.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = static_cast<double>(DaysFromCivil(year, month, day) + UnixToDateDays);
  return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  // The sum is at most 86399999, so int arithmetic is enough; 12:00 gives 43200000 ms, or 0.5.
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) ConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) ConvertError("Invalid argument to time encode");
  return r;
}

// Returns whether the year is a leap year, not whether decoding worked. A value outside the years
// 1 to 9999 gives false with all parts 0, and valid years start at 1, so a year of 0 marks the
// failure.
bool DecodeDateFully(TDateTime date, Word& year, Word& month, Word& day, Word& dow) {
  Int64 d;
  Integer ms;
  // The range is checked after rounding, so a time on the last day that rounds up to 24:00 is out
  // of range.
  if (!SplitDateTime(date, d, ms) || d < FirstDay || d > LastDay) {
    year = month = day = dow = 0;
    return false;
  }
  Int64 y;
  unsigned m, dd;
  CivilFromDays(d - UnixToDateDays, y, m, dd);
  year = static_cast<Word>(y);
  month = static_cast<Word>(m);
  day = static_cast<Word>(dd);
  // 1 is Sunday and 7 is Saturday. The added 7 makes the remainder of a negative day non-negative:
  // day 0 gives 13 % 7 + 1 = 7, and day -1 gives 12 % 7 + 1 = 6, a Friday.
  dow = static_cast<Word>(((d % 7) + 7 + 6) % 7 + 1);  // day 0 was a Saturday
  return IsLeapYear(year);
}

void DecodeDate(TDateTime date, Word& year, Word& month, Word& day) {
  Word dow;
  DecodeDateFully(date, year, month, day, dow);
}

void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec) {
  Int64 d;
  Integer ms;
  // A value with no day decodes to midnight.
  if (!SplitDateTime(time, d, ms)) ms = 0;
  // 49530250 ms gives 13, 45, 30 and 250.
  hour = static_cast<Word>(ms / 3600000);
  min = static_cast<Word>(ms / 60000 % 60);
  sec = static_cast<Word>(ms / 1000 % 60);
  msec = static_cast<Word>(ms % 1000);
}

Word DayOfWeek(TDateTime date) {
  Word y, m, d, dow;
  DecodeDateFully(date, y, m, d, dow);
  return dow;
}

namespace {
// The clock a test put in place of the system's (null: the system's).
std::atomic<TDateTime (*)()> gTestClock{nullptr};
}  // namespace

TDateTime Now() {
  // The acquire pairs with the release in SetClockForTesting, so whatever the test prepared before
  // setting its clock is visible to it here.
  if (TDateTime (*clock)() = gTestClock.load(std::memory_order_acquire)) return clock();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  // Fills the caller's own structure, unlike localtime, whose result is shared between threads.
  localtime_r(&ts.tv_sec, &local);
  const Int64 day = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                  static_cast<unsigned>(local.tm_mday)) +
                    UnixToDateDays;
  // tm_sec may be 60 in a leap second; holding it at 59 keeps the time below 24:00.
  const Integer ms = ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * 1000 +
                     static_cast<Integer>(ts.tv_nsec / 1000000);
  return ComposeDays(day, ms);
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  // The clock is read once, so the day taken off belongs to the same moment as the time.
  TDateTime now = Now();
  return now - std::trunc(now);
}

TTimeStamp DateTimeToTimeStamp(TDateTime dateTime) {
  Int64 day;
  Integer ms;
  if (!SplitDateTime(dateTime, day, ms)) throw EInvalidOp("Invalid floating point operation");
  TTimeStamp r;
  // TimeStampToDateTime takes the same DateDelta off again, so the two must stay in step.
  r.Date = static_cast<Integer>(day + DateDelta);
  r.Time = ms;
  return r;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  if (ts.Date <= 0 || ts.Time < 0 || ts.Time >= MSecsPerDay)
    ConvertError("'" + std::to_string(ts.Date) + "." + std::to_string(ts.Time) + "' is not a valid timestamp");
  return ComposeDays(static_cast<Int64>(ts.Date) - DateDelta, ts.Time);
}

// The cast comes before the multiplication, which would overflow a 32-bit integer after a few
// weeks' worth of days.
Int64 TimeStampToMSecs(const TTimeStamp& ts) { return static_cast<Int64>(ts.Date) * MSecsPerDay + ts.Time; }

TTimeStamp MSecsToTimeStamp(Int64 msecs) {
  Int64 day = msecs / MSecsPerDay;
  Int64 ms = msecs % MSecsPerDay;
  // Division truncates toward zero, so a negative remainder borrows a day: -1 becomes day -1 with
  // 86399999 ms, which TimeStampToMSecs turns back into -1.
  if (ms < 0) ms += MSecsPerDay, --day;
  TTimeStamp r;
  r.Date = static_cast<Integer>(day);
  r.Time = static_cast<Integer>(ms);
  return r;
}

// --------------------------------------------------------------------- text

std::string FormatDateTime(std::string_view format, TDateTime dateTime, const TFormatSettings& fs) {
  DateParts p;
  // Date and time are both decoded through SplitDateTime, so a time that rounds up to 24:00
  // appears as 00:00 of the next day in both.
  DecodeDateFully(dateTime, p.year, p.month, p.day, p.dow);
  DecodeTime(dateTime, p.hour, p.min, p.sec, p.msec);
  std::string out;
  AppendFormat(out, format.empty() ? std::string_view("c") : format, p, fs, 0);
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime dateTime) {
  return FormatDateTime(format, dateTime, FormatSettings());
}

// Five d's stand for the locale's ShortDateFormat; "tt" in TimeToStr stands for its
// LongTimeFormat.
std::string DateToStr(TDateTime date, const TFormatSettings& fs) { return FormatDateTime("ddddd", date, fs); }
std::string DateToStr(TDateTime date) { return DateToStr(date, FormatSettings()); }
std::string TimeToStr(TDateTime time, const TFormatSettings& fs) { return FormatDateTime("tt", time, fs); }
std::string TimeToStr(TDateTime time) { return TimeToStr(time, FormatSettings()); }
std::string DateTimeToStr(TDateTime dateTime, const TFormatSettings& fs) { return FormatDateTime("c", dateTime, fs); }
std::string DateTimeToStr(TDateTime dateTime) { return DateTimeToStr(dateTime, FormatSettings()); }

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime d;
  // The scan writes to a local, so value changes only when the whole text is accepted. Trailing
  // blanks are allowed, any other leftover is not.
  if (!ScanDate(sc, fs, d) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, fs, t) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime d, t;
  if (ScanDate(sc, fs, d)) {
    if (sc.AtEnd()) {
      value = d;
      return true;
    }
    if (ScanTime(sc, fs, t) && sc.AtEnd()) {
      value = rtl::ComposeDateTime(d, t);
      return true;
    }
    // Once a date has been read, a bad remainder fails the whole text. Only text that does not
    // begin with a date is tried, from its start, as a time alone.
    return false;
  }
  return TryStrToTime(s, value, fs);
}

bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }
bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }
bool TryStrToDateTime(std::string_view s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDate(s, r, fs)) ConvertError(Quoted(s) + " is not a valid date");
  return r;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToTime(s, r, fs)) ConvertError(Quoted(s) + " is not a valid time");
  return r;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDateTime(s, r, fs)) ConvertError(Quoted(s) + " is not a valid date and time");
  return r;
}

TDateTime StrToDate(std::string_view s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToTime(std::string_view s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToDateTime(std::string_view s) { return StrToDateTime(s, FormatSettings()); }

namespace rtl {

// Days from 1970-01-01 of a proleptic Gregorian date (valid for any year).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
  // negative years, so yoe stays in 0..399.
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * m + 2) / 5 gives the days before a month: 0 for March, 31 for
  // April, 306 for January.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself the era is 4
  // and doe is 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<Int64>(doe) - 719468;
}

// The exact reverse of DaysFromCivil, with the same eras and March-based months.
void CivilFromDays(Int64 z, Int64& year, unsigned& month, unsigned& day) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 is 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the civil year they belong to, one later than the March-based
  // year.
  year = static_cast<Int64>(yoe) + era * 400 + (month <= 2);
}


TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Only the size of the fraction of time is used, so any whole days in it are dropped. On
  // negative dates it is subtracted, as in ComposeDays: -1 and 0.25 give -1.25.
  const double t = std::fabs(time - std::trunc(time));
  return date < 0 ? date - t : date + t;
}

// A year of 0 removes the override.
void SetCurrentYearForTesting(Word year) { gTestYear.store(year, std::memory_order_relaxed); }

// A null pointer brings back the system clock.
void SetClockForTesting(TDateTime (*Clock)()) { gTestClock.store(Clock, std::memory_order_release); }

}  // namespace rtl
