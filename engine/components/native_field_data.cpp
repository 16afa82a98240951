/*
 * Moves one field's value between a cursor's raw record and the caller's native buffer, converting
 * day-and-millisecond pairs and one-byte integers here and leaving other types to the cursor and
 * record helpers. Both directions first map the visible field number to the record's own number,
 * under which null flags and buffer offsets are kept. For the types converted here, writing tests
 * the value before it touches the record, so a refused value leaves the old contents in place.
 * Reading and writing must agree on the time-stamp offsets and the epoch shift, or values would
 * not survive a round trip.
 */
#include "engine/components/native_field_data.h"

#include <cstring>
#include <limits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/record_buffer.h"
#include "platform/db/date_time_field.h"
#include "platform/db/db_error.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace engine_components {

namespace {

// Engine day numbers count 0001-01-01 (proleptic Gregorian) as day 1; the
// civil-date arithmetic below counts days from 1970-01-01.
constexpr Int64 kUnixEpochDay = 719163;

bool IsLeap(Int64 Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// M must be 1 to 12, since it indexes the table directly; WriteNativeField tests the month earlier
// in the same condition.
unsigned DaysInMonth(Int64 Y, unsigned M) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return M == 2 && IsLeap(Y) ? 29 : days[M - 1];
}

[[noreturn]] void RaiseRange(const AnsiString& Value, const AnsiString& Field, const AnsiString& Low,
                             const AnsiString& High) {
  DatabaseErrorFmt(db::SFieldRangeError, {Value, Field, Low, High});
}

void CheckIntegerRange(Int64 Value, Int64 Low, Int64 High, const AnsiString& Field) {
  if (Value < Low || Value > High)
    RaiseRange(std::to_string(Value), Field, std::to_string(Low), std::to_string(High));
}

const TABSFieldDef& BaseField(const TABSLocalCursor& Cursor, Integer FieldNo) {
  return *Cursor.FieldDefs.GetFieldDef(BaseFieldNo(Cursor, FieldNo));
}

}  // namespace

// Visible numbers start at 0: with three visible fields, 0 to 2 pass and 3 raises.
Integer BaseFieldNo(const TABSLocalCursor& Cursor, Integer FieldNo) {
  if (FieldNo < 0 || FieldNo >= Cursor.VisibleFieldDefs.GetCount())
    throw EABSException(10005, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, Cursor.VisibleFieldDefs.GetCount()});
  return Cursor.VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo;
}

bool ReadNativeField(const TABSLocalCursor& Cursor, Integer FieldNo, const Byte* Record, void* Dest) {
  if (Record == nullptr) throw EABSException(10003, "Nil pointer occured");
  const Integer base = BaseFieldNo(Cursor, FieldNo);
  if (IsRecordFieldNull(Record, base)) return false;
  if (Dest == nullptr) return true;
  const TABSFieldDef& f = *Cursor.FieldDefs.GetFieldDef(base);
  if (f.AdvancedType != aftDateTime && f.AdvancedType != aftTimeStamp && f.BaseType != bftByte)
    return GetRecordFieldData(base, Cursor.FieldDefs, Dest, Record);
  const Byte* src = Record + f.BufferOffset;
  if (f.BaseType == bftByte) {
    StoreLE<Word>(Dest, src[0]);
    return true;
  }
  // The stored form is two 32-bit integers, day first. Widening them keeps the product below from
  // overflowing: day 719163 alone gives 62135683200000 milliseconds.
  const Int64 day = LoadLE<Integer>(src);
  const Int64 ms = LoadLE<Integer>(src + 4);
  if (f.AdvancedType == aftDateTime) {
    StoreLE<double>(Dest, static_cast<double>(day * MSecsPerDay + ms));
    return true;
  }
  Int64 year;
  unsigned month, dayOfMonth;
  rtl::CivilFromDays(day - kUnixEpochDay, year, month, dayOfMonth);
  // The time-stamp year has only 16 bits, and a 32-bit day number reaches far past it, so the test
  // must precede the narrowing cast.
  if (year < std::numeric_limits<SmallInt>::min() || year > std::numeric_limits<SmallInt>::max())
    throw ERangeError("Range check error");
  TSQLTimeStamp ts;
  ts.Year = static_cast<SmallInt>(year);
  ts.Month = static_cast<Word>(month);
  ts.Day = static_cast<Word>(dayOfMonth);
  // An ms of 52215250 gives 14, 30, 15 and 250. The hour takes no remainder, so ms is expected to
  // be less than a day.
  ts.Hour = static_cast<Word>(ms / 3600000);
  ts.Minute = static_cast<Word>(ms / 60000 % 60);
  ts.Second = static_cast<Word>(ms / 1000 % 60);
  ts.Fractions = static_cast<Cardinal>(ms % 1000);
  // Storing member by member fixes the result at 16 little-endian bytes, whatever padding or byte
  // order the host gives the struct.
  StoreLE<SmallInt>(Dest, ts.Year);
  Byte* d = static_cast<Byte*>(Dest);
  StoreLE<Word>(d + 2, ts.Month);
  StoreLE<Word>(d + 4, ts.Day);
  StoreLE<Word>(d + 6, ts.Hour);
  StoreLE<Word>(d + 8, ts.Minute);
  StoreLE<Word>(d + 10, ts.Second);
  StoreLE<Cardinal>(d + 12, ts.Fractions);
  return true;
}

