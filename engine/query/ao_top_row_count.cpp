/*
 * Mirrors each child link in the child's order, so that the child's select list, a list of link
 * positions, can be copied unchanged.
 */
#include "engine/query/ao_top_row_count.h"

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(TABSSQLQueryContext* Ctx, std::unique_ptr<TABSAO> Child)
    : TABSAO(Ctx, std::move(Child), nullptr, "", "") {
  IsMaterialized = false;
  for (Integer i = 0; i < Left->GetFieldCount(); ++i) {
    TABSFieldLink l = MirrorLink(Left.get(), i);
    l.DisplayName = Left->FieldLinks[static_cast<size_t>(i)].DisplayName;
    AddLink(l);
  }
  if (Left->HasProjection) {
    SelectedFields = Left->SelectedFields;
    HasProjection = true;
  }
}
