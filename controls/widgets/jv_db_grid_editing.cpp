// The grid's editing aids: the in-place editor and when it shows, external
// edit controls, incremental search in lookup and pick-list columns, the
// title menu, column sizing in the title row, and the layout listeners.

#include <algorithm>

#include "controls/base/jv_resources.h"
#include "controls/widgets/jv_db_grid.h"
#include "controls/widgets/jv_db_grid_inplace_edit.h"
#include "controls/widgets/jv_db_utils.h"
#include "platform/db/dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/forms.h"

namespace {

// The keys that extend the incremental-search word.
bool IsSearchKey(char Key) {
  const auto c = static_cast<unsigned char>(Key);
  return Key == '\b' || Key == ' ' || Key == '+' || Key == ',' || Key == '-' || Key == '.' ||
         (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length test keeps a text shorter than the prefix from matching. An empty prefix would match
// every text, so SearchPickList returns before it gets here with one.
bool StartsWithText(const AnsiString& Text, const AnsiString& Prefix) {
  return Text.size() >= Prefix.size() && AnsiUpperCase(Text.substr(0, Prefix.size())) == AnsiUpperCase(Prefix);
}

// Field types that get no in-place editor: unknown, bytes through cursor,
// reference through Oracle CLOB.
bool EditorlessType(TFieldType T) {
  // These are ordinals of TFieldType: a change to the order of that enumeration changes which
  // fields get an editor.
  const int t = static_cast<int>(T);
  return t == 0 || (t >= 12 && t <= 22) || (t >= 28 && t <= 31);
}

}  // namespace

// --- the title menu

void TJvDBGrid::SetTitlePopup(TPopupMenu* Value) {
  // Dropping the old request first means only the current menu reports its end to Notification.
  // Setting the same menu again removes the request and makes it anew.
  if (FTitlePopup) FTitlePopup->RemoveFreeNotification(this);
  FTitlePopup = Value;
  if (Value) Value->FreeNotification(this);
}

void TJvDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TJvExDBGrid::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FTitlePopup) FTitlePopup = nullptr;
  // Both pointers go together, or a later HideCurrentControl would reach into a destroyed control.
  if (AComponent == FCurrentControl) {
    FCurrentControl = nullptr;
    FOldControlWndProc = nullptr;
  }
}

// --- layout listeners

void TJvDBGrid::RegisterLayoutChangeLink(TJvDBGridLayoutChangeLink* Link) {
  // A null or already listed link is ignored, so a listener is told once per change. The list
  // holds bare pointers: a link must be unregistered before it goes away.
  if (Link && std::find(FLayoutLinks.begin(), FLayoutLinks.end(), Link) == FLayoutLinks.end())
    FLayoutLinks.push_back(Link);
}

void TJvDBGrid::UnregisterLayoutChangeLink(TJvDBGridLayoutChangeLink* Link) {
  FLayoutLinks.erase(std::remove(FLayoutLinks.begin(), FLayoutLinks.end(), Link), FLayoutLinks.end());
}

void TJvDBGrid::NotifyLayoutChange(TJvDBGridLayoutChangeKind Kind) {
  // A listener may unregister itself while told.
  const std::vector<TJvDBGridLayoutChangeLink*> links = FLayoutLinks;
  // Each link of the copy is sought in the live list before it is used, since an earlier listener
  // may have removed it. A link added meanwhile hears only the next change.
  for (TJvDBGridLayoutChangeLink* l : links)
    if (std::find(FLayoutLinks.begin(), FLayoutLinks.end(), l) != FLayoutLinks.end() && l->OnChange)
      l->OnChange(this, Kind);
}

void TJvDBGrid::Resize() {
  TJvExDBGrid::Resize();
  NotifyLayoutChange(lcLayoutChanged);
}

// --- the editor

TInplaceEdit* TJvDBGrid::CreateEditor() { return new TInternalInplaceEdit(this); }

