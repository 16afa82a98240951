/*
 * Feeds raw byte images of values to the common-type, conversion and comparison functions and
 * checks the returned type code, bytes, error number or ordering code. Small builders turn C++
 * values into those images, and tables of rows pair them with numeric type codes. Conversions
 * return a buffer that the caller frees through MemoryManager; comparisons return a code and no
 * buffer. The replaced global allocation operators serve the last test, which counts allocations
 * while same-type values are compared.
 */
#include "engine/foundation/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/memory_manager.h"
#include "platform/rtl/collation.h"

// The replacement operators below pair malloc with free; the compiler cannot
// see that through the inlined standard allocator.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations of the calling thread while enabled, to show that
// comparisons of same-type values allocate nothing.
namespace {
// Both variables are per thread, so allocations on other threads cannot disturb a measurement. The
// flag starts off, which keeps the test framework's own allocations out of the count.
thread_local bool gCountAllocations = false;
thread_local int gAllocations = 0;
}  // namespace

// Replaces allocation for the whole test program. The default array form of operator new forwards
// here, so arrays are counted as well. A request for zero bytes becomes one byte, because
// malloc(0) may return null and that would be mistaken for running out of memory.
void* operator new(std::size_t n) {
  if (gCountAllocations) ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Blocks come from malloc above, so they must go back through free; the two replacements have to
// change together.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the object representation, so the type of the argument fixes the buffer length. Rows name
// T where a literal would have the wrong width: B<int16_t>(-1) gives two bytes, while B(-1) would
// give the four of an int.
template <class T>
Bytes B(T v) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
// Goes through StoreExtended instead of B because a long double in memory may be wider than ten
// bytes and hold padding, which would upset a byte-by-byte comparison.
Bytes Ext(long double v) {
  Bytes b(10);
  engine_foundation::StoreExtended(b.data(), v);
  return b;
}
// The extra byte is the terminator, so "1.5" becomes four bytes. Sizes passed along with such a
// buffer therefore include it.
Bytes Str(const std::string& s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); }
// No terminator here: the end of the value is known from the size alone.
Bytes Memo(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Two bytes per character plus a two-byte terminator, so u"ab" gives six bytes.
Bytes WStr(const std::u16string& s) {
  Bytes b((s.size() + 1) * 2);
  std::memcpy(b.data(), s.c_str(), b.size());
  return b;
}
// Lays out eight bytes: the day number first, then the milliseconds within the day.
Bytes TS(int32_t day, int32_t ms) {
  Bytes b = B(day), m = B(ms);
  b.insert(b.end(), m.begin(), m.end());
  return b;
}

// Day number that stands for "no date". It differs from day 0: in the conversion table this value
// turns into empty text and logical false, while day 0 turns into logical true.
constexpr int32_t Empty = std::numeric_limits<int32_t>::min();

// ---------------------------------------------------------------------------
// Common types

TEST(CommonType, CasesOfTheMatrix) {
  // a and b are type codes, cmp tells whether the common type is wanted for a comparison, and r is
  // the expected code, with 0 for no common type.
  struct C { int a, b; bool cmp; int r; };
  // The comparison flag can change the answer: 3 with 15 meets in 3 normally but in 15 for a
  // comparison. Equal operands need not give their own type either: 19 with 19 gives 1, and 18
  // with 18 gives 0.
  const C cases[] = {
      {7, 11, false, 8},  {11, 7, false, 8},   {5, 10, false, 7},  {10, 5, false, 7},
      {22, 7, false, 22}, {7, 22, false, 22},  {21, 22, false, 0}, {22, 21, true, 0},
      {3, 15, false, 3},  {3, 15, true, 15},   {15, 3, true, 15},  {19, 19, false, 1},
      {18, 18, false, 0}, {8, 12, false, 12},  {20, 3, false, 4},  {3, 20, false, 4},
      {2, 3, false, 2},   {19, 7, false, 0},   {15, 16, false, 17}, {17, 15, false, 17},
      {16, 16, false, 16}, {7, 15, false, 15}, {21, 7, false, 7},  {21, 21, false, 21},
      {21, 15, false, 0}, {22, 15, false, 0},  {3, 21, false, 3},  {4, 22, false, 4},
      {23, 23, false, 0}, {0, 7, false, 0},    {25, 7, false, 0},  {9, 5, false, 6},
  };
  for (const C& c : cases)
    EXPECT_EQ(GetCommonBaseDataType(c.a, c.b, c.cmp), c.r) << c.a << "," << c.b << "," << c.cmp;
}

TEST(CommonType, IsSymmetricForEveryPair) {
  // Covers 27 * 27 pairs under both flag values, including code 0 and codes with no common type.
  // It checks just that operand order does not matter; the values themselves are checked by the
  // other tests.
  for (int cmp = 0; cmp < 2; ++cmp)
    for (int a = 0; a <= 26; ++a)
      for (int b = 0; b <= 26; ++b)
        EXPECT_EQ(GetCommonBaseDataType(a, b, cmp), GetCommonBaseDataType(b, a, cmp)) << a << "," << b;
}

TEST(CommonType, IntegersMeetInTheSmallestTypeHoldingBothAndFloatsWin) {
  // Integer rows are described by their range. Floating rows leave the range at zero and use
  // digits as a rank from 1 to 3, not as a count of digits.
  struct R { int type; long double lo, hi; bool isFloat; int digits; };
  // Rows must run from type 5 upward without gaps, because the result is used as an index below.
  // The bounds are long double since a double would round 2^63 - 1 up to 2^63.
  const R r[] = {{5, -128, 127, false, 0},          {6, -32768, 32767, false, 0},
                 {7, -2147483648.0L, 2147483647, false, 0}, {8, -0x1p63L, 0x1p63L - 1, false, 0},
                 {9, 0, 255, false, 0},              {10, 0, 65535, false, 0},
                 {11, 0, 4294967295.0L, false, 0},   {12, 0, 0, true, 1},
                 {13, 0, 0, true, 2},                {14, 0, 0, true, 3}};
  for (const R& a : r)
    for (const R& b : r) {
      // Type 8, for example, is found in row 3. This relies on the result lying between 5 and 14.
      int t = GetCommonBaseDataType(a.type, b.type, false);
      const R& c = r[t - 5];
      // One floating operand is enough to make the result floating. An integer counts as rank 0,
      // so 8 with 12 must give rank 1, and 12 with 13 must give rank 2. Ranges mean nothing for
      // these rows, hence the continue.
      if (a.isFloat || b.isFloat) {
        EXPECT_TRUE(c.isFloat);
        EXPECT_EQ(c.digits, std::max(a.isFloat ? a.digits : 0, b.isFloat ? b.digits : 0));
        continue;
      }
      // Signed and unsigned of the same width need a wider type: 7 with 11 spans -2147483648 to
      // 4294967295, which among these rows fits in type 8 alone.
      EXPECT_TRUE(c.lo <= std::min(a.lo, b.lo) && c.hi >= std::max(a.hi, b.hi)) << a.type << "," << b.type;
      // No smaller type of the same kind would do.
      bool anySigned = a.lo < 0 || b.lo < 0;
      for (const R& d : r) {
        if (!d.isFloat && d.lo <= std::min(a.lo, b.lo) && d.hi >= std::max(a.hi, b.hi) && (d.lo < 0) == anySigned) {
          // The width of the range measures size. For 5 with 9 the span is -128 to 255, so types
          // 6, 7 and 8 would do, and the result has to be 6, the narrowest.
          EXPECT_LE(c.hi - c.lo, d.hi - d.lo) << a.type << "," << b.type;
        }
      }
    }
}

TEST(CommonType, AdvancedTypesKeepTheOperandsOwnType) {
  // AUTOINC (base 7) with SMALLINT: INTEGER is the first operand's base.
  EXPECT_EQ(GetCommonAdvancedDataType(aftAutoInc, aftSmallInt, false), aftAutoInc);
  EXPECT_EQ(GetCommonAdvancedDataType(aftSmallInt, aftAutoInc, false), aftAutoInc);
  // SHORTINT with WORD: INTEGER, neither operand's.
  EXPECT_EQ(GetCommonAdvancedDataType(aftShortInt, aftWord, false), aftInteger);
  // Two operands of the same type are no guarantee of a result: for BLOB there is no common type,
  // shown by 0.
  EXPECT_EQ(GetCommonAdvancedDataType(aftBlob, aftBlob, false), 0);
}

// ---------------------------------------------------------------------------
// Conversion

struct ConvCase {
  // Type codes are plain ints so that rows can hold bare numbers; the loop narrows them to Byte
  // for the call.
  int from;
  Bytes source;
  int to;
  Bytes expected;  // empty: an error
  // Read only for rows whose expected bytes are empty, so a row cannot express a successful
  // conversion to zero bytes.
  int error = 0;
  bool knownSize = true;
};

// Two errors are told apart. 30051 means that the pair of types can be converted but this value
// cannot, as with "abc" to 7 or 1e30 to 7. 30052 means that the pair has no conversion at all, as
// with 7 to 18.
TEST(ConvertValueBuffer, CaseTable) {
  // Narrowing integers keeps the low bits, so 300 to type 9 gives 300 - 256 = 44, and fractions
  // are cut toward zero, so -1.9 gives -1. Times are milliseconds of the day: 12:34:56 is 45296
  // seconds, hence 45296000, and 2.75 becomes day 2 with 0.75 * 86400000 = 64800000. The decimal
  // sign depends on type and direction: type 13 reads "1.5" and rejects "1,5", yet writes 0.1 as
  // "0,1", while type 22 reads "12,5".
  const ConvCase cases[] = {
      // text
      {3, Str("1.5"), 13, B(1.5)},
      {3, Str("1,5"), 13, {}, 30051},
      {3, Str("-2.5e3"), 12, B(-2500.0f)},
      {3, Str("0.1"), 14, Ext(0.1L)},
      {3, Str("true"), 21, B<int16_t>(-1)},
      {3, Str("1"), 21, B<int16_t>(-1)},
      {3, Str("yes"), 21, B<int16_t>(0)},
      {3, Str("42"), 7, B<int32_t>(42)},
      {3, Str("300"), 9, B<uint8_t>(44)},
      {3, Str("abc"), 7, {}, 30051},
      {3, Str("3000000000"), 11, B<uint32_t>(3000000000u)},
      {3, Str("-9223372036854775808"), 8, B<int64_t>(std::numeric_limits<int64_t>::min())},
      {19, Memo("12345678901"), 8, B<int64_t>(12345678901)},
      {3, Str("1.1.2000"), 15, B<int32_t>(730120)},
      {3, Str("12:34:56"), 16, B<int32_t>(45296000)},
      {3, Str("1.1.2000 12:34:56"), 17, TS(730120, 45296000)},
      {3, Str("32.1.2000"), 15, {}, 30051},
      {3, Str("12,5"), 22, B(12.5)},
      {3, Str("ab"), 18, Str("ab")},
      {3, Str("\xE8" "a"), 4, WStr(u"\u010Da")},
      {4, WStr(u"\u010Da"), 3, Str("\xE8" "a")},
      {2, WStr(u"x"), 18, WStr(u"x")},
      {4, WStr(u"7"), 6, B<int16_t>(7)},
      {19, Memo("abc"), 3, Str("abc")},
      {19, Memo("abc"), 4, WStr(u"abc")},
      {3, Str("x"), 19, {}, 30052},
      {19, Memo("x"), 19, {}, 30052},
      // integers
      {7, B<int32_t>(-5), 3, Str("-5")},
      {11, B<uint32_t>(4294967295u), 3, Str("4294967295")},
      {8, B<int64_t>(123), 2, WStr(u"123")},
      {7, B<int32_t>(300), 9, B<uint8_t>(44)},
      {7, B<int32_t>(-1), 11, B<uint32_t>(4294967295u)},
      {11, B<uint32_t>(4294967295u), 13, B(4294967295.0)},
      {8, B<int64_t>(5), 22, B(5.0)},
      {7, B<int32_t>(5), 15, B<int32_t>(5)},
      {7, B<int32_t>(5), 17, TS(5, 0)},
      {8, B<int64_t>(5000000000), 15, {}, 30051},
      {9, B<uint8_t>(0), 21, B<int16_t>(0)},
      {5, B<int8_t>(-3), 21, B<int16_t>(-1)},
      {7, B<int32_t>(1), 18, {}, 30052},
      // floating and currency
      {13, B(2.75), 7, B<int32_t>(2)},
      {13, B(-1.9), 7, B<int32_t>(-1)},
      {13, B(2.75), 17, TS(2, 64800000)},
      {13, B(2.75), 15, B<int32_t>(2)},
      {13, B(1e30), 7, {}, 30051},
      {13, B(1e300), 12, {}, 30051},
      {13, B(0.1), 3, Str("0,1")},
      {13, B(1.23456), 22, B(1.2346)},
      {12, B(0.5f), 13, B(0.5)},
      {14, Ext(2.5L), 13, B(2.5)},
      {22, B(12.5), 3, Str("12,5")},
      {22, B(12.5), 7, B<int32_t>(12)},
      {22, B(1.0), 15, {}, 30052},
      {13, B(0.0), 21, B<int16_t>(0)},
      {13, B(1.0), 19, {}, 30052},
      // dates and times
      {15, B<int32_t>(730120), 3, Str("1.1.2000")},
      {15, B<int32_t>(Empty), 3, Str("")},
      {16, B<int32_t>(45296000), 3, Str("12:34:56")},
      {16, B<int32_t>(0), 3, Str("")},
      {17, TS(730120, 45296000), 3, Str("1.1.2000 12:34:56")},
      {17, TS(730120, 0), 3, Str("1.1.2000")},
      {17, TS(Empty, 0), 3, Str("")},
      {17, TS(10, 43200000), 13, B(10.5)},
      {17, TS(Empty, 43200000), 13, B(0.5)},
      {17, TS(10, 43200000), 7, B<int32_t>(10)},
      {15, B<int32_t>(730120), 16, B<int32_t>(730120)},
      {15, B<int32_t>(730120), 17, TS(730120, 0)},
      {16, B<int32_t>(5000), 15, B<int32_t>(5000)},
      {16, B<int32_t>(5000), 17, TS(Empty, 5000)},
      {17, TS(3, 4), 15, B<int32_t>(3)},
      {17, TS(3, 4), 16, B<int32_t>(4)},
      {15, B<int32_t>(Empty), 21, B<int16_t>(0)},
      {15, B<int32_t>(0), 21, B<int16_t>(-1)},
      {16, B<int32_t>(0), 21, B<int16_t>(0)},
      {17, TS(Empty, 1), 21, B<int16_t>(-1)},
      {15, B<int32_t>(1), 18, {}, 30052},
      // logical
      {21, B<int16_t>(-1), 3, Str("True")},
      {21, B<int16_t>(0), 4, WStr(u"False")},
      {21, B<int16_t>(7), 9, B<uint8_t>(1)},
      {21, B<int16_t>(-1), 13, B(1.0)},
      {21, B<int16_t>(-1), 22, {}, 30052},
      {21, B<int16_t>(-1), 15, {}, 30052},
      // large objects and the rest
      {18, Str("1"), 3, {}, 30052},
      {0, B<int32_t>(1), 7, {}, 30052},
      {23, Memo("xy"), 23, Memo("xy")},
      {18, Memo("xy"), 18, Memo("xy")},
  };
  for (const ConvCase& c : cases) {
    // Failures inside the loop share one source line, so the trace names the pair and the expected
    // error, with 0 for success.
    SCOPED_TRACE(::testing::Message() << int(c.from) << " -> " << int(c.to) << " expecting "
                                      << (c.expected.empty() ? c.error : 0));
    Integer size = -1;
    if (c.expected.empty()) {
      try {
        // Should the conversion return after all, its buffer is released before the failure is
        // recorded. ADD_FAILURE lets the remaining rows run, where FAIL would leave the test.
        void* p = ConvertValueBuffer(c.source.data(), Integer(c.source.size()), Byte(c.from), size, Byte(c.to));
        MemoryManager.FreeMem(p);
        ADD_FAILURE() << "no error";
      } catch (const EABSException& e) {
        EXPECT_EQ(e.NativeError, c.error) << e.Message;
      }
      continue;
    }
    // The call sets size to the length of the buffer it returns, and the caller owns that buffer.
    void* p = ConvertValueBuffer(c.source.data(), Integer(c.source.size()), Byte(c.from), size, Byte(c.to));
    // Copied before the buffer is freed, since the comparison comes afterwards. Taking exactly
    // size bytes makes a wrong length fail as well as wrong content.
    Bytes got(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
    MemoryManager.FreeMem(p);
    EXPECT_EQ(got, c.expected);
  }
}

// The number exceeds 4294967295, so going through a 32-bit integer on the way would lose its upper
// part.
TEST(ConvertValueBuffer, WideMemoToLargeIntParsesThrough64Bits) {
  std::u16string text = u"12345678901";
  // Eleven characters in 22 bytes and no terminator; the size passed to the call is what ends the
  // text.
  Bytes memo(text.size() * 2);
  std::memcpy(memo.data(), text.data(), memo.size());
  Integer size;
  void* p = ConvertValueBuffer(memo.data(), Integer(memo.size()), bftWideMemo, size, bftLargeInt);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(engine_foundation::LoadLE<int64_t>(p), 12345678901);
  MemoryManager.FreeMem(p);
}

TEST(ConvertValueBuffer, UnknownSizeReadsStringsToTheirTerminator) {
  // The array holds six bytes, counting the final terminator. With -1 for the size, reading stops
  // at the inner zero even though the source type is a memo, which leaves "ab" plus a terminator:
  // three bytes.
  const char text[] = "ab\0cd";
  Integer size;
  void* p = ConvertValueBuffer(text, -1, bftMemo, size, bftString);
  EXPECT_EQ(size, 3);
  EXPECT_STREQ(static_cast<char*>(p), "ab");
  MemoryManager.FreeMem(p);
  // A known size bounds a string without a terminator in reach.
  p = ConvertValueBuffer("abcdef", 3, bftString, size, bftString);
  // Three source characters plus the terminator that the conversion adds.
  EXPECT_EQ(size, 4);
  EXPECT_STREQ(static_cast<char*>(p), "abc");
  MemoryManager.FreeMem(p);
}

TEST(ConvertValueBuffer, CastMessagesNameSourceThenDestination) {
  Integer size;
  Bytes src = Str("x");
  try {
    // The result can be dropped because the call is expected to throw. "x" is no number, so the
    // error is the one for a bad value, not for a bad pair of types.
    ConvertValueBuffer(src.data(), 2, bftString, size, bftInteger);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
  }
}

// ---------------------------------------------------------------------------
// Comparison

Byte Cmp(int t1, const Bytes& a, int t2, const Bytes& b, bool ci = false, Integer length = -1) {
  // The two false arguments say that neither operand is null. Both buffer sizes go along in each
  // call, so table rows exercise bounded reading; a length of -1 sets no limit on the characters
  // compared.
  return CompareValues(a.data(), b.data(), Byte(t1), Byte(t2), false, false, length, ci, LOCALE_USER_DEFAULT,
                       Integer(a.size()), Integer(b.size()));
}

// Expected codes are 0 for equal, 1 when the first value is less and 2 when it is greater. A
// length caps the text compared: "abcd" and "abce" are equal at length 3.
struct CmpCase {
  int t1;
  Bytes a;
  int t2;
  Bytes b;
  bool ci;
  Integer length;
  int expected;
};

TEST(CompareValues, EveryTypeFamily) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CmpCase cases[] = {
      {3, Str("abc"), 3, Str("ABD"), true, -1, 1},
      {3, Str("abc"), 3, Str("ABC"), true, -1, 0},
      {3, Str("abc"), 3, Str("ABC"), false, -1, 1},  // lower before upper
      {1, Str("b"), 1, Str("a"), false, -1, 2},
      {3, Str("abcd"), 3, Str("abce"), false, 3, 0},
      {3, Str("h"), 3, Str("ch"), false, -1, 1},
      {4, WStr(u"\u010D"), 4, WStr(u"d"), false, -1, 1},
      {2, WStr(u"X"), 2, WStr(u"x"), true, -1, 0},
      {19, Memo("abc"), 19, Memo("abd"), false, -1, 1},
      {20, WStr(u"ab"), 20, WStr(u"AB"), true, -1, 0},
      {5, B<int8_t>(-1), 5, B<int8_t>(1), false, -1, 1},
      {6, B<int16_t>(300), 6, B<int16_t>(-300), false, -1, 2},
      {7, B<int32_t>(-7), 7, B<int32_t>(-7), false, -1, 0},
      {8, B<int64_t>(-1), 8, B<int64_t>(1), false, -1, 1},
      {9, B<uint8_t>(255), 9, B<uint8_t>(1), false, -1, 2},
      {10, B<uint16_t>(65535), 10, B<uint16_t>(1), false, -1, 2},
      {11, B<uint32_t>(4294967295u), 11, B<uint32_t>(1), false, -1, 2},
      {12, B(1.5f), 12, B(2.5f), false, -1, 1},
      {13, B(nan), 13, B(1.0), false, -1, 0},
      {14, Ext(-1), 14, Ext(1), false, -1, 1},
      {22, B(3.5), 22, B(3.25), false, -1, 2},
      {15, B<int32_t>(Empty), 15, B<int32_t>(1), false, -1, 1},
      {16, B<int32_t>(5), 16, B<int32_t>(4), false, -1, 2},
      {17, TS(2, 0), 17, TS(1, 80000000), false, -1, 2},
      {17, TS(1, 5), 17, TS(1, 6), false, -1, 1},
      {21, B<int16_t>(0), 21, B<int16_t>(-1), false, -1, 1},
      {21, B<int16_t>(1), 21, B<int16_t>(-1), false, -1, 0},
      // mixed types meet in their common type
      {7, B<int32_t>(9), 11, B<uint32_t>(3000000000u), false, -1, 1},
      {3, Str("10"), 7, B<int32_t>(9), false, -1, 1},  // as text
      {3, Str("1.1.2000"), 15, B<int32_t>(730121), false, -1, 1},  // as dates
      {15, B<int32_t>(730120), 3, Str("1.1.2000"), false, -1, 0},
      {13, B(2.5), 7, B<int32_t>(2), false, -1, 2},
      {19, Memo("abc"), 3, Str("abc"), false, -1, 0},
      {3, Str("abc"), 4, WStr(u"ABC"), true, -1, 0},
  };
  for (const CmpCase& c : cases)
    EXPECT_EQ(Cmp(c.t1, c.a, c.t2, c.b, c.ci, c.length), c.expected) << c.t1 << " vs " << c.t2;
}

TEST(CompareValues, NullCodesAndSignedForm) {
  int32_t v = 1;
  // The null flags lead to codes of their own: 5 when both are null, 3 for the first and 4 for the
  // second. The data pointer of a null operand may be null too.
  EXPECT_EQ(CompareValues(nullptr, nullptr, 7, 3, true, true, -1, false, 1024), 5);
  EXPECT_EQ(CompareValues(nullptr, &v, 7, 7, true, false, -1, false, 1024), 3);
  EXPECT_EQ(CompareValues(&v, nullptr, 7, 7, false, true, -1, false, 1024), 4);
  // The signed form folds these codes into -1, 0 and 1: a null comes before any value, and two
  // nulls are equal.
  EXPECT_EQ(CompareValuesSigned(nullptr, &v, 7, 7, true, false, -1, false, 1024), -1);
  EXPECT_EQ(CompareValuesSigned(&v, nullptr, 7, 7, false, true, -1, false, 1024), 1);
  EXPECT_EQ(CompareValuesSigned(nullptr, nullptr, 7, 7, true, true, -1, false, 1024), 0);
}

TEST(CompareValues, MemoOperandsAreBoundedByTheirSizes) {
  // The bytes after each MEMO differ and no zero byte follows within them:
  // reading to a terminator would compare "abcX..." with "abcY...".
  const char a[] = {'a', 'b', 'c', 'X', 'X', 'X'};
  const char b[] = {'a', 'b', 'c', 'Y', 'Y', 'Y'};
  EXPECT_EQ(CompareValues(a, b, bftMemo, bftMemo, false, false, -1, false, 1024, 3, 3), 0);
  // One more byte brings the 'Y' into the second value, so "abc" meets "abcY" and the shorter one
  // is less.
  EXPECT_EQ(CompareValues(a, b, bftMemo, bftMemo, false, false, -1, false, 1024, 3, 4), 1);
  // The string's size of 4 includes its terminator, which does not count as a character, so it
  // equals the three-byte memo.
  EXPECT_EQ(CompareValues(a, "abc", bftMemo, bftString, false, false, -1, false, 1024, 3, 4), 0);
  const char16_t wa[] = {u'a', u'b', u'X'};
  const char16_t wb[] = {u'a', u'b', u'Y'};
  // Sizes are in bytes for wide text too: 4 covers u"ab" and leaves out the differing third
  // character.
  EXPECT_EQ(CompareValues(wa, wb, bftWideMemo, bftWideMemo, false, false, -1, false, 1024, 4, 4), 0);
}

// Bytes order as unsigned bytes, the shorter value first on a common
// prefix; a VARBYTES value counts the bytes its length word gives, and no
// more than its buffer holds.
TEST(CompareValues, Bytes) {
  // Puts a two-byte length word, low byte first, before the value: "ab" becomes 02 00 'a' 'b' and
  // then the four trailing bytes.
  auto varBytes = [](const std::string& Bytes) {
    std::string v{static_cast<char>(Bytes.size() & 0xFF), static_cast<char>(Bytes.size() >> 8)};
    return v + Bytes + "junk";  // bytes after the value mean nothing
  };
  struct Case {
    std::string A, B;
    Byte Expected;
  };
  // Values holding a zero byte are built with an explicit length, since a plain literal would end
  // there. The pair \x7F and \x80 tells unsigned order from signed, where \x80 would be negative
  // and come first.
  const Case cases[] = {
      {"", "", cmpEqual},         {"", std::string(1, '\0'), cmpLess},
      {"ab", "ab", cmpEqual},     {"ab", "abc", cmpLess},
      {"b", "abc", cmpGreater},   {std::string(1, '\x7F'), std::string(1, '\x80'), cmpLess},
      {"\xFF", "\x01\x02", cmpGreater}, {std::string("a\0b", 3), std::string("a\0c", 3), cmpLess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.A) + " / " + testing::PrintToString(c.B));
    const std::string a = varBytes(c.A), b = varBytes(c.B);
    // Without sizes, the length word alone ends the value. The next call passes the size of the
    // whole buffer, trailing bytes included, and must give the same answer.
    EXPECT_EQ(CompareValues(a.data(), b.data(), bftVarBytes, bftVarBytes, false, false, -1, false, 1024), c.Expected);
    EXPECT_EQ(CompareValues(a.data(), b.data(), bftVarBytes, bftVarBytes, false, false, -1, false, 1024,
                            static_cast<Integer>(a.size()), static_cast<Integer>(b.size())),
              c.Expected);
    // BYTES data carries no length of its own, so here the sizes are the value's length.
    EXPECT_EQ(CompareValues(c.A.data(), c.B.data(), bftBytes, bftBytes, false, false, -1, false, 1024,
                            static_cast<Integer>(c.A.size()), static_cast<Integer>(c.B.size())),
              c.Expected);
  }
  // A length word that claims more than the buffer holds.
  const std::string damaged = std::string("\x09\x00", 2) + "ab", shorter = varBytes("a");
  // The word claims nine bytes, but a buffer of four leaves two after it, so the value reads as
  // "ab". The other buffer is cut to three bytes and reads as "a", which makes the first one
  // greater.
  EXPECT_EQ(CompareValues(damaged.data(), shorter.data(), bftVarBytes, bftVarBytes, false, false, -1, false, 1024, 4,
                          3),
            cmpGreater);
  const std::string same = varBytes("ab");
  EXPECT_EQ(CompareValues(damaged.data(), same.data(), bftVarBytes, bftVarBytes, false, false, -1, false, 1024, 4, 4),
            cmpEqual);
}

