#pragma once
// The data grid: `TCustomDBGrid` / `TDBGrid` show the records of a data
// source's dataset, one row per record and one column per `TColumn`, with a
// title row (dgTitles) and an indicator column (dgIndicator) as fixed cells.
//
// Rows. The grid's data link asks the dataset for as many record buffers as
// whole rows fit (BufferCount); row TitleOffset + i shows the link's window
// record i, and the current row is the dataset's active record. The grid
// never scrolls rows itself: moving (keys, mouse, wheel) moves the dataset,
// and the dataset's scroll events move the window. Painting switches the
// link's ActiveRecord to each row and back.
//
// Columns. With Columns.State csDefault the grid makes one column per
// visible field of the dataset whenever the layout changes; columns added
// by the program or a form resource make the state csCustomized, and they
// stay, each bound to the field named by FieldName (or none). A column that
// is not Visible keeps its grid column with a negative width (hidden).
// Grid column c is data column c - IndicatorOffset.
//
// Editing. With dgEditing the in-place editor shows the selected field's
// Text; the first change puts the dataset into edit mode (through the data
// source, so AutoEdit applies); the text goes to the field when the link
// writes its data (posting, moving to another record, Enter). Escape drops
// the editor's change, a second Escape cancels the record.
//
// Drawing (DrawCell): titles in the column title's font and colour, the
// indicator glyph on the current row, data cells through
// DefaultDrawColumnCell (with DefaultDrawing; it draws with the canvas's
// current font and brush, so OnDrawColumnCell handlers can set a colour and
// call it), then DrawDataCell (default columns only) and DrawColumnCell.
// The base grid's own default drawing is off; the grid's DefaultDrawing is
// its own flag.
//
// Not thread-safe: UI thread only.

#include <memory>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/db/data_source.h"
#include "platform/rtl/strings.h"
#include "platform/ui/grids.h"

VELTO_ENUM(TDBGridOption, uint8_t, dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize,
           dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit,
           dgMultiSelect)
using TDBGridOptions = TSet<TDBGridOption>;
VELTO_ENUM(TColumnValue, uint8_t, cvColor, cvWidth, cvFont, cvAlignment, cvReadOnly, cvTitleColor,
           cvTitleCaption, cvTitleAlignment, cvTitleFont, cvImeMode, cvImeName)
using TColumnValues = TSet<TColumnValue>;
VELTO_ENUM(TColumnButtonStyle, uint8_t, cbsAuto, cbsEllipsis, cbsNone)
VELTO_ENUM(TDBGridColumnsState, uint8_t, csDefault, csCustomized)

class TColumn;
class TCustomDBGrid;
class TDBGridColumns;

// The title of a column: caption (the field's display label by default),
// font (the grid's TitleFont), colour (the grid's FixedColor), alignment.
class TColumnTitle : public TPersistent {
  VELTO_CLASS(TColumnTitle, TPersistent)
 public:
  explicit TColumnTitle(TColumn* Column = nullptr);
  ~TColumnTitle() override;
  void Assign(TPersistent* Source) override;
  TPersistent* GetOwner() const override;

  TColumn* GetColumn() const { return FColumn; }
  AnsiString GetCaption() const;
  void SetCaption(const AnsiString& Value);
  TFont* GetFont() const;
  void SetFont(TFont* Value);
  TColor GetColor() const;
  void SetColor(TColor Value);
  TAlignment GetAlignment() const;
  void SetAlignment(TAlignment Value);
  AnsiString DefaultCaption() const;
  TColor DefaultColor() const;
  TFont* DefaultFont() const;
  void RestoreDefaults();
  // Follows the grid's title font while the font is not the column's own.
  void RefreshDefaultFont();

  static void DescribeClass(TClassBuilder<TColumnTitle>& c);

 private:
  void FontChanged(TObject*);
  bool IsCaptionStored() const;
  bool IsColorStored() const;
  bool IsFontStored() const;
  bool IsAlignmentStored() const;

  TColumn* FColumn;
  AnsiString FCaption;
  std::unique_ptr<TFont> FFont;
  TColor FColor = clBtnFace;
  TAlignment FAlignment = taLeftJustify;
  bool FSettingDefault = false;
};

class TColumn : public TCollectionItem {
  VELTO_CLASS(TColumn, TCollectionItem)
 public:
  explicit TColumn(TCollection* Collection);
  ~TColumn() override;
  void Assign(TPersistent* Source) override;
  std::string GetDisplayName() const override;