// A lookup field drops down a list even when the column's own pick list is empty. An explicit
// button style leaves the choice to the base class.
TEditStyle TJvDBGrid::GetEditStyle(Integer ACol, Integer ARow) {
  const Integer i = RawToDataColumn(ACol);
  if (i >= 0 && i < FColumns->GetCount()) {
    TColumn* c = FColumns->GetItem(i);
    TField* f = c->GetField();
    if (f && f->GetFieldKind() == fkLookup && c->GetButtonStyle() == cbsAuto) return esPickList;
  }
  return TJvExDBGrid::GetEditStyle(ACol, ARow);
}

void TJvDBGrid::EditChanged() {
  if (OnEditChange) OnEditChange(this);
}

// Decides whether the grid's own editor may show, and has a side effect: for a field listed in
// FControls it places that control and answers false. OnShowEditor is asked only after the field,
// column and dataset have passed, so it can refuse an editor but not force one.
bool TJvDBGrid::CanEditShow() {
  if (!FDataLink->Active()) return false;
  TField* f = GetSelectedField();
  if (!f) return false;
  // Boolean cells are edited by keys and clicks, never in the editor.
  if (f->GetDataType() == ftBoolean || EditorlessType(f->GetDataType())) return false;
  const Integer i = GetSelectedIndex();
  if (f->GetReadOnly() || !FDataLink->GetDataSet()->CanModify() ||
      (i >= 0 && i < FColumns->GetCount() && FColumns->GetItem(i)->GetReadOnly()))
    return false;
  bool allow = true;
  if (OnShowEditor) OnShowEditor(this, f, allow);
  if (!allow || !TJvExDBGrid::CanEditShow()) return false;
  // A field with an external edit control is edited there.
  TJvDBGridControl* item = FControls->ControlByField(f->GetFieldName());
  if (!item) return true;
  // The name is sought among the components of the grid's owner, so a grid without an owner finds
  // no control.
  auto* control = dynamic_cast<TWinControl*>(GetOwner() ? GetOwner()->FindComponent(item->ControlName) : nullptr);
  if (!control) {
    // Clearing the field name unlinks the item before the error is raised; the next call finds no
    // item and lets the grid's own editor show.
    item->FieldName.clear();
    throw EJvLibDbGridException(jvres::RsJvDBGridControlPropertyNotAssigned);
  }
  // A control already up is left alone, because PlaceControl would hide it and show it again.
  if (FCurrentControl != control) PlaceControl(control, GetCol(), GetRow());
  return false;
}

// The key is posted, not sent, so the control gets it after the message now being handled. The
// cast to uint8_t keeps characters above 0x7F from being sign-extended.
void TJvDBGrid::ShowEditorChar(char Ch) {
  TJvExDBGrid::ShowEditorChar(Ch);
  // The character that opened an external control is the control's.
  if (FCurrentControl && FCurrentControl->GetVisible() && FCurrentControl->HandleAllocated())
    PostMessage(FCurrentControl->GetHandle(), WM_CHAR, static_cast<uint8_t>(Ch), 0);
}

void TJvDBGrid::ColEnter() {
  // The search word belongs to one column and the external control to one cell, so both end before
  // the base class handles the new column.
  FWord.clear();
  HideCurrentControl();
  TJvExDBGrid::ColEnter();
}

void TJvDBGrid::MoveEditorColumn(Integer Direction) {
  MoveCol(GetCol() + Direction, Direction);
}

bool TJvDBGrid::HighlightCell(Integer, Integer, const AnsiString&, TGridDrawState AState) {
  // With multi-select, the cells of a marked row count as selected too. Either kind is highlighted
  // only while the grid has the focus, unless dgAlwaysShowSelection is set.
  const bool selected = AState.Contains(gdSelected) || (FMultiSelect && FBookmarks->GetCurrentRowSelected());
  return selected && (GetDBOptions().Contains(dgAlwaysShowSelection) || HasFocus());
}

// --- external edit controls

