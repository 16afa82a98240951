/*
 * Fills a modal check list from a grid's columns and turns the ticks back into column visibility
 * when the window closes with OK. ShowSelectColumnsDialog makes the form, gives it the grid and
 * shows it; activation builds the list and closing applies it. Each list item carries its column's
 * index in the grid as its object pointer, so the list may stand in another order than the
 * columns. SetGrid has to come before ShowModal, because building and applying both return early
 * without a grid.
 */
#include "controls/widgets/jv_select_columns.h"

#include <cstdint>

#include "controls/base/util/unit_versioning.h"
#include "controls/base/jv_resources.h"
#include "controls/widgets/widget_bitmaps.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/os/resources.h"
#include "platform/rtl/collation.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

constexpr Integer kMaxClientHeight = 400;

void RegisterChooserResource() {
  if (FindFormResource("TfrmSelectColumn")) return;
  LinkWidgetResources();
  RegisterUiClasses();
  RegisterClass(TfrmSelectColumn::StaticClass());
  HRSRC r = FindResourceA(HInstance, "TfrmSelectColumn", "FORM");
  // Thrown before the form is constructed, so the caller of CreateForm has nothing to free.
  if (!r) throw Exception("The program carries no form resource for TfrmSelectColumn");
  const char* text = static_cast<const char*>(LockResource(LoadResource(HInstance, r)));
  // A resource block carries no closing zero of its own, so the string's length has to come from
  // SizeofResource.
  RegisterFormResource("TfrmSelectColumn", std::string(text, SizeofResource(HInstance, r)));
}

}  // namespace

TfrmSelectColumn::TfrmSelectColumn(TComponent* AOwner) : TForm(AOwner) {}

TfrmSelectColumn* TfrmSelectColumn::CreateForm(TComponent* AOwner) {
  RegisterChooserResource();
  return TCustomForm::Create<TfrmSelectColumn>(AOwner);
}

void TfrmSelectColumn::DescribeClass(TClassBuilder<TfrmSelectColumn>& c) {
  c.Field("clbList", &TfrmSelectColumn::clbList);
  c.Field("Panel1", &TfrmSelectColumn::Panel1);
  c.Field("cbWithFieldName", &TfrmSelectColumn::cbWithFieldName);
  c.Field("ButtonOK", &TfrmSelectColumn::ButtonOK);
  c.Method("FormCreate", &TfrmSelectColumn::FormCreate);
  c.Method("FormActivate", &TfrmSelectColumn::FormActivate);
  c.Method("FormClose", &TfrmSelectColumn::FormClose);
  c.Method("FormDestroy", &TfrmSelectColumn::FormDestroy);
  c.Method("FormKeyPress", &TfrmSelectColumn::FormKeyPress);
  c.Method("clbListClickCheck", &TfrmSelectColumn::clbListClickCheck);
  c.Method("cbClick", &TfrmSelectColumn::cbClick);
}

void TfrmSelectColumn::FormCreate(TObject*) {
  FCanHide = true;
  FApply = true;
  NoSelectionWarning = jvres::RsJvDBGridSelectWarning;
}

// A caption that equals the field name, letter case aside, is listed as it is. "Cecko" for field c
// makes the box visible and, with the box ticked, reads "Cecko [c]".
void TfrmSelectColumn::AddItem(TColumn* Column, const AnsiString& FieldName, bool Checked, Integer Index) {
  AnsiString text = Column->GetTitle()->GetCaption();
  if (!AnsiSameText(text, FieldName)) {
    cbWithFieldName->SetVisible(true);
    if (cbWithFieldName->GetChecked()) text += " [" + FieldName + "]";
  }
  // The tick goes to the position AddObject answers, not to an assumed last place.
  const Integer i = clbList->GetItems()->AddObject(text, reinterpret_cast<void*>(static_cast<intptr_t>(Index)));
  clbList->SetChecked(i, Checked);
}

