/*
 * Converts integers, floats and fixed-point currency to and from text, and trims, quotes, searches
 * and replaces strings. The parsers return false on bad input; the Try functions pass that on, the
 * StrTo functions turn it into EConvertError, and the Def functions into the caller's default.
 * Float and currency parsing share ScanDecimal, which splits the text into digit runs and an
 * exponent, and then differ in how they build the value. Overloads without a separator or settings
 * argument take the current FormatSettings().
 */
#include "platform/rtl/number_text.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"

namespace {

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer grammar of the header, for a signed value of `bits` bits.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  // Accepts leading spaces, one sign, then an optional hex prefix ($, x or 0x). Trailing spaces
  // are rejected, unlike in the float grammar, and so is a prefix with no digits after it. The
  // output is written only on success.
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return false;
  const uint64_t signedMax = (uint64_t{1} << (bits - 1)) - 1;
  // Hex may fill all the bits, so $FFFFFFFF is accepted at 32 bits and becomes -1. Decimal stops
  // at the signed range, with one more allowed for a negative. Shifting a 64-bit one by 64 is
  // undefined, hence the separate case.
  const uint64_t limit = hex ? (bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1)
                             : signedMax + (negative ? 1 : 0);
  const uint64_t base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    int d = DigitValue(s[i], hex);
    if (d < 0) return false;
    // Tests before multiplying, so the magnitude never wraps. For 2147483648 at 32 bits the last
    // step compares 214748364 with (2147483647 - 8) / 10 = 214748363 and fails; with a minus sign
    // the limit is one higher and it passes.
    if (magnitude > (limit - static_cast<uint64_t>(d)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(d);
  }
  // Negating in unsigned arithmetic also handles the lowest value, whose magnitude has no positive
  // signed counterpart.
  uint64_t bitsValue = negative ? 0 - magnitude : magnitude;
  if (bits == 32)
    out = static_cast<int32_t>(static_cast<uint32_t>(bitsValue));
  else
    out = static_cast<int64_t>(bitsValue);
  return true;
}

// Pads with zeros to at least `digits` places, capped at 32, and never cuts a longer number. The
// do loop gives zero its single digit.
std::string Hex(uint64_t v, int digits) {
  std::string s;
  do {
    s.insert(s.begin(), "0123456789ABCDEF"[v & 15]);
    v >>= 4;
  } while (v != 0);
  if (digits > 32) digits = 32;
  if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

// Decimal text split into its parts, by the float grammar of the header.
struct DecimalText {
  bool negative = false;
  // Both views point into the scanned text, which must outlive this struct.
  std::string_view intDigits;
  std::string_view fracDigits;
  int64_t exponent = 0;  // clamped to +-1e6, far past any representable value
};

bool IsBlank(char c) { return c == ' '; }

// Either digit run may be empty but not both: "1." and ".5" pass, a lone separator does not. An
// exponent letter needs at least one digit after it, and only spaces may surround the number.
bool ScanDecimal(std::string_view s, char separator, DecimalText& t) {
  size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) t.negative = s[i++] == '-';
  size_t start = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  t.intDigits = s.substr(start, i - start);
  if (i < n && s[i] == separator) {
    start = ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    t.fracDigits = s.substr(start, i - start);
  }
  if (t.intDigits.empty() && t.fracDigits.empty()) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i == n || s[i] < '0' || s[i] > '9') return false;
    int64_t e = 0;
    // Once the value reaches 1000000 further digits are consumed but not added, so an endless
    // exponent cannot overflow.
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (e < 1000000) e = e * 10 + (s[i] - '0');
    t.exponent = expNegative ? -e : e;
  }
  while (i < n && IsBlank(s[i])) ++i;
  return i == n;
}

// Decimal exponent of the leading non-zero digit (value ~ 0.d x 10^result);
// false when every digit is zero.
bool Magnitude(const DecimalText& t, int64_t& magnitude) {
  // For "0.00123" the first non-zero digit has index 3 and there is one integer digit, so the
  // result is 1 - 3 = -2, as in 0.123 x 10^-2.
  std::string_view all[2] = {t.intDigits, t.fracDigits};
  int64_t index = 0;
  for (auto part : all)
    for (char c : part) {
      if (c != '0') {
        magnitude = static_cast<int64_t>(t.intDigits.size()) - index + t.exponent;
        return true;
      }
      ++index;
    }
  return false;
}

