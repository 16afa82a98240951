#pragma once
// Numbers to text and back, and the small string routines around them.
//
// Integer text: optional leading spaces, an optional sign, then decimal
// digits, or hexadecimal digits after "$", "x" or "0x". Nothing may follow.
// Hexadecimal text may use the whole unsigned width ("$FFFFFFFF" is -1 as a
// 32-bit value). Out-of-range or malformed text raises EConvertError
// "'<text>' is not a valid integer value".
//
// Floating-point text: optional spaces, an optional sign, digits with at
// most one decimal separator (the one given, or the settings'), an optional
// exponent ("E" or "e", optional sign, digits), optional spaces. No
// thousand separators. Malformed or overflowing text raises EConvertError
// "'<text>' is not a valid floating point value"; text too small to
// represent gives 0.
//
// All functions are pure and thread-safe; none reads or changes a global
// setting except the overloads without settings, which use FormatSettings().

#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/types.h"

std::string IntToStr(Int64 value);

// Upper-case hexadecimal, zero-padded to at least `digits`; a negative value
// prints as its two's complement in the width of its type.
std::string IntToHex(Integer value, int digits);
std::string IntToHex(Int64 value, int digits);
std::string IntToHex(Cardinal value, int digits);
std::string IntToHex(uint64_t value, int digits);

Integer StrToInt(std::string_view s);
Int64 StrToInt64(std::string_view s);
Integer StrToIntDef(std::string_view s, Integer defaultValue);
Int64 StrToInt64Def(std::string_view s, Int64 defaultValue);
bool TryStrToInt(std::string_view s, Integer& value);
bool TryStrToInt64(std::string_view s, Int64& value);

// The general format with 15 significant digits ("0,1", "1E20", "-2,5E-7").
std::string FloatToStr(Extended value);
std::string FloatToStr(Extended value, const TFormatSettings& settings);

Extended StrToFloat(std::string_view s);
Extended StrToFloat(std::string_view s, const TFormatSettings& settings);
Extended StrToFloat(std::string_view s, char decimalSeparator);
bool TryStrToFloat(std::string_view s, Extended& value);
bool TryStrToFloat(std::string_view s, Extended& value, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view s, Extended& value, char decimalSeparator);
// Parses straight to double (no double rounding through Extended).
bool TryStrToFloat(std::string_view s, Double& value, char decimalSeparator);
Extended StrToFloatDef(std::string_view s, Extended defaultValue, char decimalSeparator);

// Currency (value x 10,000): up to four decimals, trailing zeros dropped
// ("12,5"). Parsing rounds to four decimals, halves to even, and raises the
// floating-point EConvertError on bad or out-of-range text.
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& settings);
bool TryStrToCurr(std::string_view s, Currency& value, char decimalSeparator);

// Remove characters up to and including the space (code 32 and below).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
WideString Trim(std::u16string_view s);
WideString TrimLeft(std::u16string_view s);
WideString TrimRight(std::u16string_view s);

// 'text' with each inner quote doubled.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);

// When `source` starts with `quote`: the quoted text up to the closing quote
// (doubled quotes read as one), and `source` moves past the closing quote
// (to its end when there is none). Otherwise "" and `source` is unchanged.
std::string AnsiExtractQuotedStr(std::string_view& source, char quote);

// The text without its quotes when it starts with `quote`, else the text.
std::string AnsiDequotedStr(std::string_view s, char quote);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;  // rfReplaceAll | rfIgnoreCase

// Replaces the first (or with rfReplaceAll every) occurrence of `oldPattern`;
// rfIgnoreCase matches under the locale's (1250) case. An empty pattern
// changes nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

// 1-based position of `sub` in `s`, 0 when absent or when `sub` is empty.
Integer Pos(std::string_view sub, std::string_view s);
