/*
 * Implements how Variant values are copied, converted, compared, combined and kept in arrays. The
 * conversion helpers switch on the type tag and read the payload through VariantAccess; the As
 * methods, VarAsType and the operators are built on them. Integers, Booleans and Currency share
 * the integer payload, while floats and dates use the double. Binary operators go through Arith
 * and comparisons through VarCompareValue; both refuse arrays first, settle Null next and only
 * then bring the operands to a common form. A conversion that has no rule raises EVariantError,
 * and number text follows the decimal separator in FormatSettings.
 */
#include "platform/rtl/variant.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/rtl/checked_arithmetic.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/variant_access.h"

// Boolean and Currency are left out although they use the integer payload too: True must become -1
// and Currency is scaled by 10000, so callers treat them on their own.
bool VarTypeIsInteger(Word t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}
// A date counts as a float because it is stored as a double of days.
bool VarTypeIsFloat(Word t) { return t == varSingle || t == varDouble || t == varDate; }

namespace {

using VA = VariantAccess;

// ------------------------------------------------------------ text helpers

// Integer text, after trimming ("$" hex allowed).
bool ParseInt64(std::string_view s, Int64& out) { return TryStrToInt64(Trim(s), out); }

// Float text with the locale's decimal separator.
bool ParseFloat(std::string_view s, double& out) {
  return TryStrToFloat(s, out, FormatSettings().DecimalSeparator);
}

// Leaves value untouched when the text is neither word, so callers may read it only after a true
// result.
bool IsBooleanWord(std::string_view s, bool& value) {
  const std::string w = Trim(s);
  if (SameText(w, "True")) return value = true, true;
  if (SameText(w, "False")) return value = false, true;
  return false;
}

// --------------------------------------------------------------- errors

[[noreturn]] void CastError(Word from, Word to) {
  throw EVariantError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                      VarTypeAsText(to) + ")");
}

[[noreturn]] void OverflowError(Word from, Word to) {
  throw EVariantError("Arithmetic overflow converting variant of type (" + VarTypeAsText(from) + ") into type (" +
                      VarTypeAsText(to) + ")");
}

[[noreturn]] void InvalidOp() { throw EVariantError("Invalid variant operation"); }
[[noreturn]] void NotArray() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void BadIndex() { throw EVariantError("Variant or safe array index out of bounds"); }

// ------------------------------------------------------------ categories

bool IsStrKind(Word t) { return t == varString || t == varOleStr; }

// Only for the two text kinds: whatever is not varString is read as wide text.
AnsiString StrOf(const Variant& v) {
  return VA::Type(v) == varString ? VA::Str(v) : WideToAnsi(VA::WStr(v));
}

Int64 RoundCurrencyToInt(Currency c) {
  // Rounds halves to the even neighbour. Division truncates towards zero, so r has the sign of c:
  // 25000 (2.5) gives q = 2, r = 5000 and stays 2, 35000 (3.5) gives q = 3 and goes to 4, and
  // -35000 goes to -4.
  Int64 q = c / CurrencyScale, r = c % CurrencyScale;
  if (r > CurrencyScale / 2 || (r == CurrencyScale / 2 && (q & 1))) ++q;
  if (r < -CurrencyScale / 2 || (r == -CurrencyScale / 2 && (q & 1))) --q;
  return q;
}

// A float rounded to Int64 for the target type, or the overflow error.
Int64 FloatToInt(double d, Word from, Word to) {
  // The range test is negated so that NaN, which fails every comparison, ends in the overflow
  // error instead of reaching Round.
  if (!(d > -9223372036854775808.5 && d < 9223372036854775808.0)) OverflowError(from, to);
  return Round(d);
}

