/*
 * Drives a data-aware grid through simulated mouse and keyboard input and checks its layout, its
 * painted output and the state of the dataset behind it. Input goes into the grid, which moves or
 * edits the dataset; the tests then read back the record id, the dataset state and the drawing
 * calls held by a recording canvas. Most tests start from a small fixture whose window holds four
 * of ten records below a title row, so many expected values are offsets within that window. The
 * final test builds its own form from a text resource instead, and so does its own backend and
 * class registration.
 */
#include "platform/ui/db_grids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/db/db_register.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid_test_fixture.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/list_boxes.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/scroll_bar_test_util.h"
#include "platform/ui/synthetic_input.h"

namespace {

// The platform grid over the ten-row fixture.
class DBGridTest : public TTenRowGridFixture<TDBGrid> {
 protected:
  void TearDown() override {
    // A responder set by a test may capture that test's local variables by reference, so it is
    // removed before those tests' successors can raise a dialog.
    ui::SetDialogResponder(nullptr);
    TTenRowGridFixture::TearDown();
  }

  Integer Id() { return ds->FieldByName("id")->GetAsInteger(); }
  // Repaints the grid and returns the drawn strings in drawing order. With the default options the
  // title captions come first, so index 2 is the first cell of the first record shown.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (auto& c : Paint().CallsOf("ExtTextOut")) out.push_back(c.Text);
    return out;
  }
  // The row (0 = title) of the indicator glyph drawn with Op.
  std::vector<Integer> GlyphRows(const std::string& Op) {
    // Reads the calls left by the last paint and does not paint itself, so Paint() or Texts() has
    // to run first.
    std::vector<Integer> rows;
    for (auto& c : rec.CallsOf(Op)) {
      // Polygons and polylines carry points and no usable rectangle here, so their first point
      // gives the height; other shapes use the top of their rectangle. MouseCoord at x = 2, inside
      // the indicator column, then turns that height into a grid row.
      Integer y = c.Op == "Polygon" || c.Op == "Polyline" ? c.Points.at(0).Y : c.Rect.Top;
      rows.push_back(grid->MouseCoord(2, y).Y);
    }
    return rows;
  }
};

TEST_F(DBGridTest, DefaultColumnsFollowTheFieldsAndTheBufferWindowFollowsTheHeight) {
  ASSERT_EQ(grid->GetColumns()->GetCount(), 2);
  EXPECT_EQ(grid->GetColumns()->GetState(), csDefault);
  EXPECT_EQ(grid->GetColumns()->GetItem(1)->GetField(), ds->FieldByName("name"));
  EXPECT_EQ(grid->GetColCount(), 3) << "indicator + two columns";
  EXPECT_EQ(grid->GetFixedCols(), 1);
  EXPECT_EQ(grid->GetColWidths(0), IndicatorWidth);
  EXPECT_EQ(grid->GetDataLink()->BufferCount(), 4);
  EXPECT_EQ(grid->GetRowCount(), 5);
  EXPECT_EQ(grid->GetRow(), 1);
  EXPECT_EQ(grid->GetSelectedField(), ds->FieldByName("id"));
  // Dropping both options removes one column and one row: three columns become two, and the first
  // record moves from row 1 to row 0.
  grid->SetDBOptions(grid->GetDBOptions() - TDBGridOptions{dgIndicator, dgTitles});
  EXPECT_EQ(grid->GetColCount(), 2);
  EXPECT_EQ(grid->GetFixedCols(), 0);
  EXPECT_EQ(grid->GetRow(), 0) << "without titles the first record is row 0";
  EXPECT_EQ(grid->GetDataLink()->BufferCount(), 5) << "the title's room holds another record";
}

