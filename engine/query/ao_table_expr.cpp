/*
 * Wraps a subquery so that an outer query can name its columns. The constructor adds a hidden link
 * per output column, and SelectAll later shows them. A link's position is its number in this node,
 * while its FieldNo points at the child's link.
 */
#include "engine/query/ao_table_expr.h"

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
      // A link the child hides stays hidden here too, so the static copy has the same columns as
      // the child shows.
      if (Left->FieldLinks[static_cast<size_t>(FieldLinks[i].FieldNo)].Hidden) continue;
      FieldLinks[i].Hidden = false;
      FieldLinks[i].DisplayName = Left->OutputName(FieldLinks[i].FieldNo);
      SelectedFields.push_back(static_cast<Integer>(i));
    }
  }
  HasProjection = true;
  if (ADistinct) SetDistinctLinks(SelectedFields);
}
