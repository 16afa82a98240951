/*
 * Checks rounding and truncation at ties, around zero and at both ends of the Int64 range, where
 * the exact long double literals need a 64-bit mantissa.
 */
#include "platform/rtl/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

TEST(Rounding, RoundTiesToEven) {
  // The 0.49999999999999994 row guards against rounding by adding a half and truncating: in double
  // precision that sum becomes 1, while the right answer is 0.
  struct {
    long double in;
    Int64 out;
  } cases[] = {
      {0.5L, 0},   {1.5L, 2},   {2.5L, 2},   {3.5L, 4},    {-0.5L, 0},  {-1.5L, -2},
      {-2.5L, -2}, {2.4999L, 2}, {2.5001L, 3}, {-2.5001L, -3}, {0.0L, 0},  {1e15L + 0.5L, 1000000000000000},
      {0.49999999999999994L, 0}, {-9223372036854775808.0L, std::numeric_limits<Int64>::min()},
      {9223372036854775807.0L, std::numeric_limits<Int64>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << static_cast<double>(c.in);
  // The engine's time conversion: half a millisecond of the day.
  EXPECT_EQ(Round(0.5 * 86400000.0), 43200000);
}

TEST(Rounding, TruncTowardsZero) {
  EXPECT_EQ(Trunc(2.9L), 2);
  EXPECT_EQ(Trunc(-2.9L), -2);
  EXPECT_EQ(Trunc(-0.1L), 0);
  EXPECT_EQ(Trunc(-9223372036854775808.0L), std::numeric_limits<Int64>::min());
}

TEST(Rounding, NoInt64ResultRaisesInvalidOp) {
  // The range is lopsided: 2^63 is refused here, while -2^63 converts in the tests above.
  const long double bad[] = {std::numeric_limits<long double>::quiet_NaN(),
                             std::numeric_limits<long double>::infinity(),
                             -std::numeric_limits<long double>::infinity(), 9223372036854775808.0L,
                             -9223372036854775810.0L, 1e300L};
  for (long double v : bad) {
    EXPECT_THROW(Round(v), EInvalidOp) << static_cast<double>(v);
    EXPECT_THROW(Trunc(v), EInvalidOp) << static_cast<double>(v);
  }
  try {
    Round(std::nan(""));
    FAIL();
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message, "Invalid floating point operation");
  }
  // Just below 2^63 still has a result.
  EXPECT_EQ(Round(9223372036854775806.5L), 9223372036854775806LL);
  // A tie whose lower neighbour, 2^63 - 1, is odd, so it rounds up to 2^63 and leaves the range.
  EXPECT_THROW(Round(9223372036854775807.5L), EInvalidOp);
}

TEST(Rounding, FracAndIntKeepTheSign) {
  EXPECT_DOUBLE_EQ(Frac(2.25), 0.25);
  EXPECT_DOUBLE_EQ(Frac(-2.25), -0.25);
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
  // 1e300 is far outside Int64 but already integral, and Int returns a float without a range
  // check.
  EXPECT_DOUBLE_EQ(Int(1e300), 1e300);
  EXPECT_EQ(Frac(3.0), 0.0);
  EXPECT_THROW(Frac(std::numeric_limits<double>::infinity()), EInvalidOp);
  EXPECT_THROW(Frac(std::nan("")), EInvalidOp);
}

}  // namespace