// The vertical bar follows the dataset: by record number while the
// dataset numbers its records (the thumb stands for the top row), else in
// three places (first, between, last).
TEST_F(DBGridTest, TheVerticalBarFollowsTheDataset) {
  const HWND h = grid->GetHandle();
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
  // The range is zero-based: ten records give a maximum of 9, and the page is the four rows shown.
  EXPECT_EQ(si.nPage, 4u);
  EXPECT_EQ(si.nMax, 9);
  EXPECT_EQ(si.nPos, 0);
  EXPECT_EQ(ui::WindowScrollBarRect(h, SB_HORZ).Width(), 0) << "the columns fit";
  // The move goes from record 1 to record 6. The four-row window scrolls just far enough to show
  // it, so record 3 is on top, which is position 2.
  ds->MoveBy(5);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 2) << "records 3 to 6 shown";
  // The filter leaves eight records, still more than the four rows, so the bar stays. Without
  // record numbers its positions are 0 at the first record, 2 in between and 4 at the last.
  ds->SetFilterText("id >= 3");
  ds->SetFiltered(true);
  ds->First();
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 4);
  EXPECT_EQ(si.nPos, 0);
  ds->Next();
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 2);
  ds->Last();
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 4);
  // Records that fit: no bar.
  ds->SetFilterText("id >= 8");
  // Records 8, 9 and 10 need three of the four rows.
  ds->First();
  EXPECT_EQ(ui::WindowScrollBarRect(h, SB_VERT).Height(), 0);
  // With the filter off all ten records would need a bar again, so the next check depends on the
  // dataset being detached and not on the records fitting.
  ds->SetFiltered(false);
  src->SetDataSet(nullptr);
  EXPECT_EQ(ui::WindowScrollBarRect(h, SB_VERT).Height(), 0) << "nothing to show";
}

