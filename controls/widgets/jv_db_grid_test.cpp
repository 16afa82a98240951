/*
 * Tests the grid from outside on a headless backend: clicks, keys and characters go in as
 * synthetic input, and results are read from the dataset, the grid's properties or the drawing
 * calls recorded by Paint. One fixture puts the grid over ten rows, another builds a form around a
 * single Boolean field, and the resource test creates its form from text. Two ways of counting
 * meet here. CellRect and ColCount include the indicator column and the title row, while ColX and
 * RowY count data columns and data rows from zero.
 */
#include "controls/widgets/jv_db_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/memory_app_storage_test_util.h"
#include "controls/widgets/jv_dbgrid_export.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid_test_fixture.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"

namespace {

// A form whose members are filled from the resource text. The names given in DescribeClass have to
// match the object names there, or the pointers stay null.
class TGridResForm : public TForm {
  VELTO_CLASS(TGridResForm, TForm)
 public:
  using TForm::TForm;
  TJvDBGrid* Grid1 = nullptr;
  TJvDBGridHTMLExport* Export1 = nullptr;
  static void DescribeClass(TClassBuilder<TGridResForm>& c) {
    c.Field("Grid1", &TGridResForm::Grid1);
    c.Field("Export1", &TGridResForm::Export1);
  }
};

// Reads a grid and its exporter from form text, where the two alternating colour properties are
// written as Booleans. True becomes the fixed grey 0xCCCCCC and False becomes clNone.
TEST(JvDBGridResource, FormResourceCreatesGridAndExporterAndReadsLegacyColours) {
  ui::UseHeadlessBackend();
  RegisterJvDBGridClasses();
  RegisterClass(TGridResForm::StaticClass());
  RegisterFormResource("TGridResForm", R"(object GridResForm: TGridResForm
  Left = 0
  Top = 0
  ClientHeight = 300
  ClientWidth = 400
  object Grid1: TJvDBGrid
    Left = 0
    Top = 0
    Width = 300
    Height = 200
    TitleButtons = True
    AutoSizeColumnIndex = 8
    AlternRowColor = True
    AlternRowFontColor = False
  end
  object Export1: TJvDBGridHTMLExport
    Grid = Grid1
    FileName = 'export.html'
  end
end
)");
  // The classes and the resource text have to be registered before this call, which looks them up
  // to build the form.
  auto* form = TCustomForm::Create<TGridResForm>(nullptr);
  ASSERT_NE(form->Grid1, nullptr);
  EXPECT_TRUE(form->Grid1->GetTitleButtons());
  // The index is kept as written although the grid has no column 8; whether it applies is decided
  // when the columns are fitted.
  EXPECT_EQ(form->Grid1->GetAutoSizeColumnIndex(), 8);
  EXPECT_EQ(form->Grid1->GetAlternateRowColor(), TColor(0xCCCCCC));
  EXPECT_EQ(form->Grid1->GetAlternateRowFontColor(), clNone);
  ASSERT_NE(form->Export1, nullptr);
  // The exporter names its grid in the text, and the reader turns that name into a pointer to the
  // object created on the same form.
  EXPECT_EQ(form->Export1->GetGrid(), form->Grid1);
  EXPECT_EQ(form->Export1->GetFileName(), "export.html");
  delete form;
}

// The extended grid over the ten-row fixture.
class JvDBGridTest : public TTenRowGridFixture<TJvDBGrid> {
 protected:
  // The background filled under the cell (data column, grid row) and the
  // colour of the text drawn in it.
  COLORREF FillOf(Integer DataCol, Integer Row) {
    // Column 0 of the grid is the indicator, so data column 1 is grid column 2. Row is a grid row
    // already, with the titles in row 0.
    const TRect cell = grid->CellRect(DataCol + 1, Row);
    // A COLORREF from RGB has a zero high byte, so this start value cannot equal a real colour and
    // shows that nothing was filled. Later fills overwrite earlier ones, as they do on screen.
    COLORREF last = 0xFFFFFFFF;
    for (auto& c : rec.CallsOf("FillRect"))
      if (c.Rect.Left == cell.Left && c.Rect.Top == cell.Top) last = c.Color;
    return last;
  }
  COLORREF TextColorOf(const std::string& Text) {
    // The last drawing of the text wins.
    COLORREF last = 0xFFFFFFFF;
    for (auto& c : rec.CallsOf("ExtTextOut"))
      if (c.Text == Text) last = c.TextColor;
    return last;
  }
};

// Multi-selection is kept by the grid itself: its own GetDBOptions reports dgMultiSelect, while
// the platform's option set never receives it. Calls qualified with TCustomDBGrid read the
// platform's side.
TEST_F(JvDBGridTest, DefaultsAndMultiSelectCarriedOutsideThePlatformOptions) {
  EXPECT_EQ(grid->GetDBOptions(), (TDBGridOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                                                  dgRowLines, dgConfirmDelete, dgCancelOnExit}));
  EXPECT_TRUE(grid->GetDefaultDrawing());
  EXPECT_FALSE(grid->TCustomDBGrid::GetDefaultDrawing()) << "the platform's text drawing stays off";
  EXPECT_FALSE(grid->GetTitleButtons());
  EXPECT_EQ(grid->GetAlternateRowColor(), clNone);
  EXPECT_EQ(grid->GetAutoSizeColumnIndex(), -1);
  EXPECT_EQ(grid->GetSelectColumnsDialogStrings()->Caption, "Select columns");
  EXPECT_EQ(grid->GetSelectColumnsDialogStrings()->NoSelectionWarning, "At least one column must be visible!");
  EXPECT_EQ(grid->GetHintColor(), Application->HintColor);
  grid->SetDBOptions(grid->GetDBOptions() + TDBGridOptions{dgMultiSelect});
  EXPECT_TRUE(grid->GetMultiSelect());
  EXPECT_TRUE(grid->GetDBOptions().Contains(dgMultiSelect));
  EXPECT_FALSE(grid->TCustomDBGrid::GetDBOptions().Contains(dgMultiSelect));
}

