#pragma once
// `Format` with the platform's directives:
//   "%" ["index:"] ["-"] [width] ["." precision] type
// where type is one of d u x e f g n m s p (either case), width and
// precision may be "*" (taken from the arguments), and "%%" is a "%".
// An argument of the wrong kind, or a missing one, raises EConvertError.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/types.h"

// One argument of an "array of const": what `Format` and the Parts' formatted
// messages take. Strings are held by view, so an argument list must not
// outlive the strings it names (it never does when written inline).
struct TVarRec {
  enum class Kind { Integer, Int64, Extended, Currency, String, WideString, Char, Boolean, Pointer };

  TVarRec(int v) : kind(Kind::Integer), i64(v) {}
  TVarRec(unsigned v) : kind(Kind::Int64), i64(v) {}
  TVarRec(long v) : kind(Kind::Int64), i64(v) {}
  TVarRec(long long v) : kind(Kind::Int64), i64(v) {}
  TVarRec(unsigned long v) : kind(Kind::Int64), i64(static_cast<int64_t>(v)) {}
  TVarRec(unsigned long long v) : kind(Kind::Int64), i64(static_cast<int64_t>(v)) {}
  TVarRec(short v) : kind(Kind::Integer), i64(v) {}
  TVarRec(unsigned short v) : kind(Kind::Integer), i64(v) {}
  TVarRec(signed char v) : kind(Kind::Integer), i64(v) {}
  TVarRec(unsigned char v) : kind(Kind::Integer), i64(v) {}
  TVarRec(double v) : kind(Kind::Extended), ext(v) {}
  TVarRec(long double v) : kind(Kind::Extended), ext(v) {}
  TVarRec(float v) : kind(Kind::Extended), ext(v) {}
  TVarRec(bool v) : kind(Kind::Boolean), i64(v) {}
  TVarRec(char v) : kind(Kind::Char), i64(static_cast<unsigned char>(v)) {}
  TVarRec(const char* v) : kind(Kind::String), str(v ? v : "") {}
  TVarRec(const std::string& v) : kind(Kind::String), str(v) {}
  TVarRec(std::string_view v) : kind(Kind::String), str(v) {}
  TVarRec(const std::u16string& v) : kind(Kind::WideString), wstr(v) {}
  TVarRec(const void* v) : kind(Kind::Pointer), ptr(v) {}
  static TVarRec FromCurrency(Currency c) {
    TVarRec r(0);
    r.kind = Kind::Currency;
    r.i64 = c;
    return r;
  }

  Kind kind;
  int64_t i64 = 0;
  long double ext = 0;
  std::string_view str;
  std::u16string_view wstr;
  const void* ptr = nullptr;
};

using TVarRecs = std::initializer_list<TVarRec>;

std::string Format(std::string_view fmt, TVarRecs args);
std::string Format(std::string_view fmt, TVarRecs args, const TFormatSettings& settings);

// Format of UTF-16 text, with the same directives: "%s" takes a WideString
// as it is and an AnsiString or a character widened from the code page;
// numbers come in the settings' characters, widened; widths and precisions
// count UTF-16 units.
WideString WideFormat(std::u16string_view fmt, TVarRecs args);
WideString WideFormat(std::u16string_view fmt, TVarRecs args, const TFormatSettings& settings);

// The platform's "general" float text: at most `precision` significant
// digits, no trailing zeros, fixed notation while the integer part has at
// most `precision` digits and the magnitude is at least 0.00001, otherwise
// "1.5E-7" / "1E20" (exponent without "+" or padding).
std::string FloatToStrGeneral(long double value, int precision, char decimalSeparator);