// Int64 of any convertible value; `to` names the target in messages.
Int64 ToInt64(const Variant& v, Word to) {
  const Word t = VA::Type(v);
  if (VarTypeIsInteger(t)) return VA::Int(v);
  switch (t) {
    case varEmpty:
      return 0;
    case varBoolean:
      return VA::Int(v) ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate:
      return FloatToInt(VA::Dbl(v), t, to);
    case varCurrency:
      return RoundCurrencyToInt(VA::Int(v));
    case varString:
    case varOleStr: {
      const AnsiString s = StrOf(v);
      Int64 i;
      // Integer text is tried first because a double would lose digits: 9007199254740993 would
      // turn into 9007199254740992. Text such as a decimal fraction goes on to the float parse and
      // is rounded.
      if (ParseInt64(s, i)) return i;
      double d;
      if (ParseFloat(s, d)) return FloatToInt(d, t, to);
      bool b;
      if (IsBooleanWord(s, b)) return b ? -1 : 0;
      CastError(t, to);
    }
    // Null, arrays and kinds without a numeric reading end here, so callers that give Null a
    // meaning must deal with it before they convert.
    default:
      CastError(t, to);
  }
}

double ToDouble(const Variant& v, Word to) {
  const Word t = VA::Type(v);
  if (VarTypeIsInteger(t)) return static_cast<double>(VA::Int(v));
  switch (t) {
    case varEmpty:
      return 0;
    case varBoolean:
      return VA::Int(v) ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate:
      return VA::Dbl(v);
    case varCurrency:
      return static_cast<double>(VA::Int(v)) / CurrencyScale;
    case varString:
    case varOleStr: {
      const AnsiString s = StrOf(v);
      double d;
      // The order is the reverse of ToInt64: the result is a double anyway, so the integer parse
      // is needed only for text the float parse refuses.
      if (ParseFloat(s, d)) return d;
      Int64 i;
      if (ParseInt64(s, i)) return static_cast<double>(i);  // "$1F"
      bool b;
      if (IsBooleanWord(s, b)) return b ? -1 : 0;
      CastError(t, to);
    }
    default:
      CastError(t, to);
  }
}

Currency ToCurrency(const Variant& v) {
  const Word t = VA::Type(v);
  if (VarTypeIsInteger(t) || t == varBoolean || t == varEmpty) {
    Int64 i = ToInt64(v, varCurrency);
    Int64 r;
    // Scaling can overflow long before the integer does: 922337203685477 still fits after the
    // factor 10000, 922337203685478 does not.
    if (__builtin_mul_overflow(i, CurrencyScale, &r)) OverflowError(t, varCurrency);
    return r;
  }
  if (t == varCurrency) return VA::Int(v);
  if (IsStrKind(t)) {
    Currency c;
    if (TryStrToCurr(Trim(StrOf(v)), c, FormatSettings().DecimalSeparator)) return c;  // exact, no double
  }
  const double d = ToDouble(v, varCurrency);
  // A double has 53 significant bits and the factor 10000 needs 10 (it is 625 times 16), so the
  // product fits the 64-bit mantissa of the x87 long double and is rounded only once, by Round.
  const long double scaled = static_cast<long double>(d) * CurrencyScale;
  if (!(scaled > -9223372036854775808.5L && scaled < 9223372036854775808.0L)) OverflowError(t, varCurrency);
  return Round(scaled);
}

bool ToBoolean(const Variant& v) {
  const Word t = VA::Type(v);
  // The scaled Currency payload can be tested as it is: 0.0001 is stored as 1 and counts as true.
  if (VarTypeIsInteger(t) || t == varBoolean || t == varCurrency) return VA::Int(v) != 0;
  switch (t) {
    case varEmpty:
      return false;
    case varSingle:
    case varDouble:
    case varDate:
      return VA::Dbl(v) != 0;
    case varString:
    case varOleStr: {
      const AnsiString s = StrOf(v);
      bool b;
      if (IsBooleanWord(s, b)) return b;
      double d;
      if (ParseFloat(s, d)) return d != 0;
      Int64 i;
      if (ParseInt64(s, i)) return i != 0;
      CastError(t, varBoolean);
    }
    default:
      CastError(t, varBoolean);
  }
}

TDateTime ToDateTime(const Variant& v) {
  const Word t = VA::Type(v);
  if (IsStrKind(t)) {
    const AnsiString s = StrOf(v);
    TDateTime d;
    if (TryStrToDateTime(s, d)) return d;
  }
  // Text that is not a date is still tried as a number here and then means a count of days. Kinds
  // that cannot be converted raise the cast error, with Date as the target.
  return ToDouble(v, varDate);
}

