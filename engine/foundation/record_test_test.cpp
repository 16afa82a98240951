// Record tests against the plain comparison of the value stored, at the
// edges of each width and of the 64-bit range, and with the field NULL.
#include "engine/foundation/record_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

using TOp = TABSRecordTest::TOp;

constexpr Int64 kLeast = std::numeric_limits<Int64>::min();
constexpr Int64 kMost = std::numeric_limits<Int64>::max();

struct TCase {
  Byte Width;
  bool Signed;
  Int64 Stored;  // written in Width bytes
  TOp Op;
  Int64 Value;
  bool Expected;
};

// A record of one field after a byte of null bits: the field is field 3.
struct TRecord {
  Byte Bytes[1 + 8] = {};
  TABSRecordTest::TTerm Term(Byte Width, bool Signed) const {
    TABSRecordTest::TTerm t;
    t.Record = Bytes;
    t.NullByte = 0;
    t.NullMask = 1u << 3;
    t.Offset = 1;
    t.Width = Width;
    t.Signed = Signed;
    return t;
  }
  void Store(Int64 V, Byte Width) { std::memcpy(Bytes + 1, &V, Width); }  // little-endian
  void SetNull(bool Null) { Bytes[0] = Null ? 1u << 3 : 0; }
};

TEST(RecordTest, ComparisonsAtTheEdges) {
  const TCase cases[] = {
      {4, true, -5, TOp::Equal, -5, true},
      {4, true, -5, TOp::NotEqual, -5, false},
      {4, true, -5, TOp::Less, -4, true},
      {4, true, -5, TOp::Greater, -5, false},
      {4, true, -5, TOp::GreaterOrEqual, -5, true},
      {4, true, -5, TOp::LessOrEqual, -6, false},
      // Unsigned widths read above the signed range.
      {4, false, 0xFFFFFFFFLL, TOp::Equal, 0xFFFFFFFFLL, true},
      {4, false, 0xFFFFFFFFLL, TOp::Less, 0, false},
      {2, false, 0xFFFF, TOp::Greater, 65534, true},
      {2, true, -1, TOp::Equal, -1, true},
      {1, true, -128, TOp::LessOrEqual, -128, true},
      {1, false, 255, TOp::Equal, 255, true},
      // Nothing lies below the least value or above the greatest.
      {8, true, kLeast, TOp::Less, kLeast, false},
      {8, true, kMost, TOp::Greater, kMost, false},
      {8, true, kLeast, TOp::LessOrEqual, kLeast, true},
      {8, true, kMost, TOp::GreaterOrEqual, kMost, true},
      {8, true, kMost, TOp::NotEqual, kLeast, true},
      {8, true, 0, TOp::Less, kLeast, false},
      {8, true, 0, TOp::Greater, kMost, false},
      {8, true, 7, TOp::IsNotNull, 0, true},
      {8, true, 7, TOp::IsNull, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored) + " op " + std::to_string(static_cast<int>(c.Op)) + " " +
                 std::to_string(c.Value) + " width " + std::to_string(c.Width));
    TRecord r;
    r.Store(c.Stored, c.Width);
    TABSRecordTest test;
    TABSRecordTest::TTerm t = r.Term(c.Width, c.Signed);
    t.SetTest(c.Op, c.Value);
    test.Add(t);
    EXPECT_EQ(test.Holds(), c.Expected);
    // NULL passes IS NULL alone.
    r.SetNull(true);
    EXPECT_EQ(test.Holds(), c.Op == TOp::IsNull);
  }
}

TEST(RecordTest, AnyTermHolds) {
  TRecord r;
  r.Store(4, 4);
  TABSRecordTest test;
  EXPECT_FALSE(test.Holds());
  TABSRecordTest::TTerm a = r.Term(4, true), b = r.Term(4, true);
  a.SetTest(TOp::Equal, 3);
  b.SetTest(TOp::Greater, 3);
  test.Add(a);
  EXPECT_FALSE(test.Holds());
  test.Add(b);
  EXPECT_TRUE(test.Holds());
  r.SetNull(true);
  EXPECT_FALSE(test.Holds());
}

}  // namespace
