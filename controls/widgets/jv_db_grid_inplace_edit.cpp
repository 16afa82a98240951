#include "controls/widgets/jv_db_grid_inplace_edit.h"

#include "controls/widgets/jv_db_grid.h"
#include "platform/db/dataset.h"
#include "platform/ui/list_boxes.h"

namespace {

// The result texts of the lookup dataset's records, with their keys.
void LookupListValues(TField* Field, TStrings* Items, std::vector<Variant>& Keys) {
  Items->Clear();
  TDataSet* lookup = Field->GetLookupDataSet();
  if (!lookup || !lookup->GetActive()) return;
  TField* result = lookup->FindField(Field->LookupResultField);
  if (!result) return;
  lookup->DisableControls();
  const TBookmark mark = lookup->GetBookmark();
  try {
    for (lookup->First(); !lookup->Eof(); lookup->Next()) {
      Items->Add(result->GetDisplayText());
      Keys.push_back(lookup->GetFieldValues(Field->LookupKeyFields));
    }
    if (lookup->BookmarkValid(mark)) lookup->GotoBookmark(mark);
  } catch (...) {
    lookup->EnableControls();
    throw;
  }
  lookup->EnableControls();
}

}  // namespace

TInternalInplaceEdit::TInternalInplaceEdit(TComponent* AOwner) : TInplaceEditList(AOwner) {}

TJvDBGrid* TInternalInplaceEdit::Grid() const { return dynamic_cast<TJvDBGrid*>(FGrid); }

void TInternalInplaceEdit::Change() {
  TInplaceEditList::Change();
  if (!FUpdating)
    if (TJvDBGrid* g = Grid()) g->EditChanged();
}

void TInternalInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  // With the editor always shown, Left and Right at the text's edge (or
  // with Ctrl) go to the neighbouring cell.
  TJvDBGrid* g = Grid();
  if (g && (Key == VK_LEFT || Key == VK_RIGHT) && !GetListVisible() &&
      g->GetDBOptions().Contains(dgAlwaysShowEditor)) {
    const auto len = static_cast<Integer>(GetText().size());
    const bool whole = FSelLength == 0 || FSelLength == len;
    const bool edge = Key == VK_LEFT ? FSelStart == 0 && whole : FSelStart + FSelLength == len && whole;
    if (Shift.Contains(ssCtrl) || edge) {
      g->MoveEditorColumn(Key == VK_RIGHT ? 1 : -1);
      Key = 0;
      return;
    }
  }
  TInplaceEditList::KeyDown(Key, Shift);
}

void TInternalInplaceEdit::KeyPress(char& Key) {
  if (TJvDBGrid* g = Grid(); g && Key != 0 && g->EditKeyPress(Key)) return;
  TInplaceEditList::KeyPress(Key);
}

void TInternalInplaceEdit::FillPickList() {
  FLookupKeys.clear();
  TJvDBGrid* g = Grid();
  TField* f = g ? g->CurrentLookupField() : nullptr;
  if (!f) {
    TInplaceEditList::FillPickList();
    return;
  }
  LookupListValues(f, FPickList->GetItems(), FLookupKeys);
}

void TInternalInplaceEdit::ApplyListValue(Integer Index, const AnsiString& Value) {
  TJvDBGrid* g = Grid();
  TField* f = g ? g->CurrentLookupField() : nullptr;
  if (!f || Index < 0 || Index >= static_cast<Integer>(FLookupKeys.size())) {
    TInplaceEditList::ApplyListValue(Index, Value);
    return;
  }
  TDataSet* lookup = f->GetLookupDataSet();
  if (lookup->Locate(f->LookupKeyFields, FLookupKeys[static_cast<size_t>(Index)], TLocateOptions{})) {
    g->AcceptLookupRecord();
    SelectAll();
  }
}
