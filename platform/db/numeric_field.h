/*
 * Declares the fields that store numbers and Booleans, each translating between a native record
 * form and the string, integer, float and Variant accessors of TField. GetDataSize gives the bytes
 * of the native form, so it has to agree with what the accessors read and write. Where a setter
 * for integers is written inline, it converts and passes on to the class's wider setter, which
 * keeps one path into the record. TakeDefinition hands the float and BCD classes a precision. The
 * 16-bit and auto-increment classes reuse the accessors of TIntegerField.
 */
#pragma once
// Number and Boolean fields with their native forms:
//   TSmallintField  ftSmallint  int16         TIntegerField  ftInteger  int32
//   TWordField      ftWord      uint16        TAutoIncField  ftAutoInc  int32
//   TLargeintField  ftLargeint  int64         TFloatField    ftFloat    double
//   TCurrencyField  ftCurrency  double        TBCDField      ftBCD      TBcd (accessor form Currency)
//   TFMTBCDField    ftFMTBcd    TBcd          TBooleanField  ftBoolean  16-bit, 0 = False
// Values outside the type's range, or outside MinValue..MaxValue when either
// is set, raise "%s is not a valid value for field '%s'. The allowed range is
// %s to %s". Text is read and written with the locale's settings.

#include "platform/db/bcd.h"
#include "platform/db/field.h"

// Adds only a character filter and two format strings to TField; the value accessors and
// GetDataSize are left to the classes below.
class TNumericField : public TField {
  VELTO_CLASS(TNumericField, TField)

 public:
  explicit TNumericField(TComponent* AOwner);
  bool IsValidChar(char Ch) const override;
  AnsiString DisplayFormat;
  AnsiString EditFormat;

 public:
  static void DescribeClass(TClassBuilder<TNumericField>& c);
};

// Also the base of the 16-bit and auto-increment fields, which declare no accessors of their own,
// so a change to the accessors here reaches four field types.
class TIntegerField : public TNumericField {
  VELTO_CLASS(TIntegerField, TNumericField)

 public:
  explicit TIntegerField(TComponent* AOwner);
  Integer GetDataSize() const override;
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  // Zero is also the unset state, so a deliberate range of 0..0 cannot be told from no range.
  // These are plain members: changing one does not recheck the value already held.
  Integer MinValue = 0;
  Integer MaxValue = 0;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  // Eleven characters hold the longest int32, -2147483648, sign included. The 16-bit classes
  // narrow this in the same way: 6 for -32768 and 5 for 65535.
  Integer GetDefaultWidth() const override { return 11; }
  bool GetValue(Integer& Value) const;
  // The type's own limits, kept apart from MinValue and MaxValue. Int64 holds int32 and uint16
  // bounds alike, so a candidate can be compared before it is narrowed.
  Int64 FMinRange = INT32_MIN;
  Int64 FMaxRange = INT32_MAX;

 public:
  static void DescribeClass(TClassBuilder<TIntegerField>& c);
};

class TSmallintField : public TIntegerField {
  VELTO_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* AOwner);
 protected:
  Integer GetDefaultWidth() const override { return 6; }
};

class TWordField : public TIntegerField {
  VELTO_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* AOwner);
 protected:
  Integer GetDefaultWidth() const override { return 5; }
};

class TAutoIncField : public TIntegerField {
  VELTO_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

// Stands beside TIntegerField, not under it, because the limits and GetValue of that class are
// Integer and could not carry 64 bits.
class TLargeintField : public TNumericField {
  VELTO_CLASS(TLargeintField, TNumericField)

 public:
  explicit TLargeintField(TComponent* AOwner);
  Integer GetDataSize() const override { return 8; }
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  Integer GetAsInteger() const override;
  // Widening to Int64 loses nothing, so whatever SetAsLargeInt checks holds for this path too.
  void SetAsInteger(Integer Value) override { SetAsLargeInt(Value); }
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 Value) override;
  // A double has 53 bits of precision, so large values may be rounded: 9007199254740993 reads as
  // 9007199254740992.
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloat(double Value) override;
  Int64 MinValue = 0;
  Int64 MaxValue = 0;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  Integer GetDefaultWidth() const override { return 15; }
};

