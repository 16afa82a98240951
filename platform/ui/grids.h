#pragma once
// Grids: `TCustomGrid` (a window of cells in rows and columns, with fixed
// rows and columns at the top and left that do not scroll), `TDrawGrid`
// (cells drawn by the program in OnDrawCell) and `TStringGrid` (cells that
// hold text), with the in-place editor `TInplaceEdit`.
//
// Geometry. Column c is ColWidths[c] pixels wide and followed by a grid line
// of GridLineWidth pixels (when lines are drawn in its area); a column whose
// width is negative is hidden: it takes no room, is not drawn and cannot
// become the current column. Rows alike with RowHeights. The fixed columns
// (0..FixedCols-1) and rows stay at the left and top; the rest scroll, with
// LeftCol and TopRow the first scrollable column and row shown.
//
// The current cell (Col, Row) is never fixed; with goRangeSelect the
// selection spans from an anchor to the current cell, with goRowSelect it is
// the whole current row. Painting draws each visible cell through the
// virtual DrawCell with its state (gdFixed, gdSelected, gdFocused); with
// DefaultDrawing the grid first fills the cell (fixed colour, highlight or
// Color) and draws the focus rectangle after it.
//
// Invariants: FixedCols < ColCount, FixedRows < RowCount; FixedCols <=
// LeftCol < ColCount and FixedRows <= TopRow < RowCount; Col and Row are in
// the scrollable range. Not thread-safe: UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/set.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/controls.h"
#include "platform/ui/scroll_bars.h"

VELTO_ENUM(TGridOption, uint8_t, goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
           goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs,
           goRowSelect, goAlwaysShowEditor, goThumbTracking)
using TGridOptions = TSet<TGridOption>;
VELTO_ENUM(TGridDrawStateItem, uint8_t, gdSelected, gdFocused, gdFixed)
using TGridDrawState = TSet<TGridDrawStateItem>;
VELTO_ENUM(TGridState, uint8_t, gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving)
VELTO_ENUM(TEditStyle, uint8_t, esSimple, esEllipsis, esPickList)

