#pragma once
// Lookup controls: `TJvLookupControl`, the base of controls that show the
// records of a lookup dataset and write the chosen record's key into a
// field of another dataset; `TJvDBLookupList`, the list-box form; and
// `TJvPopupDataList`, the same list as a borderless drop-down window for
// an editor that drops it down under itself (the grid's lookup editor).
//
// The value is the key text of the chosen record ("" = the empty value,
// EmptyValue). A data field that is itself a lookup field brings its own
// lookup dataset, key and result fields ("lookup-field mode"). Typing into
// a list searches the display field by prefix; the search text is cleared
// after 2,000 ms without a key (one clock shared by all lookup controls,
// not for popups, which live only while their editor types) and holds at
// most 32 characters.
//
// The vertical scroll bar is a position 0 (first record), 2 (between) or
// 4 (last record), shown only when the records fill the list.
//
// UI thread only.

#include <memory>
#include <vector>

#include "controls/base/jv_component.h"
#include "controls/widgets/jv_db_utils.h"
#include "platform/db/data_source.h"
#include "platform/ui/graphic.h"

VELTO_ENUM(TLookupListStyle, uint8_t, lsFixed, lsDelimited)

using TGetImageEvent =
    TDelegate<void(TObject* Sender, bool IsEmpty, TGraphic*& Graphic, Integer& TextMargin)>;

class TJvLookupControl;

// The link to the edited field's data source.
class TJvDataSourceLink : public TDataLink {
 public:
  explicit TJvDataSourceLink(TJvLookupControl* Control) : FControl(Control) {}

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void FocusControl(TField** Field) override;

 private:
  TJvLookupControl* FControl;
};

// The link to the lookup dataset.
class TLookupSourceLink : public TDataLink {
 public:
  explicit TLookupSourceLink(TJvLookupControl* Control) : FControl(Control) {}

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void DataSetChanged() override;

 private:
  TJvLookupControl* FControl;
};

class TJvLookupControl : public TJvCustomControl {
  VELTO_CLASS(TJvLookupControl, TJvCustomControl)
 public:
  explicit TJvLookupControl(TComponent* AOwner);
  ~TJvLookupControl() override;

  const AnsiString& GetDataField() const { return FDataFieldName; }
  void SetDataField(const AnsiString& Value);
  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value);
  // Empty in lookup-field mode, where setting them raises.
  AnsiString GetLookupField() const { return FLookupMode ? AnsiString() : FLookupFieldName; }
  void SetLookupField(const AnsiString& Value);
  TDataSource* GetLookupSource() const;
  void SetLookupSource(TDataSource* Value);
  const AnsiString& GetLookupDisplay() const { return FLookupDisplay; }
  void SetLookupDisplay(const AnsiString& Value);
  Integer GetLookupDisplayIndex() const { return FLookupDisplayIndex; }
  void SetLookupDisplayIndex(Integer Value);
  const AnsiString& GetLookupFormat() const { return FLookupFormat; }
  // Raises EJvLibException for a "%" followed by anything but "%", "s"
  // or "S".
  void SetLookupFormat(const AnsiString& Value);
  TLookupListStyle GetListStyle() const { return FListStyle; }
  virtual void SetListStyle(TLookupListStyle Value);
  char GetFieldsDelimiter() const { return FFieldsDelimiter; }
  virtual void SetFieldsDelimiter(char Value);
  virtual bool GetReadOnly() const { return FDataLink->ReadOnly; }
  virtual void SetReadOnly(bool Value) { FDataLink->ReadOnly = Value; }
  const AnsiString& GetEmptyValue() const { return FEmptyValue; }
  void SetEmptyValue(const AnsiString& Value);
  const AnsiString& GetDisplayEmpty() const { return FDisplayEmpty; }
  void SetDisplayEmpty(const AnsiString& Value);
  TColor GetEmptyItemColor() const { return FEmptyItemColor; }
  void SetEmptyItemColor(TColor Value);
  bool EmptyStrIsNull = true;
  bool IgnoreCase = true;
  bool GetIndexSwitch() const { return FIndexSwitch; }
  void SetIndexSwitch(bool Value);

  // The key text of the chosen record, or EmptyValue.
  const AnsiString& GetValue() const { return FValue; }
  void SetValue(const AnsiString& Value);
  const AnsiString& GetDisplayValue() const { return FDisplayValue; }
  void SetDisplayValue(const AnsiString& Value);
  bool ValueIsEmpty(const AnsiString& S) const { return S.empty() || S == FEmptyValue; }
  const AnsiString& GetSearchText() const { return FSearchText; }
  bool ListActive() const { return FListActive; }
  bool LookupFieldMode() const { return FLookupMode; }
  TField* GetMasterField() const { return FMasterField; }
  TField* GetKeyField() const { return FKeyField; }
  TField* GetDisplayField() const { return FDisplayField; }
  const std::vector<TField*>& GetListFields() const { return FListFields; }
  TDataSet* LookupDataSet() const { return FLookupLink->GetDataSet(); }
  // The display text of the lookup dataset's current record.
  AnsiString RecordDisplayText();
  // Writes the lookup dataset's current record as the chosen one.
  void SelectCurrent();
  // Writes Value to the master field (or only sets the value without one).
  void SelectKeyValue(const AnsiString& Value);
  // Resets the field to the empty value.
  virtual void ResetField();

  TGetImageEvent OnGetImage;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  static void DescribeClass(TClassBuilder<TJvLookupControl>& c);

 protected:
  friend class TJvDataSourceLink;
  friend class TLookupSourceLink;
  virtual void KeyValueChanged() {}
  virtual void DisplayValueChanged() {}
  virtual void ListLinkActiveChanged();
  virtual void ListLinkDataChanged() {}
  virtual bool GetPicture(bool Current, bool Empty, Integer& TextMargin, TGraphic*& Graphic);
  virtual void DisplayEmptyChanged(const AnsiString& Value) { (void)Value; }
  void DataLinkActiveChanged();
  void DataLinkRecordChanged(TField* Field);
  bool CanModify();
  // Re-resolves the list's fields when the lookup dataset changed under
  // the link; answers whether the list is active.
  bool CheckListFields();
  bool Locate(TField* SearchField, const AnsiString& Value, bool Exact);
  // Typed characters (the list's incremental search).
  void ProcessSearchKey(char Key);
  bool IsPopup() const { return FPopup; }
  void KeyPress(char& Key) override;
  void WMGetDlgCode(TMessage& M);

  TField* FMasterField = nullptr;
  TField* FKeyField = nullptr;
  TField* FDisplayField = nullptr;
  std::vector<TField*> FListFields;
  AnsiString FValue, FDisplayValue, FEmptyValue, FDisplayEmpty, FSearchText;
  TColor FEmptyItemColor = clWindow;
  bool FListActive = false;
  bool FLookupMode = false;
  bool FPopup = false;
  std::unique_ptr<TJvDataSourceLink> FDataLink;
  std::unique_ptr<TLookupSourceLink> FLookupLink;

 private:
  void CheckNotCircular(TDataSource* Source);
  void CheckNotFixed();
  void UpdateDataFields();
  void UpdateListFields();
  void SetValueKey(const AnsiString& Value);
  TDataSet* FListDataSet = nullptr;  // the dataset the list fields belong to
  std::unique_ptr<TDataSource> FLookupSource;  // lookup-field mode
  TDataSource* FUserLookupSource = nullptr;
  AnsiString FDataFieldName, FLookupFieldName, FLookupDisplay, FLookupFormat;
  Integer FLookupDisplayIndex = 0;
  TLookupListStyle FListStyle = lsFixed;
  char FFieldsDelimiter = ',';
  bool FIndexSwitch = true;
  std::unique_ptr<TJvLocateObject> FLocate;
};

