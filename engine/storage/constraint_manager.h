#pragma once
// TABSBaseConstraintManager: a table's constraints (primary key, unique,
// not null, check), their field and index names bound to object IDs, names
// for unnamed ones, and the check of a record against all of them before it
// is inserted or updated.
//
// Not thread-safe: called by its table data under the database's lock.
// A check changes nothing.

#include "engine/foundation/constraint_def.h"
#include "engine/foundation/record_id.h"
#include "platform/rtl/types.h"

class TABSIndexDef;
class TABSTableData;

class TABSBaseConstraintManager {
 public:
  explicit TABSBaseConstraintManager(TABSTableData* TableData) : FTableData(TableData) {}
  TABSBaseConstraintManager(const TABSBaseConstraintManager&) = delete;
  TABSBaseConstraintManager& operator=(const TABSBaseConstraintManager&) = delete;
  virtual ~TABSBaseConstraintManager() = default;

  void ResolveConstraint(TABSConstraintDef& Def);
  void ResolveAllConstraints();
  void GenerateConstraintNames();
  // Adds the primary-key or unique constraint that the index implies (none
  // for another index), with a new object ID, resolved.
  void AddIndexConstraint(const TABSIndexDef& IndexDef);
  void DropIndexConstraint(Integer IndexID);
  // Walks the constraints in order and stops at the first violation:
  // raises it with RaiseErrors, else returns false. For an update, OldRecord
  // is the record as stored and RecordID its ID.
  bool CheckConstraints(Cardinal SessionID, const Byte* Record, bool RaiseErrors, const TABSRecordID& RecordID,
                        bool Insert, const Byte* OldRecord);

  TABSConstraintDefs ConstraintDefs;

 private:
  TABSTableData* FTableData;
};

// The constraint an index definition implies: "C_PK" for a primary index,
// "C_Unique" for a unique one, each followed by "$" and every field name
// (cut at 255 characters), the index as subject; nil for another index.
TABSConstraintDef* CreateConstraintFromIndexDef(const TABSIndexDef& IndexDef, TABSConstraintDefs& ConstraintDefs);
