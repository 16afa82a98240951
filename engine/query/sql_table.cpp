#include "engine/query/sql_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/value_conversion.h"
#include "engine/query/expr_operators.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"

Integer TABSSQLTable::GetVisibleFieldCount() const {
  return FProjectionNames.empty() ? static_cast<Integer>(FieldDefs.size())
                                  : static_cast<Integer>(FProjectionNames.size());
}

AnsiString TABSSQLTable::GetVisibleFieldName(Integer Index) const {
  if (FProjectionNames.empty()) return FieldDefs.at(static_cast<size_t>(Index)).Name;
  const AnsiString& d = FProjectionDisplayNames.at(static_cast<size_t>(Index));
  return d.empty() ? FProjectionNames.at(static_cast<size_t>(Index)) : d;
}

Integer TABSSQLTable::GetVisibleFieldNo(Integer Index) const {
  if (FProjectionNames.empty()) return Index;
  return FindField(FProjectionNames.at(static_cast<size_t>(Index)));
}

void TABSSQLTable::CopyFieldValue(Integer FieldNo, TABSSQLTable& Source, Integer SourceFieldNo) {
  TABSVariant v;
  Source.GetFieldValue(SourceFieldNo, v);
  SetFieldValue(FieldNo, &v);
}

void TABSSQLTable::SetFieldText(Integer FieldNo, std::string_view Text) {
  TABSVariant v;
  v.Clear(bftString);
  v.SetAsString(AnsiString(Text));
  SetFieldValue(FieldNo, &v);
}

Integer TABSSQLTable::FindField(const AnsiString& Name) const {
  for (size_t i = 0; i < FieldDefs.size(); ++i)
    if (AnsiSameText(FieldDefs[i].Name, Name)) return static_cast<Integer>(i);
  return -1;
}

namespace {

[[noreturn]] void RaiseDoesNotFit(const TABSVariant& Value, const TABSSQLColumn& Column) {
  AnsiString text;
  try {
    text = Value.GetAsString();
  } catch (const Exception&) {
    text = "?";
  }
  throw EABSException(abs_error::kValueDoesNotFit, "Value '%s' does not fit field '%s' of type %s",
                      {text, Column.Name, AdvancedTypeToName(Column.DataType)});
}

// The bytes of a value as text: strings and memos as they stand, BLOBs and
// bytes whole, anything else as the text it converts to (kept in Converted).
std::string_view TextView(const TABSVariant& Value, AnsiString& Converted) {
  const TABSBaseFieldType t = Value.GetDataType();
  const char* p = static_cast<const char*>(Value.GetBuffer());
  if (t == bftMemo || t == bftBlob || t == bftBytes || t == bftVarBytes)
    return p ? std::string_view(p, static_cast<size_t>(Value.GetSize())) : std::string_view();
  if (t == bftString || t == bftChar)
    return p ? std::string_view(p, strnlen(p, static_cast<size_t>(Value.GetSize()))) : std::string_view();
  Converted = Value.GetAsString();
  return Converted;
}

AnsiString TextOf(const TABSVariant& Value) {
  AnsiString converted;
  const std::string_view text = TextView(Value, converted);
  return converted.empty() ? AnsiString(text) : converted;
}

// The bytes a value holds for a byte field: a byte value's own bytes (those
// after the length word of a VARBYTES value), wide text as UTF-16, any other
// value as its text.
std::string BytesOf(const TABSVariant& Value) {
  const TABSBaseFieldType t = Value.GetDataType();
  const char* p = static_cast<const char*>(Value.GetBuffer());
  const size_t size = static_cast<size_t>(Value.GetSize());
  if (t == bftVarBytes && p != nullptr && size >= 2) {
    const size_t length = static_cast<Byte>(p[0]) | static_cast<size_t>(static_cast<Byte>(p[1])) << 8;
    return std::string(p + 2, std::min(length, size - 2));
  }
  if (Value.IsWideString() || t == bftWideMemo) {
    const WideString w = Value.GetAsWideString();
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
  }
  return TextOf(Value);
}

// The exact integer a value stands for; a fraction is cut as the engine's
// conversions cut it, a number beyond 64 bits does not fit.
Int64 IntegerOf(const TABSVariant& Value, const TABSSQLColumn& Column) {
  const TABSBaseFieldType t = Value.GetDataType();
  if (IsNumericBaseType(t) && t != bftSingle && t != bftFloat && t != bftExtended && t != bftCurrency)
    return Value.GetAsLargeInt();
  if (t == bftSingle || t == bftFloat || t == bftExtended || t == bftCurrency) {
    const long double d = std::trunc(Value.GetAsExtended());
    if (!std::isfinite(d) || d < -9223372036854775808.0L || d >= 9223372036854775808.0L)
      RaiseDoesNotFit(Value, Column);
    return static_cast<Int64>(d);
  }
  TABSVariant v;
  v.Assign(Value, true);
  v.ConvertTo(bftLargeInt);
  return v.GetAsLargeInt();
}

}  // namespace

