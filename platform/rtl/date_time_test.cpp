/*
 * Checks date-time encoding, decoding, formatting and parsing against fixed expected values and
 * against each other. Most tests walk a table of inputs and compare doubles exactly, so a result
 * that is off in its last bit fails. The encoders supply the expected values for the decoding and
 * parsing tests, which makes the literal day numbers and fractions checked first the base for the
 * rest. Parsing tests that depend on the current year run in a fixture that pins it, while the
 * other tests use the process's locale settings and, where they need it, the real clock.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "platform/rtl/exceptions.h"

namespace {

// A fixed "current year" for the two-digit-year and year-less cases.
class DateTimeText : public ::testing::Test {
 protected:
  // With the year pinned to 2025, year-less input such as "5.3." and the two-digit-year boundary
  // have fixed answers.
  void SetUp() override { rtl::SetCurrentYearForTesting(2025); }
  // The pinned year is process-wide state, so it is put back after each test or later tests in the
  // same run would see it.
  void TearDown() override { rtl::SetCurrentYearForTesting(0); }
};

// Expected numbers and weekdays from python3:
//   (date(y, m, d) - date(1899, 12, 30)).days, date(y, m, d).isoweekday() % 7 + 1
TEST(DateTime, DateNumbersMatchPythonDatetime) {
  // The rows sit on both sides of the places where day counting tends to slip: 1900 has no 29
  // February, so 28 February is 60 and 1 March is 61, and day 0 has -1 and 1 as neighbours. The
  // weekday formula turns Sunday (7) into 7 % 7 + 1 = 1 and Saturday (6) into 7.
  struct {
    Word y, m, d;
    int number;
    Word dow;
  } table[] = {
      {1899, 12, 30, 0, 7},       {1899, 12, 31, 1, 1},      {1900, 1, 1, 2, 2},        {1900, 2, 28, 60, 4},
      {1900, 3, 1, 61, 5},        {2000, 1, 1, 36526, 7},    {2000, 2, 29, 36585, 3},   {2000, 3, 1, 36586, 4},
      {1, 1, 1, -693593, 2},      {1, 12, 31, -693229, 2},   {4, 2, 29, -692439, 1},    {100, 3, 1, -657375, 2},
      {1582, 10, 15, -115858, 6}, {1899, 12, 29, -1, 6},     {1600, 2, 29, -109512, 3}, {1970, 1, 1, 25569, 5},
      {2004, 3, 5, 38051, 6},     {2024, 2, 29, 45351, 5},   {2100, 2, 28, 73109, 1},   {2100, 3, 1, 73110, 2},
      {9999, 12, 31, 2958465, 6},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    const TDateTime dt = EncodeDate(c.y, c.m, c.d);
    EXPECT_EQ(dt, c.number);
    Word y, m, d, dow;
    EXPECT_EQ(DecodeDateFully(dt, y, m, d, dow), IsLeapYear(c.y));
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(dow, c.dow);
    // A time of day must not shift the weekday. Before day 0 it moves the number away from zero,
    // so day -1 at 18:00 is -1.75; taking the floor would give day -2, and only dropping the
    // fraction gives -1.
    EXPECT_EQ(DayOfWeek(rtl::ComposeDateTime(dt, 0.75)), c.dow);
  }
}

// 2000 and 2100 pin both halves of the century rule: a year divisible by 100 is a leap year only
// if 400 divides it too.
TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(DateTime, InvalidEncodeRaisesConvertError) {
  struct {
    Word y, m, d;
  } badDates[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 0, 1}, {2023, 13, 1}, {2023, 2, 29}, {1900, 2, 29}, {2023, 4, 31}, {2023, 1, 0}};
  for (const auto& c : badDates) {
    try {
      EncodeDate(c.y, c.m, c.d);
      // Reached only when no exception came. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "Invalid argument to date encode");
    }
    // The marker value shows that a failed TryEncodeDate leaves its output argument as it was.
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
    EXPECT_EQ(out, 123);
  }
  struct {
    Word h, n, s, ms;
  } badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  // Each row puts a single field one past its largest value, so every limit is tested alone.
  for (const auto& c : badTimes) {
    try {
      EncodeTime(c.h, c.n, c.s, c.ms);
      ADD_FAILURE() << c.h << ":" << c.n << ":" << c.s << "." << c.ms;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "Invalid argument to time encode");
    }
  }
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  // The last millisecond of the day is number 86399999. The exact comparison requires the same
  // double as this one division, which adding up separate fractions for hours, minutes and seconds
  // might miss.
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
}

TEST(DateTime, NegativeDatesCarryTheTimeAsAbsoluteFraction) {
  // Day -1 at 06:00 is -1.25. A plain sum would give -0.75, which reads as day 0 at 18:00.
  const TDateTime dt = rtl::ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(dt, -1.25);
  Word y, m, d, h, n, s, ms;
  DecodeDate(dt, y, m, d);
  DecodeTime(dt, h, n, s, ms);
  EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, ms}), (std::array<Word, 7>{1899, 12, 29, 6, 0, 0, 0}));
  EXPECT_EQ(rtl::ComposeDateTime(2.0, 0.25), 2.25);
}

TEST(DateTime, TimeWithinHalfAMillisecondOfMidnightIsTheNextDay) {
  const TDateTime almost = 1.0 - 1e-10;  // about 0.00864 ms before midnight of day 1
  Word y, m, d, h, n, s, ms;
  // Rounded to milliseconds the time becomes 86400000, a full day, so DecodeDate has to carry into
  // day 1 while DecodeTime gives zero. If only one of them rounded, the pair would be almost a day
  // off.
  DecodeDate(almost, y, m, d);
  DecodeTime(almost, h, n, s, ms);
  EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, ms}), (std::array<Word, 7>{1899, 12, 31, 0, 0, 0, 0}));
  // Half a millisecond is rounded to even: 23:59:59.999 stays.
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
  EXPECT_EQ((std::array<Word, 4>{h, n, s, ms}), (std::array<Word, 4>{23, 59, 59, 999}));
}

TEST(DateTime, OutOfRangeValuesDecodeAsZeros) {
  // The first two values lie one day outside each end of the valid range. 1e300 fits no integer
  // type, so the range has to be checked before any conversion, and NaN makes every ordered
  // comparison false, so a test for "too small or too large" alone would let it through.
  const TDateTime bad[] = {2958466.0, -693594.0, 1e300, std::nan("")};
  for (TDateTime v : bad) {
    // Starting from 1 proves that the zeros were written by DecodeDate.
    Word y = 1, m = 1, d = 1;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y + m + d, 0) << v;
  }
}

TEST(DateTime, RandomDateTimesRoundTrip) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may map the same random numbers differently in another one.
  std::mt19937 rng(20240229);
  for (int i = 0; i < 20000; ++i) {
    const Word y = std::uniform_int_distribution<int>(1, 9999)(rng);
    const Word m = std::uniform_int_distribution<int>(1, 12)(rng);
    // The day is drawn last because its upper limit depends on the year and month already chosen.
    const Word d = std::uniform_int_distribution<int>(1, DaysInMonth(y, m))(rng);
    const Word h = std::uniform_int_distribution<int>(0, 23)(rng);
    const Word n = std::uniform_int_distribution<int>(0, 59)(rng);
    const Word s = std::uniform_int_distribution<int>(0, 59)(rng);
    const Word ms = std::uniform_int_distribution<int>(0, 999)(rng);
    const TDateTime dt = rtl::ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, ms));
    Word y2, m2, d2, h2, n2, s2, ms2;
    DecodeDate(dt, y2, m2, d2);
    DecodeTime(dt, h2, n2, s2, ms2);
    // ASSERT ends the test at the first mismatch, which keeps one defect from printing thousands
    // of failures.
    ASSERT_EQ((std::array<Word, 7>{y, m, d, h, n, s, ms}), (std::array<Word, 7>{y2, m2, d2, h2, n2, s2, ms2}))
        << dt;
    const TTimeStamp ts = DateTimeToTimeStamp(dt);
    // For 14:07:09.045 this is ((14 * 60 + 7) * 60 + 9) * 1000 + 45 = 50829045.
    ASSERT_EQ(ts.Time, ((h * 60 + n) * 60 + s) * 1000 + ms);
    ASSERT_EQ(TimeStampToDateTime(ts), dt);
    ASSERT_EQ(TimeStampToMSecs(MSecsToTimeStamp(TimeStampToMSecs(ts))), TimeStampToMSecs(ts));
    // The locale's date-time text keeps seconds.
    const TDateTime whole = rtl::ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, 0));
    // The long time format writes no fraction, hence the zero milliseconds. Years below 100
    // survive because the short date writes four digits: year 5 becomes "0005", which the
    // two-digit-year rule leaves alone.
    ASSERT_EQ(StrToDateTime(DateTimeToStr(whole)), whole) << DateTimeToStr(whole);
  }
}

TEST(DateTime, TimeStamps) {
  const TTimeStamp ts = DateTimeToTimeStamp(0.5);
  EXPECT_EQ(ts.Date, 693594);
  EXPECT_EQ(ts.Time, 43200000);
  // Time is the first member of TTimeStamp, so {0, 1} means midnight of day 1, the lowest valid
  // date.
  EXPECT_EQ(TimeStampToDateTime(TTimeStamp{0, 1}), EncodeDate(1, 1, 1));
  // The LL suffix forces 64-bit arithmetic; the product is about 6e13 and would overflow a 32-bit
  // int.
  EXPECT_EQ(TimeStampToMSecs(ts), 693594LL * 86400000 + 43200000);
  try {
    // Five milliseconds into day 0, one day below the lowest date accepted.
    TimeStampToDateTime(TTimeStamp{5, 0});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'0.5' is not a valid timestamp");
  }
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{86400000, 1}), EConvertError);
}

// No replacement clock is installed here, so only bounds can be checked, not exact values.
TEST(DateTime, ClockIsLocalAndConsistent) {
  const TDateTime now = Now();
  const TDateTime today = Date();
  EXPECT_GE(now, EncodeDate(2020, 1, 1));
  EXPECT_LE(today, now);
  EXPECT_LT(now - today, 1.0 + 1e-6);  // unless midnight passes between the calls
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
}

TEST(DateTime, FormatDateTimeCodes) {
  // Friday 5 March 2004, 14:07:09.045.
  const TDateTime dt = rtl::ComposeDateTime(EncodeDate(2004, 3, 5), EncodeTime(14, 7, 9, 45));
  // A copy, so changing the separators leaves the process's settings alone.
  TFormatSettings other = FormatSettings();
  other.DateSeparator = '-';
  other.TimeSeparator = '.';
  // Several rows depend on context. In "hh mm dd mm" the first mm follows an hour code and gives
  // minute 07, the second follows a day code and gives month 03. In "h:nn am/pm" the marker comes
  // after the hour yet turns 14 into 2, so the hour can't be written before the rest of the format
  // is known.
  struct {
    const char* format;
    // Literals such as "\xF8" "ezen" are split because a hex escape takes in every hex digit that
    // follows, and the "e" would become part of it.
    const char* expected;
    const TFormatSettings* fs;
  } table[] = {
      {"c", "5.3.2004 14:07:09", nullptr},
      {"", "5.3.2004 14:07:09", nullptr},
      {"d", "5", nullptr},
      {"dd", "05", nullptr},
      {"ddd", "p\xE1", nullptr},
      {"dddd", "p\xE1tek", nullptr},
      {"ddddd", "5.3.2004", nullptr},
      {"dddddd", "5. b\xF8" "ezen 2004", nullptr},
      {"m", "3", nullptr},
      {"mm", "03", nullptr},
      {"mmm", "b\xF8" "e", nullptr},
      {"mmmm", "b\xF8" "ezen", nullptr},
      {"MMMM", "b\xF8" "ezen", nullptr},
      {"yy", "04", nullptr},
      {"yyyy", "2004", nullptr},
      {"h", "14", nullptr},
      {"hh", "14", nullptr},
      {"h:m", "14:7", nullptr},
      {"hh:mm:ss", "14:07:09", nullptr},
      {"hh'h'mm", "14h07", nullptr},
      {"hh mm dd mm", "14 07 05 03", nullptr},
      {"n nn s ss", "7 07 9 09", nullptr},
      {"z zzz", "45 045", nullptr},
      {"t", "14:07", nullptr},
      {"tt", "14:07:09", nullptr},
      {"h:nn am/pm", "2:07 pm", nullptr},
      {"h:nn AM/PM", "2:07 PM", nullptr},
      {"h:nn a/p", "2:07 p", nullptr},
      {"hh:nn ampm", "02:07 odp.", nullptr},
      {"yyyy/mm/dd", "2004-03-05", &other},
      {"hh:nn", "14.07", &other},
      {"c", "5.3.2004 14.07.09", &other},  // the short date's dots are literals, the time's ":" a code
      {"'d' d \"m\" m", "d 5 m 3", nullptr},
      {"[dd.mm.yyyy]", "[05.03.2004]", nullptr},
      {"DD.MM.YYYY HH:NN", "05.03.2004 14:07", nullptr},
  };
  for (const auto& c : table) {
    const TFormatSettings& fs = c.fs ? *c.fs : FormatSettings();
    EXPECT_EQ(FormatDateTime(c.format, dt, fs), c.expected) << "format: " << c.format;
  }
}

TEST(DateTime, FormatEdgeValues) {
  const TDateTime midnight = EncodeDate(2004, 3, 5);
  EXPECT_EQ(DateTimeToStr(midnight), "5.3.2004");
  // Half a second past midnight still shows as 0:00:00, so the time is left out just as at
  // midnight itself.
  EXPECT_EQ(DateTimeToStr(midnight + EncodeTime(0, 0, 0, 500)), "5.3.2004");
  EXPECT_EQ(DateTimeToStr(midnight + EncodeTime(0, 0, 1, 0)), "5.3.2004 0:00:01");
  // The date part is cut off, not rounded: 0.9 of a day does not move it to the 6th.
  EXPECT_EQ(DateToStr(midnight + 0.9), "5.3.2004");
  EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 3, 0)), "9:05:03");
  EXPECT_EQ(DateTimeToStr(0.5), "30.12.1899 12:00:00");
  EXPECT_EQ(DateTimeToStr(-1.25), "29.12.1899 6:00:00");
  // On the 12-hour clock hour 0 is written as 12 am, and hour 12 stays 12 but is pm.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 15, 0, 0)), "12:15 pm");
  EXPECT_EQ(FormatDateTime("yyyy yy", EncodeDate(5, 1, 1)), "0005 05");
  EXPECT_EQ(FormatDateTime("dddd d.m.yyyy", EncodeDate(9999, 12, 31)), "p\xE1tek 31.12.9999");
}

TEST_F(DateTimeText, StrToDateCases) {
  TFormatSettings us = FormatSettings();
  us.ShortDateFormat = "M/d/yyyy";
  us.DateSeparator = '/';
  TFormatSettings iso = FormatSettings();
  iso.ShortDateFormat = "yyyy-MM-dd";
  iso.DateSeparator = '-';
  TFormatSettings swapped = FormatSettings();  // a format handed in, the locale's separator kept
  swapped.ShortDateFormat = "yyyy-mm-dd";
  TFormatSettings noWindow = FormatSettings();
  noWindow.TwoDigitYearCenturyWindow = 0;
  // The rows for 75 and 74 mark the edge of the century window with the year pinned to 2025: 1975
  // is exactly 50 years back and is kept, while 1974 would be 51 back, so 74 becomes 2074. With
  // the window at 0, 80 goes to the current century, 2080.
  struct {
    const char* text;
    // Year 0 can serve as the marker because no valid date has it.
    Word y, m, d;  // y == 0: invalid
    const TFormatSettings* fs;
  } table[] = {
      {"5.3.2004", 2004, 3, 5, nullptr},
      {"05.03.2004", 2004, 3, 5, nullptr},
      {" 5. 3. 2004 ", 2004, 3, 5, nullptr},
      {"29.2.2004", 2004, 2, 29, nullptr},
      {"31.12.9999", 9999, 12, 31, nullptr},
      {"1.1.0001", 1, 1, 1, nullptr},
      {"5.3.", 2025, 3, 5, nullptr},
      {"5.3", 2025, 3, 5, nullptr},
      {"5.3.04", 2004, 3, 5, nullptr},
      {"5.3.80", 1980, 3, 5, nullptr},
      {"5.3.75", 1975, 3, 5, nullptr},
      {"5.3.74", 2074, 3, 5, nullptr},
      {"5.3.4", 2004, 3, 5, nullptr},
      {"5.3.80", 2080, 3, 5, &noWindow},
      {"3/5/2004", 2004, 3, 5, &us},
      {"2004-03-05", 2004, 3, 5, &iso},
      {"2004-03-05", 2004, 3, 5, &swapped},
      {"2004.03.05", 2004, 3, 5, &swapped},
      {"2004/03/05", 0, 0, 0, &swapped},
      {"29.2.2003", 0, 0, 0, nullptr},
      {"31.4.2004", 0, 0, 0, nullptr},
      {"0.1.2004", 0, 0, 0, nullptr},
      {"1.13.2004", 0, 0, 0, nullptr},
      {"1.1.10000", 0, 0, 0, nullptr},
      {"1.1.0", 0, 0, 0, &iso},
      {"", 0, 0, 0, nullptr},
      {"abc", 0, 0, 0, nullptr},
      {"5", 0, 0, 0, nullptr},
      {"5-3-2004", 0, 0, 0, nullptr},
      {"5..2004", 0, 0, 0, nullptr},
      {"5.3.2004x", 0, 0, 0, nullptr},
      {"-5.3.2004", 0, 0, 0, nullptr},
      {"5.3.2004 10:00", 0, 0, 0, nullptr},
      {"99999999999.3.2004", 0, 0, 0, nullptr},
      {"3/5/2004", 0, 0, 0, nullptr},
  };
  for (const auto& c : table) {
    const TFormatSettings& fs = c.fs ? *c.fs : FormatSettings();
    // -7 is the result of no row, so it reveals both a failure that wrote to the output and a
    // success that wrote nothing.
    TDateTime value = -7;
    const bool ok = TryStrToDate(c.text, value, fs);
    if (c.y == 0) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(value, -7) << c.text;
      try {
        StrToDate(c.text, fs);
        ADD_FAILURE() << c.text;
      } catch (const EConvertError& e) {
        // The message quotes the text exactly as it was passed in.
        EXPECT_EQ(e.Message, std::string("'") + c.text + "' is not a valid date");
      }
    } else {
      EXPECT_TRUE(ok) << c.text;
      EXPECT_EQ(value, EncodeDate(c.y, c.m, c.d)) << c.text;
      EXPECT_EQ(StrToDate(c.text, fs), value) << c.text;
    }
  }
}

TEST_F(DateTimeText, StrToTimeCases) {
  struct {
    const char* text;
    // The marker is a negative hour because hour 0 is valid. The fraction is read as a decimal
    // part, not as a count of milliseconds: ".5" gives 500 and ",045" gives 45.
    int h, n, s, ms;  // h < 0: invalid
  } table[] = {
      {"14:07:09", 14, 7, 9, 0},
      {"14:07", 14, 7, 0, 0},
      {"7:05", 7, 5, 0, 0},
      {" 7 : 05 : 09 ", 7, 5, 9, 0},
      {"0:00", 0, 0, 0, 0},
      {"23:59:59", 23, 59, 59, 0},
      {"14:07:09,045", 14, 7, 9, 45},
      {"14:07:09.5", 14, 7, 9, 500},
      {"2:07 PM", 14, 7, 0, 0},
      {"2:07pm", 14, 7, 0, 0},
      {"2:07 p", 14, 7, 0, 0},
      {"12:00 AM", 0, 0, 0, 0},
      {"12:00 pm", 12, 0, 0, 0},
      {"2:07 odp.", 14, 7, 0, 0},
      {"2:07 dop.", 2, 7, 0, 0},
      {"24:00", -1, 0, 0, 0},
      {"12:60", -1, 0, 0, 0},
      {"12:00:60", -1, 0, 0, 0},
      {"13:00 PM", -1, 0, 0, 0},
      {"14", -1, 0, 0, 0},
      {"14:", -1, 0, 0, 0},
      {"14:07:", -1, 0, 0, 0},
      {"14:07:09.1234", -1, 0, 0, 0},
      {"14:07:09.", -1, 0, 0, 0},
      {"14.07", -1, 0, 0, 0},
      {"14:07 xx", -1, 0, 0, 0},
      {"abc", -1, 0, 0, 0},
      {"", -1, 0, 0, 0},
  };
  for (const auto& c : table) {
    TDateTime value = -7;
    // The overload without settings is used, so the comma and the words "dop." and "odp." are
    // taken from the process's locale.
    const bool ok = TryStrToTime(c.text, value);
    if (c.h < 0) {
      EXPECT_FALSE(ok) << c.text;
      try {
        StrToTime(c.text);
        ADD_FAILURE() << c.text;
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, std::string("'") + c.text + "' is not a valid time");
      }
    } else {
      EXPECT_TRUE(ok) << c.text;
      EXPECT_EQ(value, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
    }
  }
}

TEST_F(DateTimeText, StrToDateTimeCases) {
  // A plain sum is enough for the expected value here, since the date lies after day 0.
  EXPECT_EQ(StrToDateTime("5.3.2004 14:07:09"), EncodeDate(2004, 3, 5) + EncodeTime(14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime("5.3.2004"), EncodeDate(2004, 3, 5));
  EXPECT_EQ(StrToDateTime("5.3 14:07"), EncodeDate(2025, 3, 5) + EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
  // The parser has to join the parts by the sign convention: day -1 and 0.25 make -1.25, not
  // -0.75.
  EXPECT_EQ(StrToDateTime("29.12.1899 6:00"), -1.25);
  // A valid date does not rescue a bad time: hour 25, trailing text or an hour without minutes
  // rejects the whole input, and the message then quotes all of it.
  const char* bad[] = {"5.3.2004 25:00", "5.3.2004 14:07 junk", "5.3.2004 14", "", "x 14:07"};
  for (const char* text : bad) {
    try {
      StrToDateTime(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, std::string("'") + text + "' is not a valid date and time");
    }
  }
}

}  // namespace
