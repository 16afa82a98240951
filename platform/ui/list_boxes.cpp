/*
 * Keeps a scrolling list of items, turns keyboard and mouse input into selection changes, and
 * paints the rows. TListBoxStrings owns the items and their flags; its edits end in Changed, which
 * has the list box correct its indexes, scroll bar and picture through ItemsChanged. User input is
 * reduced to a target index and passed to MoveTo, whose answer decides whether
 * SelectionChangedByUser fires. In single selection FItemIndex is the selection, while with
 * MultiSelect the per-item flags hold it and FItemIndex is only the focus. The popup and check-box
 * variants reuse this core and replace parts of the mouse handling and drawing.
 */
#include "platform/ui/list_boxes.h"

#include <algorithm>

#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/scroll_bars.h"

namespace {

constexpr UINT_PTR kDragTimer = 1;
// Milliseconds between two steps of the selection while a drag is held above or below the list.
constexpr UINT kDragRepeat = 100;
constexpr Integer kWheelItems = 3;

}  // namespace

// ------------------------------------------------------------ items

AnsiString TListBoxStrings::Get(Integer Index) const { return Item(Index).Text; }

// Central bounds check: callers use it even when they drop the result. The reference points into
// the vector, so it must not be kept across an insert or delete.
TListBoxStrings::TItem& TListBoxStrings::Item(Integer Index) {
  if (Index < 0 || Index >= GetCount()) Error("List index out of bounds (%d)", Index);
  return FItems[static_cast<size_t>(Index)];
}

const TListBoxStrings::TItem& TListBoxStrings::Item(Integer Index) const {
  return const_cast<TListBoxStrings*>(this)->Item(Index);
}

// A null FListBox is allowed: the strings then work as a plain list with nobody to notify.
void TListBoxStrings::Changed() {
  if (!FUpdating && FListBox) FListBox->ItemsChanged();
}

// FUpdating is stored before Changed is called, since Changed does nothing while it is set. A
// batch of edits thus ends in one ItemsChanged instead of one per edit.
void TListBoxStrings::SetUpdateState(bool Updating) {
  FUpdating = Updating;
  if (!Updating) Changed();
}

void TListBoxStrings::Clear() {
  FItems.clear();
  Changed();
}

void TListBoxStrings::Delete(Integer Index) {
  // Called for its range check alone, before the erase, which has no check of its own.
  Item(Index);
  FItems.erase(FItems.begin() + Index);
  if (FListBox) {
    // The current item keeps pointing at the same item (or none).
    Integer& cur = FListBox->FItemIndex;
    // With item 5 current, deleting item 2 makes it 4; deleting item 5 itself leaves no current
    // item.
    if (cur == Index) cur = -1;
    else if (cur > Index) --cur;
    if (FListBox->FAnchor >= GetCount()) FListBox->FAnchor = -1;
  }
  Changed();
}

// A sorted list refuses a position chosen by the caller, as it could break the order; Add is the
// way in. Index may equal the count, which appends.
void TListBoxStrings::Insert(Integer Index, const AnsiString& S) {
  if (FListBox && FListBox->FSorted) Error("Operation not allowed on sorted list", 0);
  if (Index < 0 || Index > GetCount()) Error("List index out of bounds (%d)", Index);
  FItems.insert(FItems.begin() + Index, TItem{S});
  // An insert at or before the current item pushes it down one place. With no current item (-1)
  // the test fails for each valid Index, so -1 stays.
  if (FListBox && FListBox->FItemIndex >= Index) ++FListBox->FItemIndex;
  Changed();
}

// Returns where the item landed, which in a sorted list need not be the end. The scan passes items
// that compare equal, so a duplicate goes after those already there: adding "b" to a, b, c returns
// 2.
Integer TListBoxStrings::Add(const AnsiString& S) {
  Integer at = GetCount();
  if (FListBox && FListBox->FSorted) {
    at = 0;
    while (at < GetCount() && AnsiCompareText(FItems[static_cast<size_t>(at)].Text, S) <= 0) ++at;
    // Inserts directly, because Insert raises an error on a sorted list; the current index
    // therefore has to be shifted here as well.
    FItems.insert(FItems.begin() + at, TItem{S});
    if (FListBox->FItemIndex >= at) ++FListBox->FItemIndex;
    Changed();
    return at;
  }
  Insert(at, S);
  return at;
}

