/*
 * Pairs the output columns of two executed children and walks the combined rows. InternalFirst
 * reads both sides to the end into FRows, where a row is a bookmark plus the side it came from;
 * UNION appends the lists, INTERSECT and EXCEPT sort and merge them. Moving to a row jumps the
 * owning child to its bookmark, and field reads then go to that child through the paired field
 * numbers. Until InternalFirst has run, InternalEof answers true.
 */
#include "engine/query/ao_union.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"

TABSAOUnion::TABSAOUnion(TABSSQLQueryContext* Ctx, std::unique_ptr<TABSAO> L, const TABSFields* Fields, bool ADistinct,
                         bool ByName, TABSExprRowSource* AOuter, Byte Kind, std::unique_ptr<TABSAO> R)
    : TABSAO(Ctx, std::move(L), std::move(R), "", ""), UnionKind(Kind) {
  IsMaterialized = false;
  Outer = AOuter;
  // Rows are later reached by bookmarks in each child's ResultTable, so both children run before
  // their output is looked at.
  Left->Execute(false, Outer);
  Right->Execute(false, Outer);
  std::vector<Integer> lout = Left->OutputLinks(), rout = Right->OutputLinks();
  if (Fields) {
    if (Fields->Count() == 0) throw EABSException(10337, "Empty field list, item count = %d", {Fields->Count()});
    for (const auto& item : Fields->Items) {
      auto find = [&](TABSAO* side, const std::vector<Integer>& out) {
        for (Integer i : out)
          if (AnsiSameText(side->OutputName(i), item.FieldName)) return i;
        return -1;
      };
      Integer l = find(Left.get(), lout), r = find(Right.get(), rout);
      // A listed name missing on either side adds no pair; if no pair is left at the end, 10339 is
      // raised.
      if (l >= 0 && r >= 0) AddPair(l, r);
    }
  } else if (ByName) {
    for (Integer l : lout)
      for (Integer r : rout)
        if (AnsiSameText(Left->OutputName(l), Right->OutputName(r))) {
          AddPair(l, r);
          // A left column pairs with the first right column of its name only, which keeps the two
          // number lists the same length.
          break;
        }
  } else {
    // Positional pairing needs the same number of columns on both sides.
    if (lout.size() != rout.size())
      throw EABSException(10338, "Error - different lists length. L1 = %d, L2 = %d",
                          {static_cast<Integer>(lout.size()), static_cast<Integer>(rout.size())});
    for (size_t i = 0; i < lout.size(); ++i) AddPair(lout[i], rout[i]);
  }
  if (LeftFieldNos.size() != RightFieldNos.size())
    throw EABSException(10338, "Error - different lists length. L1 = %d, L2 = %d",
                        {static_cast<Integer>(LeftFieldNos.size()), static_cast<Integer>(RightFieldNos.size())});
  if (LeftFieldNos.empty())
    throw EABSException(10339, "Empty field list, item count = %d", {static_cast<Integer>(LeftFieldNos.size())});
  if (ADistinct) {
    std::vector<Integer> links;
    for (size_t p : FComparedPairs) links.push_back(static_cast<Integer>(p));
    SetDistinctLinks(links);
  }
}

// The output column takes name and type from the left side and the larger of the two sizes: CHAR
// 10 beside CHAR 20 gives 20. The link number must equal the pair's index in LeftFieldNos and
// RightFieldNos, because FComparedPairs stores link numbers that ReadSide uses as pair indexes.
void TABSAOUnion::AddPair(Integer L, Integer R) {
  TABSFieldLink l;
  l.FieldName = Left->OutputName(L);
  l.DisplayName = l.FieldName;
  l.DataType = Left->FieldLinks[static_cast<size_t>(L)].DataType;
  l.Size = std::max(Left->FieldLinks[static_cast<size_t>(L)].Size, Right->FieldLinks[static_cast<size_t>(R)].Size);
  l.Attr1 = Left->FieldLinks[static_cast<size_t>(L)].Attr1;
  l.Attr2 = Left->FieldLinks[static_cast<size_t>(L)].Attr2;
  l.Attr3 = Left->FieldLinks[static_cast<size_t>(L)].Attr3;
  Integer no = AddLink(l);
  if (IsCastableAdvancedType(l.DataType) && IsCastableAdvancedType(Right->FieldLinks[static_cast<size_t>(R)].DataType))
    FComparedPairs.push_back(static_cast<size_t>(no));
  LeftFieldNos.push_back(L);
  RightFieldNos.push_back(R);
}

