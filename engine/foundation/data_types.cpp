/*
 * Translates between the engine's type codes, SQL type names and dataset field types, and handles
 * single values of those types: their byte size, copies in newly allocated memory, and dates and
 * times. The type conversions rest on one constant table in which the first matching row wins, so
 * row order decides the result wherever several rows share a code. Lookups go through indexes
 * derived from that table, one built at first use and one at compile time. Engine dates are whole
 * day numbers and engine times are milliseconds of the day, while the platform keeps both in one
 * floating-point number.
 */
#include "engine/foundation/data_types.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"

// Columns are SQL name, advanced type, base type and dataset field type. Keep the preferred row of
// a shared code first: SMALLINT stands before SHORTINT so that ftSmallint means 6 and not 5, and
// INTEGER before AUTOINC so that base type 7 leads back to 7 and not 12. A new row placed too
// early changes existing conversions.
constexpr std::array<TABSDataTypeRow, DataTypeRowCount> DataTypeTable = {{
    {"CHAR", 1, 1, ftFixedChar},
    {"FIXEDCHAR", 1, 1, ftFixedChar},
    {"STRING", 2, 3, ftString},
    {"VARCHAR", 2, 3, ftString},
    {"VARCHAR2", 2, 3, ftString},
    {"WIDECHAR", 3, 2, ftWideString},
    {"FIXEDWIDECHAR", 3, 2, ftWideString},
    {"WIDESTRING", 4, 4, ftWideString},
    {"WIDEVARCHAR", 4, 4, ftWideString},
    {"SMALLINT", 6, 6, ftSmallint},
    {"SIGNEDINT16", 6, 6, ftSmallint},
    {"SHORTINT", 5, 5, ftSmallint},
    {"SIGNEDINT8", 5, 5, ftSmallint},
    {"INTEGER", 7, 7, ftInteger},
    {"SIGNEDINT32", 7, 7, ftInteger},
    {"LARGEINT", 8, 8, ftLargeint},
    {"INT64", 8, 8, ftLargeint},
    {"SIGNEDINT64", 8, 8, ftLargeint},
    {"WORD", 10, 10, ftWord},
    {"UNSIGNEDINT16", 10, 10, ftWord},
    {"BYTE", 9, 9, ftWord},
    {"UNSIGNEDINT8", 9, 9, ftWord},
    {"CARDINAL", 11, 11, ftLargeint},
    {"UNSIGNEDINT32", 11, 11, ftLargeint},
    {"AUTOINC", 12, 7, ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, ftLargeint},
    {"AUTOINCBYTE", 17, 9, ftAutoInc},
    {"AUTOINCWORD", 18, 10, ftAutoInc},
    // An unsigned 32-bit counter reaches past what a 32-bit autoincrement
    // field holds, and its record value is handed over as 64 bits.
    {"AUTOINCCARDINAL", 19, 11, ftLargeint},
    {"FLOAT", 21, 13, ftFloat},
    {"FLOAT", 21, 13, ftBCD},
    {"SINGLE", 20, 12, ftFloat},
    {"DOUBLE", 21, 13, ftFloat},
    {"EXTENDED", 22, 14, ftFloat},
    {"LOGICAL", 23, 21, ftBoolean},
    {"BOOLEAN", 23, 21, ftBoolean},
    {"BOOL", 23, 21, ftBoolean},
    {"BIT", 23, 21, ftBoolean},
    {"CURRENCY", 24, 22, ftCurrency},
    {"MONEY", 24, 22, ftCurrency},
    {"DATE", 25, 15, ftDate},
    {"TIME", 26, 16, ftTime},
    {"DATETIME", 27, 17, ftDateTime},
    {"TIMESTAMP", 28, 17, ftTimeStamp},
    {"BYTES", 29, 23, ftBytes},
    {"VARBYTES", 30, 24, ftVarBytes},
    {"BLOB", 31, 18, ftBlob},
    {"BLOB", 31, 18, ftParadoxOle},
    {"BLOB", 31, 18, ftTypedBinary},
    {"BLOB", 31, 18, ftDBaseOle},
    {"GRAPHIC", 32, 18, ftGraphic},
    {"MEMO", 33, 19, ftMemo},
    {"CLOB", 33, 19, ftMemo},
    {"FORMATTEDMEMO", 34, 19, ftFmtMemo},
    {"WIDEMEMO", 35, 20, ftBlob},
    {"WIDECLOB", 35, 20, ftMemo},
    {"GUID", 36, 1, ftGuid},
}};