void TListBoxStrings::Put(Integer Index, const AnsiString& S) {
  Item(Index).Text = S;
  Changed();
}

void* TListBoxStrings::GetObject(Integer Index) const { return Item(Index).Object; }

void TListBoxStrings::PutObject(Integer Index, void* AObject) { Item(Index).Object = AObject; }

void TListBoxStrings::Exchange(Integer Index1, Integer Index2) {
  std::swap(Item(Index1), Item(Index2));
  Changed();
}

// NewIndex is the item's final position, counted after its removal. Moving 0 to 2 in A B C D gives
// B C D after the erase, then B C A D. Both indexes are checked before anything changes.
void TListBoxStrings::Move(Integer CurIndex, Integer NewIndex) {
  Item(CurIndex);
  Item(NewIndex);
  if (CurIndex == NewIndex) return;
  // A copy, because the erase destroys the element in the vector.
  TItem t = FItems[static_cast<size_t>(CurIndex)];
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, t);
  Changed();
}

// The stable sort keeps items whose texts compare equal in their former order. Whole items are
// moved, so object and flags travel with the text.
void TListBoxStrings::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TItem& a, const TItem& b) { return AnsiCompareText(a.Text, b.Text) < 0; });
  Changed();
}

// ------------------------------------------------------------ TCustomListBox

TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(std::make_unique<TListBoxStrings>(this)) {
  // csOpaque promises that the control covers its whole client area; Paint keeps that promise by
  // filling the strip below the last row too.
  ControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csCaptureMouse, csOpaque};
  FWidth = 121;
  FHeight = 97;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
}

// The timer is stopped first, while the window handle it belongs to may still exist.
TCustomListBox::~TCustomListBox() {
  StopDragTimer();
  FItems.reset();
}

// The defaults given here repeat the initial values of the fields in the class, so a change to one
// needs the same change to the other. The focus messages are handled because Paint draws the focus
// rectangle only while the control has the focus.
void TCustomListBox::DescribeClass(TClassBuilder<TCustomListBox>& c) {
  c.Property("BorderStyle", &TCustomListBox::GetBorderStyle, &TCustomListBox::SetBorderStyle).Default(bsSingle);
  c.Property("ExtendedSelect", &TCustomListBox::ExtendedSelect).Default(true);
  c.Property("ItemHeight", &TCustomListBox::GetItemHeight, &TCustomListBox::SetItemHeight);
  c.Property("Items", &TCustomListBox::GetItems, &TCustomListBox::SetItems);
  c.Property("MultiSelect", &TCustomListBox::GetMultiSelect, &TCustomListBox::SetMultiSelect).Default(false);
  c.Property("Sorted", &TCustomListBox::GetSorted, &TCustomListBox::SetSorted).Default(false);
  c.Property("Style", &TCustomListBox::GetStyle, &TCustomListBox::SetStyle).Default(lbStandard);
  c.Property("OnDrawItem", &TCustomListBox::OnDrawItem);
  c.Message(WM_GETDLGCODE, &TCustomListBox::WMGetDlgCode);
  c.Message(WM_VSCROLL, &TCustomListBox::WMVScroll);
  c.Message(WM_SETFOCUS, &TCustomListBox::WMFocusChangedRepaint);
  c.Message(WM_KILLFOCUS, &TCustomListBox::WMFocusChangedRepaint);
  c.Message(WM_CANCELMODE, &TCustomListBox::WMCancelMode);
  c.Message(CM_FONTCHANGED, &TCustomListBox::CMFontChanged);
  c.Message(WM_TIMER, &TCustomListBox::WMTimer);
}

void TCustomListBox::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style |= WS_TABSTOP;
  // The border is part of the window style, either a sunken 3D edge or a thin line. It is read
  // only when the window is created, which is why SetBorderStyle recreates the window.
  if (FBorderStyle == bsSingle) {
    if (FCtl3D) Params.ExStyle |= WS_EX_CLIENTEDGE;
    else Params.Style |= WS_BORDER;
  }
}

void TCustomListBox::CreateWnd() {
  TCustomControl::CreateWnd();
  // Items may have been added before there was a window, when UpdateScrollBar returns at once;
  // this brings the new scroll bar up to date.
  UpdateScrollBar();
}

