#pragma once
// List boxes: `TListBox`, a scrolling list of text items of which one (or,
// with MultiSelect, several) is selected, and `TCheckListBox`, a list box
// with a check box before each item.
//
// Mouse: a left press selects the item under the pointer (with
// MultiSelect: a plain press selects it alone, Ctrl adds or removes it,
// Shift selects the run from the anchor; without ExtendedSelect a press
// toggles it); dragging with the button held moves the selection and
// scrolls when the pointer leaves the list; a double click fires
// OnDblClick; the wheel scrolls three items per notch.
// Keys: Up, Down, PageUp, PageDown, Home and End move the current item
// (Shift extends a multi-selection), Space toggles the current item of a
// multi-selection, and a typed character moves to the next item that starts
// with it. A change of the selection by the user fires OnClick; setting
// ItemIndex from code does not.
//
// The vertical scroll bar shows while the items do not all fit.
//
// Items keep their selection (and, in a check-list box, their check state
// and enabled flag) through inserts, deletes, moves and sorting: the flags
// live with the item.
//
// UI thread only.

#include <memory>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/ui/control_parts.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

VELTO_ENUM(TListBoxStyle, uint8_t, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual,
           lbVirtualOwnerDraw)

class TCustomListBox;

using TDrawItemEvent =
    TDelegate<void(TWinControl* Control, Integer Index, TRect Rect, TOwnerDrawState State)>;

// The items of a list box: text, object and the per-item flags.
class TListBoxStrings : public TStrings {
 public:
  explicit TListBoxStrings(TCustomListBox* ListBox) : FListBox(ListBox) {}
  struct TItem {
    AnsiString Text;
    void* Object = nullptr;
    bool Selected = false;
    TCheckBoxState State = cbUnchecked;
    bool Enabled = true;
  };

  AnsiString Get(Integer Index) const override;
  Integer GetCount() const override { return static_cast<Integer>(FItems.size()); }
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const AnsiString& S) override;
  void Put(Integer Index, const AnsiString& S) override;
  void* GetObject(Integer Index) const override;
  void PutObject(Integer Index, void* AObject) override;
  Integer Add(const AnsiString& S) override;
  void Exchange(Integer Index1, Integer Index2) override;
  void Move(Integer CurIndex, Integer NewIndex) override;
  void SetUpdateState(bool Updating) override;

  TItem& Item(Integer Index);
  const TItem& Item(Integer Index) const;
  void Sort();

 private:
  void Changed();
  TCustomListBox* FListBox;
  std::vector<TItem> FItems;
  bool FUpdating = false;
};

class TCustomListBox : public TCustomControl {
  VELTO_CLASS(TCustomListBox, TCustomControl)
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;