// The mouse on the vertical bar moves the view, and the dataset with it:
// the current record keeps its row, and the first row shown is the record
// the thumb stands for. 300 records in view, twenty rows at a time, in a
// dataset that numbers them and in one whose filter lets 300 of 400
// through (no record numbers: its thumb has five places).
TEST_F(DBGridTest, TheMouseOnTheVerticalBarScrollsTheViewAndTheDataset) {
  // The fixture ends at id 10; these rows bring it to 400, so ids stay consecutive and a record's
  // id also tells its place.
  for (int i = 11; i <= 400; ++i) ds->AppendRecord({Variant(i), Variant("r" + std::to_string(i))});
  const Integer R = 20, N = 300;
  form->SetHeight(700);
  // Each of the R rows takes its height plus one pixel of grid line, and so does the title, which
  // makes exactly R records fit.
  grid->SetHeight(titleH + 1 + R * (rowH + 1));
  Application->ProcessMessages();
  ASSERT_EQ(grid->GetDataLink()->BufferCount(), R);
  const HWND h = grid->GetHandle();
  enum Kind { ArrowUp, ArrowDown, PageUp, PageDown, KeyDown, ThumbTop, ThumbMiddle, ThumbBottom };
  // One action with the view expected after it. The steps form a single sequence: each starts from
  // the view the previous one left, so inserting or reordering one changes the expectations of
  // those that follow.
  struct Step {
    const char* What;
    Kind Do;
    // The first record shown and the current one, counted from 1 among the
    // records in view; for a numbered dataset and one without numbers.
    Integer First, Current, UnnumberedFirst, UnnumberedCurrent;
  };
  const Integer middle = -1;  // the record the thumb stands for, plus what follows
  // With R = 20 the pages start at records 21 and 41, and page up returns to 21. Two Down keys put
  // the current record at 23, the third row, and from there each scroll keeps that row: the arrow
  // gives 22 and 24, the later page down 42 and 44. At the bottom the top record is 300 - 20 + 1 =
  // 281 and the current one 283.
  const Step steps[] = {
      {"page down from the top", PageDown, R + 1, R + 1, R + 1, R + 1},
      {"page down again", PageDown, 2 * R + 1, 2 * R + 1, 2 * R + 1, 2 * R + 1},
      {"page up", PageUp, R + 1, R + 1, R + 1, R + 1},
      {"two rows down by the keyboard", KeyDown, R + 1, R + 2, R + 1, R + 2},
      {"", KeyDown, R + 1, R + 3, R + 1, R + 3},
      {"down arrow", ArrowDown, R + 2, R + 4, R + 2, R + 4},
      {"down arrow", ArrowDown, R + 3, R + 5, R + 3, R + 5},
      {"up arrow", ArrowUp, R + 2, R + 4, R + 2, R + 4},
      {"page down keeps the row", PageDown, 2 * R + 2, 2 * R + 4, 2 * R + 2, 2 * R + 4},
      // Without numbers the thumb's middle place is where a record between
      // the ends already has it.
      {"thumb to the middle", ThumbMiddle, middle, middle + 2, 2 * R + 2, 2 * R + 4},
      {"thumb to the top", ThumbTop, 1, 3, 1, 3},
      {"up arrow at the top", ArrowUp, 1, 3, 1, 3},
      {"page up at the top", PageUp, 1, 3, 1, 3},
      {"thumb to the bottom", ThumbBottom, N - R + 1, N - R + 3, N - R + 1, N - R + 3},
      {"down arrow at the bottom", ArrowDown, N - R + 1, N - R + 3, N - R + 1, N - R + 3},
      {"page down at the bottom", PageDown, N - R + 1, N - R + 3, N - R + 1, N - R + 3},
      {"up arrow from the bottom", ArrowUp, N - R, N - R + 2, N - R, N - R + 2},
  };
  // The filtered pass has to come first because it needs all 400 records; the numbered pass
  // deletes the last hundred.
  for (const bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered" : "filtered, without numbers");
    // The filter hides ids 1 to 100, so the first record in view has id 101. Adding the offset
    // turns a place in the view into an id.
    const Integer offset = numbered ? 0 : 100;
    if (numbered) {
      // The first 300 records, without a filter.
      ds->SetFiltered(false);
      // Each deletion at the end leaves the cursor on the new last record, so the loop walks from
      // 400 down and stops at 300.
      for (ds->Last(); ds->FieldByName("id")->GetAsInteger() > N;) ds->Delete();
    } else {
      ds->SetFilterText("id > 100");
      ds->SetFiltered(true);
    }
    ds->First();
    Application->ProcessMessages();
    // Guards the premise of the pass: the filter must really take the record numbers away, or both
    // passes would test the same thing.
    ASSERT_EQ(ds->IsSequenced(), numbered);
    ASSERT_EQ(Texts()[2], std::to_string(offset + 1));
    for (const Step& st : steps) {
      // Receives the position reached by the drag to the middle; the other actions leave it at 0.
      Integer thumb = 0;
      switch (st.Do) {
        // The first flag picks the arrow button over the page area, the second picks down over up.
        case ArrowUp: ui_test::ClickVerticalBar(grid, true, false); break;
        case ArrowDown: ui_test::ClickVerticalBar(grid, true, true); break;
        case PageUp: ui_test::ClickVerticalBar(grid, false, false); break;
        case PageDown: ui_test::ClickVerticalBar(grid, false, true); break;
        case KeyDown: ui::PressKey(VK_DOWN); break;
        case ThumbTop: ui_test::DragVerticalThumb(grid, 0); break;
        case ThumbMiddle: thumb = ui_test::DragVerticalThumb(grid, 0.5); break;
        case ThumbBottom: ui_test::DragVerticalThumb(grid, 1); break;
      }
      Integer first = numbered ? st.First : st.UnnumberedFirst;
      Integer current = numbered ? st.Current : st.UnnumberedCurrent;
      // The exact pixel rounding of a drag to the middle is not fixed, so the expectation is built
      // from the position reached, which must lie within 2 of 140. Positions count from 0 and
      // records from 1: a thumb at 140 means record 141 on top and, on the third row, record 143
      // current.
      if (first == middle) {
        ASSERT_NEAR(thumb, (N - R) / 2, 2) << "the middle of the bar";
        first = thumb + 1;
        current = first + 2;
      }
      EXPECT_EQ(Texts()[2], std::to_string(offset + first)) << st.What << ": the first record shown";
      EXPECT_EQ(Id(), offset + current) << st.What << ": the current record";
      // Row 0 is the title, so the first record shown is on row 1; with 22 on top and 24 current
      // the row is 3.
      EXPECT_EQ(grid->GetRow(), current - first + 1) << st.What << ": its row";
      // In the filtered pass the bar has a few coarse places, so its position says nothing about
      // the top record.
      if (numbered) {
        EXPECT_EQ(GetScrollPos(h, SB_VERT), first - 1) << st.What << ": the thumb";
      }
    }
  }
}