// The even grid rows take the alternate colours. Row 2 shows record "r2", since the title takes
// row 0 and the records start at row 1.
TEST_F(JvDBGridTest, AlternateRowColoursStripeEverySecondDataRow) {
  const COLORREF window = ColorToRGB(grid->GetColor());
  Paint();
  for (Integer row = 1; row <= 4; ++row) EXPECT_EQ(FillOf(1, row), window) << "both clNone: row " << row;

  grid->SetAlternateRowColor(clYellow);
  grid->SetAlternateRowFontColor(clRed);
  Paint();
  EXPECT_EQ(FillOf(1, 2), ColorToRGB(clYellow));
  EXPECT_EQ(FillOf(1, 4), ColorToRGB(clYellow));
  EXPECT_EQ(FillOf(1, 3), window);
  EXPECT_EQ(TextColorOf("r2"), ColorToRGB(clRed));
  EXPECT_EQ(TextColorOf("r3"), ColorToRGB(clWindowText));

  // An alternate colour equal to the grid's own gives no visible stripe, yet the alternate font
  // colour still has to apply to the row.
  grid->SetAlternateRowColor(grid->GetColor());
  Paint();
  EXPECT_EQ(FillOf(1, 2), window) << "equal to Color: only the font alternates";
  EXPECT_EQ(TextColorOf("r2"), ColorToRGB(clRed));
}

TEST_F(JvDBGridTest, DrawColumnCellHandlerRecoloursTheTextOverTheSameBackground) {
  grid->OnDrawColumnCell = [this](TObject*, const TRect& R, Integer DataCol, TColumn* Column, TGridDrawState S) {
    // While a cell is drawn the dataset stands on that row's record, so the handler can pick the
    // row by its field value.
    if (ds->FieldByName("id")->GetAsInteger() == 3) grid->GetCanvas()->GetFont()->SetColor(clGreen);
    grid->DefaultDrawColumnCell(R, DataCol, Column, S);
  };
  grid->SetAlternateRowColor(clAqua);
  Paint();
  EXPECT_EQ(TextColorOf("r3"), ColorToRGB(clGreen));
  // The next row is back to the normal text colour, so a font colour set by the handler must not
  // carry over to later cells.
  EXPECT_EQ(TextColorOf("r4"), ColorToRGB(clWindowText));
  COLORREF lastFill = 0;
  const TRect cell = grid->CellRect(2, 4);
  // The background is taken from the text call itself, because text drawn opaquely in another
  // colour would cover the stripe.
  for (auto& c : rec.CallsOf("ExtTextOut"))
    if (c.Text == "r4") lastFill = c.BkColor;
  (void)cell;
  EXPECT_EQ(lastFill, ColorToRGB(clAqua)) << "the handler's text keeps the stripe";
}

