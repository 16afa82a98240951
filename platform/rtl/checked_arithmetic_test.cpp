/*
 * Exercises the checked helpers at the edges of their types: the last value that fits, then the
 * first that must raise. Failing cases go through ExpectRaise, which checks both the exception
 * class and its exact message; a few use EXPECT_THROW to check only the class, among them the base
 * classes that callers catch. The template arguments are written out where literals alone would
 * select another type.
 */
#include "platform/rtl/checked_arithmetic.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

using namespace rtl;

constexpr Integer MinInt = std::numeric_limits<Integer>::min();
constexpr Integer MaxInt = std::numeric_limits<Integer>::max();
constexpr Int64 MinI64 = std::numeric_limits<Int64>::min();
constexpr Int64 MaxI64 = std::numeric_limits<Int64>::max();

// Runs f and passes only if it throws E, or a class derived from it, with exactly this message. An
// exception of an unrelated type is not caught here and leaves the helper, which fails the test.
template <class E, class F>
void ExpectRaise(F f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message, message);
  }
}

TEST(CheckedArithmetic, IntegerResultsInRange) {
  EXPECT_EQ(CheckedAdd<Integer>(MaxInt - 1, 1), MaxInt);
  EXPECT_EQ(CheckedSub<Integer>(MinInt + 1, 1), MinInt);
  // The product lies 41708 above MinInt, so a multiplication close to the limit must still
  // succeed.
  EXPECT_EQ(CheckedMul<Integer>(-46341, 46340), -2147441940);
  EXPECT_EQ(CheckedNeg<Integer>(MaxInt), -MaxInt);
  // -7 / 2 is -3.5 and truncates to -3, not down to -4. The remainder follows from that: -7 - (-3
  // * 2) = -1, with the sign of the dividend.
  EXPECT_EQ(CheckedDiv<Integer>(-7, 2), -3);
  EXPECT_EQ(CheckedMod<Integer>(-7, 2), -1);
  EXPECT_EQ(CheckedMod<Integer>(7, -2), 1);
  EXPECT_EQ(CheckedAdd<Int64>(MaxI64 - 1, 1), MaxI64);
  // 3037000499 is the largest integer whose square fits in Int64; the square of 3037000500 already
  // exceeds MaxI64.
  EXPECT_EQ(CheckedMul<Int64>(3037000499LL, 3037000499LL), 9223372030926249001LL);
  EXPECT_EQ(CheckedDiv<Int64>(MinI64, 1), MinI64);
  EXPECT_EQ(CheckedDiv<Cardinal>(4000000000u, 3u), 1333333333u);
}

