/*
 * Converts field values between their stored form and integers, floats, currency, text and
 * variants. Getters start from GetData and treat a false result as null, giving zero, false, empty
 * text or Null() according to the return type. Setters validate first and store through SetData
 * last, so a rejected value raises before anything is written. Where a class has MinValue and
 * MaxValue, its text, float and variant setters all pass through the one typed setter that checks
 * them. Blank text clears the field.
 */
#include "platform/db/numeric_field.h"

#include <cmath>
#include <cstring>

#include "platform/db/dataset.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rounding.h"

namespace {

Int64 RoundToInt64(const TField& f, double v) {
  // The literal is 2^63 as a double. That value no longer fits Int64, hence ">=", while -2^63 does
  // fit, hence "<". NaN and infinities are stopped by the first test, before Round sees them.
  if (!std::isfinite(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18)
    DatabaseErrorFmt(db::SFieldValueError, {f.GetDisplayName()});
  return Round(v);
}

// The integer of a field's text, trimmed into Text; false for blank text.
// Text that is no integer raises the field's error.
bool IntegerOfText(const TField& f, const AnsiString& Value, AnsiString& Text, Int64& v) {
  Text = Trim(Value);
  if (Text.empty()) return false;
  if (!TryStrToInt64(Text, v)) DatabaseErrorFmt(db::SNotAnInteger, {Text, f.GetDisplayName()});
  return true;
}

}  // namespace

// ------------------------------------------------------------ TNumericField

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(taRightJustify); }

void TNumericField::DescribeClass(TClassBuilder<TNumericField>& c) {
  // The constructor sets the same alignment; keep the two in step.
  c.Override("Alignment").Default(taRightJustify);
  c.Property("DisplayFormat", &TNumericField::DisplayFormat);
  c.Property("EditFormat", &TNumericField::EditFormat);
}

// Judges one character without its context, so "1e-+" passes here character by character and is
// refused only when the text is converted.
bool TNumericField::IsValidChar(char Ch) const {
  return (Ch >= '0' && Ch <= '9') || Ch == '+' || Ch == '-' || Ch == 'e' || Ch == 'E' ||
         Ch == FormatSettings().DecimalSeparator;
}

// ------------------------------------------------------------ TIntegerField

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftInteger); }

void TIntegerField::DescribeClass(TClassBuilder<TIntegerField>& c) {
  c.Property("MaxValue", &TIntegerField::MaxValue).Default(0);
  c.Property("MinValue", &TIntegerField::MinValue).Default(0);
}

// The sizes must agree with the byte counts copied in GetValue and SetAsInteger.
Integer TIntegerField::GetDataSize() const {
  return GetDataType() == ftSmallint || GetDataType() == ftWord ? 2 : 4;
}

// The data type decides how the two-byte forms widen: the bytes FF FF read as -1 for ftSmallint
// and as 65535 for ftWord. On null the result is false and Value stays untouched, which lets
// callers tell null from a stored 0.
bool TIntegerField::GetValue(Integer& Value) const {
  Byte buf[4] = {};
  if (!GetData(buf)) return false;
  switch (GetDataType()) {
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, buf, 2);
      Value = v;
      break;
    }
    case ftWord: {
      uint16_t v;
      std::memcpy(&v, buf, 2);
      Value = v;
      break;
    }
    default:
      std::memcpy(&Value, buf, 4);
  }
  return true;
}

Integer TIntegerField::GetAsInteger() const {
  Integer v = 0;
  return GetValue(v) ? v : 0;
}

void TIntegerField::SetAsInteger(Integer Value) {
  // The type's own range applies first and MinValue and MaxValue can only narrow it. Both at zero
  // means no extra limit; once either is set, a zero in the other is a real bound, so -5 and 0
  // accept -5 to 0. A smallint field with limits 0 and 100000 accepts 0 to 32767.
  Int64 lo = FMinRange, hi = FMaxRange;
  if (MinValue != 0 || MaxValue != 0) {
    lo = std::max<Int64>(lo, MinValue);
    hi = std::min<Int64>(hi, MaxValue);
  }
  if (Value < lo || Value > hi) RangeError(IntToStr(Value), IntToStr(lo), IntToStr(hi));
  Byte buf[4] = {};
  switch (GetDataType()) {
    case ftSmallint: {
      const int16_t v = static_cast<int16_t>(Value);
      std::memcpy(buf, &v, 2);
      break;
    }
    case ftWord: {
      const uint16_t v = static_cast<uint16_t>(Value);
      std::memcpy(buf, &v, 2);
      break;
    }
    default:
      std::memcpy(buf, &Value, 4);
  }
  SetData(buf);
}