  TStrings* GetItems() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(*Value); }
  Integer GetCount() const { return FItems->GetCount(); }
  // The current item: the selected one, or with MultiSelect the one with
  // the focus rectangle (-1: none).
  Integer GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(Integer Value);
  Integer GetTopIndex() const { return FTopIndex; }
  void SetTopIndex(Integer Value);
  // The height of every item (0 in the store: the font's text height).
  Integer GetItemHeight() const;
  void SetItemHeight(Integer Value);
  TListBoxStyle GetStyle() const { return FStyle; }
  void SetStyle(TListBoxStyle Value);
  bool GetMultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool ExtendedSelect = true;
  bool GetSorted() const { return FSorted; }
  void SetSorted(bool Value);
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool GetSelected(Integer Index) const;
  void SetSelected(Integer Index, bool Value);
  Integer GetSelCount() const;
  void ClearSelection();
  void SelectAll();
  void Clear() { FItems->Clear(); }
  // The item at a client point (-1 when Existing and no item is there, else
  // the item the row would hold).
  Integer ItemAtPos(TPoint Pos, bool Existing);
  TRect ItemRect(Integer Index);
  // Whole items that fit the client area.
  Integer VisibleItemCount();
  // Scrolls so that Index is shown.
  void MakeVisible(Integer Index);

  TDrawItemEvent OnDrawItem;

  static void DescribeClass(TClassBuilder<TCustomListBox>& c);

 protected:
  friend class TListBoxStrings;
  virtual void ItemsChanged();
  virtual void DrawItem(Integer Index, TRect Rect, TOwnerDrawState State);
  // The text area of an item (a check-list box puts its box before it).
  virtual TRect ItemTextRect(const TRect& ItemRect) { return ItemRect; }
  // The user changed the selection.
  virtual void SelectionChangedByUser();
  void Paint() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Resize() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void WMGetDlgCode(TMessage& M);
  void WMVScroll(TMessage& M);
  void WMCancelMode(TMessage& M);
  void WMTimer(TMessage& M);
  void CMFontChanged(TMessage& M);
  // Moves the current item as a key or the mouse asks (Extend: Shift
  // selection, Toggle: Ctrl click); answers whether the selection changed.
  bool MoveTo(Integer Index, bool Extend, bool Toggle);
  void UpdateScrollBar();
  void StopDragTimer();

  std::unique_ptr<TListBoxStrings> FItems;
  Integer FItemIndex = -1;
  Integer FTopIndex = 0;
  Integer FItemHeight = 0;
  Integer FAnchor = -1;
  TListBoxStyle FStyle = lbStandard;
  bool FMultiSelect = false;
  bool FSorted = false;
  TBorderStyle FBorderStyle = bsSingle;
  bool FDragging = false;
  UINT_PTR FDragTimer = 0;
  TPoint FDragPoint;
};

class TListBox : public TCustomListBox {
  VELTO_CLASS(TListBox, TCustomListBox)
 public:
  using TCustomListBox::TCustomListBox;
};

// A list that drops down under an editor (combo boxes, grid cells): a
// top-level window that never takes the activation or the focus (its
// editor keeps them). The row under the pointer is highlighted; a release
// over a row ends the list with that row (OnCloseUp with Accept true).
class TPopupListBox : public TCustomListBox {
  VELTO_CLASS(TPopupListBox, TCustomListBox)
 public:
  explicit TPopupListBox(TComponent* AOwner);
  // Shows Rows rows (at least one) under the screen rectangle Below, or
  // above it when the screen has no room below, Width pixels wide.
  void Popup(const TRect& Below, Integer Rows, Integer Width);
  // Hides it (OnCloseUp is the editor's to fire).
  void Hide();
  bool Showing() const { return FShown; }
  // Moves the highlight by Delta rows (PageUp/Down: the visible rows less one).
  void MoveHighlight(Integer Delta);
  TDelegate<void(bool Accept)> OnCloseUp;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void WMMouseActivate(TMessage& M);

 public:
  static void DescribeClass(TClassBuilder<TPopupListBox>& c) {
    c.Message(WM_MOUSEACTIVATE, &TPopupListBox::WMMouseActivate);
  }

 private:
  bool FShown = false;
};

// A list box with a check box before each item. A left press on the box,
// or Space, changes the current item's state (unchecked, checked, and with
// AllowGrayed grayed) and fires OnClickCheck; disabled items keep theirs.
class TCheckListBox : public TCustomListBox {
  VELTO_CLASS(TCheckListBox, TCustomListBox)
 public:
  explicit TCheckListBox(TComponent* AOwner);
  bool GetChecked(Integer Index) const { return GetState(Index) == cbChecked; }
  void SetChecked(Integer Index, bool Value) { SetState(Index, Value ? cbChecked : cbUnchecked); }
  TCheckBoxState GetState(Integer Index) const;
  void SetState(Integer Index, TCheckBoxState Value);
  bool GetItemEnabled(Integer Index) const;
  void SetItemEnabled(Integer Index, bool Value);
  bool AllowGrayed = false;
  bool Flat = true;
  TNotifyEvent OnClickCheck;

  static void DescribeClass(TClassBuilder<TCheckListBox>& c);

 protected:
  virtual void ClickCheck();
  void DrawItem(Integer Index, TRect Rect, TOwnerDrawState State) override;
  TRect ItemTextRect(const TRect& ItemRect) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  void ToggleClickCheck(Integer Index);
};