TEST(CheckedArithmetic, OverflowRaisesIntOverflow) {
  const char* msg = "Integer overflow";
  ExpectRaise<EIntOverflow>([] { CheckedAdd<Integer>(MaxInt, 1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedSub<Integer>(MinInt, 1); }, msg);
  // 65536 * 32768 is 2^31, exactly one more than MaxInt.
  ExpectRaise<EIntOverflow>([] { CheckedMul<Integer>(65536, 32768); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedNeg<Integer>(MinInt); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedDiv<Integer>(MinInt, -1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedMod<Integer>(MinInt, -1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedAdd<Int64>(MaxI64, 1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedSub<Int64>(MinI64, 1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedMul<Int64>(MinI64, -1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedNeg<Int64>(MinI64); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedDiv<Int64>(MinI64, -1); }, msg);
  ExpectRaise<EIntOverflow>([] { CheckedNeg<Cardinal>(1u); }, msg);
  EXPECT_EQ(CheckedNeg<Cardinal>(0u), 0u);
}

TEST(CheckedArithmetic, ZeroDivisorRaisesDivByZero) {
  ExpectRaise<EDivByZero>([] { CheckedDiv<Integer>(1, 0); }, "Division by zero");
  ExpectRaise<EDivByZero>([] { CheckedMod<Integer>(0, 0); }, "Division by zero");
  // The divisor is tested for zero before the smallest-value check, so this reports a division by
  // zero and not an overflow.
  ExpectRaise<EDivByZero>([] { CheckedDiv<Int64>(MinI64, 0); }, "Division by zero");
  ExpectRaise<EDivByZero>([] { CheckedMod<Word>(1, 0); }, "Division by zero");
  // The families the callers catch by.
  EXPECT_THROW(CheckedDiv<Integer>(1, 0), EIntError);
}

TEST(CheckedArithmetic, RangeChecks) {
  EXPECT_EQ(CheckedCast<Word>(65535), 65535);
  EXPECT_EQ(CheckedCast<Integer>(Int64{MinInt}), MinInt);
  ExpectRaise<ERangeError>([] { CheckedCast<Word>(65536); }, "Range check error");
  // The check compares mathematical values, so -1 is refused instead of being converted to
  // 4294967295.
  ExpectRaise<ERangeError>([] { CheckedCast<Cardinal>(-1); }, "Range check error");
  ExpectRaise<ERangeError>([] { CheckedCast<Integer>(Int64{MaxInt} + 1); }, "Range check error");
  // Both bounds are inclusive. RangeCheck returns nothing, so passing means simply that no
  // exception leaves this line.
  RangeCheck(100, 1, 100);
  ExpectRaise<ERangeError>([] { RangeCheck(101, 1, 100); }, "Range check error");
  ExpectRaise<ERangeError>([] { RangeCheck(0, 1, 100); }, "Range check error");
}

TEST(CheckedArithmetic, FloatFaultsRaiseLikeTheFpu) {
  EXPECT_DOUBLE_EQ(CheckedFloatDiv(1.0, 4.0), 0.25);
  EXPECT_DOUBLE_EQ(CheckedFloatMul(1e150, 1e150), 1e300);
  ExpectRaise<EZeroDivide>([] { CheckedFloatDiv(1.0, 0.0); }, "Floating point division by zero");
  // -0.0 compares equal to 0, so the sign of a zero divisor makes no difference.
  ExpectRaise<EZeroDivide>([] { CheckedFloatDiv(-1.0, -0.0); }, "Floating point division by zero");
  ExpectRaise<EInvalidOp>([] { CheckedFloatDiv(0.0, 0.0); }, "Invalid floating point operation");
  ExpectRaise<EOverflow>([] { CheckedFloatMul(1e200, 1e200); }, "Floating point overflow");
  // The divisor is tiny but not zero, so the quotient of 1e600 is computed, becomes an infinity
  // and is reported as an overflow.
  ExpectRaise<EOverflow>([] { CheckedFloatDiv(1e300, 1e-300); }, "Floating point overflow");
  ExpectRaise<EOverflow>([] { CheckedFloatAdd(1.7e308, 1.7e308); }, "Floating point overflow");
  ExpectRaise<EInvalidOp>([] { CheckFloat(std::numeric_limits<double>::quiet_NaN()); },
                          "Invalid floating point operation");
  EXPECT_THROW(CheckedFloatDiv(1.0L, 0.0L), EMathError);
}

TEST(CheckedArithmetic, NarrowingToSingle) {
  EXPECT_EQ(CheckedToSingle(1.5), 1.5f);
  EXPECT_EQ(CheckedToSingle(3.4028234663852886e38), std::numeric_limits<float>::max());
  // Rounds down to the largest Single rather than up to infinity.
  EXPECT_EQ(CheckedToSingle(0x1.fffffefp127), std::numeric_limits<float>::max());
  // This is the midpoint between the largest Single and 2^128, where rounding to even would go up
  // to infinity; it is the first value refused.
  EXPECT_THROW(CheckedToSingle(0x1.ffffffp127), EOverflow);
  EXPECT_THROW(CheckedToSingle(-1e39), EOverflow);
}

}  // namespace