AnsiString TIntegerField::GetAsString() const {
  Integer v = 0;
  return GetValue(v) ? IntToStr(v) : AnsiString();
}

void TIntegerField::SetAsString(const AnsiString& Value) {
  AnsiString s;
  Int64 v = 0;
  if (!IntegerOfText(*this, Value, s, v)) {
    Clear();
    return;
  }
  // Checked while still 64 bits wide, because the cast below would otherwise wrap: 4294967297
  // would turn into 1 and pass as valid.
  if (v < FMinRange || v > FMaxRange) RangeError(s, IntToStr(FMinRange), IntToStr(FMaxRange));
  SetAsInteger(static_cast<Integer>(v));
}

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

void TIntegerField::SetAsFloat(double Value) {
  const Int64 v = RoundToInt64(*this, Value);
  // The range is tested after rounding, so 32767.4 still fits a smallint field. The error shows
  // the value as it was given.
  if (v < FMinRange || v > FMaxRange) RangeError(FloatToStr(Value), IntToStr(FMinRange), IntToStr(FMaxRange));
  SetAsInteger(static_cast<Integer>(v));
}

Variant TIntegerField::GetAsVariant() const {
  Integer v = 0;
  // Null() keeps an absent value distinct from 0, which GetAsInteger cannot do.
  if (!GetValue(v)) return Null();
  return Variant(v);
}

void TIntegerField::SetAsVariant(const Variant& Value) {
  const Int64 v = Value.AsInt64();
  if (v < FMinRange || v > FMaxRange) RangeError(IntToStr(v), IntToStr(FMinRange), IntToStr(FMaxRange));
  SetAsInteger(static_cast<Integer>(v));
}

// The narrower range must go with the data type: SetAsInteger casts to 16 bits after checking
// against these bounds.
TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftSmallint);
  FMinRange = INT16_MIN;
  FMaxRange = INT16_MAX;
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftWord);
  FMinRange = 0;
  FMaxRange = UINT16_MAX;
}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftAutoInc); }

// ----------------------------------------------------------- TLargeintField

TLargeintField::TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftLargeint); }

Int64 TLargeintField::GetAsLargeInt() const {
  Int64 v = 0;
  return GetData(&v) ? v : 0;
}

void TLargeintField::SetAsLargeInt(Int64 Value) {
  // Int64 needs no type range of its own, so only the optional limits are tested. As in
  // TIntegerField, both at zero switches them off.
  if ((MinValue != 0 || MaxValue != 0) && (Value < MinValue || Value > MaxValue))
    RangeError(IntToStr(Value), IntToStr(MinValue), IntToStr(MaxValue));
  SetData(&Value);
}

