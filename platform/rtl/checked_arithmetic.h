#pragma once
// Arithmetic that raises the platform's run-time errors where C++ would
// overflow, divide by zero or produce an infinity or NaN:
//   integers: EIntOverflow "Integer overflow", EDivByZero "Division by zero";
//   floats:   EZeroDivide "Floating point division by zero",
//             EOverflow "Floating point overflow",
//             EInvalidOp "Invalid floating point operation";
//   ranges:   ERangeError "Range check error".
// Code that wraps on purpose (the engine's integer sums) uses plain
// unsigned arithmetic instead; these helpers are for code that must fail.

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/rtl/types.h"

namespace rtl {

[[noreturn]] void RaiseIntOverflow();
[[noreturn]] void RaiseDivByZero();
[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseZeroDivide();
[[noreturn]] void RaiseFloatOverflow();
[[noreturn]] void RaiseInvalidOp();

template <std::integral T>
T CheckedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <std::integral T>
T CheckedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <std::integral T>
T CheckedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

// Negation: the smallest signed value, and any non-zero unsigned value,
// have no negative.
template <std::integral T>
T CheckedNeg(T a) {
  T r;
  if (__builtin_sub_overflow(T{0}, a, &r)) RaiseIntOverflow();
  return r;
}

// Truncating division, as the platform's "div".
template <std::integral T>
T CheckedDiv(T a, T b) {
  if (b == 0) RaiseDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == -1) RaiseIntOverflow();
  }
  return a / b;
}

// Remainder with the sign of the dividend, as the platform's "mod". The
// smallest value mod -1 fails like the division it is computed with.
template <std::integral T>
T CheckedMod(T a, T b) {
  if (b == 0) RaiseDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == -1) RaiseIntOverflow();
  }
  return a % b;
}

// The value converted to To, or ERangeError when it does not fit.
template <std::integral To, std::integral From>
To CheckedCast(From v) {
  if (!std::in_range<To>(v)) RaiseRangeError();
  return static_cast<To>(v);
}

// ERangeError unless low <= v <= high.
template <std::integral T>
void RangeCheck(T v, T low, T high) {
  if (v < low || v > high) RaiseRangeError();
}

// A float result checked as the platform's FPU checks it: NaN raises
// EInvalidOp and an infinity EOverflow. Pass results computed from finite
// operands; an infinite operand is the caller's business.
template <std::floating_point T>
T CheckFloat(T r) {
  if (std::isnan(r)) RaiseInvalidOp();
  if (std::isinf(r)) RaiseFloatOverflow();
  return r;
}

template <std::floating_point T>
T CheckedFloatAdd(T a, T b) { return CheckFloat(a + b); }

template <std::floating_point T>
T CheckedFloatSub(T a, T b) { return CheckFloat(a - b); }

template <std::floating_point T>
T CheckedFloatMul(T a, T b) { return CheckFloat(a * b); }

// a / b: a zero divisor raises EZeroDivide, except 0/0 (and NaN/0), which
// is EInvalidOp.
template <std::floating_point T>
T CheckedFloatDiv(T a, T b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) RaiseInvalidOp();
    RaiseZeroDivide();
  }
  return CheckFloat(a / b);
}

// A double narrowed to Single; a finite value beyond Single's range raises
// EOverflow instead of becoming an infinity.
Single CheckedToSingle(double v);

}  // namespace rtl