void TJvDBGrid::PlaceControl(TWinControl* Control, Integer ACol, Integer ARow) {
  // There is room for one saved window procedure. Hooking a control twice would save the grid's
  // own hook as the old procedure, and ControlWndProc would then call itself without end.
  HideCurrentControl();
  TJvDBGridControl* item = FControls->ControlByName(Control->GetName());
  // The size must be taken before SetBounds changes it, and only once; later placements would
  // otherwise start from the size of the last cell.
  if (item && item->DesignWidth == 0) {
    item->DesignWidth = Control->GetWidth();
    item->DesignHeight = Control->GetHeight();
  }
  TRect r = CellRect(ACol, ARow);
  Integer w = r.Width(), h = r.Height();
  if (item && item->FitCell == fcDesignSize) {
    w = item->DesignWidth;
    h = item->DesignHeight;
  } else if (item && item->FitCell == fcBiggest) {
    // A 64 by 17 cell and a 60 by 30 control give 64 by 30.
    w = std::max(w, item->DesignWidth);
    h = std::max(h, item->DesignHeight);
  }
  // It stays inside the grid's client area.
  const TRect client = GetClientRect();
  // With a client area from 0 to 600, a control 100 wide over a cell at 550 moves to 500. One 700
  // wide would get -100, which the outer max turns into 0, so its left edge stays in view.
  Integer x = std::max(client.Left, std::min(r.Left, client.Right - w));
  Integer y = std::max(client.Top, std::min(r.Top, client.Bottom - h));
  // Bounds are relative to the control's parent, which need not be the grid, so the point goes by
  // way of the screen.
  TPoint p = ClientToScreen(TPoint{x, y});
  if (TWinControl* parent = Control->GetParent()) p = parent->ScreenToClient(p);
  Control->SetBounds(p.X, p.Y, w, h);
  Control->BringToFront();
  Control->Show();
  FCurrentControl = Control;
  Control->FreeNotification(this);
  // FCurrentControl and the old procedure must both be set before the hook goes in: ControlWndProc
  // drops each message that arrives while either is null.
  FOldControlWndProc = Control->WindowProc;
  Control->WindowProc = TWndMethod(this, &TJvDBGrid::ControlWndProc);
  // Leaving the grid for its own control is no exit that cancels an insert.
  const TDBGridOptions o = GetDBOptions();
  // The copy in o remembers whether the option was set. It is put back on both the normal and the
  // failing path, and a grid that lacked it does not gain it.
  FDBOptions.Exclude(dgCancelOnExit);
  try {
    if (Control->CanFocus()) Control->SetFocus();
  } catch (...) {
    if (o.Contains(dgCancelOnExit)) FDBOptions.Include(dgCancelOnExit);
    throw;
  }
  if (o.Contains(dgCancelOnExit)) FDBOptions.Include(dgCancelOnExit);
}

void TJvDBGrid::HideCurrentControl() {
  TWinControl* c = FCurrentControl;
  if (!c) return;
  // The pointer is cleared first, because hiding can move the focus and lead back here; the nested
  // call then returns at once. The control's own procedure is back before Hide, so the messages of
  // hiding bypass ControlWndProc.
  FCurrentControl = nullptr;
  c->WindowProc = FOldControlWndProc;
  FOldControlWndProc = nullptr;
  c->RemoveFreeNotification(this);
  // Read before Hide, which takes the focus away.
  const bool hadFocus = c->Focused();
  c->Hide();
  // The cell's editing ends with its control: it shows again when asked.
  if (!GetDBOptions().Contains(dgAlwaysShowEditor)) FEditorMode = false;
  if ((hadFocus || !HasFocus()) && CanFocus() && !InState(csDestroying)) SetFocus();
}

