#include "controls/widgets/jv_select_columns.h"

#include <gtest/gtest.h>

#include "platform/db/vector_dataset.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"

namespace {

// Fields a, b, c; the grid shows c, a (customised), b has no column.
class SelectColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    ds = new TVectorDataSet(form);
    for (const char* n : {"a", "b", "c"}) ds->GetFieldDefs()->Add(n, ftInteger);
    ds->Open();
    src = new TDataSource(form);
    src->SetDataSet(ds);
    grid = new TJvDBGrid(form);
    grid->SetDataSource(src);
    TColumn* c = grid->GetColumns()->Add();
    c->SetFieldName("c");
    c->GetTitle()->SetCaption("Cecko");
    grid->GetColumns()->Add()->SetFieldName("a");
    dlg = new TfrmSelectColumn(form);
  }
  void TearDown() override {
    ui::SetDialogResponder(nullptr);
    delete form;
  }
  TForm* form = nullptr;
  TVectorDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TJvDBGrid* grid = nullptr;
  TfrmSelectColumn* dlg = nullptr;
};

TEST_F(SelectColumnsTest, DatabaseModeListsColumnsInFieldOrderAndGridModeInColumnOrder) {
  dlg->SetGrid(grid, scDataBase);
  dlg->FormActivate(dlg);
  ASSERT_EQ(dlg->Items().size(), 2u);
  EXPECT_EQ(dlg->Items()[0].Text, "a");
  EXPECT_EQ(dlg->Items()[0].ColumnIndex, 1);
  EXPECT_EQ(dlg->Items()[1].Text, "Cecko");
  EXPECT_EQ(dlg->ItemIndex(), 0);
  EXPECT_TRUE(dlg->WithFieldNameVisible());
  dlg->SetWithFieldName(true);
  EXPECT_EQ(dlg->Items()[1].Text, "Cecko [c]");
  dlg->SetGrid(grid, scGrid);
  dlg->FormActivate(dlg);
  EXPECT_EQ(dlg->Items()[0].Text, "Cecko [c]");
  EXPECT_EQ(dlg->Items()[1].Text, "a");
}

TEST_F(SelectColumnsTest, TheLastTickStaysAndOnlyOkApplies) {
  int warnings = 0;
  ui::SetDialogResponder([&](const ui::TDialogRequest& R) {
    EXPECT_EQ(R.Text, "At least one column must be visible!");
    ++warnings;
    return mrOk;
  });
  dlg->SetGrid(grid, scGrid);
  dlg->FormActivate(dlg);
  dlg->ClickCheck(0, false);
  dlg->ClickCheck(1, false);
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(dlg->Items()[1].Checked) << "re-ticked";
  TCloseAction action = caHide;
  dlg->SetModalResult(mrCancel);
  dlg->FormClose(dlg, action);
  EXPECT_TRUE(grid->GetColumns()->GetItem(0)->GetVisible()) << "cancel changes nothing";
  dlg->SetModalResult(mrOk);
  dlg->FormClose(dlg, action);
  EXPECT_FALSE(grid->GetColumns()->GetItem(0)->GetVisible());
  EXPECT_TRUE(grid->GetColumns()->GetItem(1)->GetVisible());
}

TEST_F(SelectColumnsTest, EscapeCancelsEvenAfterOk) {
  dlg->SetGrid(grid, scGrid);
  dlg->FormActivate(dlg);
  dlg->ClickCheck(0, false);
  char esc = 27;
  dlg->FormKeyPress(dlg, esc);
  EXPECT_EQ(dlg->GetModalResult(), mrCancel);
  TCloseAction action = caHide;
  dlg->SetModalResult(mrOk);
  dlg->FormClose(dlg, action);
  EXPECT_TRUE(grid->GetColumns()->GetItem(0)->GetVisible());
}

}  // namespace
