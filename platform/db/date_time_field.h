#pragma once
// Date and time fields. Native forms: TDateField (ftDate) a 32-bit day count
// with 0001-01-01 as day 1 (date-time number + 693594); TTimeField (ftTime)
// 32-bit milliseconds of the day; TDateTimeField (ftDateTime) the
// milliseconds since day 0 as a double ((date-time + 693594) * 86,400,000);
// TSQLTimeStampField (ftTimeStamp) the 16-byte TSQLTimeStamp. The accessor
// form of the first three is TDateTime (DataConvert).

#include "platform/db/field.h"

// The SQL time stamp record: year, month, day, hour, minute, second and the
// fraction (milliseconds here), 16 bytes.
struct TSQLTimeStamp {
  SmallInt Year = 0;
  Word Month = 0;
  Word Day = 0;
  Word Hour = 0;
  Word Minute = 0;
  Word Second = 0;
  Cardinal Fractions = 0;
};
static_assert(sizeof(TSQLTimeStamp) == 16);

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value);
// Raises EConvertError for a record that is no valid date and time.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value);

class TDateTimeField : public TField {
  VELTO_CLASS(TDateTimeField, TField)

 public:
  explicit TDateTimeField(TComponent* AOwner);
  Integer GetDataSize() const override { return 8; }
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
  AnsiString DisplayFormat;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  AnsiString GetTextFor(bool DisplayText) const override;
  Integer GetDefaultWidth() const override { return 18; }

 public:
  static void DescribeClass(TClassBuilder<TDateTimeField>& c);
};

class TDateField : public TDateTimeField {
  VELTO_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* AOwner);
  Integer GetDataSize() const override { return 4; }
 protected:
  Integer GetDefaultWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
  VELTO_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* AOwner);
  Integer GetDataSize() const override { return 4; }
 protected:
  Integer GetDefaultWidth() const override { return 10; }
};

class TSQLTimeStampField : public TField {
  VELTO_CLASS(TSQLTimeStampField, TField)

 public:
  explicit TSQLTimeStampField(TComponent* AOwner);
  Integer GetDataSize() const override { return 16; }
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
  bool GetAsSQLTimeStamp(TSQLTimeStamp& Value) const { return GetData(&Value); }
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) { SetData(&Value); }
  AnsiString DisplayFormat;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  Integer GetDefaultWidth() const override { return 22; }
};
