#pragma once
// What the storage engine needs of search conditions, without depending on
// the query engine that implements them: evaluating a condition on the
// current record, and turning its comparisons into index scans.
//
// A condition (a cursor's filter, or the WHERE part a relational operator
// hands to a table) is a conjunction of condition nodes: its root, or the
// operands of a root AND. Only those nodes can drive an index scan; anything
// under OR or NOT is evaluated per record.
//
// Thread-safety: a condition is used by one cursor on one thread at a time.

#include <vector>

#include "engine/foundation/record_test.h"
#include "engine/foundation/typed_value.h"
#include "platform/rtl/types.h"

// One index column as a scan sees it.
struct TABSScanIndexColumn {
  AnsiString FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// An index a scan may use. Owner is -1, or for a temporary index the id of
// the cursor that created it (usable only by that owner).
struct TABSScanIndex {
  Integer IndexID = -1;
  Integer Owner = -1;
  std::vector<TABSScanIndexColumn> Columns;
};

class TABSConditionNode;

// A range on an index that condition nodes answer: the scan operator (1 "=",
// 2 "<", 3 ">", 4 "<=", 5 ">="; already mirrored for a descending first
// column) and one key value per leading index column, in column order. The
// key values belong to the nodes and stay valid until they are evaluated
// again: the storage engine copies them into its key buffer at once.
struct TABSScanTerm {
  Integer IndexID = -1;
  Byte Operator = 0;
  bool EqualityOnly = false;  // further columns may only be fixed by "="
  std::vector<const TABSVariant*> KeyValues;
  std::vector<TABSConditionNode*> Nodes;  // the nodes the term stands for
  // The key value is a constant's own, and whether its node serves the
  // column does not hang on it: the same node gives the same value object
  // every time (its contents new), so that a key made again may read it in
  // place without asking the node.
  bool ValueInPlace = false;
  Integer GetKeyFieldCount() const { return static_cast<Integer>(KeyValues.size()); }
};

class TABSConditionNode {
 public:
  virtual ~TABSConditionNode() = default;
  // Evaluates the node on the record its fields are bound to; NULL is false.
  virtual bool IsConditionTrue() = 0;
  // Whether the node can fix column ColumnNo of Index (a comparison or IS
  // [NOT] NULL of a field with a constant or an outer value).
  virtual bool CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer OwnerId,
                                 const TABSScanIndex& Index) = 0;
  // Appends a term on Index for its first column.
  // REQUIRES: CanUseIndexColumn(0, ...) answered true.
  virtual void AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) = 0;
  // Adds the value for the next column of Term.
  // REQUIRES: CanUseIndexColumn(Term.GetKeyFieldCount(), ...) answered true.
  virtual void ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex& Index) = 0;
  // Adds the node's terms to Test (their OR is the node) where the node has
  // that form, for a walk over many records to test them in place; false
  // where it has not (Test is then of no use).
  virtual bool AddRecordTest(TABSRecordTest&) { return false; }
};

class TABSCondition {
 public:
  virtual ~TABSCondition() = default;
  // The condition on the current record; NULL is false. True when empty.
  virtual bool GetConditionValue() = 0;
  // Field references of source SourceIndex (0 the scanned table, 1 outer
  // references) read the record in Buffer from now on.
  virtual void AssignRecordBuffer(Byte* Buffer, Integer SourceIndex) = 0;
  // The nodes of the top-level conjunction (none when empty).
  virtual void GetConditionNodes(std::vector<TABSConditionNode*>& Nodes) = 0;
  // For every node and every index in turn: a node usable on the index's
  // first column adds a term for it.
  virtual void CollectScanConditions(std::vector<TABSScanTerm>& Terms,
                                     const std::vector<TABSScanIndex>& Indexes, Integer OwnerId) = 0;
  // Extends Term over the next columns of Index while some node fixes them;
  // whether any did.
  virtual bool CanUseIndex(TABSScanTerm& Term, const TABSScanIndex& Index) = 0;
  // Removes the given nodes (those the chosen index ranges answer) from the
  // condition, so that the rest is the per-record filter.
  virtual void RemoveScanConditionNodes(const std::vector<TABSConditionNode*>& Nodes) = 0;
};
