/*
 * Splits a picture into elements, each a known word or literal text, and walks them in order to
 * print a date-time, read one back, or find the text length and the type. An element's Kind is the
 * word's index in Words, so the order of Words, the entries of MaxLengths, the Literal value and
 * the case labels of both switches depend on each other. Reading goes by position: each element
 * moves on through the text by its own width.
 */
#include "engine/query/date_picture.h"

#include <array>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/text_case.h"

namespace {

constexpr Byte Literal = 26;
constexpr std::array<std::string_view, 26> Words = {
    "YYYY", "YY", "YEAR", "Q", "MONTH", "MON", "MM", "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW", "D", "HH12", "HH24", "HH", "H12", "H24", "H", "NN", "N", "SS", "S", "AMPM"};
constexpr std::array<Integer, 26> MaxLengths = {4, 4, 4, 1, 9, 3, 2, 2, 2, 3, 2, 12, 2,
                                                2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr std::array<std::string_view, 12> Roman = {"I", "II", "III", "IV", "V", "VI",
                                                    "VII", "VIII", "IX", "X", "XI", "XII"};

// Pads with a zero to two digits: 7 gives "07".
std::string Two(int v) { return Format("%.2d", {v}); }

}  // namespace

TABSDatePicture::TABSDatePicture(std::string_view P) {
  std::string pending;
  // Characters that start no word gather in pending and become one literal as soon as a word, a
  // quote or the end is reached.
  auto flush = [&]() {
    if (!pending.empty()) FElements.push_back({Literal, pending});
    pending.clear();
  };
  size_t i = 0;
  while (i < P.size()) {
    char c = P[i];
    if (c == '\'' || c == '"') {
      size_t end = P.find(c, i + 1);
      // Without a closing quote the literal runs to the end of the picture. Words inside quotes
      // are not looked for, so 'DAY' prints as written.
      if (end == std::string_view::npos) end = P.size();
      flush();
      FElements.push_back({Literal, std::string(P.substr(i + 1, end - i - 1))});
      i = end + 1;
      continue;
    }
    bool matched = false;
    // Longer words are tried first, else "MONTH" would be taken as "MON" or "M" with the rest left
    // over. Letter case does not matter.
    for (size_t len = 5; len >= 1 && !matched; --len) {
      if (i + len > P.size()) continue;
      std::string up = UpperCase(P.substr(i, len));
      for (Byte k = 0; k < Words.size(); ++k)
        if (Words[k] == up) {
          flush();
          FElements.push_back({k, std::string(P.substr(i, len))});
          i += len;
          matched = true;
          break;
        }
    }
    if (!matched) pending += P[i++];
  }
  flush();
}

AnsiString TABSDatePicture::DateTimeToString(TDateTime V) const {
  const TFormatSettings& fs = FormatSettings();
  Word y, m, d, h, n, s, ms, dow;
  DecodeDateFully(V, y, m, d, dow);
  DecodeTime(V, h, n, s, ms);
  int isoDow = dow == 1 ? 7 : dow - 1;  // Monday 1 .. Sunday 7
  std::string out;
  for (const auto& e : FElements) {
    switch (e.Kind) {
      case 0: case 2: out += Format("%.4d", {y}); break;
      case 1: out += Two(y % 100); break;
      // Month 5 gives (5 - 1) / 3 + 1 = 2, the second quarter.
      case 3: out += std::to_string((m - 1) / 3 + 1); break;
      case 4: out += fs.LongMonthNames[m - 1]; break;
      case 5: out += fs.ShortMonthNames[m - 1]; break;
      case 6: out += Two(m); break;
      case 7: out += std::to_string(m); break;
      case 8: out += Roman[m - 1]; break;
      case 9: out += fs.ShortDayNames[dow - 1]; break;
      case 10: out += Two(d); break;
      case 11: out += fs.LongDayNames[dow - 1]; break;
      case 12: {
        // The whole days since 1 January plus one: 1 February is 31 + 1 = 32. Truncating drops the
        // time of day.
        TDateTime first = EncodeDate(y, 1, 1);
        out += std::to_string(static_cast<int>(Trunc(V) - Trunc(first)) + 1);
        break;
      }
      case 13: out += std::to_string(isoDow); break;
      case 14: out += std::to_string(d); break;
      case 15: case 17: out += Two(h % 12); break;
      case 16: out += Two(h); break;
      case 18: case 20: out += std::to_string(h % 12); break;
      case 19: out += std::to_string(h); break;
      case 21: out += Two(n); break;
      case 22: out += std::to_string(n); break;
      case 23: out += Two(s); break;
      case 24: out += std::to_string(s); break;
      case 25: out += h < 12 ? "AM" : "PM"; break;
      default: out += e.Text; break;
    }
  }
  return out;
}

TDateTime TABSDatePicture::StringToDateTime(std::string_view T) const {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
  size_t pos = 0;
  // Takes exactly count characters and moves on by count; past the end of the text StrToInt gets
  // an empty text.
  auto fixed = [&](size_t count) {
    std::string_view part = pos < T.size() ? T.substr(pos, count) : std::string_view();
    pos += count;
    return StrToInt(part);
  };
  auto oneOrTwo = [&]() {
    // A second digit decides the width: "7." takes one character, "12" takes two.
    size_t count = pos + 1 < T.size() && T[pos + 1] >= '0' && T[pos + 1] <= '9' ? 2 : 1;
    return fixed(count);
  };
  for (const auto& e : FElements) {
    switch (e.Kind) {
      case 0: case 2: y = fixed(4); break;
      case 1: {
        int v = fixed(2);
        // Two-digit years from 30 on belong to 1900, lower ones to 2000: 30 is 1930, 29 is 2029.
        y = v >= 30 ? 1900 + v : 2000 + v;
        break;
      }
      // A quarter reads as its first month: 3 gives 7.
      case 3: m = (fixed(1) - 1) * 3 + 1; break;
      case 6: m = fixed(2); break;
      case 7: m = oneOrTwo(); break;
      case 10: d = fixed(2); break;
      case 14: d = oneOrTwo(); break;
      case 15: case 17: case 19: h = oneOrTwo(); break;
      case 16: h = fixed(2); break;
      case 21: n = fixed(2); break;
      case 22: n = oneOrTwo(); break;
      case 23: s = fixed(2); break;
      case 24: s = oneOrTwo(); break;
      case 25: {
        std::string w = UpperCase(pos < T.size() ? T.substr(pos, 2) : std::string_view());
        pos += 2;
        if (w == "PM")
          h += 12;
        else if (w != "AM")
          throw EABSException(30129, "AM/PM word expected, but '%s' found", {w});
        break;
      }
      // A literal is passed over by its length; the characters found there are not compared with
      // it.
      default: pos += e.Text.size(); break;
    }
  }
  // If year, month or day is missing or zero, the date part is 0 and only the time is kept.
  TDateTime date = (y == 0 || m == 0 || d == 0) ? 0.0 : EncodeDate(y, m, d);
  return date + EncodeTime(h, n, s, 0);
}

Integer TABSDatePicture::GetMaxLength() const {
  Integer len = 0;
  for (const auto& e : FElements) len += e.Kind == Literal ? static_cast<Integer>(e.Text.size()) : MaxLengths[e.Kind];
  return len;
}

// Kinds 0 to 14 are date words and 15 to 25 time words. A picture with both, or with literals
// alone, counts as DATETIME.
TABSAdvancedFieldType TABSDatePicture::GetDataType() const {
  bool date = false, time = false;
  for (const auto& e : FElements) {
    if (e.Kind <= 14) date = true;
    if (e.Kind >= 15 && e.Kind <= 25) time = true;
  }
  if (time && !date) return aftTime;
  if (date && !time) return aftDate;
  return aftDateTime;
}
