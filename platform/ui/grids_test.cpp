/*
 * Drives a string grid and an owner-drawn grid with simulated keys, clicks and drags on a headless
 * window system, then checks what the grid reports and paints. The fixture puts one small grid
 * with known cell sizes and texts on a form, so the expected positions are plain arithmetic. Input
 * goes through the window's messages, and painting is captured either as a list of drawing calls
 * or as pixels in a bitmap. The scroll bar test builds its own form, because the fixture turns the
 * bars off. The clock is moved on by hand between clicks to keep them separate.
 */
#include "platform/ui/grids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"

namespace {

// A string grid on a form: 5 columns x 6 rows, one fixed row and column,
// columns 50 wide, rows 20 high, 1-pixel lines, no border, so that cell
// (c, r) on screen starts at (c * 51, r * 21) before scrolling.
class GridTest : public ::testing::Test {
 protected:
  // The window is 260 by 110. Five columns of 51 pixels take 255, leaving 5 spare at the right,
  // and six rows of 21 need 126, so row 5 is cut off. Most expected numbers in the tests depend on
  // these sizes.
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 300);
    grid = new TStringGrid(form);
    grid->SetName("Grid");
    grid->SetBorderStyle(bsNone);
    grid->SetScrollBars(ssNone);  // the whole window is cells
    grid->SetBounds(0, 0, 260, 110);
    grid->SetDefaultColWidth(50);
    grid->SetDefaultRowHeight(20);
    // The row count must be set before the cells are filled: the loop runs to GetRowCount, and the
    // default is 5 rows.
    grid->SetRowCount(6);
    grid->SetParent(form);
    // Each text names its own cell, column letter then row number: cell (2, 1) holds "C1". A
    // painted text therefore tells which cell it came from.
    for (Integer r = 0; r < grid->GetRowCount(); ++r)
      for (Integer c = 0; c < grid->GetColCount(); ++c)
        grid->SetCells(c, r, std::string(1, static_cast<char>('A' + c)) + std::to_string(r));
    form->Show();
    // PressKey and TypeChar name no control, so the grid needs the focus to receive them.
    grid->SetFocus();
    Application->ProcessMessages();
  }
  // The form was given to the grid as its owner, so deleting the form frees the grid too.
  void TearDown() override { delete form; }

  // Clicks far enough apart in time not to make a double click.
  void ClickCell(Integer X, Integer Y) {
    ui::HeadlessBackend()->Advance(2000);
    ui::Click(grid, X, Y);
  }

  std::vector<std::string> PaintedTexts() {
    ui::TRecordingDC rec;
    ui::RecordWindowPaint(grid->GetHandle(), &rec);
    RedrawWindow(grid->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ui::StopRecording(grid->GetHandle());
    std::vector<std::string> out;
    for (auto& c : rec.CallsOf("ExtTextOut")) out.push_back(c.Text);
    return out;
  }

  TForm* form = nullptr;
  TStringGrid* grid = nullptr;
};

