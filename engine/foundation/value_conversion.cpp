/*
 * Finds the base type two operands share, rewrites a stored value in the stored form of another
 * type, and orders two stored values. A conversion is dispatched on the family of its source; the
 * family's function writes through the Put helpers into a TConvertedValue, returning false for a
 * pair that does not convert and raising for a value that fails. ConvertValue turns those two
 * outcomes into two error codes, and ConvertValueBuffer copies the result into a block the caller
 * owns. CompareValues settles Nulls first, converts only a side whose type differs from the common
 * one, then compares both sides as a single type.
 */
#include "engine/foundation/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/memory_manager.h"
#include "platform/rtl/checked_arithmetic.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/text_case.h"

using namespace engine_foundation;

namespace {

bool IsAnsiText(TABSBaseFieldType t) { return t == bftChar || t == bftString || t == bftMemo; }
bool IsWideText(TABSBaseFieldType t) { return t == bftWideChar || t == bftWideString || t == bftWideMemo; }
// The range tests here rely on the type codes being consecutive. Memos lie outside this one, which
// is how FromInteger, FromFloat, FromDateTime and FromLogical come to refuse a memo destination.
bool IsStringType(TABSBaseFieldType t) { return t >= bftChar && t <= bftWideString; }
bool IsWideStringType(TABSBaseFieldType t) { return t == bftWideChar || t == bftWideString; }
bool IsIntegerType(TABSBaseFieldType t) { return t >= bftShortInt && t <= bftCardinal; }
bool IsFloatType(TABSBaseFieldType t) { return t >= bftSingle && t <= bftExtended; }
// Covers integers and floats but not CURRENCY or LOGICAL, so callers that accept those test for
// them separately.
bool IsNumberType(TABSBaseFieldType t) { return t >= bftShortInt && t <= bftExtended; }
bool IsDateTimeType(TABSBaseFieldType t) { return t >= bftDate && t <= bftDateTime; }

// ---------------------------------------------------------------------------
// Common types

constexpr Byte TextCommon[6][6] = {
    // 1  2  3  4  19 20
    {1, 2, 3, 4, 1, 2},  // 1 CHAR
    {2, 2, 2, 4, 2, 2},  // 2 WIDECHAR
    {3, 2, 3, 4, 3, 4},  // 3 STRING
    {4, 4, 4, 4, 4, 4},  // 4 WIDESTRING
    {1, 2, 3, 4, 1, 2},  // 19 MEMO
    {2, 2, 4, 4, 2, 2},  // 20 WIDEMEMO
};

// Row or column of a type in TextCommon: codes 1-4 give 0-3 and the two memos 4 and 5. A result of
// -1 tells GetCommonBaseDataType that the type is not text.
int TextIndex(TABSBaseFieldType t) {
  if (t >= 1 && t <= 4) return t - 1;
  if (t == bftMemo) return 4;
  if (t == bftWideMemo) return 5;
  return -1;
}

// Indexed by type code minus bftShortInt and symmetric, so operand order does not matter. Two
// integer types meet in one that holds both ranges: SHORTINT with BYTE gives 6 (SMALLINT), INTEGER
// with CARDINAL gives 8 (LARGEINT). A new numeric type needs both a row and a column.
constexpr Byte NumberCommon[10][10] = {
    // 5   6   7   8   9  10  11  12  13  14
    {5, 6, 7, 8, 6, 7, 8, 12, 13, 14},            // 5 SHORTINT
    {6, 6, 7, 8, 6, 7, 8, 12, 13, 14},            // 6 SMALLINT
    {7, 7, 7, 8, 7, 7, 8, 12, 13, 14},            // 7 INTEGER
    {8, 8, 8, 8, 8, 8, 8, 12, 13, 14},            // 8 LARGEINT
    {6, 6, 7, 8, 9, 10, 11, 12, 13, 14},          // 9 BYTE
    {7, 7, 7, 8, 10, 10, 11, 12, 13, 14},         // 10 WORD
    {8, 8, 8, 8, 11, 11, 11, 12, 13, 14},         // 11 CARDINAL
    {12, 12, 12, 12, 12, 12, 12, 12, 13, 14},     // 12 SINGLE
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 14},     // 13 FLOAT
    {14, 14, 14, 14, 14, 14, 14, 14, 14, 14},     // 14 EXTENDED
};

// ---------------------------------------------------------------------------
// Reading sources

std::string_view AnsiSource(const void* Source, Integer Size, TABSBaseFieldType Type) {
  // The result is a view into Source, not a copy, so Source must stay valid for as long as it is
  // used.
  const char* p = static_cast<const char*>(Source);
  if (Size >= 0) {
    // A MEMO is taken at its full size, embedded zero bytes included. A string stops at its first
    // zero and is never read past Size: "abc" in a 10-byte field gives 3 characters.
    if (Type == bftMemo) return {p, static_cast<size_t>(Size)};
    return {p, strnlen(p, static_cast<size_t>(Size))};
  }
  return {p, std::strlen(p)};
}

