#pragma once
// Combo boxes: `TComboBox`, a text with a button that drops down a list of
// items to choose from. csDropDown edits the text in an edit field of its
// own (the list only offers); csDropDownList shows the chosen item and
// takes no free text.
//
// Opening: a press on the button (anywhere on a csDropDownList), F4, or
// Alt+Down. The list shows DropDownCount rows under the box (above it when
// there is no room below), as a window of its own that never takes the
// focus: the box keeps it. While it is down the pointer highlights the row
// under it, a release on a row chooses that row, Up, Down, PageUp,
// PageDown, Home and End move the highlight, Enter (F4, Alt+Up) chooses the
// highlighted row and Escape closes without choosing; a press anywhere
// else, or the box losing the focus, closes without choosing.
//
// Closed, Up, Down, PageUp, PageDown, Home and End choose the neighbouring
// rows at once. Typing into a csDropDownList searches: the characters typed
// within AutoCompleteDelay ms of each other make a prefix, and the first
// item that starts with it is chosen. Typing into a csDropDown completes the
// text to the first item that starts with it (AutoComplete), with the
// completed part selected.
//
// Events: a choice by the user fires OnClick, then OnSelect (or, without
// it, OnChange); text typed into a csDropDown fires OnChange. OnDropDown
// fires before the list opens, OnCloseUp after it closed (after the choice).
// Setting ItemIndex or Text from code fires nothing.
//
// UI thread only.

#include <memory>

#include "platform/rtl/strings.h"
#include "platform/ui/controls.h"
#include "platform/ui/grids.h"
#include "platform/ui/list_boxes.h"

VELTO_ENUM(TComboBoxStyle, uint8_t, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)

class TCustomComboBox;

class TCustomComboBox : public TCustomControl {
  VELTO_CLASS(TCustomComboBox, TCustomControl)
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;

  TStrings* GetItems() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(*Value); }
  Integer GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(Integer Value);
  TComboBoxStyle GetStyle() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  bool GetSorted() const { return FItems->GetSorted(); }
  void SetSorted(bool Value) { FItems->SetSorted(Value); }
  Integer DropDownCount = 8;
  bool AutoComplete = true;
  Integer AutoCompleteDelay = 500;
  Integer GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(Integer Value);
  // The text shown (a csDropDown's edit text, else the chosen item's).
  void SetComboText(const AnsiString& Value);
  bool GetDroppedDown() const { return FDroppedDown; }
  void SetDroppedDown(bool Value);
  // Opens the list; CloseUp hides it, choosing its highlighted row with Accept.
  void DropDown();
  void CloseUp(bool Accept);
  TPopupListBox* GetListBox() const { return FList; }
  ui::TEditCore* GetEdit() const { return FEdit; }
  // The rectangle of the drop-down button (client coordinates).
  TRect ButtonRect();

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  static void DescribeClass(TClassBuilder<TCustomComboBox>& c);

 protected:
  friend class TComboEdit;
  virtual void Change();
  virtual void Select();
  void Paint() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Resize() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void WMGetDlgCode(TMessage& M);
  void WMSetFocus(TMessage& M);
  void WMKillFocus(TMessage& M);
  void CMCancelMode(TMessage& M);
  void CMTextChanged(TMessage& M);
  void CMEnabledChanged(TMessage& M);
  void CMFontChanged(TMessage& M);
  // The user chose item Index (keys, wheel, the list).
  void ChooseItem(Integer Index);
  void EditChanged();
  // Completes the edit text to the first item it starts.
  void AutoCompleteEdit();
  void LayoutEdit();
  bool HasEdit() const { return FStyle == csDropDown || FStyle == csSimple; }

 private:
  void ItemsChanged(TStrings*);
  std::unique_ptr<TStringList> FItems;
  TComboBoxStyle FStyle = csDropDown;
  Integer FItemIndex = -1;
  Integer FMaxLength = 0;
  bool FDroppedDown = false;
  bool FSettingText = false;
  TPopupListBox* FList = nullptr;
  ui::TEditCore* FEdit = nullptr;
  AnsiString FSearch;
  uint64_t FLastKeyTime = 0;
};

class TComboBox : public TCustomComboBox {
  VELTO_CLASS(TComboBox, TCustomComboBox)
 public:
  using TCustomComboBox::TCustomComboBox;
};