TEST_F(DBGridTest, PaintingShowsTitlesTheWindowRecordsAndTheIndicator) {
  EXPECT_EQ(Texts(), (std::vector<std::string>{"id", "name", "1", "r1", "2", "r2", "3", "r3", "4", "r4"}));
  // Uses the drawing calls recorded by the Texts() call just above.
  EXPECT_EQ(GlyphRows("Polygon"), (std::vector<Integer>{1})) << "the arrow marks the current record";
  // Numbers are right-aligned by the field, text left.
  auto calls = rec.CallsOf("ExtTextOut");
  // Column 0 is the indicator and row 0 the title, so cell (1, 1) is the id of the first record.
  // Its text is the third one drawn, after the two captions.
  TRect idCell = grid->CellRect(1, 1);
  EXPECT_EQ(calls[2].Rect, idCell);
  // Scrolling the dataset moves the window: five records on, the current
  // record is the last row.
  for (int i = 0; i < 5; ++i) ds->Next();
  // Five steps from record 1 reach record 6, and the window scrolls just enough to show 3 to 6,
  // which leaves the current record on row 4.
  Application->ProcessMessages();
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(grid->GetRow(), 4);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"id", "name", "3", "r3", "4", "r4", "5", "r5", "6", "r6"}));
  EXPECT_EQ(GlyphRows("Polygon"), (std::vector<Integer>{4}));
  ds->Last();
  Application->ProcessMessages();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"id", "name", "7", "r7", "8", "r8", "9", "r9", "10", "r10"}));
  ds->First();
  Application->ProcessMessages();
  EXPECT_EQ(grid->GetRow(), 1);
  EXPECT_EQ(Texts()[2], "1");
}

TEST_F(DBGridTest, KeyboardMovesTheDatasetAndTheSelectedColumn) {
  std::vector<std::string> events;
  // The handlers log the selected index at the moment they run, which shows that the exit event
  // fires before the index changes and the enter event after it.
  grid->OnColEnter = TNotifyEvent([&](TObject*) { events.push_back("enter " + std::to_string(grid->GetSelectedIndex())); });
  grid->OnColExit = TNotifyEvent([&](TObject*) { events.push_back("exit " + std::to_string(grid->GetSelectedIndex())); });
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(grid->GetRow(), 2);
  // From record 2 a page of four rows lands on record 6.
  ui::PressKey(VK_NEXT);
  EXPECT_EQ(Id(), 6) << "a page is the rows shown";
  ui::PressKey(VK_END, TShiftState{ssCtrl});
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(grid->GetRow(), 4);
  ui::PressKey(VK_UP);
  EXPECT_EQ(Id(), 9);
  ui::PressKey(VK_HOME, TShiftState{ssCtrl});
  EXPECT_EQ(Id(), 1);
  ui::PressKey(VK_RIGHT);
  EXPECT_EQ(grid->GetSelectedIndex(), 1);
  ui::PressKey(VK_RIGHT);
  EXPECT_EQ(grid->GetSelectedIndex(), 1) << "the last column stays";
  ui::PressKey(VK_LEFT);
  EXPECT_EQ(grid->GetSelectedIndex(), 0);
  // Four entries for three key presses: the Right key on the last column changed nothing and fired
  // neither event.
  EXPECT_EQ(events, (std::vector<std::string>{"exit 0", "enter 1", "exit 1", "enter 0"}));
  // Tab wraps to the next record's first column.
  ui::PressKey(VK_TAB);
  // The first Tab goes from column 0 to column 1 of record 1; this one runs past the last column
  // and so moves to record 2.
  ui::PressKey(VK_TAB);
  EXPECT_EQ(grid->GetSelectedIndex(), 0);
  EXPECT_EQ(Id(), 2);
  // The wheel moves one record.
  ui::InputMouseWheel(grid->ClientToScreen({50, 50}), -WHEEL_DELTA);
  Application->ProcessMessages();
  // A negative delta turns the wheel towards the user, which moves down, here from record 2 to 3.
  EXPECT_EQ(Id(), 3);
}

TEST_F(DBGridTest, DownPastTheLastRecordAppendsAndUpDropsTheBlankRecord) {
  ds->Last();
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(ds->GetState(), dsInsert);
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(ds->GetState(), dsInsert) << "a blank new record at the end stays";
  // Leaving the untouched new record cancels it instead of posting an empty row, so the count is
  // still 10 and the cursor is back on the last record.
  ui::PressKey(VK_UP);
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 10);
  EXPECT_EQ(Id(), 10);
  // Still on record 10, the same key that appended before must now leave the dataset browsing.
  grid->SetReadOnly(true);
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(ds->GetState(), dsBrowse) << "a read-only grid never appends";
}

