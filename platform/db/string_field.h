#pragma once
// Text fields. `TStringField` (ftString, ftFixedChar): native form Size + 1
// bytes, zero-terminated ANSI text; a longer value is cut to Size bytes.
// `TWideStringField` (ftWideString): native form zero-terminated UTF-16 of at
// most Size characters (datasets may map their own form in DataConvert); a
// longer value is cut to Size characters. `TGuidField` (ftGuid): a string of
// Size 38 ("{xxxxxxxx-...}").

#include "platform/db/field.h"

class TStringField : public TField {
  VELTO_CLASS(TStringField, TField)

 public:
  explicit TStringField(TComponent* AOwner);
  Integer GetDataSize() const override { return DataSizeFor(GetSize()); }
  Integer DataSizeFor(Integer Size) const override { return Size + 1; }
  void CheckTypeSize(Integer Value) const override;
  bool IsValidChar(char Ch) const override { return Ch != 0; }

  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer Value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;

  bool FixedChar = false;
  bool Transliterate = true;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  Integer GetDefaultWidth() const override { return GetSize() > 0 ? GetSize() : 10; }
  void TakeDefinition(TFieldType DataType, Integer) override { FixedChar = DataType == ftFixedChar; }

 public:
  static void DescribeClass(TClassBuilder<TStringField>& c);
};

class TWideStringField : public TStringField {
  VELTO_CLASS(TWideStringField, TStringField)

 public:
  explicit TWideStringField(TComponent* AOwner);
  // Room for either form: UTF-16 text with its zero, or a 32-bit length
  // followed by the UTF-16 units.
  Integer GetDataSize() const override { return DataSizeFor(GetSize()); }
  Integer DataSizeFor(Integer Size) const override;

  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  WideString GetAsWideString() const override;
  void SetAsWideString(const WideString& Value) override;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
};

class TGuidField : public TStringField {
  VELTO_CLASS(TGuidField, TStringField)

 public:
  explicit TGuidField(TComponent* AOwner);
  void CheckTypeSize(Integer Value) const override;
};
