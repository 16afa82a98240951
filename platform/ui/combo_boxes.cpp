/*
 * Implements a combo box from three cooperating controls: the box itself, a child edit field for
 * styles that have one, and a popup list. Keys typed in the edit go to the box first, and what the
 * box does not use falls through to the edit. Text passes both ways between box and edit, with
 * FSettingText marking changes made by code so that they are not taken for typing. User choices
 * run through ChooseItem, which raises the events, while SetItemIndex and SetComboText change the
 * state without calling Change or Select. FDroppedDown says whether the list is open, and DropDown
 * and CloseUp are where it changes.
 */
#include "platform/ui/combo_boxes.h"

#include <algorithm>

#include "platform/os/system_time.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/control_parts.h"
#include "platform/ui/scroll_bars.h"

namespace {

// Compares without regard to case, so "se" matches "Seznam". An empty prefix matches nothing;
// otherwise it would pick the first item.
bool StartsWithText(const AnsiString& Item, const AnsiString& Prefix) {
  return !Prefix.empty() && Item.size() >= Prefix.size() &&
         AnsiUpperCase(Item.substr(0, Prefix.size())) == AnsiUpperCase(Prefix);
}

}  // namespace

// The edit field of a csDropDown combo box: its keys go to the box first.
class TComboEdit : public ui::TEditCore {
  // The box is both owner and target of the calls below. The edit has no border or tab stop of its
  // own, so the two look and tab as one control.
  VELTO_CLASS(TComboEdit, ui::TEditCore)
 public:
  TComboEdit(TCustomComboBox* Combo) : ui::TEditCore(Combo), FCombo(Combo) {
    SetBorderStyle(bsNone);
    FTabStop = false;
  }

 protected:
  // The box sets Key to 0 when it has used the key; anything left, such as Home or End with the
  // list closed, moves the caret here.
  void KeyDown(Word& Key, TShiftState Shift) override {
    FCombo->KeyDown(Key, Shift);
    if (Key) ui::TEditCore::KeyDown(Key, Shift);
  }
  // The box's OnKeyPress comes first and may change or swallow the character. Completion has to
  // wait until the base class has inserted it. Characters below 32, such as Backspace, do not
  // complete, or a deleted tail would come straight back.
  void KeyPress(char& Key) override {
    if (FCombo->OnKeyPress) FCombo->OnKeyPress(FCombo, Key);
    if (Key == '\r' || Key == 27) Key = 0;  // handled as keys by the box
    if (!Key) return;
    const bool typing = static_cast<unsigned char>(Key) >= 32;
    ui::TEditCore::KeyPress(Key);
    if (typing && FCombo->AutoComplete) FCombo->AutoCompleteEdit();
  }
  // The box leaves the list open when focus passes to this edit, so the edit has to close it when
  // focus leaves here.
  void WMKillFocus(TMessage& M) {
    ui::TEditCore::WMKillFocus(M);
    FCombo->CloseUp(false);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    if (FCombo->GetDroppedDown()) FCombo->CloseUp(false);
    ui::TEditCore::MouseDown(Button, Shift, X, Y);
  }

 public:
  static void DescribeClass(TClassBuilder<TComboEdit>& c) { c.Message(WM_KILLFOCUS, &TComboEdit::WMKillFocus); }

 private:
  TCustomComboBox* FCombo;
};

// ------------------------------------------------------------ the box

TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(std::make_unique<TStringList>()) {
  ControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csOpaque};
  FWidth = 145;
  FHeight = 21;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  // The handlers below capture `this`, so they must not run once the box is being torn down.
  FItems->OnChange = [this](TStrings* S) { ItemsChanged(S); };
  FList = new TPopupListBox(this);
  FList->OnCloseUp = TDelegate<void(bool)>([this](bool Accept) { CloseUp(Accept); });
  FEdit = new TComboEdit(this);
  FEdit->SetParent(this);
  FEdit->OnChange = TNotifyEvent([this](TObject*) { EditChanged(); });
}

// Unhooked first, so that a change to the items during destruction cannot call ItemsChanged on a
// half-destroyed box.
TCustomComboBox::~TCustomComboBox() { FItems->OnChange = nullptr; }

