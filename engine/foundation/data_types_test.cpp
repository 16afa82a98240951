/*
 * Pins the type table, family predicates, value sizes, stored copies and date conversions to
 * literal ids, sizes and reference dates. The table and predicate tests mostly walk small arrays
 * of inputs and expected results, so a new case is usually one more row. Literal numbers stand in
 * for the named constants in many rows, which makes a renumbered id fail here even when all the
 * code still agrees with itself. Exceptions are checked by class, and for engine errors also by
 * number and full message.
 */
#include "engine/foundation/data_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/rtl/date_time.h"

namespace {

// The way back is not the inverse of the way there, because several rows share an id. Advanced 3
// and 4 both give ftWideString, while ftWideString gives 3; advanced 5 gives ftSmallint, while
// ftSmallint gives 6.
TEST(DataTypeTable, LookupsTakeTheFirstMatchingRow) {
  EXPECT_EQ(DataTypeTable.size(), 60u);
  // advanced -> base / field type / name
  struct A { Byte adv; Byte base; TFieldType ft; const char* name; };
  // The last two rows, 0 and 37, lie just outside the advanced ids 1 to 36 and check the fallback
  // of each lookup.
  const A adv[] = {
      {1, 1, ftFixedChar, "CHAR"},         {2, 3, ftString, "STRING"},
      {3, 2, ftWideString, "WIDECHAR"},    {4, 4, ftWideString, "WIDESTRING"},
      {5, 5, ftSmallint, "SHORTINT"},      {11, 11, ftLargeint, "CARDINAL"},
      {12, 7, ftAutoInc, "AUTOINC"},       {16, 8, ftLargeint, "AUTOINCLARGEINT"},
      {19, 11, ftLargeint, "AUTOINCCARDINAL"},
      {21, 13, ftFloat, "FLOAT"},          {23, 21, ftBoolean, "LOGICAL"},
      {24, 22, ftCurrency, "CURRENCY"},    {28, 17, ftTimeStamp, "TIMESTAMP"},
      {31, 18, ftBlob, "BLOB"},            {32, 18, ftGraphic, "GRAPHIC"},
      {35, 20, ftBlob, "WIDEMEMO"},        {36, 1, ftGuid, "GUID"},
      {0, 0, ftUnknown, "Unknown"},        {37, 0, ftUnknown, "Unknown"},
  };
  for (const A& a : adv) {
    // The id is streamed as int because a Byte would be printed as a character in a failure
    // message.
    EXPECT_EQ(AdvancedTypeToBaseType(a.adv), a.base) << int(a.adv);
    EXPECT_EQ(AdvancedTypeToFieldType(a.adv), a.ft) << int(a.adv);
    EXPECT_EQ(AdvancedTypeToName(a.adv), a.name) << int(a.adv);
  }
  // base -> advanced / name: CHAR wins over GUID, SHORTINT row 12 over 13.
  struct B { Byte base; Byte adv; const char* name; };
  // Base 18 is shared by BLOB and GRAPHIC, and the expected 31 shows that the BLOB row comes
  // first. The ids 0 and 25 bracket the valid range 1 to 24.
  const B base[] = {
      {1, 1, "CHAR"},    {2, 3, "WIDECHAR"}, {3, 2, "STRING"},     {7, 7, "INTEGER"},
      {13, 21, "FLOAT"}, {17, 27, "DATETIME"}, {18, 31, "BLOB"},   {19, 33, "MEMO"},
      {20, 35, "WIDEMEMO"}, {21, 23, "LOGICAL"}, {24, 30, "VARBYTES"}, {0, 0, "Unknown"},
      {25, 0, "Unknown"},
  };
  for (const B& b : base) {
    EXPECT_EQ(BaseTypeToAdvancedType(b.base), b.adv) << int(b.base);
    EXPECT_EQ(BaseTypeToName(b.base), b.name) << int(b.base);
  }
  // field type -> advanced
  const std::pair<TFieldType, Byte> ft[] = {
      {ftWideString, 3}, {ftSmallint, 6}, {ftWord, 10},   {ftLargeint, 8},  {ftAutoInc, 12},
      {ftFloat, 21},     {ftBlob, 31},    {ftMemo, 33},   {ftBCD, 21},      {ftParadoxOle, 31},
      {ftFixedChar, 1},  {ftGuid, 36},    {ftFmtMemo, 34}, {ftTimeStamp, 28}, {ftVarBytes, 30},
  };
  // Some dataset types land on a broader engine type: ftBCD on FLOAT (21) and ftParadoxOle on BLOB
  // (31).
  for (const auto& [f, a] : ft) EXPECT_EQ(FieldTypeToAdvancedType(f), a) << int(f);
}

TEST(DataTypeTable, UnknownFieldTypeRaisesWithItsOrdinal) {
  try {
    FieldTypeToAdvancedType(ftCursor);
    // FAIL returns from the test when nothing was thrown; an exception of another class escapes
    // the handler and is reported by the test framework.
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 30289);
    // The text holds the ordinal of ftCursor, so this also fails if the dataset field types are
    // reordered.
    EXPECT_EQ(e.Message, "Unknown DataType: '22' - Native error: 30289");
  }
}