TEST(CompareValues, Errors) {
  // Wrapping each call in a lambda lets the helper run it and hand back the number of the error it
  // raises.
  auto code = [](const std::function<void()>& f) { return foundation_test::CodeOf(f); };
  int16_t l = 0;
  double c = 0;
  int32_t i = 0;
  // Logical and currency have no common type, which is a different error from a type that cannot
  // be compared even with itself, as with 18 below.
  EXPECT_EQ(code([&] { CompareValues(&l, &c, 21, 22, false, false, -1, false, 1024); }), 30044);
  EXPECT_EQ(code([&] { CompareValues("a", "b", 18, 18, false, false, -1, false, 1024, 2, 2); }), 30047);
  EXPECT_EQ(code([&] { CompareValues(&i, &i, 30, 30, false, false, -1, false, 1024); }), 30047);
  // The same type compares fine once sizes are given; without them nothing marks the end of the
  // bytes.
  EXPECT_EQ(code([&] { CompareValues(&i, &i, bftBytes, bftBytes, false, false, -1, false, 1024); }), 30047);
  // A null pointer is accepted only together with its null flag, which is false here.
  EXPECT_EQ(code([&] { CompareValues(nullptr, &i, 7, 7, false, false, -1, false, 1024); }), 30140);
  // A locale that cannot be used has its own error for narrow text and another for wide text.
  EXPECT_EQ(code([&] { CompareValues("a", "b", 3, 3, false, false, -1, false, 0x10000); }), 30045);
  EXPECT_EQ(code([&] { CompareValues(u"a", u"b", 4, 4, false, false, -1, false, 0x10000); }), 30046);
  try {
    // Just the message is checked here; that this call throws is covered by the 30044 check at the
    // top of the test.
    CompareValues(&l, &c, 21, 22, false, false, -1, false, 1024);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Cannot compare Incompatible DataTypes: 'LOGICAL' and 'CURRENCY' - Native error: 30044");
  }
}

