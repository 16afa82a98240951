#pragma once
// Data-aware controls: each shows (and, where it edits, writes) one field of
// the current record of a data source's dataset through a TFieldDataLink.
//
//   TDBText            a label with the field's DisplayText;
//   TDBEdit / TDBMemo  an edit / multi-line editor over the field's text:
//                      the first change puts the dataset into edit mode
//                      (through the source, so AutoEdit applies), the text is
//                      written when the record is posted or the control is
//                      left; Escape shows the record's value again;
//   TDBNavigator       buttons that move through, edit, post, cancel and
//                      refresh the dataset, enabled as its state allows;
//   TDBLookupComboBox  shows, for the key in its data field (or its own
//                      KeyValue when it has no data field), the ListField
//                      text of the ListSource record whose KeyField equals
//                      it; the drop-down lists the ListSource records, and
//                      choosing one writes its key into the data field.
//
// Not thread-safe: UI thread only.

#include <memory>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/grids.h"

class TDBText : public TGraphicControl {
  VELTO_CLASS(TDBText, TGraphicControl)
 public:
  explicit TDBText(TComponent* AOwner);
  ~TDBText() override;

  const AnsiString& GetDataField() const { return FDataLink->GetFieldName(); }
  void SetDataField(const AnsiString& Value) { FDataLink->SetFieldName(Value); }
  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value);
  TField* GetField() const { return FDataLink->GetField(); }
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool GetWordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  void SetAutoSize(bool Value) override;

  void Notification(TComponent* AComponent, TOperation Operation) override;
  static void DescribeClass(TClassBuilder<TDBText>& c);

 protected:
  void Paint() override;
  void Loaded() override;
  void DataChange(TObject*);
  void CMGetDataLink(TMessage& M);
  void AdjustBounds();

 private:
  std::unique_ptr<TFieldDataLink> FDataLink;
  TAlignment FAlignment = taLeftJustify;
  bool FTransparent = false;
  bool FWordWrap = false;
};

// The data-aware edit.
class TDBEdit : public ui::TEditCore {
  VELTO_CLASS(TDBEdit, ui::TEditCore)
 public:
  explicit TDBEdit(TComponent* AOwner);
  ~TDBEdit() override;

  const AnsiString& GetDataField() const { return FDataLink->GetFieldName(); }
  void SetDataField(const AnsiString& Value) { FDataLink->SetFieldName(Value); }
  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value);
  TField* GetField() const { return FDataLink->GetField(); }
  bool GetDataReadOnly() const { return FDataLink->ReadOnly; }
  void SetDataReadOnly(bool Value);
  TFieldDataLink* GetDataLink() const { return FDataLink.get(); }

  void Notification(TComponent* AComponent, TOperation Operation) override;
  static void DescribeClass(TClassBuilder<TDBEdit>& c);

 protected:
  bool EditCanModify() override;
  void Change() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void DoExit() override;
  virtual void DataChange(TObject*);
  virtual void EditingChange(TObject*);
  virtual void UpdateData(TObject*);
  void CMGetDataLink(TMessage& M);
  // The field's text as the control shows it now.
  virtual AnsiString FieldText();

  std::unique_ptr<TFieldDataLink> FDataLink;
  bool FFocused = false;
  bool FSettingText = false;
};

// The data-aware memo: several lines; a BLOB field shows "(label)" until
// loaded when AutoDisplay is off.
class TDBMemo : public TDBEdit {
  VELTO_CLASS(TDBMemo, TDBEdit)
 public:
  explicit TDBMemo(TComponent* AOwner);
  bool GetAutoDisplay() const { return FAutoDisplay; }
  void SetAutoDisplay(bool Value);
  // Loads a BLOB field's text (AutoDisplay off).
  void LoadMemo();
  bool GetMemoLoaded() const { return FMemoLoaded; }

  static void DescribeClass(TClassBuilder<TDBMemo>& c);

