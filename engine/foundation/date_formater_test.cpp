/*
 * Checks the formatter by tables of pictures: how they are cut into elements, what they write,
 * what they read, which texts they refuse, and what length and type they report. Formatted and
 * Read build a new formatter for each call, so no state passes between cases, and DT supplies the
 * date-time values to write or expect. Round trips then join both directions, and the loops print
 * the picture of a failing case.
 */
#include "engine/foundation/date_formater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace {

AnsiString Formatted(std::string_view picture, TDateTime value) {
  AnsiString s;
  TDateFormater(picture).DateTimeToString(s, value);
  return s;
}

TDateTime Read(std::string_view picture, std::string_view text) {
  return TDateFormater(picture).StringToDateTime(text);
}

// Adding the time fraction is right from 30.12.1899 (day 0) onwards. Before that the time is
// subtracted from the negative day, so 29.12.1899 06:00 is -1 - 0.25 = -1.25 and cannot be built
// with a plain sum.
TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

// Each element becomes "kind:text|", so one string shows both the cuts and their order. A word
// keeps the case it was written in, quotes are dropped, and a quoted literal is not merged with
// the plain one after it. The final "mm" is the month (6), even behind an hour word; minutes are
// NN.
TEST(DateFormater, CutsPicturesIntoElements) {
  TDateFormater f("'Quarter' Q, monthYYYY\"x\"HH24mm");
  std::string kinds;
  for (const TDateFormatElement& e : f.GetElements()) kinds += std::to_string(e.Kind) + ":" + e.Text + "|";
  EXPECT_EQ(kinds, "26:Quarter|26: |3:Q|26:, |4:month|0:YYYY|26:x|16:HH24|6:mm|");
  // An unterminated quote runs to the end.
  EXPECT_EQ(TDateFormater("DD'abc").GetElements().back().Text, "abc");
}

TEST(DateFormater, FormatsEveryWord) {
  const TDateTime v = DT(2004, 8, 5, 14, 7, 9);  // a Thursday, day 218
  struct C { const char* picture; const char* text; };
  // The 12-hour words write the hour modulo 12: 14 gives 2, and noon gives 00, not 12. DDD is the
  // short day name while DY is the day of the year, and DW counts from Monday as 1 to Sunday as 7.
  // Month 8 lies in quarter 3.
  const C cases[] = {
      {"DD.MM.YYYY", "05.08.2004"}, {"D.M.YY", "5.8.04"},  {"YEAR", "2004"},
      {"Q", "3"},                   {"MONTH", "srpen"},    {"MON", "srp"},
      {"RM", "VIII"},               {"DDD", "\xE8t"},      {"DAY", "\xE8tvrtek"},
      {"DY", "218"},                {"DW", "4"},           {"HH12:HH:H12:H", "02:02:2:2"},
      {"HH24 H24", "14 14"},        {"NN N SS S", "07 7 09 9"},  {"AMPM", "PM"},
      {"'Quarter' Q, YYYY", "Quarter 3, 2004"},
  };
  for (const C& c : cases) EXPECT_EQ(Formatted(c.picture, v), c.text) << c.picture;
  EXPECT_EQ(Formatted("HH12:NN AMPM", DT(2004, 1, 1, 12, 15)), "00:15 PM");
  EXPECT_EQ(Formatted("AMPM DW", DT(2004, 8, 8, 11, 59)), "AM 7");  // Sunday
  EXPECT_EQ(Formatted("DY", DT(2004, 12, 31)), "366");
}

TEST(DateFormater, ReadsText) {
  struct C { const char* picture; const char* text; TDateTime expected; };
  // A quarter stands for its first month: 3 gives (3 - 1) * 3 + 1 = 7, July. Without a day there
  // is no date and the result is 0. YY up to 29 means 20xx, from 30 on 19xx. D and M take one or
  // two digits. "month" skips five characters without looking at them, hence the "xxxxx".
  const C cases[] = {
      {"DD.MM.YYYY", "05.03.2004", DT(2004, 3, 5)},
      {"HH24:NN", "07:30", EncodeTime(7, 30, 0, 0)},
      {"DD.Q.YYYY", "01.3.2004", DT(2004, 7, 1)},
      {"MM.YYYY", "03.2004", 0},
      {"MM.YYYY", "12.1999", 0},
      {"DD.MM.YY", "01.01.29", DT(2029, 1, 1)},
      {"DD.MM.YY", "01.01.30", DT(1930, 1, 1)},
      {"D.M.YYYY", "5.3.2004", DT(2004, 3, 5)},
      {"D.M.YYYY", "15.11.2004", DT(2004, 11, 15)},
      {"HH12:NN AMPM", "00:15 PM", EncodeTime(12, 15, 0, 0)},
      {"HH12:NN AMPM", "09:15 am", EncodeTime(9, 15, 0, 0)},
      {"monthYYYY DD MM", "xxxxx2004 02 03", DT(2004, 3, 2)},
      {"DD.MM.YYYY H24:N:S", "24.12.2003 8:5:7", DT(2003, 12, 24, 8, 5, 7)},
      {"'on' DD.MM.YYYY", "on 02.01.2000", DT(2000, 1, 2)},
      {"DD.MM.YYYY", "05.03.1850", DT(1850, 3, 5)},
  };
  for (const C& c : cases) EXPECT_EQ(Read(c.picture, c.text), c.expected) << c.picture << " " << c.text;
  // Before 1899 the time of day keeps its sign convention.
  EXPECT_EQ(Read("DD.MM.YYYY HH24", "29.12.1899 06"), -1.25);
}

