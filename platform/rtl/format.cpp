/*
 * Formats arguments into text by %-directives, for both code-page and UTF-16 output. One template
 * walks the format string, takes arguments in order through a shared index, and picks a conversion
 * by the directive's letter and the argument's kind. Numbers are first made as code-page text by
 * the helpers and then widened if needed, while text arguments are converted directly to the
 * output's characters. Separators and currency layouts come from the settings passed in. A
 * malformed directive, a wrong argument kind or a missing argument raises EConvertError.
 */
#include "platform/rtl/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"

namespace {

[[noreturn]] void InvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void NoArgument(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

// The loop body runs before the test, so zero gives "0" rather than an empty string.
std::string Digits(uint64_t v, int base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), set[v % base]);
    v /= base;
  } while (v != 0);
  return s;
}

// Mantissa digits (no point, no trailing zeros) and the decimal exponent of
// |value| rounded to `precision` significant digits: value = 0.d1d2... * 10^(exp+1).
void SignificantDigits(long double value, int precision, std::string& digits, int& exponent) {
  // Rounding is left to snprintf, so a carry reaches the exponent by itself: 999.9 at precision 3
  // prints as 1.00e+03, giving digits "1" and exponent 3.
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, std::fabs(value));
  // buf: d.ddddde[+-]xx
  digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  exponent = *p ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string FixedText(long double value, int decimals, char sep) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%.*Lf", decimals, value);
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  auto dot = s.find('.');
  if (dot != std::string::npos) s[dot] = sep;
  // -0.001 with two decimals prints as "-0.00" and loses its sign, while -0.5 with one decimal
  // also starts with "-0." but keeps it, because a nonzero digit follows.
  if (s == "-0" || s.rfind("-0" + std::string(1, sep), 0) == 0) {
    // The platform prints no sign on a value that rounds to zero.
    bool allZero = s.find_first_not_of(std::string("-0") + sep) == std::string::npos;
    if (allZero) s.erase(0, 1);
  }
  return s;
}

std::string ExponentText(long double value, int precision, char sep) {
  // At least one digit stands before the point, and digits past 18 are not offered. With precision
  // 3, 1234.5 becomes "1.23E+003".
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*LE", precision - 1, value);
  std::string s(buf);
  auto dot = s.find('.');
  if (dot != std::string::npos) s[dot] = sep;
  // The exponent has a sign and at least three digits.
  auto e = s.find('E');
  std::string mant = s.substr(0, e);
  char sign = s[e + 1];
  std::string exp = s.substr(e + 2);
  while (exp.size() < 3) exp.insert(exp.begin(), '0');
  return mant + "E" + sign + exp;
}

std::string Thousands(const std::string& intPart, char sep) {
  std::string out;
  int n = static_cast<int>(intPart.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(intPart[i]);
    // Counts the digits still to come, so groups form from the right: "1234567" gets separators
    // after the 1 and the 4. intPart must carry no sign, and a zero separator turns grouping off.
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0 && sep != '\0') out.push_back(sep);
  }
  return out;
}

std::string NumberText(long double value, int decimals, const TFormatSettings& fs) {
  // Formatted without its sign, so that Thousands sees digits alone, and with a plain point, so
  // that the split below does not depend on the settings.
  std::string s = FixedText(std::fabs(value), decimals, '.');
  auto dot = s.find('.');
  std::string ip = s.substr(0, dot);
  std::string out = Thousands(ip, fs.ThousandSeparator);
  if (dot != std::string::npos) out += fs.DecimalSeparator + s.substr(dot + 1);
  bool zero = s.find_first_not_of("0.") == std::string::npos;
  // The sign returns only if a nonzero digit survived rounding: -1234.5 with two decimals gives a
  // minus, -0.001 does not.
  if (value < 0 && !zero) out.insert(out.begin(), '-');
  return out;
}

std::string MoneyText(long double value, int decimals, const TFormatSettings& fs) {
  // The number carries no sign, because the currency layout decides where the minus or the
  // brackets go.
  std::string num = NumberText(std::fabs(value), decimals, fs);
  const std::string& c = fs.CurrencyString;
  bool zero = num.find_first_not_of(std::string("0") + fs.DecimalSeparator + fs.ThousandSeparator) ==
              std::string::npos;
  // A negative amount that rounds to zero takes the positive layout, so it shows neither minus nor
  // brackets.
  if (value >= 0 || zero) {
    switch (fs.CurrencyFormat) {
      case 0: return c + num;
      case 1: return num + c;
      case 2: return c + " " + num;
      default: return num + " " + c;
    }
  }
  // With "$" and 1.00, layout 0 gives "($1.00)" and layout 8 gives "-1.00 $". Values outside the
  // listed ones fall to the last layout.
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + num + ")";
    case 1: return "-" + c + num;
    case 2: return c + "-" + num;
    case 3: return c + num + "-";
    case 4: return "(" + num + c + ")";
    case 5: return "-" + num + c;
    case 6: return num + "-" + c;
    case 7: return num + c + "-";
    case 8: return "-" + num + " " + c;
    case 9: return "-" + c + " " + num;
    case 10: return num + " " + c + "-";
    case 11: return c + " " + num + "-";
    case 12: return c + " -" + num;
    case 13: return num + "- " + c;
    case 14: return "(" + c + " " + num + ")";
    default: return "(" + num + " " + c + ")";
  }
}

}  // namespace

