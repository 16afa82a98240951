/*
 * Drives one TFindDialog through two rounds of Execute with synthetic keys and clicks on a
 * headless backend, recording what each OnFind sees and how often OnClose fires.
 */
#include "platform/ui/find_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/group_boxes.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

template <class T>
T* Child(TForm* Form, const AnsiString& Caption) {
  // Matches the type and the exact caption, ampersand included, among the components the form
  // owns, so nesting inside the group box does not matter.
  for (Integer i = 0; i < Form->GetComponentCount(); ++i)
    if (auto* c = dynamic_cast<T*>(Form->GetComponent(i)); c && c->GetCaption() == Caption) return c;
  return nullptr;
}

TEST(FindDialog, KeysAndClicksSetTheTextAndOptionsOfEachFind) {
  ui::UseHeadlessBackend();
  TComponent owner(nullptr);
  auto* fd = new TFindDialog(&owner);
  std::vector<TFindOptions> finds;
  std::vector<AnsiString> texts;
  int closes = 0;
  fd->OnFind = TNotifyEvent([&](TObject*) {
    // Options is copied at each find because the dialog keeps changing the same set afterwards.
    finds.push_back(fd->Options);
    texts.push_back(fd->GetFindText());
  });
  fd->OnClose = TNotifyEvent([&](TObject*) { ++closes; });
  ASSERT_TRUE(fd->Execute());
  TForm* f = fd->GetForm();
  ASSERT_TRUE(f && f->GetVisible());
  auto* findNext = Child<TButton>(f, "&Find Next");
  ASSERT_NE(findNext, nullptr);
  EXPECT_FALSE(findNext->GetEnabled());  // nothing to find yet
  for (char ch : std::string("Sparta")) ui::TypeChar(ch);
  EXPECT_TRUE(findNext->GetEnabled());
  // Alt+C is the accelerator marked in "Match &case".
  ui::PressKey('C', TShiftState{ssAlt}, 'c');  // Match case
  ui::PressKey(VK_RETURN, {}, '\r');
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(texts[0], "Sparta");
  EXPECT_EQ(finds[0], (TFindOptions{frDown, frFindNext, frMatchCase}));
  // The direction, then the button by the mouse.
  ui::Click(Child<TRadioButton>(f, "&Up"), 4, 8);
  ui::Click(findNext, 10, 10);
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_FALSE(finds[1].Contains(frDown));
  EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "find_dialog"));
  // Escape hides it and tells the program.
  ui::PressKey(VK_ESCAPE, {}, 27);
  // The form is hidden and not freed, so f and findNext stay valid for the second Execute.
  EXPECT_FALSE(f->GetVisible());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(fd->Options.Contains(frFindNext));
  // Hidden and greyed choices; the text shows again.
  fd->Options = TFindOptions{frDown, frHideWholeWord, frDisableUpDown};
  fd->Execute();
  EXPECT_FALSE(Child<TCheckBox>(f, "Match &whole word only")->GetVisible());
  EXPECT_FALSE(Child<TRadioButton>(f, "&Up")->GetEnabled());
  // Up was clicked last, but Execute reloads the buttons from Options, which holds frDown again.
  EXPECT_TRUE(Child<TRadioButton>(f, "&Down")->GetChecked());
  // No typing is needed this time: FindText still holds "Sparta".
  EXPECT_TRUE(findNext->GetEnabled());
  fd->CloseDialog();
  // CloseDialog takes the same closing path as Escape, so it is counted too.
  EXPECT_EQ(closes, 2);
}

}  // namespace
