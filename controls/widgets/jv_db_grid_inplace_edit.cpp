/*
 * Joins the platform's in-place list editor to the grid's lookup fields. DropDown takes one of two
 * paths: a lookup keyed by a single field opens the data list popup, while a compound key goes to
 * the base pick list, which FillPickList fills with result texts beside a parallel vector of keys.
 * Both paths end alike: the lookup dataset is moved to the chosen record and the grid's
 * AcceptLookupRecord takes over. FDataListShown tells whether the popup is open, and CloseUp,
 * KeyDown, KeyPress and DataListMouseUp branch on it.
 */
#include "controls/widgets/jv_db_grid_inplace_edit.h"

#include <algorithm>

#include "controls/widgets/jv_db_grid.h"
#include "controls/widgets/jv_db_lookup.h"
#include "controls/widgets/jv_db_utils.h"
#include "platform/db/dataset.h"
#include "platform/ui/list_boxes.h"
#include "platform/ui/window_api.h"

namespace {

// The result texts of the lookup dataset's records, with their keys.
void LookupListValues(TField* Field, TStrings* Items, std::vector<Variant>& Keys) {
  // The clearing comes before the checks, so an inactive lookup dataset gives an empty list
  // instead of the rows of an earlier fill. Keys is only appended to here; the caller empties it.
  Items->Clear();
  TDataSet* lookup = Field->GetLookupDataSet();
  if (!lookup || !lookup->GetActive()) return;
  TField* result = lookup->FindField(Field->LookupResultField);
  if (!result) return;
  // Bound controls stay still while the loop walks the lookup dataset. The bookmark then puts its
  // cursor back, and both ways out enable the controls again.
  lookup->DisableControls();
  const TBookmark mark = lookup->GetBookmark();
  try {
    for (lookup->First(); !lookup->Eof(); lookup->Next()) {
      Items->Add(result->GetDisplayText());
      // Text and key are added in the same pass, so row n of Items belongs to Keys[n];
      // ApplyListValue relies on that.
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

TInternalInplaceEdit::~TInternalInplaceEdit() {
  // The list goes before the source it reads.
  delete FDataList;
}

TJvDBGrid* TInternalInplaceEdit::Grid() const { return dynamic_cast<TJvDBGrid*>(FGrid); }

void TInternalInplaceEdit::Change() {
  TInplaceEditList::Change();
  if (!FUpdating)
    if (TJvDBGrid* g = Grid()) g->EditChanged();
}

TField* TInternalInplaceEdit::DataListField() const {
  TJvDBGrid* g = Grid();
  TField* f = g ? g->CurrentLookupField() : nullptr;
  // A semicolon separates the field names of a compound key, so one in either list rules out the
  // data list.
  if (!f || f->KeyFields.find(';') != AnsiString::npos || f->LookupKeyFields.find(';') != AnsiString::npos)
    return nullptr;
  return f;
}

void TInternalInplaceEdit::DropDown() {
  TField* f = FListVisible || EditStyle != esPickList ? nullptr : DataListField();
  if (!f) {
    TInplaceEditList::DropDown();
    return;
  }
  TDataSet* lookup = f->GetLookupDataSet();
  TField* key = f->GetDataSet()->FindField(f->KeyFields);
  if (!key || !lookup->FindField(f->LookupKeyFields) || !lookup->FindField(f->LookupResultField)) return;
  // The popup and its source are made once and kept; each later drop-down only points them at the
  // current field's lookup dataset.
  if (!FDataList) {
    FLookupSource = std::make_unique<TDataSource>(nullptr);
    FDataList = new TJvPopupDataList(this);
    FDataList->OnMouseUp = TMouseEvent(this, &TInternalInplaceEdit::DataListMouseUp);
  }
  FLookupSource->SetDataSet(lookup);
  FDataList->GetFont()->Assign(GetFont());
  FDataList->SetLookupSource(FLookupSource.get());
  FDataList->SetLookupField(f->LookupKeyFields);
  FDataList->SetLookupDisplay(f->LookupResultField);
  FDataList->SetValue(key->GetAsString());
  TRect outer;
  GetWindowRect(GetHandle(), &outer);
  FDataList->HandleNeeded();
  FDataList->SetBounds(0, 0, outer.Width(), 0);
  // One row per record, but at least one and at most DropDownRows: with a limit of 8, 3 records
  // give 3 rows, 20 give 8 and none gives 1. The inner max keeps the upper bound from falling
  // below the lower one, which clamp requires.
  FDataList->SetRowCount(std::clamp<Integer>(lookup->GetRecordCount(), 1, std::max<Integer>(1, DropDownRows)));
  const Integer height = FDataList->GetHeight();
  Integer y = outer.Bottom;
  // A list that would pass the screen's bottom opens above the editor: on a 1080 high screen,
  // bottom 1000 and height 150 make 1150, so a top of 980 puts it at 830.
  if (y + height > GetSystemMetrics(SM_CYSCREEN)) y = outer.Top - height;
  FDataList->SetBounds(outer.Left, y, outer.Width(), height);
  // SWP_NOACTIVATE leaves the focus in the editor, so keys still arrive at KeyDown and are
  // forwarded from there.
  SetWindowPos(FDataList->GetHandle(), HWND_TOPMOST, outer.Left, y, outer.Width(), height,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  FDataList->SetVisible(true);
  FDataListShown = true;
  FListVisible = true;
  RedrawWindow(GetHandle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
}

void TInternalInplaceEdit::CloseUp(bool Accept) {
  if (!FDataListShown) {
    TInplaceEditList::CloseUp(Accept);
    return;
  }
  FDataListShown = false;
  FListVisible = false;
  const AnsiString value = FDataList->GetValue();
  FDataList->SetVisible(false);
  if (HandleAllocated()) RedrawWindow(GetHandle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
  TField* f = Accept ? DataListField() : nullptr;
  if (!f || FDataList->ValueIsEmpty(value)) return;
  TField* key = f->GetDataSet()->FindField(f->KeyFields);
  // Choosing the key already stored changes nothing, while a null key always counts as a change.
  // EditCanModify comes last, so it is asked only when there is something to write.
  if (!key || (!key->IsNull() && key->GetAsString() == value) || !EditCanModify()) return;
  TJvLocateObject locate;
  locate.SetDataSet(f->GetLookupDataSet());
  if (!locate.Locate(f->LookupKeyFields, value, true, true)) return;
  Grid()->AcceptLookupRecord();
  SelectAll();
}

void TInternalInplaceEdit::DataListMouseUp(TObject*, TMouseButton Button, TShiftState, Integer X, Integer Y) {
  if (Button == mbLeft && FDataListShown && X >= 0 && Y >= 0 && X < FDataList->GetClientWidth() &&
      Y < FDataList->GetClientHeight())
    CloseUp(true);
}

void TInternalInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  if (FDataListShown) {
    switch (Key) {
      case VK_RETURN:
        FSwallowReturn = true;  // its character is the list's, not the grid's
        CloseUp(true);
        break;
      case VK_ESCAPE: CloseUp(false); break;
      case VK_F4: CloseUp(true); break;
      case VK_UP:
      case VK_DOWN:
        if (Shift.Contains(ssAlt)) {
          CloseUp(true);
          break;
        }
        [[fallthrough]];
      case VK_PRIOR:
      case VK_NEXT:
      case VK_HOME:
      case VK_END: FDataList->Perform(WM_KEYDOWN, Key, 0); break;
      default: TInplaceEditList::KeyDown(Key, Shift); return;
    }
    Key = 0;
    return;
  }
  // With the editor always shown, Left and Right at the text's edge (or
  // with Ctrl) go to the neighbouring cell.
  TJvDBGrid* g = Grid();
  if (g && (Key == VK_LEFT || Key == VK_RIGHT) && !GetListVisible() &&
      g->GetDBOptions().Contains(dgAlwaysShowEditor)) {
    const auto len = static_cast<Integer>(GetText().size());
    const bool whole = FSelLength == 0 || FSelLength == len;
    // In a text of 5 characters, Left leaves the cell from position 0 and Right from position 5.
    // With all 5 selected either key leaves, but a partial selection keeps both in the editor.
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
  if (FDataListShown && Key != '\r' && Key != '\x1B') {
    // The list searches its own records while it is down.
    FDataList->Perform(WM_CHAR, static_cast<unsigned char>(Key), 0);
    Key = 0;
    return;
  }
  if (TJvDBGrid* g = Grid(); g && Key != 0 && g->EditKeyPress(Key)) return;
  TInplaceEditList::KeyPress(Key);
}

void TInternalInplaceEdit::FillPickList() {
  // Emptied on every fill, so after a plain pick list ApplyListValue finds no key for the row and
  // hands the choice to the base class.
  FLookupKeys.clear();
  TJvDBGrid* g = Grid();
  TField* f = g ? g->CurrentLookupField() : nullptr;
  if (!f || DataListField()) {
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
