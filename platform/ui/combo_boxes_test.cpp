/*
 * Drives a `TComboBox` on the headless backend with synthetic keys, clicks and clock steps, and
 * compares its text, item index and fired events with what a user would expect. The fixture shows
 * a form with a filled combo and a plain edit beside it; its handlers append short names to one
 * shared log. The tests walk through closed-list keys and search, choosing from the dropped list,
 * completion in the edit field, and pictures of the drawn states.
 */
#include "platform/ui/combo_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

// The backend has to be chosen before the form exists, since showing the form makes real window
// handles. Handlers are attached after `Show`, so nothing fired during the set-up before that
// point lands in `events`.
class ComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(100, 100, 360, 260);
    form->SetCaption("Combo");
    combo = new TComboBox(form);
    combo->SetParent(form);
    combo->SetBounds(10, 10, 160, 21);
    // The positions matter to the tests: Brno (1) stands before Bohemians (2), so "b" alone finds
    // Brno and only "bo" reaches Bohemians. Twelve items also exceed the default `DropDownCount`
    // of 8, which forces a scroll bar.
    for (const char* s : {"Arsenal", "Brno", "Bohemians", "Chelsea", "Dukla", "Everton", "Fulham", "Genk",
                          "Hradec", "Inter", "Jablonec", "Kladno"})
      combo->GetItems()->Add(s);
    other = new TEdit(form);
    other->SetParent(form);
    other->SetBounds(200, 10, 100, 21);
    form->Show();
    // The handlers keep only the pointer to a string literal, which lives as long as the program.
    // `OnSelect` stays unassigned, so a choice is logged as "click" followed by "change".
    auto log = [this](const char* e) { return TNotifyEvent([this, e](TObject*) { events.push_back(e); }); };
    combo->OnChange = log("change");
    combo->OnClick = log("click");
    combo->OnDropDown = log("dropdown");
    combo->OnCloseUp = log("closeup");
    ui::ProcessPendingMessages();
  }
  // The combo and the edit are owned by the form and go with it.
  void TearDown() override { delete form; }
  // The middle of row i of the dropped list, in the list's client area.
  Integer ListRowY(Integer i) { return i * combo->GetListBox()->GetItemHeight() + 4; }
  TForm* form = nullptr;
  TComboBox* combo = nullptr;
  TEdit* other = nullptr;
  std::vector<std::string> events;
};

TEST_F(ComboBoxTest, DropDownListKeysAndIncrementalSearch) {
  combo->SetStyle(csDropDownList);
  combo->SetFocus();
  // Nothing is chosen yet (index -1), so Down lands on item 0.
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(combo->GetItemIndex(), 0);
  EXPECT_EQ(combo->GetText(), "Arsenal");
  ui::PressKey(VK_END);
  EXPECT_EQ(combo->GetItemIndex(), 11);
  ui::PressKey(VK_END);  // no change, no event
  EXPECT_EQ(events, (std::vector<std::string>{"click", "change", "click", "change"}));
  events.clear();
  // "bo" typed quickly finds Bohemians; after a pause "c" starts again.
  ui::TypeChar('b');
  EXPECT_EQ(combo->GetText(), "Brno");
  ui::TypeChar('o');
  EXPECT_EQ(combo->GetText(), "Bohemians");
  // 600 ms is longer than the default `AutoCompleteDelay` of 500, so "c" starts a new prefix
  // instead of extending "bo" to "boc".
  ui::AdvanceClock(600);
  ui::TypeChar('c');
  EXPECT_EQ(combo->GetText(), "Chelsea");
  combo->SetItemIndex(4);  // from code: nothing fires
  EXPECT_EQ(combo->GetText(), "Dukla");
  // Three typed choices give two events each, 3 * 2 = 6; a seventh would mean that `SetItemIndex`
  // fired something.
  EXPECT_EQ(events.size(), 6u);
}

