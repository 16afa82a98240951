/*
 * Joins the rows of two child operators by key values or by trying combinations. The constructor
 * mirrors both children's links, left ones first, resolves the join fields to link pairs and
 * chooses between hashing and a list of row pairs. Execute prepares the ON condition;
 * InternalFirst then either hashes the right side and steps along the left with NextHashRow, or
 * has BuildRows work out the whole list for InternalNext to walk. Both ways leave the children
 * standing on the current pair's rows, with LeftNull and RightNull marking a missing side. Until
 * InternalFirst has run, the join reports its end.
 */
#include "engine/query/ao_join.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"

TABSAOJoin::TABSAOJoin(TABSSQLQueryContext* Ctx, std::unique_ptr<TABSAO> L, std::unique_ptr<TABSExpression> On,
                       const TABSFields* Fields2, const TABSFields* Fields1, bool Natural, Byte Kind,
                       std::unique_ptr<TABSAO> R, const std::vector<AnsiString>* Using)
    : TABSAO(Ctx, std::move(L), std::move(R), "", ""),
      IsCross(Kind == 0),
      IsOuter(Kind >= 2 && Kind <= 4),
      IsInner(Kind == 1),
      JoinKind(Kind),
      OnCondition(std::move(On)) {
  Integer n1 = Fields1 ? Fields1->Count() : 0;
  Integer n2 = Fields2 ? Fields2->Count() : 0;
  // A cross join skips this test, so lists of 2 and 1 fields pass here and are caught by the size
  // check after the lists are resolved.
  if (Kind != 0 && !Natural && n1 != n2)
    throw EABSException(10330, "Error - different lists length. L1 = %d, L2 = %d", {n1, n2});
  for (Integer i = 0; i < Left->GetFieldCount(); ++i) {
    TABSFieldLink l = MirrorLink(Left.get(), i);
    l.AuxiliarySize = 0;
    AddLink(l);
  }
  // The right links follow the left ones, so a right field's link number is leftCount plus its
  // number in the right child; the pairing below relies on this.
  for (Integer i = 0; i < Right->GetFieldCount(); ++i) {
    TABSFieldLink l = MirrorLink(Right.get(), i);
    l.AuxiliarySize = 0;
    AddLink(l);
  }
  Integer leftCount = Left->GetFieldCount();
  std::vector<Integer> first, second;
  if (Natural) {
    // Names match without regard to case. When no name is shared the lists stay empty, and the
    // join falls back to trying every combination.
    for (Integer r = leftCount; r < GetFieldCount(); ++r)
      for (Integer l = 0; l < leftCount; ++l)
        if (AnsiSameText(FieldLinks[static_cast<size_t>(l)].FieldName, FieldLinks[static_cast<size_t>(r)].FieldName)) {
          first.push_back(l);
          second.push_back(r);
        }
  } else if (Using) {
    for (size_t k = 0; k < Using->size(); ++k) {
      const AnsiString& name = (*Using)[k];
      std::vector<Integer> lf, rf;
      // A USING name must be found exactly once on its side: zero hits means it is missing, two or
      // more that it is ambiguous.
      Integer cl = Left->FindFields(name, "", false, &lf, true);
      Integer cr = Right->FindFields(name, "", false, &rf, true);
      if (cl != 1)
        throw EABSException(10331,
                            "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                            "FieldExists = %d",
                            {AnsiString(), name, static_cast<Integer>(k), cl});
      if (cr != 1)
        throw EABSException(10332,
                            "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                            "FieldExists = %d",
                            {AnsiString(), name, static_cast<Integer>(k), cr});
      first.push_back(lf[0]);
      // FindFields on the right child counts from that child's first link. With 3 left fields,
      // right field 1 is link 4 here.
      second.push_back(leftCount + rf[0]);
    }
  } else if (Kind != 0 || n1 > 0) {
    for (Integer k = 0; k < n1; ++k) {
      const auto& item = Fields1->Items[static_cast<size_t>(k)];
      std::vector<Integer> found;
      // The search runs over the links of both sides, so a listed field may belong to either
      // child; AddPair sorts out which is which.
      Integer c = FindFields(item.FieldName, item.TableName, false, &found, true);
      if (c != 1)
        throw EABSException(10331,
                            "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                            "FieldExists = %d",
                            {item.TableName, item.FieldName, k, c});
      first.push_back(found[0]);
    }
    for (Integer k = 0; k < n2; ++k) {
      const auto& item = Fields2->Items[static_cast<size_t>(k)];
      std::vector<Integer> found;
      Integer c = FindFields(item.FieldName, item.TableName, false, &found, true);
      if (c != 1)
        throw EABSException(10332,
                            "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                            "FieldExists = %d",
                            {item.TableName, item.FieldName, k, c});
      second.push_back(found[0]);
    }
  }
  if (first.size() != second.size())
    throw EABSException(10332, "Error - different lists length. L1 = %d, L2 = %d",
                        {static_cast<Integer>(first.size()), static_cast<Integer>(second.size())});
  for (size_t k = 0; k < first.size(); ++k) AddPair(first[k], second[k]);
  // The sides are put in key order, or by key into a hash table, in memory
  // as the join reads them: no index is made on a table the query only
  // reads.
  HasJoinFields = !LeftJoinFields.empty();
  // One pair without a common key type is enough to turn hashing off for the whole join, which
  // then sorts and merges.
  FHashed = HasJoinFields;
  for (size_t k = 0; k < LeftJoinFields.size(); ++k) {
    FKeyTypes.push_back(engine_query::CommonKeyType(
        AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(LeftJoinFields[k])].DataType),
        AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(RightJoinFields[k])].DataType)));
    FHashed = FHashed && FKeyTypes.back() != bftUnknown;
  }
  MakeUniqueFieldNames();
  IsMaterialized = false;
}

