/*
 * Converts date and time fields between their stored value, TDateTime, text and Variant. Reads
 * start with GetData, whose false result means null and becomes 0, empty text or a Null variant,
 * depending on the accessor. Writes from text or a variant end in SetAsDateTime, or in Clear for
 * blank text. TDateField and TTimeField only set another data type, by which the shared code picks
 * its parser and formatter. TSQLTimeStampField holds a record instead and goes through the two
 * conversion functions at the top.
 */
#include "platform/db/date_time_field.h"

#include "platform/db/dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value) {
  TSQLTimeStamp ts;
  Word y, m, d, h, n, s, ms;
  DecodeDate(Value, y, m, d);
  DecodeTime(Value, h, n, s, ms);
  ts.Year = static_cast<SmallInt>(y);
  ts.Month = m;
  ts.Day = d;
  ts.Hour = h;
  ts.Minute = n;
  ts.Second = s;
  // Milliseconds are stored unscaled: a time of 12:30:15.250 gives Fractions = 250.
  ts.Fractions = ms;
  return ts;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value) {
  TDateTime date = 0, time = 0;
  // The range tests come before the casts to Word, which would hide bad values: a year of -1 would
  // turn into 65535, and a fraction of 65536 into 0. A default-constructed record has year 0 and
  // so raises the error.
  if (Value.Year <= 0 || !TryEncodeDate(static_cast<Word>(Value.Year), Value.Month, Value.Day, date) ||
      Value.Fractions > 999 ||
      !TryEncodeTime(Value.Hour, Value.Minute, Value.Second, static_cast<Word>(Value.Fractions), time))
    throw EConvertError("Could not parse SQL TimeStamp string");
  return rtl::ComposeDateTime(date, time);
}

// ----------------------------------------------------------- TDateTimeField

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

void TDateTimeField::DescribeClass(TClassBuilder<TDateTimeField>& c) {
  c.Property("DisplayFormat", &TDateTimeField::DisplayFormat);
}

// Null and a stored 0 give the same result here; GetAsVariant tells them apart.
TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime v = 0;
  return GetData(&v, false) ? v : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) { SetData(&Value, false); }

AnsiString TDateTimeField::GetTextFor(bool DisplayText) const {
  TDateTime v = 0;
  if (!GetData(&v, false)) return AnsiString();
  // The display format applies only to text for display. GetAsString asks for the other kind,
  // whose form matches the parsers in SetAsString.
  if (DisplayText && !DisplayFormat.empty()) return FormatDateTime(DisplayFormat, v);
  switch (GetDataType()) {
    case ftDate: return DateToStr(v);
    case ftTime: return TimeToStr(v);
    default: return DateTimeToStr(v);
  }
}

AnsiString TDateTimeField::GetAsString() const { return GetTextFor(false); }

void TDateTimeField::SetAsString(const AnsiString& Value) {
  const AnsiString s = Trim(Value);
  // Blank text, including text of spaces only, makes the field null rather than storing 0.
  if (s.empty()) {
    Clear();
    return;
  }
  switch (GetDataType()) {
    case ftDate: SetAsDateTime(StrToDate(s)); break;
    case ftTime: SetAsDateTime(StrToTime(s)); break;
    default: SetAsDateTime(StrToDateTime(s));
  }
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v = 0;
  if (!GetData(&v, false)) return Null();
  return VarFromDateTime(v);
}

void TDateTimeField::SetAsVariant(const Variant& Value) {
  // The mask removes the modifier bits and leaves the base type. Strings take the text path, so a
  // blank string variant clears the field.
  const Word t = VarType(Value) & varTypeMask;
  if (t == varString || t == varOleStr) SetAsString(Value.AsString());
  else SetAsDateTime(Value.AsDateTime());
}

// The base constructor has already set ftDateTime, so the type must be set again here.
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

// ------------------------------------------------------- TSQLTimeStampField

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftTimeStamp); }

// A stored record that is no valid date raises EConvertError; only null gives 0.
TDateTime TSQLTimeStampField::GetAsDateTime() const {
  TSQLTimeStamp ts;
  return GetData(&ts) ? SQLTimeStampToDateTime(ts) : 0;
}

void TSQLTimeStampField::SetAsDateTime(TDateTime Value) {
  const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(Value);
  SetData(&ts);
}

AnsiString TSQLTimeStampField::GetAsString() const {
  TSQLTimeStamp ts;
  if (!GetData(&ts)) return AnsiString();
  const TDateTime v = SQLTimeStampToDateTime(ts);
  return DisplayFormat.empty() ? DateTimeToStr(v) : FormatDateTime(DisplayFormat, v);
}

void TSQLTimeStampField::SetAsString(const AnsiString& Value) {
  const AnsiString s = Trim(Value);
  if (s.empty()) Clear();
  else SetAsDateTime(StrToDateTime(s));
}

Variant TSQLTimeStampField::GetAsVariant() const {
  TSQLTimeStamp ts;
  if (!GetData(&ts)) return Null();
  return VarFromDateTime(SQLTimeStampToDateTime(ts));
}

void TSQLTimeStampField::SetAsVariant(const Variant& Value) {
  const Word t = VarType(Value) & varTypeMask;
  if (t == varString || t == varOleStr) SetAsString(Value.AsString());
  else SetAsDateTime(Value.AsDateTime());
}
