/*
 * Turns dates and times into text and back by a picture such as YYYY-MM-DD. The constructor splits
 * the picture once into FElements, a list of kinds with their picture text, and the other methods
 * walk that list in order without changing it. A word's kind is its index in Words, so the table
 * order, the df constants, the switches and the range tests in GetDataType must change together.
 * Parsing keeps one position in the text, which each element moves forward, so the text must
 * follow the picture's layout.
 */
#include "engine/foundation/date_formater.h"

#include <algorithm>
#include <array>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace {

// MaxLength is the most characters the element can print, which may differ from the length of the
// word itself: M prints up to 2, DAY up to 12.
struct TWord {
  std::string_view Word;
  Integer MaxLength;
};

// Indexed by kind. Day of year runs to 366 and the longest Roman month is
// "VIII": 3 and 4 characters.
constexpr std::array<TWord, 26> Words = {{
    {"YYYY", 4}, {"YY", 2},   {"YEAR", 4}, {"Q", 1},   {"MONTH", 9}, {"MON", 3},  {"MM", 2},
    {"M", 2},    {"RM", 4},   {"DDD", 3},  {"DD", 2},  {"DAY", 12},  {"DY", 3},   {"DW", 2},
    {"D", 2},    {"HH12", 2}, {"HH24", 2}, {"HH", 2},  {"H12", 2},   {"H24", 2},  {"H", 2},
    {"NN", 2},   {"N", 2},    {"SS", 2},   {"S", 2},   {"AMPM", 2},
}};

// Taken from the table so that a longer word widens the constructor's search by itself; at present
// it is 5, for MONTH.
constexpr size_t LongestWord = [] {
  size_t n = 0;
  for (const TWord& w : Words) n = std::max(n, w.Word.size());
  return n;
}();

// Expects text already in upper case; -1 means no such word.
int FindWord(std::string_view Upper) {
  for (size_t k = 0; k < Words.size(); ++k)
    if (Words[k].Word == Upper) return static_cast<int>(k);
  return -1;
}

// Changes ASCII letters only, whatever the locale, and leaves other bytes of the picture as they
// are.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Kinds made by the constructor each have a case, so this is reached only when the table and a
// switch have drifted apart.
[[noreturn]] void UnknownKind() { throw Exception("Unknown DateFormatType"); }

// The precision pads with zeros: 7 becomes "07".
AnsiString Pad2(Integer v) { return Format("%.2d", {v}); }

constexpr std::string_view RomanMonths[12] = {"I", "II", "III", "IV", "V", "VI",
                                              "VII", "VIII", "IX", "X", "XI", "XII"};

// Adds the full months before this one, leap years included through DaysInMonth: 1 March 2024 is
// 31 + 29 + 1 = 61.
Integer DayOfYear(Word Year, Word Month, Word Day) {
  Integer n = Day;
  for (Word m = 1; m < Month; ++m) n += DaysInMonth(Year, m);
  return n;
}

// Exactly Count digits at Pos; anything else, a text that ends early
// included, is the platform's integer conversion error.
Integer ReadNumber(std::string_view Text, size_t& Pos, size_t Count) {
  // substr throws its own exception for a start beyond the end, and Pos can be there after skipped
  // elements, so that case becomes an empty string and ends in the conversion error below.
  std::string_view digits = Pos < Text.size() ? Text.substr(Pos, Count) : std::string_view();
  Pos += Count;
  if (digits.size() != Count || !std::all_of(digits.begin(), digits.end(), IsDigit))
    throw EConvertError(Format("'%s' is not a valid integer value", {digits}));
  Integer v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// One or two digits: two when the second character is a digit.
Integer ReadShortNumber(std::string_view Text, size_t& Pos) {
  // "7/" reads one digit and "12" reads two. At the end of the text the count is 1, and ReadNumber
  // raises the error.
  size_t count = (Pos + 1 < Text.size() && IsDigit(Text[Pos + 1])) ? 2 : 1;
  return ReadNumber(Text, Pos, count);
}

}  // namespace

