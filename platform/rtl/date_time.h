#pragma once
// The date-time number and its text forms.
//
// A TDateTime counts days since 1899-12-30 (day 0; 1900-01-01 is 2.0); the
// fraction is the time of day. Before day 0 the integer part is the
// (negative) day and the fraction, taken in absolute value, is still the
// time of day: -1.25 is 1899-12-29 06:00. Valid dates run from 0001-01-01
// (-693593) to 9999-12-31 (2958465).
//
// Text routines take the locale settings explicitly or use the process's
// (FormatSettings(), Czech: short date "d.M.yyyy", long time "H:mm:ss").
// All functions are thread-safe; none touches global state except the
// clock readers Date, Time and Now (and the test seams that replace them).

#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/types.h"

constexpr Integer HoursPerDay = 24;
constexpr Integer MinsPerDay = 24 * 60;
constexpr Integer SecsPerDay = 24 * 60 * 60;
constexpr Integer MSecsPerDay = 24 * 60 * 60 * 1000;
// Days from 0001-01-01 (day 1) to 1899-12-30: the platform's date number
// of day 0, and the engine's DATE of it.
constexpr Integer DateDelta = 693594;

bool IsLeapYear(Word year);
// Days in the month, 0 for a month outside 1..12.
Word DaysInMonth(Word year, Word month);

// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);

// Decoding takes the time of day rounded to the millisecond; a value within
// half a millisecond of the next midnight decodes as that midnight, so the
// date and the time always agree. A value outside the valid dates (or NaN)
// decodes as zeros (DecodeDate) without raising.
void DecodeDate(TDateTime date, Word& year, Word& month, Word& day);
// Returns whether the year is a leap year; dow is 1 (Sunday) to 7.
bool DecodeDateFully(TDateTime date, Word& year, Word& month, Word& day, Word& dow);
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec);
// 1 = Sunday ... 7 = Saturday.
Word DayOfWeek(TDateTime date);

// The local clock.
TDateTime Date();
TDateTime Time();
TDateTime Now();

// The platform's split form: days counted from 0001-01-01 as day 1, and
// milliseconds of the day.
struct TTimeStamp {
  Integer Time = 0;
  Integer Date = 0;
};
TTimeStamp DateTimeToTimeStamp(TDateTime dateTime);
// Raises EConvertError "'%d.%d' is not a valid timestamp" (time, date) for
// a date below 1 or a time outside the day.
TDateTime TimeStampToDateTime(const TTimeStamp& timeStamp);
Int64 TimeStampToMSecs(const TTimeStamp& timeStamp);
TTimeStamp MSecsToTimeStamp(Int64 msecs);

// Format codes (case-insensitive outside quotes):
//   c        short date, then " " and long time unless the time is 00:00:00
//   d dd     day;  ddd dddd  short / long day name;  ddddd dddddd  short / long date
//   m mm     month (minute right after an h/hh code);  mmm mmmm  month names
//   yy yyyy  two- / four-digit year
//   h hh     hour (12-hour clock when the format has am/pm, a/p or ampm)
//   n nn     minute;  s ss  second;  z zzz  millisecond
//   t tt     short / long time;  am/pm a/p  as written;  ampm  locale's words
//   /  :     date / time separator;  '...' "..."  literal text
std::string FormatDateTime(std::string_view format, TDateTime dateTime);
std::string FormatDateTime(std::string_view format, TDateTime dateTime, const TFormatSettings& fs);

std::string DateToStr(TDateTime date);
std::string DateToStr(TDateTime date, const TFormatSettings& fs);
std::string TimeToStr(TDateTime time);
std::string TimeToStr(TDateTime time, const TFormatSettings& fs);
// Short date, then the long time unless the time is midnight.
std::string DateTimeToStr(TDateTime dateTime);
std::string DateTimeToStr(TDateTime dateTime, const TFormatSettings& fs);

// Parsing follows the order of day, month and year in the short date format
// and takes the locale's date separator or the one the short date format
// writes literally ("-" in "yyyy-MM-dd"): two or three numbers ("5.3." and "5.3" take the
// current year). A year of one or two digits goes to the century that puts
// it no more than TwoDigitYearCenturyWindow years before the current year,
// or to the current century when the window is 0. Times are
// hour:minute[:second[.fraction]] (the fraction after the decimal separator
// or ".", at most three digits) with an optional AM/PM word (the locale's,
// or "AM"/"PM"/"A"/"P"). Blanks around the parts are allowed. Failures
// raise EConvertError "'%s' is not a valid date", "... valid time" or
// "... valid date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs);
// A date, a date followed by a time, or a time alone.
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);

namespace rtl {

// Days from 1970-01-01 of a proleptic Gregorian date (any year), and back.
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d);
void CivilFromDays(Int64 z, Int64& year, unsigned& month, unsigned& day);

// Date part plus time of day under the sign convention above (a plain sum
// is wrong before day 0).
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The current year as the two-digit-year rule sees it; tests replace it to
// stay independent of the clock (0 restores the clock).
void SetCurrentYearForTesting(Word year);

// Date, Time and Now read Clock instead of the system clock, so that a test
// knows the moment they give; null restores the system clock.
void SetClockForTesting(TDateTime (*Clock)());

}  // namespace rtl