void WriteNativeField(const TABSLocalCursor& Cursor, Integer FieldNo, Byte* Record, const void* Source,
                      const AnsiString& DisplayName) {
  const TABSFieldDef& f = BaseField(Cursor, FieldNo);
  if (Source != nullptr) {
    // These types arrive wider than their column: 300 for a bftByte raises here instead of
    // becoming 44 in the cast further down.
    switch (f.BaseType) {
      case bftShortInt: CheckIntegerRange(LoadLE<SmallInt>(Source), -128, 127, DisplayName); break;
      case bftByte: CheckIntegerRange(LoadLE<Word>(Source), 0, 255, DisplayName); break;
      case bftCardinal: CheckIntegerRange(LoadLE<Int64>(Source), 0, 4294967295LL, DisplayName); break;
      default: break;
    }
  }
  const bool stamp = f.AdvancedType == aftDateTime || f.AdvancedType == aftTimeStamp;
  if (Source == nullptr || (!stamp && f.BaseType != bftByte)) {
    Cursor.SetFieldData(FieldNo, Record, Source);
    return;
  }
  Byte engine[8] = {};
  if (f.BaseType == bftByte) {
    engine[0] = static_cast<Byte>(LoadLE<Word>(Source));
  } else {
    Int64 day, ms;
    if (f.AdvancedType == aftDateTime) {
      // The range test below is a negated conjunction so that NaN, which fails both comparisons,
      // is refused before the cast to Int64.
      const double total = LoadLE<double>(Source);
      // Whole milliseconds of engine days only: anything else is no value
      // of the column.
      if (!(total >= static_cast<double>(std::numeric_limits<Integer>::min()) * MSecsPerDay &&
            total < (static_cast<double>(std::numeric_limits<Integer>::max()) + 1) * MSecsPerDay))
        DatabaseErrorFmt(db::SFieldValueError, {DisplayName});
      const Int64 whole = static_cast<Int64>(total < 0 ? total - 0.5 : total + 0.5);
      // Division rounds down, not toward zero, to keep ms non-negative: a whole of -1 gives day -1
      // and ms 86399999.
      day = whole >= 0 ? whole / MSecsPerDay : -((-whole + MSecsPerDay - 1) / MSecsPerDay);
      ms = whole - day * MSecsPerDay;
    } else {
      const Byte* s = static_cast<const Byte*>(Source);
      const Int64 year = LoadLE<SmallInt>(s);
      const unsigned month = LoadLE<Word>(s + 2), dayOfMonth = LoadLE<Word>(s + 4);
      const unsigned hour = LoadLE<Word>(s + 6), minute = LoadLE<Word>(s + 8), second = LoadLE<Word>(s + 10);
      const Cardinal fraction = LoadLE<Cardinal>(s + 12);
      if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > DaysInMonth(year, month) || hour > 23 ||
          minute > 59 || second > 59 || fraction > 999)
        DatabaseErrorFmt(db::SFieldValueError, {DisplayName});
      day = rtl::DaysFromCivil(year, month, dayOfMonth) + kUnixEpochDay;
      ms = ((Int64{hour} * 60 + minute) * 60 + second) * 1000 + fraction;
    }
    if (day < std::numeric_limits<Integer>::min() || day > std::numeric_limits<Integer>::max())
      DatabaseErrorFmt(db::SFieldValueError, {DisplayName});
    StoreLE<Integer>(engine, static_cast<Integer>(day));
    StoreLE<Integer>(engine + 4, static_cast<Integer>(ms));
  }
  // The null flag goes by the record's number, whereas SetFieldData above takes the visible one.
  // Without clearing it, a field that was NULL would still read as NULL after the copy.
  SetRecordFieldNull(Record, Cursor.VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo, false);
  std::memcpy(Record + f.BufferOffset, engine, static_cast<size_t>(f.BufferDataSize));
}

}  // namespace engine_components
