#pragma once
// The engine's data types and the small routines around them.
//
// Every column type has two ids: an advanced type (what was declared:
// AUTOINCSMALLINT, VARCHAR2, GRAPHIC ...) and a base type (how the value is
// stored and computed with). One 60-row table binds the SQL type names, both
// ids and the dataset field types; every lookup scans it from the first row
// and takes the first match, so the row order is part of the contract.
//
// Engine date and time forms:
//   DATE     day number: whole days of the platform date-time number + 693594
//            (day 1 is 1 January of year 1); -2147483648 is the empty date
//   TIME     milliseconds since midnight, 0 to 86399999
//   DATETIME the DATE number, then the TIME number (4 + 4 bytes)
//
// The copy of a dataset field's value into another field belongs with the
// dataset framework and lives there, not here.

#include <array>
#include <string_view>

#include "platform/db/db_types.h"
#include "platform/rtl/date_time.h"  // MSecsPerDay
#include "platform/rtl/types.h"

using TABSBaseFieldType = Byte;
using TABSAdvancedFieldType = Byte;

// Base types (0 = none).
constexpr TABSBaseFieldType bftUnknown = 0, bftChar = 1, bftWideChar = 2, bftString = 3,
                            bftWideString = 4, bftShortInt = 5, bftSmallInt = 6, bftInteger = 7,
                            bftLargeInt = 8, bftByte = 9, bftWord = 10, bftCardinal = 11,
                            bftSingle = 12, bftFloat = 13, bftExtended = 14, bftDate = 15,
                            bftTime = 16, bftDateTime = 17, bftBlob = 18, bftMemo = 19,
                            bftWideMemo = 20, bftLogical = 21, bftCurrency = 22, bftBytes = 23,
                            bftVarBytes = 24;

// Advanced types (0 = none).
constexpr TABSAdvancedFieldType aftUnknown = 0, aftChar = 1, aftString = 2, aftWideChar = 3,
                                aftWideString = 4, aftShortInt = 5, aftSmallInt = 6,
                                aftInteger = 7, aftLargeInt = 8, aftByte = 9, aftWord = 10,
                                aftCardinal = 11, aftAutoInc = 12, aftAutoIncShortInt = 13,
                                aftAutoIncSmallInt = 14, aftAutoIncInteger = 15,
                                aftAutoIncLargeInt = 16, aftAutoIncByte = 17,
                                aftAutoIncWord = 18, aftAutoIncCardinal = 19, aftSingle = 20,
                                aftFloat = 21, aftExtended = 22, aftLogical = 23,
                                aftCurrency = 24, aftDate = 25, aftTime = 26, aftDateTime = 27,
                                aftTimeStamp = 28, aftBytes = 29, aftVarBytes = 30, aftBlob = 31,
                                aftGraphic = 32, aftMemo = 33, aftFormattedMemo = 34,
                                aftWideMemo = 35, aftGuid = 36;

struct TABSDataTypeRow {
  std::string_view SqlName;
  TABSAdvancedFieldType AdvancedType;
  TABSBaseFieldType BaseType;
  TFieldType FieldType;
};

constexpr int DataTypeRowCount = 60;
extern const std::array<TABSDataTypeRow, DataTypeRowCount> DataTypeTable;

// Table lookups, first matching row.
TABSBaseFieldType AdvancedTypeToBaseType(TABSAdvancedFieldType Advanced);     // 0 when none
TABSAdvancedFieldType BaseTypeToAdvancedType(TABSBaseFieldType Base);         // 0 when none
TABSAdvancedFieldType FieldTypeToAdvancedType(TFieldType FieldType);          // raises 30289
TABSBaseFieldType FieldTypeToBaseType(TFieldType FieldType);                // the same; raises 30289
TFieldType AdvancedTypeToFieldType(TABSAdvancedFieldType Advanced);           // ftUnknown when none
std::string_view AdvancedTypeToName(TABSAdvancedFieldType Advanced);          // "Unknown" when none
std::string_view BaseTypeToName(TABSBaseFieldType Base);                      // "Unknown" when none

