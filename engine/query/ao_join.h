#pragma once
// TABSAOJoin: joins two operators. Kinds: 0 cross, 1 inner, 2 left outer,
// 3 right outer, 4 full outer. Join-field pairs make it an equality join:
// both inputs are read once with their keys, ordered by key and merged run
// by run; without pairs every combination is tried. The ON condition is
// tested on each candidate pair; NULL keys never match. The rows of the
// join are the list of (left row, right row) positions so found, either
// side missing for a Null-extended row.
//
// Thread-safety: as TABSAO. Invariants: LeftJoinFields[i] is a link from
// Left and RightJoinFields[i] one from Right; the row list is valid
// between InternalFirst and the node's materialisation.

#include "engine/query/relational_operator.h"

class TABSAOJoin : public TABSAO {
 public:
  // Fields1 and Fields2 name the join fields of the two sides (either side
  // in either list), pair by pair; Using names fields present on both
  // sides; Natural pairs every two same-named fields.
  TABSAOJoin(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Left, std::unique_ptr<TABSExpression> OnCondition,
             const TABSFields* Fields2, const TABSFields* Fields1, bool Natural, Byte JoinKind,
             std::unique_ptr<TABSAO> Right, const std::vector<AnsiString>* Using = nullptr);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  Int64 InternalRecordCount() override;
  void Execute(bool ExecuteFlag, TABSExprRowSource* Outer) override;

  bool IsCross, IsOuter, IsInner;
  Byte JoinKind;
  std::vector<Integer> LeftJoinFields;
  std::vector<Integer> RightJoinFields;
  std::unique_ptr<TABSExpression> OnCondition;
  bool HasJoinFields = false;

 private:
  struct TRowPair {
    TABSBookmark LeftRow = -1;
    TABSBookmark RightRow = -1;
    bool HasLeft = false;
    bool HasRight = false;
  };
  struct TSideRow {
    TABSBookmark Bookmark;
    std::vector<std::shared_ptr<TABSVariant>> Keys;
    bool NullKey = false;
  };
  void AddPair(Integer LeftLink, Integer RightLink);
  std::vector<TSideRow> ReadSide(TABSAO* Side, const std::vector<Integer>& JoinLinks);
  Byte CompareKeys(const TSideRow& A, const TSideRow& B, const std::vector<Integer>& LinksA,
                   const std::vector<Integer>& LinksB);
  void Position(const TRowPair& Pair);
  bool OnConditionHolds();
  void BuildRows();

  std::vector<TRowPair> FRows;
  size_t FRowNo = 0;
  bool FBuilt = false;
};
