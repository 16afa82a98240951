/*
 * Drives a real form with synthetic mouse and keyboard input on the headless back end, then checks
 * which buttons are checked, where the focus is and which clicks fired. The fixture puts three
 * radio buttons in a group box and a fourth directly on the form, so that two groups exist side by
 * side. Each test starts from a freshly shown form.
 */
#include "platform/ui/group_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/synthetic_input.h"

namespace {

class RadioGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the form is created, since a back end may only be installed while no window
    // exists.
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(50, 50, 300, 220);
    form->SetCaption("Filtr");
    box = new TGroupBox(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 200, 110);
    box->SetCaption("&Sport");
    const char* captions[] = {"&Fotbal", "&Hokej", "&Basketbal"};
    for (int i = 0; i < 3; ++i) {
      radios[i] = new TRadioButton(box);
      radios[i]->SetParent(box);
      radios[i]->SetBounds(12, 20 + 24 * i, 150, 17);
      radios[i]->SetCaption(captions[i]);
      // Logs the button's index at each OnClick, so a test can check both the order and the number
      // of clicks.
      radios[i]->OnClick = TNotifyEvent([this, i](TObject*) { clicks.push_back(i); });
    }
    outside = new TRadioButton(form);
    outside->SetParent(form);
    outside->SetBounds(10, 140, 150, 17);
    outside->SetCaption("Jin\xFD");
    outside->SetChecked(true);
    form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  std::vector<bool> Checks() {
    return {radios[0]->GetChecked(), radios[1]->GetChecked(), radios[2]->GetChecked()};
  }
  TForm* form = nullptr;
  TGroupBox* box = nullptr;
  TRadioButton* radios[3] = {};
  TRadioButton* outside = nullptr;
  std::vector<int> clicks;
};

TEST_F(RadioGroupTest, OneCheckedPerParentByMouseKeysAndAccelerators) {
  ui::Click(radios[1], 5, 8);
  EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(radios[1]->Focused());
  EXPECT_TRUE(outside->GetChecked());  // another parent, another group
  // Arrows move through the group, wrapping, and check as they go.
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(radios[0]->Focused());
  // Up from the first button wraps back to the last.
  ui::PressKey(VK_UP);
  EXPECT_TRUE(radios[2]->GetChecked());
  // A disabled button is passed over.
  radios[0]->SetEnabled(false);
  // Right from the last button would wrap to the first, but that one is disabled, so the second is
  // checked.
  ui::PressKey(VK_RIGHT);
  EXPECT_TRUE(radios[1]->GetChecked());
  radios[0]->SetEnabled(true);
  // Alt and the letter checks; clicking the checked one fires nothing.
  ui::PressKey('F', TShiftState{ssAlt}, 'f');
  EXPECT_TRUE(radios[0]->GetChecked());
  ui::Click(radios[0], 5, 8);
  ui::TypeChar(' ');
  // In order: the mouse click (1), Down twice (2, 0), Up (2), Right (1), Alt+F (0). The click and
  // the Space on the button already checked add nothing.
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 0, 2, 1, 0}));
  // From code: checks without a click.
  radios[2]->SetChecked(true);
  EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(clicks.size(), 6u);
}

TEST_F(RadioGroupTest, TheBoxAcceleratorFocusesItsFirstControlAndTheBoxIsDrawnFramed) {
  // Moves the focus out of the box first, so that finding it inside afterwards is due to the
  // accelerator.
  outside->SetFocus();
  ui::PressKey('S', TShiftState{ssAlt}, 's');
  EXPECT_TRUE(radios[0]->Focused());
  // The children sit below the caption line.
  EXPECT_GT(radios[0]->ClientToScreen({0, 0}).Y - box->ClientToScreen({0, 0}).Y, 0);
  // Puts a checked and a disabled button side by side in the picture.
  radios[1]->SetChecked(true);
  radios[2]->SetEnabled(false);
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "group_box_radio_buttons"));
}

}  // namespace
