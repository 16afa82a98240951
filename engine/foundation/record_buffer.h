#pragma once
// The record buffer: the in-memory form of one row that every layer above
// the storage engine reads and writes.
//
//   null bitmap  (N + 7) div 8 bytes; bit (i mod 8) of byte (i div 8) is set
//                when field i is NULL
//   field 0..N-1 each at its buffer offset, its buffer data size long, no
//                padding in between
//
// Values have the engine's width for their type. Four types are narrower or
// wider than the dataset layer sees them, and the field-data routines below
// convert them: SHORTINT 1 byte (dataset 16-bit), CARDINAL 4 bytes (dataset
// 64-bit, high half 0), SINGLE 4 bytes (dataset double), EXTENDED 10 bytes
// (dataset double). Everything else is copied as its buffer data size.

#include <cstring>

#include "engine/foundation/bits_array.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/typed_value.h"
#include "platform/rtl/types.h"

// Whether the field's null bit is set / sets or clears it.
inline bool IsRecordFieldNull(const Byte* Buffer, Integer FieldNo) { return GetBitValue(FieldNo, Buffer); }
inline void SetRecordFieldNull(Byte* Buffer, Integer FieldNo, bool IsNull) { SetBitValue(IsNull, FieldNo, Buffer); }

// False when the field is NULL. Otherwise true, and with a Dest the value is
// copied there in the dataset form (BLOB fields copy nothing). FieldNo at or
// beyond the field count raises 10000; a nil Buffer 10003.
bool GetRecordFieldData(Integer FieldNo, const TABSFieldDefs& FieldDefs, void* Dest, const Byte* Buffer);
// Stores Source (dataset form) in the field; a nil Source, or an empty value
// of a string type (CHAR, STRING, WIDECHAR, WIDESTRING, GUID), sets the null
// bit. FieldNo at or beyond the field count raises 10004; a nil Buffer 10003.
void SetRecordFieldData(Integer FieldNo, const TABSFieldDefs& FieldDefs, const void* Source, Byte* Buffer);
// True when the N bytes are equal (N <= 0: true); nil A or B raises 10122 /
// 10123.
bool BuffersEqual(const void* A, const void* B, Integer N);

// Writes Value into the field of Buffer: Null sets the null bit; anything
// else is converted to the field's type and stored at its buffer offset
// (the rest of the field zeroed). A string longer than the field is cut to
// the field's size, as the column's declared size allows no more; an empty
// string is stored as NULL.
void StoreFieldValue(const TABSFieldDef& Field, Integer FieldNo, const TABSVariant& Value, Byte* Buffer);
// The part of StoreFieldValue that needs no conversion: Null, or a value of
// the field's own fixed-size type that fills it whole (not a string), stored
// as its bytes; false, with nothing changed, for any other value.
bool StoreFieldValueAsIs(const TABSFieldDef& Field, Integer FieldNo, const TABSVariant& Value, Byte* Buffer);

// Where StoreFieldValueAsIs puts a value of one field, read once from its
// definition for a row stored field by field again and again.
struct TABSFieldPlace {
  Integer Offset = 0;
  Integer Size = 0;
  TABSBaseFieldType Type = bftUnknown;
  // Whether a value of the field's own type goes as it is (NULL always does).
  bool TakesOwnType = false;

  explicit TABSFieldPlace(const TABSFieldDef& Field);
};

// StoreFieldValueAsIs for the field at Place.
inline bool StoreFieldValueAsIs(const TABSFieldPlace& Place, Integer FieldNo, const TABSVariant& Value,
                                Byte* Buffer) {
  Byte* dst = Buffer + Place.Offset;
  if (Value.IsNull()) {
    if (Place.Size > 0) std::memset(dst, 0, static_cast<size_t>(Place.Size));
    SetRecordFieldNull(Buffer, FieldNo, true);
    return true;
  }
  // A value of the field's own fixed-size type fills the field whole: its
  // bytes go as they are, the common widths without a call.
  if (!Place.TakesOwnType || Value.GetDataType() != Place.Type || Value.GetSize() != Place.Size) return false;
  const void* src = Value.GetBuffer();
  if (Place.Size == 4)
    std::memcpy(dst, src, 4);
  else if (Place.Size == 2)
    std::memcpy(dst, src, 2);
  else if (Place.Size == 8)
    std::memcpy(dst, src, 8);
  else
    std::memcpy(dst, src, static_cast<size_t>(Place.Size));
  SetRecordFieldNull(Buffer, FieldNo, false);
  return true;
}
// Makes Value refer to the field's bytes in Buffer (borrowed, not copied);
// Null when the field's null bit is set.
void ReferFieldValue(const TABSFieldDef& Field, Integer FieldNo, TABSVariant& Value, const Byte* Buffer);