TDateFormater::TDateFormater(std::string_view Picture) {
  // Gathers characters that belong to no word, so that a run of them becomes one literal. It must
  // be flushed before any other element is added, or the order of the picture would be lost.
  AnsiString pending;
  auto flush = [&] {
    if (!pending.empty()) FElements.push_back({dfLiteral, std::move(pending)});
    // A moved-from string has an unspecified value, so it is cleared before it is filled again.
    pending.clear();
  };
  size_t i = 0;
  while (i < Picture.size()) {
    char c = Picture[i];
    if (c == '\'' || c == '"') {
      size_t close = Picture.find(c, i + 1);
      // A quote that is never closed runs to the end of the picture. An empty pair of quotes adds
      // no element.
      size_t end = close == std::string_view::npos ? Picture.size() : close;
      flush();
      if (end > i + 1) FElements.push_back({dfLiteral, AnsiString(Picture.substr(i + 1, end - i - 1))});
      i = close == std::string_view::npos ? Picture.size() : close + 1;
      continue;
    }
    bool matched = false;
    // Longest match first, or MONTH would be read as MON and HH24 as HH. "HH24:NN" fails at 5
    // characters, matches HH24 at 4, keeps the colon as a literal and then matches NN. Matching
    // ignores case and word boundaries, so literal text with such letters in it has to be quoted.
    for (size_t len = std::min(LongestWord, Picture.size() - i); len >= 1 && !matched; --len) {
      AnsiString upper(Picture.substr(i, len));
      std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
      int kind = FindWord(upper);
      if (kind < 0) continue;
      flush();
      // Keeps the picture's own spelling; the parser uses its length for elements it skips.
      FElements.push_back({static_cast<Byte>(kind), AnsiString(Picture.substr(i, len))});
      i += len;
      matched = true;
    }
    if (!matched) pending += Picture[i++];
  }
  flush();
}

void TDateFormater::DateTimeToString(AnsiString& Result, TDateTime Value) const {
  const TFormatSettings& fs = FormatSettings();
  Word year, month, day, hour, minute, second, msec;
  DecodeDate(Value, year, month, day);
  DecodeTime(Value, hour, minute, second, msec);
  // A lambda, so the weekday is worked out only for elements that print it.
  auto dayIndex = [&] { return DayOfWeek(Value) - 1; };  // 0 = Sunday
  Result.clear();
  for (const TDateFormatElement& e : FElements) {
    switch (e.Kind) {
      case dfYYYY: case dfYEAR: Result += Format("%.4d", {Integer{year}}); break;
      case dfYY: Result += Pad2(year % 100); break;
      case dfQ: Result += IntToStr((month - 1) / 3 + 1); break;
      // A month of 0 prints nothing here, and the test also keeps the index from becoming -1; MON
      // and RM do the same.
      case dfMONTH: Result += month ? fs.LongMonthNames[month - 1] : ""; break;
      case dfMON: Result += month ? fs.ShortMonthNames[month - 1] : ""; break;
      case dfMM: Result += Pad2(month); break;
      case dfM: Result += IntToStr(month); break;
      case dfRM: Result += month ? RomanMonths[month - 1] : ""; break;
      case dfDDD: Result += fs.ShortDayNames[dayIndex()]; break;
      case dfDD: Result += Pad2(day); break;
      case dfDAY: Result += fs.LongDayNames[dayIndex()]; break;
      case dfDY: Result += IntToStr(month ? DayOfYear(year, month, day) : 0); break;
      case dfDW: Result += IntToStr((dayIndex() + 6) % 7 + 1); break;  // Monday 1 ... Sunday 7
      case dfD: Result += IntToStr(day); break;
      case dfHH12: case dfHH: Result += Pad2(hour % 12); break;
      case dfHH24: Result += Pad2(hour); break;
      case dfH12: case dfH: Result += IntToStr(hour % 12); break;
      case dfH24: Result += IntToStr(hour); break;
      case dfNN: Result += Pad2(minute); break;
      case dfN: Result += IntToStr(minute); break;
      case dfSS: Result += Pad2(second); break;
      case dfS: Result += IntToStr(second); break;
      case dfAMPM: Result += hour < 12 ? "AM" : "PM"; break;
      case dfLiteral: Result += e.Text; break;
      default: UnknownKind();
    }
  }
}