TEST(DataTypeTable, FamilyTests) {
  using Test = bool (*)(Byte);
  // Both id types are Byte, so one function pointer type serves base and advanced predicates
  // alike.
  struct F { Test test; const char* name; std::vector<int> ids; };
  const F families[] = {
      {IsStringBaseType, "IsStringBaseType", {1, 2, 3, 4}},
      {IsWideStringBaseType, "IsWideStringBaseType", {2, 4}},
      {IsNumericBaseType, "IsNumericBaseType", {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
      {IsDateTimeBaseType, "IsDateTimeBaseType", {15, 16, 17}},
      {IsBlobBaseType, "IsBlobBaseType", {18, 19, 20}},
      {IsStringAdvancedType, "IsStringAdvancedType", {1, 2, 3, 4, 36}},
      {IsWideStringAdvancedType, "IsWideStringAdvancedType", {3, 4}},
      {IsBytesAdvancedType, "IsBytesAdvancedType", {29, 30}},
      {IsStringOrBytesAdvancedType, "IsStringOrBytesAdvancedType", {1, 2, 3, 4, 29, 30, 36}},
      {IsAutoIncAdvancedType, "IsAutoIncAdvancedType", {12, 13, 14, 15, 16, 17, 18, 19}},
      {IsBlobAdvancedType, "IsBlobAdvancedType", {31, 32, 33, 34, 35}},
  };
  // Each predicate is asked about all 256 byte values, so an id wrongly let in is caught as well
  // as one left out. The counter is an int because a Byte would wrap from 255 to 0 and never end
  // the loop.
  for (const F& f : families)
    for (int id = 0; id < 256; ++id) {
      bool expected = std::find(f.ids.begin(), f.ids.end(), id) != f.ids.end();
      EXPECT_EQ(f.test(static_cast<Byte>(id)), expected) << f.name << " " << id;
    }
  // The gap 29 to 32 keeps the bytes types, BLOB and GRAPHIC out, and GUID (36) is out too.
  for (int id = 0; id < 256; ++id)
    EXPECT_EQ(IsCastableAdvancedType(static_cast<Byte>(id)), (id >= 1 && id <= 28) || (id >= 33 && id <= 35)) << id;
}

TEST(DataTypes, ValueByteSizes) {
  // Indexed by base type for a declared size of 10; entry 0 is a filler that the loop skips. ANSI
  // strings add a terminator (10 + 1 = 11), wide strings double that (22), and VARBYTES takes two
  // bytes more than declared (12).
  const int sizes[25] = {-1, 11, 22, 11, 22, 1, 2, 4, 8, 1, 2, 4, 4, 8, 10, 4, 4, 8, 10, 10, 10, 2, 8, 10, 12};
  for (int base = 1; base <= 24; ++base) EXPECT_EQ(GetValueByteSize(static_cast<Byte>(base), 10), sizes[base]) << base;
  // BYTES adds nothing to the declared size, so zero is a legal result and not an error.
  EXPECT_EQ(GetValueByteSize(bftBytes, 0), 0);
  for (Byte bad : {Byte{0}, Byte{25}}) {
    try {
      GetValueByteSize(bad, 10);
      FAIL();
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError, 30050);
      EXPECT_EQ(e.Message, "Unknown DataType: 'Unknown' - Native error: 30050");
    }
  }
  // A declared size read from a damaged file must not wrap.
  EXPECT_THROW(GetValueByteSize(bftWideString, 2147483647), ERangeError);
  // A plain addition would turn -1 into -1 + 2 = 1, a size that looks valid, so negative sizes
  // have to be refused before the arithmetic.
  EXPECT_THROW(GetValueByteSize(bftVarBytes, -1), ERangeError);
}

TEST(DataTypes, CopyValueToNewMemoryGivesStoredForm) {
  void* buf = nullptr;
  Integer size = 0;
  // Three characters and the terminator make 4 bytes, and comparing 4 bytes includes that
  // terminator. The block belongs to the caller, so each one is freed before buf is used again.
  CopyValueToNewMemory(bftString, AnsiString("abc"), buf, size);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(MemoryManager.GetMemSize(buf), 4);
  EXPECT_EQ(std::memcmp(buf, "abc", 4), 0);
  MemoryManager.FreeMem(buf);

  // The raw pointer form gets no length and relies on the terminator: (2 + 1) characters of 2
  // bytes give 6.
  CopyValueToNewMemory(bftWideChar, static_cast<const void*>(u"hi"), buf, size);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(buf, u"hi", 6), 0);
  MemoryManager.FreeMem(buf);

  const double d = 2.5;
  CopyValueToNewMemory(bftFloat, &d, buf, size);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(std::memcmp(buf, &d, 8), 0);
  MemoryManager.FreeMem(buf);
}