void TCustomComboBox::DescribeClass(TClassBuilder<TCustomComboBox>& c) {
  c.Property("AutoComplete", &TCustomComboBox::AutoComplete).Default(true);
  c.Property("AutoCompleteDelay", &TCustomComboBox::AutoCompleteDelay).Default(500);
  c.Property("DropDownCount", &TCustomComboBox::DropDownCount).Default(8);
  c.Property("ItemIndex", &TCustomComboBox::GetItemIndex, &TCustomComboBox::SetItemIndex).Default(-1);
  c.Property("Items", &TCustomComboBox::GetItems, &TCustomComboBox::SetItems);
  c.Property("MaxLength", &TCustomComboBox::GetMaxLength, &TCustomComboBox::SetMaxLength).Default(0);
  c.Property("Sorted", &TCustomComboBox::GetSorted, &TCustomComboBox::SetSorted).Default(false);
  c.Property("Style", &TCustomComboBox::GetStyle, &TCustomComboBox::SetStyle).Default(csDropDown);
  // Text is set through SetComboText, which looks the item up again, so Items must already be
  // filled for the index to be found.
  c.Property("Text", &TCustomComboBox::GetText, &TCustomComboBox::SetComboText);
  c.Property("OnChange", &TCustomComboBox::OnChange);
  c.Property("OnCloseUp", &TCustomComboBox::OnCloseUp);
  c.Property("OnDropDown", &TCustomComboBox::OnDropDown);
  c.Property("OnSelect", &TCustomComboBox::OnSelect);
  c.Message(WM_GETDLGCODE, &TCustomComboBox::WMGetDlgCode);
  c.Message(WM_SETFOCUS, &TCustomComboBox::WMSetFocus);
  c.Message(WM_KILLFOCUS, &TCustomComboBox::WMKillFocus);
  c.Message(CM_CANCELMODE, &TCustomComboBox::CMCancelMode);
  c.Message(CM_TEXTCHANGED, &TCustomComboBox::CMTextChanged);
  c.Message(CM_ENABLEDCHANGED, &TCustomComboBox::CMEnabledChanged);
  c.Message(CM_FONTCHANGED, &TCustomComboBox::CMFontChanged);
}

void TCustomComboBox::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style |= WS_TABSTOP;
  if (FCtl3D) Params.ExStyle |= WS_EX_CLIENTEDGE;
  else Params.Style |= WS_BORDER;
}

void TCustomComboBox::CreateWnd() {
  TCustomControl::CreateWnd();
  LayoutEdit();
}

void TCustomComboBox::Resize() {
  TCustomControl::Resize();
  LayoutEdit();
}

TRect TCustomComboBox::ButtonRect() {
  const TRect c = GetClientRect();
  return {c.Right - GetSystemMetrics(SM_CXVSCROLL), c.Top, c.Right, c.Bottom};
}

// Places the edit inside the client area, left of the button. With a client width of 141 and a
// scroll bar width of 17 the button starts at 124 and the edit covers 1 to 123. Focus moves to the
// box before the edit is hidden, so that it does not stay on an invisible window.
void TCustomComboBox::LayoutEdit() {
  if (!HasEdit() && FEdit->Focused()) ::SetFocus(GetHandle());
  FEdit->SetVisible(HasEdit());
  if (!HasEdit()) return;
  const TRect c = GetClientRect();
  const TRect b = ButtonRect();
  FEdit->SetBounds(1, 1, std::max<Integer>(0, b.Left - 2), std::max<Integer>(0, c.Bottom - 2));
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  LayoutEdit();
  // Without an edit the text has to be one of the items, so free text is dropped in favour of the
  // current item or nothing.
  if (!HasEdit()) SetComboText(FItemIndex >= 0 ? FItems->Get(FItemIndex) : AnsiString());
  Invalidate();
}

void TCustomComboBox::SetMaxLength(Integer Value) {
  FMaxLength = std::max<Integer>(0, Value);
  FEdit->SetMaxLength(FMaxLength);
}

// An index now past the end becomes -1. The popup holds a copy of the items made by DropDown, so
// an open list is closed rather than left showing old rows.
void TCustomComboBox::ItemsChanged(TStrings*) {
  if (FItemIndex >= FItems->GetCount()) FItemIndex = -1;
  if (FDroppedDown) CloseUp(false);
  Invalidate();
}