namespace {

constexpr std::string_view kUnknownName = "Unknown";

// The first row of each advanced, base and field type, found once: the
// conversions run for every value a statement stores.
struct TFirstRows {
  // Slots are indexed by the type code itself and stay null where the table has no row. Advanced
  // and base codes must therefore stay below 256.
  std::array<const TABSDataTypeRow*, 256> Advanced{}, Base{}, Field{};
  TFirstRows() {
    for (const TABSDataTypeRow& row : DataTypeTable) {
      // Filling just the empty slots is what makes the first row win.
      if (!Advanced[row.AdvancedType]) Advanced[row.AdvancedType] = &row;
      if (!Base[row.BaseType]) Base[row.BaseType] = &row;
      const auto field = static_cast<size_t>(row.FieldType);
      if (field < Field.size() && !Field[field]) Field[field] = &row;
    }
  }
};

const TFirstRows& FirstRows() {
  // Built on the first call; C++ guarantees that concurrent first calls construct it once. The
  // stored pointers stay valid because the table has static storage.
  static const TFirstRows rows;
  return rows;
}

const TABSDataTypeRow* FieldTypeRow(TFieldType FieldType) {
  // A negative enum value turns into a huge size_t, so the single upper bound also catches it and
  // gives nullptr.
  const auto field = static_cast<size_t>(FieldType);
  return field < FirstRows().Field.size() ? FirstRows().Field[field] : nullptr;
}

}  // namespace

TABSBaseFieldType AdvancedTypeToBaseType(TABSAdvancedFieldType Advanced) {
  const TABSDataTypeRow* row = FirstRows().Advanced[Advanced];
  return row ? row->BaseType : bftUnknown;
}

// Not an inverse of AdvancedTypeToBaseType, since several advanced types share a base. GRAPHIC
// (32) has base 18, which comes back as BLOB (31).
TABSAdvancedFieldType BaseTypeToAdvancedType(TABSBaseFieldType Base) {
  const TABSDataTypeRow* row = FirstRows().Base[Base];
  return row ? row->AdvancedType : aftUnknown;
}

// Raises 30289 for a field type without a row, where the lookups by advanced or base type answer
// with an unknown value instead.
TABSAdvancedFieldType FieldTypeToAdvancedType(TFieldType FieldType) {
  const TABSDataTypeRow* row = FieldTypeRow(FieldType);
  if (row == nullptr)
    throw EABSException(30289, "Unknown DataType: '%s'", {std::to_string(static_cast<int>(FieldType))});
  return row->AdvancedType;
}

namespace {

// The base type of each dataset field type (through its first row's
// advanced type, as the two lookups give it), 0 for one without a row:
// worked out when compiling, as parameters ask it for every value.
constexpr std::array<TABSBaseFieldType, 256> MakeFieldBaseTypes() {
  std::array<TABSBaseFieldType, 256> bases{};
  // Marks field types whose first row has been handled. Without it ftFloat, which gets base 13
  // from FLOAT, would be overwritten by later rows and end as 14 from EXTENDED.
  std::array<bool, 256> seen{};
  for (const TABSDataTypeRow& row : DataTypeTable) {
    const auto field = static_cast<size_t>(row.FieldType);
    if (field >= bases.size() || seen[field]) continue;
    seen[field] = true;
    for (const TABSDataTypeRow& first : DataTypeTable)
      if (first.AdvancedType == row.AdvancedType) {
        bases[field] = first.BaseType;
        break;
      }
  }
  return bases;
}
constexpr std::array<TABSBaseFieldType, 256> FieldBaseTypes = MakeFieldBaseTypes();

}  // namespace

TABSBaseFieldType FieldTypeToBaseType(TFieldType FieldType) {
  const auto field = static_cast<size_t>(FieldType);
  // A field type without a row has no entry here and falls through to the lookup below, which
  // raises 30289.
  if (field < FieldBaseTypes.size() && FieldBaseTypes[field] != bftUnknown) return FieldBaseTypes[field];
  return AdvancedTypeToBaseType(FieldTypeToAdvancedType(FieldType));
}