struct TGridCoord {
  Integer X = 0;
  Integer Y = 0;
  friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

struct TGridRect {
  Integer Left = 0;
  Integer Top = 0;
  Integer Right = 0;
  Integer Bottom = 0;
  friend bool operator==(const TGridRect&, const TGridRect&) = default;
};

// Raised for bad grid dimensions and indexes.
class EInvalidGridOperation : public Exception {
 public:
  using Exception::Exception;
};

class TCustomGrid;

using TDrawCellEvent = TDelegate<void(TObject* Sender, Integer ACol, Integer ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = TDelegate<void(TObject* Sender, Integer ACol, Integer ARow, bool& CanSelect)>;
using TGetEditEvent = TDelegate<void(TObject* Sender, Integer ACol, Integer ARow, AnsiString& Value)>;
using TSetEditEvent = TDelegate<void(TObject* Sender, Integer ACol, Integer ARow, const AnsiString& Value)>;
using TMovedEvent = TDelegate<void(TObject* Sender, Integer FromIndex, Integer ToIndex)>;

namespace ui {

// A small text editor that draws itself: one line, or several with
// MultiLine (lines broken by CR LF). Characters, Backspace, Delete, Left,
// Right, Home and End (Shift selects) edit the text; Text changes through
// typing fire Change. It stands under the grid's in-place editor and the
// data-aware edit and memo. UI thread only.
class TEditCore : public TCustomControl {
  VELTO_CLASS(TEditCore, TCustomControl)
 public:
  explicit TEditCore(TComponent* AOwner);

  // The text (CR LF between lines); setting it selects nothing, puts the
  // caret at the end and fires Change only when it differs.
  void SetEditText(const AnsiString& Value);
  Integer GetSelStart() const { return FSelStart; }
  void SetSelStart(Integer Value);
  Integer GetSelLength() const { return FSelLength; }
  void SetSelLength(Integer Value);
  AnsiString GetSelText() const;
  void SelectAll();
  // Replaces the selection by Value (typing).
  void SetSelText(const AnsiString& Value);
  Integer GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(Integer Value) { FMaxLength = Value; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool MultiLine = false;
  // A multi-line editor's lines longer than it is wide break at words.
  bool WordWrap = false;
  bool WantReturns = true;
  bool WantTabs = false;
  TAlignment Alignment = taLeftJustify;
  bool HideSelection = true;
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);

  TNotifyEvent OnChange;

  static void DescribeClass(TClassBuilder<TEditCore>& c);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  virtual void Change();
  // Whether typing may change the text now (read-only refuses).
  virtual bool EditCanModify() { return !FReadOnly; }
  void WMGetDlgCode(TMessage& M);
  void WMSetFocus(TMessage& M);
  void WMKillFocus(TMessage& M);
  void CMTextChanged(TMessage& M);
  // Caret position from a client point.
  Integer PosFromPoint(Integer X, Integer Y);
  // The lines as drawn, [begin, end) in the text, in C with the font set.
  void DrawnLines(TCanvas* C, std::vector<std::pair<Integer, Integer>>& Lines);

  Integer FSelStart = 0;
  Integer FSelLength = 0;
  Integer FAnchor = 0;
  Integer FMaxLength = 0;
  bool FReadOnly = false;
  bool FModified = false;
  TBorderStyle FBorderStyle = bsSingle;

 private:
  void MoveCaret(Integer Pos, bool Extend);
  Integer Caret() const;
  void ReplaceText(const AnsiString& Text, Integer Start, Integer Length, const AnsiString& With);
};

}  // namespace ui

// The grid's in-place editor: shown over the current cell while EditorMode
// is on. The keys that move between cells (Up, Down, PageUp, PageDown, Tab,
// Escape, Enter, and Left/Right past the text's edges with
// goAlwaysShowEditor) go to the grid.
class TInplaceEdit : public ui::TEditCore {
  VELTO_CLASS(TInplaceEdit, ui::TEditCore)
 public:
  explicit TInplaceEdit(TComponent* AOwner);
  TCustomGrid* GetGrid() const { return FGrid; }
  // Puts the editor over the current cell with the cell's text.
  virtual void UpdateContents();
  void Move(const TRect& Loc);
  void Hide();
  bool Visible() const { return FShowing; }
  TEditStyle EditStyle = esSimple;

 protected:
  friend class TCustomGrid;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void Change() override;
  bool EditCanModify() override;
  void WMGetDlgCode(TMessage& M);
  void WndProc(TMessage& M) override;
  bool FUpdating = false;

  TCustomGrid* FGrid = nullptr;

 public:
  static void DescribeClass(TClassBuilder<TInplaceEdit>& c) { c.Message(WM_GETDLGCODE, &TInplaceEdit::WMGetDlgCode); }
};

class TPopupListBox;

// The in-place editor with a button: esPickList drops down a list of the
// texts the grid offers for the cell (GetPickListItems), esEllipsis asks
// the grid to edit the cell its own way (EditButtonClick). The button sits
// at the editor's right, outside the text. Alt+Down or F4 opens and closes
// the list; while it is down, Up, Down, PageUp, PageDown, Home and End move
// its highlight, Enter takes the highlighted text into the cell and Escape
// closes it; a release on a row takes that row. Ctrl+Enter presses the
// ellipsis button.
class TInplaceEditList : public TInplaceEdit {
  VELTO_CLASS(TInplaceEditList, TInplaceEdit)
 public:
  explicit TInplaceEditList(TComponent* AOwner);
  ~TInplaceEditList() override;
  Integer DropDownRows = 7;
  TPopupListBox* GetPickList() const { return FPickList; }
  bool GetListVisible() const { return FListVisible; }
  virtual void DropDown();
  // Hides the list; with Accept its highlighted text goes into the cell.
  virtual void CloseUp(bool Accept);
  void UpdateContents() override;
  Integer ButtonWidth() const;

 protected:
  // The list's texts for the cell (the grid's pick list).
  virtual void FillPickList();
  // Row Index of the list (its text Value) was chosen for the cell.
  virtual void ApplyListValue(Integer Index, const AnsiString& Value);
  virtual void DoEditButtonClick();
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void WMKillFocus(TMessage& M);
  void WMNCCalcSize(TMessage& M);
  void WMNCPaint(TMessage& M);
  void WMCancelMode(TMessage& M);
  bool InButton(Integer X) const;

 public:
  static void DescribeClass(TClassBuilder<TInplaceEditList>& c) {
    c.Message(WM_KILLFOCUS, &TInplaceEditList::WMKillFocus);
    c.Message(WM_NCCALCSIZE, &TInplaceEditList::WMNCCalcSize);
    c.Message(WM_NCPAINT, &TInplaceEditList::WMNCPaint);
    c.Message(WM_CANCELMODE, &TInplaceEditList::WMCancelMode);
  }

 protected:
  TPopupListBox* FPickList = nullptr;
  bool FListVisible = false;
  bool FButtonPressed = false;
  bool FSwallowReturn = false;
  TEditStyle FFrameStyle = esSimple;  // the style the frame was laid out for
};

// One axis of the grid as the painting sees it.
struct TGridAxisDrawInfo {
  Integer EffectiveLineWidth = 0;
  Integer FixedBoundary = 0;  // the first pixel after the fixed cells
  Integer GridBoundary = 0;   // the first pixel after the last cell shown
  Integer GridExtent = 0;     // the client extent
  Integer LastFullVisibleCell = 0;
  Integer FullVisBoundary = 0;
  Integer FixedCellCount = 0;
  Integer FirstGridCell = 0;
  Integer GridCellCount = 0;
};
struct TGridDrawInfo {
  TGridAxisDrawInfo Horz;
  TGridAxisDrawInfo Vert;
};

class TCustomGrid : public TCustomControl {
  VELTO_CLASS(TCustomGrid, TCustomControl)
 public:
  explicit TCustomGrid(TComponent* AOwner);
  ~TCustomGrid() override;

  // --- dimensions
  Integer GetColCount() const { return FColCount; }
  void SetColCount(Integer Value);
  Integer GetRowCount() const { return FRowCount; }
  void SetRowCount(Integer Value);
  Integer GetFixedCols() const { return FFixedCols; }
  void SetFixedCols(Integer Value);
  Integer GetFixedRows() const { return FFixedRows; }
  void SetFixedRows(Integer Value);
  Integer GetDefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(Integer Value);
  Integer GetDefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(Integer Value);
  Integer GetColWidths(Integer Index) const;
  void SetColWidths(Integer Index, Integer Value);
  Integer GetRowHeights(Integer Index) const;
  void SetRowHeights(Integer Index, Integer Value);
  Integer GetGridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(Integer Value);
  // Pixels taken by all columns / rows with their lines.
  Integer GetGridWidth();
  Integer GetGridHeight();

  // --- position
  Integer GetCol() const { return FCurrent.X; }
  void SetCol(Integer Value);
  Integer GetRow() const { return FCurrent.Y; }
  void SetRow(Integer Value);
  Integer GetLeftCol() const { return FTopLeft.X; }
  void SetLeftCol(Integer Value);
  Integer GetTopRow() const { return FTopLeft.Y; }
  void SetTopRow(Integer Value);
  TGridRect GetSelection() const;
  void SetSelection(const TGridRect& Value);
  // Scrollable columns / rows that fit whole after LeftCol / TopRow (at
  // least 1 while there is room for part of one).
  Integer GetVisibleColCount();
  Integer GetVisibleRowCount();

  // --- look and behaviour
  virtual TGridOptions GetOptions() const { return FOptions; }
  virtual void SetOptions(TGridOptions Value);
  TColor GetFixedColor() const { return FFixedColor; }
  void SetFixedColor(TColor Value);
  bool GetDefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool Value);
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  // The scroll bars the grid may show; each shows only while there is
  // something to scroll that way.
  TScrollStyle GetScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool GetEditorMode() const { return FEditorMode; }
  void SetEditorMode(bool Value);
  TInplaceEdit* GetInplaceEditor() const { return FInplaceEdit; }
  TGridState GetGridState() const { return FGridState; }

  // --- cells and pixels
  // The cell's rectangle in client coordinates; empty when it is hidden or
  // scrolled out of view.
  TRect CellRect(Integer ACol, Integer ARow);
  // The cell under a client point; -1 for a coordinate outside all cells.
  TGridCoord MouseCoord(Integer X, Integer Y);
  void MouseToCell(Integer X, Integer Y, Integer& ACol, Integer& ARow);
  void InvalidateCell(Integer ACol, Integer ARow);
  void InvalidateCol(Integer ACol);
  void InvalidateRow(Integer ARow);
  void InvalidateGrid() { Invalidate(); }
  void InvalidateEditor();
  // Makes (ACol, ARow) current (through SelectCell) and scrolls it into
  // view with Show.
  void MoveColRow(Integer ACol, Integer ARow, bool MoveAnchor, bool Show);
  void FocusCell(Integer ACol, Integer ARow, bool MoveAnchor);
  void CalcDrawInfo(TGridDrawInfo& DrawInfo);
  void CalcFixedInfo(TGridDrawInfo& DrawInfo);

  // Whether the grid or its editor has the focus.
  bool HasFocus();

  static void DescribeClass(TClassBuilder<TCustomGrid>& c);

 protected:
  friend class TInplaceEdit;
  friend class TInplaceEditList;
  // --- what descendants override
  virtual void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState);
  virtual bool SelectCell(Integer ACol, Integer ARow);
  virtual void TopLeftChanged();
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  virtual void SizeChanged(Integer OldColCount, Integer OldRowCount);
  virtual void ColumnMoved(Integer FromIndex, Integer ToIndex);
  virtual void RowMoved(Integer FromIndex, Integer ToIndex);
  virtual TInplaceEdit* CreateEditor();
  virtual bool CanEditShow();
  virtual bool CanEditModify();
  virtual bool CanEditAcceptKey(char Key);
  virtual bool CanGridAcceptKey(Word Key, TShiftState Shift);
  virtual AnsiString GetEditText(Integer ACol, Integer ARow);
  virtual void SetEditText(Integer ACol, Integer ARow, const AnsiString& Value);
  virtual AnsiString GetEditMask(Integer ACol, Integer ARow);
  virtual Integer GetEditLimit();
  virtual TEditStyle GetEditStyle(Integer ACol, Integer ARow);
  // The texts a pick-list editor offers for a cell; the ellipsis button.
  virtual void GetPickListItems(Integer ACol, Integer ARow, TStrings* Items);
  virtual void EditButtonClick() {}
  // Whether (X, Y) is on a column (or row) border that the mouse may drag:
  // State gsColSizing / gsRowSizing with the column or row Index, the
  // border's position SizingPos and the mouse's offset from it SizingOfs.
  virtual void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                               Integer& SizingOfs, TGridDrawInfo& FixedInfo);
  virtual void Paint() override;
  virtual void ShowEditor();
  virtual void HideEditor();
  virtual void ShowEditorChar(char Ch);
  virtual void UpdateText();
  virtual void DeleteColumn(Integer ACol);
  virtual void DeleteRow(Integer ARow);
  virtual void MoveColumn(Integer FromIndex, Integer ToIndex);
  virtual void MoveRow(Integer FromIndex, Integer ToIndex);
  // Moves the current cell; the grid's keys and mouse come here.
  void MoveCurrent(Integer ACol, Integer ARow, bool MoveAnchor, bool Show);
  void MoveAnchor(const TGridCoord& NewAnchor);
  void MoveTopLeft(Integer ALeft, Integer ATop);
  void ClampInView(const TGridCoord& Coord);
  // The largest LeftCol / TopRow that still fills the client area.
  TGridCoord CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& DrawInfo);
  // The next / previous column that is not hidden, or -1.
  Integer NextVisibleCol(Integer ACol, Integer Step) const;
  void ChangeSize(Integer NewColCount, Integer NewRowCount);
  void UpdateEdit();
  void ModifyScrollBar(bool Vertical, Integer ScrollCode, Integer Pos);
  // Sets the scroll bars from the scrollable extent and the top-left cell.
  void UpdateScrollBars();
  // The vertical bar's positions 0..Last, the positions one page spans and
  // the current one; Last 0 hides the bar.
  virtual void VertScrollRange(Integer& Last, Integer& Page, Integer& Pos);

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;

  void WMGetDlgCode(TMessage& M);
  void WMSetFocus(TMessage& M);
  void WMKillFocus(TMessage& M);
  void WMSize(TMessage& M);
  void WMVScroll(TMessage& M);
  void WMHScroll(TMessage& M);
  void WMCancelMode(TMessage& M);
  void WMEraseBkgnd(TMessage& M);
  void CMFontChanged(TMessage& M);
  void CMCancelMode(TMessage& M);

  // Extent of a column / row with its line (0 for hidden ones).
  Integer ColSpan(Integer ACol, const TGridDrawInfo& Info) const;
  Integer RowSpan(Integer ARow, const TGridDrawInfo& Info) const;

  Integer FColCount = 5;
  Integer FRowCount = 5;
  Integer FFixedCols = 1;
  Integer FFixedRows = 1;
  Integer FDefaultColWidth = 64;
  Integer FDefaultRowHeight = 24;
  Integer FGridLineWidth = 1;
  std::vector<Integer> FColWidths;  // empty: all DefaultColWidth
  std::vector<Integer> FRowHeights;
  TGridCoord FCurrent{1, 1};
  TGridCoord FAnchor{1, 1};
  TGridCoord FTopLeft{1, 1};
  TGridOptions FOptions;
  TColor FFixedColor = clBtnFace;
  bool FDefaultDrawing = true;
  TBorderStyle FBorderStyle = bsSingle;
  TScrollStyle FScrollBars = ssBoth;
  bool FUpdatingScrollBars = false;
  bool FEditorMode = false;
  TInplaceEdit* FInplaceEdit = nullptr;
  Integer FInplaceCol = -1;
  Integer FInplaceRow = -1;
  AnsiString FInplaceOriginal;
  bool FCanEditModify = true;
  TGridState FGridState = gsNormal;
  Integer FSizingIndex = 0;
  Integer FSizingPos = 0;
  Integer FSizingOfs = 0;
  Integer FSizingStart = 0;
  Integer FMoveIndex = 0;
  Integer FMovePos = 0;

 private:
  void DrawCells(Integer ACol, Integer ARow, Integer StartX, Integer StartY, Integer StopX, Integer StopY,
                 TGridDrawState IncludeDrawState, const TGridDrawInfo& Info);
  void DrawLines(const TGridDrawInfo& Info);
  void InvalidateRect(const TGridRect& ARect);
  TRect BoxRect(Integer ALeft, Integer ATop, Integer ARight, Integer ABottom);
  void SelectionMoved(const TGridRect& OldSel);
  void CheckIndex(Integer Index, Integer Count) const;
};