void TABSAOJoin::AddPair(Integer A, Integer B) {
  TABSFieldLink& la = FieldLinks[static_cast<size_t>(A)];
  TABSFieldLink& lb = FieldLinks[static_cast<size_t>(B)];
  if (la.SourceAO == lb.SourceAO)
    throw EABSException(10334,
                        "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
                        {la.FieldName, lb.FieldName, A, B});
  // After the swap A is the left link and B the right one, whichever way round the condition named
  // them.
  if (la.SourceAO == Right.get()) std::swap(A, B);
  FieldLinks[static_cast<size_t>(A)].Hidden = false;
  FieldLinks[static_cast<size_t>(B)].Hidden = false;
  // FieldNo is the link's index in the child. The key has to be unhidden there as well as here,
  // since the join reads it from the child.
  Left->FieldLinks[static_cast<size_t>(FieldLinks[static_cast<size_t>(A)].FieldNo)].Hidden = false;
  Right->FieldLinks[static_cast<size_t>(FieldLinks[static_cast<size_t>(B)].FieldNo)].Hidden = false;
  LeftJoinFields.push_back(A);
  RightJoinFields.push_back(B);
}

void TABSAOJoin::Execute(bool AExecuteFlag, TABSExprRowSource* AOuter) {
  // A null argument keeps the outer row source of an earlier call.
  if (AOuter) Outer = AOuter;
  if (OnCondition && !IsMaterialized) {
    OnCondition->ResolveFieldReferences(this, Outer, nullptr);
  }
  // Rows found by an earlier run no longer count: InternalEof answers true until InternalFirst
  // builds again.
  FBuilt = false;
  // A hash join only walks its left side: a join there need not be copied.
  if (auto* left = dynamic_cast<TABSAOJoin*>(Left.get()); FHashed && left && left->CanStream()) left->Streamed = true;
  TABSAO::Execute(AExecuteFlag, AOuter);
}

void TABSAOJoin::BeforeFill() {
  // In kinds 2 to 4 a side can be missing while its child still stands on some earlier row.
  // Reading that record in place would show old values where NULLs belong.
  if (JoinKind > 1) return;
  for (auto& l : FieldLinks) {
    if (!l.IsExpression || !l.Expression) continue;
    BindToInputRecord(*l.Expression, *Left);
    BindToInputRecord(*l.Expression, *Right);
  }
}