void TJvDBGrid::ControlWndProc(TMessage& M) {
  TWinControl* c = FCurrentControl;
  // A copy, because HideCurrentControl clears the member while a message is still being handled.
  const TWndMethod old = FOldControlWndProc;
  if (!c || !old) return;
  switch (M.Msg) {
    case WM_GETDLGCODE:
      old(M);
      // Without these flags the form would take Tab, Enter and Escape as dialog keys before the
      // cases below see them.
      M.Result |= DLGC_WANTTAB | DLGC_WANTALLKEYS;
      return;
    case CN_KEYDOWN:
    case WM_KEYDOWN: {
      const auto key = static_cast<Word>(M.WParam);
      if (key == VK_RETURN && FPostOnEnter) {
        HideCurrentControl();
        if (FDataLink->Active()) FDataLink->GetDataSet()->CheckBrowseMode();
        M.Result = 1;
        return;
      }
      if (key == VK_TAB) {
        HideCurrentControl();
        Word k = VK_TAB;
        // With the control gone, the grid handles Tab as if it had been pressed in the cell.
        KeyDown(k, KeyboardStateToShiftState());
        M.Result = 1;
        return;
      }
      if (key == VK_ESCAPE) {
        HideCurrentControl();
        M.Result = 1;
        return;
      }
      break;
    }
    case WM_KILLFOCUS:
      old(M);
      // The old procedure may already have led to this control being hidden or replaced; the
      // comparison keeps a newer one up.
      if (FCurrentControl == c) HideCurrentControl();
      return;
    default: break;
  }
  old(M);
}

// --- keys typed into a cell

TField* TJvDBGrid::CurrentLookupField() const {
  // Null also stands for a lookup field whose table is closed; EditKeyPress then tries the
  // column's pick list instead.
  if (!FDataLink->Active()) return nullptr;
  TField* f = GetSelectedField();
  return f && f->GetFieldKind() == fkLookup && f->GetLookupDataSet() && f->GetLookupDataSet()->GetActive() ? f
                                                                                                           : nullptr;
}

void TJvDBGrid::AcceptLookupRecord() {
  TField* f = CurrentLookupField();
  if (!f || !CanEditModify()) return;
  TDataSet* ds = FDataLink->GetDataSet();
  // The key is written, not the shown text: choosing the team with idtym 6 puts 6 into idhos, and
  // the lookup field shows that team's name.
  ds->SetFieldValues(f->KeyFields, f->GetLookupDataSet()->GetFieldValues(f->LookupKeyFields));
  if (FInplaceEdit && FInplaceEdit->GetVisible()) {
    // The editor shows the new result without writing it back.
    FInplaceEdit->UpdateContents();
  }
  InvalidateCell(GetCol(), GetRow());
}

// The caller must have checked that CurrentLookupField is not null. True means the key is used up.
// The new word is built in a copy, so a letter without a match beeps and leaves FWord as it was.
bool TJvDBGrid::SearchLookup(char Key) {
  TField* f = CurrentLookupField();
  AnsiString word = FWord;
  if (Key == '\b') {
    if (word.empty()) return false;
    word.pop_back();
  } else {
    word += Key;
  }
  // Deleting the last letter ends the search but keeps the record already chosen.
  if (word.empty()) {
    FWord.clear();
    return true;
  }
  TJvLocateObject locate;
  locate.SetDataSet(f->GetLookupDataSet());
  if (!locate.Locate(f->LookupResultField, word, false, false)) {
    MessageBeep(0);  // a lookup takes no text of its own
    return true;
  }
  FWord = word;
  // The editor comes first so that AcceptLookupRecord finds it visible and refreshes it.
  if (!FInplaceEdit || !FInplaceEdit->GetVisible()) ShowEditor();
  AcceptLookupRecord();
  if (FInplaceEdit && FInplaceEdit->GetVisible()) {
    FInplaceEdit->UpdateContents();
    const auto n = static_cast<Integer>(FInplaceEdit->GetText().size());
    // The part not typed is selected: "z" finding "Zlín" selects "lín". The cap holds when the
    // shown text is shorter than the word.
    FInplaceEdit->SetSelStart(std::min<Integer>(static_cast<Integer>(FWord.size()), n));
    FInplaceEdit->SetSelLength(n - FInplaceEdit->GetSelStart());
  }
  return true;
}