void TfrmSelectColumn::FormActivate(TObject*) {
  clbList->Clear();
  cbWithFieldName->SetVisible(false);
  if (!FGrid) return;
  TDBGridColumns* cols = FGrid->GetColumns();
  TDataSet* ds = FGrid->GetDataSource() ? FGrid->GetDataSource()->GetDataSet() : nullptr;
  clbList->GetItems()->BeginUpdate();
  // Without a dataset there is no field order to follow, so the grid's own order serves in that
  // case too.
  if (FSelectColumn == scGrid || !ds) {
    for (Integer i = 0; i < cols->GetCount(); ++i) {
      TColumn* c = cols->GetItem(i);
      AddItem(c, c->GetFieldName(), c->GetVisible(), i);
    }
  } else {
    // The dataset's field order, fields without a column left out.
    TFields& fields = ds->GetFields();
    for (Integer f = 0; f < fields.GetCount(); ++f) {
      TField* field = fields[f];
      for (Integer i = 0; i < cols->GetCount(); ++i) {
        TColumn* c = cols->GetItem(i);
        if (c->GetFieldName() != field->GetFieldName()) continue;
        AddItem(c, field->GetFieldName(), c->GetVisible() && field->GetVisible(), i);
        // The first column bound to a field stands for it. A second column on the same field is
        // not listed in this mode, and closing the window leaves its visibility alone.
        break;
      }
    }
  }
  clbList->GetItems()->EndUpdate();
  if (clbList->GetCount() > 0) clbList->SetItemIndex(0);
  // Tall enough for every item, up to a client height of 400.
  const Integer h = clbList->GetItemHeight();
  if (clbList->GetCount() * h < kMaxClientHeight) {
    // The list is expected to grow with the form; the limit on the form's height ends the loop
    // even if it does not. With items of 13 pixels, 17 items need 221 and the form grows by 13 at
    // a time, while 32 items need 416 and take the fixed height below.
    while (clbList->GetClientHeight() < clbList->GetCount() * h && GetClientHeight() < kMaxClientHeight)
      SetFormClientHeight(GetClientHeight() + h);
  } else {
    SetFormClientHeight(kMaxClientHeight);
  }
}

void TfrmSelectColumn::clbListClickCheck(TObject*) {
  bool any = false;
  for (Integer i = 0; i < clbList->GetCount() && !any; ++i) any = clbList->GetChecked(i);
  if (!any) {
    MessageDlg(NoSelectionWarning, mtWarning, TMsgDlgButtons{mbOK}, 0);
    // The item index is the row the user has just clicked, so the tick returns where it was
    // removed.
    if (clbList->GetItemIndex() >= 0) clbList->SetChecked(clbList->GetItemIndex(), true);
  }
  FCanHide = true;
}

void TfrmSelectColumn::cbClick(TObject* Sender) { FormActivate(Sender); }

void TfrmSelectColumn::FormKeyPress(TObject*, char& Key) {
  if (Key == 27) {
    SetModalResult(mrCancel);
    FApply = false;
  }
}

void TfrmSelectColumn::FormClose(TObject*, TCloseAction&) {
  if (GetModalResult() != mrOk || !FApply || !FCanHide || !FGrid) return;
  TDBGridColumns* cols = FGrid->GetColumns();
  // The visibility changes are bracketed by one layout update; the catch block closes it as well,
  // since an exception would otherwise leave the grid inside it.
  FGrid->BeginLayout();
  try {
    for (Integer i = 0; i < clbList->GetCount(); ++i) {
      const auto index = static_cast<Integer>(reinterpret_cast<intptr_t>(clbList->GetItems()->GetObject(i)));
      // The index was stored when the list was built, so it is checked against the column count of
      // now.
      if (index >= 0 && index < cols->GetCount()) cols->GetItem(index)->SetVisible(clbList->GetChecked(i));
    }
  } catch (...) {
    FGrid->EndLayout();
    throw;
  }
  FGrid->EndLayout();
}

void TfrmSelectColumn::FormDestroy(TObject*) { clbList->Clear(); }

Integer ShowSelectColumnsDialog(TJvDBGrid* Grid) {
  TfrmSelectColumn* f = TfrmSelectColumn::CreateForm(Application);
  Integer r = mrCancel;
  try {
    const TRect cell = Grid->CellRect(0, 0);
    // An empty cell rectangle gives no place to hang the window on, and the form keeps the
    // position it was created with.
    if (cell.Right > cell.Left && cell.Bottom > cell.Top) {
      const TPoint p = Grid->ClientToScreen(TPoint{cell.Left, cell.Bottom + 1});
      f->SetBounds(p.X, p.Y, f->GetWidth(), f->GetHeight());
    }
    f->SetGrid(Grid, Grid->GetSelectColumn());
    TJvSelectDialogColumnStrings* s = Grid->GetSelectColumnsDialogStrings();
    f->SetCaption(s->Caption);
    f->cbWithFieldName->SetCaption(s->RealNamesOption);
    f->ButtonOK->SetCaption(s->OK);
    // Replaces the default text that FormCreate stored, so it has to follow the creation of the
    // form.
    f->NoSelectionWarning = s->NoSelectionWarning;
    r = f->ShowModal();
  } catch (...) {
    delete f;
    throw;
  }
  delete f;
  Grid->Invalidate();
  return r;
}

namespace {
// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_select_columns.cpp"));
}  // namespace