bool TABSAOJoin::CanStream() const {
  // DISTINCT, a row limit, ORDER BY and INTO each rule out streaming, as does a join that is not
  // hashed or already has its own table.
  return FHashed && !IsMaterialized && !Distinct && TopRowCount < 0 && FirstRowNo < 0 && OrderBy.empty() &&
         IntoTableName.empty();
}

TABSAOJoin::TChain* TABSAOJoin::KeyChain(TKeyReaders& Readers, bool Add) {
  if (FNumberKey) {
    TABSExprNode& reader = *Readers[0]->Root;
    Int64 n;
    // When the number cannot be read directly, the general value tells a NULL, which ends the
    // lookup, from a value that still has to be converted.
    if (!reader.ReadInteger(n)) {
      const TABSVariant& v = reader.GetValue();
      if (v.IsNull()) return nullptr;
      n = v.GetAsLargeInt();
    }
    // try_emplace leaves an existing chain as it is, so a repeated key gets the chain its earlier
    // rows are on, and a new key gets an empty one.
    if (Add) return &FByNumber.try_emplace(n).first->second;
    auto it = FByNumber.find(n);
    return it == FByNumber.end() ? nullptr : &it->second;
  }
  FKey.clear();
  for (size_t k = 0; k < Readers.size(); ++k) {
    const TABSVariant& v = Readers[k]->Root->GetValue();
    // One NULL part is enough to drop the whole key, even if the parts before it have already been
    // appended to FKey.
    if (v.IsNull()) return nullptr;
    engine_query::AppendValueKey(v, FKeyTypes[k], FScratch, FKey);
  }
  if (Add) return &FByKey.try_emplace(FKey).first->second;
  auto it = FByKey.find(FKey);
  return it == FByKey.end() ? nullptr : &it->second;
}

void TABSAOJoin::BuildHash() {
  FBuild.clear();
  FByKey.clear();
  FByNumber.clear();
  FNumberKey = FKeyTypes.size() == 1 && FKeyTypes[0] == bftLargeInt;
  FLeftKeys.clear();
  FRightKeys.clear();
  for (size_t k = 0; k < LeftJoinFields.size(); ++k) {
    // The readers work on the child's own links, hence FieldNo and not the join's link number.
    FLeftKeys.push_back(MakeLinkReader(*Left, FieldLinks[static_cast<size_t>(LeftJoinFields[k])].FieldNo));
    FRightKeys.push_back(MakeLinkReader(*Right, FieldLinks[static_cast<size_t>(RightJoinFields[k])].FieldNo));
  }
  FBuildBytes.clear();
  FBuildRowSize = 0;
  bool keepBytes = true;
  for (Right->First(); !Right->Eof(); Right->Next()) {
    // The row is recorded before its key is looked at. A row with a NULL key thus has an entry
    // that stays unmatched, and a right or full join can still deliver it at the end.
    const size_t row = FBuild.size();
    FBuild.push_back({Right->ResultTable->GetBookmark()});
    if (keepBytes) {
      const std::string_view bytes = Right->ResultTable->CurrentRowBytes();
      // The copy is kept while all rows have the same size, because ShowBuildRow finds a row by
      // multiplying. With 100-byte rows 10485 fit in the bound; the next would make 1048600 bytes,
      // so the whole copy is freed and rows are fetched by bookmark from then on.
      keepBytes = !bytes.empty() && (row == 0 || bytes.size() == FBuildRowSize) &&
                  FBuildBytes.size() + bytes.size() <= BuildBytesBound;
      FBuildRowSize = bytes.size();
      if (keepBytes)
        FBuildBytes.append(bytes);
      else
        std::string().swap(FBuildBytes);
    }
    TChain* chain = KeyChain(FRightKeys, true);
    if (chain == nullptr) continue;
    // Rows are added at the tail, so a key's rows come out in reading order. If rows 0, 2 and 5
    // share a key, First is 0, the Next links run 0 to 2 to 5, and Last is 5.
    if (chain->First == SIZE_MAX)
      chain->First = row;
    else
      FBuild[chain->Last].Next = row;
    chain->Last = row;
  }
}

