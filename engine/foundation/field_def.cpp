/*
 * Describes table fields and lays them out in a record. Setting a type or loading a definition
 * derives the field's two sizes, one for the record in memory and one for the stored record;
 * CalculateOffsets then places the fields one after another behind the null bitmap. It has to run
 * again whenever fields or their sizes change, since nothing here calls it by itself. The record
 * sizes are summed from the field sizes alone.
 */
#include "engine/foundation/field_def.h"

#include <limits>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/exceptions.h"

using namespace engine_foundation;

void TABSFieldDef::Assign(const TABSMetaObjectDef& Source) {
  TABSMetaObjectDef::Assign(Source);
  const auto* f = dynamic_cast<const TABSFieldDef*>(&Source);
  // A source of another class gives only the common part, copied above.
  if (f == nullptr || f == this) return;
  BaseType = f->BaseType;
  AdvancedType = f->AdvancedType;
  DeclaredSize = f->DeclaredSize;
  StoredSize = f->StoredSize;
  BufferDataSize = f->BufferDataSize;
  StoredOffset = f->StoredOffset;
  BufferOffset = f->BufferOffset;
  DefaultValue.Assign(f->DefaultValue, true);
  BLOBCompressionAlgorithm = f->BLOBCompressionAlgorithm;
  BLOBCompressionMode = f->BLOBCompressionMode;
  BLOBBlockSize = f->BLOBBlockSize;
  AutoincIncrement = f->AutoincIncrement;
  AutoincInitialValue = f->AutoincInitialValue;
  AutoincMinValue = f->AutoincMinValue;
  AutoincMaxValue = f->AutoincMaxValue;
  AutoincCycled = f->AutoincCycled;
}

// The offsets are left out on purpose of comparison: a field equals another even when they sit at
// different places in their records.
bool TABSFieldDef::SameAs(const TABSMetaObjectDef& Other) const {
  if (!TABSMetaObjectDef::SameAs(Other)) return false;
  const auto& f = static_cast<const TABSFieldDef&>(Other);
  return DefaultValue.IsSameAs(f.DefaultValue) && BaseType == f.BaseType && AdvancedType == f.AdvancedType && DeclaredSize == f.DeclaredSize &&
         StoredSize == f.StoredSize && BufferDataSize == f.BufferDataSize &&
         BLOBCompressionAlgorithm == f.BLOBCompressionAlgorithm && BLOBCompressionMode == f.BLOBCompressionMode &&
         BLOBBlockSize == f.BLOBBlockSize && AutoincIncrement == f.AutoincIncrement &&
         AutoincInitialValue == f.AutoincInitialValue && AutoincMinValue == f.AutoincMinValue &&
         AutoincMaxValue == f.AutoincMaxValue && AutoincCycled == f.AutoincCycled;
}

void TABSFieldDef::SetDataType(TABSAdvancedFieldType Advanced, Integer Size) {
  TABSBaseFieldType base = AdvancedTypeToBaseType(Advanced);
  // Thrown before any member is changed, so a refused type leaves the field as it was.
  if (base == bftUnknown) throw EABSException(30007, "Unsupported data type '%s'", {AdvancedTypeToName(Advanced)});
  AdvancedType = Advanced;
  DeclaredSize = Size;
  BaseType = base;
  CalculateSizes();
}

// Computes the counter's next value; false means that there is none. An increment of 0 counts as
// 1, and a Maximum of 0 means no upper limit. With Counter 9, Increment 5 and Maximum 10, the
// value 14 is too high: a cycled field restarts at Minimum and answers true, another answers
// false.
bool NextAutoincValue(Int64 Counter, Int64 Increment, Int64 Minimum, Int64 Maximum, bool Cycled,
                      TABSBaseFieldType Type, Int64& Next) {
  Next = Counter;
  Int64 value = 0;
  // The overflow test must come first: only a sum that did not wrap may be checked against the
  // range of the field's type.
  const bool held = !__builtin_add_overflow(Counter, Increment == 0 ? 1 : Increment, &value) &&
                    IntegerFitsType(value, Type);
  if (held) Next = value;
  if (held && (Maximum == 0 || value <= Maximum)) return true;
  if (!Cycled || !IntegerFitsType(Minimum, Type)) return false;
  Next = Minimum;
  return true;
}

