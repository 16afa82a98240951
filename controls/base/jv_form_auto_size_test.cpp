#include "controls/base/jv_form_auto_size.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the platform's push button (scaled by position only).
class TButton : public TWinControl {
  VELTO_CLASS(TButton, TWinControl)
 public:
  using TWinControl::TWinControl;
};

TEST(FormAutoSize, ScalesOwnedControlsAndChainsTheSavedHandler) {
  TForm* form = new TForm(nullptr, 0);
  form->SetBounds(0, 0, 400, 300);
  Integer chained = 0;
  form->OnResize = [&](TObject* S) {
    EXPECT_EQ(S, form);
    ++chained;
  };
  auto* sizer = new TJvFormAutoSize(form);
  auto* panel = new TCustomControl(form);
  panel->SetParent(form);
  panel->SetBounds(10, 20, 100, 50);
  auto* button = new TButton(form);
  button->SetParent(panel);
  button->SetBounds(3, 5, 75, 25);
  // Inactive: only the saved handler runs.
  form->SetBounds(0, 0, 600, 450);
  EXPECT_GE(chained, 1);
  EXPECT_EQ(panel->GetBoundsRect(), Bounds(10, 20, 100, 50));
  // Active: scaled by the ratio to the size recorded at creation.
  sizer->Active = true;
  Integer before = chained;
  form->SetBounds(0, 0, 800, 600);
  EXPECT_GT(chained, before);
  EXPECT_EQ(panel->GetBoundsRect(), Bounds(20, 40, 200, 100));
  EXPECT_EQ(button->GetBoundsRect(), Bounds(6, 10, 75, 25));  // buttons only move
  // 1.5: halves go to the even neighbour (4.5 -> 4, 7.5 -> 8).
  panel->SetBounds(3, 5, 100, 50);
  form->SetBounds(0, 0, 1200, 900);
  EXPECT_EQ(panel->GetLeft(), 4);
  EXPECT_EQ(panel->GetTop(), 8);
  delete sizer;
  // The form gets the handler it had before.
  before = chained;
  form->SetBounds(0, 0, 500, 500);
  EXPECT_GT(chained, before);
  EXPECT_EQ(panel->GetLeft(), 4);  // nothing scales any more
  delete form;
}

}  // namespace
