#pragma once
// `Variant`: the platform's OLE-style tagged value. A variant holds one of
// Empty, Null, the integer kinds, Single, Double, Currency, Date, Boolean,
// an AnsiString (varString), a WideString (varOleStr), an error code, or a
// one-dimensional array of variants.
//
// Values copy deeply (an array copy is a new array). A Variant is not
// synchronised: share one between threads only for reading.
//
// Conversions (As..., VarAsType) follow the platform's rules:
//  - Empty converts to 0, "", False and the zero date;
//  - Null, an error code and an array convert to nothing and raise
//    EVariantError "Could not convert variant of type (Null) into type
//    (Integer)" (with the source's and the target's type names);
//  - a value beyond the target's range raises EVariantError "Arithmetic
//    overflow converting variant of type (Double) into type (Integer)";
//  - floats and dates become integers by Round (ties to even);
//  - Boolean True is -1 as a number; numbers are True when not 0; Boolean
//    text is "True"/"False" (read in any case);
//  - text is read as an integer ("$" hex allowed), then as a float with the
//    locale's decimal separator, then as a Boolean word; dates are read with
//    StrToDateTime; all under FormatSettings();
//  - floats print in the general format (15 significant digits, 7 for
//    Single), currency with up to 4 decimals, dates with DateTimeToStr.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/types.h"

// Type codes (VarType).
constexpr Word varEmpty = 0x0000;
constexpr Word varNull = 0x0001;
constexpr Word varSmallint = 0x0002;
constexpr Word varInteger = 0x0003;
constexpr Word varSingle = 0x0004;
constexpr Word varDouble = 0x0005;
constexpr Word varCurrency = 0x0006;
constexpr Word varDate = 0x0007;
constexpr Word varOleStr = 0x0008;
constexpr Word varDispatch = 0x0009;
constexpr Word varError = 0x000A;
constexpr Word varBoolean = 0x000B;
constexpr Word varVariant = 0x000C;
constexpr Word varUnknown = 0x000D;
constexpr Word varShortInt = 0x0010;
constexpr Word varByte = 0x0011;
constexpr Word varWord = 0x0012;
constexpr Word varLongWord = 0x0013;
constexpr Word varInt64 = 0x0014;
constexpr Word varString = 0x0100;
constexpr Word varTypeMask = 0x0FFF;
constexpr Word varArray = 0x2000;
constexpr Word varByRef = 0x4000;

struct TVarArray;

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  Variant(bool v) : FType(varBoolean), FInt(v ? 1 : 0) {}
  Variant(signed char v) : FType(varShortInt), FInt(v) {}
  Variant(unsigned char v) : FType(varByte), FInt(v) {}
  Variant(short v) : FType(varSmallint), FInt(v) {}
  Variant(unsigned short v) : FType(varWord), FInt(v) {}
  Variant(int v) : FType(varInteger), FInt(v) {}
  Variant(unsigned int v) : FType(varLongWord), FInt(v) {}
  Variant(long v) : FType(varInt64), FInt(v) {}
  Variant(long long v) : FType(varInt64), FInt(v) {}
  // Raises ERangeError beyond the Int64 range.
  Variant(unsigned long v);
  Variant(unsigned long long v);
  Variant(float v) : FType(varSingle), FDouble(v) {}
  Variant(double v) : FType(varDouble), FDouble(v) {}
  Variant(long double v) : FType(varDouble), FDouble(static_cast<double>(v)) {}
  Variant(char v) : FType(varString), FStr(1, v) {}
  Variant(const char* v) : FType(varString), FStr(v ? v : "") {}
  Variant(std::string_view v) : FType(varString), FStr(v) {}
  Variant(AnsiString v) : FType(varString), FStr(std::move(v)) {}
  Variant(const char16_t* v) : FType(varOleStr), FWStr(v ? v : u"") {}
  Variant(std::u16string_view v) : FType(varOleStr), FWStr(v) {}
  Variant(WideString v) : FType(varOleStr), FWStr(std::move(v)) {}

  // Currency and TDateTime share their C++ types with Int64 and double.
  static Variant FromCurrency(Currency v);
  static Variant FromDateTime(TDateTime v);
  static Variant FromError(Integer code);
  static Variant MakeNull();

  // The type code, with varArray set for arrays.
  Word VType() const { return FType; }

  Integer AsInteger() const;
  Int64 AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  AnsiString AsString() const;
  WideString AsWideString() const;

  // Array elements; EVariantError "Variant is not an array" for a scalar,
  // "Variant or safe array index out of bounds" outside the bounds. A
  // reference is valid until the array is replaced or destroyed.
  Variant& operator[](Integer index);
  const Variant& operator[](Integer index) const;

 private:
  friend struct VariantAccess;

  Word FType = varEmpty;
  Int64 FInt = 0;  // integer kinds, Boolean (0/1), Currency (scaled), error code
  double FDouble = 0;  // Single, Double, Date
  AnsiString FStr;
  WideString FWStr;
  std::unique_ptr<TVarArray> FArray;
};