TEST(CompareValues, SameTypeComparisonAllocatesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Wide text at an odd address, as in a record buffer.
  Bytes odd(1);
  Bytes w = WStr(u"\u017Elu\u0165ou\u010Dk\u00FD");
  // The single leading byte pushes the text to offset 1 of an aligned block, so its two-byte
  // characters sit at odd addresses.
  odd.insert(odd.end(), w.begin(), w.end());
  // Built before counting starts, because the operand buffers are vectors and allocate. Both
  // operands of a row share a type, so no conversion to a common type is called for.
  const CmpCase cases[] = {
      {3, Str("P\xF8\xEDli\x9A"), 3, Str("p\xF8\xEDli\x9A"), true, -1, 0},
      {1, Str("abc"), 1, Str("abd"), false, 2, 0},
      {4, WStr(u"abc"), 4, WStr(u"ABC"), false, -1, 1},
      {19, Memo("abc"), 19, Memo("abd"), false, -1, 1},
      {20, WStr(u"a"), 20, WStr(u"b"), false, -1, 1},
      {7, B<int32_t>(1), 7, B<int32_t>(2), false, -1, 1},
      {8, B<int64_t>(1), 8, B<int64_t>(2), false, -1, 1},
      {11, B<uint32_t>(1), 11, B<uint32_t>(2), false, -1, 1},
      {13, B(nan), 13, B(2.0), false, -1, 0},
      {14, Ext(1), 14, Ext(2), false, -1, 1},
      {17, TS(1, 1), 17, TS(1, 2), false, -1, 1},
      {21, B<int16_t>(0), 21, B<int16_t>(1), false, -1, 1},
      {22, B(1.0), 22, B(2.0), false, -1, 1},
  };
  // The memory manager keeps its own counters, and both are summed so that a request of either
  // kind shows up even if it bypasses operator new.
  Cardinal before = MemoryManager.GetGetMemCount() + MemoryManager.GetAllocMemCount();
  gAllocations = 0;
  gCountAllocations = true;
  // A fixed array, because a vector would allocate inside the counted stretch. Results are stored
  // here and checked later, since the check macros may allocate themselves.
  int results[sizeof(cases) / sizeof(cases[0])];
  int i = 0;
  for (const CmpCase& c : cases) results[i++] = Cmp(c.t1, c.a, c.t2, c.b, c.ci, c.length);
  int oddResult = CompareValues(odd.data() + 1, odd.data() + 1, 4, 4, false, false, -1, false, 1024);
  // Counting has to stop before the first check.
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, 0);
  EXPECT_EQ(MemoryManager.GetGetMemCount() + MemoryManager.GetAllocMemCount(), before);
  i = 0;
  // Confirms that the comparisons did their work, so that a count of zero means something.
  for (const CmpCase& c : cases) EXPECT_EQ(results[i++], c.expected) << c.t1;
  EXPECT_EQ(oddResult, 0);
}

}  // namespace
