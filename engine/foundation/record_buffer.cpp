/*
 * Moves single field values between a packed row buffer and two outside forms: the raw bytes of
 * the dataset layer, and typed variants. The null bit and the bytes at the field's BufferOffset
 * belong together: reads test the bit before they use the bytes, and writes set or clear it in the
 * same call. StoreFieldValue first offers a value to StoreFieldValueAsIs and converts it only when
 * that declines. No state is kept between calls, so the caller must hand in a buffer laid out by
 * the same field definitions.
 */
#include "engine/foundation/record_buffer.h"

#include <cstring>
#include <optional>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/byte_order.h"

using engine_foundation::LoadExtended;
using engine_foundation::LoadLE;
using engine_foundation::StoreExtended;
using engine_foundation::StoreLE;

namespace {

constexpr const char* InvalidFieldNoText = "Invalid field number - FieldNo = %d, FieldCount = %d";

// Looks at the first character alone: text that begins with its terminator is empty. Wide types
// need the 16-bit read, because a character such as U+0100 is stored as the bytes 00 01 and would
// pass for empty by its first byte. A numeric zero is a value, so other types are never empty.
bool IsEmptyStringValue(const TABSFieldDef& Field, const void* Source) {
  switch (Field.AdvancedType) {
    case aftChar:
    case aftString:
    case aftGuid:
      return *static_cast<const Byte*>(Source) == 0;
    case aftWideChar:
    case aftWideString:
      return LoadLE<Word>(Source) == 0;
    default:
      return false;
  }
}

}  // namespace

bool GetRecordFieldData(Integer FieldNo, const TABSFieldDefs& FieldDefs, void* Dest, const Byte* Buffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
    throw EABSException(10000, InvalidFieldNoText, {FieldNo, FieldDefs.GetCount()});
  if (Buffer == nullptr) throw EABSException(10003, "Nil pointer occured");
  if (IsRecordFieldNull(Buffer, FieldNo)) return false;
  // Tested after the null bit, so a nil Dest turns the call into a plain check for NULL.
  if (Dest == nullptr) return true;
  const TABSFieldDef& f = *FieldDefs.GetFieldDef(FieldNo);
  const Byte* src = Buffer + f.BufferOffset;
  switch (f.BaseType) {
    case bftShortInt:
      // The cast through ShortInt carries the sign along: byte 0xFF becomes -1 and not 255.
      StoreLE<SmallInt>(Dest, static_cast<SmallInt>(static_cast<ShortInt>(src[0])));
      break;
    case bftCardinal:
      StoreLE<Int64>(Dest, static_cast<Int64>(LoadLE<Cardinal>(src)));
      break;
    case bftSingle:
      StoreLE<Double>(Dest, static_cast<Double>(LoadLE<Single>(src)));
      break;
    case bftExtended:
      StoreLE<Double>(Dest, static_cast<Double>(LoadExtended(src)));
      break;
    case bftBlob:
    case bftMemo:
    case bftWideMemo:
      // The result is still true here, so true alone does not tell the caller that Dest was
      // written.
      break;
    default:
      // A negative size would become a huge count once cast to size_t.
      if (f.BufferDataSize < 0)
        throw EABSException(10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                            {FieldNo, f.BufferOffset, f.BufferDataSize});
      std::memcpy(Dest, src, static_cast<size_t>(f.BufferDataSize));
  }
  return true;
}

void SetRecordFieldData(Integer FieldNo, const TABSFieldDefs& FieldDefs, const void* Source, Byte* Buffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
    throw EABSException(10004, InvalidFieldNoText, {FieldNo, FieldDefs.GetCount()});
  if (Buffer == nullptr) throw EABSException(10003, "Nil pointer occured");
  const TABSFieldDef& f = *FieldDefs.GetFieldDef(FieldNo);
  if (Source == nullptr || IsEmptyStringValue(f, Source)) {
    // Only the bit changes; the field's bytes stay as they were, so readers have to test the bit
    // first.
    SetRecordFieldNull(Buffer, FieldNo, true);
    return;
  }
  SetRecordFieldNull(Buffer, FieldNo, false);
  Byte* dst = Buffer + f.BufferOffset;
  switch (f.BaseType) {
    case bftShortInt:
      // Narrowing keeps the low byte: 300 (0x012C) is stored as 0x2C, which is 44.
      dst[0] = static_cast<Byte>(LoadLE<SmallInt>(Source));
      break;
    case bftCardinal:
      StoreLE<Cardinal>(dst, static_cast<Cardinal>(LoadLE<Int64>(Source)));
      break;
    case bftSingle:
      StoreLE<Single>(dst, static_cast<Single>(LoadLE<Double>(Source)));
      break;
    case bftExtended:
      StoreExtended(dst, static_cast<Extended>(LoadLE<Double>(Source)));
      break;
    default:
      std::memcpy(dst, Source, static_cast<size_t>(f.BufferDataSize));
  }
}