AnsiString ToAnsiString(const Variant& v, Word to) {
  const Word t = VA::Type(v);
  if (VarTypeIsInteger(t)) return IntToStr(VA::Int(v));
  switch (t) {
    case varEmpty:
      return AnsiString();
    case varBoolean:
      return VA::Int(v) ? "True" : "False";
    case varSingle:
      // The digits follow the precision of the kind: 0.1 held as a single would read
      // 0.100000001490116 with 15 digits, but reads 0.1 with 7.
      return FloatToStrGeneral(VA::Dbl(v), 7, FormatSettings().DecimalSeparator);
    case varDouble:
      return FloatToStrGeneral(VA::Dbl(v), 15, FormatSettings().DecimalSeparator);
    case varDate:
      return DateTimeToStr(VA::Dbl(v));
    case varCurrency:
      return CurrToStr(VA::Int(v));
    case varString:
      return VA::Str(v);
    case varOleStr:
      return WideToAnsi(VA::WStr(v));
    default:
      CastError(t, to);
  }
}

// The integer range of each integer kind.
bool IntFits(Int64 i, Word kind) {
  switch (kind) {
    case varShortInt: return i >= -128 && i <= 127;
    case varByte: return i >= 0 && i <= 255;
    case varSmallint: return i >= -32768 && i <= 32767;
    case varWord: return i >= 0 && i <= 65535;
    case varInteger: return i >= std::numeric_limits<Integer>::min() && i <= std::numeric_limits<Integer>::max();
    case varLongWord: return i >= 0 && i <= std::numeric_limits<Cardinal>::max();
    // Int64 needs no check, and neither does a kind that is not an integer.
    default: return true;
  }
}

// The kinds that conversion, comparison and arithmetic accept. Error, Dispatch, Unknown and arrays
// are not among them; Null is, so callers have to settle Null separately.
bool SimpleType(Word t) {
  return t == varEmpty || t == varNull || VarTypeIsInteger(t) || VarTypeIsFloat(t) || t == varCurrency || IsStrKind(t) ||
         t == varBoolean || t == varVariant;
}

}  // namespace

// ------------------------------------------------------------------ Variant

Variant::Variant(const Variant& other)
    : FType(other.FType), FInt(other.FInt), FDouble(other.FDouble), FStr(other.FStr), FWStr(other.FWStr) {
  // The array is copied element by element, so a change through one Variant does not show in the
  // other.
  if (other.FArray) FArray = std::make_unique<TVarArray>(*other.FArray);
}

Variant::Variant(Variant&& other) noexcept
    : FType(other.FType),
      FInt(other.FInt),
      FDouble(other.FDouble),
      FStr(std::move(other.FStr)),
      FWStr(std::move(other.FWStr)),
      FArray(std::move(other.FArray)) {
  // The source gives up its array and perhaps its text, so its tag must no longer claim them; it
  // is left Empty.
  other.FType = varEmpty;
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  // A value without wide text or an array is set in place (one string copy,
  // which keeps its own capacity, is all that may fail): values set again
  // and again, as parameters are, allocate nothing.
  if (!other.FArray && other.FWStr.empty() && FWStr.empty()) {
    // The string goes first because it is the one step that can fail, and the tag and numbers are
    // then still the old ones. FWStr is not written on this path, which works only because the
    // condition found it empty on both sides.
    if (!other.FStr.empty())
      FStr = other.FStr;
    else
      FStr.clear();
    FArray.reset();
    FType = other.FType;
    FInt = other.FInt;
    FDouble = other.FDouble;
    return *this;
  }
  // All allocation happens in the copy, so a failure leaves the target as it was.
  Variant copy(other);
  *this = std::move(copy);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    FType = other.FType;
    FInt = other.FInt;
    FDouble = other.FDouble;
    // Most values hold no text and no array: nothing to hand over then.
    if (!FStr.empty() || !other.FStr.empty()) FStr = std::move(other.FStr);
    if (!FWStr.empty() || !other.FWStr.empty()) FWStr = std::move(other.FWStr);
    if (FArray || other.FArray) FArray = std::move(other.FArray);
    other.FType = varEmpty;
  }
  return *this;
}