TEST_F(DBGridTest, TypingEditsTheFieldAndMovingPostsIt) {
  ui::PressKey(VK_RIGHT);  // the name column
  // The first character opens the editor and replaces the old value "r1", so the editor holds "x"
  // and not "r1x".
  ui::TypeChar('x');
  EXPECT_EQ(ds->GetState(), dsEdit);
  ASSERT_TRUE(grid->GetInplaceEditor() && grid->GetInplaceEditor()->GetVisible());
  EXPECT_EQ(grid->GetInplaceEditor()->GetText(), "x");
  EXPECT_EQ(grid->GetInplaceEditor()->GetBoundsRect(), grid->CellRect(2, 1));
  ui::TypeChar('y');
  // Painting while editing shows the other records and posts nothing.
  auto texts = Texts();
  EXPECT_EQ(ds->GetState(), dsEdit);
  // Two captions, then two cells of the first record, put the id of the second record at index 4.
  // It shows that painting reads other records while the current one is being edited.
  EXPECT_EQ(texts[4], "2");
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(Id(), 2);
  // The Down key moved on to record 2, so the test has to return to the edited record to see what
  // was posted.
  ds->First();
  EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "xy");
  EXPECT_EQ(ds->RecordCount(), 10);
}

TEST_F(DBGridTest, EnterWritesTheTextAndEscapeUndoesThenCancels) {
  ui::PressKey(VK_RIGHT);
  ui::TypeChar('q');
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "q") << "Enter writes the field";
  EXPECT_EQ(ds->GetState(), dsEdit) << "but does not post";
  // Enter has already moved the text into the field, so no typed text is pending and a single
  // Escape rolls the record back to "r1".
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(ds->GetState(), dsBrowse) << "Escape with nothing pending cancels the record";
  EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "r1");

  // Here the text is still in the editor when Escape comes, so undoing takes two steps: one for
  // the editor, one for the record.
  ui::TypeChar('z');
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(ds->GetState(), dsEdit) << "the first Escape only drops the typed text";
  EXPECT_FALSE(grid->GetInplaceEditor()->GetVisible());
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "r1");
}

TEST_F(DBGridTest, APickListColumnDropsItsListAndTheChosenTextGoesIntoTheField) {
  // Adding a column by hand replaces the default ones, so id is added too. That keeps name in grid
  // column 2, behind the indicator.
  grid->GetColumns()->Add()->SetFieldName("id");
  TColumn* name = grid->GetColumns()->Add();
  name->SetFieldName("name");
  name->GetPickList()->SetText("Sparta\nSlavia\nBanik\n");
  ui::PressKey(VK_RIGHT);
  ui::PressKey(VK_F2);
  auto* ed = dynamic_cast<TInplaceEditList*>(grid->GetInplaceEditor());
  ASSERT_TRUE(ed && ed->GetVisible());
  EXPECT_EQ(ed->EditStyle, esPickList);
  // The button sits right of the text.
  EXPECT_EQ(ed->GetClientWidth(), grid->CellRect(2, 1).Width() - ed->ButtonWidth());
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(ed->GetListVisible());
  EXPECT_EQ(ed->GetPickList()->GetCount(), 3);
  // The field's "r1" is not in the list, so no entry is chosen when it opens: the first Down takes
  // "Sparta", the second "Slavia".
  ui::PressKey(VK_DOWN);
  ui::PressKey(VK_DOWN);
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_FALSE(ed->GetListVisible());
  EXPECT_EQ(ed->GetText(), "Slavia");
  // Choosing an entry puts the dataset into edit state, but the record is not posted until the
  // grid moves on.
  EXPECT_EQ(ds->GetState(), dsEdit);
  // A click on the button opens it, a click on a row takes that row.
  ui::Click(ed, ed->GetClientWidth() + 4, 5);
  ASSERT_TRUE(ed->GetListVisible());
  // Two item heights plus 3 pixels falls inside the third row, index 2, which is "Banik".
  ui::Click(ed->GetPickList(), 10, 2 * ed->GetPickList()->GetItemHeight() + 3);
  EXPECT_EQ(ed->GetText(), "Banik");
  ui::PressKey(VK_DOWN);  // closed: the grid moves on and posts
  EXPECT_EQ(ds->GetState(), dsBrowse);
  ds->First();
  EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "Banik");
  // Escape closes the list and keeps the text.
  ui::PressKey(VK_F2);
  ui::PressKey(VK_F4);
  ASSERT_TRUE(ed->GetListVisible());
  ui::PressKey(VK_DOWN);
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_FALSE(ed->GetListVisible());
}