void TABSAOJoin::ShowBuildRow(size_t Row) {
  const TABSBookmark bookmark = FBuild[Row].Bookmark;
  if (FBuildBytes.empty())
    Right->ResultTable->GotoBookmark(bookmark);
  else
    Right->ResultTable->ShowRow(bookmark, std::string_view(FBuildBytes).substr(Row * FBuildRowSize, FBuildRowSize));
}

// Resumes where the previous call stopped: FCandidate holds the rest of the left row's chain, and
// FLeftStarted says that this row has already been looked up. It returns as soon as the children
// stand on a row to deliver.
bool TABSAOJoin::NextHashRow() {
  const bool keepLeft = JoinKind == 2 || JoinKind == 4;
  const bool keepRight = JoinKind == 3 || JoinKind == 4;
  // The WHERE part placed on a join that is not copied is tested here.
  auto whereHolds = [&] { return !Streamed || !Condition || Condition->GetBooleanValue(); };
  // The left child stayed on the Null-extended row while the caller read it; the step postponed
  // then is made now.
  if (FLeftPendingNext) {
    FLeftPendingNext = false;
    Left->Next();
  }
  while (FStage == TStage::Probing) {
    if (!FLeftStarted) {
      if (Left->Eof()) {
        FStage = TStage::RightRest;
        break;
      }
      FLeftStarted = true;
      FLeftMatched = false;
      const TChain* chain = KeyChain(FLeftKeys, false);
      FCandidate = chain != nullptr ? chain->First : SIZE_MAX;
    }
    while (FCandidate != SIZE_MAX) {
      const size_t row = FCandidate;
      TBuildRow& r = FBuild[row];
      // The next candidate is saved before any test, so both a rejected pair and a delivered one
      // carry on from the right place.
      FCandidate = r.Next;
      LeftNull = RightNull = false;
      ShowBuildRow(row);
      if (!OnConditionHolds()) continue;
      // Matching is settled by ON, before WHERE is tested. If WHERE rejects a left row's one
      // matching pair, a left join delivers nothing for that row, not a Null-extended row.
      r.Matched = FLeftMatched = true;
      if (whereHolds()) return true;
    }
    FLeftStarted = false;
    if (!FLeftMatched && keepLeft) {
      LeftNull = false;
      RightNull = true;
      if (whereHolds()) {
        FLeftPendingNext = true;
        return true;
      }
    }
    Left->Next();
  }
  // Kinds that do not keep right rows skip this stage and end at once. FRestNo remembers the
  // position between calls.
  if (FStage == TStage::RightRest && keepRight) {
    while (FRestNo < FBuild.size()) {
      const size_t row = FRestNo++;
      if (FBuild[row].Matched) continue;
      ShowBuildRow(row);
      LeftNull = true;
      RightNull = false;
      if (whereHolds()) return true;
    }
  }
  FStage = TStage::Done;
  LeftNull = RightNull = false;
  return false;
}