// Text that matches no item gives index -1. A box with an edit keeps such text; one without is
// emptied.
void TCustomComboBox::SetComboText(const AnsiString& Value) {
  FSettingText = true;
  SetText(Value);
  FSettingText = false;
  if (HasEdit()) {
    FItemIndex = FItems->IndexOf(Value);
  } else {
    FItemIndex = FItems->IndexOf(Value);
    if (FItemIndex < 0) TControl::SetText("");
  }
  Invalidate();
}

// The comparison ends the round trip: after typing, EditChanged hands the edit's text to the box,
// and it arrives here already equal.
void TCustomComboBox::CMTextChanged(TMessage&) {
  // Keeps the edit field showing the text (set from code or the edit).
  if (HasEdit() && FEdit->GetText() != GetText()) FEdit->SetEditText(GetText());
  Invalidate();
}

// An index out of range counts as -1 and clears the text. FSettingText keeps EditChanged from
// reporting this as typing.
void TCustomComboBox::SetItemIndex(Integer Value) {
  if (Value < -1 || Value >= FItems->GetCount()) Value = -1;
  FItemIndex = Value;
  FSettingText = true;
  SetText(Value >= 0 ? FItems->Get(Value) : AnsiString());
  FSettingText = false;
  if (HasEdit()) FEdit->SelectAll();
  Invalidate();
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

// A handler for OnSelect takes the place of OnChange for chosen items; OnChange is the fallback.
void TCustomComboBox::Select() {
  if (OnSelect) OnSelect(this);
  else Change();
}

// The path for choices by key, wheel or list. Clamping lets callers step past the ends: with five
// items and index 4, Down asks for 5, gets 4 again and returns without events. The index is set
// before the events, so handlers see the new item.
void TCustomComboBox::ChooseItem(Integer Index) {
  if (FItems->GetCount() == 0) return;
  Index = std::clamp<Integer>(Index, 0, FItems->GetCount() - 1);
  if (Index == FItemIndex) return;
  SetItemIndex(Index);
  Click();
  Select();
}

void TCustomComboBox::EditChanged() {
  if (FSettingText) return;
  FSettingText = true;
  SetText(FEdit->GetText());
  FSettingText = false;
  FItemIndex = FItems->IndexOf(FEdit->GetText());
  Change();
}

// Completes from the first matching item in list order. Typing "se" with an item "Seznam" shows
// "Seznam" with the last four characters selected from position 2, so the next key replaces them.
void TCustomComboBox::AutoCompleteEdit() {
  const AnsiString typed = FEdit->GetText();
  // Only while typing at the end: a change in the middle is the user's own.
  if (typed.empty() || FEdit->GetSelStart() != static_cast<Integer>(typed.size())) return;
  for (Integer i = 0; i < FItems->GetCount(); ++i) {
    const AnsiString item = FItems->Get(i);
    if (!StartsWithText(item, typed)) continue;
    if (item.size() > typed.size()) {
      FEdit->SetEditText(item);
      FEdit->SetSelStart(static_cast<Integer>(typed.size()));
      FEdit->SetSelLength(static_cast<Integer>(item.size() - typed.size()));
    }
    FItemIndex = i;
    if (FDroppedDown) FList->SetItemIndex(i);
    return;
  }
}

void TCustomComboBox::SetDroppedDown(bool Value) {
  if (Value) DropDown();
  else CloseUp(false);
}

void TCustomComboBox::DropDown() {
  if (FDroppedDown || !GetEnabled()) return;
  // The handler may fill Items now, before they are copied to the list. FDroppedDown is still
  // false, so ItemsChanged does not try to close anything.
  if (OnDropDown) OnDropDown(this);
  FList->GetFont()->Assign(GetFont());
  FList->GetItems()->Assign(*FItems);
  TRect outer;
  GetWindowRect(GetHandle(), &outer);
  // Shows one row per item, but at least 1 and at most DropDownCount: with a limit of 8, 3 items
  // give 3 rows, 20 give 8 and none gives 1. The window rectangle is used so that the list lines
  // up with the border.
  FList->Popup(outer, std::clamp<Integer>(FItems->GetCount(), 1, std::max<Integer>(1, DropDownCount)), outer.Width());
  FList->SetTopIndex(0);
  FList->SetItemIndex(FItemIndex);
  FDroppedDown = true;
  Invalidate();
}

// The flag is cleared first, so a nested call from hiding the list or from a handler returns at
// once. The highlighted item is read before hiding and chosen after it. OnCloseUp comes last, on
// cancelling as well.
void TCustomComboBox::CloseUp(bool Accept) {
  if (!FDroppedDown) return;
  FDroppedDown = false;
  const Integer chosen = FList->GetItemIndex();
  FList->Hide();
  if (Accept && chosen >= 0) ChooseItem(chosen);
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // With the list open, Enter and Escape have to reach KeyDown to close it instead of serving
  // dialog navigation.
  if (FDroppedDown) M.Result |= DLGC_WANTALLKEYS;
}

void TCustomComboBox::WMSetFocus(TMessage& M) {
  TCustomControl::WMSetFocus(M);
  // A box with an edit field types into it.
  if (HasEdit() && FEdit->HandleAllocated() && FEdit->GetVisible()) {
    FEdit->SetFocus();
    FEdit->SelectAll();
  }
  Invalidate();
}

void TCustomComboBox::WMKillFocus(TMessage& M) {
  TCustomControl::WMKillFocus(M);
  // Focus passing to the box's own edit, as WMSetFocus arranges, does not close the list.
  if (!HasEdit() || ::GetFocus() != FEdit->GetHandle()) CloseUp(false);
  Invalidate();
}

void TCustomComboBox::CMCancelMode(TMessage& M) {
  // A press elsewhere closes the list; the box's own presses are its own.
  auto* sender = reinterpret_cast<TControl*>(M.LParam);
  if (sender != this && sender != FEdit && sender != FList) CloseUp(false);
}

void TCustomComboBox::CMEnabledChanged(TMessage& M) {
  TWinControl::CMEnabledChanged(M);
  FEdit->SetEnabled(GetEnabled());
  if (!GetEnabled()) CloseUp(false);
}

void TCustomComboBox::CMFontChanged(TMessage& M) {
  TWinControl::CMFontChanged(M);
  FEdit->GetFont()->Assign(GetFont());
}

// The base class runs first, so a key handler can swallow the key by setting it to 0. Each key
// used here is zeroed as well, which keeps TComboEdit from handling it again.
void TCustomComboBox::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  const bool alt = Shift.Contains(ssAlt);
  if (Key == VK_F4 || (alt && (Key == VK_DOWN || Key == VK_UP))) {
    if (FDroppedDown) CloseUp(true);
    else DropDown();
    Key = 0;
    return;
  }
  const Integer n = FItems->GetCount();
  if (FDroppedDown) {
    // One row less than is visible, so a page step keeps a row in common: 8 rows give steps of 7.
    const Integer page = std::max<Integer>(1, FList->VisibleItemCount() - 1);
    switch (Key) {
      case VK_RETURN: CloseUp(true); break;
      case VK_ESCAPE: CloseUp(false); break;
      case VK_UP: FList->MoveHighlight(-1); break;
      case VK_DOWN: FList->MoveHighlight(1); break;
      case VK_PRIOR: FList->MoveHighlight(-page); break;
      case VK_NEXT: FList->MoveHighlight(page); break;
      case VK_HOME: FList->MoveHighlight(-n); break;
      case VK_END: FList->MoveHighlight(n); break;
      default: return;
    }
    Key = 0;
    return;
  }
  if (n == 0) return;
  const Integer cur = FItemIndex;
  const Integer page = std::max<Integer>(1, DropDownCount - 1);
  switch (Key) {
    case VK_UP: ChooseItem(cur < 0 ? 0 : cur - 1); break;
    case VK_DOWN: ChooseItem(cur + 1); break;
    case VK_PRIOR: ChooseItem(cur < 0 ? 0 : cur - page); break;
    case VK_NEXT: ChooseItem(cur + page); break;
    case VK_HOME:
    case VK_END:
      // In an edit field these move the caret.
      if (HasEdit()) return;
      ChooseItem(Key == VK_HOME ? 0 : n - 1);
      break;
    default: return;
  }
  Key = 0;
}

void TCustomComboBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || HasEdit()) return;
  if (Key == '\r' || Key == 27 || static_cast<unsigned char>(Key) < 32) {
    if (FDroppedDown) Key = 0;
    return;
  }
  // Incremental search: characters typed close together make one prefix.
  const uint64_t now = GetTickCount64();
  // The delay counts from the previous key, not the first: with 500 ms, keys at 0, 400 and 800 ms
  // make one prefix, and a key at 1400 starts anew. The prefix is kept after a miss, too.
  if (now - FLastKeyTime > static_cast<uint64_t>(std::max<Integer>(0, AutoCompleteDelay))) FSearch.clear();
  FLastKeyTime = now;
  FSearch += Key;
  Key = 0;
  for (Integer i = 0; i < FItems->GetCount(); ++i) {
    if (!StartsWithText(FItems->Get(i), FSearch)) continue;
    // An open list just moves its highlight; the item is chosen when the list closes with
    // acceptance.
    if (FDroppedDown) FList->SetItemIndex(i);
    else ChooseItem(i);
    return;
  }
}

void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The second press of a double click is skipped, as it would close the list the first press
  // opened. Focus already in the edit counts as the box's own and is not pulled away.
  if (Button == mbLeft && !Shift.Contains(ssDouble)) {
    if (CanFocus() && !Focused() && !(HasEdit() && FEdit->Focused())) SetFocus();
    const TRect b = ButtonRect();
    if (!HasEdit() || PtInRect(b, TPoint{X, Y})) {
      if (FDroppedDown) CloseUp(false);
      else DropDown();
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

bool TCustomComboBox::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (TCustomControl::DoMouseWheelDown(Shift, MousePos)) return true;
  // Scrolls the open list without touching its highlight; a closed box steps to the next item, and
  // ChooseItem stops at the end.
  if (FDroppedDown) FList->SetTopIndex(FList->GetTopIndex() + 1);
  else ChooseItem(FItemIndex + 1);
  return true;
}

bool TCustomComboBox::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (TCustomControl::DoMouseWheelUp(Shift, MousePos)) return true;
  if (FDroppedDown) FList->SetTopIndex(FList->GetTopIndex() - 1);
  else ChooseItem(FItemIndex < 0 ? 0 : FItemIndex - 1);
  return true;
}