 protected:
  void DataChange(TObject*) override;
  void KeyPress(char& Key) override;
  bool EditCanModify() override;
  void DblClick() override;
  AnsiString FieldText() override;

 private:
  bool FAutoDisplay = true;
  bool FMemoLoaded = false;
};

VELTO_ENUM(TNavigateBtn, uint8_t, nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel,
           nbRefresh)
using TButtonSet = TSet<TNavigateBtn>;
using TNavClickEvent = TDelegate<void(TObject* Sender, TNavigateBtn Button)>;

class TDBNavigator : public TCustomControl {
  VELTO_CLASS(TDBNavigator, TCustomControl)
 public:
  explicit TDBNavigator(TComponent* AOwner);
  ~TDBNavigator() override;

  TDataSource* GetDataSource() const;
  void SetDataSource(TDataSource* Value);
  TButtonSet GetVisibleButtons() const { return FVisibleButtons; }
  void SetVisibleButtons(TButtonSet Value);
  bool GetFlat() const { return FFlat; }
  void SetFlat(bool Value);
  bool ConfirmDelete = true;
  // Whether a button is shown / can be pressed now.
  bool ButtonVisible(TNavigateBtn Button) const { return FVisibleButtons.Contains(Button); }
  bool ButtonEnabled(TNavigateBtn Button);
  // The button's rectangle (empty when hidden).
  TRect ButtonRect(TNavigateBtn Button);
  // Does what the button does (as a click would, when enabled).
  virtual void BtnClick(TNavigateBtn Index);

  TNavClickEvent OnClick;
  TNavClickEvent BeforeAction;

  void Notification(TComponent* AComponent, TOperation Operation) override;
  static void DescribeClass(TClassBuilder<TDBNavigator>& c);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DataChanged();

 private:
  class TNavDataLink;
  std::unique_ptr<TNavDataLink> FDataLink;
  TButtonSet FVisibleButtons;
  bool FFlat = false;
  Integer FPressed = -1;
};

class TDBLookupControl;

// The link of a lookup control to its list source.
class TListSourceLink : public TDataLink {
 public:
  explicit TListSourceLink(TDBLookupControl* Control) : FControl(Control) {}

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void LayoutChanged() override;

 private:
  TDBLookupControl* FControl;
};

class TDBLookupControl : public TCustomControl {
  VELTO_CLASS(TDBLookupControl, TCustomControl)
 public:
  explicit TDBLookupControl(TComponent* AOwner);
  ~TDBLookupControl() override;