// Never returns less than 1, because the result is used as a divisor in VisibleItemCount,
// ItemAtPos and UpdateScrollBar.
Integer TCustomListBox::GetItemHeight() const {
  if (FItemHeight > 0) return FItemHeight;
  return std::max<Integer>(1, ScreenFontMetrics(GetFont()).tmHeight);
}

// Zero goes back to the font's text height. Values outside 0 to 255 are ignored and leave the old
// height.
void TCustomListBox::SetItemHeight(Integer Value) {
  if (Value < 0 || Value > 255) return;
  FItemHeight = Value;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle Value) {
  FStyle = Value;
  Invalidate();
}

// GetSelected reads the item flags in one mode and FItemIndex in the other. Switching on therefore
// flags the current item, so it stays selected; switching off clears the flags, which no longer
// count.
void TCustomListBox::SetMultiSelect(bool Value) {
  if (FMultiSelect == Value) return;
  FMultiSelect = Value;
  // The selection flags change meaning: one set of them is kept.
  for (Integer i = 0; i < GetCount(); ++i) FItems->Item(i).Selected = Value && i == FItemIndex;
  Invalidate();
}

void TCustomListBox::SetSorted(bool Value) {
  if (FSorted == Value) return;
  FSorted = Value;
  // Sorting happens only when the property is turned on; turning it off leaves the items in their
  // present order.
  if (Value) FItems->Sort();
}

void TCustomListBox::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  RecreateWnd();
}

// An index out of range is taken as -1, no current item. With MultiSelect the item becomes the
// only one selected and the anchor for a later Shift selection.
void TCustomListBox::SetItemIndex(Integer Value) {
  if (Value < -1 || Value >= GetCount()) Value = -1;
  if (FMultiSelect) {
    for (Integer i = 0; i < GetCount(); ++i) FItems->Item(i).Selected = i == Value;
    FAnchor = Value;
  }
  FItemIndex = Value;
  if (Value >= 0) MakeVisible(Value);
  Invalidate();
}

// The highest top index is the one that puts the last item on the last whole row: with 10 items
// and 4 visible rows it is 6. Callers rely on this clamp and may pass values far outside the
// range.
void TCustomListBox::SetTopIndex(Integer Value) {
  const Integer maxTop = std::max<Integer>(0, GetCount() - VisibleItemCount());
  Value = std::clamp<Integer>(Value, 0, maxTop);
  if (Value == FTopIndex) return;
  FTopIndex = Value;
  UpdateScrollBar();
  Invalidate();
}

bool TCustomListBox::GetSelected(Integer Index) const {
  const TListBoxStrings::TItem& it = FItems->Item(Index);
  return FMultiSelect ? it.Selected : Index == FItemIndex;
}

void TCustomListBox::SetSelected(Integer Index, bool Value) {
  // Checks the index for the single-selection branches too, which would otherwise store it
  // unchecked.
  FItems->Item(Index);
  if (FMultiSelect) {
    FItems->Item(Index).Selected = Value;
  } else if (Value) {
    FItemIndex = Index;
  } else if (FItemIndex == Index) {
    FItemIndex = -1;
  }
  Invalidate();
}

// Answers -1 in single selection, where no count is kept, so callers must not read the result as a
// plain number of items.
Integer TCustomListBox::GetSelCount() const {
  if (!FMultiSelect) return -1;
  Integer n = 0;
  for (Integer i = 0; i < GetCount(); ++i) n += FItems->Item(i).Selected ? 1 : 0;
  return n;
}

// With MultiSelect only the flags are cleared; the current item keeps its focus rectangle.
void TCustomListBox::ClearSelection() {
  if (FMultiSelect) {
    for (Integer i = 0; i < GetCount(); ++i) FItems->Item(i).Selected = false;
  } else {
    FItemIndex = -1;
  }
  Invalidate();
}

void TCustomListBox::SelectAll() {
  if (!FMultiSelect) return;
  for (Integer i = 0; i < GetCount(); ++i) FItems->Item(i).Selected = true;
  Invalidate();
}

// A partly visible last row is not counted: 100 pixels with 16-pixel items give 6. The minimum of
// 1 keeps page scrolling and MakeVisible moving in a list lower than one row.
Integer TCustomListBox::VisibleItemCount() {
  const Integer h = GetItemHeight();
  return std::max<Integer>(1, GetClientHeight() / h);
}