TEST(DateFormater, FormattedTextReadsBack) {
  // What each picture keeps of a value: all of it, or the day only.
  struct P { const char* picture; bool time; };
  const P pictures[] = {{"DD.MM.YYYY HH24:NN:SS", true}, {"D.M.YYYY H24:N:S", true},
                        {"HH12:NN:SS AMPM DD.MM.YY", true}, {"YYYY-MM-DD", false}};
  // The years stay within 1930 to 2029, the range in which a YY picture can give back the full
  // year.
  const TDateTime values[] = {DT(2004, 3, 5, 0, 0, 0), DT(2029, 12, 31, 23, 59, 59), DT(1930, 1, 1, 12, 0, 1),
                              DT(2004, 10, 1, 9, 5, 7)};
  for (const P& p : pictures)
    for (TDateTime v : values) {
      TDateFormater f(p.picture);
      AnsiString text;
      f.DateTimeToString(text, v);
      // The comparison has no tolerance: reading must arrive at the very same double, not just at
      // the same second.
      EXPECT_EQ(f.StringToDateTime(text), p.time ? v : std::trunc(v)) << p.picture << " " << text;
    }
  // A quarter reads back as its first month.
  TDateFormater q("'Q'Q YEAR DD");
  AnsiString text;
  // November is in quarter 4, which reads back as month (4 - 1) * 3 + 1 = 10; the 9:00 is lost
  // because the picture has no time word.
  q.DateTimeToString(text, DT(2004, 11, 5, 9, 0, 0));
  EXPECT_EQ(text, "Q4 2004 05");
  EXPECT_EQ(q.StringToDateTime(text), DT(2004, 10, 5));
}

TEST(DateFormater, ReadErrors) {
  EXPECT_THROW(Read("DD.MM.YYYY", "5.3.2004"), EConvertError);    // "5." is not two digits
  EXPECT_THROW(Read("DD.MM.YYYY", "05.03.20"), EConvertError);    // text ends early
  EXPECT_THROW(Read("DD", "+5"), EConvertError);
  EXPECT_THROW(Read("DD.MM.YYYY", "31.02.2004"), EConvertError);  // no such date
  EXPECT_THROW(Read("HH24:NN", "25:00"), EConvertError);
  // The number and message are checked too, which EXPECT_THROW cannot do. FAIL returns from the
  // test when nothing was thrown.
  try {
    Read("HH12 AMPM", "07 XM");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 30129);
    EXPECT_EQ(e.Message, "AM/PM word expected, but 'XM' found - Native error: 30129");
  }
}

TEST(DateFormater, MaximumLengthAndType) {
  struct C { const char* picture; Integer length; Byte type; };
  // Lengths are upper bounds: M and D count two characters because they can grow to two digits,
  // and DW counts two although it writes one. A picture of literals alone has neither date nor
  // time words and so reports aftDateTime.
  const C cases[] = {
      {"DD.MM.YYYY", 10, aftDate},
      {"HH24:NN", 5, aftTime},
      {"DD.MM.YYYY HH24:NN:SS", 19, aftDateTime},
      {"'at' ", 3, aftDateTime},
      {"YY", 2, aftDate},  {"YEAR", 4, aftDate}, {"Q", 1, aftDate},   {"MONTH", 9, aftDate},
      {"MON", 3, aftDate}, {"MM", 2, aftDate},   {"M", 2, aftDate},   {"RM", 4, aftDate},
      {"DDD", 3, aftDate}, {"DAY", 12, aftDate}, {"DY", 3, aftDate},  {"DW", 2, aftDate},
      {"D", 2, aftDate},   {"HH12", 2, aftTime}, {"HH", 2, aftTime},  {"H12", 2, aftTime},
      {"H24", 2, aftTime}, {"H", 2, aftTime},    {"N", 2, aftTime},   {"S", 2, aftTime},
      {"AMPM", 2, aftTime},
  };
  for (const C& c : cases) {
    TDateFormater f(c.picture);
    EXPECT_EQ(f.GetMaxLength(), c.length) << c.picture;
    EXPECT_EQ(f.GetDataType(), c.type) << c.picture;
  }
  // Every formatted text fits the maximum length (Roman VIII, day 366).
  TDateFormater f("RM DY");
  AnsiString s;
  f.DateTimeToString(s, DT(2004, 8, 31));
  EXPECT_EQ(s, "VIII 244");
  // The reused string must be replaced, not appended to: the limit is 4 + 1 + 3 = 8 characters,
  // which "VIII 244" already fills.
  f.DateTimeToString(s, DT(2004, 12, 31));
  EXPECT_LE(Integer(s.size()), f.GetMaxLength());
}

}  // namespace