  const AnsiString& GetDataField() const { return FDataLink->GetFieldName(); }
  void SetDataField(const AnsiString& Value) { FDataLink->SetFieldName(Value); }
  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value);
  TDataSource* GetListSource() const { return FListLink->GetDataSource(); }
  void SetListSource(TDataSource* Value);
  const AnsiString& GetKeyField() const { return FKeyFieldName; }
  void SetKeyField(const AnsiString& Value);
  const AnsiString& GetListField() const { return FListFieldName; }
  void SetListField(const AnsiString& Value);
  Integer GetListFieldIndex() const { return FListFieldIndex; }
  void SetListFieldIndex(Integer Value);
  bool GetReadOnly() const { return FDataLink->ReadOnly; }
  void SetReadOnly(bool Value) { FDataLink->ReadOnly = Value; }
  const Variant& GetKeyValue() const { return FKeyValue; }
  void SetKeyValue(const Variant& Value);
  TField* GetField() const { return FDataLink->GetField(); }
  bool ListActive() const { return FListActive; }
  TField* GetKeyFieldObject() const { return FKeyField; }
  TField* GetListFieldObject() const { return FListField; }
  TDataSet* ListDataSet() const { return FListLink->GetDataSet(); }

  void Notification(TComponent* AComponent, TOperation Operation) override;
  static void DescribeClass(TClassBuilder<TDBLookupControl>& c);

 protected:
  friend class TListSourceLink;
  virtual void KeyValueChanged() {}
  virtual void ListLinkDataChanged() {}
  virtual void UpdateListFields();
  // Writes Value into the data field (or, without one, sets KeyValue) and
  // fires OnClick.
  void SelectKeyValue(const Variant& Value);
  // Puts the list dataset on the record of KeyValue; answers whether found.
  bool LocateKey();
  // A character typed: the list dataset goes to the first record whose list
  // text starts with the characters typed so far (in any case; a pause of
  // kSearchPauseMs starts afresh, Backspace and Escape too), and with
  // Choose that record's key is chosen. Only over a text list field.
  void SearchKey(char Key, bool Choose);
  static constexpr uint64_t kSearchPauseMs = 1500;
  void DataLinkRecordChanged(TObject*);
  void Loaded() override;
  void CMGetDataLink(TMessage& M);
  void WMGetDlgCode(TMessage& M);

  std::unique_ptr<TFieldDataLink> FDataLink;
  std::unique_ptr<TListSourceLink> FListLink;
  AnsiString FKeyFieldName;
  AnsiString FListFieldName;
  Integer FListFieldIndex = 0;
  TField* FKeyField = nullptr;
  TField* FListField = nullptr;
  std::vector<TField*> FListFields;
  Variant FKeyValue;
  bool FListActive = false;
  AnsiString FSearchText;
  uint64_t FSearchTime = 0;

 private:
  void CheckNotCircular(TDataSource* Data, TDataSource* List);
};

class TDBLookupComboBox;

// The drop-down list of a lookup combo box: a borderless top-level window
// showing the list source's records, one per row.
class TPopupDataList : public TCustomControl {
  VELTO_CLASS(TPopupDataList, TCustomControl)
 public:
  explicit TPopupDataList(TComponent* AOwner);
  ~TPopupDataList() override;
  Integer RowHeight();
  Integer RowCount() const { return FRows; }
  void SetRows(Integer Rows);
  void SetListSource(TDataSource* Value);
  // The list dataset's record shown in row Row (moves the list dataset).
  void SelectRow(Integer Row);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void WMMouseActivate(TMessage& M);

 public:
  static void DescribeClass(TClassBuilder<TPopupDataList>& c) {
    c.Message(WM_MOUSEACTIVATE, &TPopupDataList::WMMouseActivate);
  }

 private:
  class TPopupLink;
  TDBLookupComboBox* FCombo;
  std::unique_ptr<TPopupLink> FLink;
  Integer FRows = 7;
};

class TDBLookupComboBox : public TDBLookupControl {
  VELTO_CLASS(TDBLookupComboBox, TDBLookupControl)
 public:
  explicit TDBLookupComboBox(TComponent* AOwner);
  ~TDBLookupComboBox() override;

  Integer DropDownRows = 7;
  Integer DropDownWidth = 0;
  // The text shown: the ListField text of the key's record.
  const AnsiString& GetDisplayText() const { return FText; }
  bool GetListVisible() const { return FListVisible; }
  TPopupDataList* GetDropDownList() const { return FDataList; }
  virtual void DropDown();
  // Hides the list; with Accept the list's current record is chosen. Fires
  // OnCloseUp.
  virtual void CloseUp(bool Accept);

  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  static void DescribeClass(TClassBuilder<TDBLookupComboBox>& c);

 protected:
  void KeyValueChanged() override;
  void ListLinkDataChanged() override;
  void UpdateListFields() override;
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // While the list is down the wheel moves through it.
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void CreateParams(TCreateParams& Params) override;
  void WMKillFocus(TMessage& M);
  void CMCancelMode(TMessage& M);

 private:
  friend class TPopupDataList;
  TPopupDataList* FDataList = nullptr;
  AnsiString FText;
  bool FListVisible = false;
};

// Registers the data-aware controls for form resources. Safe to call more
// than once.
void RegisterDBControlClasses();
