#include "controls/widgets/jv_select_columns.h"

#include "controls/base/jv_resources.h"
#include "platform/rtl/collation.h"
#include "platform/ui/dialogs.h"

TfrmSelectColumn::TfrmSelectColumn(TComponent* AOwner) : TForm(AOwner, 0) {
  SetCaption(jvres::RsJvDBGridSelectTitle);
  SetBounds(GetLeft(), GetTop(), 197, 248);
  NoSelectionWarning = jvres::RsJvDBGridSelectWarning;
}

void TfrmSelectColumn::AddItem(TColumn* Column, const AnsiString& FieldName, bool Checked, Integer Index) {
  TItem item;
  item.Text = Column->GetTitle()->GetCaption();
  if (!AnsiSameText(item.Text, FieldName)) {
    FWithFieldNameVisible = true;
    if (FWithFieldName) item.Text += " [" + FieldName + "]";
  }
  item.Checked = Checked;
  item.ColumnIndex = Index;
  FItems.push_back(item);
}

void TfrmSelectColumn::FormActivate(TObject*) {
  FItems.clear();
  FWithFieldNameVisible = false;
  if (!FGrid) return;
  TDBGridColumns* cols = FGrid->GetColumns();
  TDataSet* ds = FGrid->GetDataSource() ? FGrid->GetDataSource()->GetDataSet() : nullptr;
  if (FSelectColumn == scGrid || !ds) {
    for (Integer i = 0; i < cols->GetCount(); ++i) {
      TColumn* c = cols->GetItem(i);
      AddItem(c, c->GetFieldName(), c->GetVisible(), i);
    }
  } else {
    TFields& fields = ds->GetFields();
    for (Integer f = 0; f < fields.GetCount(); ++f) {
      TField* field = fields[f];
      for (Integer i = 0; i < cols->GetCount(); ++i) {
        TColumn* c = cols->GetItem(i);
        if (c->GetFieldName() != field->GetFieldName()) continue;
        AddItem(c, field->GetFieldName(), c->GetVisible() && field->GetVisible(), i);
        break;
      }
    }
  }
  FItemIndex = FItems.empty() ? -1 : 0;
}

void TfrmSelectColumn::SetWithFieldName(bool Value) {
  FWithFieldName = Value;
  FormActivate(this);
}

void TfrmSelectColumn::ClickCheck(Integer Index, bool Checked) {
  if (Index >= 0 && Index < static_cast<Integer>(FItems.size())) {
    FItems[Index].Checked = Checked;
    FItemIndex = Index;
  }
  bool any = false;
  for (const TItem& i : FItems) any = any || i.Checked;
  if (!any) {
    MessageDlg(NoSelectionWarning, mtWarning, TMsgDlgButtons{mbOK}, 0);
    if (FItemIndex >= 0 && FItemIndex < static_cast<Integer>(FItems.size())) FItems[FItemIndex].Checked = true;
  }
  FCanHide = true;
}

void TfrmSelectColumn::FormKeyPress(TObject*, char& Key) {
  if (Key == 27) {
    SetModalResult(mrCancel);
    FApply = false;
  }
}

void TfrmSelectColumn::FormClose(TObject*, TCloseAction&) {
  if (GetModalResult() != mrOk || !FApply || !FCanHide || !FGrid) return;
  TDBGridColumns* cols = FGrid->GetColumns();
  FGrid->BeginLayout();
  try {
    for (const TItem& i : FItems)
      if (i.ColumnIndex >= 0 && i.ColumnIndex < cols->GetCount()) cols->GetItem(i.ColumnIndex)->SetVisible(i.Checked);
  } catch (...) {
    FGrid->EndLayout();
    throw;
  }
  FGrid->EndLayout();
}

Integer ShowSelectColumnsDialog(TJvDBGrid* Grid) {
  auto* f = new TfrmSelectColumn(Application);
  Integer r = mrCancel;
  try {
    const TRect cell = Grid->CellRect(0, 0);
    if (cell.Right > cell.Left && cell.Bottom > cell.Top) {
      const TPoint p = Grid->ClientToScreen(TPoint{cell.Left, cell.Bottom + 1});
      f->SetBounds(p.X, p.Y, f->GetWidth(), f->GetHeight());
    }
    f->SetGrid(Grid, Grid->GetSelectColumn());
    f->SetCaption(Grid->GetSelectColumnsDialogStrings()->Caption);
    f->NoSelectionWarning = Grid->GetSelectColumnsDialogStrings()->NoSelectionWarning;
    f->OnActivate = [f](TObject* S) { f->FormActivate(S); };
    f->OnClose = [f](TObject* S, TCloseAction& A) { f->FormClose(S, A); };
    f->OnKeyPress = [f](TObject* S, char& K) { f->FormKeyPress(S, K); };
    f->FormActivate(f);
    r = f->ShowModal();
  } catch (...) {
    delete f;
    throw;
  }
  delete f;
  Grid->Invalidate();
  return r;
}
