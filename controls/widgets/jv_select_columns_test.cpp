/*
 * Drives the column chooser from the opening click to its effect on the grid, without a real
 * screen. Each test prepares the grid, then passes OpenChooser a step that sends clicks and keys
 * while the modal window holds the caller. Texts, ticks and sizes are copied to locals inside the
 * step, because the form is deleted before the opening click returns. Clicks into the list count
 * on rows 13 pixels high.
 */
#include "controls/widgets/jv_select_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Fields a, b, c; the grid shows c (titled "Cecko") and a; b has no column.
// The chooser opens as the user opens it, by a click on the grid's top-left
// cell, and is driven by scheduled input while it holds the caller.
class SelectColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(40, 40, 400, 300);
    ds = new TVectorDataSet(form);
    for (const char* n : {"a", "b", "c"}) ds->GetFieldDefs()->Add(n, ftInteger);
    ds->Open();
    ds->AppendRecord({Variant(1), Variant(2), Variant(3)});
    src = new TDataSource(form);
    src->SetDataSet(ds);
    grid = new TJvDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(10, 10, 360, 200);
    TColumn* c = grid->GetColumns()->Add();
    c->SetFieldName("c");
    c->GetTitle()->SetCaption("Cecko");
    grid->GetColumns()->Add()->SetFieldName("a");
    grid->SetDataSource(src);
    grid->SetTitleArrow(true);
    form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    // The responder and the scheduled input are not members of the fixture, so they are cleared
    // here to keep them from reaching the next test.
    ui::SetDialogResponder(nullptr);
    ui::ClearScheduledInput();
    delete form;
  }
  // Opens the chooser; Steps run while it is shown (the chooser is the
  // active form then).
  void OpenChooser(std::function<void(TfrmSelectColumn*)> Steps) {
    // The step must be scheduled before the click, which does not return until the chooser has
    // closed.
    ui::ScheduleInput([Steps] {
      auto* f = dynamic_cast<TfrmSelectColumn*>(Screen->GetActiveForm());
      ASSERT_NE(f, nullptr);
      Steps(f);
    });
    const TRect corner = grid->CellRect(0, 0);
    ui::Click(grid, corner.Left + 3, corner.Top + 3);
  }
  static std::vector<std::string> Texts(TfrmSelectColumn* F) {
    std::vector<std::string> t;
    for (Integer i = 0; i < F->clbList->GetCount(); ++i) t.push_back(F->clbList->GetItems()->Get(i));
    return t;
  }
  TForm* form = nullptr;
  TVectorDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TJvDBGrid* grid = nullptr;
};

TEST_F(SelectColumnsTest, DatabaseModeListsFieldOrderTheBoxShowsFieldNamesEscapeChangesNothing) {
  std::vector<std::string> before, with;
  bool boxShown = false;
  TRect bounds;
  OpenChooser([&](TfrmSelectColumn* f) {
    before = Texts(f);
    boxShown = f->cbWithFieldName->GetVisible();
    bounds = f->GetBoundsRect();
    // Ticking the box rebuilds the list at once, so the second reading sees the field names.
    ui::Click(f->cbWithFieldName, 5, 8);
    with = Texts(f);
    // Row 1 covers the pixels 13 to 25, so 19 is its middle; x = 5 falls on the tick mark.
    ui::Click(f->clbList, 5, 13 + 6);  // unticks "Cecko"
    ui::PressKey(VK_ESCAPE, {}, 27);
  });
  EXPECT_EQ(before, (std::vector<std::string>{"a", "Cecko"})) << "the dataset's field order";
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(with, (std::vector<std::string>{"a", "Cecko [c]"}));
  // Just below the top-left cell.
  const TPoint below = grid->ClientToScreen({grid->CellRect(0, 0).Left, grid->CellRect(0, 0).Bottom + 1});
  EXPECT_EQ(bounds.Left, below.X);
  EXPECT_EQ(bounds.Top, below.Y);
  // Column 0 of the grid is "Cecko", the one unticked in the list, although it stood in row 1
  // there.
  EXPECT_TRUE(grid->GetColumns()->GetItem(0)->GetVisible()) << "Escape changes nothing";
}

TEST_F(SelectColumnsTest, TheLastTickStaysAndOkApplies) {
  int warnings = 0;
  ui::SetDialogResponder([&](const ui::TDialogRequest& R) {
    EXPECT_EQ(R.Text, "At least one column must be visible!");
    ++warnings;
    return mrOk;
  });
  grid->SetSelectColumn(scGrid);
  bool relicked = false;
  OpenChooser([&](TfrmSelectColumn* f) {
    EXPECT_EQ(Texts(f), (std::vector<std::string>{"Cecko", "a"})) << "the grid's column order";
    // This leaves "a" as the last tick, so that the next click meets the warning. The count of one
    // warning also shows that ticking the item again raises no second one.
    ui::Click(f->clbList, 5, 6);       // "Cecko" off
    ui::Click(f->clbList, 5, 13 + 6);  // the last one off: warned, ticked again
    relicked = f->clbList->GetChecked(1);
    ui::PressKey(VK_RETURN, {}, '\r');  // OK is the default button
  });
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(relicked);
  EXPECT_FALSE(grid->GetColumns()->GetItem(0)->GetVisible());
  EXPECT_TRUE(grid->GetColumns()->GetItem(1)->GetVisible());
}

TEST_F(SelectColumnsTest, AGridWhoseTitlesAreItsFieldNamesHasNoBoxAndTheWindowFitsItsItems) {
  // With this caption no title differs from its field name, which is what keeps the box hidden.
  grid->GetColumns()->GetItem(0)->GetTitle()->SetCaption("c");
  // Two columns and 30 more make 32 rows, or 416 pixels. Grid order is needed here, since the
  // dataset's order would list the repeated field "a" once.
  for (int i = 0; i < 30; ++i) grid->GetColumns()->Add()->SetFieldName("a");
  grid->SetSelectColumn(scGrid);
  bool boxShown = true;
  Integer clientHeight = 0, listClient = 0, items = 0;
  OpenChooser([&](TfrmSelectColumn* f) {
    boxShown = f->cbWithFieldName->GetVisible();
    clientHeight = f->GetClientHeight();
    listClient = f->clbList->GetClientHeight();
    items = f->clbList->GetCount();
    EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "column_chooser"));
    ui::PressKey(VK_RETURN, {}, '\r');
  });
  EXPECT_FALSE(boxShown);
  ASSERT_EQ(items, 32);
  // 32 items of 13 pixels fill more than 400: the client is 400 high.
  EXPECT_EQ(clientHeight, 400);
  EXPECT_LT(listClient, items * 13);
}

TEST_F(SelectColumnsTest, AFewItemsGrowTheWindowUntilAllShow) {
  // Two columns and 15 more make 17 rows, or 221 pixels, which stays under the limit of 400.
  for (int i = 0; i < 15; ++i) grid->GetColumns()->Add()->SetFieldName("a");
  grid->SetSelectColumn(scGrid);
  Integer listClient = 0;
  OpenChooser([&](TfrmSelectColumn* f) {
    listClient = f->clbList->GetClientHeight();
    EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "column_chooser_field_names"));
    ui::PressKey(VK_ESCAPE, {}, 27);
  });
  EXPECT_GE(listClient, 17 * 13);
  // The window grows one row at a time and stops at the first height that is enough, so less than
  // a whole row is left over.
  EXPECT_LT(listClient, 18 * 13);
}

}  // namespace