Variant::~Variant() = default;

Variant::Variant(unsigned long v) : FType(varInt64) {
  FInt = rtl::CheckedCast<Int64>(v);
}

Variant::Variant(unsigned long long v) : FType(varInt64) {
  FInt = rtl::CheckedCast<Int64>(v);
}

Variant Variant::FromCurrency(Currency v) { return VA::Make(varCurrency, v, 0); }
Variant Variant::FromDateTime(TDateTime v) { return VA::Make(varDate, 0, v); }
Variant Variant::FromError(Integer code) { return VA::Make(varError, code, 0); }
Variant Variant::MakeNull() { return VA::Make(varNull, 0, 0); }

Integer Variant::AsInteger() const {
  const Int64 i = ToInt64(*this, varInteger);
  // A second range check: 3000000000 passes ToInt64 but does not fit an Integer.
  if (!IntFits(i, varInteger)) OverflowError(FType, varInteger);
  return static_cast<Integer>(i);
}

Int64 Variant::AsInt64() const { return ToInt64(*this, varInt64); }
double Variant::AsDouble() const { return ToDouble(*this, varDouble); }
Currency Variant::AsCurrency() const { return ToCurrency(*this); }
bool Variant::AsBoolean() const { return ToBoolean(*this); }
TDateTime Variant::AsDateTime() const { return ToDateTime(*this); }
AnsiString Variant::AsString() const { return ToAnsiString(*this, varString); }

WideString Variant::AsWideString() const {
  // Wide text is returned directly, as a detour through the ANSI code page would lose characters
  // that page lacks.
  if (FType == varOleStr) return FWStr;
  return AnsiToWide(ToAnsiString(*this, varOleStr));
}

Variant& Variant::operator[](Integer index) {
  if (!FArray) NotArray();
  // Computed in 64 bits because the difference may not fit an Integer, for example index
  // 2147483647 with low bound -1.
  const Int64 i = static_cast<Int64>(index) - FArray->LowBound;
  if (i < 0 || i >= static_cast<Int64>(FArray->Items.size())) BadIndex();
  return FArray->Items[static_cast<size_t>(i)];
}

const Variant& Variant::operator[](Integer index) const { return const_cast<Variant&>(*this)[index]; }

// ------------------------------------------------------------ free functions

Word VarType(const Variant& v) { return v.VType(); }
bool VarIsNull(const Variant& v) { return v.VType() == varNull; }
bool VarIsEmpty(const Variant& v) { return v.VType() == varEmpty; }
bool VarIsArray(const Variant& v) { return (v.VType() & varArray) != 0; }
Variant Null() { return Variant::MakeNull(); }
Variant Unassigned() { return Variant(); }
Variant VarFromDateTime(TDateTime v) { return Variant::FromDateTime(v); }
Variant VarFromCurrency(Currency v) { return Variant::FromCurrency(v); }
Variant VarAsError(Integer code) { return Variant::FromError(code); }

std::string VarTypeAsText(Word varType) {
  // The array bit is masked off before the recursive call, which then names the element kind, as
  // in "Array Integer".
  if (varType & varArray) return "Array " + VarTypeAsText(varType & varTypeMask);
  switch (varType) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    default: {
      char buf[8];
      // A Word prints as at most four hex digits, so with the dollar sign and the terminator the
      // text takes 6 of the 8 bytes.
      std::snprintf(buf, sizeof buf, "$%.4X", static_cast<unsigned>(varType));
      return buf;
    }
  }
}