// The first row decides here too: 35 gives ftBlob from WIDEMEMO, not ftMemo from WIDECLOB. Going
// through a field type can lose detail, as SINGLE (20) becomes ftFloat and that leads back to
// FLOAT (21).
TFieldType AdvancedTypeToFieldType(TABSAdvancedFieldType Advanced) {
  const TABSDataTypeRow* row = FirstRows().Advanced[Advanced];
  return row ? row->FieldType : ftUnknown;
}

// Gives the first name listed, so a column declared VARCHAR (2) is reported as STRING.
std::string_view AdvancedTypeToName(TABSAdvancedFieldType Advanced) {
  const TABSDataTypeRow* row = FirstRows().Advanced[Advanced];
  return row ? row->SqlName : kUnknownName;
}

std::string_view BaseTypeToName(TABSBaseFieldType Base) {
  const TABSDataTypeRow* row = FirstRows().Base[Base];
  return row ? row->SqlName : kUnknownName;
}



// DeclaredSize counts characters or bytes and matters just for strings and byte arrays; the other
// types have a fixed size. Strings include their terminating zero: size 20 takes 21 bytes for base
// 3, 42 for base 4, and 22 for base 24 with its length word.
Integer GetValueByteSize(TABSBaseFieldType Base, Integer DeclaredSize) {
  // Computed in 64 bits so that a declared size of 2147483647 becomes 2147483648 and fails the
  // range check below. For base 24 a negative size is mapped to -1 first, since adding the length
  // word could lift it to zero or above.
  Int64 bytes;
  switch (Base) {
    case 1: case 3: bytes = Int64{DeclaredSize} + 1; break;
    case 2: case 4: bytes = (Int64{DeclaredSize} + 1) * 2; break;
    case 5: case 9: return 1;
    case 6: case 10: case 21: return 2;
    case 7: case 11: case 12: case 15: case 16: return 4;
    case 8: case 13: case 17: case 22: return 8;
    case 14: case 18: case 19: case 20: return 10;
    case 23: bytes = DeclaredSize; break;
    // A length word before the bytes: VARBYTES(n) holds up to n bytes.
    case 24: bytes = DeclaredSize < 0 ? -1 : Int64{DeclaredSize} + 2; break;
    // Codes 1 to 24 all have a case, so a code arriving here has no table row and its name reads
    // "Unknown".
    default:
      throw EABSException(30050, "Unknown DataType: '%s'", {BaseTypeToName(Base)});
  }
  // Declared sizes come from stored metadata: a size that cannot be a
  // buffer size is refused rather than wrapped.
  if (bytes < 0 || bytes > std::numeric_limits<Integer>::max()) throw ERangeError("Range check error");
  return static_cast<Integer>(bytes);
}

namespace {

// Overwrites Buffer without releasing what it pointed to; the new block comes from MemoryManager
// and passes to the caller. The count is checked before it is narrowed to Integer.
void CopyBytesToNewMemory(const void* Bytes, size_t Count, void*& Buffer, Integer& Size) {
  if (Count > static_cast<size_t>(std::numeric_limits<Integer>::max())) throw ERangeError("Range check error");
  Size = static_cast<Integer>(Count);
  Buffer = MemoryManager.GetMem(Size);
  if (Count > 0) std::memcpy(Buffer, Bytes, Count);
}

}  // namespace

// Strings are measured up to their terminating zero, which is copied too: a wide "ab" takes (2 +
// 1) * 2 = 6 bytes. Value must therefore be non-null and terminated for bases 1 to 4.
void CopyValueToNewMemory(TABSBaseFieldType Base, const void* Value, void*& Buffer, Integer& Size) {
  if (Base == 1 || Base == 3) {
    const char* s = static_cast<const char*>(Value);
    CopyBytesToNewMemory(s, std::strlen(s) + 1, Buffer, Size);
  } else if (Base == 2 || Base == 4) {
    const char16_t* w = static_cast<const char16_t*>(Value);
    size_t n = std::char_traits<char16_t>::length(w);
    CopyBytesToNewMemory(w, (n + 1) * 2, Buffer, Size);
  } else {
    Integer bytes = GetValueByteSize(Base, 0);
    CopyBytesToNewMemory(Value, static_cast<size_t>(bytes), Buffer, Size);
  }
}