void TABSFieldDef::CalculateSizes() {
  BufferDataSize = GetValueByteSize(BaseType, DeclaredSize);
  // A stored record holds a fixed-size reference in place of a BLOB, so only for BLOB fields can
  // the two sizes differ.
  StoredSize = IsBlobBaseType(BaseType) ? StoredBLOBReferenceSize : BufferDataSize;
}

// The order of the writes is the stored format, and LoadFromStream must read in the same order.
// BaseType comes before the BLOB settings because it decides whether they are present. Derived
// sizes and offsets are not written.
void TABSFieldDef::SaveToStream(TStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, BaseType, 10170);
  WriteByte(Stream, AdvancedType, 10171);
  WriteInt32(Stream, DeclaredSize, 10172);
  if (IsBlobBaseType(BaseType)) {
    WriteByte(Stream, BLOBCompressionAlgorithm, 10175);
    WriteByte(Stream, BLOBCompressionMode, 10176);
    WriteInt32(Stream, BLOBBlockSize, 10177);
  }
  WriteInt64(Stream, AutoincIncrement, 30412);
  WriteInt64(Stream, AutoincInitialValue, 30413);
  WriteInt64(Stream, AutoincMinValue, 30414);
  WriteInt64(Stream, AutoincMaxValue, 30415);
  WriteByte(Stream, AutoincCycled, 30416);
  DefaultValue.SaveToStream(Stream);
}

void TABSFieldDef::LoadFromStream(TStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  BaseType = ReadByte(Stream, 10187);
  AdvancedType = ReadByte(Stream, 10188);
  DeclaredSize = ReadInt32(Stream, 10189);
  if (IsBlobBaseType(BaseType)) {
    BLOBCompressionAlgorithm = ReadByte(Stream, 10192);
    BLOBCompressionMode = ReadByte(Stream, 10193);
    BLOBBlockSize = ReadInt32(Stream, 10194);
  }
  AutoincIncrement = ReadInt64(Stream, 30407);
  AutoincInitialValue = ReadInt64(Stream, 30408);
  AutoincMinValue = ReadInt64(Stream, 30409);
  AutoincMaxValue = ReadInt64(Stream, 30410);
  AutoincCycled = ReadByte(Stream, 30411);
  DefaultValue.LoadFromStream(Stream);
  // Needs the BaseType and DeclaredSize just read. The offsets depend on the other fields too and
  // are left to CalculateOffsets.
  CalculateSizes();
}

// ---------------------------------------------------------------------------

TABSFieldDef* TABSFieldDefs::GetFieldDefByName(std::string_view Name) const {
  Integer i = IndexOf(Name);
  return i < 0 ? nullptr : GetFieldDef(i);
}

namespace {

// Record sizes are 32-bit: a layout beyond them is refused, not wrapped.
Integer CheckedRecordSize(Int64 Size) {
  // Callers sum in 64 bits, so a total too large for Integer arrives here intact and can be
  // recognised.
  if (Size > std::numeric_limits<Integer>::max()) throw ERangeError("Range check error");
  return static_cast<Integer>(Size);
}

}  // namespace

// With a null bitmap of 1 byte and a first field of 4 bytes, the first offset is 1 and the second
// 5. Both layouts run alike until a BLOB field whose two sizes differ.
void TABSFieldDefs::CalculateOffsets() {
  Int64 buffer = GetNullBitmapSize(), stored = buffer;
  for (Integer i = 0; i < GetCount(); ++i) {
    TABSFieldDef* f = GetFieldDef(i);
    f->BufferOffset = CheckedRecordSize(buffer);
    f->StoredOffset = CheckedRecordSize(stored);
    buffer += f->BufferDataSize;
    stored += f->StoredSize;
  }
  // The loop checks only where fields start; this also covers the end of the last one.
  CheckedRecordSize(buffer);
  CheckedRecordSize(stored);
}

// Does not use the offsets, so the answer is right even before CalculateOffsets has run.
Integer TABSFieldDefs::GetRecordBufferSize() const {
  Int64 size = GetNullBitmapSize();
  for (Integer i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->BufferDataSize;
  return CheckedRecordSize(size);
}

Integer TABSFieldDefs::GetStoredRecordSize() const {
  Int64 size = GetNullBitmapSize();
  for (Integer i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->StoredSize;
  return CheckedRecordSize(size);
}