Variant VarAsType(const Variant& v, Word varType) {
  const Word t = v.VType();
  // The order of these checks sets the rules: an unchanged kind passes even for Null and arrays, a
  // target of Empty or Null discards any value, and only then is a Null or array source refused.
  if (t == varType || varType == varVariant) return v;
  if (varType == varEmpty) return Variant();
  if (varType == varNull) return Null();
  if (t == varNull || (t & varArray) || !SimpleType(t)) CastError(t, varType);
  if (VarTypeIsInteger(varType)) {
    const Int64 i = ToInt64(v, varType);
    // ToInt64 guards only the 64-bit range, so 300 reaches this line and is refused for a Byte, as
    // is True, which arrives as -1.
    if (!IntFits(i, varType)) OverflowError(t, varType);
    return VA::Make(varType, i, 0);
  }
  switch (varType) {
    case varSingle: {
      const double d = ToDouble(v, varSingle);
      // The limit lies halfway between the largest float and 2 to the power 128; from there on the
      // cast would round to infinity. Values that are already infinite or NaN pass unchanged.
      if (std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp127) OverflowError(t, varSingle);
      return Variant(static_cast<float>(d));
    }
    case varDouble:
      return Variant(ToDouble(v, varDouble));
    case varDate:
      return Variant::FromDateTime(ToDateTime(v));
    case varCurrency:
      return Variant::FromCurrency(ToCurrency(v));
    case varBoolean:
      return Variant(ToBoolean(v));
    case varString:
      return Variant(ToAnsiString(v, varString));
    case varOleStr:
      return Variant(v.AsWideString());
    default:
      CastError(t, varType);
  }
}

// Null becomes empty text here, whereas AsString alone would raise the cast error for it.
AnsiString VarToStr(const Variant& v) { return VarIsNull(v) ? AnsiString() : v.AsString(); }
WideString VarToWideStr(const Variant& v) { return VarIsNull(v) ? WideString() : v.AsWideString(); }