// For narrow string bases the length comes from the string object, so embedded zeros survive. For
// other bases its characters are read as the raw value, so INTEGER needs at least four of them.
void CopyValueToNewMemory(TABSBaseFieldType Base, const AnsiString& Value, void*& Buffer, Integer& Size) {
  if (Base == 1 || Base == 3)
    CopyBytesToNewMemory(Value.c_str(), Value.size() + 1, Buffer, Size);
  else
    CopyValueToNewMemory(Base, static_cast<const void*>(Value.data()), Buffer, Size);
}

void CopyValueToNewMemory(TABSBaseFieldType Base, const WideString& Value, void*& Buffer, Integer& Size) {
  if (Base == 2 || Base == 4)
    CopyBytesToNewMemory(Value.c_str(), (Value.size() + 1) * 2, Buffer, Size);
  else
    CopyValueToNewMemory(Base, static_cast<const void*>(Value.data()), Buffer, Size);
}

namespace {

// The time of day of a platform date-time number, in milliseconds, possibly
// 86400000 when it rounds up to the next midnight.
Int64 TimeOfDayMs(TDateTime DateTime) {
  // The absolute value is needed because dates before day 0 have a negative fraction: -1.25 is
  // 06:00 on day -1 and gives 21600000.
  return Round(std::fabs(static_cast<long double>(Frac(DateTime))) * MSecsPerDay);
}

}  // namespace

TDateTime EngineDateToDateTime(Integer Day) { return static_cast<double>(Int64{Day} - EngineDateDelta); }

// Truncation toward zero finds the right day on both sides of day 0, since the fraction counts
// away from zero: -1.25 belongs to day -1. The sum is checked in 64 bits before it is narrowed.
Integer DateTimeToEngineDate(TDateTime DateTime) {
  const Int64 day = Trunc(DateTime) + EngineDateDelta;
  if (day < std::numeric_limits<Integer>::min() || day > std::numeric_limits<Integer>::max())
    throw ERangeError("Range check error");
  return static_cast<Integer>(day);
}

// Frac drops whole days, so 86400000 gives 0, the same as midnight.
TDateTime EngineTimeToDateTime(Integer Ms) { return Frac(static_cast<double>(Ms) / MSecsPerDay); }

Integer DateTimeToEngineTime(TDateTime DateTime) {
  // A time that rounds up to 86400000 wraps to 0. There is no date to carry into here, unlike in
  // DateTimeToEngineTimeStamp.
  return static_cast<Integer>(TimeOfDayMs(DateTime) % MSecsPerDay);
}

TDateTime EngineTimeStampToDateTime(const TABSTimeStamp& Stamp) {
  TDateTime day = EngineDateToDateTime(Stamp.Date);
  TDateTime time = EngineTimeToDateTime(Stamp.Time);
  // Before the platform's day 0 the time of day is counted away from zero.
  return day < 0 ? day - time : day + time;
}

TABSTimeStamp DateTimeToEngineTimeStamp(TDateTime DateTime) {
  // A whole day, as a date bound for every row of a load is, has no time
  // to round.
  if (std::fabs(DateTime) < 1e15 && DateTime == std::trunc(DateTime)) return {DateTimeToEngineDate(DateTime), 0};
  Int64 ms = TimeOfDayMs(DateTime);
  Integer date = DateTimeToEngineDate(DateTime);
  // 1.9999999999 truncates to day 1 but its time rounds to a full day, so the result is day 2 at 0
  // ms. Without the carry the stamp would lie a whole day too early or hold a time outside the
  // day.
  if (ms == MSecsPerDay) {
    // DateTimeToEngineDate accepts the largest Integer itself, so the increment has to be guarded
    // against overflow.
    if (date == std::numeric_limits<Integer>::max()) throw ERangeError("Range check error");
    ++date;  // engine day numbers run with the calendar whatever the sign
    ms = 0;
  }
  return TABSTimeStamp{date, static_cast<Integer>(ms)};
}
