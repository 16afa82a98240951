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
      if (FieldLinks[static_cast<size_t>(i)].IsExpression) continue;
      if (std::find(GroupFieldNos.begin(), GroupFieldNos.end(), i) == GroupFieldNos.end())
        throw EABSException(10342,
                            "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = "
                            "%d, Found field name = '%s'",
                            {item.TableName, item.FieldName, i, FieldLinks[static_cast<size_t>(i)].FieldName});
      if (!item.AllFields) break;
    }
  }
}

void TABSAOGroupBy::ResetAggregates() {
  if (Condition) Condition->ResetAggregates();
  for (auto& l : FieldLinks)
    if (l.IsExpression && l.Expression && l.IsAggregate) l.Expression->ResetAggregates();
}

void TABSAOGroupBy::Accumulate() {
  if (Condition) Condition->AccumulateAggregates();
  for (auto& l : FieldLinks)
    if (l.IsExpression && l.Expression && l.IsAggregate) l.Expression->AccumulateAggregates();
}

Integer TABSAOGroupBy::CompareGroups(const TGroup& A, const TGroup& B) {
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

void TABSAOGroupBy::InternalFirst() {
  EndReached = false;
  FFirstCall = true;
  FGroups.clear();
  FNextGroup = 0;
  Left->First();
  if (!NoGroupFields) {
    std::vector<TABSBaseFieldType> types;
    for (Integer i : GroupFieldNos) types.push_back(AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(i)].DataType));
    std::unordered_map<std::string, size_t> byKey;
    std::string key;
    TABSVariant value, scratch;
    for (; !Left->Eof(); Left->Next()) {
      key.clear();
      for (size_t k = 0; k < GroupFieldNos.size(); ++k) {
        Left->GetFieldValue(value, FieldLinks[static_cast<size_t>(GroupFieldNos[k])].FieldNo, true);
        engine_query::AppendValueKey(value, types[k], scratch, key);
      }
      auto [at, fresh] = byKey.try_emplace(key, FGroups.size());
      if (fresh) {
        TGroup g;
        for (Integer i : GroupFieldNos) {
          g.Keys.push_back(std::make_unique<TABSVariant>());
          Left->GetFieldValue(*g.Keys.back(), FieldLinks[static_cast<size_t>(i)].FieldNo, true);
        }
        FGroups.push_back(std::move(g));
      }
      FGroups[at->second].Rows.push_back(Left->ResultTable->GetBookmark());
    }
    std::stable_sort(FGroups.begin(), FGroups.end(),
                     [&](const TGroup& a, const TGroup& b) { return CompareGroups(a, b) < 0; });
  }
  InternalNext();
}

void TABSAOGroupBy::InternalNext() {
  if (EndReached) return;
  if (NoGroupFields) {
    if (!FFirstCall) {
      EndReached = true;
      return;
    }
    FFirstCall = false;
    ResetAggregates();
    for (; !Left->Eof(); Left->Next()) Accumulate();
    Left->First();
    return;
  }
  FFirstCall = false;
  if (FNextGroup >= FGroups.size()) {
    EndReached = true;
    return;
  }
  ResetAggregates();
  // The group's row: its last input row with the group's aggregates; the
  // child stands on it once the group is accumulated.
  for (TABSBookmark row : FGroups[FNextGroup++].Rows) {
    Left->ResultTable->GotoBookmark(row);
    Accumulate();
  }
}