// Number of UTF-16 units of a wide source (the buffer may be unaligned).
size_t WideSourceLength(const void* Source, Integer Size, TABSBaseFieldType Type) {
  const Byte* p = static_cast<const Byte*>(Source);
  // Bytes to units: an odd last byte is dropped, so 7 bytes give at most 3 units. With an unknown
  // size only the terminator ends the scan.
  size_t limit = Size >= 0 ? static_cast<size_t>(Size) / 2 : SIZE_MAX;
  if (Type == bftWideMemo && Size >= 0) return limit;
  // A unit ends the text only when both its bytes are zero; "A" is stored as 41 00, so testing
  // single bytes would stop too early.
  size_t n = 0;
  while (n < limit && (p[2 * n] != 0 || p[2 * n + 1] != 0)) ++n;
  return n;
}

WideString WideSource(const void* Source, Integer Size, TABSBaseFieldType Type) {
  size_t n = WideSourceLength(Source, Size, Type);
  WideString w(n, u'\0');
  // Copied as bytes because Source may sit at an odd address, where reading it as char16_t is not
  // allowed.
  if (n) std::memcpy(w.data(), Source, n * 2);
  return w;
}

// Widens to 64 bits by the signedness of the stored type: the byte FF reads as -1 for SHORTINT and
// as 255 for BYTE. The largest CARDINAL still fits as a positive number.
Int64 ReadInteger(const void* p, TABSBaseFieldType t) {
  switch (t) {
    case bftShortInt: return LoadLE<int8_t>(p);
    case bftSmallInt: return LoadLE<int16_t>(p);
    case bftInteger: return LoadLE<int32_t>(p);
    case bftLargeInt: return LoadLE<int64_t>(p);
    case bftByte: return LoadLE<uint8_t>(p);
    case bftWord: return LoadLE<uint16_t>(p);
    default: return LoadLE<uint32_t>(p);  // CARDINAL
  }
}

// Widens to Extended, so that FromFloat needs only one code path; PutFloatAs narrows again for the
// destination.
Extended ReadFloat(const void* p, TABSBaseFieldType t) {
  switch (t) {
    case bftSingle: return LoadLE<float>(p);
    case bftExtended: return LoadExtended(p);
    default: return LoadLE<double>(p);  // FLOAT, CURRENCY
  }
}

// ---------------------------------------------------------------------------
// Writing results

void PutFixed(TConvertedValue& Out, const void* p, Integer n) {
  // Kind selects the member that Data() and Size() read. The other members are not cleared, so an
  // Out used before may still hold old text in them.
  Out.Kind = TConvertedValue::TKind::Fixed;
  Out.FixedSize = n;
  // n must not exceed the 16 bytes of Fixed.
  std::memcpy(Out.Fixed, p, static_cast<size_t>(n));
}

// The stored width is that of T, so callers cast the argument or name T. Passing a plain int for a
// SMALLINT or LOGICAL would store 4 bytes instead of 2.
template <class T>
void Put(TConvertedValue& Out, T v) {
  PutFixed(Out, &v, sizeof(T));
}

void PutAnsi(TConvertedValue& Out, AnsiString s) {
  Out.Kind = TConvertedValue::TKind::Ansi;
  Out.Ansi = std::move(s);
}

void PutWide(TConvertedValue& Out, WideString w) {
  Out.Kind = TConvertedValue::TKind::Wide;
  Out.Wide = std::move(w);
}

// Borrows the Ansi string as a byte container. The Bytes kind is what keeps Size() from counting a
// terminator.
void PutBytes(TConvertedValue& Out, const void* p, size_t n) {
  Out.Kind = TConvertedValue::TKind::Bytes;
  Out.Ansi.assign(static_cast<const char*>(p), n);
}

// An ANSI text into a string destination (1-4).
void PutText(TConvertedValue& Out, TABSBaseFieldType Dest, AnsiString s) {
  if (IsWideStringType(Dest))
    PutWide(Out, AnsiToWide(s));
  else
    PutAnsi(Out, std::move(s));
}

// Integers are cut to the destination's width (two's complement).
void PutIntegerAs(TConvertedValue& Out, Int64 v, TABSBaseFieldType Dest) {
  // For example, 300 into BYTE stores 44 and 200 into SHORTINT stores -56; neither raises.
  switch (Dest) {
    case bftShortInt: Put(Out, static_cast<int8_t>(v)); break;
    case bftSmallInt: Put(Out, static_cast<int16_t>(v)); break;
    case bftInteger: Put(Out, static_cast<int32_t>(v)); break;
    case bftLargeInt: Put(Out, v); break;
    case bftByte: Put(Out, static_cast<uint8_t>(v)); break;
    case bftWord: Put(Out, static_cast<uint16_t>(v)); break;
    default: Put(Out, static_cast<uint32_t>(v)); break;  // CARDINAL
  }
}