class TDrawGrid : public TCustomGrid {
  VELTO_CLASS(TDrawGrid, TCustomGrid)
 public:
  explicit TDrawGrid(TComponent* AOwner);
  // The text of the cell an editor works on (OnGetEditText) and where its
  // text goes (OnSetEditText).
  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TGetEditEvent OnGetEditMask;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;
  TMovedEvent OnColumnMoved;
  TMovedEvent OnRowMoved;
  TNotifyEvent OnTopLeftChanged;

  static void DescribeClass(TClassBuilder<TDrawGrid>& c);

 protected:
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  bool SelectCell(Integer ACol, Integer ARow) override;
  AnsiString GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const AnsiString& Value) override;
  AnsiString GetEditMask(Integer ACol, Integer ARow) override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void RowMoved(Integer FromIndex, Integer ToIndex) override;
  void TopLeftChanged() override;
};

// Cells hold text and an object pointer (not owned).
class TStringGrid : public TDrawGrid {
  VELTO_CLASS(TStringGrid, TDrawGrid)
 public:
  explicit TStringGrid(TComponent* AOwner);

  AnsiString GetCells(Integer ACol, Integer ARow) const;
  void SetCells(Integer ACol, Integer ARow, const AnsiString& Value);
  void* GetObjects(Integer ACol, Integer ARow) const;
  void SetObjects(Integer ACol, Integer ARow, void* Value);
  // A column's / row's texts in order.
  std::vector<AnsiString> GetCols(Integer Index) const;
  void SetCols(Integer Index, const std::vector<AnsiString>& Values);
  std::vector<AnsiString> GetRows(Integer Index) const;
  void SetRows(Integer Index, const std::vector<AnsiString>& Values);

  static void DescribeClass(TClassBuilder<TStringGrid>&) {}

 protected:
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  AnsiString GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const AnsiString& Value) override;
  void SizeChanged(Integer OldColCount, Integer OldRowCount) override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void RowMoved(Integer FromIndex, Integer ToIndex) override;

 private:
  struct TCell {
    AnsiString Text;
    void* Object = nullptr;
  };
  TCell* CellAt(Integer ACol, Integer ARow);
  const TCell* CellAt(Integer ACol, Integer ARow) const;
  std::vector<std::vector<TCell>> FCells;  // [row][col]
};

// Registers the grid classes for form resources. Safe to call more than once.
void RegisterGridClasses();