TEST_F(DBGridTest, NoEditingWithoutAutoEditReadOnlyOrDgEditing) {
  src->AutoEdit = false;
  ui::TypeChar('x');
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 1);
  // Switched back on so that the missing dgEditing option alone accounts for the next refusal.
  src->AutoEdit = true;
  grid->SetDBOptions(grid->GetDBOptions() - TDBGridOptions{dgEditing});
  ui::TypeChar('5');
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_FALSE(grid->GetEditorMode());
}

TEST_F(DBGridTest, ClicksMoveToTheRecordAndFireCellAndTitleClicks) {
  std::vector<std::string> clicks;
  grid->OnCellClick = TDBGridClickEvent([&](TColumn* c) { clicks.push_back("cell " + c->GetFieldName()); });
  grid->OnTitleClick = TDBGridClickEvent([&](TColumn* c) { clicks.push_back("title " + c->GetFieldName()); });
  // The helpers count data columns and rows from 0, leaving out the indicator and the title: row 2
  // is record 3 and column 1 is name.
  ClickAt(ColX(1), RowY(2));
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(grid->GetSelectedIndex(), 1);
  ClickAt(ColX(0), titleH / 2);
  EXPECT_EQ(Id(), 3) << "a title click moves no record";
  ClickAt(5, RowY(0));  // the indicator of the first row
  EXPECT_EQ(Id(), 1);
  // Three clicks but two entries: the click on the indicator moved to its record without firing
  // the cell event.
  EXPECT_EQ(clicks, (std::vector<std::string>{"cell name", "title id"}));
}

TEST_F(DBGridTest, DraggingATitleBorderResizesTheColumnAndKeepsItOverLayouts) {
  TRect r = grid->CellRect(1, 0);
  const Integer border = r.Right;
  ui::HeadlessBackend()->Advance(2000);
  ui::MouseDown(grid, border, titleH / 2);
  ui::MouseMove(grid, border + 25, titleH / 2);
  ui::MouseUp(grid, border + 25, titleH / 2);
  const Integer want = r.Width() + 25;
  EXPECT_EQ(grid->GetColWidths(1), want);
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), want);
  // The drag marks the width as assigned to the column. That mark separates it from a default
  // width, and the reopened dataset below gets the dragged width back.
  EXPECT_TRUE(grid->GetColumns()->GetItem(0)->GetAssignedValues().Contains(cvWidth));
  ds->Close();
  ds->Open();
  Application->ProcessMessages();
  EXPECT_EQ(grid->GetColWidths(1), want) << "the default columns are rebuilt with the width";
  // The indicator's border sizes nothing.
  ui::HeadlessBackend()->Advance(2000);
  ui::MouseDown(grid, IndicatorWidth, titleH / 2);
  ui::MouseMove(grid, IndicatorWidth + 30, titleH / 2);
  ui::MouseUp(grid, IndicatorWidth + 30, titleH / 2);
  EXPECT_EQ(grid->GetColWidths(0), IndicatorWidth);
}

TEST_F(DBGridTest, OnDrawColumnCellCanRecolourAndCallTheDefaultDrawing) {
  grid->OnDrawColumnCell = TDrawColumnCellEvent(
      [&](TObject*, const TRect& R, Integer DataCol, TColumn* Column, TGridDrawState State) {
        if (Column->GetFieldName() != "name") return;
        // While a row is painted the dataset's fields give that row's record, not the current one,
        // so the id read here belongs to the cell being drawn. Odd ids become green and even ones
        // red.
        grid->GetCanvas()->GetFont()->SetColor(ds->FieldByName("id")->GetAsInteger() % 2 ? clGreen : clRed);
        grid->DefaultDrawColumnCell(R, DataCol, Column, State);
      });
  Paint();
  std::vector<std::string> last;
  // Keeps the name cells: the captions and the numbers do not start with 'r'. The colour suffix is
  // added for the two colours the handler sets, so text from the default drawing stays without
  // one.
  for (auto& c : rec.CallsOf("ExtTextOut"))
    if (c.Text.size() > 1 && c.Text[0] == 'r') last.push_back(c.Text + (c.TextColor == RGB(0, 0x80, 0) ? " green" : c.TextColor == RGB(0xFF, 0, 0) ? " red" : ""));
  // Each name cell is drawn twice: by the default drawing, then by the handler.
  EXPECT_EQ(last, (std::vector<std::string>{"r1", "r1 green", "r2", "r2 red", "r3", "r3 green", "r4", "r4 red"}));
}