Variant VarArrayCreate(Integer low, Integer high, Word varType) {
  // Counted in 64 bits so that extreme bounds cannot overflow. A high bound one below the low
  // bound gives 0, which is a valid empty array.
  const Int64 count = static_cast<Int64>(high) - low + 1;
  if (count < 0 || count > (Int64{1} << 28) || varType == varEmpty || varType == varNull || !SimpleType(varType))
    throw EVariantError("Error creating variant or safe array");
  auto a = std::make_unique<TVarArray>();
  a->LowBound = low;
  a->ElementType = varType;
  Variant init;
  // Text kinds are set apart because converting 0 would fill the array with "0" instead of empty
  // text. Elements of kind Variant start as Empty.
  if (varType == varString) init = Variant(AnsiString());
  else if (varType == varOleStr) init = Variant(WideString());
  else if (varType != varVariant) init = VarAsType(Variant(0), varType);
  a->Items.assign(static_cast<size_t>(count), init);
  return VA::MakeArray(std::move(a));
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  auto a = std::make_unique<TVarArray>();
  a->Items = values;
  return VA::MakeArray(std::move(a));
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

// Arrays have a single dimension, which is why the two bound functions accept only dim 1.
Integer VarArrayDimCount(const Variant& v) { return VarIsArray(v) ? 1 : 0; }

Integer VarArrayLowBound(const Variant& v, Integer dim) {
  const TVarArray* a = VA::Array(v);
  if (!a) NotArray();
  if (dim != 1) BadIndex();
  return a->LowBound;
}

Integer VarArrayHighBound(const Variant& v, Integer dim) {
  const TVarArray* a = VA::Array(v);
  if (!a) NotArray();
  if (dim != 1) BadIndex();
  // An empty array yields one less than its low bound, so a loop from low to high does not run.
  return static_cast<Integer>(a->LowBound + static_cast<Int64>(a->Items.size()) - 1);
}

Variant VarArrayGet(const Variant& v, Integer index) { return v[index]; }

void VarArrayPut(Variant& v, const Variant& value, Integer index) {
  Variant& slot = v[index];
  // The indexing above has already raised an error if v is no array, so the array pointer can be
  // followed here.
  const Word element = VA::Array(v)->ElementType;
  // A typed array keeps its element kind by converting each value first; when that fails, the slot
  // still holds its old value.
  slot = element == varVariant ? value : VarAsType(value, element);
}

// --------------------------------------------------------------- comparison

namespace {

template <class T>
TVariantRelationship Relate(const T& a, const T& b) {
  return a < b ? vrLessThan : (b < a ? vrGreaterThan : vrEqual);
}

TVariantRelationship RelateInt(int c) { return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual); }

// The zero value of a kind, standing in for Empty.
Variant ZeroOf(Word t) {
  // Must not return Empty for any kind, or VarCompareValue, which calls itself with this value,
  // would not end.
  if (t == varString) return Variant(AnsiString());
  if (t == varOleStr) return Variant(WideString());
  if (t == varBoolean) return Variant(false);
  if (t == varCurrency) return Variant::FromCurrency(0);
  if (t == varDate) return Variant::FromDateTime(0);
  return Variant(0);
}

bool IsExactKind(Word t) { return VarTypeIsInteger(t) || t == varBoolean || t == varEmpty; }

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  const Word ta = a.VType(), tb = b.VType();
  if ((ta & varArray) || (tb & varArray)) InvalidOp();
  // Null equals only Null. Against anything else the answer is vrNotEqual, which makes each of the
  // ordering operators false.
  if (ta == varNull || tb == varNull) return ta == tb ? vrEqual : vrNotEqual;
  if (ta == varEmpty && tb == varEmpty) return vrEqual;
  // Empty takes the zero of the other side's kind, so it equals 0, False and empty text alike.
  if (ta == varEmpty) return VarCompareValue(ZeroOf(tb), b);
  if (tb == varEmpty) return VarCompareValue(a, ZeroOf(ta));
  if (!SimpleType(ta) || !SimpleType(tb)) InvalidOp();

  if (IsStrKind(ta) && IsStrKind(tb)) {
    if (ta == varString && tb == varString) return RelateInt(AnsiCompareStr(VA::Str(a), VA::Str(b)));
    return RelateInt(WideCompareStr(a.AsWideString(), b.AsWideString()));
  }
  if (ta == varBoolean && tb == varBoolean) return Relate(VA::Int(a), VA::Int(b));  // False < True
  // Against text the Boolean stays a Boolean, so "1" equals True. Against a number it counts as -1
  // further down, so True is less than 1.
  if (ta == varBoolean && IsStrKind(tb)) return Relate(VA::Int(a) != 0, ToBoolean(b));
  if (tb == varBoolean && IsStrKind(ta)) return Relate(ToBoolean(a), VA::Int(b) != 0);
  if (ta == varDate && IsStrKind(tb)) return Relate(VA::Dbl(a), ToDateTime(b));
  if (tb == varDate && IsStrKind(ta)) return Relate(ToDateTime(a), VA::Dbl(b));
  if (ta == varCurrency && tb == varCurrency) return Relate(VA::Int(a), VA::Int(b));
  if (IsExactKind(ta) && IsExactKind(tb)) return Relate(ToInt64(a, varInt64), ToInt64(b, varInt64));
  // Mixed numbers (and a number with text): in long double, which holds
  // every Int64 and every double exactly.
  auto wide = [](const Variant& v) -> long double {
    const Word t = v.VType();
    if (IsExactKind(t)) return static_cast<long double>(ToInt64(v, varDouble));
    if (t == varCurrency) return static_cast<long double>(VA::Int(v)) / CurrencyScale;
    return ToDouble(v, varDouble);
  };
  return Relate(wide(a), wide(b));
}

bool VarSameValue(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }
bool operator<(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrLessThan; }
bool operator>(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrGreaterThan; }

bool operator<=(const Variant& a, const Variant& b) {
  // Spelled out instead of negating the opposite operator, because vrNotEqual, the answer for Null
  // against a value, would then count as true.
  const TVariantRelationship r = VarCompareValue(a, b);
  return r == vrLessThan || r == vrEqual;
}

bool operator>=(const Variant& a, const Variant& b) {
  const TVariantRelationship r = VarCompareValue(a, b);
  return r == vrGreaterThan || r == vrEqual;
}

// --------------------------------------------------------------- arithmetic

namespace {

enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor };

// Operands that ask for a 64-bit result; the others give an Integer when it
// holds the result.
bool Is32BitKind(Word t) { return t != varInt64 && t != varLongWord; }

// A text operand read as the number it holds: an integer when it is one,
// otherwise a Double.
Variant NumberOfText(const Variant& v) {
  const AnsiString s = StrOf(v);
  Int64 i;
  if (ParseInt64(s, i)) return IntFits(i, varInteger) ? Variant(static_cast<int>(i)) : Variant(i);
  return Variant(ToDouble(v, varDouble));
}