// A float narrowed to a floating destination (12-14, 22); a finite value
// beyond the destination's range is an overflow, not an infinity.
void PutFloatAs(TConvertedValue& Out, Extended v, TABSBaseFieldType Dest) {
  switch (Dest) {
    case bftSingle: {
      float f = static_cast<float>(v);
      // 1e39 is finite but becomes infinity as a float, so it raises. A source that is already
      // infinite, or a NaN, passes through unchanged.
      if (std::isinf(f) && std::isfinite(v)) rtl::RaiseFloatOverflow();
      Put(Out, f);
      break;
    }
    case bftExtended: {
      Byte b[ExtendedSize];
      StoreExtended(b, v);
      PutFixed(Out, b, ExtendedSize);
      break;
    }
    default: {  // FLOAT, CURRENCY
      double d = static_cast<double>(v);
      if (std::isinf(d) && std::isfinite(v)) rtl::RaiseFloatOverflow();
      Put(Out, d);
      break;
    }
  }
}

// Day number at offset 0 and milliseconds at offset 4, the layout that FromDateTime and
// CompareSameType read back.
void PutTimeStamp(TConvertedValue& Out, Integer Day, Integer Ms) {
  Byte b[8];
  StoreLE<int32_t>(b, Day);
  StoreLE<int32_t>(b + 4, Ms);
  PutFixed(Out, b, 8);
}

// Conversions write this one value for true, but readers test for non-zero, so any other non-zero
// value counts as true as well.
constexpr int16_t LogicalTrue = -1;

// The value of a float rounded to the currency's four decimals.
Currency FloatToCurrency(Extended v) { return Round(v * CurrencyScale); }

// Day numbers and milliseconds are 32-bit: a value that does not fit is an
// error rather than a different date.
Integer ToEngineNumber(Int64 v) { return rtl::CheckedCast<Integer>(v); }

// ---------------------------------------------------------------------------
// Conversions by source family. Each returns false for a pair that is not
// convertible and raises for a conversion that fails.

bool FromText(const void* Source, Integer SourceSize, TABSBaseFieldType SourceType, TABSBaseFieldType Dest,
              TConvertedValue& Out) {
  bool wide = IsWideText(SourceType);
  if (Dest == bftMemo || Dest == bftWideMemo) return false;
  // Wide text stays in UTF-16 here. Going through ANSI, as the cases below do, would lose
  // characters the code page does not have.
  if (wide && (IsWideStringType(Dest) || Dest == bftBlob)) {
    PutWide(Out, WideSource(Source, SourceSize, SourceType));
    return true;
  }
  // The remaining cases parse or copy ANSI text, so a wide source is narrowed once here. PutText
  // widens again when an ANSI source has a wide destination.
  AnsiString text = wide ? WideToAnsi(WideSource(Source, SourceSize, SourceType))
                         : AnsiString(AnsiSource(Source, SourceSize, SourceType));
  switch (Dest) {
    case bftChar: case bftString: case bftWideChar: case bftWideString:
      PutText(Out, Dest, std::move(text));
      return true;
    case bftBlob:
      // The result is held as Ansi kind, so its size counts the terminator: the text "abc" gives a
      // 4-byte BLOB.
      PutAnsi(Out, std::move(text));
      return true;
    case bftShortInt: case bftSmallInt: case bftInteger: case bftByte: case bftWord:
      // Parsed as a 32-bit number and then cut to the destination's width, so "300" into BYTE
      // stores 44.
      PutIntegerAs(Out, StrToInt(text), Dest);
      return true;
    case bftCardinal: case bftLargeInt:
      // Through 64 bits, so that every CARDINAL that prints reads back.
      PutIntegerAs(Out, StrToInt64(text), Dest);
      return true;
    case bftSingle: case bftExtended:
      PutFloatAs(Out, StrToFloat(text, '.'), Dest);
      return true;
    case bftFloat: {
      double d;
      // The Try form reports bad text by returning false, so the error is raised here for
      // ConvertValue to report as a failed conversion.
      if (!TryStrToFloat(text, d, '.'))
        throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
      Put(Out, d);
      return true;
    }
    case bftDate:
      Put<int32_t>(Out, DateTimeToEngineDate(StrToDate(text)));
      return true;
    case bftTime:
      Put<int32_t>(Out, DateTimeToEngineTime(StrToTime(text)));
      return true;
    case bftDateTime: {
      TABSTimeStamp ts = DateTimeToEngineTimeStamp(StrToDateTime(text));
      PutTimeStamp(Out, ts.Date, ts.Time);
      return true;
    }
    case bftLogical: {
      // "1" and "true" in any letter case are true. Other text, such as "yes", "0" or an empty
      // string, gives false and raises nothing.
      AnsiString up = AnsiUpperCase(text);
      Put<int16_t>(Out, (up == "1" || up == "TRUE") ? LogicalTrue : int16_t{0});
      return true;
    }
    case bftCurrency:
      // StrToCurr yields a count of ten-thousandths, while the stored form is a double: "12.5"
      // parses to 125000 and is stored as 12.5.
      Put(Out, static_cast<double>(StrToCurr(text)) / CurrencyScale);
      return true;
    default:
      return false;
  }
}

