#pragma once
// TABSAOGroupBy: GROUP BY with aggregate functions and HAVING over one
// child. The child is walked once: each row's grouping values (NULLs equal)
// find its group in a hash table, and every aggregate accumulates the row
// into that group's own state, so that no index is made on a table the
// query only reads and no row is read twice. The groups then come in the
// order of their values; a group's row is read with the child standing on
// the group's last row while the aggregates give that group's values.
// Grouping values and aggregate arguments that are fields of a table read
// its record in place. Without grouping fields the whole input is one
// group, so an empty input still yields one row.
//
// Thread-safety: as TABSAO. Invariants: the links mirror the child's links
// one to one (same indexes), followed by the select list's expression
// links; GroupFieldNos are among the mirrored links; between InternalFirst
// and the node's materialisation every aggregate has a state for each
// group met.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/query/relational_operator.h"

class TABSAOGroupBy : public TABSAO {
 public:
  TABSAOGroupBy(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Child,
                const std::vector<TABSSelectListItem>& SelectList, const TABSFields* GroupBy);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return EndReached; }
  Int64 InternalRecordCount() override { return Left ? Left->RecordCount() : 0; }
  void SetProjection(std::vector<TABSSelectListItem>& Items, bool Distinct) override;

  bool NoGroupFields = true;
  std::vector<Integer> GroupFieldNos;
  AnsiString GroupFieldNames;
  bool EndReached = false;

 private:
  // Every aggregate of the select list and of HAVING, once each.
  void CollectAggregates();
  void SelectGroup(size_t Group);
  // The group of the child's current row, a new one when its grouping
  // values are new.
  size_t GroupOfRow();
  struct TGroup {
    std::vector<std::unique_ptr<TABSVariant>> Keys;  // by grouping field (none for a number key)
    Int64 Number = 0;                                // a number key
    bool Null = false;                               // a number key that is NULL
    TABSBookmark LastRow = -1;
  };
  // -1, 0, 1 as grouping values compare (NULLs equal, before the rest).
  Integer CompareGroups(const TGroup& A, const TGroup& B);

  bool FFirstCall = true;
  std::vector<TABSExprNodeAggregated*> FAggregates;
  std::vector<std::unique_ptr<TABSExpression>> FKeyReaders;  // by grouping field
  std::vector<TABSBaseFieldType> FKeyTypes;
  // One grouping field of an integer type: its values key the groups as
  // numbers.
  bool FNumberKey = false;
  std::unordered_map<Int64, size_t> FByNumber;
  size_t FNullGroup = SIZE_MAX;
  std::unordered_map<std::string, size_t> FByKey;
  std::string FKey;
  TABSVariant FScratch;
  std::vector<TGroup> FGroups;   // in the order met
  std::vector<size_t> FOrder;    // in the order of their values
  size_t FNextGroup = 0;
};