// Clicking one title again flips its marker: up, down, up. Moving to another title starts at up
// again, whatever the old one showed. The dataset is never sorted; the grid only keeps the field
// and the marker.
TEST_F(JvDBGridTest, TitleButtonsMoveAndFlipTheSortMarkerWithoutReordering) {
  grid->SetTitleButtons(true);
  std::vector<Integer> clicked;
  grid->OnTitleBtnClick = [&](TObject*, Integer ACol, TField*) { clicked.push_back(ACol); };
  ClickAt(ColX(1), titleH / 2);
  EXPECT_EQ(grid->GetSortedField(), "name");
  EXPECT_EQ(grid->GetSortMarker(), smUp);
  ClickAt(ColX(1), titleH / 2);
  EXPECT_EQ(grid->GetSortMarker(), smDown);
  ClickAt(ColX(1), titleH / 2);
  EXPECT_EQ(grid->GetSortMarker(), smUp);
  ClickAt(ColX(0), titleH / 2);
  EXPECT_EQ(grid->GetSortedField(), "id");
  EXPECT_EQ(grid->GetSortMarker(), smUp);
  // The handler gets data column numbers without the indicator, hence 1 for "name" and 0 for "id".
  EXPECT_EQ(clicked, (std::vector<Integer>{1, 1, 1, 0}));
  ds->First();
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 1) << "rows keep their order";

  // The marker is drawn inside the sorted column's title only.
  Paint();
  // Grid columns 1 and 2 are "id" and "name". The last click sorted by "id", so the marker has to
  // lie in t0.
  const TRect t0 = grid->CellRect(1, 0), t1 = grid->CellRect(2, 0);
  Integer in0 = 0, in1 = 0;
  // The marker bitmap goes on with its transparent colour left out: the
  // last of its two transfers paints it in.
  for (auto& c : rec.CallsOf("StretchBlt")) {
    // Counting only this transfer makes one drawn marker count once instead of twice.
    if (c.Flags != SRCPAINT) continue;
    const Integer x = c.Rect.Left, y = c.Rect.Top;
    if (y < t0.Bottom && x >= t0.Left && x < t0.Right) ++in0;
    if (y < t1.Bottom && x >= t1.Left && x < t1.Right) ++in1;
  }
  EXPECT_EQ(in0, 1);
  EXPECT_EQ(in1, 0);
}

TEST_F(JvDBGridTest, RefusedTitleButtonBeepsAndDoesNotSort) {
  grid->SetTitleButtons(true);
  grid->OnCheckButton = [](TObject*, Integer, TField*, bool& Enabled) { Enabled = false; };
  // The beep counter runs on through the process, so the test compares it with its value before
  // the click.
  const int beeps = ui::BeepCount();
  ClickAt(ColX(1), titleH / 2);
  EXPECT_EQ(grid->GetSortMarker(), smNone);
  EXPECT_EQ(ui::BeepCount(), beeps + 1);
}

TEST_F(JvDBGridTest, WithoutTitleButtonsATitleClickOnlyFiresOnTitleClick) {
  int titleClicks = 0;
  grid->OnTitleClick = [&](TColumn*) { ++titleClicks; };
  ClickAt(ColX(1), titleH / 2);
  EXPECT_EQ(titleClicks, 1);
  EXPECT_EQ(grid->GetSortMarker(), smNone);
  EXPECT_EQ(grid->GetSortedField(), "");
}

// Ctrl+click on rows 1 and 3 selects two, and a second Ctrl+click on row 3 takes it out again. A
// plain click drops what was selected and takes its own row.
TEST_F(JvDBGridTest, CtrlClickTogglesRowsAndAPlainClickSelectsOnlyTheClickedRow) {
  grid->SetMultiSelect(true);
  ClickAt(ColX(1), RowY(1), TShiftState{ssCtrl});
  ClickAt(ColX(1), RowY(3), TShiftState{ssCtrl});
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 2);
  ClickAt(ColX(1), RowY(3), TShiftState{ssCtrl});
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 1);
  ClickAt(ColX(1), RowY(2));
  ASSERT_EQ(grid->GetSelectedRows()->Count(), 1);
  EXPECT_TRUE(grid->GetSelectedRows()->GetCurrentRowSelected());
  // RowY counts from zero and the ids from one, so RowY(2) is the record with id 3.
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 3);
  // Turning multi-selection off has to empty the selection too, or rows would stay selected with
  // no way to toggle them.
  grid->SetMultiSelect(false);
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 0);
}

