#pragma once
// `TBcd`: the 34-byte binary-coded decimal record of BCD and FMTBCD fields.
// Byte 0 is the number of digits (Precision), byte 1 holds the sign in bit 7
// and the number of decimal places in bits 0..5, and bytes 2..33 hold the
// digits two to a byte, the first digit in the high nibble. The digits are the
// value's digits from the most significant one; the last `places` of them are
// the fraction.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/types.h"

struct TBcd {
  Byte Precision = 0;
  Byte SignSpecialPlaces = 0;
  Byte Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

// Currency (4 decimals) to BCD with the given precision and places; false
// when the value does not fit.
bool CurrToBCD(Currency Value, TBcd& Bcd, Integer Precision = 32, Integer Decimals = 4);
// BCD to Currency, rounding extra decimals half away from zero; false when
// the value is beyond Currency or the record is malformed.
bool BCDToCurr(const TBcd& Bcd, Currency& Value);
// Reads "[-+]digits[sep digits]" (blanks around it allowed); false for
// anything else or more than 64 digits.
bool TryStrToBcd(std::string_view Text, TBcd& Bcd, char DecimalSeparator = '.');
// The value as text with "." as the decimal point ("-12.5"); "0" for zero.
std::string BcdToPlainText(const TBcd& Bcd);