Variant IntResult(Int64 r, Word ta, Word tb) {
  // Two Integers of 2000000000 add up to 4000000000 and so give an Int64, while an Int64 operand
  // makes the result Int64 however small it is.
  if (Is32BitKind(ta) && Is32BitKind(tb) && IntFits(r, varInteger)) return Variant(static_cast<int>(r));
  return Variant(r);
}

// Takes its operands by value because text is replaced by the number it holds; ta and tb must be
// read again whenever a or b changes.
Variant Arith(Variant a, Variant b, Op op) {
  Word ta = a.VType(), tb = b.VType();
  if ((ta & varArray) || (tb & varArray)) InvalidOp();
  if (ta == varNull || tb == varNull) return Null();
  if (!SimpleType(ta) || !SimpleType(tb)) InvalidOp();

  // Joins only when each side is text or Empty and at least one is text: "1" + "2" is "12", but
  // "1" + 2 goes on as numbers and gives 3, and two Empty operands add up to 0.
  if (op == Op::Add && (IsStrKind(ta) || ta == varEmpty) && (IsStrKind(tb) || tb == varEmpty) &&
      (IsStrKind(ta) || IsStrKind(tb))) {
    if (ta == varOleStr || tb == varOleStr) return Variant(a.AsWideString() + b.AsWideString());
    return Variant(a.AsString() + b.AsString());
  }
  if (IsStrKind(ta)) a = NumberOfText(a), ta = a.VType();
  if (IsStrKind(tb)) b = NumberOfText(b), tb = b.VType();

  // Logic and integer division work on integers (Booleans stay Boolean).
  if (op == Op::And || op == Op::Or || op == Op::Xor) {
    // Two Booleans are combined logically. With a number on one side True is -1, all bits set, so
    // True and 6 gives 6.
    if (ta == varBoolean && tb == varBoolean) {
      const bool x = VA::Int(a) != 0, y = VA::Int(b) != 0;
      return Variant(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
    }
    const Int64 x = ToInt64(a, varInt64), y = ToInt64(b, varInt64);
    const Int64 r = op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y);
    return IntResult(r, ta, tb);
  }
  if (op == Op::IntDiv || op == Op::Mod) {
    const Int64 x = ToInt64(a, varInt64), y = ToInt64(b, varInt64);
    // Fractions are gone by now, as both operands were rounded to Int64 first: 7.6 divided by 2 is
    // 8 by 2. The checked helpers are used because a zero divisor, or the least Int64 divided by
    // -1, is undefined in plain C++.
    const Int64 r = op == Op::IntDiv ? rtl::CheckedDiv(x, y) : rtl::CheckedMod(x, y);
    return IntResult(r, ta, tb);
  }
  if (op == Op::Div) {
    // Gives a float even where the operands divide evenly or are Currency, so 6 / 3 is not an
    // Integer.
    return Variant(rtl::CheckedFloatDiv(ToDouble(a, varDouble), ToDouble(b, varDouble)));
  }

  if (IsExactKind(ta) && IsExactKind(tb)) {
    const Int64 x = ToInt64(a, varInt64), y = ToInt64(b, varInt64);
    Int64 r;
    // The builtins report overflow where plain signed arithmetic would be undefined; r is used
    // only when they report none.
    bool overflow = op == Op::Add   ? __builtin_add_overflow(x, y, &r)
                    : op == Op::Sub ? __builtin_sub_overflow(x, y, &r)
                                    : __builtin_mul_overflow(x, y, &r);
    if (!overflow) return IntResult(r, ta, tb);
    // Beyond Int64: the platform widens to a float.
    const double dx = static_cast<double>(x), dy = static_cast<double>(y);
    return Variant(op == Op::Add ? dx + dy : op == Op::Sub ? dx - dy : dx * dy);
  }

  // Pairs of exact kinds have returned above, so at least one side is Currency when this holds.
  // Currency with a float or a date is computed in doubles instead.
  const bool currency = (ta == varCurrency || IsExactKind(ta)) && (tb == varCurrency || IsExactKind(tb));
  if (currency) {
    const Currency x = ToCurrency(a), y = ToCurrency(b);
    Currency r;
    if (op == Op::Add) r = rtl::CheckedAdd(x, y);
    else if (op == Op::Sub) r = rtl::CheckedSub(x, y);
    else {
      // Both factors carry the scale, so one must be divided out: 1.5 * 2 is 15000 * 20000 / 10000
      // = 30000, which means 3. The undivided product can exceed Int64, hence the long double.
      const long double p = static_cast<long double>(x) * y / CurrencyScale;
      if (!(p > -9223372036854775808.5L && p < 9223372036854775808.0L)) rtl::RaiseFloatOverflow();
      r = Round(p);
    }
    return Variant::FromCurrency(r);
  }

  const double x = ToDouble(a, varDouble), y = ToDouble(b, varDouble);
  const double r = op == Op::Add   ? rtl::CheckedFloatAdd(x, y)
                   : op == Op::Sub ? rtl::CheckedFloatSub(x, y)
                                   : rtl::CheckedFloatMul(x, y);
  // A date moved by a number stays a date; the distance of two dates is not.
  const bool dateResult = (op == Op::Add && (ta == varDate) != (tb == varDate)) ||
                          (op == Op::Sub && ta == varDate && tb != varDate);
  return dateResult ? Variant::FromDateTime(r) : Variant(r);
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) { return Arith(a, b, Op::Add); }
Variant operator-(const Variant& a, const Variant& b) { return Arith(a, b, Op::Sub); }
Variant operator*(const Variant& a, const Variant& b) { return Arith(a, b, Op::Mul); }
Variant operator/(const Variant& a, const Variant& b) { return Arith(a, b, Op::Div); }
Variant VarIntDiv(const Variant& a, const Variant& b) { return Arith(a, b, Op::IntDiv); }
Variant VarMod(const Variant& a, const Variant& b) { return Arith(a, b, Op::Mod); }
Variant VarAnd(const Variant& a, const Variant& b) { return Arith(a, b, Op::And); }
Variant VarOr(const Variant& a, const Variant& b) { return Arith(a, b, Op::Or); }
Variant VarXor(const Variant& a, const Variant& b) { return Arith(a, b, Op::Xor); }