// Parses straight into T, so a Double is rounded once and not by way of Extended.
template <class T>
bool ParseFloat(std::string_view s, char separator, T& value) {
  DecimalText t;
  if (!ScanDecimal(s, separator, t)) return false;
  int64_t magnitude;
  if (!Magnitude(t, magnitude)) {
    // Zero is settled here whatever its exponent, and "-0" keeps its sign.
    value = t.negative ? -T(0) : T(0);
    return true;
  }
  // Rebuilds the number in the one form std::from_chars takes: a point as separator and no leading
  // plus sign.
  std::string text;
  text.reserve(t.intDigits.size() + t.fracDigits.size() + 24);
  if (t.negative) text.push_back('-');
  text.append(t.intDigits.empty() ? "0" : t.intDigits);
  text.push_back('.');
  text.append(t.fracDigits);
  text.push_back('e');
  text.append(std::to_string(t.exponent));
  T parsed{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // std::from_chars reports overflow and underflow with the same code, so the decimal magnitude
  // tells them apart: too large fails, too small becomes a signed zero.
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return false;  // overflow
    value = t.negative ? -T(0) : T(0);
    return true;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// Works on decimal digits throughout, with no floating point, so the only rounding is the one to
// four decimals. The result counts ten-thousandths: "1.5" gives 15000.
bool ParseCurrency(std::string_view s, char separator, Currency& value) {
  DecimalText t;
  if (!ScanDecimal(s, separator, t)) return false;
  // The scaled value is digits x 10^shift.
  std::string digits;
  digits.append(t.intDigits);
  digits.append(t.fracDigits);
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    value = 0;
    return true;
  }
  digits.erase(0, first);
  // For "1.23455" the digits are 123455 and the shift is 4 - 5 = -1, so five digits are kept
  // (12345) and the last 5 is dropped.
  int64_t shift = t.exponent + 4 - static_cast<int64_t>(t.fracDigits.size());
  const int64_t len = static_cast<int64_t>(digits.size());
  // Leading zeros are gone, so more than 20 digits means at least 10^20. Up to 20 digits fit the
  // 128-bit magnitude, and the exact limit is tested after rounding.
  if (len + shift > 20) return false;  // certainly past 2^63
  int64_t keep = len + shift;          // digits before the scaled point
  unsigned __int128 magnitude = 0;
  for (int64_t i = 0; i < keep; ++i) magnitude = magnitude * 10 + (i < len ? digits[i] - '0' : 0);
  if (keep < len) {
    // Round the dropped digits, halves to even.
    int64_t dropFrom = keep < 0 ? 0 : keep;
    int firstDropped = keep < 0 ? 0 : digits[dropFrom] - '0';
    bool restNonZero = false;
    for (int64_t i = (keep < 0 ? 0 : dropFrom + 1); i < len; ++i)
      if (digits[i] != '0') restNonZero = true;
    if (keep < 0) {
      firstDropped = 0;  // the first dropped digit is a leading zero
      restNonZero = true;
    }
    // In the 1.23455 example the dropped part is exactly half and 12345 is odd, so it rounds up to
    // 12346; 1.23445 would stay at 12344.
    bool up = firstDropped > 5 || (firstDropped == 5 && (restNonZero || (magnitude & 1) != 0));
    if (up) ++magnitude;
  }
  // A negative amount may reach one further, to the lowest Int64.
  const unsigned __int128 max = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) +
                                (t.negative ? 1 : 0);
  if (magnitude > max) return false;
  uint64_t m = static_cast<uint64_t>(magnitude);
  value = static_cast<int64_t>(t.negative ? 0 - m : m);
  return true;
}

// Strips control characters as well as spaces. The unsigned cast keeps bytes from 0x80 up, which
// would compare as negative where char is signed.
template <class String, class View>
String TrimImpl(View s, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && static_cast<uint32_t>(s[b]) <= ' ') ++b;
  if (right)
    while (e > b && static_cast<uint32_t>(s[e - 1]) <= ' ') --e;
  return String(s.substr(b, e - b));
}

}  // namespace

std::string IntToStr(Int64 value) { return std::to_string(value); }

// Goes through 32 bits first, so -1 gives FFFFFFFF and not sixteen digits.
std::string IntToHex(Integer value, int digits) { return Hex(static_cast<uint32_t>(value), digits); }
std::string IntToHex(Int64 value, int digits) { return Hex(static_cast<uint64_t>(value), digits); }
std::string IntToHex(Cardinal value, int digits) { return Hex(value, digits); }
std::string IntToHex(uint64_t value, int digits) { return Hex(value, digits); }

// Leaves value untouched on failure.
bool TryStrToInt(std::string_view s, Integer& value) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<Integer>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, Int64& value) { return ParseInteger(s, 64, value); }