// Reference values from Python's datetime: toordinal() is the engine day and
// (date - 1899-12-30).days the platform's day.
TEST(DataTypes, DateAndTimeForms) {
  struct C { double dateTime; Integer day; Integer ms; };
  // The day part is cut toward zero, not floored: -1.25 gives day -1, so 693594 - 1 = 693593, and
  // 0.25 of 86400000 ms is 21600000. Flooring would give day -2 and 18:00.
  const C cases[] = {
      {36526.0, 730120, 0},                      // 2000-01-01
      {-693593.0, 1, 0},                         // 0001-01-01
      {0.5, 693594, 43200000},                   // 1899-12-30 12:00
      {45351.999999988424, 738945, 86399999},    // 2024-02-29 23:59:59.999
      {-1.25, 693593, 21600000},                 // 1899-12-29 06:00
      {-36463.77100983796, 657131, 66615250},    // 1800-03-01 18:30:15.250
      {2958465.0000000116, 3652059, 1},          // 9999-12-31 00:00:00.001
  };
  for (const C& c : cases) {
    EXPECT_EQ(DateTimeToEngineDate(c.dateTime), c.day) << c.dateTime;
    EXPECT_EQ(DateTimeToEngineTime(c.dateTime), c.ms) << c.dateTime;
    TABSTimeStamp stamp = DateTimeToEngineTimeStamp(c.dateTime);
    EXPECT_EQ(stamp.Date, c.day);
    EXPECT_EQ(stamp.Time, c.ms);
    // The tolerance of 1e-9 days is about 0.09 ms, enough for floating-point noise but too small
    // to hide an error of one millisecond.
    EXPECT_NEAR(EngineTimeStampToDateTime(stamp), c.dateTime, 1e-9) << c.dateTime;
  }
  EXPECT_EQ(DateTimeToEngineDate(EncodeDate(2000, 1, 1)), 730120);
  EXPECT_EQ(DateTimeToEngineTime(EncodeTime(12, 0, 0, 0)), 43200000);
  EXPECT_EQ(EngineDateToDateTime(730120), 36526.0);
  EXPECT_EQ(EngineTimeToDateTime(43200000), 0.5);
  // One past the largest TIME value comes back as midnight, not as a whole day.
  EXPECT_EQ(EngineTimeToDateTime(86400000), 0.0);
}

TEST(DataTypes, TimeRoundingToMidnightCarriesIntoNextDay) {
  // 0.3 ms before midnight rounds up to 86400000 ms. The time alone has nowhere to put the extra
  // day and gives 0, while the timestamp moves from day 730120 to 730121.
  const double almost = 36526.0 + 86399999.7 / 86400000.0;
  EXPECT_EQ(DateTimeToEngineTime(almost), 0);
  TABSTimeStamp stamp = DateTimeToEngineTimeStamp(almost);
  EXPECT_EQ(stamp.Date, 730121);
  EXPECT_EQ(stamp.Time, 0);
}

TEST(DataTypes, DatesOutsideTheEngineRangeRaise) {
  // 1e12 days is finite but far beyond 32 bits, hence a range error; NaN and infinity have no day
  // or time at all and raise the other class.
  EXPECT_THROW(DateTimeToEngineDate(1e12), ERangeError);
  EXPECT_THROW(DateTimeToEngineDate(std::nan("")), EInvalidOp);
  EXPECT_THROW(DateTimeToEngineTime(INFINITY), EInvalidOp);
}

}  // namespace