class TFloatField : public TNumericField {
  VELTO_CLASS(TFloatField, TNumericField)

 public:
  explicit TFloatField(TComponent* AOwner);
  Integer GetDataSize() const override { return 8; }
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  Integer GetAsInteger() const override;
  // A double represents every int32 exactly, so this path does not round.
  void SetAsInteger(Integer Value) override { SetAsFloat(Value); }
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  bool Currency = false;
  double MinValue = 0;
  double MaxValue = 0;
  // A double is sure to keep 15 significant decimal digits.
  Integer Precision = 15;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  void TakeDefinition(TFieldType, Integer APrecision) override {
    // Zero or a negative precision leaves the current value in place; TBCDField, whose default is
    // 0, takes whatever it is given.
    if (APrecision > 0) Precision = APrecision;
  }

 public:
  static void DescribeClass(TClassBuilder<TFloatField>& c);
};

class TCurrencyField : public TFloatField {
  VELTO_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* AOwner);
};

// Size is the number of decimal places (0..4).
class TBCDField : public TNumericField {
  VELTO_CLASS(TBCDField, TNumericField)

 public:
  explicit TBCDField(TComponent* AOwner);
  // The record holds a TBcd although the accessors work in Currency, hence the same size as in
  // TFMTBCDField.
  Integer GetDataSize() const override { return 34; }
  void CheckTypeSize(Integer Value) const override;
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  Integer GetAsInteger() const override;
  // Currency counts units of 1/CurrencyScale, so a whole 5 is passed on as 5 * CurrencyScale. The
  // cast comes first so that the product is formed in Currency and not in Integer.
  void SetAsInteger(Integer Value) override { SetAsCurrency(static_cast<::Currency>(Value) * CurrencyScale); }
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  ::Currency GetAsCurrency() const override;
  void SetAsCurrency(::Currency Value) override;
  // Inside the class this flag hides the type of the same name, which is why the signatures above
  // have to say ::Currency.
  bool Currency = false;
  Integer Precision = 0;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  void TakeDefinition(TFieldType, Integer APrecision) override { Precision = APrecision; }

 public:
  static void DescribeClass(TClassBuilder<TBCDField>& c);
};

// Size is the number of decimal places (0..32); the value keeps every digit.
class TFMTBCDField : public TNumericField {
  VELTO_CLASS(TFMTBCDField, TNumericField)

 public:
  explicit TFMTBCDField(TComponent* AOwner);
  Integer GetDataSize() const override { return 34; }
  void CheckTypeSize(Integer Value) const override;
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  ::Currency GetAsCurrency() const override;
  void SetAsCurrency(::Currency Value) override;
  // Moves the native record as it is, with no detour through Currency or double that could drop
  // digits. Only an address is passed, so GetDataSize must stay equal to the size of TBcd. Look at
  // the result before using Value.
  bool GetAsBcd(TBcd& Value) const { return GetData(&Value); }
  void SetAsBcd(const TBcd& Value) { SetData(&Value); }
  Integer Precision = 15;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  void TakeDefinition(TFieldType, Integer APrecision) override {
    if (APrecision > 0) Precision = APrecision;
  }
};

class TBooleanField : public TField {
  VELTO_CLASS(TBooleanField, TField)

 public:
  explicit TBooleanField(TComponent* AOwner);
  // The native form is 16 bits wide, not a C++ bool, so raw reads and writes need a two-byte
  // buffer.
  Integer GetDataSize() const override { return 2; }
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  // "True;False" by default: the texts shown for True and False.
  const AnsiString& GetDisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const AnsiString& Value);

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  Integer GetDefaultWidth() const override;

 private:
  AnsiString FDisplayValues;
  // The two texts apart, beside the joined pair in FDisplayValues; change them through
  // SetDisplayValues so that the three agree.
  AnsiString FTrueText = "True";
  AnsiString FFalseText = "False";

 public:
  static void DescribeClass(TClassBuilder<TBooleanField>& c);
};
