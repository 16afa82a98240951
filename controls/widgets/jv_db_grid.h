#pragma once
// The library's data grid: the platform grid plus sort markers and sorting
// by title buttons, alternate row colours, multi-selection with Shift and
// Ctrl, fixed data columns, column fitting with minimum and maximum widths,
// and its own drawing of string and memo cells.
//
// Drawing. The platform grid's own cell-text drawing is switched off for
// good (its DefaultDrawing flag stays False); this grid's DefaultDrawing is
// its own flag. A data cell is filled with the colour the row calls for
// (stripes, fixed columns, highlight, OnGetCellParams/OnGetCellProps), its
// glyph or text drawn, and only then OnDrawColumnCell fires, so a handler
// that sets Canvas->Font->Color and calls DefaultDrawColumnCell repaints the
// text over the same background.
//
// Sorting. Only a title pressed and released as a title button (TitleButtons
// on) sorts; with TitleButtons off a title click fires OnTitleClick alone.
//
// Not thread-safe: UI thread only.

#include <memory>

#include "controls/base/jv_form_placement.h"
#include "controls/base/jv_types.h"
#include "controls/widgets/jv_db_grid_controls.h"
#include "controls/widgets/jv_ex_db_grid.h"
#include "platform/ui/menus.h"

// A missing external edit control.
VELTO_DECLARE_EXCEPTION(EJvLibDbGridException, EJvLibException)

VELTO_ENUM(TSortMarker, uint8_t, smNone, smDown, smUp)
VELTO_ENUM(TSelectColumn, uint8_t, scDataBase, scGrid)

// Texts of the column chooser.
class TJvSelectDialogColumnStrings : public TPersistent {
  VELTO_CLASS(TJvSelectDialogColumnStrings, TPersistent)
 public:
  TJvSelectDialogColumnStrings();
  void Assign(TPersistent* Source) override;
  AnsiString Caption, RealNamesOption, OK, NoSelectionWarning;
  static void DescribeClass(TClassBuilder<TJvSelectDialogColumnStrings>& c);
};

class TJvDBGrid;
using TCheckTitleBtnEvent = TDelegate<void(TObject* Sender, Integer ACol, TField* Field, bool& Enabled)>;
using TGetCellPropsEvent = TDelegate<void(TObject* Sender, TField* Field, TFont* AFont, TColor& Background)>;
using TGetCellParamsEvent =
    TDelegate<void(TObject* Sender, TField* Field, TFont* AFont, TColor& Background, bool Highlight)>;
using TGetBtnParamsEvent = TDelegate<void(TObject* Sender, TField* Field, TFont* AFont, TColor& Background,
                                          TSortMarker& SortMarker, bool IsDown)>;
using TTitleClickEvent = TDelegate<void(TObject* Sender, Integer ACol, TField* Field)>;
using TDrawColumnTitleEvent =
    TDelegate<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TColumn* AColumn, TSortMarker AMarker,
                   bool IsDown, Integer& Offset, bool& DefaultDrawText, bool& DefaultDrawSortMarker)>;

using TJvDBGridShowEditorEvent = TDelegate<void(TObject* Sender, TField* Field, bool& AllowEdit)>;

// Glyph kinds of non-text fields and markers (the order of the glyph cache).
enum class TJvGridGlyph { None = -1, Blob, Memo, Pict, Ole, Object, Data, NotEmpty, SmDown, SmUp, Checked, Unchecked, Popup };

// Objects told when a grid's layout moved: after a resize, and after the
// top-left cell changed.
VELTO_ENUM(TJvDBGridLayoutChangeKind, uint8_t, lcLayoutChanged, lcTopLeftChanged)
class TJvDBGridLayoutChangeLink {
 public:
  TDelegate<void(TJvDBGrid* Grid, TJvDBGridLayoutChangeKind Kind)> OnChange;
};

class TJvDBGrid : public TJvExDBGrid {
  VELTO_CLASS(TJvDBGrid, TJvExDBGrid)
 public:
  explicit TJvDBGrid(TComponent* AOwner);
  ~TJvDBGrid() override;