void TCustomComboBox::Paint() {
  TCanvas* c = GetCanvas();
  const TRect cr = GetClientRect();
  const TRect b = ButtonRect();
  c->GetBrush()->SetStyle(bsSolid);
  c->GetBrush()->SetColor(GetEnabled() ? GetColor() : clBtnFace);
  c->FillRect(TRect{cr.Left, cr.Top, b.Left, cr.Bottom});
  if (!HasEdit()) {
    TRect text{cr.Left + 1, cr.Top + 1, b.Left - 1, cr.Bottom - 1};
    // While the list is open the highlight belongs to the list, so the box paints its text plain.
    const bool selected = Focused() && !FDroppedDown;
    c->SetFont(GetFont());
    if (selected) {
      c->GetBrush()->SetColor(clHighlight);
      c->GetFont()->SetColor(clHighlightText);
      c->FillRect(text);
    } else if (!GetEnabled()) {
      c->GetFont()->SetColor(clGrayText);
    }
    const AnsiString& s = GetText();
    TRect t = text;
    t.Left += 2;
    c->GetBrush()->SetStyle(bsClear);
    DrawText(c->GetHandle(), s.c_str(), static_cast<int>(s.size()), &t,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c->GetBrush()->SetStyle(bsSolid);
    if (selected) DrawFocusRect(c->GetHandle(), &text);
  }
  ui::DrawButtonFace(c->GetHandle(), b, FDroppedDown);
  TRect arrow = b;
  // The arrow moves by one pixel with the pressed button face.
  if (FDroppedDown) OffsetRect(&arrow, 1, 1);
  ui::DrawDownArrow(c->GetHandle(), arrow, GetEnabled());
}