// A one-dimensional array's storage. Elements of a typed array (element type
// other than varVariant) keep that type: VarArrayPut converts to it.
struct TVarArray {
  Integer LowBound = 0;
  Word ElementType = varVariant;
  std::vector<Variant> Items;
};

Word VarType(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsArray(const Variant& v);
// Kinds of type codes: the integer ones (Smallint up to Int64), and
// Single, Double and Date.
bool VarTypeIsInteger(Word varType);
bool VarTypeIsFloat(Word varType);
Variant Null();
Variant Unassigned();
Variant VarFromDateTime(TDateTime v);
Variant VarFromCurrency(Currency v);
Variant VarAsError(Integer code);

// The value converted to the type code (simple types only); EVariantError as
// for the As... conversions.
Variant VarAsType(const Variant& v, Word varType);
// Text of the value, "" for Null.
AnsiString VarToStr(const Variant& v);
WideString VarToWideStr(const Variant& v);
// The name the platform's messages use for a type code ("Integer", "OleStr",
// "String", "Array Variant", ...).
std::string VarTypeAsText(Word varType);

// Arrays: low..high (high may be low - 1 for an empty array) of the element
// type; raises EVariantError "Error creating variant or safe array" for a
// negative length or an unsupported element type.
Variant VarArrayCreate(Integer low, Integer high, Word varType);
// A variant array indexed from 0.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
// 1 for an array, 0 otherwise.
Integer VarArrayDimCount(const Variant& v);
Integer VarArrayLowBound(const Variant& v, Integer dim);
Integer VarArrayHighBound(const Variant& v, Integer dim);
Variant VarArrayGet(const Variant& v, Integer index);
void VarArrayPut(Variant& v, const Variant& value, Integer index);

// Comparison. Numbers compare by value across kinds (Boolean True as -1);
// text with a number is read as that number, text with a date as a date;
// two texts compare by the locale's collation (equal only when identical);
// Empty compares as the zero of the other side's kind; False < True.
// Null equals Null and relates to nothing else (vrNotEqual). Arrays raise
// EVariantError "Invalid variant operation".
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

bool operator==(const Variant& a, const Variant& b);
inline bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

// Arithmetic and logic. A Null operand gives Null; Empty acts as 0 (or "").
// Integers compute in 64 bits and give varInteger when both operands are
// 32-bit kinds and the result fits, else varInt64, else (overflow) Double.
// "+" of two texts concatenates; text with a number is read as a number.
// Currency stays Currency with integers and Currency; a Date plus or minus
// a number stays a Date; "/" always gives Double. Float faults raise as the
// FPU does (EZeroDivide, EOverflow, EInvalidOp); integer division by zero
// raises EDivByZero.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);
// Integer division and remainder (operands rounded to integers).
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
// Logical for Booleans, bitwise for integers.
Variant VarNot(const Variant& a);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