// Family tests, inline: they are asked for every value a statement stores.
constexpr bool IsStringBaseType(TABSBaseFieldType Base) { return Base >= 1 && Base <= 4; }
constexpr bool IsWideStringBaseType(TABSBaseFieldType Base) { return Base == 2 || Base == 4; }
constexpr bool IsIntegerBaseType(TABSBaseFieldType Base) { return Base >= bftShortInt && Base <= bftCardinal; }
constexpr bool IsNumericBaseType(TABSBaseFieldType Base) { return (Base >= 5 && Base <= 14) || Base == 22; }
constexpr bool IsDateTimeBaseType(TABSBaseFieldType Base) { return Base >= 15 && Base <= 17; }
constexpr bool IsBlobBaseType(TABSBaseFieldType Base) { return Base >= 18 && Base <= 20; }
constexpr bool IsStringAdvancedType(TABSAdvancedFieldType Advanced) {
  return (Advanced >= 1 && Advanced <= 4) || Advanced == 36;
}
constexpr bool IsWideStringAdvancedType(TABSAdvancedFieldType Advanced) { return Advanced == 3 || Advanced == 4; }
constexpr bool IsBytesAdvancedType(TABSAdvancedFieldType Advanced) { return Advanced == 29 || Advanced == 30; }
constexpr bool IsStringOrBytesAdvancedType(TABSAdvancedFieldType Advanced) {
  return IsStringAdvancedType(Advanced) || IsBytesAdvancedType(Advanced);
}
constexpr bool IsAutoIncAdvancedType(TABSAdvancedFieldType Advanced) { return Advanced >= 12 && Advanced <= 19; }
// Whether N lies in the range of an integer base type (SHORTINT to
// CARDINAL); any other type takes every 64-bit value.
constexpr bool IntegerFitsType(Int64 N, TABSBaseFieldType Type) {
  switch (Type) {
    case bftShortInt: return N >= -128 && N <= 127;
    case bftSmallInt: return N >= -32768 && N <= 32767;
    case bftInteger: return N >= -2147483647 - 1 && N <= 2147483647;
    case bftByte: return N >= 0 && N <= 255;
    case bftWord: return N >= 0 && N <= 65535;
    case bftCardinal: return N >= 0 && N <= 4294967295;
    default: return true;
  }
}
constexpr bool IsBlobAdvancedType(TABSAdvancedFieldType Advanced) { return Advanced >= 31 && Advanced <= 35; }
// The types that CAST and UNION accept.
constexpr bool IsCastableAdvancedType(TABSAdvancedFieldType Advanced) {
  return (Advanced >= 1 && Advanced <= 28) || (Advanced >= 33 && Advanced <= 35);
}

// Bytes of one stored value (for the large-object types, of their reference
// in a record buffer); raises 30050 for a base type outside 1-24.
Integer GetValueByteSize(TABSBaseFieldType Base, Integer DeclaredSize);

// A new engine-memory block holding Value in stored form; the caller frees
// it through MemoryManager. For base 1 and 3 Value points at a zero-terminated
// ANSI string, for 2 and 4 at a zero-terminated UTF-16 string (the block gets
// the characters and the terminator); for other types GetValueByteSize(Base, 0)
// bytes are copied from Value.
void CopyValueToNewMemory(TABSBaseFieldType Base, const void* Value, void*& Buffer, Integer& Size);
// The same for a string held as a whole (base 1 and 3, or 2 and 4).
void CopyValueToNewMemory(TABSBaseFieldType Base, const AnsiString& Value, void*& Buffer, Integer& Size);
void CopyValueToNewMemory(TABSBaseFieldType Base, const WideString& Value, void*& Buffer, Integer& Size);

// Dates and times. The platform's date-time number keeps its time of day as
// the fraction's magnitude, also before 30 December 1899 (-1.25 is
// 29 December 1899, 06:00); the conversions follow that.
struct TABSTimeStamp {
  Integer Date;  // engine DATE
  Integer Time;  // engine TIME
};
constexpr Integer EngineDateDelta = 693594;
constexpr Integer EmptyEngineDate = -2147483647 - 1;

TDateTime EngineDateToDateTime(Integer Day);
// Raises EInvalidOp for NaN or infinity and ERangeError beyond the 32-bit days.
Integer DateTimeToEngineDate(TDateTime DateTime);
TDateTime EngineTimeToDateTime(Integer Ms);
// Rounds to the nearest millisecond (halves to even); a time that rounds up
// to midnight is 0 (the timestamp form carries it into the next day).
Integer DateTimeToEngineTime(TDateTime DateTime);
TDateTime EngineTimeStampToDateTime(const TABSTimeStamp& Stamp);
TABSTimeStamp DateTimeToEngineTimeStamp(TDateTime DateTime);