bool BuffersEqual(const void* A, const void* B, Integer N) {
  // Comes before the nil checks, so an empty comparison accepts nil pointers.
  if (N <= 0) return true;
  if (A == nullptr) throw EABSException(10122, "Nil pointer occured");
  if (B == nullptr) throw EABSException(10123, "Nil pointer occured");
  return std::memcmp(A, B, static_cast<size_t>(N)) == 0;
}

// Strings are kept off the direct path because they may be shorter or longer than the field and
// need the cutting and terminator that StoreFieldValue gives them.
TABSFieldPlace::TABSFieldPlace(const TABSFieldDef& Field)
    : Offset(Field.BufferOffset), Size(Field.BufferDataSize), Type(Field.BaseType),
      TakesOwnType(Field.BufferDataSize > 0 && !IsStringBaseType(Field.BaseType) &&
                   !IsWideStringBaseType(Field.BaseType)) {}

bool StoreFieldValueAsIs(const TABSFieldDef& Field, Integer FieldNo, const TABSVariant& Value, Byte* Buffer) {
  return StoreFieldValueAsIs(TABSFieldPlace(Field), FieldNo, Value, Buffer);
}

void StoreFieldValue(const TABSFieldDef& Field, Integer FieldNo, const TABSVariant& Value, Byte* Buffer) {
  if (StoreFieldValueAsIs(Field, FieldNo, Value, Buffer)) return;
  Byte* dst = Buffer + Field.BufferOffset;
  std::memset(dst, 0, static_cast<size_t>(Field.BufferDataSize));
  // Only a value of another type is copied, to be converted: one of the
  // field's own type is read where it is.
  std::optional<TABSVariant> converted;
  const TABSVariant* src = &Value;
  if (Value.GetDataType() != Field.BaseType) {
    converted.emplace();
    converted->Assign(Value);
    converted->ConvertTo(Field.BaseType);
    src = &*converted;
  }
  const TABSVariant& v = *src;
  Integer size = v.GetSize();
  // StoreFieldValueAsIs has already taken a Value that was NULL, so this catches a conversion that
  // gives NULL.
  if (v.IsNull()) {
    SetRecordFieldNull(Buffer, FieldNo, true);
    return;
  }
  Integer unit = IsWideStringBaseType(Field.BaseType) ? 2 : 1;
  bool isText = IsStringBaseType(Field.BaseType) || IsWideStringBaseType(Field.BaseType);
  if (isText) {
    // Keep room for the terminator that the zero fill supplies.
    Integer room = Field.BufferDataSize - unit;
    if (size > room) size = room;
    // Whole characters only: with a unit of 2, a size of 7 bytes becomes 6.
    size -= size % unit;
  } else if (size > Field.BufferDataSize) {
    size = Field.BufferDataSize;
  }
  if (size > 0) std::memcpy(dst, v.GetBuffer(), static_cast<size_t>(size));
  // A size below one unit means no character was copied; otherwise the first stored character
  // decides, as in IsEmptyStringValue.
  bool empty = isText && (size < unit || (unit == 1 ? dst[0] == 0 : LoadLE<Word>(dst) == 0));
  SetRecordFieldNull(Buffer, FieldNo, empty);
}

// The null bit decides before the bytes are used. Value then points into Buffer, so Buffer must
// outlive that use, and a later write to the field changes what Value reads.
void ReferFieldValue(const TABSFieldDef& Field, Integer FieldNo, TABSVariant& Value, const Byte* Buffer) {
  if (IsRecordFieldNull(Buffer, FieldNo)) {
    Value.Clear(Field.BaseType);
    return;
  }
  Value.SetDataBuffer(Buffer + Field.BufferOffset, Field.BufferDataSize, 0, Field.BaseType);
}
