#pragma once
// How the engine brings values of different base types together: the
// common-type matrix, conversion of a stored value to the stored form of
// another base type, and comparison of two stored values.
//
// Stored forms: ANSI strings (1, 3) zero-terminated; wide strings (2, 4)
// UTF-16 zero-terminated; MEMO (19) and WIDEMEMO (20) their bytes without a
// terminator; DATE and TIME engine numbers (Integer); DATETIME day number
// then milliseconds; LOGICAL 16-bit; CURRENCY a double; EXTENDED 10 bytes.
// Buffers may sit at any address (record fields are unaligned).
//
// Text formats of conversions follow the process's locale settings
// (FormatSettings()), except that text to a floating type always reads "."
// as the decimal separator.
//
// All routines are thread-safe. Comparing two values of the same type
// allocates nothing.

#include <string>

#include "engine/foundation/data_types.h"
#include "platform/rtl/types.h"

// Comparison result codes.
constexpr Byte cmpEqual = 0, cmpLess = 1, cmpGreater = 2, cmpFirstNull = 3, cmpSecondNull = 4,
               cmpBothNull = 5;

// The base type both operands of a binary operation are brought to; 0 when
// they are incompatible. ForComparison makes a string meeting a date/time
// type give the date/time type instead of the string type.
TABSBaseFieldType GetCommonBaseDataType(TABSBaseFieldType Type1, TABSBaseFieldType Type2, bool ForComparison);
TABSAdvancedFieldType GetCommonAdvancedDataType(TABSAdvancedFieldType Type1, TABSAdvancedFieldType Type2,
                                                bool ForComparison);

// A new engine-memory block holding the value converted to DestType's stored
// form; the caller frees it through MemoryManager. SourceSize -1 means not
// known: strings then end at their terminator, and a MEMO / WIDEMEMO source
// REQUIRES a terminating zero byte / character. A pair that does not convert
// raises 30052; a conversion that fails (text that does not parse, a value
// out of range) raises 30051.
void* ConvertValueBuffer(const void* Source, Integer SourceSize, TABSBaseFieldType SourceType, Integer& NewSize,
                         TABSBaseFieldType DestType);

// Compares two stored values; result codes 0-5 above. Length limits strings
// to that many characters (-1: whole strings). Size1 and Size2 are the bytes
// of each buffer: MEMO and WIDEMEMO have no terminator and are compared by
// their sizes (-1 REQUIRES them to be zero-terminated); BYTES are that many
// bytes (unknown sizes: no order); a VARBYTES buffer is its stored form, a
// u16 length and the bytes, bounded by its size when known; other types
// ignore them. Bytes compare unsigned, one by one, the shorter value first
// on a common prefix. Raises 30044 for incompatible types, 30140 for a
// missing buffer of a non-Null side, 30047 for types without an order
// (BLOB, BYTES of unknown sizes).
Byte CompareValues(const void* Buffer1, const void* Buffer2, TABSBaseFieldType Type1, TABSBaseFieldType Type2,
                   bool IsNull1, bool IsNull2, Integer Length, bool CaseInsensitive, Cardinal Locale,
                   Integer Size1 = -1, Integer Size2 = -1);
// -1 for codes 1 and 3, 1 for codes 2 and 4, 0 otherwise.
Integer CompareValuesSigned(const void* Buffer1, const void* Buffer2, TABSBaseFieldType Type1,
                            TABSBaseFieldType Type2, bool IsNull1, bool IsNull2, Integer Length,
                            bool CaseInsensitive, Cardinal Locale, Integer Size1 = -1, Integer Size2 = -1);

namespace engine_foundation {

// A converted value held without the engine memory manager: fixed-size
// results inline, strings in a string. Data()/Size() give the stored form
// (strings with their terminator; Bytes kind: the bytes of Ansi as they are).
struct TConvertedValue {
  enum class TKind : Byte { Fixed, Ansi, Wide, Bytes };
  TKind Kind = TKind::Fixed;
  Integer FixedSize = 0;
  alignas(16) Byte Fixed[16] = {};
  AnsiString Ansi;
  WideString Wide;

  const void* Data() const;
  Integer Size() const;
};

// ConvertValueBuffer into Out (same rules and errors, nothing allocated for
// fixed-size results).
void ConvertValue(const void* Source, Integer SourceSize, TABSBaseFieldType SourceType,
                  TABSBaseFieldType DestType, TConvertedValue& Out);

// The "Cannot cast" error of a pair (30051 when the conversion failed, 30052
// when the pair is not convertible).
[[noreturn]] void RaiseCannotCast(Integer Code, TABSBaseFieldType SourceType, TABSBaseFieldType DestType);

}  // namespace engine_foundation