bool FromInteger(Int64 v, TABSBaseFieldType Dest, TConvertedValue& Out) {
  if (IsStringType(Dest)) {
    PutText(Out, Dest, IntToStr(v));
  } else if (IsIntegerType(Dest)) {
    PutIntegerAs(Out, v, Dest);
  } else if (IsFloatType(Dest) || Dest == bftCurrency) {
    PutFloatAs(Out, static_cast<Extended>(v), Dest);
  } else if (Dest == bftDate || Dest == bftTime) {
    // The integer is taken as the engine's own number: a day number for DATE, milliseconds for
    // TIME. One beyond 32 bits raises.
    Put<int32_t>(Out, ToEngineNumber(v));
  } else if (Dest == bftDateTime) {
    // The whole integer is the day; the time part is midnight.
    PutTimeStamp(Out, ToEngineNumber(v), 0);
  } else if (Dest == bftLogical) {
    Put<int16_t>(Out, v != 0 ? LogicalTrue : int16_t{0});
  } else {
    return false;
  }
  return true;
}

bool FromFloat(Extended v, bool IsCurrency, TABSBaseFieldType Dest, TConvertedValue& Out) {
  if (IsStringType(Dest)) {
    // Rounding to four decimals first keeps the noise of the stored double out of the text:
    // 12.34567 prints as 12.3457.
    PutText(Out, Dest, IsCurrency ? CurrToStr(FloatToCurrency(v)) : FloatToStr(v));
  } else if (IsIntegerType(Dest)) {
    // The fraction is dropped toward zero before the cut: 2.9 gives 2 and -2.9 gives -2.
    PutIntegerAs(Out, Trunc(v), Dest);
  } else if (IsFloatType(Dest)) {
    PutFloatAs(Out, v, Dest);
  } else if (Dest == bftCurrency) {
    if (IsCurrency)
      PutFloatAs(Out, v, Dest);
    else
      Put(Out, static_cast<double>(FloatToCurrency(v)) / CurrencyScale);
  } else if (Dest == bftLogical) {
    // Tested before the currency check below because both FLOAT and CURRENCY sources may become
    // LOGICAL; the date and time branches after that check are for floats only.
    Put<int16_t>(Out, v != 0 ? LogicalTrue : int16_t{0});
  } else if (IsCurrency) {
    return false;
  } else if (Dest == bftDate) {
    Put<int32_t>(Out, ToEngineNumber(Trunc(v)));
  } else if (Dest == bftTime) {
    // A float meant for TIME counts milliseconds, not a fraction of a day. Whole days are removed,
    // so 90000000 gives 3600000, one hour.
    Put<int32_t>(Out, static_cast<Integer>(Trunc(v) % MSecsPerDay));
  } else if (Dest == bftDateTime) {
    // Here the whole part is the day and the fraction is the share of a day: 2.25 gives day 2 and
    // 21600000 ms, six hours.
    PutTimeStamp(Out, ToEngineNumber(Trunc(v)), static_cast<Integer>(Trunc(Frac(v) * MSecsPerDay)));
  } else {
    return false;
  }
  return true;
}

bool FromDateTime(const void* Source, TABSBaseFieldType SourceType, TABSBaseFieldType Dest, TConvertedValue& Out) {
  // Defaults for the part a source lacks: a DATE gets zero milliseconds, a TIME gets the empty
  // day. Conversion to DATETIME below writes them as they stand.
  Integer day = EmptyEngineDate, ms = 0;
  if (SourceType == bftDate) day = LoadLE<int32_t>(Source);
  if (SourceType == bftTime) ms = LoadLE<int32_t>(Source);
  if (SourceType == bftDateTime) {
    day = LoadLE<int32_t>(Source);
    ms = LoadLE<int32_t>(static_cast<const Byte*>(Source) + 4);
  }
  // A DATETIME converted to an integer gives its day number; the milliseconds are dropped.
  Integer number = SourceType == bftTime ? ms : day;  // DATE and TIME as numbers
  if (IsStringType(Dest)) {
    AnsiString text;
    // An empty value becomes an empty string instead of a formatted date. Zero milliseconds count
    // as empty for TIME, so midnight also gives an empty string.
    if (SourceType == bftDate) {
      if (day != EmptyEngineDate) text = DateToStr(EngineDateToDateTime(day));
    } else if (SourceType == bftTime) {
      if (ms != 0) text = TimeToStr(EngineTimeToDateTime(ms));
    } else if (day != EmptyEngineDate || ms != 0) {
      text = DateTimeToStr(EngineTimeStampToDateTime({day, ms}));
    }
    PutText(Out, Dest, std::move(text));
  } else if (IsIntegerType(Dest)) {
    PutIntegerAs(Out, number, Dest);
  } else if (IsFloatType(Dest) || Dest == bftCurrency) {
    Extended v = number;
    // The reverse of the DATETIME branch in FromFloat: day 2 with 21600000 ms gives 2.25. The
    // empty day counts as 0, so that a value holding only a time gives just its fraction.
    if (SourceType == bftDateTime)
      v = Extended(day == EmptyEngineDate ? 0 : day) + Extended(ms) / MSecsPerDay;
    PutFloatAs(Out, v, Dest);
  } else if (Dest == bftLogical) {
    // True when the value holds anything: a day other than the empty one, or non-zero
    // milliseconds.
    bool set = SourceType == bftDate ? day != EmptyEngineDate
             : SourceType == bftTime ? ms != 0
                                     : (day != EmptyEngineDate || ms != 0);
    Put<int16_t>(Out, set ? LogicalTrue : int16_t{0});
  } else if (Dest == bftDate) {
    Put<int32_t>(Out, SourceType == bftTime ? ms : day);
  } else if (Dest == bftTime) {
    Put<int32_t>(Out, SourceType == bftDate ? day % MSecsPerDay : ms);
  } else if (Dest == bftDateTime) {
    PutTimeStamp(Out, day, ms);
  } else {
    return false;
  }
  return true;
}

