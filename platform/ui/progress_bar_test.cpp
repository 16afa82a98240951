/*
 * Checks the bar's arithmetic on the headless backend: clamping, wrapping, the refusal of a
 * reversed range, and the filled width in both styles.
 */
#include "platform/ui/progress_bar.h"

#include <gtest/gtest.h>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"

namespace {

class ProgressBarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    bar = new TProgressBar(form);
    bar->SetParent(form);
    // The width test depends on this size: one step of 0..100 is 2 pixels, and a block is 12 * 2 /
    // 3 + 2 = 10.
    bar->SetBounds(0, 0, 200, 12);
  }
  // The form owns the bar, so deleting the form frees both.
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  TProgressBar* bar = nullptr;
};

TEST_F(ProgressBarFixture, PositionStaysInRangeAndStepsWrap) {
  struct Case {
    Integer Set, Expected;
  } cases[] = {{50, 50}, {-5, 0}, {150, 100}, {100, 100}};
  for (const Case& c : cases) {
    bar->SetPosition(c.Set);
    EXPECT_EQ(bar->GetPosition(), c.Expected) << c.Set;
  }
  bar->Step = 1;
  bar->SetPosition(99);
  bar->StepIt();
  EXPECT_EQ(bar->GetPosition(), 100);
  bar->StepIt();
  EXPECT_EQ(bar->GetPosition(), 0) << "past Max the bar starts again";
  // The refusal comes before any field changes, so the range below is still 0..100.
  EXPECT_THROW(bar->SetParams(0, 10, 5), EInvalidOperation);
  EXPECT_EQ(bar->GetMin(), 0);
  EXPECT_EQ(bar->GetMax(), 100);
}

TEST_F(ProgressBarFixture, FilledPartFollowsThePosition) {
  bar->SetSmooth(true);
  bar->SetPosition(25);
  EXPECT_EQ(bar->FilledWidth(), 50);
  bar->SetPosition(100);
  EXPECT_EQ(bar->FilledWidth(), 200);
  bar->SetSmooth(false);
  bar->SetPosition(0);
  EXPECT_EQ(bar->FilledWidth(), 0);
  bar->SetPosition(1);
  EXPECT_EQ(bar->FilledWidth(), 10) << "blocks are shown whole";
}

}  // namespace
