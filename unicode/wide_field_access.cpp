/*
 * Reads and writes the text of database fields as wide strings. A field with the wide interface is
 * asked first, then a TWideStringField is used directly, and other fields go through ANSI text,
 * where characters outside the system code page cannot survive.
 */
#include "unicode/wide_field_access.h"

#include "platform/db/string_field.h"
#include "unicode/code_page_text.h"

namespace {

// Gives nullptr for a field without the interface, which the callers use as their test.
IWideStringField* WideInterface(TField* Field) { return dynamic_cast<IWideStringField*>(Field); }

// A TWideStringField whose text no OnGetText handler changes.
TWideStringField* PlainWideField(TField* Field) {
  auto* wide = dynamic_cast<TWideStringField*>(Field);
  return wide && !wide->OnGetText ? wide : nullptr;
}

}  // namespace

WideString GetWideFieldValue(TField* Field) {
  if (IWideStringField* w = WideInterface(Field)) return w->GetAsWideString();
  auto* wide = dynamic_cast<TWideStringField*>(Field);
  if (!wide) return AnsiToWideSystem(Field->GetAsString());
  // A null field reads as empty text.
  if (wide->IsNull()) return {};
  return wide->GetAsWideString();
}

void SetWideFieldValue(TField* Field, const WideString& Value) {
  if (IWideStringField* w = WideInterface(Field)) {
    w->SetAsWideString(Value);
    return;
  }
  if (auto* wide = dynamic_cast<TWideStringField*>(Field)) wide->SetAsWideString(Value);
  else Field->SetAsString(WideToAnsiSystem(Value));
}

WideString GetWideFieldDisplayText(TField* Field) {
  if (IWideStringField* w = WideInterface(Field)) return w->GetWideDisplayText();
  // With a handler set, the field takes the ANSI path below, so that the handler is not bypassed.
  if (PlainWideField(Field)) return GetWideFieldValue(Field);
  return AnsiToWideSystem(Field->GetDisplayText());
}

WideString GetWideFieldEditText(TField* Field) {
  if (IWideStringField* w = WideInterface(Field)) return w->GetWideEditText();
  if (PlainWideField(Field)) return GetWideFieldValue(Field);
  return AnsiToWideSystem(Field->GetText());
}

bool FieldIsBlobLike(TField* Field) {
  if (Field->IsBlob()) return true;
  auto* wide = dynamic_cast<TWideStringField*>(Field);
  // The largest signed 32-bit size makes a wide field count as a blob here, although IsBlob has
  // denied it.
  return wide && wide->GetSize() == 0x7FFFFFFF;
}