Integer TLargeintField::GetAsInteger() const {
  const Int64 v = GetAsLargeInt();
  // Reading can raise: a stored 3000000000 is reported as out of range instead of being cut to 32
  // bits.
  if (v < INT32_MIN || v > INT32_MAX) RangeError(IntToStr(v), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  return static_cast<Integer>(v);
}

AnsiString TLargeintField::GetAsString() const {
  Int64 v = 0;
  return GetData(&v) ? IntToStr(v) : AnsiString();
}

void TLargeintField::SetAsString(const AnsiString& Value) {
  AnsiString s;
  Int64 v = 0;
  if (IntegerOfText(*this, Value, s, v)) SetAsLargeInt(v);
  else Clear();
}

void TLargeintField::SetAsFloat(double Value) { SetAsLargeInt(RoundToInt64(*this, Value)); }

Variant TLargeintField::GetAsVariant() const {
  Int64 v = 0;
  if (!GetData(&v)) return Null();
  return Variant(static_cast<long long>(v));
}

void TLargeintField::SetAsVariant(const Variant& Value) { SetAsLargeInt(Value.AsInt64()); }

// -------------------------------------------------------------- TFloatField

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

void TFloatField::DescribeClass(TClassBuilder<TFloatField>& c) {
  c.Property("Currency", &TFloatField::Currency).Default(false);
  c.Property("MaxValue", &TFloatField::MaxValue);
  c.Property("MinValue", &TFloatField::MinValue);
  c.Property("Precision", &TFloatField::Precision).Default(15);
}

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double Value) {
  // Must come before the limits: NaN compares false with everything, so the range test alone would
  // let it through.
  if (!std::isfinite(Value)) DatabaseErrorFmt(db::SFieldValueError, {GetDisplayName()});
  if ((MinValue != 0 || MaxValue != 0) && (Value < MinValue || Value > MaxValue))
    RangeError(FloatToStr(Value), FloatToStr(MinValue), FloatToStr(MaxValue));
  SetData(&Value);
}

Integer TFloatField::GetAsInteger() const {
  // Rounds first and then checks the 32-bit range, so 2147483647.4 is still readable as an
  // integer.
  const Int64 v = RoundToInt64(*this, GetAsFloat());
  if (v < INT32_MIN || v > INT32_MAX) RangeError(IntToStr(v), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  return static_cast<Integer>(v);
}

AnsiString TFloatField::GetAsString() const {
  double v = 0;
  if (!GetData(&v)) return AnsiString();
  // A Precision outside 1 to 14 falls back to 15 significant digits, about what a double holds
  // reliably; 0 and 20 both give 15.
  return FloatToStrGeneral(v, Precision > 0 && Precision < 15 ? Precision : 15,
                           FormatSettings().DecimalSeparator);
}

void TFloatField::SetAsString(const AnsiString& Value) {
  const AnsiString s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  Extended v = 0;
  if (!TryStrToFloat(s, v)) DatabaseErrorFmt(db::SNotAFloat, {s, GetDisplayName()});
  SetAsFloat(static_cast<double>(v));
}

Variant TFloatField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v)) return Null();
  return Variant(v);
}

void TFloatField::SetAsVariant(const Variant& Value) { SetAsFloat(Value.AsDouble()); }

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftCurrency);
  Currency = true;
}

// ---------------------------------------------------------------- TBCDField

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  SetSize(4);
}

void TBCDField::DescribeClass(TClassBuilder<TBCDField>& c) {
  c.Property("Currency", &TBCDField::Currency).Default(false);
  c.Property("Precision", &TBCDField::Precision).Default(0);
  c.Property("Size", &TField::GetSize, &TField::SetSize).Default(4);
}

// Size counts decimals here, and Currency holds no more than four.
void TBCDField::CheckTypeSize(Integer Value) const {
  if (Value < 0 || Value > 4) DatabaseError(db::SInvalidFieldSize);
}

::Currency TBCDField::GetAsCurrency() const {
  ::Currency v = 0;
  // Each GetData and SetData call of this class passes false, so that the buffer is a Currency on
  // both sides; a new accessor has to do the same.
  return GetData(&v, false) ? v : 0;
}

void TBCDField::SetAsCurrency(::Currency Value) { SetData(&Value, false); }

// Currency is an integer scaled by 10000: 12.5 is held as 125000, and the division restores it.
double TBCDField::GetAsFloat() const { return static_cast<double>(GetAsCurrency()) / CurrencyScale; }

// Scaling and rounding are left to the Variant's own currency conversion.
void TBCDField::SetAsFloat(double Value) { SetAsCurrency(Variant(Value).AsCurrency()); }

