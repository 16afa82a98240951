/*
 * Copies, publishes and looks up the items that pair a data field with an external edit control.
 * Both look-ups scan in collection order, so the first item wins when several name the same field
 * or control.
 */
#include "controls/widgets/jv_db_grid_controls.h"

#include "platform/rtl/collation.h"

void TJvDBGridControl::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TJvDBGridControl*>(Source)) {
    ControlName = s->ControlName;
    FieldName = s->FieldName;
    FitCell = s->FitCell;
    // Zero makes the grid's next placement record the size of the control now named instead of
    // keeping the former one's.
    DesignWidth = DesignHeight = 0;
    return;
  }
  TCollectionItem::Assign(Source);
}

void TJvDBGridControl::DescribeClass(TClassBuilder<TJvDBGridControl>& c) {
  c.Property("ControlName", &TJvDBGridControl::ControlName);
  c.Property("FieldName", &TJvDBGridControl::FieldName);
  c.Property("FitCell", &TJvDBGridControl::FitCell).Default(fcCellSize);
}

TJvDBGridControl* TJvDBGridControls::ControlByField(const AnsiString& FieldName) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiSameText(GetItem(i)->FieldName, FieldName)) return GetItem(i);
  return nullptr;
}

TJvDBGridControl* TJvDBGridControls::ControlByName(const AnsiString& ControlName) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiSameText(GetItem(i)->ControlName, ControlName)) return GetItem(i);
  return nullptr;
}
