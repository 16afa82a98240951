#pragma once
// TABSAOGroupBy: GROUP BY with aggregate functions and HAVING over one
// child. The child's rows are gathered by their grouping values (NULLs
// equal) in memory, so that no index is made on a table the query only
// reads, and the groups come in the order of those values; a group's row
// is read with the child standing on the group's last row while the
// aggregate links give their values over the group. Without grouping fields the whole
// input is one group, so an empty input still yields one row.
//
// Thread-safety: as TABSAO. Invariants: the links mirror the child's links
// one to one (same indexes), followed by the select list's expression
// links; GroupFieldNos are among the mirrored links.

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
  void ResetAggregates();
  void Accumulate();
  struct TGroup {
    std::vector<std::unique_ptr<TABSVariant>> Keys;
    std::vector<TABSBookmark> Rows;  // in the child's order
  };
  // -1, 0, 1 as grouping values compare (NULLs equal, before the rest).
  Integer CompareGroups(const TGroup& A, const TGroup& B);

  bool FFirstCall = true;
  std::vector<TGroup> FGroups;  // in the order of their values
  size_t FNextGroup = 0;
};