Integer TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) {
  const TRect cr = GetClientRect();
  if (Existing && (Pos.X < cr.Left || Pos.X >= cr.Right || Pos.Y < cr.Top || Pos.Y >= cr.Bottom)) return -1;
  const Integer h = GetItemHeight();
  // Division truncates towards zero, so points above the list are computed apart to get -1 for the
  // first row above. With 16-pixel items, Y from -1 to -16 gives row -1 and -17 gives -2.
  const Integer row = Pos.Y >= 0 ? Pos.Y / h : -1 - (-Pos.Y - 1) / h;
  const Integer i = FTopIndex + row;
  if (Existing && (i < 0 || i >= GetCount())) return -1;
  return i;
}

// Relative to the scrolled position: an item above the top one gets a negative Top, and the result
// may lie outside the client area.
TRect TCustomListBox::ItemRect(Integer Index) {
  const Integer h = GetItemHeight();
  const Integer y = (Index - FTopIndex) * h;
  return {0, y, GetClientWidth(), y + h};
}

// Scrolls as little as possible. With 4 rows and top 0, asking for item 7 sets the top to 4, so
// that 7 is on the last row; an item already shown causes no scrolling.
void TCustomListBox::MakeVisible(Integer Index) {
  if (Index < 0 || Index >= GetCount()) return;
  if (Index < FTopIndex) SetTopIndex(Index);
  else if (Index >= FTopIndex + VisibleItemCount()) SetTopIndex(Index - VisibleItemCount() + 1);
}

// Runs after a change to the items, when the count may have shrunk below the stored indexes. Both
// are corrected before the scroll bar is updated from them.
void TCustomListBox::ItemsChanged() {
  if (FItemIndex >= GetCount()) FItemIndex = -1;
  const Integer maxTop = std::max<Integer>(0, GetCount() - VisibleItemCount());
  if (FTopIndex > maxTop) FTopIndex = maxTop;
  UpdateScrollBar();
  Invalidate();
}

// nMax is the last index, not the count. The system lets the position go up to nMax - nPage + 1,
// which for 10 items and a page of 4 is 6, the same limit as in SetTopIndex. It hides the bar once
// the page covers the range.
void TCustomListBox::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max<Integer>(0, GetCount() - 1);
  si.nPage = static_cast<UINT>(std::max<Integer>(1, GetClientHeight() / GetItemHeight()));
  si.nPos = FTopIndex;
  SetScrollInfo(GetHandle(), SB_VERT, &si, TRUE);
}

void TCustomListBox::Resize() {
  TCustomControl::Resize();
  // A taller window shows more rows, so the old top index could leave empty space below the last
  // item.
  const Integer maxTop = std::max<Integer>(0, GetCount() - VisibleItemCount());
  if (FTopIndex > maxTop) FTopIndex = maxTop;
  UpdateScrollBar();
}