bool TJvDBGrid::SearchPickList(char Key) {
  const Integer i = GetSelectedIndex();
  if (i < 0 || i >= FColumns->GetCount()) return false;
  TStrings* pick = FColumns->GetItem(i)->GetPickList();
  if (pick->GetCount() == 0) return false;
  AnsiString word = FWord;
  if (Key == '\b') {
    if (word.empty()) return false;
    word.pop_back();
    // Unlike in SearchLookup, the backspace that empties the word is passed on, since a pick-list
    // cell also takes free text.
    if (word.empty()) {
      FWord.clear();
      return false;
    }
  } else {
    word += Key;
  }
  // The first match in list order wins: with Slavia ahead of Sparta, "s" completes to Slavia and
  // "sp" to Sparta.
  for (Integer k = 0; k < pick->GetCount(); ++k) {
    const AnsiString item = pick->Get(k);
    if (!StartsWithText(item, word)) continue;
    if (!FInplaceEdit || !FInplaceEdit->GetVisible()) ShowEditor();
    // CanEditShow may have refused the editor, or the dataset the change; FWord then stays as it
    // was and the key is passed on.
    if (!FInplaceEdit || !FInplaceEdit->GetVisible() || !CanEditModify()) return false;
    FWord = word;
    FInplaceEdit->SetModified(true);
    FInplaceEdit->SetEditText(item);
    FInplaceEdit->SetSelStart(static_cast<Integer>(word.size()));
    FInplaceEdit->SetSelLength(static_cast<Integer>(item.size() - word.size()));
    return true;
  }
  // No item starts so: the text is the user's own.
  FWord.clear();
  return false;
}

// True with Key set to 0 means the key is used up. False hands Key, perhaps changed to the decimal
// separator, back to the caller.
bool TJvDBGrid::EditKeyPress(char& Key) {
  if (Key == '\r' && FPostOnEnter && !GetReadOnly() && FDataLink->Active()) {
    FDataLink->GetDataSet()->CheckBrowseMode();
    Key = 0;
    return true;
  }
  if (EditBooleanCell(Key, false)) {
    Key = 0;
    return true;
  }
  if (!FDataLink->Active()) return false;
  if (IsSearchKey(Key)) {
    const bool taken = CurrentLookupField() ? SearchLookup(Key) : SearchPickList(Key);
    if (taken) {
      Key = 0;
      return true;
    }
  }
  // Both characters are search keys too, so they get here only when the search has declined them.
  if (Key == ',' || Key == '.') {
    TField* f = GetSelectedField();
    if (f && (f->GetDataType() == ftFloat || f->GetDataType() == ftCurrency || f->GetDataType() == ftBCD))
      Key = FormatSettings().DecimalSeparator;
  }
  return false;
}

// --- column sizing in the title row

void TJvDBGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
  TJvExDBGrid::CalcSizingState(X, Y, State, Index, SizingPos, SizingOfs, FixedInfo);
  // Stays -1 unless this method itself starts the sizing, also when the base class has found a
  // border.
  FSizingCol = -1;
  const TDBGridOptions o = GetDBOptions();
  if (State != gsNormal || !(o.Contains(dgColumnResize) || InState(csDesigning)) || !o.Contains(dgTitles)) return;
  if (Y < 0 || Y >= GetRowHeights(0)) return;
  const TGridCoord cell = MouseCoord(X, Y);
  if (cell.X < GetIndicatorOffset()) return;
  const TRect r = CellRect(cell.X, cell.Y);
  Integer col = -1;
  // Within five pixels the right border sizes the cell under the mouse and the left border the
  // column before it. With a border at 100, both 96 and 104 take the column that ends there.
  if (std::abs(X - r.Right) <= 5) col = cell.X;
  else if (std::abs(X - r.Left) <= 5) col = cell.X - 1;
  // Catches a mouse near neither border (-1) and the left border of the first data column, whose
  // neighbour is the indicator.
  if (col < GetIndicatorOffset()) return;
  const TRect cr = CellRect(col, cell.Y);
  if (cr.Width() <= 0) return;
  State = gsColSizing;
  Index = col;
  SizingPos = cr.Right;
  // The distance between mouse and border is kept, so grabbing at 96 a border at 100 gives 4 and
  // the border does not jump to the mouse.
  SizingOfs = cr.Right - X;
  FSizingStart = cr.Left;
  FSizingCol = col;
  FSizingOfs = SizingOfs;
}
