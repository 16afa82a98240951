#pragma once
// Column definitions and the record layout derived from them.
//
// Record layout (record buffer and stored record alike): a null bitmap of
// ceil(N / 8) bytes, then the fields in order. A field takes its buffer data
// size in a record buffer and its stored size in a stored record; the two
// differ only for large objects (10 bytes in a buffer, a 6-byte reference
// when stored).
//
// Not thread-safe (see TABSMetaObjectDefs).

#include <string_view>

#include "engine/foundation/data_types.h"
#include "engine/foundation/meta_object_def.h"
#include "engine/foundation/typed_value.h"

constexpr Integer DefaultBLOBBlockSize = 102400;
constexpr Integer StoredBLOBReferenceSize = 6;

class TABSFieldDef : public TABSMetaObjectDef {
 public:
  TABSFieldDef() = default;

  // Copies everything but the base field number.
  void Assign(const TABSMetaObjectDef& Source) override;
  // The offsets are left out: they follow from the list the field is in.
  bool SameAs(const TABSMetaObjectDef& Other) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  // Stores the advanced type and declared size, derives the base type and
  // the sizes; an advanced type without a base type raises 30007.
  void SetDataType(TABSAdvancedFieldType Advanced, Integer Size);
  // Buffer data size and stored size from the base type and declared size.
  void CalculateSizes();

  TABSBaseFieldType BaseType = bftUnknown;
  TABSAdvancedFieldType AdvancedType = aftUnknown;
  Integer DeclaredSize = 0;      // characters for strings, bytes for byte types
  Integer StoredSize = 0;
  Integer BufferDataSize = 0;
  Integer StoredOffset = 0;
  Integer BufferOffset = 0;
  Integer BaseFieldNo = 0;       // set by the owning table; never copied or stored
  TABSVariant DefaultValue;      // Null when there is no default
  Byte BLOBCompressionAlgorithm = 0;
  Byte BLOBCompressionMode = 0;
  Integer BLOBBlockSize = DefaultBLOBBlockSize;
  Int64 AutoincIncrement = 1;    // 0 is used as 1
  Int64 AutoincInitialValue = 0;
  Int64 AutoincMinValue = 0;     // where a cycled counter restarts
  Int64 AutoincMaxValue = 9223372036854775807LL;  // 0 = no maximum
  Byte AutoincCycled = 0;        // 0 = exceeding the maximum is an error
};

// The value an autoincrement counter of a field of base type Type takes
// after Counter: Counter + Increment (1 for an increment of 0), or Minimum
// once that passes Maximum (0: no maximum) and the counter is Cycled. The
// end of what the type holds is a maximum too: a counter never wraps round
// to the other end of its type. False when the field takes no next value;
// Next is then Counter + Increment when the type holds it, else Counter.
bool NextAutoincValue(Int64 Counter, Int64 Increment, Int64 Minimum, Int64 Maximum, bool Cycled,
                      TABSBaseFieldType Type, Int64& Next);

class TABSFieldDefs : public TABSMetaObjectDefs {
 public:
  TABSFieldDef* AddCreated() { return static_cast<TABSFieldDef*>(InternalAddCreated()); }
  TABSFieldDef* GetFieldDef(Integer Index) const { return static_cast<TABSFieldDef*>(GetItem(Index)); }
  // Ignoring case; nil when absent.
  TABSFieldDef* GetFieldDefByName(std::string_view Name) const;

  // Sets every field's buffer and stored offset.
  virtual void CalculateOffsets();
  Integer GetRecordBufferSize() const;
  Integer GetStoredRecordSize() const;
  Integer GetNullBitmapSize() const { return (GetCount() + 7) / 8; }

 protected:
  const char* ClassName() const override { return "TABSFieldDefs"; }
  std::unique_ptr<TABSMetaObjectDef> CreateItem() const override { return std::make_unique<TABSFieldDef>(); }
};