Integer StrToInt(std::string_view s) {
  Integer v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

Int64 StrToInt64(std::string_view s) {
  Int64 v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

// The default also covers numbers that are well formed but out of range.
Integer StrToIntDef(std::string_view s, Integer defaultValue) {
  Integer v;
  return TryStrToInt(s, v) ? v : defaultValue;
}

Int64 StrToInt64Def(std::string_view s, Int64 defaultValue) {
  Int64 v;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

std::string FloatToStr(Extended value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStr(Extended value, const TFormatSettings& settings) {
  return FloatToStrGeneral(value, 15, settings.DecimalSeparator);
}

bool TryStrToFloat(std::string_view s, Extended& value, char decimalSeparator) {
  return ParseFloat(s, decimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, Double& value, char decimalSeparator) {
  return ParseFloat(s, decimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, Extended& value, const TFormatSettings& settings) {
  return ParseFloat(s, settings.DecimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, Extended& value) { return TryStrToFloat(s, value, FormatSettings()); }

Extended StrToFloat(std::string_view s, char decimalSeparator) {
  Extended v;
  if (!ParseFloat(s, decimalSeparator, v)) InvalidFloat(s);
  return v;
}

Extended StrToFloat(std::string_view s, const TFormatSettings& settings) {
  return StrToFloat(s, settings.DecimalSeparator);
}

Extended StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }

// Overflow gives the default, but a number too small to represent gives zero.
Extended StrToFloatDef(std::string_view s, Extended defaultValue, char decimalSeparator) {
  Extended v;
  return ParseFloat(s, decimalSeparator, v) ? v : defaultValue;
}

std::string CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  bool negative = value < 0;
  // Negated as unsigned, since the lowest Currency has no positive counterpart.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string s = negative ? "-" : "";
  s += std::to_string(magnitude / 10000);
  unsigned frac = static_cast<unsigned>(magnitude % 10000);
  if (frac != 0) {
    // Adding 10000 keeps the leading zeros: 500 becomes "10500", then "0500", then "05", so 10500
    // prints as 1.05. The trimming stops because the fraction is not zero.
    std::string f = std::to_string(10000 + frac).substr(1);
    while (f.back() == '0') f.pop_back();
    s += settings.DecimalSeparator;
    s += f;
  }
  return s;
}

bool TryStrToCurr(std::string_view s, Currency& value, char decimalSeparator) {
  return ParseCurrency(s, decimalSeparator, value);
}

Currency StrToCurr(std::string_view s, const TFormatSettings& settings) {
  Currency v;
  if (!ParseCurrency(s, settings.DecimalSeparator, v)) InvalidFloat(s);
  return v;
}

Currency StrToCurr(std::string_view s) { return StrToCurr(s, FormatSettings()); }

std::string Trim(std::string_view s) { return TrimImpl<std::string>(s, true, true); }
std::string TrimLeft(std::string_view s) { return TrimImpl<std::string>(s, true, false); }
std::string TrimRight(std::string_view s) { return TrimImpl<std::string>(s, false, true); }
WideString Trim(std::u16string_view s) { return TrimImpl<WideString>(s, true, true); }
WideString TrimLeft(std::u16string_view s) { return TrimImpl<WideString>(s, true, false); }
WideString TrimRight(std::u16string_view s) { return TrimImpl<WideString>(s, false, true); }

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

// Doubles each quote inside the text, which AnsiExtractQuotedStr undoes.
std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string r;
  r.reserve(s.size() + 2);
  r.push_back(quote);
  for (char c : s) {
    r.push_back(c);
    if (c == quote) r.push_back(quote);
  }
  r.push_back(quote);
  return r;
}

// Reads one quoted string off the front of source and advances source past it: 'it''s',x yields
// it's and leaves ,x behind. Without an opening quote it returns an empty string and source does
// not move.
std::string AnsiExtractQuotedStr(std::string_view& source, char quote) {
  if (source.empty() || source[0] != quote) return {};
  std::string r;
  size_t i = 1;
  for (; i < source.size(); ++i) {
    if (source[i] == quote) {
      if (i + 1 < source.size() && source[i + 1] == quote) {
        r.push_back(quote);
        ++i;
        continue;
      }
      ++i;  // past the closing quote
      source.remove_prefix(i);
      return r;
    }
    r.push_back(source[i]);
  }
  // With no closing quote, everything up to the end counts as the string.
  source.remove_prefix(source.size());
  return r;
}

// Text without an opening quote comes back unchanged; anything after the closing quote is dropped.
std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string_view rest = s;
  return AnsiExtractQuotedStr(rest, quote);
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match at every step without advancing, so the loop below would not end.
  if (oldPattern.empty()) return std::string(s);
  // Case folding is byte for byte in 1250, so positions in the folded copies
  // are positions in the original.
  std::string foldedText, foldedPattern;
  std::string_view text = s, pattern = oldPattern;
  if (flags & rfIgnoreCase) {
    foldedText = AnsiUpperCase(s);
    foldedPattern = AnsiUpperCase(oldPattern);
    text = foldedText;
    pattern = foldedPattern;
  }
  std::string r;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(pattern, from);
    if (at == std::string_view::npos) break;
    // Copies from the original and not the folded text, so unmatched parts keep their case.
    r.append(s.substr(from, at - from));
    r.append(newPattern);
    // Resumes after the match in the source, so inserted text is not searched again: replacing
    // "aa" by "b" in "aaa" gives "ba".
    from = at + pattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  r.append(s.substr(from));
  return r;
}

// Positions count from 1, which leaves 0 to mean not found; an empty sub also gives 0.
Integer Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : static_cast<Integer>(at + 1);
}
