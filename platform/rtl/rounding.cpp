/*
 * Converts floating-point values to Int64 or splits them, raising EInvalidOp where no result
 * exists. Round and Trunc first compute an integral value and leave the range check to ToInt64.
 */
#include "platform/rtl/rounding.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace {

[[noreturn]] void RaiseInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

// Every integral long double in [-2^63, 2^63) converts to Int64 exactly.
Int64 ToInt64(long double integral) {
  // The negated test also catches NaN, which fails both comparisons. The upper bound is exclusive
  // because 2^63 is one past the Int64 maximum.
  if (!(integral >= -0x1p63L && integral < 0x1p63L)) RaiseInvalidOp();
  return static_cast<Int64>(integral);
}

}  // namespace

Int64 Round(long double value) {
  if (!std::isfinite(value)) RaiseInvalidOp();
  // Floor makes diff non-negative for either sign: -2.5 gives -3 and 0.5, and as -3 is odd the
  // result is -2.
  long double lower = std::floor(value);
  long double diff = value - lower;  // exact: both are within one binade step
  long double result = lower;
  if (diff > 0.5L) {
    result = lower + 1;
  } else if (diff == 0.5L) {
    // Tie: pick the even neighbour.
    if (std::fmod(lower, 2.0L) != 0) result = lower + 1;
  }
  return ToInt64(result);
}

Int64 Trunc(long double value) {
  if (!std::isfinite(value)) RaiseInvalidOp();
  return ToInt64(std::trunc(value));
}

double Int(double value) { return std::trunc(value); }
long double Int(long double value) { return std::trunc(value); }

double Frac(double value) {
  if (!std::isfinite(value)) RaiseInvalidOp();
  return value - std::trunc(value);
}

long double Frac(long double value) {
  if (!std::isfinite(value)) RaiseInvalidOp();
  return value - std::trunc(value);
}