// Walks through the meanings of the index: a column number makes that column fill the rest, -2
// makes the last one fill it, and -1 scales all columns. An index beyond the columns leaves the
// widths alone.
TEST_F(JvDBGridTest, ColumnFittingByIndex) {
  // The width the two data columns have to share once the indicator and the grid lines are taken
  // off.
  const Integer avail = grid->GetClientWidth() - 11 - 2 * grid->GetGridLineWidth();
  grid->SetAutoSizeColumnIndex(8);
  const Integer w0 = grid->GetColumns()->GetItem(0)->GetWidth(), w1 = grid->GetColumns()->GetItem(1)->GetWidth();
  EXPECT_EQ(grid->GetColumns()->GetItem(1)->GetWidth(), w1) << "AutoSizeColumns off: nothing changes";
  grid->SetAutoSizeColumns(true);
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), w0) << "index beyond the columns: nothing changes";
  EXPECT_EQ(grid->GetColumns()->GetItem(1)->GetWidth(), w1);
  grid->SetAutoSizeColumnIndex(-2);
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), w0);
  EXPECT_EQ(grid->GetColumns()->GetItem(1)->GetWidth(), avail - w0) << "the last column fills";
  grid->SetAutoSizeColumnIndex(0);
  // Column 1 now holds avail - w0, so what is left for column 0 is w0 again.
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), avail - (avail - w0));
  grid->SetAutoSizeColumns(false);
  grid->GetColumns()->GetItem(0)->SetWidth(30);
  grid->GetColumns()->GetItem(1)->SetWidth(90);
  grid->SetAutoSizeColumnIndex(-1);
  grid->SetAutoSizeColumns(true);
  const Integer a = grid->GetColumns()->GetItem(0)->GetWidth(), b = grid->GetColumns()->GetItem(1)->GetWidth();
  EXPECT_EQ(a + b, avail);
  // The widths 30 and 90 are in the ratio 1 to 3, so column 0 gets a quarter of the space. The
  // tolerance of 1 allows for rounding to whole pixels.
  EXPECT_NEAR(a, avail / 4, 1) << "scaled in proportion";
}

TEST_F(JvDBGridTest, MinAndMaxColumnWidthBoundTheColumns) {
  grid->GetColumns()->GetItem(0)->SetWidth(20);
  grid->GetColumns()->GetItem(1)->SetWidth(200);
  // The limits act on columns that already exist: 20 is raised to 40 and 200 is cut to 120.
  grid->SetMinColumnWidth(40);
  grid->SetMaxColumnWidth(120);
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), 40);
  EXPECT_EQ(grid->GetColumns()->GetItem(1)->GetWidth(), 120);
}

TEST_F(JvDBGridTest, KeysMoveSelectAppendAndDelete) {
  grid->SetMultiSelect(true);
  // Messages are processed after each key, so that work the grid has posted is done before the
  // next check.
  auto key = [&](Word K, TShiftState S = {}) {
    ui::PressKey(K, S);
    Application->ProcessMessages();
  };
  // The first Shift+Down selects the row being left as well as the one reached, so two presses
  // give three rows.
  key(VK_DOWN, TShiftState{ssShift});
  key(VK_DOWN, TShiftState{ssShift});
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 3) << "rows 1..3";
  key(VK_UP, TShiftState{ssShift});
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 2) << "moving back unselects the row left";
  key(VK_DOWN);
  EXPECT_EQ(grid->GetSelectedRows()->Count(), 0);

  std::vector<std::string> asked;
  ui::SetDialogResponder([&](const ui::TDialogRequest& R) {
    asked.push_back(R.Text);
    // The text is stored before the size is tested, so the first question gets No and later ones
    // get Yes.
    return asked.size() == 1 ? mrNo : mrYes;
  });
  key(VK_DELETE, TShiftState{ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 10) << "No refuses";
  key(VK_DELETE, TShiftState{ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 9);
  // The responder refers to the local vector, so it is removed before that goes out of scope.
  ui::SetDialogResponder(nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Delete record?");

  // Down on the last record is the only move that can append, so the cursor has to stand there for
  // both settings.
  ds->Last();
  grid->SetAutoAppend(false);
  key(VK_DOWN);
  EXPECT_EQ(ds->GetState(), dsBrowse) << "AutoAppend off: no new record";
  grid->SetAutoAppend(true);
  key(VK_DOWN);
  EXPECT_EQ(ds->GetState(), dsInsert);
}

TEST_F(JvDBGridTest, WheelMovesByOneOrByAPageWithCtrlAndKeepsPendingEdits) {
  grid->DoMouseWheelDown(TShiftState{}, TPoint{0, 0});
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 2);
  grid->DoMouseWheelDown(TShiftState{ssCtrl}, TPoint{0, 0});
  // A page is one row less than the visible rows: with 5 visible, record 2 leads to record 6, and
  // the wheel back returns to 2.
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 2 + grid->GetVisibleRowCount() - 1);
  grid->DoMouseWheelUp(TShiftState{ssCtrl}, TPoint{0, 0});
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 2);
  // Leaves an edit open on record 2. The wheel moves to record 1, which must post the edit and not
  // cancel it; stepping back to record 2 then reads the new text.
  ds->Edit();
  ds->FieldByName("name")->SetAsString("changed");
  grid->DoMouseWheelUp(TShiftState{}, TPoint{0, 0});
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 1);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "changed") << "the edit was posted";
}