class TJvDBLookupList : public TJvLookupControl {
  VELTO_CLASS(TJvDBLookupList, TJvLookupControl)
 public:
  explicit TJvDBLookupList(TComponent* AOwner);
  ~TJvDBLookupList() override;

  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  // At least the font's text height.
  Integer GetItemHeight() const { return FItemHeight; }
  void SetItemHeight(Integer Value);
  Integer GetRowCount() const { return FRowCount; }
  void SetRowCount(Integer Value);
  // The rows that show records (the empty row not counted).
  Integer GetRecordCount() const { return FRecordCount; }
  // The row of the lookup dataset's active record (-1 without records).
  Integer GetRecordIndex() const { return FRecordIndex; }
  bool GetScrollBarVisible() const { return FScrollBarVisible; }
  Integer GetScrollPos() const { return FScrollPos; }
  bool GetTracking() const { return FTracking; }
  // The auto-scroll timer's interval while the mouse is outside (0: off).
  Integer GetTimerInterval() const { return FTimerInterval; }

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  static void DescribeClass(TClassBuilder<TJvDBLookupList>& c);

 protected:
  void KeyValueChanged() override;
  void DisplayValueChanged() override;
  void ListLinkActiveChanged() override;
  void ListLinkDataChanged() override;
  virtual void DrawItemText(TCanvas* ACanvas, const TRect& R, bool Selected, bool IsEmpty);
  void Paint() override;
  void CreateParams(TCreateParams& Params) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void FontChanged() override;
  void WMVScroll(TMessage& M);
  void WMTimer(TMessage& M);
  void WMCancelMode(TMessage& M);
  void WMLButtonDblClk(TMessage& M);
  Integer EmptyRowOffset() const;
  void SelectRow(Integer Row);
  void UpdateScrollBar();
  void UpdateBufferCount(Integer Rows);
  void StopTracking();
  void StopTimer();
  Integer TextHeight();
  bool IsItemHeightStored() const { return FItemHeightSet > 0; }

  TBorderStyle FBorderStyle = bsSingle;
  Integer FItemHeight = 0;
  Integer FRowCount = 7;
  Integer FRecordCount = 0;
  Integer FRecordIndex = -1;
  bool FTracking = false;
  bool FTimerActive = false;
  Integer FTimerInterval = 0;
  bool FScrollBarVisible = false;
  Integer FScrollPos = 0;
  bool FLockPosition = false;
  Integer FItemHeightSet = 0;  // 0: the font's text height
  Integer FTimerDirection = 0;
};

class TJvPopupDataList : public TJvDBLookupList {
  VELTO_CLASS(TJvPopupDataList, TJvDBLookupList)
 public:
  explicit TJvPopupDataList(TComponent* AOwner);

  static void DescribeClass(TClassBuilder<TJvPopupDataList>& c);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Click() override;
  void WMMouseActivate(TMessage& M);
  void InvalidateOwner();

 private:
  TJvLookupControl* FCombo = nullptr;
};

// Registers the lookup controls for form resources.
void RegisterJvLookupClasses();
