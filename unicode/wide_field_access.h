#pragma once
// A dataset field's value as a wide string, whatever the field's class.
//
// A field may offer its own wide access by also deriving from
// IWideStringField; every operation here asks for it first. Without it, a
// TWideStringField is read and written in UTF-16 and any other field through
// AsString in the ANSI code page (characters the code page lacks are written
// with its best fit or "?").
//
// Thread-safety: as the field's dataset (one thread).

#include "platform/db/field.h"
#include "platform/rtl/types.h"

class IWideStringField {
 public:
  virtual ~IWideStringField() = default;
  virtual WideString GetAsWideString() const = 0;
  virtual void SetAsWideString(const WideString& Value) = 0;
  virtual WideString GetWideDisplayText() const = 0;
  virtual WideString GetWideEditText() const = 0;
};

// The value: '' for a Null TWideStringField.
WideString GetWideFieldValue(TField* Field);
void SetWideFieldValue(TField* Field, const WideString& Value);
// Display and edit text: a TWideStringField without an OnGetText handler
// gives its value; any other field its DisplayText / EditText widened.
WideString GetWideFieldDisplayText(TField* Field);
WideString GetWideFieldEditText(TField* Field);

// True for a BLOB field, or a TWideStringField of size 2147483647 (a wide
// memo mapped as a string).
bool FieldIsBlobLike(TField* Field);
