#pragma once
// Scan search conditions: how WHERE terms, ranges and key searches reach an
// index scan. An index condition holds a key (a record buffer holding the
// key fields), the comparison operator and the index it applies to; an
// expression condition holds only the WHERE node it stands for, until
// linking turns the nodes that an index can serve into index conditions.
//
// Not thread-safe: an array belongs to one cursor. A condition owns its key
// buffer unless it is borrowed; the array owns its conditions. The nodes are
// the query's.

#include <memory>
#include <vector>

#include "engine/foundation/expression_interface.h"
#include "platform/rtl/types.h"

class TABSFieldDef;
class TABSFieldDefs;
class TABSIndexDef;
class TABSIndexDefs;
class TABSVariant;

// Scan operators of the storage engine (distinct from expression operators).
constexpr Byte scoNone = 0, scoEqual = 1, scoLess = 2, scoGreater = 3, scoLessOrEqual = 4,
               scoGreaterOrEqual = 5;

class TABSScanSearchCondition {
 public:
  explicit TABSScanSearchCondition(bool Borrowed = false) : FBorrowed(Borrowed) {}
  ~TABSScanSearchCondition() { FreeKeyBuffer(); }
  TABSScanSearchCondition(const TABSScanSearchCondition&) = delete;
  TABSScanSearchCondition& operator=(const TABSScanSearchCondition&) = delete;

  // Deep copy; the copy owns a new key buffer of the same size.
  void Assign(const TABSScanSearchCondition& Other);
  // Frees the key buffer unless borrowed; the condition has no key after.
  void FreeKeyBuffer();
  // Takes a copy of Size bytes of Key as the owned key buffer.
  void SetKey(const Byte* Key, Integer Size);
  // Refers to the caller's key (which must outlive the condition's use).
  void SetBorrowedKey(Byte* Key, Integer Size);

  Byte* GetKeyBuffer() const { return FKeyBuffer; }
  Integer GetKeyBufferSize() const { return FKeyBufferSize; }
  bool IsBorrowed() const { return FBorrowed; }

  TABSConditionNode* Node = nullptr;
  Byte Operator = scoNone;
  Integer KeyFieldCount = 0;
  Integer IndexID = -1;
  bool Satisfied = false;
  // Nodes the index condition stands for, and those detached for a scan.
  std::vector<TABSConditionNode*> LinkedNodes;
  std::vector<TABSConditionNode*> DetachedNodes;
  // Where the last relink of a one-column key read its value in place: the
  // index definition, the key field as it was laid out, and the value. A
  // relink that finds them all so writes the value alone (not copied by
  // Assign: a copy relinks in full).
  struct TKeySource {
    const TABSIndexDef* Def = nullptr;
    const TABSFieldDef* Field = nullptr;
    Integer FieldCount = -1;
    Integer FieldNo = -1;
    Integer Offset = -1;
    Integer Size = -1;
    Byte Type = 0;
    const TABSVariant* Value = nullptr;
  };
  TKeySource KeySource;

 private:
  Byte* FKeyBuffer = nullptr;
  Integer FKeyBufferSize = 0;
  bool FBorrowed;
};

class TABSScanSearchConditionArray {
 public:
  // Appends a copy; an index condition (operator not 0) with index ID -1
  // raises 10388.
  void Add(const TABSScanSearchCondition& Condition);
  // Appends an expression condition for Node.
  void AddNodeCondition(TABSConditionNode* Node);
  // 10413 outside 0..Count-1, 10414 for an empty slot.
  void Delete(Integer ItemNo);
  Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
  TABSScanSearchCondition* Item(Integer i) const { return FItems[static_cast<size_t>(i)].get(); }
  void Clear() { FItems.clear(); }
  // Keeps the conditions at the given positions (each named once), in that
  // order, and drops the rest.
  void KeepInOrder(const std::vector<Integer>& Positions);

  // Each expression condition's node adds index conditions for the indexes
  // whose first column it can serve; each such condition is then extended
  // over the next index columns as long as some expression node fixes them
  // by equality. Key buffers are record buffers laid out by FieldDefs.
  void LinkConditions(const TABSIndexDefs& IndexDefs, const TABSFieldDefs& FieldDefs, Integer OwnerId);
  // Gives every index condition linked from nodes the key its nodes' values
  // make now, as linking them would, the node that fixes each column the
  // same as before: for a scan run again after its constants (or outer
  // values) changed. False where a node no longer serves its column of the
  // index so, or its index is gone; the keys are then not to be used.
  bool RelinkKeys(const TABSIndexDefs& IndexDefs, const TABSFieldDefs& FieldDefs, Integer OwnerId);
  // Deletes every satisfied condition except those at First and Second,
  // moving First and Second down past each deleted item.
  void DeleteMarkedConditions(Integer& First, Integer& Second);
  void DetachNodes(Integer First, Integer Second);
  void AttachNodes(Integer First, Integer Second);

 private:
  std::vector<std::unique_ptr<TABSScanSearchCondition>> FItems;
};
