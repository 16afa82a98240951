#pragma once
// The values of a cursor's record in the forms the platform's fields read
// and write (the native forms of the dataset framework), converted from and
// to the forms the engine stores, without losing anything a column holds:
//   DATETIME   engine day number and milliseconds <-> milliseconds since
//              day 0 as a double (exact for every millisecond of the range)
//   TIMESTAMP  the same engine form <-> the SQL time-stamp record
//   BYTE, SHORTINT, CARDINAL  narrower or wider engine integers <-> the
//              platform's 16-bit and 64-bit forms; a value the column cannot
//              hold is refused, never cut
// Every other type has the same form on both sides.

#include "engine/components/abs_local_cursor.h"
#include "platform/rtl/strings.h"

namespace engine_components {

// The record field that visible field FieldNo shows (10005 out of range).
Integer BaseFieldNo(const TABSLocalCursor& Cursor, Integer FieldNo);
// Visible field FieldNo of Record into Dest (may be nil: only whether the
// field has a value). False for NULL.
bool ReadNativeField(const TABSLocalCursor& Cursor, Integer FieldNo, const Byte* Record, void* Dest);
// Source nil makes the field NULL. DisplayName names the field in errors.
void WriteNativeField(const TABSLocalCursor& Cursor, Integer FieldNo, Byte* Record, const void* Source,
                      const AnsiString& DisplayName);

}  // namespace engine_components