  TCustomDBGrid* GetGrid() const;
  // The field named by FieldName in the grid's dataset (nil: none).
  TField* GetField() const;
  void SetField(TField* Value);
  const AnsiString& GetFieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& Value);
  TColumnTitle* GetTitle() const { return FTitle.get(); }
  void SetTitle(TColumnTitle* Value) { FTitle->Assign(Value); }
  Integer GetWidth() const;
  void SetWidth(Integer Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  // Visible (ADT sub-columns are not supported, so nothing else hides).
  bool Showing() const { return FVisible; }
  bool GetReadOnly() const;
  void SetReadOnly(bool Value);
  TColor GetColor() const;
  void SetColor(TColor Value);
  TFont* GetFont() const;
  void SetFont(TFont* Value);
  TAlignment GetAlignment() const;
  void SetAlignment(TAlignment Value);
  TStrings* GetPickList() const { return FPickList.get(); }
  void SetPickList(TStrings* Value);
  TColumnButtonStyle GetButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TColumnButtonStyle Value);
  Integer GetDropDownRows() const { return FDropDownRows; }
  void SetDropDownRows(Integer Value) { FDropDownRows = Value; }
  bool GetExpanded() const { return false; }
  void SetExpanded(bool) {}
  bool Expandable() const { return false; }
  TColumnValues GetAssignedValues() const { return FAssignedValues; }
  // The defaults: the field's width in characters (and the title's) for
  // Width, the grid's Color and Font, the field's alignment and read-only.
  Integer DefaultWidth() const;
  TColor DefaultColor() const;
  TFont* DefaultFont() const;
  TAlignment DefaultAlignment() const;
  bool DefaultReadOnly() const;
  void RestoreDefaults();
  void RefreshDefaultFont();
  // Whether a form resource stores the column (customised columns only).
  bool IsStored() const;

  static void DescribeClass(TClassBuilder<TColumn>& c);

 private:
  friend class TColumnTitle;
  friend class TDBGridColumns;
  friend class TCustomDBGrid;
  void FontChanged(TObject*);
  bool IsWidthStored() const { return FAssignedValues.Contains(cvWidth); }
  bool IsColorStored() const { return FAssignedValues.Contains(cvColor); }
  bool IsFontStored() const { return FAssignedValues.Contains(cvFont); }
  bool IsAlignmentStored() const { return FAssignedValues.Contains(cvAlignment); }
  bool IsReadOnlyStored() const { return FAssignedValues.Contains(cvReadOnly); }
  void Change() { Changed(false); }

  AnsiString FFieldName;
  mutable TField* FField = nullptr;
  mutable bool FFieldResolved = false;
  std::unique_ptr<TColumnTitle> FTitle;
  Integer FWidth = 64;
  bool FVisible = true;
  bool FReadOnly = false;
  TColor FColor = clWindow;
  std::unique_ptr<TFont> FFont;
  TAlignment FAlignment = taLeftJustify;
  std::unique_ptr<TStringList> FPickList;
  TColumnButtonStyle FButtonStyle = cbsAuto;
  Integer FDropDownRows = 7;
  TColumnValues FAssignedValues;
  bool FSettingDefault = false;
};

class TDBGridColumns : public TCollection {
  VELTO_CLASS(TDBGridColumns, TCollection)
 public:
  explicit TDBGridColumns(TCustomDBGrid* Grid = nullptr);
  TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
  TColumn* GetItem(Integer Index) const { return static_cast<TColumn*>(TCollection::GetItem(Index)); }
  TColumn* operator[](Integer Index) const { return GetItem(Index); }
  TCustomDBGrid* GetGrid() const { return FGrid; }
  TPersistent* GetOwner() const override;
  TDBGridColumnsState GetState() const { return FState; }
  // csDefault drops the columns and lets the grid make them from the fields.
  void SetState(TDBGridColumnsState Value);
  // One column per field of the dataset (customised).
  void RebuildColumns();
  void RestoreDefaults();

 protected:
  friend class TCustomDBGrid;
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  TCustomDBGrid* FGrid;
  TDBGridColumnsState FState = csDefault;
  bool FInternal = false;
};

// The bookmarks of the rows selected with dgMultiSelect, kept in the
// dataset's bookmark order.
class TBookmarkList {
 public:
  explicit TBookmarkList(TCustomDBGrid* Grid) : FGrid(Grid) {}
  TBookmarkList(const TBookmarkList&) = delete;
  TBookmarkList& operator=(const TBookmarkList&) = delete;

  Integer Count() const { return static_cast<Integer>(FList.size()); }
  Integer GetCount() const { return Count(); }
  const TBookmark& Items(Integer Index) const;
  const TBookmark& operator[](Integer Index) const { return Items(Index); }
  bool GetCurrentRowSelected();
  void SetCurrentRowSelected(bool Value);
  void Clear();
  // Deletes the selected records from the dataset.
  void Delete();
  // Whether Item is selected; Index is its position, or where it would go.
  bool Find(const TBookmark& Item, Integer& Index);
  Integer IndexOf(const TBookmark& Item);
  // Drops bookmarks whose records are gone; answers whether any were.
  bool Refresh();

