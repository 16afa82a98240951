#pragma once
// Test fixture shared by the grid tests of the platform and of the control
// library: ten records (id 1..10, name r1..r10) in a grid of type TGrid that
// shows four whole data rows under its title row, on a shown headless form.

#include <gtest/gtest.h>

#include <string>

#include "platform/db/data_source.h"
#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"

template <class TGrid>
class TTenRowGridFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 500, 400);
    ds = new TVectorDataSet(form);
    ds->GetFieldDefs()->Add("id", ftInteger);
    ds->GetFieldDefs()->Add("name", ftString, 20);
    ds->Open();
    for (int i = 1; i <= 10; ++i) ds->AppendRecord({Variant(i), Variant("r" + std::to_string(i))});
    ds->First();
    src = new TDataSource(form);
    src->SetDataSet(ds);
    grid = new TGrid(form);
    grid->SetName("Grid");
    grid->SetBorderStyle(bsNone);
    grid->SetBounds(10, 10, 300, 100);
    grid->SetParent(form);
    grid->SetDataSource(src);
    form->Show();
    grid->SetFocus();
    Application->ProcessMessages();
    // Four whole data rows under the title (1-pixel lines).
    rowH = grid->GetDefaultRowHeight();
    titleH = grid->GetRowHeights(0);
    grid->SetHeight(titleH + 1 + 4 * (rowH + 1));
    Application->ProcessMessages();
  }
  void TearDown() override { delete form; }

  // The middle of data row i (0-based) in the grid, and of data column
  // dataCol.
  Integer RowY(Integer i) { return titleH + 1 + i * (rowH + 1) + rowH / 2; }
  Integer ColX(Integer dataCol) {
    TRect r = grid->CellRect(dataCol + 1, 0);
    return (r.Left + r.Right) / 2;
  }
  // A click a while after the last one (so that it makes no double click).
  void ClickAt(Integer X, Integer Y, TShiftState Shift = {}) {
    ui::HeadlessBackend()->Advance(2000);
    if (Shift.Contains(ssCtrl)) ui::InputKey(VK_CONTROL, true);
    ui::Click(grid, X, Y);
    if (Shift.Contains(ssCtrl)) ui::InputKey(VK_CONTROL, false);
    Application->ProcessMessages();
  }
  // The grid painted anew, its drawing recorded in rec.
  ui::TRecordingDC& Paint() {
    rec.Clear();
    ui::RecordWindowPaint(grid->GetHandle(), &rec);
    RedrawWindow(grid->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ui::StopRecording(grid->GetHandle());
    return rec;
  }

  TForm* form = nullptr;
  TVectorDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TGrid* grid = nullptr;
  Integer rowH = 0, titleH = 0;
  ui::TRecordingDC rec;
};
