/*
 * Converts between Currency, decimal text and TBcd records, using a plain digit string or a scaled
 * integer as the step in between. The two writers build a digit string and store it through
 * SetDigit; the two readers fetch digits through Digit and split them into whole and fraction at
 * Precision minus places. Conversions that can fail return false and leave it to the caller to
 * raise an error. No state is shared beyond the record passed in.
 */
#include "platform/db/bcd.h"

#include <string>

namespace {

int Digit(const TBcd& b, int i) {
  const Byte v = b.Fraction[i / 2];
  return i % 2 == 0 ? v >> 4 : v & 0x0F;
}

// Replaces one nibble and keeps its neighbour, so digits can be written in any order. The caller
// must pass i in 0..63 and d in 0..9, since neither is checked here.
void SetDigit(TBcd& b, int i, int d) {
  Byte& v = b.Fraction[i / 2];
  if (i % 2 == 0) v = static_cast<Byte>((v & 0x0F) | (d << 4));
  else v = static_cast<Byte>((v & 0xF0) | d);
}

}  // namespace

// A bad Precision or Decimals leaves Bcd untouched, but a value with too many digits returns false
// with Bcd already reset to an empty record.
bool CurrToBCD(Currency Value, TBcd& Bcd, Integer Precision, Integer Decimals) {
  if (Precision < 1 || Precision > 64 || Decimals < 0 || Decimals > Precision) return false;
  Bcd = TBcd{};
  const bool negative = Value < 0;
  // Work on the magnitude as unsigned so that the minimum Int64 has one.
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  // The value has 4 decimals; scale to the wanted number of places.
  int places = 4;
  while (places > Decimals) {
    const uint64_t rest = mag % 10;
    mag /= 10;
    if (rest >= 5) ++mag;
    --places;
  }
  std::string digits = std::to_string(mag);
  while (places < Decimals) {
    digits.push_back('0');
    ++places;
  }
  // At least one integer digit before the places.
  while (static_cast<int>(digits.size()) < Decimals + 1) digits.insert(digits.begin(), '0');
  // The padding above can add a zero that the precision has no room for: 0.5 with Precision 4 and
  // Decimals 4 arrives as "05000", loses one zero and fits as "5000".
  if (static_cast<int>(digits.size()) > Precision) {
    // Leading zeros can go; significant digits cannot.
    std::size_t z = 0;
    while (z < digits.size() && digits[z] == '0' &&
           static_cast<int>(digits.size() - z) > Precision)
      ++z;
    digits.erase(0, z);
    if (static_cast<int>(digits.size()) > Precision) return false;
  }
  Bcd.Precision = static_cast<Byte>(digits.size());
  // The sign is dropped when the scaled magnitude is zero, so no negative zero is stored.
  Bcd.SignSpecialPlaces = static_cast<Byte>((negative && mag != 0 ? 0x80 : 0) | Decimals);
  for (std::size_t i = 0; i < digits.size(); ++i) SetDigit(Bcd, static_cast<int>(i), digits[i] - '0');
  return true;
}

bool BCDToCurr(const TBcd& Bcd, Currency& Value) {
  const int prec = Bcd.Precision;
  const int places = Bcd.SignSpecialPlaces & 0x3F;
  if (prec > 64 || places > prec) return false;
  // Integer digits, then up to four decimals, the fifth decides rounding.
  __int128 acc = 0;
  for (int i = 0; i < prec - places; ++i) {
    const int d = Digit(Bcd, i);
    if (d > 9) return false;
    acc = acc * 10 + d;
    // Stops long before 64 digits could overflow the 128-bit accumulator. The limit is loose by
    // one because the exact bounds are tested at the end.
    if (acc > (static_cast<__int128>(INT64_MAX) / 10000 + 1)) return false;
  }
  for (int k = 0; k < 4; ++k) {
    const int i = prec - places + k;
    int d = 0;
    if (k < places) d = Digit(Bcd, i);
    if (d > 9) return false;
    acc = acc * 10 + d;
  }
  // acc is still the magnitude here, so a half moves away from zero for both signs: 1.23455 gives
  // 12345, the fifth decimal makes it 12346, and -1.23455 ends as -12346.
  if (places > 4 && Digit(Bcd, prec - places + 4) >= 5) ++acc;
  const bool negative = (Bcd.SignSpecialPlaces & 0x80) != 0;
  if (negative) acc = -acc;
  if (acc > INT64_MAX || acc < INT64_MIN) return false;
  Value = static_cast<Currency>(acc);
  return true;
}

std::string BcdToPlainText(const TBcd& Bcd) {
  const int prec = Bcd.Precision;
  const int places = Bcd.SignSpecialPlaces & 0x3F;
  std::string whole, frac;
  for (int i = 0; i < prec && i < 64; ++i) {
    const char c = static_cast<char>('0' + Digit(Bcd, i));
    if (i < prec - places) whole.push_back(c);
    else frac.push_back(c);
  }
  std::size_t z = 0;
  while (z + 1 < whole.size() && whole[z] == '0') ++z;
  whole.erase(0, z);
  if (whole.empty()) whole = "0";
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = whole;
  if (!frac.empty()) out += "." + frac;
  if ((Bcd.SignSpecialPlaces & 0x80) && out != "0") out.insert(out.begin(), '-');
  return out;
}

bool TryStrToBcd(std::string_view Text, TBcd& Bcd, char DecimalSeparator) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  std::string whole, frac;
  bool inFrac = false;
  for (char c : Text) {
    if (c == DecimalSeparator && !inFrac) {
      inFrac = true;
    } else if (c >= '0' && c <= '9') {
      (inFrac ? frac : whole).push_back(c);
    } else {
      return false;
    }
  }
  if (whole.empty() && frac.empty()) return false;
  std::size_t z = 0;
  while (z + 1 < whole.size() && whole[z] == '0') ++z;
  whole.erase(0, z);
  // ".5" is stored as the digits "05" with Precision 2 and one decimal place.
  if (whole.empty()) whole = "0";
  const std::string digits = whole + frac;
  if (digits.size() > 64 || frac.size() > 63) return false;
  Bcd = TBcd{};
  Bcd.Precision = static_cast<Byte>(digits.size());
  bool zero = true;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    SetDigit(Bcd, static_cast<int>(i), digits[i] - '0');
    if (digits[i] != '0') zero = false;
  }
  Bcd.SignSpecialPlaces = static_cast<Byte>((negative && !zero ? 0x80 : 0) | frac.size());
  return true;
}