// Rectangles leave out the grid line, while hit testing counts it in. Column 2 starts at 2 * 51 =
// 102 and its rectangle ends at 152, but the line at y 41 below row 1 still maps to row 1. A point
// beyond the last column gives -1 for both coordinates, even where its y lies within a row.
TEST_F(GridTest, CellRectsAndMouseCoordsFollowFixedCellsHiddenColumnsAndScrolling) {
  EXPECT_EQ(grid->CellRect(0, 0), (TRect{0, 0, 50, 20}));
  EXPECT_EQ(grid->CellRect(2, 1), (TRect{102, 21, 152, 41}));
  EXPECT_EQ(grid->MouseCoord(105, 25), (TGridCoord{2, 1}));
  EXPECT_EQ(grid->MouseCoord(151, 41), (TGridCoord{2, 1})) << "the line after a cell belongs to it";
  EXPECT_EQ(grid->MouseCoord(259, 5), (TGridCoord{-1, -1})) << "beyond the last column";
  // 110 pixels hold the fixed row and 4 whole data rows (21 each).
  EXPECT_EQ(grid->GetVisibleRowCount(), 4);

  // With column 2 gone, column 3 moves up to 51 + 51 = 102, so the point that hit column 2 before
  // now hits column 3.
  grid->SetColWidths(2, -1);  // hidden
  EXPECT_EQ(grid->CellRect(2, 1), TRect{});
  EXPECT_EQ(grid->CellRect(3, 1), (TRect{102, 21, 152, 41})) << "a hidden column takes no room";
  EXPECT_EQ(grid->MouseCoord(105, 25), (TGridCoord{3, 1}));

  grid->SetColWidths(2, 50);
  // Row 3 now follows the fixed row directly and takes the place at y 21 that row 1 had. The width
  // of column 2 was put back first, so only the scrolling differs from the starting layout.
  grid->SetTopRow(3);
  EXPECT_EQ(grid->CellRect(1, 2), TRect{}) << "scrolled out of view";
  EXPECT_EQ(grid->CellRect(1, 3), (TRect{51, 21, 101, 41}));
  EXPECT_EQ(grid->CellRect(0, 3), (TRect{0, 21, 50, 41})) << "the fixed column scrolls with the rows";
  EXPECT_EQ(grid->CellRect(1, 0), (TRect{51, 0, 101, 20})) << "the fixed row stays";
  EXPECT_EQ(grid->MouseCoord(60, 30), (TGridCoord{1, 3}));
}

// Fixed counts must stay below the totals, so 5 of 5 columns and 6 of 6 rows are refused, and
// valid column indexes end at 4.
TEST_F(GridTest, BadDimensionsRaise) {
  EXPECT_THROW(grid->SetFixedCols(5), EInvalidGridOperation);
  EXPECT_THROW(grid->SetFixedRows(6), EInvalidGridOperation);
  EXPECT_THROW(grid->SetColWidths(5, 10), EInvalidGridOperation);
  EXPECT_THROW(grid->GetCells(5, 0), EInvalidGridOperation);
  EXPECT_THROW(grid->SetTopRow(0), EInvalidGridOperation) << "the fixed row cannot be the top row";
  // Lowering the total is treated differently from raising the fixed count: it does not raise, but
  // pulls the fixed columns down to keep them below the total.
  grid->SetColCount(1);
  EXPECT_EQ(grid->GetFixedCols(), 0) << "fewer columns shrink the fixed columns";
}