Integer TBCDField::GetAsInteger() const {
  // Where long double is wider than double, large amounts keep their low digits up to the
  // rounding.
  const Int64 v = Round(static_cast<long double>(GetAsCurrency()) / CurrencyScale);
  if (v < INT32_MIN || v > INT32_MAX) RangeError(IntToStr(v), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  return static_cast<Integer>(v);
}

AnsiString TBCDField::GetAsString() const {
  ::Currency v = 0;
  return GetData(&v, false) ? CurrToStr(v) : AnsiString();
}

void TBCDField::SetAsString(const AnsiString& Value) {
  const AnsiString s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  ::Currency v = 0;
  if (!TryStrToCurr(s, v, FormatSettings().DecimalSeparator))
    DatabaseErrorFmt(db::SNotAFloat, {s, GetDisplayName()});
  SetAsCurrency(v);
}

Variant TBCDField::GetAsVariant() const {
  ::Currency v = 0;
  if (!GetData(&v, false)) return Null();
  return VarFromCurrency(v);
}

void TBCDField::SetAsVariant(const Variant& Value) { SetAsCurrency(Value.AsCurrency()); }

// ------------------------------------------------------------- TFMTBCDField

TFMTBCDField::TFMTBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftFMTBcd);
  SetSize(8);
}

void TFMTBCDField::CheckTypeSize(Integer Value) const {
  if (Value < 0 || Value > 32) DatabaseError(db::SInvalidFieldSize);
}