  // dgMultiSelect is carried by MultiSelect.
  TDBGridOptions GetDBOptions() const override;
  void SetDBOptions(TDBGridOptions Value) override;

  bool GetDefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool Value) { FDefaultDrawing = Value; Invalidate(); }
  bool GetAutoAppend() const { return FAutoAppend; }
  void SetAutoAppend(bool Value) { FAutoAppend = Value; }
  TSortMarker GetSortMarker() const { return FSortMarker; }
  void SetSortMarker(TSortMarker Value);
  bool GetAutoSort() const { return FAutoSort; }
  void SetAutoSort(bool Value) { FAutoSort = Value; }
  // Leading data columns that stay fixed (without the indicator).
  Integer GetFixedCols() const;
  void SetFixedCols(Integer Value);
  bool GetClearSelection() const { return FClearSelection; }
  void SetClearSelection(bool Value) { FClearSelection = Value; }
  bool GetMultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool GetShowGlyphs() const { return FShowGlyphs; }
  void SetShowGlyphs(bool Value);
  bool GetTitleButtons() const { return FTitleButtons; }
  void SetTitleButtons(bool Value);
  bool GetBeepOnError() const { return FBeepOnError; }
  void SetBeepOnError(bool Value) { FBeepOnError = Value; }
  TColor GetAlternateRowColor() const { return FAlternateRowColor; }
  void SetAlternateRowColor(TColor Value);
  TColor GetAlternateRowFontColor() const { return FAlternateRowFontColor; }
  void SetAlternateRowFontColor(TColor Value);
  bool GetPostOnEnter() const { return FPostOnEnter; }
  void SetPostOnEnter(bool Value) { FPostOnEnter = Value; }
  TSelectColumn GetSelectColumn() const { return FSelectColumn; }
  void SetSelectColumn(TSelectColumn Value) { FSelectColumn = Value; }
  const AnsiString& GetSortedField() const { return FSortedField; }
  void SetSortedField(const AnsiString& Value);
  bool GetShowTitleHint() const { return FShowTitleHint; }
  void SetShowTitleHint(bool Value) { FShowTitleHint = Value; }
  bool GetTitleArrow() const { return FTitleArrow; }
  void SetTitleArrow(bool Value);
  bool GetShowCellHint() const { return FShowCellHint; }
  void SetShowCellHint(bool Value) { FShowCellHint = Value; }
  Integer GetMaxColumnWidth() const { return FMaxColumnWidth; }
  void SetMaxColumnWidth(Integer Value);
  Integer GetMinColumnWidth() const { return FMinColumnWidth; }
  void SetMinColumnWidth(Integer Value);
  bool GetAutoSizeColumns() const { return FAutoSizeColumns; }
  void SetAutoSizeColumns(bool Value);
  Integer GetAutoSizeColumnIndex() const { return FAutoSizeColumnIndex; }
  void SetAutoSizeColumnIndex(Integer Value);
  TJvSelectDialogColumnStrings* GetSelectColumnsDialogStrings() const { return FSelectColumnsDialogStrings.get(); }
  void SetSelectColumnsDialogStrings(TJvSelectDialogColumnStrings* Value) {
    FSelectColumnsDialogStrings->Assign(Value);
  }
  bool GetAutoSizeRows() const { return FAutoSizeRows; }
  void SetAutoSizeRows(bool Value);
  bool GetRowResize() const { return FRowResize; }
  void SetRowResize(bool Value);
  Integer GetRowsHeight() const { return FRowsHeight; }
  void SetRowsHeight(Integer Value);
  Integer GetTitleRowHeight() const { return FTitleRowHeight; }
  void SetTitleRowHeight(Integer Value);
  bool GetWordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool GetShowMemos() const { return FShowMemos; }
  void SetShowMemos(bool Value) { FShowMemos = Value; Invalidate(); }
  // The form placement whose save and restore also keep the column layout.
  TJvFormPlacement* GetIniStorage() const { return FIniLink->GetStorage(); }
  void SetIniStorage(TJvFormPlacement* Value) { FIniLink->SetStorage(Value); }

  TJvDBGridControls* GetEditControls() const { return FControls.get(); }
  void SetEditControls(TJvDBGridControls* Value) { FControls->Assign(Value); }
  TPopupMenu* GetTitlePopup() const { return FTitlePopup; }
  void SetTitlePopup(TPopupMenu* Value);
  // The external edit control shown over the current cell (nil: none).
  TWinControl* GetCurrentControl() const { return FCurrentControl; }
  // Hides the external edit control; the grid takes the focus back.
  void HideCurrentControl();
  // Shows Control over cell (ACol, ARow) in place of the in-place editor.
  virtual void PlaceControl(TWinControl* Control, Integer ACol, Integer ARow);
  // The incremental-search word of lookup and pick-list columns.
  const AnsiString& GetSearchWord() const { return FWord; }
  void RegisterLayoutChangeLink(TJvDBGridLayoutChangeLink* Link);
  void UnregisterLayoutChangeLink(TJvDBGridLayoutChangeLink* Link);

  // The column layout in the placement's storage (customised columns: one
  // "index,width" value per column; default columns: the dataset's fields).
  void SaveLayout();
  void RestoreLayout();
  // The storage section of the layout.
  AnsiString LayoutSection() const;

  // Sorts by the title of column ACol (the marker moves or flips; a dataset
  // with matching index definitions switches its index).
  void DoTitleBtnClick(Integer ACol, TField* Field);
  // The glyph kind a field is drawn with (None: text).
  TJvGridGlyph GetFieldGlyph(TField* Field) const;
  // Fits the columns to the client width (AutoSizeColumns).
  virtual void DoAutoSizeColumns();
  virtual void DoMinColumnWidth();
  virtual void DoMaxColumnWidth();
  void Loaded() override;
  // The wheel: one record, or the visible rows less one with Ctrl.
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  // Title and cell hints (ShowTitleHint, ShowCellHint).
  bool HintShow(THintInfo& HintInfo) override;
  // Reads the legacy Boolean "AlternRowColor" and "AlternRowFontColor"
  // (never written).
  void DefineProperties(TFiler* Filer) override;

  TNotifyEvent OnEditChange;
  TJvDBGridShowEditorEvent OnShowEditor;
  TNotifyEvent OnTitleArrowMenuEvent;
  TCheckTitleBtnEvent OnCheckButton;
  TGetCellPropsEvent OnGetCellProps;
  TGetCellParamsEvent OnGetCellParams;
  TGetBtnParamsEvent OnGetBtnParams;
  TTitleClickEvent OnTitleBtnClick;
  TTitleClickEvent OnTitleBtnDblClick;
  TNotifyEvent OnTopLeftChanged;
  TDrawColumnTitleEvent OnDrawColumnTitle;
  TDelegate<void(TObject* Sender, TField* Field, AnsiString& AHint, Integer& ATimeOut)> OnShowTitleHint;
  TDelegate<void(TObject* Sender, TField* Field, AnsiString& AHint, Integer& ATimeOut)> OnShowCellHint;

  static void DescribeClass(TClassBuilder<TJvDBGrid>& c);

 protected:
  virtual void DoDrawColumnTitle(TCanvas* ACanvas, TRect ARect, TColumn* AColumn, TSortMarker AMarker, bool IsDown,
                                 Integer& Offset, bool& DefaultDrawText, bool& DefaultDrawSortMarker);
  virtual void GetBtnParams(TField* Field, TFont* AFont, TColor& Background, TSortMarker& SortMarker, bool IsDown);

  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  void DrawColumnCell(const TRect& Rect, Integer DataCol, TColumn* Column, TGridDrawState State) override;
  void DrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State) override;
  void LayoutChanged() override;
  void ColWidthsChanged() override;
  void SetColumnAttributes() override;
  void Scroll(Integer Distance) override;
  void TopLeftChanged() override;
  void TitleClick(TColumn* Column) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void KeyPress(char& Key) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  bool CanEditShow() override;
  void MouseLeave(TControl* AControl) override;
  void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                       Integer& SizingOfs, TGridDrawInfo& FixedInfo) override;
  TInplaceEdit* CreateEditor() override;
  bool HighlightCell(Integer DataCol, Integer DataRow, const AnsiString& Value, TGridDrawState AState) override;
  void ShowEditorChar(char Ch) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Resize() override;
  TEditStyle GetEditStyle(Integer ACol, Integer ARow) override;
  void ColEnter() override;

 public:
  // What the in-place editor asks of the grid.
  void EditChanged();
  // A key typed into a cell (by the grid or its editor): Enter posting,
  // Boolean keys, the decimal separator, incremental search. Answers whether
  // it took the key (Key is then 0).
  bool EditKeyPress(char& Key);
  // The lookup column's field (nil when the current column is no lookup).
  TField* CurrentLookupField() const;
  // Writes the lookup record the lookup dataset stands on into the key
  // field(s) of the current record.
  void AcceptLookupRecord();
  // The editor's Left and Right past its text: the neighbouring column.
  void MoveEditorColumn(Integer Direction);

 protected:

 private:
  void DrawGlyph(TJvGridGlyph Glyph, const TRect& Rect);
  static TBitmap* GlyphBitmap(TJvGridGlyph Glyph);
  void DrawTitleCell(Integer ACol, Integer ARow, const TRect& ARect);
  bool IsTitleDown(Integer DataCol) const;
  void ApplyFixedCols();
  Integer FirstNonFixedCol() const;
  void StopTracking();

  bool FDefaultDrawing = true;
  bool FAutoAppend = true;
  TSortMarker FSortMarker = smNone;
  bool FAutoSort = true;
  Integer FFixedCols = 0;
  bool FClearSelection = true;
  bool FMultiSelect = false;
  bool FShowGlyphs = true;
  bool FTitleButtons = false;
  bool FBeepOnError = true;
  TColor FAlternateRowColor = clNone;
  TColor FAlternateRowFontColor = clNone;
  bool FPostOnEnter = false;
  TSelectColumn FSelectColumn = scDataBase;
  AnsiString FSortedField;
  bool FShowTitleHint = false;
  bool FTitleArrow = false;
  bool FShowCellHint = false;
  Integer FMaxColumnWidth = 0;
  Integer FMinColumnWidth = 0;
  bool FAutoSizeColumns = false;
  Integer FAutoSizeColumnIndex = -1;
  std::unique_ptr<TJvSelectDialogColumnStrings> FSelectColumnsDialogStrings;
  bool FAutoSizeRows = true;
  bool FRowResize = false;
  Integer FRowsHeight = 0;
  Integer FTitleRowHeight = 0;
  bool FWordWrap = false;
  bool FShowMemos = true;

  // Title-button tracking.
  bool FTracking = false;
  bool FPressed = false;
  Integer FPressedCol = -1;  // data column
  Integer FTitleClickCol = -1;
  Integer FDrawRow = -1;
  bool FInAutoSize = false;
  std::unique_ptr<TJvIniLink> FIniLink;
  std::unique_ptr<TJvDBGridControls> FControls;
  TPopupMenu* FTitlePopup = nullptr;
  TWinControl* FCurrentControl = nullptr;
  TWndMethod FOldControlWndProc;
  AnsiString FWord;
  std::vector<TJvDBGridLayoutChangeLink*> FLayoutLinks;
  // Title-row column sizing started here (data column, mouse offset).
  Integer FSizingCol = -1;
  Integer FSizingOfs = 0;
  void ControlWndProc(TMessage& M);
  void NotifyLayoutChange(TJvDBGridLayoutChangeKind Kind);
  bool SearchLookup(char Key);
  bool SearchPickList(char Key);
  // Edits the current Boolean cell from a key; answers whether it did.
  bool EditBooleanCell(char Key, bool Toggle);
  TField* CurrentBooleanField() const;
};

// Registers the grid classes and the grid exporters for form resources.
void RegisterJvDBGridClasses();
