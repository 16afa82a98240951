#pragma once
// TABSAOGroupBy: GROUP BY with aggregate functions and HAVING over one
// child. The child is ordered by the grouping fields; a group is a run of
// rows with equal grouping values (NULLs equal), and its row is read with
// the child standing on the group's last row while the aggregate links
// give their values over the group. Without grouping fields the whole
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
  void ReadGroupValues(std::vector<std::unique_ptr<TABSVariant>>& Values);
  bool SameGroup(const std::vector<std::unique_ptr<TABSVariant>>& A, const std::vector<std::unique_ptr<TABSVariant>>& B);

  bool FFirstCall = true;
  bool FHasNext = false;
  TABSBookmark FNextGroup = -1;
};