TEST_F(DBGridTest, CustomisedColumnsKeepTheirOrderTitlesAndHiddenColumns) {
  grid->GetColumns()->BeginUpdate();
  TColumn* name = grid->GetColumns()->Add();
  name->SetFieldName("name");
  name->GetTitle()->SetCaption("Jmeno");
  name->SetWidth(80);
  // A column whose field does not exist is kept: its field is null, its title falls back to the
  // field name and its cells are painted empty.
  TColumn* missing = grid->GetColumns()->Add();
  missing->SetFieldName("nothing");
  TColumn* id = grid->GetColumns()->Add();
  id->SetFieldName("id");
  id->SetVisible(false);
  grid->GetColumns()->EndUpdate();
  // Adding columns replaced the default ones.
  EXPECT_EQ(grid->GetColumns()->GetState(), csCustomized);
  ASSERT_EQ(grid->GetColumns()->GetCount(), 3);
  // The hidden column still counts: the indicator plus three columns. It shows in the width of -1
  // and in the missing texts, not in the column count.
  EXPECT_EQ(grid->GetColCount(), 4);
  EXPECT_EQ(grid->GetColWidths(1), 80);
  EXPECT_EQ(grid->GetColWidths(3), -1) << "a hidden column";
  EXPECT_EQ(missing->GetField(), nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Jmeno", "nothing", "r1", "", "r2", "", "r3", "", "r4", ""}));
  // Going back to the default state drops the customised columns and builds one for each of the
  // two fields.
  grid->GetColumns()->SetState(csDefault);
  EXPECT_EQ(grid->GetColumns()->GetCount(), 2);
}

TEST_F(DBGridTest, MultiSelectKeepsBookmarksOfTheClickedRows) {
  grid->SetDBOptions(grid->GetDBOptions() + TDBGridOptions{dgMultiSelect});
  ClickAt(5, RowY(1));
  ClickAt(5, RowY(3), TShiftState{ssCtrl});
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 2);
  // A second Ctrl+click on record 2 takes it out of the selection but leaves it current, so the
  // current row is not a selected one.
  ClickAt(5, RowY(1), TShiftState{ssCtrl});
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 1);
  EXPECT_FALSE(grid->GetSelectedRows()->GetCurrentRowSelected());
  // Repaints so that GlyphRows sees the new selection; record 2 is on row 2 and record 4 on row 4.
  Paint();
  EXPECT_EQ(GlyphRows("Polygon"), (std::vector<Integer>{2})) << "the arrow on the current record";
  EXPECT_EQ(GlyphRows("Ellipse"), (std::vector<Integer>{4})) << "a dot on the other selected record";
  ds->GotoBookmark(grid->GetSelectedRows()->Items(0));
  EXPECT_EQ(Id(), 4);
  // Shift+Down selects as it goes.
  ui::PressKey(VK_UP, TShiftState{ssShift});
  // The key pressed is Up: from record 4 it goes to record 3 and adds it, which makes two.
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 2);
  ui::PressKey(VK_UP);
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 0) << "a plain move clears the selection";
}

TEST_F(DBGridTest, CtrlDeleteAsksAndDeletes) {
  std::vector<std::string> asked;
  // The request is logged before the size is tested, so the first question is answered with Cancel
  // and the later ones with OK. The lambda refers to a local vector, which is why TearDown removes
  // the responder.
  ui::SetDialogResponder([&](const ui::TDialogRequest& r) {
    asked.push_back(r.Text);
    return asked.size() == 1 ? mrCancel : mrOk;
  });
  ui::PressKey(VK_DELETE, TShiftState{ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 10);
  ui::PressKey(VK_DELETE, TShiftState{ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 9);
  // After record 1 is deleted the cursor stands on the record that followed it.
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"Delete record?", "Delete record?"}));
}