void TCustomListBox::CMFontChanged(TMessage& M) {
  TWinControl::CMFontChanged(M);
  // With no item height set, the rows follow the font, so the page size of the scroll bar can
  // change with it.
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::WMVScroll(TMessage& M) {
  const Integer page = VisibleItemCount();
  Integer top = FTopIndex;
  switch (LOWORD(M.WParam)) {
    case ui::SB_LINEUP: --top; break;
    case ui::SB_LINEDOWN: ++top; break;
    case ui::SB_PAGEUP: top -= page; break;
    case ui::SB_PAGEDOWN: top += page; break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION: {
      SCROLLINFO si;
      si.fMask = SIF_TRACKPOS;
      // The thumb position is asked for because the message itself carries only 16 bits of it, too
      // few for a very long list.
      GetScrollInfo(GetHandle(), SB_VERT, &si);
      top = si.nTrackPos;
      break;
    }
    case ui::SB_TOP: top = 0; break;
    // Past the last valid top on purpose; SetTopIndex brings it back to the limit.
    case ui::SB_BOTTOM: top = GetCount(); break;
    default: return;
  }
  SetTopIndex(top);
}

// Without these answers a dialog would use the arrow keys to move between controls and could take
// typed characters as shortcuts before KeyPress sees them.
void TCustomListBox::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomListBox::WMCancelMode(TMessage& M) {
  FDragging = false;
  StopDragTimer();
  TControl::WMCancelMode(M);
}

void TCustomListBox::SelectionChangedByUser() { Click(); }

// Index may lie outside the list and is clamped, so key handlers can simply add or subtract. The
// answer concerns the selection: in simple multi-selection, moving the focus alone answers false.
// Calling SelectionChangedByUser is left to the caller.
bool TCustomListBox::MoveTo(Integer Index, bool Extend, bool Toggle) {
  const Integer n = GetCount();
  if (n == 0) return false;
  Index = std::clamp<Integer>(Index, 0, n - 1);
  bool changed = false;
  if (!FMultiSelect) {
    changed = Index != FItemIndex;
    FItemIndex = Index;
  } else if (!ExtendedSelect) {
    // A simple multi-selection: keys move the focus, a click toggles.
    if (Toggle) {
      FItems->Item(Index).Selected = !FItems->Item(Index).Selected;
      changed = true;
    }
    FItemIndex = Index;
  } else {
    // The old flags are kept for comparison, so repeating a selection that is already in place
    // does not count as a change.
    std::vector<bool> before(static_cast<size_t>(n));
    for (Integer i = 0; i < n; ++i) before[static_cast<size_t>(i)] = FItems->Item(i).Selected;
    if (Toggle) {
      FItems->Item(Index).Selected = !FItems->Item(Index).Selected;
      FAnchor = Index;
    } else {
      // A plain move sets a new anchor, while an extending one keeps it and reselects the whole
      // run. With the anchor at 2, extending to 5 selects 2 to 5, and extending then to 1 leaves
      // only 1 and 2. An anchor no longer in the list is replaced.
      if (!Extend || FAnchor < 0 || FAnchor >= n) FAnchor = Index;
      const Integer lo = std::min(FAnchor, Index), hi = std::max(FAnchor, Index);
      for (Integer i = 0; i < n; ++i) FItems->Item(i).Selected = i >= lo && i <= hi;
    }
    for (Integer i = 0; i < n && !changed; ++i) changed = before[static_cast<size_t>(i)] != FItems->Item(i).Selected;
    FItemIndex = Index;
  }
  MakeVisible(Index);
  Invalidate();
  return changed;
}

void TCustomListBox::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const Integer n = GetCount();
  if (n == 0) return;
  // One row less than a full page, so that a row of the previous page stays in view.
  const Integer page = std::max<Integer>(1, VisibleItemCount() - 1);
  const Integer cur = FItemIndex;
  Integer to;
  switch (Key) {
    case VK_UP: to = cur < 0 ? 0 : cur - 1; break;
    // With no current item, cur is -1 and Down lands on item 0. Up and PageUp need their own test
    // for that case.
    case VK_DOWN: to = cur + 1; break;
    case VK_PRIOR: to = cur < 0 ? 0 : cur - page; break;
    case VK_NEXT: to = cur + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    default: return;
  }
  // Marks the key as used; keys not listed above keep their value.
  Key = 0;
  const bool extend = Shift.Contains(ssShift) && FMultiSelect && ExtendedSelect;
  if (FMultiSelect && ExtendedSelect && Shift.Contains(ssCtrl) && !extend) {
    // Ctrl moves the focus without touching the selection.
    FItemIndex = std::clamp<Integer>(to, 0, n - 1);
    MakeVisible(FItemIndex);
    Invalidate();
    return;
  }
  if (MoveTo(to, extend, false)) SelectionChangedByUser();
}

void TCustomListBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  const Integer n = GetCount();
  // The inherited handler may have set Key to 0 to consume it.
  if (Key == 0 || n == 0) return;
  if (Key == ' ' && FMultiSelect) {
    if (FItemIndex >= 0 && MoveTo(FItemIndex, false, true)) SelectionChangedByUser();
    Key = 0;
    return;
  }
  // The cast keeps characters above 127 from being negative and dropped along with the control
  // characters, such as Enter and Escape, which are left for others.
  if (static_cast<unsigned char>(Key) < 32) return;
  // The next item (after the current one, wrapping) that starts with the key.
  const AnsiString want = AnsiUpperCase(std::string(1, Key));
  // The current item is tried last. With 5 items and item 3 current the order is 4, 0, 1, 2, 3, so
  // repeated presses cycle through the matches. With none current, -1 + 1 starts at item 0.
  for (Integer k = 1; k <= n; ++k) {
    const Integer i = (std::max<Integer>(FItemIndex, -1) + k) % n;
    const AnsiString& text = FItems->Item(i).Text;
    if (!text.empty() && AnsiUpperCase(text.substr(0, 1)) == want) {
      if (MoveTo(i, false, false)) SelectionChangedByUser();
      break;
    }
  }
  Key = 0;
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!InState(csDesigning) && CanFocus() && !Focused()) SetFocus();
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // The second press of a double click does not change the selection again; otherwise it would
  // undo a toggle made by the first.
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  const Integer i = ItemAtPos({X, Y}, true);
  if (i < 0) return;
  const bool toggle = FMultiSelect && (!ExtendedSelect || Shift.Contains(ssCtrl));
  const bool extend = FMultiSelect && ExtendedSelect && Shift.Contains(ssShift);
  // A toggling press starts no drag, as the next move would replace the selection with a run. The
  // drag state is set before the change is reported, since that runs user code.
  FDragging = !toggle;
  FDragPoint = {X, Y};
  if (MoveTo(i, extend, toggle)) SelectionChangedByUser();
}

void TCustomListBox::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  FDragPoint = {X, Y};
  const TRect cr = GetClientRect();
  if (Y < 0 || Y >= cr.Bottom) {
    // The timer is started once and then left running; the pointer may now rest outside without
    // sending further moves, and WMTimer goes on from FDragPoint.
    if (!FDragTimer) FDragTimer = SetTimer(GetHandle(), kDragTimer, kDragRepeat, nullptr);
    return;
  }
  StopDragTimer();
  // The point may be left or right of the list, so only its row counts. The blank area below the
  // last item stands for that item; in an empty list the result is -1 and nothing moves.
  const Integer i = std::min(ItemAtPos({X, Y}, false), GetCount() - 1);
  if (i >= 0 && i != FItemIndex && MoveTo(i, FMultiSelect && ExtendedSelect, false)) SelectionChangedByUser();
}

void TCustomListBox::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FDragging = false;
  StopDragTimer();
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// Moves one item per tick, and MoveTo scrolls to it. At either end of the list the index test
// stops the movement, though the timer runs until the drag ends or the pointer returns.
void TCustomListBox::WMTimer(TMessage& M) {
  if (M.WParam != kDragTimer || !FDragging) return;
  // Keeps moving towards the pointer while it stays above or below.
  Integer i = FItemIndex;
  if (FDragPoint.Y < 0) --i;
  else if (FDragPoint.Y >= GetClientHeight()) ++i;
  else return;
  if (i >= 0 && i < GetCount() && MoveTo(i, FMultiSelect && ExtendedSelect, false)) SelectionChangedByUser();
}

void TCustomListBox::StopDragTimer() {
  if (FDragTimer && HandleAllocated()) KillTimer(GetHandle(), kDragTimer);
  FDragTimer = 0;
}

// The inherited handler goes first and the list scrolls only if it declines. The wheel moves the
// view, not the current item, and the answer is true even at the end of the list.
bool TCustomListBox::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (!TCustomControl::DoMouseWheelDown(Shift, MousePos)) SetTopIndex(FTopIndex + kWheelItems);
  return true;
}

bool TCustomListBox::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (!TCustomControl::DoMouseWheelUp(Shift, MousePos)) SetTopIndex(FTopIndex - kWheelItems);
  return true;
}

