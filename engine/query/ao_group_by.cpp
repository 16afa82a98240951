/*
 * Groups the rows of a child operator and computes aggregates per group. The constructor resolves
 * the group fields to positions in FieldLinks, and SetProjection checks the selected items against
 * them. InternalFirst reads the whole child, files each row under a group number that the
 * aggregates share, and sorts the groups; InternalNext then yields one group per call by selecting
 * its aggregates and moving the child's result table to the group's last row. Without group fields
 * the input forms a single group, accumulated on the first InternalNext.
 */
#include "engine/query/ao_group_by.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"

TABSAOGroupBy::TABSAOGroupBy(TABSSQLQueryContext* Ctx, std::unique_ptr<TABSAO> Child,
                             const std::vector<TABSSelectListItem>& SelectList, const TABSFields* GroupBy)
    : TABSAO(Ctx, std::move(Child), nullptr, "", "") {
  NoGroupFields = !GroupBy || GroupBy->Count() == 0;
  IsGroupBy = true;
  IsMaterialized = false;
  for (Integer i = 0; i < Left->GetFieldCount(); ++i) {
    TABSFieldLink l = MirrorLink(Left.get(), i);
    l.Hidden = true;
    AddLink(l);
  }
  if (NoGroupFields) return;
  std::vector<AnsiString> names;
  for (Integer k = 0; k < GroupBy->Count(); ++k) {
    const auto& g = GroupBy->Items[static_cast<size_t>(k)];
    std::vector<Integer> found;
    Integer n = FindFields(g.FieldName, g.TableName, false, &found, true);
    if (n == 0) {
      // GROUP BY may name a select-list alias of a field.
      for (const auto& item : SelectList) {
        // The first item with a matching alias decides. If it is an expression, n stays 0 and the
        // error below is raised, so only an alias of a plain field can be grouped by.
        if (!AnsiSameText(item.Alias, g.FieldName)) continue;
        if (item.IsExpression && item.Expression && item.Expression->IsAggregated()) break;
        if (item.IsExpression) break;
        n = FindFields(item.FieldName, item.TableName, false, &found, true);
        break;
      }
    }
    if (n == 0)
      throw EABSException(20245,
                          "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          {g.TableName, g.FieldName, k, n});
    // One field per item: more matches (an unqualified name of two tables)
    // take the first. A field named again (a, a or a, t.a) adds nothing.
    if (std::find(GroupFieldNos.begin(), GroupFieldNos.end(), found[0]) != GroupFieldNos.end()) continue;
    // The order of this list is also the order of the key readers and of each group's Keys, and so
    // the sort priority of the groups.
    GroupFieldNos.push_back(found[0]);
    names.push_back(FieldLinks[static_cast<size_t>(found[0])].FieldName);
  }
  GroupFieldNames = engine_query::JoinNames(names);
}

void TABSAOGroupBy::SetProjection(std::vector<TABSSelectListItem>& Items, bool) {
  if (Items.empty()) {
    TABSAO::SetProjection(Items, false);
    return;
  }
  TABSAO::SetProjection(Items, false);
  for (auto& l : FieldLinks) {
    if (l.Hidden || !l.IsExpression || !l.Expression) continue;
    // Without group fields the list of names is empty, so the expression is tested against no
    // fields at all.
    if (!l.Expression->IsGroupedBy(NoGroupFields ? AnsiString() : GroupFieldNames))
      throw EABSException(20269,
                          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                          "expression is not aggregate, but it uses fields not included into group fields",
                          {l.FieldName, l.DisplayName});
  }
  for (const auto& item : Items) {
    if (item.IsExpression) continue;
    std::vector<Integer> found;
    Integer n = FindFields(item.AllFields ? AnsiString("*") : item.FieldName, item.TableName, false, &found, false);
    if (n == 0) throw EABSException(10341, "Cannot find field %s in table %s", {item.FieldName, item.TableName});
    for (Integer i : found) {
      // Expressions were already checked in the loop above.
      if (FieldLinks[static_cast<size_t>(i)].IsExpression) continue;
      if (std::find(GroupFieldNos.begin(), GroupFieldNos.end(), i) == GroupFieldNos.end())
        throw EABSException(10342,
                            "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = "
                            "%d, Found field name = '%s'",
                            {item.TableName, item.FieldName, i, FieldLinks[static_cast<size_t>(i)].FieldName});
      // For "*" each matched field must be a group field; for a named field the first match that
      // is not an expression settles it.
      if (!item.AllFields) break;
    }
  }
}

void TABSAOGroupBy::CollectAggregates() {
  // The list holds bare pointers into the expression trees, which keep ownership. Clearing it
  // first keeps a restart from listing a node twice.
  FAggregates.clear();
  if (Condition) engine_query::CollectAggregates(Condition->Root.get(), FAggregates);
  for (auto& l : FieldLinks)
    if (l.IsExpression && l.Expression && l.IsAggregate)
      engine_query::CollectAggregates(l.Expression->Root.get(), FAggregates);
}

void TABSAOGroupBy::SelectGroup(size_t Group) {
  // The aggregates must switch together, before either accumulating a row or reading a result; the
  // number is the group's index in FGroups.
  for (TABSExprNodeAggregated* a : FAggregates) a->SelectGroup(Group);
}

Integer TABSAOGroupBy::CompareGroups(const TGroup& A, const TGroup& B) {
  if (FNumberKey) {
    // Null sorts before any number, matching the treatment of cmpFirstNull in the general path.
    if (A.Null || B.Null) return A.Null == B.Null ? 0 : A.Null ? -1 : 1;
    // Compared rather than subtracted, since the difference of two Int64 values can overflow.
    return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
  }
  for (size_t k = 0; k < A.Keys.size(); ++k) {
    Byte c;
    try {
      c = A.Keys[k]->Compare(*B.Keys[k], true, false, false);
    } catch (const Exception& e) {
      const AnsiString& name = FieldLinks[static_cast<size_t>(GroupFieldNos[k])].FieldName;
      throw EABSException(10340, "Cannot compare values for fields: %s, %s. Error: %s", {name, name, e.Message});
    }
    if (c == cmpEqual || c == cmpBothNull) continue;
    return c == cmpLess || c == cmpFirstNull ? -1 : 1;
  }
  return 0;
}

size_t TABSAOGroupBy::GroupOfRow() {
  size_t group;
  if (FNumberKey) {
    TABSExpression& reader = *FKeyReaders[0];
    Int64 n = 0;
    bool null = false;
    // A failed direct read is not taken for null: the full value is fetched to tell null from a
    // number that needs converting.
    if (!reader.Root->ReadInteger(n)) {
      const TABSVariant& v = reader.Root->GetValue();
      null = v.IsNull();
      if (!null) n = v.GetAsLargeInt();
    }
    if (null) {
      if (FNullGroup == SIZE_MAX) {
        FNullGroup = FGroups.size();
        FGroups.emplace_back().Null = true;
      }
      group = FNullGroup;
    } else {
      // The current size of FGroups is the index that a new group will get, so map entry and group
      // must be added together. Keys 7, null, 7 give groups 0, 1, 0.
      auto [at, fresh] = FByNumber.try_emplace(n, FGroups.size());
      if (fresh) FGroups.emplace_back().Number = n;
      group = at->second;
    }
  } else {
    FKey.clear();
    for (size_t k = 0; k < FKeyReaders.size(); ++k)
      engine_query::AppendValueKey(FKeyReaders[k]->Root->GetValue(), FKeyTypes[k], FScratch, FKey);
    auto [at, fresh] = FByKey.try_emplace(FKey, FGroups.size());
    if (fresh) {
      TGroup& g = FGroups.emplace_back();
      for (auto& reader : FKeyReaders) {
        g.Keys.push_back(std::make_unique<TABSVariant>());
        // The values are kept beside the lookup key because sorting compares them by type through
        // CompareGroups.
        g.Keys.back()->Assign(reader->Root->GetValue(), true);
      }
    }
    group = at->second;
  }
  // Overwritten for each row, so it ends up marking the last row of the group.
  FGroups[group].LastRow = Left->ResultTable->GetBookmark();
  return group;
}

void TABSAOGroupBy::InternalFirst() {
  EndReached = false;
  FFirstCall = true;
  FGroups.clear();
  FOrder.clear();
  FByNumber.clear();
  FByKey.clear();
  FNullGroup = SIZE_MAX;
  FNextGroup = 0;
  CollectAggregates();
  for (TABSExprNodeAggregated* a : FAggregates) a->ResetAggregates();
  // The aggregates' fields read the child's record in place.
  if (Condition) BindToInputRecord(*Condition, *Left);
  for (auto& l : FieldLinks)
    if (l.IsExpression && l.Expression && l.IsAggregate) BindToInputRecord(*l.Expression, *Left);
  Left->First();
  if (!NoGroupFields) {
    FKeyReaders.clear();
    FKeyTypes.clear();
    for (Integer i : GroupFieldNos) {
      FKeyReaders.push_back(MakeLinkReader(*Left, FieldLinks[static_cast<size_t>(i)].FieldNo));
      FKeyTypes.push_back(AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(i)].DataType));
    }
    // A single integer key takes the faster path, with a map keyed by number instead of a built
    // string.
    FNumberKey = FKeyTypes.size() == 1 && FKeyTypes[0] >= bftShortInt && FKeyTypes[0] <= bftCardinal;
    for (; !Left->Eof(); Left->Next()) {
      // The group must be selected first, or the row would be added to the previous row's group.
      SelectGroup(GroupOfRow());
      for (TABSExprNodeAggregated* a : FAggregates) a->AccumulateAggregates();
    }
    FOrder.resize(FGroups.size());
    // Indexes are sorted instead of the groups, because the aggregates hold their results under
    // the original group numbers.
    for (size_t g = 0; g < FOrder.size(); ++g) FOrder[g] = g;
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](size_t a, size_t b) { return CompareGroups(FGroups[a], FGroups[b]) < 0; });
  }
  // Moves to the first group, or sets EndReached when the input had no rows.
  InternalNext();
}

void TABSAOGroupBy::InternalNext() {
  if (EndReached) return;
  // Exactly one row comes out here, even for empty input; the second call ends the scan.
  if (NoGroupFields) {
    if (!FFirstCall) {
      EndReached = true;
      return;
    }
    FFirstCall = false;
    for (; !Left->Eof(); Left->Next())
      for (TABSExprNodeAggregated* a : FAggregates) a->AccumulateAggregates();
    // Accumulating ran the child to its end, so it is rewound to stand on a row again.
    Left->First();
    return;
  }
  FFirstCall = false;
  if (FNextGroup >= FOrder.size()) {
    EndReached = true;
    return;
  }
  // The group's row: its last input row with the group's aggregates.
  const size_t g = FOrder[FNextGroup++];
  SelectGroup(g);
  Left->ResultTable->GotoBookmark(FGroups[g].LastRow);
}