 private:
  friend class TCustomDBGrid;
  TDataSet* DataSet() const;
  void LinkActive(bool Value);
  TCustomDBGrid* FGrid;
  std::vector<TBookmark> FList;
};

// The grid's link to its data source.
class TGridDataLink : public TDataLink {
 public:
  explicit TGridDataLink(TCustomDBGrid* Grid) : FGrid(Grid) {}
  TCustomDBGrid* GetGrid() const { return FGrid; }
  // The editor's text waits to be written into the selected field.
  void Modified() { FModified = true; }
  bool GetModified() const { return FModified; }
  // Drops the editor's change; with none, cancels the record.
  void Reset();
  // Writes the pending text now.
  void UpdateData() override;

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(Integer Distance) override;
  void EditingChanged() override;
  void FocusControl(TField** Field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;

 private:
  friend class TCustomDBGrid;
  TCustomDBGrid* FGrid;
  bool FModified = false;
  bool FInUpdateData = false;
};

using TDrawDataCellEvent = TDelegate<void(TObject* Sender, const TRect& Rect, TField* Field, TGridDrawState State)>;
using TDrawColumnCellEvent =
    TDelegate<void(TObject* Sender, const TRect& Rect, Integer DataCol, TColumn* Column, TGridDrawState State)>;
using TDBGridClickEvent = TDelegate<void(TColumn* Column)>;

class TCustomDBGrid : public TCustomGrid {
  VELTO_CLASS(TCustomDBGrid, TCustomGrid)
 public:
  explicit TCustomDBGrid(TComponent* AOwner);
  ~TCustomDBGrid() override;

  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value);
  TDBGridColumns* GetColumns() const { return FColumns.get(); }
  void SetColumns(TDBGridColumns* Value);
  virtual TDBGridOptions GetDBOptions() const { return FDBOptions; }
  virtual void SetDBOptions(TDBGridOptions Value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TFont* GetTitleFont() const { return FTitleFont.get(); }
  void SetTitleFont(TFont* Value) { FTitleFont->Assign(Value); }
  // The grid's own flag (see the top of this file).
  bool GetDefaultDrawing() const { return FDBDefaultDrawing; }
  void SetDefaultDrawing(bool Value);
  TField* GetSelectedField() const;
  void SetSelectedField(TField* Value);
  // The data column of the current cell.
  Integer GetSelectedIndex() const { return RawToDataColumn(GetCol()); }
  void SetSelectedIndex(Integer Value);
  TBookmarkList* GetSelectedRows() const { return FBookmarks.get(); }
  Integer GetFieldCount() const { return FColumns->GetCount(); }
  TField* GetFields(Integer Index) const;
  TGridDataLink* GetDataLink() const { return FDataLink.get(); }
  Integer GetIndicatorOffset() const { return FIndicatorOffset; }
  Integer GetTitleOffset() const { return FTitleOffset; }

  // Draws a data cell's text (the field's DisplayText) with the canvas's
  // current font and brush, aligned by the column.
  void DefaultDrawColumnCell(const TRect& Rect, Integer DataCol, TColumn* Column, TGridDrawState State);
  void DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State);
  bool ValidFieldIndex(Integer FieldIndex) const;
  // Batch column changes: the layout is made once at the last EndLayout.
  void BeginLayout();
  void EndLayout();
  void BeginUpdate() { ++FUpdateLock; }
  void EndUpdate() { --FUpdateLock; }
  Integer GetUpdateLock() const { return FUpdateLock; }

  TDrawDataCellEvent OnDrawDataCell;
  TDrawColumnCellEvent OnDrawColumnCell;
  TDBGridClickEvent OnCellClick;
  TDBGridClickEvent OnTitleClick;
  TNotifyEvent OnColEnter;
  TNotifyEvent OnColExit;
  TMovedEvent OnColumnMoved;
  TNotifyEvent OnEditButtonClick;

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;

  static void DescribeClass(TClassBuilder<TCustomDBGrid>& c);

 protected:
  friend class TGridDataLink;
  friend class TDBGridColumns;
  friend class TColumn;
  friend class TBookmarkList;