Variant operator-(const Variant& a) {
  Word t = a.VType();
  if (t & varArray) InvalidOp();
  if (t == varNull) return Null();
  if (!SimpleType(t)) InvalidOp();
  Variant v = IsStrKind(t) ? NumberOfText(a) : a;
  t = v.VType();
  if (IsExactKind(t)) {
    const Int64 i = ToInt64(v, varInt64);
    // The least Int64 has no positive counterpart in 64 bits, so its negation becomes a Double.
    if (i == std::numeric_limits<Int64>::min()) return Variant(-static_cast<double>(i));
    // The fixed varInteger leaves the choice of width to the operand's own kind: a LongWord 5
    // gives an Int64 -5, and the least Integer also grows to Int64 because 2147483648 does not
    // fit.
    return IntResult(-i, t, varInteger);
  }
  if (t == varCurrency) return Variant::FromCurrency(rtl::CheckedNeg(VA::Int(v)));
  if (t == varSingle) return Variant(-static_cast<float>(VA::Dbl(v)));
  if (t == varDate) return Variant::FromDateTime(-VA::Dbl(v));
  return Variant(-VA::Dbl(v));
}

Variant VarNot(const Variant& a) {
  Word t = a.VType();
  if (t & varArray) InvalidOp();
  if (t == varNull) return Null();
  if (!SimpleType(t)) InvalidOp();
  if (t == varBoolean) return Variant(VA::Int(a) == 0);
  if (IsStrKind(t)) {
    bool b;
    // Text holding a Boolean word is negated logically; other text goes on as a number.
    if (IsBooleanWord(StrOf(a), b)) return Variant(!b);
  }
  const Int64 i = ToInt64(a, varInt64);
  // Inverts the bits of the rounded value, so 5 gives -6. Text counts as an Integer operand, and
  // the result widens only if it does not fit.
  return IntResult(~i, IsStrKind(t) ? varInteger : t, varInteger);
}
