#pragma once
// TABSAOUnion: a set operation over two queries. Kinds: 0 UNION (left rows,
// then right rows), 1 INTERSECT (left rows with an equal right row), 2
// EXCEPT (left rows without one). Fields pair by position, by name
// (CORRESPONDING) or by a given name list; rows compare over the paired
// fields (NULLs equal). Without ALL the materialised result holds each row
// once; with ALL, INTERSECT and EXCEPT count duplicates (a left row pairs
// with at most one right row).
//
// Thread-safety: as TABSAO. Invariants: LeftFieldNos[i] and RightFieldNos[i]
// are output links of the two children and output link i reads the child
// of the current row.

#include "engine/query/relational_operator.h"

class TABSAOUnion : public TABSAO {
 public:
  // Executes both children at once. Fields is the CORRESPONDING BY list
  // (null when absent); Distinct is set when ALL is absent; ByName pairs by
  // name when no list is given.
  TABSAOUnion(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Left, const TABSFields* Fields, bool Distinct,
              bool ByName, TABSExprRowSource* Outer, Byte UnionKind, std::unique_ptr<TABSAO> Right);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  Int64 InternalRecordCount() override;

  Byte UnionKind;
  std::vector<Integer> LeftFieldNos;
  std::vector<Integer> RightFieldNos;

 protected:
  void GetSpecialFieldValue(TABSVariant& Value, Integer FieldNo) override;

 private:
  struct TRow {
    bool FromLeft;
    TABSBookmark Bookmark;
    std::vector<std::shared_ptr<TABSVariant>> Keys;
  };
  void AddPair(Integer L, Integer R);
  std::vector<TRow> ReadSide(TABSAO* Side, bool FromLeft);
  Byte CompareRows(const TRow& A, const TRow& B) const;
  void Position(size_t RowNo);

  bool FAllPairs = true;
  std::vector<size_t> FComparedPairs;  // pairs of castable columns
  std::vector<TRow> FRows;
  size_t FRowNo = 0;
  bool FBuilt = false;
  bool FReadingLeft = true;
};