std::string FloatToStrGeneral(long double value, int precision, char sep) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  // Negative zero also compares equal to 0, so it leaves here without a sign.
  if (value == 0) return "0";
  std::string digits;
  int exp;
  SignificantDigits(value, precision, digits, exp);
  std::string out = value < 0 ? "-" : "";
  // Plain notation is used while the integer part fits the precision and at most four zeros follow
  // the point. At precision 15, 0.00001 has exponent -5 and stays plain, 0.000001 becomes "1E-6",
  // and 1e15 becomes "1E15".
  if (exp < precision && exp >= -5) {
    if (exp >= 0) {
      // SignificantDigits dropped trailing zeros, so they are put back up to the point: 1200
      // arrives as "12" with exponent 3 and is padded to "1200".
      std::string ip = digits.substr(0, std::min<size_t>(digits.size(), exp + 1));
      while (static_cast<int>(ip.size()) < exp + 1) ip.push_back('0');
      out += ip;
      if (static_cast<int>(digits.size()) > exp + 1) out += sep + digits.substr(exp + 1);
    } else {
      out += "0";
      out += sep;
      out += std::string(-exp - 1, '0') + digits;
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += sep + digits.substr(1);
    // Unlike ExponentText, this writes no plus sign and does not pad the exponent.
    out += "E" + std::string(exp < 0 ? "-" : "") + std::to_string(std::abs(exp));
  }
  return out;
}