TEST_F(JvDBGridTest, TitleAndCellHints) {
  THintInfo hi;
  hi.CursorPos = TPoint{ColX(1), titleH / 2};
  grid->SetShowTitleHint(true);
  grid->HintShow(hi);
  EXPECT_EQ(hi.HintStr, "name");
  EXPECT_GE(hi.HideTimeout, 4 * 250);
  grid->SetShowTitleHint(false);
  grid->SetShowCellHint(true);
  // A fresh THintInfo for each request keeps the text of the previous hint from passing as the new
  // result.
  hi = THintInfo{};
  hi.CursorPos = TPoint{ColX(1), RowY(0)};
  grid->HintShow(hi);
  EXPECT_EQ(hi.HintStr, "") << "a text that fits needs no hint";
  // Eight pixels are too narrow for "r1", so the cell now has cut-off text to show in a hint.
  grid->GetColumns()->GetItem(1)->SetWidth(8);
  hi = THintInfo{};
  hi.CursorPos = TPoint{ColX(1), RowY(0)};
  grid->HintShow(hi);
  EXPECT_EQ(hi.HintStr, "r1");
}

TEST_F(JvDBGridTest, ColumnLayoutRoundTripsThroughThePlacementStorage) {
  grid->SetName("Results");
  testing_support::TMemoryStorage st(form);
  TJvFormPlacement placement(form);
  placement.SetAppStorage(&st);
  grid->SetIniStorage(&placement);
  TDBGridColumns* cols = grid->GetColumns();
  cols->Clear();
  // Field names are repeated on purpose: "name" sits at index 1 and 3, and "id" at 0, 2 and 4. The
  // storage key is built from the field name, so equal names collide.
  for (const char* f : {"id", "name", "id", "name", "id"}) cols->Add()->SetFieldName(f);
  ASSERT_EQ(cols->GetState(), csCustomized);
  // This width belongs to the first "name" column and is not the one found in storage, because
  // column 3 is written later under the same key.
  cols->GetItem(1)->SetWidth(77);
  grid->SaveLayout();
  const AnsiString section = grid->LayoutSection();
  EXPECT_EQ(st.Get(TJvCustomAppStorage::ConcatPaths({section, "Results.name"})),
            "3," + std::to_string(cols->GetItem(3)->GetWidth()))
      << "equal field names share a key: the last column written wins";
  // A stored index 3 with width -1 moves the column there and hides it.
  st.WriteString(TJvCustomAppStorage::ConcatPaths({section, "Results.name"}), "");
  st.WriteString(TJvCustomAppStorage::ConcatPaths({section, "Results.id"}), "3,-1");
  // The column is held by pointer, since the restore changes its index and GetItem(0) would then
  // return another one.
  TColumn* first = cols->GetItem(0);
  grid->RestoreLayout();
  EXPECT_EQ(first->GetIndex(), 3);
  EXPECT_FALSE(first->GetVisible());
}