TEST_F(GridTest, PaintingDrawsTheVisibleCellsTextsAndFills) {
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(grid->GetHandle(), &rec);
  RedrawWindow(grid->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
  ui::StopRecording(grid->GetHandle());
  std::vector<std::string> texts;
  std::vector<TRect> where;
  for (auto& c : rec.CallsOf("ExtTextOut")) {
    texts.push_back(c.Text);
    where.push_back(c.Rect);
  }
  // Rows 0..5 are (partly) visible down to 110 px (row 5 starts at 105);
  // columns 0..4 fill 255 px. Fixed cells come first: the corner, the fixed
  // row, the fixed column, then the scrolling cells row by row.
  auto name = [](int c, int r) { return std::string(1, static_cast<char>('A' + c)) + std::to_string(r); };
  std::vector<std::string> expected{name(0, 0)};
  for (int c = 1; c < 5; ++c) expected.push_back(name(c, 0));
  for (int r = 1; r < 6; ++r) expected.push_back(name(0, r));
  for (int r = 1; r < 6; ++r)
    for (int c = 1; c < 5; ++c) expected.push_back(name(c, r));
  EXPECT_EQ(texts, expected);
  ASSERT_EQ(where.size(), expected.size());
  // Index 10 is the first scrolling cell: one corner, four fixed row cells and five fixed column
  // cells come before it.
  EXPECT_EQ(where[10], (TRect{51, 21, 101, 41})) << "B1 is clipped to its cell";
  // The fixed cells are filled with the fixed colour, the current cell
  // (1,1) is not highlighted but has the focus rectangle, the others are
  // on the window colour.
  bool fixedFill = false, focusRect = false;
  // The two calls are looked for anywhere in the recording, so this part does not depend on the
  // order of fills and texts.
  for (auto& c : rec.Calls()) {
    if (c.Op == "FillRect" && c.Rect == (TRect{0, 0, 50, 20}) && c.Color == ColorToRGB(clBtnFace)) fixedFill = true;
    if (c.Op == "DrawFocusRect" && c.Rect == (TRect{51, 21, 101, 41})) focusRect = true;
  }
  EXPECT_TRUE(fixedFill) << rec.Dump();
  EXPECT_TRUE(focusRect) << rec.Dump();
}

// The room beyond the last column's and the last row's lines is the
// window's colour up to the lines themselves: what was on the screen
// before (another page's grid) must not show through a gap beside them.
TEST_F(GridTest, TheRoomBeyondTheLastCellsIsFilledRightUpToTheirLines) {
  grid->SetRowCount(4);  // 4 rows of 21 end at 84; 5 columns of 51 at 255
  // Magenta is a colour the grid does not use here, so a pixel the painting misses keeps it and
  // fails the comparison.
  const COLORREF before = RGB(255, 0, 255);
  HDC dc = CreateCompatibleDC(0);
  // A new memory DC holds a 1 by 1 monochrome bitmap, so a 32-bit bitmap of the grid's size has to
  // be selected before anything is drawn.
  HBITMAP bmp = CreateBitmap(260, 110, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  HBRUSH stale = CreateSolidBrush(before);
  RECT all{0, 0, 260, 110};
  FillRect(dc, &all, stale);
  grid->PaintTo(dc, 0, 0);
  const COLORREF window = ColorToRGB(clWindow), line = ColorToRGB(clSilver);
  // The three heights are in the fixed row, in a data row and on the last row's own line, as the
  // rows end at 84. Lines are black beside fixed cells and silver beside the others.
  for (int y : {5, 30, 83}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(GetPixel(dc, 254, y), y < 20 ? ColorToRGB(clBlack) : line) << "the last column's line";
    for (int x = 255; x < 260; ++x) EXPECT_EQ(GetPixel(dc, x, y), window) << x;
  }
  for (int x : {5, 100, 254}) {
    SCOPED_TRACE(x);
    for (int y = 84; y < 110; ++y) EXPECT_EQ(GetPixel(dc, x, y), window) << y;
  }
  // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected into a
  // DC.
  SelectObject(dc, old);
  DeleteObject(stale);
  DeleteObject(bmp);
  DeleteDC(dc);
}

// Highlighted cells are recognised by their text colour. The current cell is (1, 1), so row 1 is
// expected without "A1", which is a fixed cell and keeps its own look.
TEST_F(GridTest, SelectedCellsAreHighlighted) {
  grid->SetOptions(grid->GetOptions() + TGridOptions{goRowSelect});
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(grid->GetHandle(), &rec);
  RedrawWindow(grid->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
  ui::StopRecording(grid->GetHandle());
  std::vector<std::string> highlighted;
  for (auto& c : rec.CallsOf("ExtTextOut"))
    if (c.TextColor == ColorToRGB(clHighlightText)) highlighted.push_back(c.Text);
  EXPECT_EQ(highlighted, (std::vector<std::string>{"B1", "C1", "D1", "E1"})) << "the whole current row";
}

TEST_F(GridTest, KeyboardMovesTheCurrentCellAndScrolls) {
  struct Step {
    Word Key;
    TShiftState Shift;
    Integer Col, Row, TopRow;
  };
  // Each step starts where the one before it ended, so the order matters. Page Down from row 2
  // stops at the last row, 5; four whole rows fit, so the top row becomes 2 to show rows 2 to 5.
  // Up to row 4 then leaves the top row alone, as row 4 is already in view.
  const Step steps[] = {
      {VK_RIGHT, {}, 2, 1, 1},  {VK_DOWN, {}, 2, 2, 1}, {VK_END, {}, 4, 2, 1},   {VK_RIGHT, {}, 4, 2, 1},
      {VK_HOME, {}, 1, 2, 1},   {VK_LEFT, {}, 1, 2, 1}, {VK_NEXT, {}, 1, 5, 2},  {VK_DOWN, {}, 1, 5, 2},
      {VK_UP, {}, 1, 4, 2},     {VK_PRIOR, {}, 1, 1, 1}, {VK_END, {ssCtrl}, 4, 5, 2},
      {VK_HOME, {ssCtrl}, 1, 1, 1},
  };
  for (const Step& s : steps) {
    ui::PressKey(s.Key, s.Shift);
    EXPECT_EQ(grid->GetCol(), s.Col) << "after key " << s.Key;
    EXPECT_EQ(grid->GetRow(), s.Row) << "after key " << s.Key;
    EXPECT_EQ(grid->GetTopRow(), s.TopRow) << "after key " << s.Key;
  }
}

TEST_F(GridTest, TabMovesThroughTheCellsOnlyWithGoTabs) {
  grid->SetCol(4);
  ui::PressKey(VK_TAB);
  EXPECT_EQ(grid->GetCol(), 4) << "without goTabs Tab leaves the grid alone";
  grid->SetOptions(grid->GetOptions() + TGridOptions{goTabs});
  // From (4, 1) Tab goes to (1, 2), not (0, 2): the fixed column is skipped. Shift+Tab takes the
  // same way back.
  ui::PressKey(VK_TAB);
  EXPECT_EQ(grid->GetCol(), 1);
  EXPECT_EQ(grid->GetRow(), 2) << "Tab in the last column wraps to the next row";
  ui::PressKey(VK_TAB, TShiftState{ssShift});
  EXPECT_EQ(grid->GetCol(), 4);
  EXPECT_EQ(grid->GetRow(), 1);
}

TEST_F(GridTest, ShiftArrowsAndDraggingExtendTheSelection) {
  ui::PressKey(VK_RIGHT, TShiftState{ssShift});
  ui::PressKey(VK_DOWN, TShiftState{ssShift});
  EXPECT_EQ(grid->GetSelection(), (TGridRect{1, 1, 2, 2}));
  EXPECT_EQ(grid->GetCol(), 1) << "the current cell stays where the selection started";
  // The move starts from the current cell (1, 1), not from the far corner (2, 2) of the range, so
  // it ends at (1, 2).
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(grid->GetSelection(), (TGridRect{1, 2, 1, 2})) << "a plain move drops the range";
  // Drag from (2,1) to (3,3).
  ui::HeadlessBackend()->Advance(2000);
  ui::MouseDown(grid, 110, 25);
  // The drag ends at column 160 / 51 = 3 and row 65 / 21 = 3, both rounded down.
  ui::MouseMove(grid, 160, 65);
  ui::MouseUp(grid, 160, 65);
  EXPECT_EQ(grid->GetSelection(), (TGridRect{2, 1, 3, 3}));
}

TEST_F(GridTest, ClickingACellMakesItCurrentAndFixedCellsAreNotSelectable) {
  ClickCell(160, 70);
  EXPECT_EQ(grid->GetCol(), 3);
  EXPECT_EQ(grid->GetRow(), 3);
  ClickCell(10, 70);
  EXPECT_EQ(grid->GetCol(), 3) << "a click on the fixed column changes nothing";
  bool clicked = false;
  grid->OnClick = TNotifyEvent([&](TObject*) { clicked = true; });
  ClickCell(60, 25);
  EXPECT_TRUE(clicked);
}

TEST_F(GridTest, ColumnsAreSizedByDraggingTheirBorderInTheFixedRow) {
  grid->SetOptions(grid->GetOptions() + TGridOptions{goColSizing});
  // Column 1's right border is at x 101..102.
  ui::HeadlessBackend()->Advance(2000);
  // The state is read while the button is down, since sizing ends with the release. The drag from
  // 101 to 131 adds 30 pixels to the width of 50.
  ui::MouseDown(grid, 101, 10);
  EXPECT_EQ(grid->GetGridState(), gsColSizing);
  ui::MouseMove(grid, 131, 10);
  ui::MouseUp(grid, 131, 10);
  EXPECT_EQ(grid->GetColWidths(1), 80);
  EXPECT_EQ(grid->GetColWidths(2), 50);
  EXPECT_EQ(grid->GetGridState(), gsNormal);
  // Away from a border, or in a data row, nothing is sized.
  ui::HeadlessBackend()->Advance(2000);
  // Column 1 now reaches to x 130 with its line at 131, so 120 is well inside it. The next press,
  // at x 132, is beside the border but in data row 1.
  ui::MouseDown(grid, 120, 10);
  EXPECT_NE(grid->GetGridState(), gsColSizing);
  ui::MouseUp(grid, 120, 10);
  ui::HeadlessBackend()->Advance(2000);
  ui::MouseDown(grid, 132, 30);
  EXPECT_NE(grid->GetGridState(), gsColSizing) << "only the fixed row sizes columns";
  ui::MouseUp(grid, 132, 30);
  EXPECT_EQ(grid->GetColWidths(1), 80);
}

TEST_F(GridTest, TypingOpensTheEditorAndEnterStoresTheText) {
  ui::TypeChar('x');
  EXPECT_FALSE(grid->GetEditorMode()) << "without goEditing typing does nothing";
  grid->SetOptions(grid->GetOptions() + TGridOptions{goEditing});
  ui::TypeChar('x');
  ui::TypeChar('y');
  ASSERT_TRUE(grid->GetEditorMode());
  ASSERT_NE(grid->GetInplaceEditor(), nullptr);
  EXPECT_TRUE(grid->GetInplaceEditor()->GetVisible());
  EXPECT_EQ(grid->GetInplaceEditor()->GetBoundsRect(), grid->CellRect(1, 1));
  EXPECT_EQ(grid->GetInplaceEditor()->GetText(), "xy") << "the first key replaces the cell's text";
  // Backspace turns "xy" into "x", and Enter then closes the editor and leaves that text in the
  // cell.
  ui::PressKey(VK_BACK, {}, '\b');
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_FALSE(grid->GetEditorMode());
  EXPECT_FALSE(grid->GetInplaceEditor()->GetVisible());
  EXPECT_EQ(grid->GetCells(1, 1), "x");
  EXPECT_TRUE(grid->Focused()) << "the focus returns to the grid";

  // F2 edits the current text; moving down stores it and closes the editor.
  ui::PressKey(VK_F2);
  ASSERT_TRUE(grid->GetInplaceEditor()->GetVisible());
  EXPECT_EQ(grid->GetInplaceEditor()->GetText(), "x");
  // End puts the caret behind the "x", so the "z" is appended and the result is "xz".
  ui::PressKey(VK_END);
  ui::TypeChar('z');
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(grid->GetCells(1, 1), "xz");
  EXPECT_EQ(grid->GetRow(), 2);
  EXPECT_FALSE(grid->GetInplaceEditor()->GetVisible());
}

TEST_F(GridTest, SetEditTextAndGetEditTextEventsSeeTheEditor) {
  grid->SetOptions(grid->GetOptions() + TGridOptions{goEditing});
  std::vector<std::string> seen;
  grid->OnSetEditText = TSetEditEvent([&](TObject*, Integer c, Integer r, const AnsiString& v) {
    seen.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + v);
  });
  // The handler receives the cell's text and may change what the editor shows. The brackets prove
  // that the editor's text came through it.
  grid->OnGetEditText = TGetEditEvent([](TObject*, Integer, Integer, AnsiString& v) { v = "[" + v + "]"; });
  ui::PressKey(VK_F2);
  EXPECT_EQ(grid->GetInplaceEditor()->GetText(), "[B1]");
  ui::PressKey(VK_END);
  ui::TypeChar('q');
  // The set event has fired for the typed character alone, with the editor still open and no Enter
  // pressed.
  EXPECT_EQ(seen, (std::vector<std::string>{"1,1=[B1]q"}));
}

TEST_F(GridTest, DrawGridHandsEveryVisibleCellToOnDrawCell) {
  auto* dg = new TDrawGrid(form);
  dg->SetBorderStyle(bsNone);
  dg->SetBounds(0, 150, 200, 60);
  dg->SetDefaultColWidth(40);
  dg->SetDefaultRowHeight(18);
  dg->SetColCount(3);
  dg->SetRowCount(10);
  dg->SetParent(form);
  std::vector<std::string> cells;
  dg->OnDrawCell = TDrawCellEvent([&](TObject*, Integer c, Integer r, TRect, TGridDrawState s) {
    cells.push_back(std::to_string(c) + "," + std::to_string(r) + (s.Contains(gdFixed) ? "F" : ""));
  });
  // The handler is already recording, and the expected list holds exactly one pass over the cells.
  // A paint before the forced redraw would add its cells to the list as well.
  dg->SetTopRow(4);
  RedrawWindow(dg->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
  // Rows 0 (fixed) and 4..6 (19 px each: 60 px hold 0, 4, 5 and part of 6).
  EXPECT_EQ(cells, (std::vector<std::string>{"0,0F", "1,0F", "2,0F", "0,4F", "0,5F", "0,6F", "1,4", "2,4", "1,5",
                                             "2,5", "1,6", "2,6"}));
}

// The messages scroll although the fixture shows no bars. Below the fixed row 89 pixels remain,
// room for four whole rows, so rows 2 to 5 fit and 2 is the largest top row.
TEST_F(GridTest, ScrollMessagesMoveTheTopRow) {
  grid->Perform(WM_VSCROLL, ui::SB_LINEDOWN, 0);
  EXPECT_EQ(grid->GetTopRow(), 2);
  grid->Perform(WM_VSCROLL, ui::SB_BOTTOM, 0);
  EXPECT_EQ(grid->GetTopRow(), 2) << "the last row is already in view from row 2";
  grid->Perform(WM_VSCROLL, ui::SB_TOP, 0);
  EXPECT_EQ(grid->GetTopRow(), 1);
}

TEST_F(GridTest, MovingAColumnMovesItsCellsAndWidth) {
  grid->SetColWidths(1, 70);
  std::vector<std::string> moved;
  grid->OnColumnMoved = TMovedEvent([&](TObject*, Integer f, Integer t) {
    moved.push_back(std::to_string(f) + ">" + std::to_string(t));
  });
  grid->SetOptions(grid->GetOptions() + TGridOptions{goColMoving});
  ui::HeadlessBackend()->Advance(2000);
  ui::MouseDown(grid, 80, 10);   // title of column 1
  ui::MouseMove(grid, 170, 10);  // over column 3 (starts at 122 + 51 = 173?)
  // With column 1 at 70 pixels, column 2 covers 122 to 172 and column 3 starts at 173. This move
  // to 180 is what brings the mouse over column 3, where the release drops the column.
  ui::MouseMove(grid, 180, 10);
  ui::MouseUp(grid, 180, 10);
  EXPECT_EQ(moved, (std::vector<std::string>{"1>3"}));
  EXPECT_EQ(grid->GetCells(3, 2), "B2");
  // The columns between the old and new places shift left by one, so column 2's texts are now in
  // column 1.
  EXPECT_EQ(grid->GetCells(1, 2), "C2");
  EXPECT_EQ(grid->GetColWidths(3), 70);
}

// The grid's own scroll bars, run by the mouse: each shows only while there
// is something to scroll that way and follows the top-left cell.
TEST(GridScrollBars, ShowWhileNeededAndScrollByTheMouse) {
  ui::UseHeadlessBackend();
  TForm* form = new TForm(nullptr, 0);
  form->SetBounds(0, 0, 400, 300);
  auto* g = new TStringGrid(form);
  g->SetBorderStyle(bsNone);
  g->SetBounds(0, 0, 260, 130);
  g->SetDefaultColWidth(50);
  g->SetDefaultRowHeight(20);
  g->SetColCount(8);
  g->SetRowCount(20);
  g->SetParent(form);
  form->Show();
  Application->ProcessMessages();
  const HWND h = g->GetHandle();
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
  // The number of rows is read from the grid, because the horizontal bar takes a part of the
  // height.
  const Integer rows = g->GetVisibleRowCount();
  EXPECT_EQ(si.nPage, static_cast<UINT>(rows));
  // The last position a bar can reach is nMax - nPage + 1. Position 0 stands for top row 1, so
  // with 4 visible rows the last position is 15 and the top row 16.
  EXPECT_EQ(si.nMax - static_cast<int>(si.nPage) + 1, 19 - rows) << "the last position shows the last row";
  const TRect vbar = ui::WindowScrollBarRect(h, SB_VERT);
  const TRect hbar = ui::WindowScrollBarRect(h, SB_HORZ);
  ASSERT_GT(vbar.Height(), 0);
  ASSERT_GT(hbar.Width(), 0);
  EXPECT_EQ(g->GetClientWidth(), 260 - vbar.Width());
  EXPECT_EQ(g->GetClientHeight(), 130 - hbar.Height());
  const TPoint org = g->ClientToScreen({0, 0});
  // The bar rectangles are in screen coordinates and the simulated mouse takes client ones, hence
  // the subtraction. The bar lies outside the client area, so this x is greater than the client
  // width.
  const Integer vx = vbar.Left + vbar.Width() / 2 - org.X;
  auto click = [&](Integer X, Integer Y) {
    ui::AdvanceClock(2000);
    ui::Click(g, X, Y);
    Application->ProcessMessages();
  };
  click(vx, vbar.Bottom - 6 - org.Y);  // the down arrow
  EXPECT_EQ(g->GetTopRow(), 2);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 1);
  click(vx, vbar.Bottom - 24 - org.Y);  // the track below the thumb: a page
  EXPECT_EQ(g->GetTopRow(), 2 + rows);
  // The thumb dragged to the bottom: the last rows in view.
  ui::AdvanceClock(2000);
  // The page click has moved the thumb, so its place is worked out again from the current position
  // before it is grabbed.
  const TRect thumb = ui::LayoutScrollBar(vbar, true, ui::TScrollBarRange{0, si.nMax, si.nPage, GetScrollPos(h, SB_VERT)},
                                          GetScrollPos(h, SB_VERT))
                          .Thumb;
  ui::MouseDown(g, vx, thumb.Top + 3 - org.Y);
  // The mouse goes 40 pixels past the end of the bar, and the thumb stops at its last position.
  ui::MouseMove(g, vx, vbar.Bottom + 40 - org.Y);
  ui::MouseUp(g, vx, vbar.Bottom + 40 - org.Y);
  Application->ProcessMessages();
  EXPECT_EQ(g->GetTopRow(), 20 - rows);
  // The horizontal bar moves the left column.
  click(hbar.Right - 6 - org.X, hbar.Top + hbar.Height() / 2 - org.Y);
  EXPECT_EQ(g->GetLeftCol(), 2);
  EXPECT_EQ(GetScrollPos(h, SB_HORZ), 1);
  // Few rows and narrow columns: no bars, the window is all cells.
  g->SetRowCount(3);
  // Three rows need 63 pixels and three columns 153, so both fit. The grid was scrolled both ways
  // before, so this also covers shrinking from a scrolled position.
  g->SetColCount(3);
  EXPECT_EQ(ui::WindowScrollBarRect(h, SB_VERT).Height(), 0);
  EXPECT_EQ(ui::WindowScrollBarRect(h, SB_HORZ).Width(), 0);
  EXPECT_EQ(g->GetClientWidth(), 260);
  EXPECT_EQ(g->GetClientHeight(), 130);
  // None asked for: none shown.
  g->SetRowCount(20);
  // Twenty rows would need a bar again, so its absence here comes from the setting and not from a
  // lack of rows.
  g->SetScrollBars(ssNone);
  EXPECT_EQ(ui::WindowScrollBarRect(g->GetHandle(), SB_VERT).Height(), 0);
  delete form;
}

}  // namespace