// True reads as "True" or 1, not as the stored -1. CURRENCY and the date/time types are not
// accepted as destinations. LOGICAL to LOGICAL keeps the source word as it is, even when it is
// neither 0 nor -1.
bool FromLogical(int16_t v, TABSBaseFieldType Dest, TConvertedValue& Out) {
  if (IsStringType(Dest))
    PutText(Out, Dest, v != 0 ? "True" : "False");
  else if (IsIntegerType(Dest))
    PutIntegerAs(Out, v != 0 ? 1 : 0, Dest);
  else if (IsFloatType(Dest))
    PutFloatAs(Out, v != 0 ? 1.0L : 0.0L, Dest);
  else if (Dest == bftLogical)
    Put(Out, v);
  else
    return false;
  return true;
}

bool ConvertPair(const void* Source, Integer SourceSize, TABSBaseFieldType SourceType, TABSBaseFieldType Dest,
                 TConvertedValue& Out) {
  if (IsAnsiText(SourceType) || IsWideText(SourceType)) {
    if (SourceType == Dest && (Dest == bftMemo || Dest == bftWideMemo)) return false;
    return FromText(Source, SourceSize, SourceType, Dest, Out);
  }
  if (IsIntegerType(SourceType)) return FromInteger(ReadInteger(Source, SourceType), Dest, Out);
  if (IsFloatType(SourceType) || SourceType == bftCurrency) {
    if (SourceType == Dest) {  // a copy, bit for bit
      PutFixed(Out, Source, GetValueByteSize(Dest, 0));
      return true;
    }
    return FromFloat(ReadFloat(Source, SourceType), SourceType == bftCurrency, Dest, Out);
  }
  if (IsDateTimeType(SourceType)) return FromDateTime(Source, SourceType, Dest, Out);
  if (SourceType == bftLogical) return FromLogical(LoadLE<int16_t>(Source), Dest, Out);
  // Raw byte types convert only to themselves: BLOB to BYTES, for instance, returns false.
  if ((SourceType == bftBlob || SourceType == bftBytes || SourceType == bftVarBytes) && Dest == SourceType) {
    // A copy of bytes whose count only the caller knows.
    if (SourceSize < 0) throw EConvertError("The size of the value is not known");
    PutBytes(Out, Source, static_cast<size_t>(SourceSize));
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------

TABSBaseFieldType GetCommonBaseDataType(TABSBaseFieldType Type1, TABSBaseFieldType Type2, bool ForComparison) {
  // Also rejects codes above bftVarBytes, so the range tests and table lookups below do not meet a
  // code beyond the known types.
  auto noCommon = [](TABSBaseFieldType t) {
    return t == bftUnknown || t == bftBlob || t == bftBytes || t == bftVarBytes || t > bftVarBytes;
  };
  if (noCommon(Type1) || noCommon(Type2)) return 0;
  int t1 = TextIndex(Type1), t2 = TextIndex(Type2);
  // The table yields only codes 1-4, since FromText cannot produce a memo. Even MEMO with MEMO
  // gives CHAR.
  if (t1 >= 0 && t2 >= 0) return TextCommon[t1][t2];
  // Two text types have already returned above, so a memo that gets here has met a non-text type.
  if (Type1 == bftMemo || Type1 == bftWideMemo || Type2 == bftMemo || Type2 == bftWideMemo) return 0;
  if (IsStringType(Type1) || IsStringType(Type2)) {
    TABSBaseFieldType s = IsStringType(Type1) ? Type1 : Type2;
    TABSBaseFieldType o = IsStringType(Type1) ? Type2 : Type1;
    // The string type wins over a number, so such a pair is compared as text: "10" against the
    // integer 9 compares "10" with "9", and "10" comes first.
    if (IsNumberType(o) || o == bftLogical || o == bftCurrency) return s;
    // In a comparison the string is parsed as a date or time, so text that does not parse makes
    // CompareValues raise 30051 instead of returning an order.
    if (IsDateTimeType(o)) return ForComparison ? o : s;
    return 0;
  }
  if (IsNumberType(Type1) && IsNumberType(Type2)) return NumberCommon[Type1 - bftShortInt][Type2 - bftShortInt];
  if (IsNumberType(Type1) && IsDateTimeType(Type2)) return Type2;
  if (IsDateTimeType(Type1) && IsNumberType(Type2)) return Type1;
  // DATE with TIME meet in DATETIME, the only one of the three that holds both parts.
  if (IsDateTimeType(Type1) && IsDateTimeType(Type2)) return Type1 == Type2 ? Type1 : bftDateTime;
  if (Type1 == bftLogical || Type2 == bftLogical) {
    TABSBaseFieldType o = Type1 == bftLogical ? Type2 : Type1;
    // LOGICAL takes on the numeric type, so true takes part as 1. With a date/time type or
    // CURRENCY it has no common type.
    if (o == bftLogical || IsNumberType(o)) return o;
    return 0;
  }
  if (Type1 == bftCurrency || Type2 == bftCurrency) {
    TABSBaseFieldType o = Type1 == bftCurrency ? Type2 : Type1;
    // The number is brought to CURRENCY, which rounds a float to four decimals: FLOAT 1.00004
    // compares equal to CURRENCY 1.
    if (o == bftCurrency || IsNumberType(o)) return bftCurrency;
    return 0;
  }
  return 0;
}

TABSAdvancedFieldType GetCommonAdvancedDataType(TABSAdvancedFieldType Type1, TABSAdvancedFieldType Type2,
                                                bool ForComparison) {
  TABSBaseFieldType b1 = AdvancedTypeToBaseType(Type1), b2 = AdvancedTypeToBaseType(Type2);
  TABSBaseFieldType r = GetCommonBaseDataType(b1, b2, ForComparison);
  if (r == 0) return 0;
  // Returning an operand's own advanced type keeps it when several advanced types share a base
  // type; if both operands fit, the first wins. The mapping from the base type serves only a
  // result that neither operand has, such as SMALLINT for SHORTINT with BYTE.
  if (r == b1) return Type1;
  if (r == b2) return Type2;
  return BaseTypeToAdvancedType(r);
}

namespace engine_foundation {

// The pointer leads into this object, so it is valid only while the object lives and is not
// changed.
const void* TConvertedValue::Data() const {
  switch (Kind) {
    case TKind::Ansi: return Ansi.c_str();
    case TKind::Wide: return Wide.c_str();
    case TKind::Bytes: return Ansi.data();
    default: return Fixed;
  }
}

// The stored size in bytes, terminator included for text: "abc" is 4 as Ansi, 8 as Wide and 3 as
// Bytes.
Integer TConvertedValue::Size() const {
  size_t n;
  switch (Kind) {
    case TKind::Ansi: n = Ansi.size() + 1; break;
    case TKind::Wide: n = (Wide.size() + 1) * 2; break;
    case TKind::Bytes: n = Ansi.size(); break;
    default: return FixedSize;
  }
  if (n > static_cast<size_t>(INT32_MAX)) throw ERangeError("Range check error");
  return static_cast<Integer>(n);
}

void RaiseCannotCast(Integer Code, TABSBaseFieldType SourceType, TABSBaseFieldType DestType) {
  throw EABSException(Code, "Cannot cast from '%s' to '%s'", {BaseTypeToName(SourceType), BaseTypeToName(DestType)});
}

void ConvertValue(const void* Source, Integer SourceSize, TABSBaseFieldType SourceType,
                  TABSBaseFieldType DestType, TConvertedValue& Out) {
  bool converted;
  try {
    converted = ConvertPair(Source, SourceSize, SourceType, DestType, Out);
  } catch (const Exception&) {
    // Whatever went wrong inside is replaced by one error that names both types; the original
    // message is not kept.
    RaiseCannotCast(30051, SourceType, DestType);
  }
  // Raised outside the try block, so that the handler above cannot catch it and report 30051
  // instead.
  if (!converted) RaiseCannotCast(30052, SourceType, DestType);
}

}  // namespace engine_foundation

void* ConvertValueBuffer(const void* Source, Integer SourceSize, TABSBaseFieldType SourceType, Integer& NewSize,
                         TABSBaseFieldType DestType) {
  TConvertedValue v;
  ConvertValue(Source, SourceSize, SourceType, DestType, v);
  // Conversion and size check both finish before the block is requested, so a failure in either
  // leaves nothing to free.
  Integer size = v.Size();
  // An empty byte value still gets a block: callers own what they are given.
  void* block = MemoryManager.GetMem(size > 0 ? size : 1);
  if (size > 0) std::memcpy(block, v.Data(), static_cast<size_t>(size));
  // NewSize is the size of the value, not of the block: an empty value gives 0 with a 1-byte block
  // that must still be freed.
  NewSize = size;
  return block;
}

// ---------------------------------------------------------------------------
// Comparison

namespace {

Byte FromCompareString(int r, Integer Code) {
  switch (r) {
    case CSTR_LESS_THAN: return cmpLess;
    case CSTR_EQUAL: return cmpEqual;
    case CSTR_GREATER_THAN: return cmpGreater;
  }
  // Reached when CompareString fails, which it signals by returning 0. Code tells the two callers
  // apart: 30045 for the ANSI comparison, 30046 for the wide one.
  if (Code == 30045) throw EABSException(30045, "Unknown return code: %d", {r});
  throw EABSException(30046,
                      "Unicode is not supported by your Windows. Please install the Microsoft Layer for "
                      "Unicode (MSLU) to use Unicode on Windows 95, 98 and Me: "
                      "https://www.microsoft.com/download");
}

template <class T>
Byte Order(T a, T b) {
  return a < b ? cmpLess : (b < a ? cmpGreater : cmpEqual);
}

// Character count handed to CompareString: the limit, or for a large object
// its size (bounded by the limit); -1 = up to the terminator.
int TextCount(TABSBaseFieldType t, Integer Size, Integer Length, Integer UnitSize) {
  // A 100-byte WIDEMEMO holds 50 units: a Length of 10 gives 10, while -1 or 80 gives 50. Without
  // this a memo would be searched for a terminator it does not have.
  if ((t == bftMemo || t == bftWideMemo) && Size >= 0) {
    Integer n = Size / UnitSize;
    return Length >= 0 && Length < n ? Length : n;
  }
  return Length;
}

// A wide text at an aligned address: the buffer itself when it is aligned,
// else a copy in Local (or, when longer, in Heap).
const char16_t* AlignedWide(const void* p, int& Count, char16_t* Local, size_t LocalSize, WideString& Heap) {
  if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) return static_cast<const char16_t*>(p);
  size_t n = Count >= 0 ? static_cast<size_t>(Count) : WideSourceLength(p, -1, bftWideString);
  // The copy has no terminator, so a Count of -1 must be replaced by the real length; otherwise
  // CompareStringW would read past the copy.
  Count = static_cast<int>(n);
  char16_t* dst = Local;
  if (n > LocalSize) {
    Heap.resize(n);
    dst = Heap.data();
  }
  if (n) std::memcpy(dst, p, n * 2);
  return dst;
}

// Bytes compare unsigned, one by one; on a common prefix the shorter value
// comes first.
Byte CompareByteRuns(const Byte* a, size_t na, const Byte* b, size_t nb) {
  // memcmp gives the unsigned order, 7F before 80. On a common prefix the lengths decide: 01 02
  // comes before 01 02 00.
  const int r = std::memcmp(a, b, std::min(na, nb));
  if (r != 0) return r < 0 ? cmpLess : cmpGreater;
  return Order(na, nb);
}

// The bytes of a VARBYTES value: its length word, bounded by the room the
// buffer has when that is known (damaged data may claim more).
size_t VarBytesLength(const void* p, Integer Size) {
  size_t length = LoadLE<uint16_t>(p);
  // A length word of 500 in a 102-byte buffer gives 100. The lower bound of 0 keeps a Size below 2
  // from turning into a huge unsigned length.
  if (Size >= 0) length = std::min(length, static_cast<size_t>(std::max<Integer>(Size - 2, 0)));
  return length;
}

Byte CompareSameType(const void* b1, const void* b2, TABSBaseFieldType t, Integer s1, Integer s2, Integer Length,
                     bool CaseInsensitive, Cardinal Locale) {
  // String sort treats the hyphen and apostrophe like other symbols; the default word sort would
  // place "co-op" next to "coop".
  Cardinal flags = SORT_STRINGSORT | (CaseInsensitive ? NORM_IGNORECASE : 0);
  switch (t) {
    case bftChar: case bftString: case bftMemo:
      return FromCompareString(
          CompareStringA(Locale, flags, static_cast<const char*>(b1), TextCount(t, s1, Length, 1),
                         static_cast<const char*>(b2), TextCount(t, s2, Length, 1)),
          30045);
    case bftWideChar: case bftWideString: case bftWideMemo: {
      int c1 = TextCount(t, s1, Length, 2), c2 = TextCount(t, s2, Length, 2);
      // These buffers and the two strings after them must outlive the CompareStringW call, because
      // w1 and w2 may point into them.
      char16_t local1[128], local2[128];
      WideString heap1, heap2;
      const char16_t* w1 = AlignedWide(b1, c1, local1, 128, heap1);
      const char16_t* w2 = AlignedWide(b2, c2, local2, 128, heap2);
      return FromCompareString(CompareStringW(Locale, flags, w1, c1, w2, c2), 30046);
    }
    case bftShortInt: return Order(LoadLE<int8_t>(b1), LoadLE<int8_t>(b2));
    case bftSmallInt: return Order(LoadLE<int16_t>(b1), LoadLE<int16_t>(b2));
    case bftInteger: case bftDate: case bftTime: return Order(LoadLE<int32_t>(b1), LoadLE<int32_t>(b2));
    case bftLargeInt: return Order(LoadLE<int64_t>(b1), LoadLE<int64_t>(b2));
    case bftByte: return Order(LoadLE<uint8_t>(b1), LoadLE<uint8_t>(b2));
    case bftWord: return Order(LoadLE<uint16_t>(b1), LoadLE<uint16_t>(b2));
    case bftCardinal: return Order(LoadLE<uint32_t>(b1), LoadLE<uint32_t>(b2));
    // An unordered pair (a NaN) compares equal: neither is less.
    case bftSingle: return Order(LoadLE<float>(b1), LoadLE<float>(b2));
    case bftFloat: case bftCurrency: return Order(LoadLE<double>(b1), LoadLE<double>(b2));
    case bftExtended: return Order(LoadExtended(b1), LoadExtended(b2));
    case bftDateTime: {
      // The day decides; the milliseconds are looked at only when the days are equal.
      Byte r = Order(LoadLE<int32_t>(b1), LoadLE<int32_t>(b2));
      if (r != cmpEqual) return r;
      return Order(LoadLE<int32_t>(static_cast<const Byte*>(b1) + 4),
                   LoadLE<int32_t>(static_cast<const Byte*>(b2) + 4));
    }
    // Reduced to true or false first, so -1 and 1 are equal; false comes before true.
    case bftLogical: return Order(LoadLE<int16_t>(b1) != 0, LoadLE<int16_t>(b2) != 0);
    case bftBytes:
      // Fixed-length bytes have no length of their own: only a caller that
      // knows both sizes can compare them.
      if (s1 < 0 || s2 < 0) break;
      return CompareByteRuns(static_cast<const Byte*>(b1), static_cast<size_t>(s1), static_cast<const Byte*>(b2),
                             static_cast<size_t>(s2));
    case bftVarBytes:
      return CompareByteRuns(static_cast<const Byte*>(b1) + 2, VarBytesLength(b1, s1),
                             static_cast<const Byte*>(b2) + 2, VarBytesLength(b2, s2));
    default:
      break;
  }
  // BLOB ends up here, as do BYTES when either size is unknown.
  throw EABSException(30047, "Unknown DataType: '%s'", {BaseTypeToName(t)});
}

}  // namespace

Byte CompareValues(const void* Buffer1, const void* Buffer2, TABSBaseFieldType Type1, TABSBaseFieldType Type2,
                   bool IsNull1, bool IsNull2, Integer Length, bool CaseInsensitive, Cardinal Locale, Integer Size1,
                   Integer Size2) {
  // Nulls are settled before the buffers are looked at, so a Null side may pass nullptr. The test
  // for both must come first, or two Nulls would be reported as cmpFirstNull.
  if (IsNull1 && IsNull2) return cmpBothNull;
  if (IsNull1) return cmpFirstNull;
  if (IsNull2) return cmpSecondNull;
  if (Buffer1 == nullptr || Buffer2 == nullptr) throw EABSException(30140, "Value is Null");
  if (Type1 == Type2)
    // Large text objects compare by their sizes directly; nothing to convert.
    return CompareSameType(Buffer1, Buffer2, Type1, Size1, Size2, Length, CaseInsensitive, Locale);

  TABSBaseFieldType t = GetCommonBaseDataType(Type1, Type2, true);
  if (t == 0)
    throw EABSException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {BaseTypeToName(Type1), BaseTypeToName(Type2)});
  // Buffer1 and Buffer2 may be pointed into these objects below, so they must live until the final
  // comparison.
  TConvertedValue c1, c2;
  // Pointer and size are replaced together, because the converted form can have another length: a
  // MEMO brought to CHAR gains a terminator.
  if (Type1 != t) {
    ConvertValue(Buffer1, Size1, Type1, t, c1);
    Buffer1 = c1.Data();
    Size1 = c1.Size();
  }
  if (Type2 != t) {
    ConvertValue(Buffer2, Size2, Type2, t, c2);
    Buffer2 = c2.Data();
    Size2 = c2.Size();
  }
  return CompareSameType(Buffer1, Buffer2, t, Size1, Size2, Length, CaseInsensitive, Locale);
}

Integer CompareValuesSigned(const void* Buffer1, const void* Buffer2, TABSBaseFieldType Type1,
                            TABSBaseFieldType Type2, bool IsNull1, bool IsNull2, Integer Length,
                            bool CaseInsensitive, Cardinal Locale, Integer Size1, Integer Size2) {
  switch (CompareValues(Buffer1, Buffer2, Type1, Type2, IsNull1, IsNull2, Length, CaseInsensitive, Locale, Size1,
                        Size2)) {
    // A Null orders before any value, and two Nulls tie like equal values.
    case cmpLess: case cmpFirstNull: return -1;
    case cmpGreater: case cmpSecondNull: return 1;
    default: return 0;
  }
}