TEST_F(ComboBoxTest, TheListChoosesWithMouseAndKeysAndClosesOnEscapeOrElsewhere) {
  combo->SetStyle(csDropDownList);
  combo->SetItemIndex(1);
  ui::Click(combo, 40, 10);
  ASSERT_TRUE(combo->GetDroppedDown());
  TPopupListBox* list = combo->GetListBox();
  EXPECT_TRUE(IsWindowVisible(list->GetHandle()));
  // Eight rows under the box, the current item highlighted, a scroll bar.
  TRect lr, cr;
  GetWindowRect(list->GetHandle(), &lr);
  GetWindowRect(combo->GetHandle(), &cr);
  EXPECT_EQ(lr.Top, cr.Bottom);
  EXPECT_EQ(list->VisibleItemCount(), 8);
  EXPECT_EQ(list->GetItemIndex(), 1);
  EXPECT_GT(ui::WindowScrollBarRect(list->GetHandle(), SB_VERT).Height(), 0);
  // The pointer highlights; a release on a row chooses it, then OnCloseUp.
  ui::MouseMove(list, 30, ListRowY(3));
  EXPECT_EQ(list->GetItemIndex(), 3);
  EXPECT_EQ(combo->GetItemIndex(), 1);
  ui::Click(list, 30, ListRowY(4));
  EXPECT_FALSE(combo->GetDroppedDown());
  EXPECT_FALSE(IsWindowVisible(list->GetHandle()));
  EXPECT_EQ(combo->GetText(), "Dukla");
  EXPECT_EQ(events, (std::vector<std::string>{"dropdown", "click", "change", "closeup"}));
  events.clear();
  // Keys: Alt+Down opens, Down moves the highlight only, Escape keeps the choice.
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(combo->GetDroppedDown());
  ui::PressKey(VK_DOWN);
  ui::PressKey(VK_DOWN);
  // The highlight started at the chosen item 4 and moved twice, 4 + 2 = 6.
  EXPECT_EQ(list->GetItemIndex(), 6);
  ui::PressKey(VK_ESCAPE);
  EXPECT_FALSE(combo->GetDroppedDown());
  EXPECT_EQ(combo->GetItemIndex(), 4);
  // F4, Down, Enter chooses.
  ui::PressKey(VK_F4);
  ui::PressKey(VK_DOWN);
  ui::PressKey(VK_RETURN);
  EXPECT_EQ(combo->GetText(), "Everton");
  // A press on another control closes the list without choosing.
  ui::PressKey(VK_F4);
  ui::PressKey(VK_DOWN);
  ui::Click(other, 10, 10);
  EXPECT_FALSE(combo->GetDroppedDown());
  EXPECT_EQ(combo->GetText(), "Everton");
  // Three openings: the first closed by Escape, the second by Enter with a choice, the third by
  // the press on `other`. Only the second has "click" and "change" between its "dropdown" and
  // "closeup".
  EXPECT_EQ(events, (std::vector<std::string>{"dropdown", "closeup", "dropdown", "click", "change", "closeup",
                                              "dropdown", "closeup"}));
}

TEST_F(ComboBoxTest, DropDownEditCompletesWhatIsTyped) {
  combo->SetFocus();
  ASSERT_TRUE(combo->GetEdit()->Focused());
  ui::TypeChar('c');
  EXPECT_EQ(combo->GetText(), "Chelsea");
  // The typed "c" takes the item's spelling, and the added rest is selected so that the next key
  // overwrites it: "z" turns "Chelsea" into "Cz".
  EXPECT_EQ(combo->GetEdit()->GetSelText(), "helsea");
  EXPECT_EQ(combo->GetItemIndex(), 3);
  ui::TypeChar('z');  // replaces the completion: no item starts so
  EXPECT_EQ(combo->GetText(), "Cz");
  EXPECT_EQ(combo->GetItemIndex(), -1);
  ui::PressKey(VK_BACK, {}, '\b');
  EXPECT_EQ(combo->GetText(), "C");
  // Two typed characters and one Backspace make at least three changes; the exact number is left
  // open.
  EXPECT_GE(std::count(events.begin(), events.end(), "change"), 3);
  // The button opens the list; Down in the edit chooses the next item.
  ui::Click(combo, combo->GetClientWidth() - 5, 8);
  EXPECT_TRUE(combo->GetDroppedDown());
  ui::PressKey(VK_ESCAPE);
  combo->SetItemIndex(6);
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(combo->GetText(), "Genk");
  combo->SetComboText("Liberec");  // free text
  EXPECT_EQ(combo->GetItemIndex(), -1);
  EXPECT_EQ(combo->GetEdit()->GetText(), "Liberec");
}

// Draws a focused open list, a combo with free text and a disabled one, and saves the form and the
// list as two pictures, because the list is a window of its own.
TEST_F(ComboBoxTest, Look) {
  combo->SetStyle(csDropDownList);
  combo->SetItemIndex(3);
  auto* second = new TComboBox(form);
  second->SetParent(form);
  second->SetBounds(10, 50, 160, 21);
  second->SetComboText("FC Slovan");
  auto* disabled = new TComboBox(form);
  disabled->SetParent(form);
  disabled->SetBounds(10, 90, 160, 21);
  disabled->SetStyle(csDropDownList);
  disabled->GetItems()->Add("Sezona 2004/05");
  disabled->SetItemIndex(0);
  disabled->SetEnabled(false);
  combo->SetFocus();
  combo->DropDown();
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "combo_box"));
  EXPECT_TRUE(ui::SaveScreenshot(combo->GetListBox()->GetHandle(), "combo_box_list"));
}

}  // namespace