AnsiString TFMTBCDField::GetAsString() const {
  TBcd b;
  if (!GetData(&b)) return AnsiString();
  AnsiString s = BcdToPlainText(b);
  // The plain text uses "." for decimals; users see the separator from the format settings.
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

void TFMTBCDField::SetAsString(const AnsiString& Value) {
  const AnsiString s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  TBcd b;
  // The configured separator is tried first, then ".". With "," configured, both "1,5" and "1.5"
  // are accepted.
  if (!TryStrToBcd(s, b, FormatSettings().DecimalSeparator) && !TryStrToBcd(s, b, '.'))
    DatabaseErrorFmt(db::SNotAFloat, {s, GetDisplayName()});
  SetData(&b);
}

double TFMTBCDField::GetAsFloat() const {
  TBcd b;
  if (!GetData(&b)) return 0;
  double v = 0;
  // The text comes from BcdToPlainText, so "." is passed explicitly and the result does not depend
  // on the format settings.
  TryStrToFloat(BcdToPlainText(b), v, '.');
  return v;
}

void TFMTBCDField::SetAsFloat(double Value) {
  if (!std::isfinite(Value)) DatabaseErrorFmt(db::SFieldValueError, {GetDisplayName()});
  TBcd b;
  // Going through 15-digit text stores 0.1 as exactly 0.1, not as the long binary expansion of the
  // double.
  if (!TryStrToBcd(FloatToStrGeneral(Value, 15, '.'), b, '.'))
    DatabaseErrorFmt(db::SFieldValueError, {GetDisplayName()});
  SetData(&b);
}

Integer TFMTBCDField::GetAsInteger() const {
  const Int64 v = RoundToInt64(*this, GetAsFloat());
  if (v < INT32_MIN || v > INT32_MAX) RangeError(IntToStr(v), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  return static_cast<Integer>(v);
}

// The cast comes before the multiplication so that it runs in 64 bits; 2147483647 times 10000
// would overflow an Integer.
void TFMTBCDField::SetAsInteger(Integer Value) { SetAsCurrency(static_cast<::Currency>(Value) * CurrencyScale); }

::Currency TFMTBCDField::GetAsCurrency() const {
  TBcd b;
  if (!GetData(&b)) return 0;
  ::Currency v = 0;
  // A BCD value can be too large for Currency; that raises here, whereas GetAsVariant falls back
  // to a double.
  if (!BCDToCurr(b, v)) DatabaseErrorFmt(db::SFieldValueError, {GetDisplayName()});
  return v;
}

void TFMTBCDField::SetAsCurrency(::Currency Value) {
  TBcd b;
  // Four decimals are all a Currency has, so none of its digits are rounded away.
  if (!CurrToBCD(Value, b, 32, 4)) DatabaseErrorFmt(db::SFieldValueError, {GetDisplayName()});
  SetData(&b);
}

Variant TFMTBCDField::GetAsVariant() const {
  TBcd b;
  if (!GetData(&b)) return Null();
  ::Currency c = 0;
  // Currency is preferred for its exact decimals. Values that do not convert come back as a double
  // and may lose digits beyond its precision.
  if (BCDToCurr(b, c)) return VarFromCurrency(c);
  return Variant(GetAsFloat());
}

void TFMTBCDField::SetAsVariant(const Variant& Value) {
  // The mask strips flag bits so that only the base type is compared. Currency and text take their
  // own paths to keep all their digits; everything else passes through a double and so through 15
  // digits.
  const Word t = VarType(Value) & varTypeMask;
  if (t == varCurrency) SetAsCurrency(Value.AsCurrency());
  else if (t == varString || t == varOleStr) SetAsString(Value.AsString());
  else SetAsFloat(Value.AsDouble());
}

// ------------------------------------------------------------ TBooleanField

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

void TBooleanField::DescribeClass(TClassBuilder<TBooleanField>& c) {
  c.Property("DisplayValues", &TBooleanField::GetDisplayValues, &TBooleanField::SetDisplayValues);
}

void TBooleanField::SetDisplayValues(const AnsiString& Value) {
  const auto semi = Value.find(';');
  // Refused input leaves the old texts in place, since nothing is assigned before this check. The
  // split is at the first ";": "Yes;No" gives "Yes" and "No", while "Yes" alone leaves the false
  // text empty, so a stored false then displays as blank.
  if (Value.empty() || semi == 0 || (semi != AnsiString::npos && semi == Value.size() - 1 && Value.size() == 1))
    DatabaseErrorFmt(db::SFieldValueError, {GetDisplayName()});
  FDisplayValues = Value;
  if (semi == AnsiString::npos) {
    FTrueText = Value;
    FFalseText.clear();
  } else {
    FTrueText = Value.substr(0, semi);
    FFalseText = Value.substr(semi + 1);
  }
  PropertyChanged(true);
}

bool TBooleanField::GetAsBoolean() const {
  // The value occupies 16 bits. Any nonzero content reads as true, although SetAsBoolean writes
  // only 0 or 1. Null also reads as false here; GetAsVariant tells them apart.
  uint16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool Value) {
  const uint16_t v = Value ? 1 : 0;
  SetData(&v);
}

AnsiString TBooleanField::GetAsString() const {
  uint16_t v = 0;
  if (!GetData(&v)) return AnsiString();
  return v ? FTrueText : FFalseText;
}

// The order of the tests settles ambiguous input. With "F;T" as display values, "F" stores true
// although the usual words would make it false. With "On;Off", the single letter "O" stores true
// because the true text is tried first.
void TBooleanField::SetAsString(const AnsiString& Value) {
  const AnsiString s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  // The display texts first, then their first letters, then the usual words.
  if (AnsiSameText(s, FTrueText)) SetAsBoolean(true);
  else if (AnsiSameText(s, FFalseText)) SetAsBoolean(false);
  else if (s.size() == 1 && !FTrueText.empty() && AnsiSameText(s, FTrueText.substr(0, 1))) SetAsBoolean(true);
  else if (s.size() == 1 && !FFalseText.empty() && AnsiSameText(s, FFalseText.substr(0, 1))) SetAsBoolean(false);
  else if (SameText(s, "True") || SameText(s, "T") || SameText(s, "Yes") || SameText(s, "Y") || s == "1")
    SetAsBoolean(true);
  else if (SameText(s, "False") || SameText(s, "F") || SameText(s, "No") || SameText(s, "N") || s == "0")
    SetAsBoolean(false);
  else DatabaseErrorFmt(db::SNotABoolean, {s, GetDisplayName()});
}

Variant TBooleanField::GetAsVariant() const {
  uint16_t v = 0;
  if (!GetData(&v)) return Null();
  return Variant(v != 0);
}

void TBooleanField::SetAsVariant(const Variant& Value) {
  // Text is read through the display values, so a variant holding a custom caption works; other
  // types use the Variant's own boolean conversion.
  const Word t = VarType(Value) & varTypeMask;
  if (t == varString || t == varOleStr) SetAsString(Value.AsString());
  else SetAsBoolean(Value.AsBoolean());
}

Integer TBooleanField::GetDefaultWidth() const {
  // Wide enough for the longer text and at least 1: "Yes;No" gives 3.
  return static_cast<Integer>(std::max<std::size_t>({FTrueText.size(), FFalseText.size(), 1}));
}