  // --- the dataset talks to the grid
  virtual void LinkActive(bool Value);
  virtual void DataChanged();
  virtual void EditingChanged();
  virtual void RecordChanged(TField* Field);
  virtual void UpdateData();
  virtual void Scroll(Integer Distance);
  // The vertical bar follows the dataset: by record number where the
  // dataset numbers its records, else first (0), between (2) or last (4).
  void VertScrollRange(Integer& Last, Integer& Page, Integer& Pos) override;
  virtual void LayoutChanged();
  virtual void SetColumnAttributes();
  virtual void CreateColumns();
  void UpdateActive();
  void UpdateRowCount();
  bool AcquireLayoutLock();
  void InternalLayout();
  Integer RawToDataColumn(Integer ACol) const { return ACol - FIndicatorOffset; }
  Integer DataToRawColumn(Integer ACol) const { return ACol + FIndicatorOffset; }
  // Moves to data column RawCol (Direction tells where to look when it is
  // hidden: 1 right, -1 left, 0 either).
  void MoveCol(Integer RawCol, Integer Direction);

  // --- drawing
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  virtual void DrawColumnCell(const TRect& Rect, Integer DataCol, TColumn* Column, TGridDrawState State);
  virtual void DrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State);
  virtual bool HighlightCell(Integer DataCol, Integer DataRow, const AnsiString& Value, TGridDrawState AState);
  virtual void DrawIndicator(const TRect& ARect, Integer DataRow);
  void Paint() override;

  // --- the base grid's hooks
  void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                       Integer& SizingOfs, TGridDrawInfo& FixedInfo) override;
  TInplaceEdit* CreateEditor() override;
  bool CanEditShow() override;
  bool CanEditModify() override;
  bool CanEditAcceptKey(char Key) override;
  AnsiString GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const AnsiString& Value) override;
  AnsiString GetEditMask(Integer ACol, Integer ARow) override;
  Integer GetEditLimit() override;
  TEditStyle GetEditStyle(Integer ACol, Integer ARow) override;
  void TopLeftChanged() override;
  void ColWidthsChanged() override;
  void RowHeightsChanged() override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  bool SelectCell(Integer ACol, Integer ARow) override;
  virtual void TitleClick(TColumn* Column);
  virtual void CellClick(TColumn* Column);
  virtual void ColEnter();
  virtual void ColExit();
  void EditButtonClick() override;
  void GetPickListItems(Integer ACol, Integer ARow, TStrings* Items) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void DoExit() override;
  // Drops the multi-selection (keys and clicks without Ctrl).
  void ClearSelection();

  void WMSize(TMessage& M);
  // The vertical bar moves the view: its arrows by a record, its track by
  // a page (the whole rows shown), its thumb to the record it stands for.
  // The current record keeps its row in the view, so the dataset moves with
  // the view and the bar's thumb always stands for the first row shown.
  void WMVScroll(TMessage& M);
  // Moves the view Distance records on (back when negative), as far as
  // there are records; the current record keeps its row.
  void ScrollView(Integer Distance);
  // The thumb let go or dragged to Pos: where the dataset numbers its
  // records, the record Pos + 1 comes to the first row; else the bar's five
  // places mean first, a page back, here, a page on, last.
  void ThumbTo(Integer Pos, bool Tracking);
  void CMFontChanged(TMessage& M);

  // Text metrics of a font (no window needed).
  static Integer FontTextHeight(TFont* Font);
  static Integer FontTextWidth(TFont* Font, const AnsiString& Text);

  std::unique_ptr<TGridDataLink> FDataLink;
  std::unique_ptr<TDBGridColumns> FColumns;
  std::unique_ptr<TFont> FTitleFont;
  std::unique_ptr<TBookmarkList> FBookmarks;
  TDBGridOptions FDBOptions;
  bool FReadOnly = false;
  bool FDBDefaultDrawing = true;
  Integer FIndicatorOffset = 1;
  Integer FTitleOffset = 1;
  Integer FUpdateLock = 0;
  Integer FLayoutLock = 0;
  Integer FLastSelectedIndex = -1;
  AnsiString FEditText;
  bool FInColExit = false;
  bool FSelecting = false;
  TBookmark FSelectAnchor;
  // Widths the user gave default columns, by field name (kept while the
  // default columns are rebuilt).
  std::vector<std::pair<AnsiString, Integer>> FKeptWidths;
  void CreateWnd() override;
  bool IsColumnsStored() const { return FColumns->GetState() == csCustomized; }

 private:
  void TitleFontChanged(TObject*);
  void WriteCellText(const TRect& ARect, Integer DX, Integer DY, const AnsiString& Text, TAlignment Alignment);
};

class TDBGrid : public TCustomDBGrid {
  VELTO_CLASS(TDBGrid, TCustomDBGrid)
 public:
  explicit TDBGrid(TComponent* AOwner) : TCustomDBGrid(AOwner) {}
  static void DescribeClass(TClassBuilder<TDBGrid>& c);
};

// Width of the indicator column.
constexpr Integer IndicatorWidth = 11;

// Registers the data grid classes for form resources. Safe to call more
// than once.
void RegisterDBGridClasses();