// Walks the side once and holds its bookmarks and keys in memory, not its rows. Without join links
// the keys are empty and NullKey stays false.
std::vector<TABSAOJoin::TSideRow> TABSAOJoin::ReadSide(TABSAO* Side, const std::vector<Integer>& JoinLinks) {
  std::vector<TSideRow> rows;
  for (Side->First(); !Side->Eof(); Side->Next()) {
    TSideRow r;
    r.Bookmark = Side->ResultTable->GetBookmark();
    for (Integer link : JoinLinks) {
      auto v = std::make_shared<TABSVariant>();
      Side->GetFieldValue(*v, FieldLinks[static_cast<size_t>(link)].FieldNo, true);
      r.NullKey = r.NullKey || v->IsNull();
      r.Keys.push_back(v);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

Byte TABSAOJoin::CompareKeys(const TSideRow& A, const TSideRow& B, const std::vector<Integer>& LinksA,
                             const std::vector<Integer>& LinksB) {
  // The first differing pair decides. With (3, NULL) against (3, 5) the first parts are equal and
  // the NULL sorts first, giving cmpLess. Two NULLs count as equal for sorting; the merge takes
  // such rows out before comparing the sides.
  for (size_t k = 0; k < A.Keys.size(); ++k) {
    Byte c;
    try {
      c = A.Keys[k]->Compare(*B.Keys[k], true, false, false);
    } catch (const Exception& e) {
      throw EABSException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                          {FieldLinks[static_cast<size_t>(LinksA[k])].FieldName,
                           FieldLinks[static_cast<size_t>(LinksB[k])].FieldName, e.Message});
    }
    if (c == cmpBothNull) continue;
    if (c == cmpFirstNull) return cmpLess;
    if (c == cmpSecondNull) return cmpGreater;
    if (c != cmpEqual) return c;
  }
  return cmpEqual;
}

void TABSAOJoin::Position(const TRowPair& P) {
  LeftNull = !P.HasLeft;
  RightNull = !P.HasRight;
  // A missing side is not moved; its flag alone makes it read as NULL.
  if (P.HasLeft) Left->ResultTable->GotoBookmark(P.LeftRow);
  if (P.HasRight) Right->ResultTable->GotoBookmark(P.RightRow);
}

bool TABSAOJoin::OnConditionHolds() {
  if (!OnCondition) return true;
  bool ln = LeftNull, rn = RightNull;
  // ON is tested against two real rows, so both flags are cleared for the evaluation and then put
  // back.
  LeftNull = RightNull = false;
  bool holds = OnCondition->GetBooleanValue();
  LeftNull = ln;
  RightNull = rn;
  return holds;
}

void TABSAOJoin::BuildRows() {
  FRows.clear();
  bool keepLeft = JoinKind == 2 || JoinKind == 4;
  bool keepRight = JoinKind == 3 || JoinKind == 4;
  std::vector<TSideRow> lrows = ReadSide(Left.get(), LeftJoinFields);
  std::vector<TSideRow> rrows = ReadSide(Right.get(), RightJoinFields);
  std::vector<bool> rightMatched(rrows.size(), false);
  // Moves both children to the pair, since ON reads their current records, and lists the pair if
  // the condition holds.
  auto tryPair = [&](const TSideRow& l, const TSideRow& r) {
    TRowPair p{l.Bookmark, r.Bookmark, true, true};
    Position(p);
    if (!OnConditionHolds()) return false;
    FRows.push_back(p);
    return true;
  };
  if (!HasJoinFields) {
    for (const auto& l : lrows) {
      bool matched = false;
      for (size_t j = 0; j < rrows.size(); ++j)
        if (tryPair(l, rrows[j])) {
          matched = true;
          rightMatched[j] = true;
        }
      // The -1 bookmark is a filler that Position does not use, because HasRight is false.
      if (!matched && keepLeft) FRows.push_back({l.Bookmark, -1, true, false});
    }
    if (keepRight)
      for (size_t j = 0; j < rrows.size(); ++j)
        if (!rightMatched[j]) FRows.push_back({-1, rrows[j].Bookmark, false, true});
    return;
  }
  // Both sides in key order (stable: rows with equal keys keep their order).
  auto byKey = [&](std::vector<TSideRow>& rows, const std::vector<Integer>& links) {
    std::stable_sort(rows.begin(), rows.end(), [&](const TSideRow& a, const TSideRow& b) {
      return CompareKeys(a, b, links, links) == cmpLess;
    });
  };
  byKey(lrows, LeftJoinFields);
  byKey(rrows, RightJoinFields);
  size_t i = 0, j = 0;
  // Runs until both sides are used up, so the leftover rows of the longer side still get their
  // Null-extended rows in an outer join.
  while (i < lrows.size() || j < rrows.size()) {
    if (i < lrows.size() && lrows[i].NullKey) {
      if (keepLeft) FRows.push_back({lrows[i].Bookmark, -1, true, false});
      ++i;
      continue;
    }
    if (j < rrows.size() && rrows[j].NullKey) {
      if (keepRight) FRows.push_back({-1, rrows[j].Bookmark, false, true});
      ++j;
      continue;
    }
    if (j >= rrows.size()) {
      if (keepLeft) FRows.push_back({lrows[i].Bookmark, -1, true, false});
      ++i;
      continue;
    }
    if (i >= lrows.size()) {
      if (keepRight) FRows.push_back({-1, rrows[j].Bookmark, false, true});
      ++j;
      continue;
    }
    // Here both rows exist and neither key has a NULL. The smaller key cannot occur further on in
    // the other side, so its row is finished.
    Byte c = CompareKeys(lrows[i], rrows[j], LeftJoinFields, RightJoinFields);
    if (c == cmpLess) {
      if (keepLeft) FRows.push_back({lrows[i].Bookmark, -1, true, false});
      ++i;
      continue;
    }
    if (c == cmpGreater) {
      if (keepRight) FRows.push_back({-1, rrows[j].Bookmark, false, true});
      ++j;
      continue;
    }
    // Finds the run of equal keys on each side. With left keys 1, 2, 2, 4 and right keys 2, 2, 3,
    // the runs of 2 are left rows 1 to 2 and right rows 0 to 1, giving four pairs to test against
    // ON.
    size_t i2 = i + 1, j2 = j + 1;
    while (i2 < lrows.size() && CompareKeys(lrows[i], lrows[i2], LeftJoinFields, LeftJoinFields) == cmpEqual) ++i2;
    while (j2 < rrows.size() && CompareKeys(rrows[j], rrows[j2], RightJoinFields, RightJoinFields) == cmpEqual) ++j2;
    for (size_t a = i; a < i2; ++a) {
      bool matched = false;
      for (size_t b = j; b < j2; ++b)
        if (tryPair(lrows[a], rrows[b])) {
          matched = true;
          rightMatched[b] = true;
        }
      if (!matched && keepLeft) FRows.push_back({lrows[a].Bookmark, -1, true, false});
    }
    // The left run held all the rows with this key, so a right row still unmatched here can find
    // no partner later.
    if (keepRight)
      for (size_t b = j; b < j2; ++b)
        if (!rightMatched[b]) FRows.push_back({-1, rrows[b].Bookmark, false, true});
    i = i2;
    j = j2;
  }
}

void TABSAOJoin::InternalFirst() {
  if (FHashed) {
    BuildHash();
    FStage = TStage::Probing;
    // A second pass must not inherit the place in a chain, the postponed step or the rest position
    // of the first.
    FLeftStarted = FLeftPendingNext = false;
    FRestNo = 0;
    Left->First();
    FBuilt = true;
    NextHashRow();
    return;
  }
  BuildRows();
  FBuilt = true;
  FRowNo = 0;
  if (!FRows.empty()) Position(FRows[0]);
}

void TABSAOJoin::InternalNext() {
  if (FHashed) {
    if (FBuilt && FStage != TStage::Done) NextHashRow();
    return;
  }
  // FRowNo stops at the list's size, so further calls at the end change nothing.
  if (FRowNo < FRows.size()) ++FRowNo;
  if (FRowNo < FRows.size()) Position(FRows[FRowNo]);
}

bool TABSAOJoin::InternalEof() {
  if (FHashed) return !FBuilt || FStage == TStage::Done;
  return !FBuilt || FRowNo >= FRows.size();
}

Int64 TABSAOJoin::InternalRecordCount() {
  if (IsMaterialized) return ResultTable->RecordCount();
  if (FBuilt && !FHashed) return static_cast<Int64>(FRows.size());
  // With 3 left rows and 4 right rows this gives 12. Other joins that have no list or table to
  // count return 0.
  if (JoinKind == 0 && !OnCondition) return Left->RecordCount() * Right->RecordCount();
  return 0;
}
