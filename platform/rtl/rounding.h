#pragma once
// The platform's float-to-integer routines. Values that have no Int64
// result (NaN, infinities, magnitudes of 2^63 and more) raise EInvalidOp
// "Invalid floating point operation", as the platform's FPU does; nothing
// here is undefined on any input.

#include "platform/rtl/types.h"

// Nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
Int64 Round(long double value);

// Integer part towards zero.
Int64 Trunc(long double value);

// Integer part towards zero, kept as a float (no range limit).
double Int(double value);
long double Int(long double value);

// value - Int(value): the fraction with the sign of the value. Non-finite
// values raise EInvalidOp (their fraction is undefined).
double Frac(double value);
long double Frac(long double value);
