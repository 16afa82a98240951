#include "engine/query/ao_table_expr.h"

#include "engine/query/ao_table.h"

TABSAOTableExpr::TABSAOTableExpr(TABSSQLQueryContext* Ctx, std::unique_ptr<TABSAO> Subquery)
    : TABSAO(Ctx, std::move(Subquery), nullptr, "", "") {
  IsMaterialized = false;
  if (Left->HasProjection) {
    for (Integer i : Left->SelectedFields) {
      if (Left->FieldLinks[static_cast<size_t>(i)].Hidden) continue;
      TABSFieldLink l = MirrorLink(Left.get(), i);
      l.FieldName = Left->OutputName(i);
      l.Hidden = true;
      AddLink(l);
    }
  } else {
    for (Integer i = 0; i < Left->GetFieldCount(); ++i) {
      TABSFieldLink l = MirrorLink(Left.get(), i);
      l.Hidden = true;
      AddLink(l);
    }
  }
}

void TABSAOTableExpr::SelectAll(bool ADistinct) {
  SelectedFields.clear();
  if (Left->HasProjection) {
    for (size_t i = 0; i < FieldLinks.size(); ++i) {
      FieldLinks[i].Hidden = false;
      FieldLinks[i].DisplayName = FieldLinks[i].FieldName;
      SelectedFields.push_back(static_cast<Integer>(i));
    }
  } else {
    for (size_t i = 0; i < FieldLinks.size(); ++i) {
      if (Left->FieldLinks[static_cast<size_t>(FieldLinks[i].FieldNo)].Hidden) continue;
      FieldLinks[i].Hidden = false;
      FieldLinks[i].DisplayName = Left->OutputName(FieldLinks[i].FieldNo);
      SelectedFields.push_back(static_cast<Integer>(i));
    }
  }
  HasProjection = true;
  if (ADistinct) SetDistinctLinks(SelectedFields);
}

bool TABSAOTableExpr::CanReadTheTable() const {
  if (IsDerivedTable || !Left || !Left->IsTableScan || !Left->IsMaterialized || Distinct || HasExpressionFields ||
      Condition || TopRowCount >= 0 || FirstRowNo >= 0 || !IntoTableName.empty() || Context->StaticResults)
    return false;
  if (OrderBy.empty()) return true;
  // An ORDER BY needs an index of the table's own: a temporary one would be
  // made in the user's database by a query that only reads.
  std::vector<TABSOrderByItem> order;
  for (const auto& o : OrderBy) order.push_back({FieldLinks[static_cast<size_t>(o.LinkNo)].FieldNo, o.Descending,
                                                 o.CaseInsensitive});
  return Left->HasIndexFor(order);
}

void TABSAOTableExpr::Execute(bool AExecuteFlag, TABSExprRowSource* AOuter) {
  if (!CanReadTheTable()) {
    TABSAO::Execute(AExecuteFlag, AOuter);
    return;
  }
  ExecuteFlag = AExecuteFlag;
  if (AOuter) Outer = AOuter;
  std::vector<TABSOrderByItem> order;
  for (const auto& o : OrderBy)
    order.push_back({FieldLinks[static_cast<size_t>(o.LinkNo)].FieldNo, o.Descending, o.CaseInsensitive});
  Left->SetOrderByLinks(order);
  Left->Execute(false, Outer);
  // The table becomes this node's result; the scan keeps what the table
  // needs (its condition, its database) until this node goes.
  std::swap(ResultTable, Left->ResultTable);
  AdoptedTableLocked = Left->TablesLocked;
  Left->TablesLocked = false;
  for (auto& l : FieldLinks) {
    const TABSFieldLink& source = Left->FieldLinks[static_cast<size_t>(l.FieldNo)];
    l.Table = ResultTable.get();
    l.FieldNo = source.FieldNo;
    l.SourceAO = nullptr;
  }
  IsMaterialized = true;
}