namespace {

// The text of a format for an error message.
std::string FormatForMessage(std::string_view fmt) { return std::string(fmt); }
// Exception messages are code-page text, so a wide format string is converted before it is quoted
// in one.
std::string FormatForMessage(std::u16string_view fmt) { return WideToAnsi(fmt); }

// A piece made in the code page, in the output's characters.
void Append(std::string& out, const std::string& piece) { out += piece; }
void Append(std::u16string& out, const std::string& piece) { out += AnsiToWide(piece); }

// The text of a "%s" argument in the output's characters; false for an
// argument that is no text.
bool TextOf(const TVarRec& a, std::string& piece) {
  // The character of a Char argument is held in the integer field. The wide overload below treats
  // it as a code-page character and converts it.
  switch (a.kind) {
    case TVarRec::Kind::String: piece.assign(a.str); return true;
    case TVarRec::Kind::WideString: piece = WideToAnsi(a.wstr); return true;
    case TVarRec::Kind::Char: piece.assign(1, static_cast<char>(a.i64)); return true;
    default: return false;
  }
}
bool TextOf(const TVarRec& a, std::u16string& piece) {
  switch (a.kind) {
    case TVarRec::Kind::String: piece = AnsiToWide(a.str); return true;
    case TVarRec::Kind::WideString: piece.assign(a.wstr); return true;
    case TVarRec::Kind::Char: piece = AnsiToWide(std::string(1, static_cast<char>(a.i64))); return true;
    default: return false;
  }
}

// Format over either kind of text: directives are ASCII, so they read the
// same in both; widths and precisions count the output's characters.
template <class Ch>
std::basic_string<Ch> FormatText(std::basic_string_view<Ch> fmt, TVarRecs args, const TFormatSettings& fs) {
  using String = std::basic_string<Ch>;
  String out;
  const TVarRec* argv = args.begin();
  const size_t argc = args.size();
  size_t next = 0;
  size_t i = 0;
  auto invalid = [&]() { InvalidFormat(FormatForMessage(fmt)); };
  auto take = [&]() -> const TVarRec& {
    // An explicit index may have set next to any number, so the bound is checked here, when an
    // argument is really taken.
    if (next >= argc) NoArgument(FormatForMessage(fmt));
    return argv[next++];
  };
  // Serves "*" in a width or precision. It uses up an argument, so "%*.*f" takes width, precision
  // and value in that order.
  auto takeInt = [&]() -> int {
    const TVarRec& a = take();
    if (a.kind != TVarRec::Kind::Integer && a.kind != TVarRec::Kind::Int64) invalid();
    return static_cast<int>(a.i64);
  };

  while (i < fmt.size()) {
    Ch c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index:]
    size_t save = i;
    int number = -1;
    // Returns -1 when neither digits nor "*" are present, which callers read as not given.
    auto readNumber = [&]() -> int {
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        return takeInt();
      }
      if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return -1;
      int n = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        n = n * 10 + (fmt[i] - '0');
        // Checked after each digit, which also keeps n far below the point where the
        // multiplication could overflow.
        if (n > 100000) invalid();
        ++i;
      }
      return n;
    };
    // A leading number is either an index or a width, and just the character after it tells which.
    // "%1:s" sets the next argument to 1, while in "%10d" the scan goes back and reads 10 again as
    // the width.
    if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      number = readNumber();
      if (i < fmt.size() && fmt[i] == ':') {
        ++i;
        // The index moves the shared position, so later directives go on from there: "%1:s %s"
        // takes arguments 1 and 2, counted from 0.
        next = static_cast<size_t>(number);
        number = -1;
      } else {
        i = save;  // it was the width
      }
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    // A negative width from "*" produces no padding; left alignment comes from the "-" flag alone.
    int width = readNumber();
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = readNumber();
      // A point with no number after it means precision 0, not the default, so "%.f" prints no
      // decimals.
      if (prec < 0) prec = 0;
    }
    // Must come before the narrowing to char: a wide character such as 0x0173 would otherwise turn
    // into "s". A format that ends inside a directive is refused here too.
    if (i >= fmt.size() || static_cast<std::make_unsigned_t<Ch>>(fmt[i]) > 0x7F) invalid();
    char type = static_cast<char>(fmt[i] | 0x20);  // lower case
    ++i;

    String piece;
    std::string code;  // a piece made in the code page
    // Taken after width and precision, since a "*" in either uses up the arguments before it.
    const TVarRec& a = take();
    using K = TVarRec::Kind;
    bool isInt = a.kind == K::Integer || a.kind == K::Int64;
    bool isFloat = a.kind == K::Extended || a.kind == K::Currency;
    // Currency is held as a scaled integer, so it is divided back to its real value.
    long double fv = a.kind == K::Currency ? static_cast<long double>(a.i64) / CurrencyScale : a.ext;
    switch (type) {
      case 'd':
      case 'u': {
        if (!isInt) invalid();
        int64_t v = a.i64;
        uint64_t mag;
        bool neg = false;
        if (type == 'u') {
          // An Integer is first cut to 32 bits, so -1 prints as 4294967295 rather than as the
          // 64-bit 18446744073709551615.
          mag = a.kind == K::Integer ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
        } else {
          neg = v < 0;
          // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit
          // value, whose signed negation would overflow.
          mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        }
        code = Digits(mag, 10, false);
        // Zeros go in before the sign, so the precision counts digits only: -5 with "%.3d" gives
        // "-005".
        if (prec > 0 && static_cast<int>(code.size()) < prec) code.insert(0, prec - code.size(), '0');
        if (neg) code.insert(code.begin(), '-');
        break;
      }
      case 'x': {
        if (!isInt) invalid();
        uint64_t mag = a.kind == K::Integer ? static_cast<uint32_t>(a.i64) : static_cast<uint64_t>(a.i64);
        code = Digits(mag, 16, true);
        if (prec > 0 && static_cast<int>(code.size()) < prec) code.insert(0, prec - code.size(), '0');
        break;
      }
      case 'e':
        // Integer arguments are refused rather than converted, here and in the other
        // floating-point directives.
        if (!isFloat) invalid();
        code = ExponentText(fv, prec < 0 ? 15 : prec, fs.DecimalSeparator);
        break;
      case 'f':
        if (!isFloat) invalid();
        code = FixedText(fv, prec < 0 ? 2 : std::min(prec, 18), fs.DecimalSeparator);
        break;
      case 'g':
        if (!isFloat) invalid();
        code = FloatToStrGeneral(fv, prec < 0 ? 15 : prec, fs.DecimalSeparator);
        break;
      case 'n':
        if (!isFloat) invalid();
        code = NumberText(fv, prec < 0 ? 2 : std::min(prec, 18), fs);
        break;
      case 'm':
        if (!isFloat) invalid();
        code = MoneyText(fv, prec < 0 ? fs.CurrencyDecimals : std::min(prec, 18), fs);
        break;
      case 's':
        if (!TextOf(a, piece)) invalid();
        // For text, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && static_cast<int>(piece.size()) > prec) piece.resize(prec);
        break;
      case 'p': {
        if (a.kind != K::Pointer) invalid();
        code = Digits(reinterpret_cast<uintptr_t>(a.ptr), 16, true);
        // Eight digits are a minimum; a longer address is printed in full.
        if (code.size() < 8) code.insert(0, 8 - code.size(), '0');
        break;
      }
      default:
        invalid();
    }
    // The text case has already filled piece; the others left their result in code, which is
    // widened here for UTF-16 output.
    if (type != 's') Append(piece, code);
    // Width pads but does not cut: "%5s" of "ab" gets three spaces in front, and longer text stays
    // whole.
    if (width > 0 && static_cast<int>(piece.size()) < width) {
      if (left)
        piece.append(width - piece.size(), ' ');
      else
        piece.insert(0, width - piece.size(), ' ');
    }
    out += piece;
  }
  return out;
}

}  // namespace

std::string Format(std::string_view fmt, TVarRecs args) { return Format(fmt, args, FormatSettings()); }

std::string Format(std::string_view fmt, TVarRecs args, const TFormatSettings& fs) {
  return FormatText<char>(fmt, args, fs);
}

WideString WideFormat(std::u16string_view fmt, TVarRecs args) { return WideFormat(fmt, args, FormatSettings()); }

WideString WideFormat(std::u16string_view fmt, TVarRecs args, const TFormatSettings& fs) {
  return FormatText<char16_t>(fmt, args, fs);
}