void TABSSQLTable::AssignConvertedValue(Integer FieldNo, const TABSVariant* Value) {
  if (Value == nullptr) throw EABSException(30359, "Value is Null");
  if (Value->IsNull() || FieldNo < 0 || FieldNo >= static_cast<Integer>(FieldDefs.size())) {
    SetFieldValue(FieldNo, Value);
    return;
  }
  const TABSSQLColumn& c = FieldDefs[static_cast<size_t>(FieldNo)];
  const TABSBaseFieldType base = AdvancedTypeToBaseType(c.DataType);
  // A value of the column's own type fits as it stands: a parameter bound
  // with the column's type costs no conversion.
  if (IsIntegerBaseType(base) && Value->GetDataType() == base) {
    SetFieldValue(FieldNo, Value);
    return;
  }
  TABSVariant v;
  switch (base) {
    case bftShortInt: case bftSmallInt: case bftInteger: case bftLargeInt: case bftByte: case bftWord:
    case bftCardinal: {
      const Int64 n = IntegerOf(*Value, c);
      if (!IntegerFitsType(n, base)) RaiseDoesNotFit(*Value, c);
      v.Clear(bftLargeInt);
      v.SetAsLargeInt(n);
      v.ConvertTo(base);
      break;
    }
    case bftChar: case bftString: case bftWideChar: case bftWideString: {
      // A text longer than its column is refused, never cut.
      v.Assign(*Value, true);
      if (v.GetDataType() != base) v.ConvertTo(base);
      const size_t length = IsWideStringBaseType(base) ? v.GetAsWideString().size() : TextOf(v).size();
      if (c.Size > 0 && length > static_cast<size_t>(c.Size)) RaiseDoesNotFit(*Value, c);
      break;
    }
    case bftLogical: {
      // Only what reads as a truth value: a number, a logical value, or the
      // texts TRUE, FALSE, 1 and 0.
      if (Value->IsString()) {
        const AnsiString up = AnsiUpperCase(TextOf(*Value));
        if (up != "TRUE" && up != "FALSE" && up != "1" && up != "0") RaiseDoesNotFit(*Value, c);
        v.Clear(bftLogical);
        v.SetAsBoolean(up == "TRUE" || up == "1");
      } else {
        v.Assign(*Value, true);
        v.ConvertTo(bftLogical);
      }
      break;
    }
    case bftBlob: case bftMemo: {
      // BLOB and memo fields take the value's bytes whole. Binary bytes go
      // as a BLOB value: as a string they would end at their first zero.
      AnsiString converted;
      const std::string_view bytes = TextView(*Value, converted);
      if (base != bftBlob || bytes.empty()) {
        SetFieldText(FieldNo, bytes);
        return;
      }
      v.SetDataBuffer(bytes.data(), static_cast<Integer>(bytes.size()), 1, bftBlob);
      break;
    }
    case bftBytes: case bftVarBytes: {
      // A byte field takes the value's bytes; more than it holds are
      // refused, never cut. BYTES fills its fixed length with zeros;
      // VARBYTES counts its bytes in a 16-bit length word.
      const std::string bytes = BytesOf(*Value);
      if ((c.Size >= 0 && bytes.size() > static_cast<size_t>(c.Size)) || (base == bftVarBytes && bytes.size() > 0xFFFF))
        RaiseDoesNotFit(*Value, c);
      std::string stored;
      if (base == bftBytes) {
        stored = bytes;
        stored.resize(static_cast<size_t>(c.Size), '\0');
      } else {
        stored.push_back(static_cast<char>(bytes.size() & 0xFF));
        stored.push_back(static_cast<char>(bytes.size() >> 8));
        stored += bytes;
      }
      if (stored.empty()) {
        v.Clear(base);
        v.SetNull();
      } else {
        v.SetDataBuffer(stored.data(), static_cast<Integer>(stored.size()), 1, base);
      }
      break;
    }
    case bftWideMemo:
      v.Clear(bftWideString);
      v.SetAsWideString(Value->IsWideString() ? Value->GetAsWideString() : AnsiToWide(TextOf(*Value)));
      break;
    default:
      SetFieldValue(FieldNo, Value);
      return;
  }
  SetFieldValue(FieldNo, &v);
}