void TCustomListBox::DrawItem(Integer Index, TRect Rect, TOwnerDrawState State) {
  TCanvas* c = GetCanvas();
  // Needs both a handler and a style other than lbStandard; with either missing, the text is drawn
  // here.
  if (OnDrawItem && FStyle != lbStandard) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  c->FillRect(Rect);
  const AnsiString& text = FItems->Item(Index).Text;
  TRect t = Rect;
  t.Left += 2;
  // A clear brush leaves the row colour showing behind the text; it is set back to solid for the
  // fills that follow.
  c->GetBrush()->SetStyle(bsClear);
  DrawText(c->GetHandle(), text.c_str(), static_cast<int>(text.size()), &t,
           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  c->GetBrush()->SetStyle(bsSolid);
}

void TCustomListBox::Paint() {
  TCanvas* c = GetCanvas();
  const TRect cr = GetClientRect();
  const Integer h = GetItemHeight();
  const bool focused = Focused();
  Integer y = 0;
  // Counts a partly visible row as well, so the bottom row may be drawn cut off.
  for (Integer i = FTopIndex; i < GetCount() && y < cr.Bottom; ++i, y += h) {
    TRect r{0, y, cr.Right, y + h};
    TOwnerDrawState st;
    const bool sel = GetSelected(i);
    if (sel) st.Include(odSelected);
    if (!GetEnabled() || !FItems->Item(i).Enabled) st.Include(odDisabled);
    if (focused && i == FItemIndex) st.Include(odFocused);
    // Font and brush are set afresh for each row, because a selected or disabled row changes their
    // colours.
    c->SetFont(GetFont());
    c->GetBrush()->SetColor(GetColor());
    c->GetBrush()->SetStyle(bsSolid);
    // The item's text area shows the selection; a check box stays plain.
    const TRect text = ItemTextRect(r);
    if (text.Left > r.Left) {
      TRect lead{r.Left, r.Top, text.Left, r.Bottom};
      c->FillRect(lead);
    }
    // The selection colours win over the grey of a disabled item.
    if (sel) {
      c->GetBrush()->SetColor(clHighlight);
      c->GetFont()->SetColor(clHighlightText);
    } else if (st.Contains(odDisabled)) {
      c->GetFont()->SetColor(clGrayText);
    }
    DrawItem(i, r, st);
    // Drawn after the item, whose background fill would otherwise cover it.
    if (st.Contains(odFocused)) {
      c->GetBrush()->SetColor(GetColor());
      DrawFocusRect(c->GetHandle(), &text);
    }
  }
  if (y < cr.Bottom) {
    c->GetBrush()->SetColor(GetColor());
    c->GetBrush()->SetStyle(bsSolid);
    c->FillRect(TRect{0, y, cr.Right, cr.Bottom});
  }
}

// ------------------------------------------------------------ TPopupListBox

TPopupListBox::TPopupListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
  FVisible = false;
  FTabStop = false;
  FBorderStyle = bsNone;
}

void TPopupListBox::CreateParams(TCreateParams& Params) {
  TCustomListBox::CreateParams(Params);
  // Assigned, not added, so the child-window style and the inherited border are dropped. With no
  // parent the list is a top-level window and can extend beyond the form of its editor.
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  Params.WndParent = 0;
  Params.WindowClass.style |= CS_SAVEBITS;
}

// The press is still delivered to the list; only the activation is suppressed.
void TPopupListBox::WMMouseActivate(TMessage& M) { M.Result = 3; /* MA_NOACTIVATE */ }

void TPopupListBox::Popup(const TRect& Below, Integer Rows, Integer Width) {
  // The 2 extra pixels are for the border above and below: 8 rows of 16 give 130. With Below from
  // 976 to 1000 on a screen 1080 high, 1130 does not fit, so the list goes to 976 - 130 = 846.
  const Integer height = std::max<Integer>(1, Rows) * GetItemHeight() + 2;
  Integer y = Below.Bottom;
  if (y + height > GetSystemMetrics(SM_CYSCREEN)) y = Below.Top - height;
  HandleNeeded();
  SetBounds(Below.Left, y, Width, height);
  SetWindowPos(GetHandle(), HWND_TOPMOST, Below.Left, y, Width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  FVisible = true;
  FShown = true;
}

void TPopupListBox::Hide() {
  if (!FShown) return;
  FShown = false;
  if (HandleAllocated()) ShowWindow(GetHandle(), SW_HIDE);
  FVisible = false;
}

void TPopupListBox::MoveHighlight(Integer Delta) {
  if (GetCount() == 0) return;
  if (Delta == 0) return;
  // Without a highlight the start lies just outside the list: a Delta of 1 gives the first row and
  // -1 the last. Larger steps are clamped to the ends.
  const Integer cur = FItemIndex < 0 ? (Delta > 0 ? -1 : GetCount()) : FItemIndex;
  SetItemIndex(std::clamp<Integer>(cur + Delta, 0, GetCount() - 1));
}

void TPopupListBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // No focus and no selection run: the row under the pointer is highlighted.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  const Integer i = ItemAtPos({X, Y}, true);
  // The result of MoveTo is dropped, so highlighting a row does not fire OnClick; the choice is
  // reported by MouseUp.
  if (Button == mbLeft && i >= 0) MoveTo(i, false, false);
}