// The storage writes a grid's Columns property through the columns engine
// as a collection and reads it back under one layout.
TEST_F(JvDBGridTest, TheColumnsEngineStoresTheColumnsAsACollection) {
  RegisterJvDBGridClasses();
  testing_support::TMemoryStorage st(form);
  TDBGridColumns* cols = grid->GetColumns();
  cols->Clear();
  cols->Add()->SetFieldName("name");
  cols->Add()->SetFieldName("id");
  cols->GetItem(0)->SetWidth(120);
  cols->GetItem(1)->GetTitle()->SetCaption("Cislo");
  ASSERT_NE(FindAppStoragePropertyEngine(grid, cols), nullptr);
  st.WriteProperty("Grid\\Columns", grid, "Columns", true);
  EXPECT_EQ(st.Get("Grid\\Columns\\Count"), "2");
  EXPECT_EQ(st.Get("Grid\\Columns\\Item0\\FieldName"), "name");
  EXPECT_EQ(st.Get("Grid\\Columns\\Item0\\Width"), "120");
  // One column of a different field stays in the grid before reading, so a count of 2 afterwards
  // proves that the stored collection replaces the columns and is not added to them.
  cols->Clear();
  cols->Add()->SetFieldName("id");
  st.ReadProperty("Grid\\Columns", grid, "Columns", true, true);
  ASSERT_EQ(cols->GetCount(), 2);
  EXPECT_EQ(cols->GetItem(0)->GetFieldName(), "name");
  EXPECT_EQ(cols->GetItem(0)->GetWidth(), 120);
  EXPECT_EQ(cols->GetItem(1)->GetTitle()->GetCaption(), "Cislo");
  EXPECT_EQ(grid->GetColCount(), 3) << "laid out again: indicator and two columns";
}

// A grid over a Boolean field.
class JvDBGridBoolTest : public ::testing::Test {
 protected:
  // Builds two records, null and True, and leaves the cursor on the null one. The form is shown
  // and the grid focused because typed characters go to the focused control.
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 300);
    ds = new TVectorDataSet(form);
    ds->GetFieldDefs()->Add("ok", ftBoolean);
    ds->Open();
    ds->AppendRecord({Variant()});
    ds->AppendRecord({Variant(true)});
    ds->First();
    src = new TDataSource(form);
    src->SetDataSet(ds);
    grid = new TJvDBGrid(form);
    grid->SetBounds(0, 0, 300, 200);
    grid->SetParent(form);
    grid->SetDataSource(src);
    form->Show();
    grid->SetFocus();
    Application->ProcessMessages();
  }
  // The dataset, the source and the grid are all owned by the form, so deleting it frees them too.
  void TearDown() override { delete form; }
  void Type(char Ch) {
    ui::TypeChar(Ch);
    Application->ProcessMessages();
  }
  TForm* form = nullptr;
  TVectorDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TJvDBGrid* grid = nullptr;
};

// Space toggles and treats null as not set: null to True, then to False. After that '+' and '1'
// set the value and '0' clears it. All of this happens in the cell, with no editor opened.
TEST_F(JvDBGridBoolTest, KeysSetClearAndToggleTheBooleanCellWithoutAnEditor) {
  TField* f = ds->FieldByName("ok");
  ASSERT_TRUE(f->IsNull());
  Type(' ');
  EXPECT_TRUE(f->GetAsBoolean()) << "space on null sets True";
  EXPECT_EQ(ds->GetState(), dsEdit);
  Type(' ');
  EXPECT_FALSE(f->GetAsBoolean());
  Type('+');
  EXPECT_TRUE(f->GetAsBoolean());
  Type('0');
  EXPECT_FALSE(f->GetAsBoolean());
  Type('1');
  EXPECT_TRUE(f->GetAsBoolean());
  EXPECT_FALSE(grid->GetEditorMode());
  grid->SetReadOnly(true);
  // The value is True at this point, so a '0' that got through would show as False.
  Type('0');
  EXPECT_TRUE(f->GetAsBoolean()) << "a read-only grid refuses";
}

// The glyph follows the current record: the null record has none, and Next moves on to the True
// one. With ShowGlyphs off, even True gives none.
TEST_F(JvDBGridBoolTest, BooleanCellsAreDrawnAsGlyphs) {
  EXPECT_EQ(grid->GetFieldGlyph(ds->FieldByName("ok")), TJvGridGlyph::None) << "null: no glyph";
  ds->Next();
  EXPECT_EQ(grid->GetFieldGlyph(ds->FieldByName("ok")), TJvGridGlyph::Checked);
  grid->SetShowGlyphs(false);
  EXPECT_EQ(grid->GetFieldGlyph(ds->FieldByName("ok")), TJvGridGlyph::None);
}

}  // namespace