void TABSAOUnion::GetSpecialFieldValue(TABSVariant& Value, Integer FieldNo) {
  TABSAO* side = FReadingLeft ? Left.get() : Right.get();
  const auto& nos = FReadingLeft ? LeftFieldNos : RightFieldNos;
  if (!side || FRowNo >= FRows.size()) {
    // Outside the rows the field reads as NULL of its own type.
    Value.Clear(AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(FieldNo)].DataType));
    return;
  }
  side->GetFieldValue(Value, nos[static_cast<size_t>(FieldNo)], true);
}

std::vector<TABSAOUnion::TRow> TABSAOUnion::ReadSide(TABSAO* Side, bool FromLeft) {
  std::vector<TRow> rows;
  const auto& nos = FromLeft ? LeftFieldNos : RightFieldNos;
  for (Side->First(); !Side->Eof(); Side->Next()) {
    TRow r{FromLeft, Side->ResultTable->GetBookmark(), {}};
    // UNION never compares rows, so it stores no keys. The other kinds copy each key into its own
    // variant, since the child moves on to the next row.
    if (UnionKind != 0)
      for (size_t p : FComparedPairs) {
        auto v = std::make_shared<TABSVariant>();
        Side->GetFieldValue(*v, nos[p], true);
        r.Keys.push_back(v);
      }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Gives the sort and the merge one order: NULL comes before any value and two NULLs are equal. The
// two one-sided NULL results are turned into less and greater, because the callers test for those
// alone.
Byte TABSAOUnion::CompareRows(const TRow& A, const TRow& B) const {
  for (size_t k = 0; k < A.Keys.size(); ++k) {
    Byte c = A.Keys[k]->Compare(*B.Keys[k], true, false, false);
    if (c == cmpEqual || c == cmpBothNull) continue;
    if (c == cmpFirstNull) return cmpLess;
    if (c == cmpSecondNull) return cmpGreater;
    return c;
  }
  return cmpEqual;
}

void TABSAOUnion::InternalFirst() {
  if (UnionKind > 2) throw EABSException(10336, "Invalid union type = %d", {static_cast<Integer>(UnionKind)});
  FRows.clear();
  std::vector<TRow> lrows = ReadSide(Left.get(), true);
  std::vector<TRow> rrows = ReadSide(Right.get(), false);
  if (UnionKind == 0) {
    FRows = std::move(lrows);
    for (auto& r : rrows) FRows.push_back(std::move(r));
  } else {
    auto less = [&](const TRow& a, const TRow& b) { return CompareRows(a, b) == cmpLess; };
    std::stable_sort(lrows.begin(), lrows.end(), less);
    std::stable_sort(rrows.begin(), rrows.end(), less);
    // With ALL a right row answers for one left row; without, for all of
    // them (the DISTINCT of the result keeps one).
    bool multiset = !Distinct;
    size_t j = 0;
    for (auto& l : lrows) {
      // Left keys 1, 1, 2 against right keys 1, 2 with ALL: the first 1 matches and uses up the
      // right 1, the second 1 meets 2 and has no match, 2 matches. INTERSECT keeps 1, 2 and EXCEPT
      // keeps the second 1. Without ALL, j stays, so both 1s match.
      Byte c = cmpGreater;
      while (j < rrows.size() && (c = CompareRows(l, rrows[j])) == cmpGreater) ++j;
      bool match = j < rrows.size() && c == cmpEqual;
      if (UnionKind == 1 && match) FRows.push_back(std::move(l));
      if (UnionKind == 2 && !match) FRows.push_back(std::move(l));
      if (match && multiset) ++j;
    }
  }
  FBuilt = true;
  FRowNo = 0;
  if (!FRows.empty()) Position(0);
}

// FReadingLeft and the bookmark jump belong together: field reads choose the child by the flag and
// take whatever row that child stands on.
void TABSAOUnion::Position(size_t RowNo) {
  const TRow& r = FRows[RowNo];
  FReadingLeft = r.FromLeft;
  (r.FromLeft ? Left : Right)->ResultTable->GotoBookmark(r.Bookmark);
}

void TABSAOUnion::InternalNext() {
  // The row number stops at the row count, so further calls at the end change nothing.
  if (FRowNo < FRows.size()) ++FRowNo;
  if (FRowNo < FRows.size()) Position(FRowNo);
}

bool TABSAOUnion::InternalEof() { return !FBuilt || FRowNo >= FRows.size(); }

Int64 TABSAOUnion::InternalRecordCount() {
  // Once materialised, the count comes from the result table, since FRows may still hold
  // duplicates that DISTINCT removes.
  if (IsMaterialized) return ResultTable->RecordCount();
  return FBuilt ? static_cast<Int64>(FRows.size()) : 0;
}