void TPopupListBox::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const Integer i = ItemAtPos({X, Y}, true);
  // Follows the pointer with no button held. The comparison avoids a repaint for each move within
  // the same row.
  if (i >= 0 && i != FItemIndex) MoveTo(i, false, false);
}

void TPopupListBox::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // The list does not hide itself here; that is left to the handler.
  if (Button == mbLeft && ItemAtPos({X, Y}, true) >= 0 && OnCloseUp) OnCloseUp(true);
}

// ------------------------------------------------------------ TCheckListBox

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

void TCheckListBox::DescribeClass(TClassBuilder<TCheckListBox>& c) {
  c.Property("AllowGrayed", &TCheckListBox::AllowGrayed).Default(false);
  c.Property("Flat", &TCheckListBox::Flat).Default(true);
  c.Property("OnClickCheck", &TCheckListBox::OnClickCheck);
}

TCheckBoxState TCheckListBox::GetState(Integer Index) const { return FItems->Item(Index).State; }

// Setting the state from code works on disabled items too and does not fire OnClickCheck.
void TCheckListBox::SetState(Integer Index, TCheckBoxState Value) {
  FItems->Item(Index).State = Value;
  Invalidate();
}

bool TCheckListBox::GetItemEnabled(Integer Index) const { return FItems->Item(Index).Enabled; }

void TCheckListBox::SetItemEnabled(Integer Index, bool Value) {
  FItems->Item(Index).Enabled = Value;
  Invalidate();
}

TRect TCheckListBox::ItemTextRect(const TRect& ItemRect) {
  TRect r = ItemRect;
  // The 4 pixels are the 2 that DrawItem leaves before the box and 2 more between box and text.
  // MouseDown uses the same edge to tell a press on the box from one on the text.
  r.Left += ui::kCheckSize + 4;
  return r;
}

void TCheckListBox::DrawItem(Integer Index, TRect Rect, TOwnerDrawState State) {
  const TListBoxStrings::TItem& it = FItems->Item(Index);
  const Integer y = Rect.Top + (Rect.Height() - ui::kCheckSize) / 2;
  ui::DrawCheckBox(GetCanvas()->GetHandle(), Rect.Left + 2, y, it.State, GetEnabled() && it.Enabled, Flat);
  TCustomListBox::DrawItem(Index, ItemTextRect(Rect), State);
}

void TCheckListBox::ClickCheck() {
  if (OnClickCheck) OnClickCheck(this);
}

// Accepts -1, which KeyPress passes when there is no current item, and does nothing then. The new
// state is stored before ClickCheck, so the handler reads the result of the press.
void TCheckListBox::ToggleClickCheck(Integer Index) {
  if (Index < 0 || Index >= GetCount() || !GetEnabled() || !FItems->Item(Index).Enabled) return;
  TCheckBoxState& s = FItems->Item(Index).State;
  switch (s) {
    case cbUnchecked: s = cbChecked; break;
    case cbChecked: s = AllowGrayed ? cbGrayed : cbUnchecked; break;
    case cbGrayed: s = cbUnchecked; break;
  }
  Invalidate();
  ClickCheck();
}

void TCheckListBox::KeyPress(char& Key) {
  // With MultiSelect, Space goes to the inherited handler and toggles the selection instead of the
  // check box.
  if (Key == ' ' && !FMultiSelect) {
    ToggleClickCheck(FItemIndex);
    Key = 0;
    return;
  }
  TCustomListBox::KeyPress(Key);
}

void TCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The inherited handler selects the item first, so OnClick comes before OnClickCheck. It ignores
  // double-click presses, but the code below does not, so two quick presses on a box toggle it
  // twice.
  TCustomListBox::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const Integer i = ItemAtPos({X, Y}, true);
  if (i >= 0 && X < ItemTextRect(ItemRect(i)).Left) {
    // Ends the drag just begun, so that moving the pointer after a press on the box does not
    // change the selection.
    FDragging = false;
    ToggleClickCheck(i);
  }
}