// A form resource with a dataset, a source and a grid with its columns.
class TGridForm : public TForm {
  VELTO_CLASS(TGridForm, TForm)
 public:
  using TForm::TForm;
  // Filled in by the form reader when the form is created from its resource; null until then.
  TDBGrid* Grid1 = nullptr;
  TVectorDataSet* Data = nullptr;
  std::vector<std::string> Clicked;
  void Grid1CellClick(TColumn* Column) { Clicked.push_back(Column->GetFieldName()); }
  // Publishes members under the names the resource uses: the objects Grid1 and Data are stored in
  // the fields, and the OnCellClick entry finds its handler by name. A name changed here has to
  // change in the resource text too.
  static void DescribeClass(TClassBuilder<TGridForm>& c) {
    c.Field("Grid1", &TGridForm::Grid1);
    c.Field("Data", &TGridForm::Data);
    c.Method("Grid1CellClick", &TGridForm::Grid1CellClick);
  }
};

// The options leave out dgEditing, which the test checks. The columns name their fields as text,
// and the dataset has no field definitions in the resource, so the columns exist before the fields
// they refer to.
const char* kGridForm = R"(object GridForm: TGridForm
  Left = 0
  Top = 0
  ClientHeight = 300
  ClientWidth = 400
  object Data: TVectorDataSet
  end
  object Source: TDataSource
    DataSet = Data
  end
  object Grid1: TDBGrid
    Left = 8
    Top = 8
    Width = 380
    Height = 200
    DataSource = Source
    Options = [dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit]
    ReadOnly = True
    TitleFont.Style = [fsBold]
    OnCellClick = Grid1CellClick
    Columns = <
      item
        Expanded = False
        FieldName = 'goly'
        Title.Caption = 'skore'
        Width = 50
        Visible = True
      end
      item
        Alignment = taRightJustify
        FieldName = 'tym'
        Width = 120
      end>
  end
end
)";

TEST(DBGridResource, AFormResourceBuildsTheGridWithItsColumns) {
  ui::UseHeadlessBackend();
  // Registration has to precede the creation of the form, because the reader looks up the classes
  // named in the resource.
  db::RegisterDbClasses();
  RegisterDBGridClasses();
  RegisterFormResource("TGridForm", kGridForm);
  auto* f = TCustomForm::Create<TGridForm>(nullptr);
  ASSERT_NE(f->Grid1, nullptr);
  TDBGrid* g = f->Grid1;
  EXPECT_TRUE(g->GetReadOnly());
  EXPECT_FALSE(g->GetDBOptions().Contains(dgEditing));
  EXPECT_TRUE(g->GetTitleFont()->GetStyle().Contains(fsBold));
  ASSERT_EQ(g->GetColumns()->GetCount(), 2);
  EXPECT_EQ(g->GetColumns()->GetState(), csCustomized);
  EXPECT_EQ(g->GetColumns()->GetItem(0)->GetTitle()->GetCaption(), "skore");
  EXPECT_EQ(g->GetColumns()->GetItem(1)->GetAlignment(), taRightJustify);
  EXPECT_TRUE(g->GetColumns()->GetItem(0)->GetTitle()->GetFont()->GetStyle().Contains(fsBold))
      << "titles follow the title font";
  // The fields are defined in the opposite order to the grid's columns, so a column that took its
  // field by position instead of by name would show up in the click check.
  f->Data->GetFieldDefs()->Add("tym", ftString, 30);
  f->Data->GetFieldDefs()->Add("goly", ftString, 10);
  f->Data->Open();
  f->Data->AppendRecord({Variant("Sparta"), Variant("12:7")});
  f->Data->First();
  f->Show();
  Application->ProcessMessages();
  // Grid column 0 is the indicator, so the resource's two columns are 1 and 2.
  EXPECT_EQ(g->GetColWidths(1), 50);
  EXPECT_EQ(g->GetColWidths(2), 120);
  ui::HeadlessBackend()->Advance(2000);
  // Column 2 in row 1 is the second resource column, "tym", on the single record.
  TRect cell = g->CellRect(2, 1);
  ui::Click(g, cell.Left + 5, cell.Top + 3);
  EXPECT_EQ(f->Clicked, (std::vector<std::string>{"tym"}));
  // The form was created without an owner, so the test has to delete it.
  delete f;
}

}  // namespace
