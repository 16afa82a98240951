/*
 * Text fields that keep their value as characters in the dataset's buffer and convert it on each
 * access. The number, date and Boolean accessors of the base class are built on the virtual
 * GetAsString and SetAsString: a reader parses the text, a writer formats its value and stores the
 * text. The wide field replaces the text and variant pairs, so the inherited conversions work on
 * it unchanged, by way of ANSI text. The GUID field differs just in its type and fixed size.
 */
#include "platform/db/string_field.h"

#include <cstring>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  SetSize(20);
}

void TStringField::DescribeClass(TClassBuilder<TStringField>& c) {
  // The defaults repeat what a new field starts with (false, 20, true); change both places
  // together.
  c.Property("FixedChar", &TStringField::FixedChar).Default(false);
  c.Property("Size", &TField::GetSize, &TField::SetSize).Default(20);
  c.Property("Transliterate", &TStringField::Transliterate).Default(true);
}

// Zero passes; only negative sizes raise.
void TStringField::CheckTypeSize(Integer Value) const {
  if (Value < 0) DatabaseError(db::SInvalidFieldSize);
}

// Null comes back as "", so a caller that must tell the two apart asks IsNull first, as
// GetAsVariant does.
AnsiString TStringField::GetAsString() const {
  // Columns are mostly short: their bytes pass through the stack, not the heap.
  const std::size_t size = static_cast<std::size_t>(GetBufferSize()) + 1;
  char small[256];
  std::vector<char> large;
  char* buf = small;
  // A buffer form of up to 255 bytes plus the spare zero fits the array; from 256 on the vector
  // takes over.
  if (size > sizeof small) {
    large.resize(size);
    buf = large.data();
  }
  std::memset(buf, 0, size);
  if (!GetData(buf)) return AnsiString();
  // The stored text ends at its zero or at Size bytes, whichever comes first.
  return AnsiString(buf, strnlen(buf, static_cast<std::size_t>(GetSize())));
}

void TStringField::SetAsString(const AnsiString& Value) {
  std::vector<char> buf(static_cast<std::size_t>(GetBufferSize()), 0);
  // With Size 20 a value of 25 bytes keeps its first 20; a shorter one is followed by the zeros
  // the vector was filled with.
  const std::size_t n = std::min<std::size_t>(Value.size(), static_cast<std::size_t>(GetSize()));
  std::memcpy(buf.data(), Value.data(), n);
  // An empty Value still passes a buffer of zeros, not a null pointer.
  SetData(buf.data());
}

// Null and blank text read as 0, " 42 " as 42, and "4x" raises an error that names the field.
Integer TStringField::GetAsInteger() const {
  const AnsiString s = Trim(GetAsString());
  if (s.empty()) return 0;
  Integer v = 0;
  if (!TryStrToInt(s, v)) DatabaseErrorFmt(db::SNotAnInteger, {s, GetDisplayName()});
  return v;
}

void TStringField::SetAsInteger(Integer Value) { SetAsString(IntToStr(Value)); }

Int64 TStringField::GetAsLargeInt() const {
  const AnsiString s = Trim(GetAsString());
  if (s.empty()) return 0;
  Int64 v = 0;
  if (!TryStrToInt64(s, v)) DatabaseErrorFmt(db::SNotAnInteger, {s, GetDisplayName()});
  return v;
}

void TStringField::SetAsLargeInt(Int64 Value) { SetAsString(IntToStr(Value)); }

double TStringField::GetAsFloat() const {
  const AnsiString s = Trim(GetAsString());
  if (s.empty()) return 0;
  Extended v = 0;
  if (!TryStrToFloat(s, v)) DatabaseErrorFmt(db::SNotAFloat, {s, GetDisplayName()});
  return static_cast<double>(v);
}

void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }

// The first character alone decides, without trimming: "Yes" and "1" are true, while "0", " True"
// and Null are false.
bool TStringField::GetAsBoolean() const {
  const AnsiString s = GetAsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y' || s[0] == '1');
}

void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? "True" : "False"); }

TDateTime TStringField::GetAsDateTime() const {
  const AnsiString s = Trim(GetAsString());
  if (s.empty()) return 0;
  return StrToDateTime(s);
}

void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeToStr(Value)); }

Variant TStringField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TStringField::SetAsVariant(const Variant& Value) { SetAsString(VarToStr(Value)); }

// ------------------------------------------------------- TWideStringField

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

// Worked out in 64 bits because doubling a large Size overflows Integer: Size 20 gives 44, while
// INT32_MAX gives 4294967298 and is held at INT32_MAX.
Integer TWideStringField::DataSizeFor(Integer Size) const {
  // Size may stand for "unbounded" (INT32_MAX); such a field is read
  // through a blob stream, so its buffer form is never allocated whole.
  const Int64 bytes = static_cast<Int64>(Size) * 2 + 4;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<Integer>(bytes);
}

AnsiString TWideStringField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
void TWideStringField::SetAsString(const AnsiString& Value) { SetAsWideString(AnsiToWide(Value)); }

// The buffer passed is the WideString object itself, not its characters; SetAsWideString passes
// the same form, so the two must change together.
WideString TWideStringField::GetAsWideString() const {
  WideString w;
  if (!GetData(&w, false)) return WideString();
  return w;
}

void TWideStringField::SetAsWideString(const WideString& Value) { SetData(&Value, false); }

Variant TWideStringField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(GetAsWideString());
}

void TWideStringField::SetAsVariant(const Variant& Value) { SetAsWideString(VarToWideStr(Value)); }

// ------------------------------------------------------------- TGuidField

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  SetSize(38);
}

// During the base constructor, which sets 20, virtual calls still reach TStringField's check; this
// stricter one applies once the constructor of TGuidField runs.
void TGuidField::CheckTypeSize(Integer Value) const {
  if (Value != 38) DatabaseError(db::SInvalidFieldSize);
}