// Elements only store numbers, and the date is built after the loop, so day, month and year may
// come in any order. If two elements set the same part, the later one wins.
TDateTime TDateFormater::StringToDateTime(std::string_view Text) const {
  Integer year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t pos = 0;
  for (const TDateFormatElement& e : FElements) {
    switch (e.Kind) {
      case dfYYYY: case dfYEAR: year = ReadNumber(Text, pos, 4); break;
      case dfYY: {
        Integer yy = ReadNumber(Text, pos, 2);
        // Two-digit years cover 1930 to 2029: 30 gives 1930 and 29 gives 2029.
        year = yy >= 30 ? 1900 + yy : 2000 + yy;
        break;
      }
      // A quarter stands for its first month: 3 gives (3 - 1) * 3 + 1 = 7. A digit of 0 gives -2,
      // which the conversion below turns into 65535.
      case dfQ: month = (ReadNumber(Text, pos, 1) - 1) * 3 + 1; break;
      case dfMM: month = ReadNumber(Text, pos, 2); break;
      case dfM: month = ReadShortNumber(Text, pos); break;
      case dfDD: day = ReadNumber(Text, pos, 2); break;
      case dfD: day = ReadShortNumber(Text, pos); break;
      case dfHH12: case dfHH: case dfH24: hour = ReadShortNumber(Text, pos); break;
      case dfHH24: hour = ReadNumber(Text, pos, 2); break;
      case dfNN: minute = ReadNumber(Text, pos, 2); break;
      case dfN: minute = ReadShortNumber(Text, pos); break;
      case dfSS: second = ReadNumber(Text, pos, 2); break;
      case dfS: second = ReadShortNumber(Text, pos); break;
      case dfAMPM: {
        // The same guard against a start beyond the end; a missing word is then reported as an
        // empty one.
        AnsiString word(pos < Text.size() ? Text.substr(pos, 2) : std::string_view());
        pos += 2;
        std::transform(word.begin(), word.end(), word.begin(), UpperAscii);
        if (word == "PM")
          hour += 12;
        else if (word != "AM")
          throw EABSException(30129, "AM/PM word expected, but '%s' found", {word});
        break;
      }
      case dfMONTH: case dfMON: case dfRM: case dfDDD: case dfDAY: case dfDY: case dfDW: case dfH12: case dfH:
      case dfLiteral:
        // The skipped characters are not compared, so a "-" in the picture accepts any single
        // separator in the text.
        pos += e.Text.size();
        break;
      default: UnknownKind();
    }
  }
  // Out-of-range parts are refused by the encoders rather than wrapped.
  auto word = [](Integer v) -> Word {
    // 65535 is no valid year, month, day, hour, minute or second, so EncodeDate or EncodeTime
    // raises an error.
    return v >= 0 && v <= 0xFFFF ? static_cast<Word>(v) : Word{0xFFFF};
  };
  TDateTime date = 0;
  // A picture with only time elements leaves the date at 0, the platform's day 30 December 1899.
  if (year != 0 && month != 0 && day != 0) date = EncodeDate(word(year), word(month), word(day));
  // The time of day is the magnitude of the fraction, so a plain sum would be wrong for earlier
  // dates: day -1 at 06:00 is -1.25, not -0.75.
  return rtl::ComposeDateTime(date, EncodeTime(word(hour), word(minute), word(second), 0));
}

// An upper bound for the formatted text: YYYY-MM-DD gives 4 + 1 + 2 + 1 + 2 = 10. Literals are
// tested first because they have no row in Words.
Integer TDateFormater::GetMaxLength() const {
  Integer n = 0;
  for (const TDateFormatElement& e : FElements) {
    if (e.Kind == dfLiteral)
      n += static_cast<Integer>(e.Text.size());
    else if (e.Kind < Words.size())
      n += Words[e.Kind].MaxLength;
    else
      UnknownKind();
  }
  return n;
}

TABSAdvancedFieldType TDateFormater::GetDataType() const {
  bool date = false, time = false;
  for (const TDateFormatElement& e : FElements) {
    // Relies on the order of kinds: date words up to dfD, then time words up to dfAMPM. Literals
    // lie above both and count as neither.
    if (e.Kind <= dfD) date = true;
    else if (e.Kind <= dfAMPM) time = true;
  }
  if (time && !date) return aftTime;
  if (date && !time) return aftDate;
  // Reached when both sorts occur, and also for a picture that has no date or time word.
  return aftDateTime;
}
