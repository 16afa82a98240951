#pragma once
// Constraint definitions: NOT NULL and CHECK on a column, UNIQUE and PRIMARY
// on an index, and the list of a table's constraints (streamed with a type
// byte before each item).
//
// Every constraint carries three (name, object ID) pairs. The first two are
// kept and stored unchanged; the third names the object the constraint works
// on: the column for NOT NULL and CHECK, the index for UNIQUE and PRIMARY.
//
// Not thread-safe (see TABSMetaObjectDefs).

#include <array>
#include <vector>

#include "engine/foundation/meta_object_def.h"
#include "engine/foundation/typed_value.h"

// Constraint type bytes (1 is reserved and not implemented).
constexpr Byte ctPrimary = 0, ctReserved = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4;

class TABSConstraintDef : public TABSMetaObjectDef {
 public:
  explicit TABSConstraintDef(Byte Type) : ConstraintType(Type) {}

  void Assign(const TABSMetaObjectDef& Source) override;
  bool SameAs(const TABSMetaObjectDef& Other) const override;

  const AnsiString& GetTargetName() const { return PairNames[2]; }
  Integer GetTargetID() const { return PairIDs[2]; }

  const Byte ConstraintType;
  std::array<AnsiString, 3> PairNames;  // at most 255 characters each
  std::array<Integer, 3> PairIDs = {-1, -1, -1};
};

class TABSConstraintDefNotNull : public TABSConstraintDef {
 public:
  TABSConstraintDefNotNull() : TABSConstraintDef(ctNotNull) {}
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
};

class TABSConstraintDefCheck : public TABSConstraintDef {
 public:
  TABSConstraintDefCheck() : TABSConstraintDef(ctCheck) {}
  void Assign(const TABSMetaObjectDef& Source) override;
  bool SameAs(const TABSMetaObjectDef& Other) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  TABSVariant MinValue;
  TABSVariant MaxValue;
};

struct TABSConstraintColumn {
  AnsiString FieldName;  // at most 255 characters
  Integer FieldObjectID = -1;
};

class TABSConstraintDefUnique : public TABSConstraintDef {
 public:
  TABSConstraintDefUnique() : TABSConstraintDef(ctUnique) {}
  void Assign(const TABSMetaObjectDef& Source) override;
  bool SameAs(const TABSMetaObjectDef& Other) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  std::vector<TABSConstraintColumn> Columns;

 protected:
  explicit TABSConstraintDefUnique(Byte Type) : TABSConstraintDef(Type) {}
};

class TABSConstraintDefPrimary : public TABSConstraintDefUnique {
 public:
  TABSConstraintDefPrimary() : TABSConstraintDefUnique(ctPrimary) {}
};

class TABSConstraintDefs : public TABSMetaObjectDefs {
 public:
  // Each item is written after its type byte; loading creates items by it
  // (an unknown byte raises 30316).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  // Creates each copy by the source item's type byte (1 raises 30035).
  void Assign(const TABSMetaObjectDefs& Source) override;

  TABSConstraintDefNotNull* AddNotNull();
  TABSConstraintDefCheck* AddCheck();
  TABSConstraintDefUnique* AddUnique();
  TABSConstraintDefPrimary* AddPrimary();
  TABSConstraintDef* GetConstraintDef(Integer Index) const {
    return static_cast<TABSConstraintDef*>(GetItem(Index));
  }

 protected:
  const char* ClassName() const override { return "TABSConstraintDefs"; }
  // A new constraint of the type byte; 30316 for an unknown one.
  static std::unique_ptr<TABSConstraintDef> CreateByType(Byte Type);
};
