#include "platform/ui/list_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/synthetic_input.h"

namespace {

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 300);
    list = new TListBox(form);
    list->SetParent(form);
    list->SetBounds(10, 10, 150, 50);
    list->SetItemHeight(16);
    for (const char* s : {"Arsenal", "Brno", "Chelsea", "Dukla", "Everton", "Fulham", "Genk", "Hradec", "Inter",
                          "Jablonec", "Kladno", "Liberec"})
      list->GetItems()->Add(s);
    form->Show();
    // Exactly five whole rows.
    list->SetClientHeight(5 * 16);
    list->SetFocus();
    list->OnClick = TNotifyEvent([this](TObject*) { ++clicks; });
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  Integer RowY(Integer Row) { return Row * 16 + 8; }
  TForm* form = nullptr;
  TListBox* list = nullptr;
  int clicks = 0;
};

TEST_F(ListBoxTest, KeysMoveTheCurrentItemAndScrollIt) {
  struct Step {
    Word Key;
    char Ch;
    Integer Index, Top;
  };
  const Step steps[] = {
      {VK_DOWN, 0, 0, 0},    // from none to the first
      {VK_DOWN, 0, 1, 0},    {VK_NEXT, 0, 5, 1},  // a page is the rows less one
      {VK_END, 0, 11, 7},    {VK_UP, 0, 10, 7},   {VK_HOME, 0, 0, 0},
      {0, 'k', 10, 6},       // the next item that starts with the letter
      {0, 'B', 1, 1},        // wrapping, either case
  };
  int n = 0;
  for (const Step& s : steps) {
    if (s.Key) ui::PressKey(s.Key);
    else ui::TypeChar(s.Ch);
    ++n;
    EXPECT_EQ(list->GetItemIndex(), s.Index) << "step " << n;
    EXPECT_EQ(list->GetTopIndex(), s.Top) << "step " << n;
  }
  EXPECT_EQ(clicks, n);
  list->SetItemIndex(3);  // from code: no click
  EXPECT_EQ(clicks, n);
}

TEST_F(ListBoxTest, MouseSelectsDragsAndTheScrollBarScrolls) {
  ui::Click(list, 20, RowY(2));
  EXPECT_EQ(list->GetItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  ui::Click(list, 20, RowY(2));  // the same item again changes nothing
  EXPECT_EQ(clicks, 1);
  // Dragging down past the bottom moves on while the pointer stays there.
  ui::MouseDown(list, 20, RowY(3));
  ui::MouseMove(list, 20, RowY(4));
  EXPECT_EQ(list->GetItemIndex(), 4);
  ui::MouseMove(list, 20, 5 * 16 + 20);
  ui::AdvanceClock(350);
  EXPECT_GT(list->GetItemIndex(), 5);
  EXPECT_EQ(list->GetTopIndex(), list->GetItemIndex() - 4);
  ui::MouseUp(list, 20, 5 * 16 + 20);
  const Integer after = list->GetItemIndex();
  ui::AdvanceClock(500);
  EXPECT_EQ(list->GetItemIndex(), after);

  // The vertical bar: range over the items, a page of five rows.
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list->GetHandle(), SB_VERT, &si));
  EXPECT_EQ(si.nMax, 11);
  EXPECT_EQ(si.nPage, 5u);
  list->SetTopIndex(0);
  const TRect bar = ui::WindowScrollBarRect(list->GetHandle(), SB_VERT);
  ASSERT_GT(bar.Height(), 0);
  const TPoint org = list->ClientToScreen({0, 0});
  auto barX = bar.Left + 8 - org.X;
  ui::Click(list, barX, bar.Bottom - 8 - org.Y);  // the down arrow
  EXPECT_EQ(list->GetTopIndex(), 1);
  ui::Click(list, barX, bar.Bottom - 24 - org.Y);  // the track below the thumb: a page
  EXPECT_EQ(list->GetTopIndex(), 6);
  ui::MouseDown(list, barX, bar.Top + 8 - org.Y);  // the up arrow, held: repeats
  ui::AdvanceClock(650);
  ui::MouseUp(list, barX, bar.Top + 8 - org.Y);
  EXPECT_LT(list->GetTopIndex(), 4);
  // The wheel scrolls three items per notch.
  list->SetTopIndex(0);
  const TPoint p = list->ClientToScreen({20, 20});
  ui::InputMouseWheel(p, -120);
  ui::ProcessPendingMessages();
  EXPECT_EQ(list->GetTopIndex(), 3);
  // Few items: no bar.
  while (list->GetCount() > 3) list->GetItems()->Delete(0);
  EXPECT_EQ(ui::WindowScrollBarRect(list->GetHandle(), SB_VERT).Height(), 0);
  EXPECT_EQ(list->GetClientWidth(), 150 - 4);
}

TEST_F(ListBoxTest, MultiSelectWithCtrlShiftAndSpace) {
  list->SetMultiSelect(true);
  ui::Click(list, 20, RowY(1));
  ui::InputKey(VK_CONTROL, true);
  ui::Click(list, 20, RowY(3));
  ui::InputKey(VK_CONTROL, false);
  EXPECT_EQ(list->GetSelCount(), 2);
  ui::InputKey(VK_SHIFT, true);
  ui::Click(list, 20, RowY(4));
  ui::InputKey(VK_SHIFT, false);
  // The run from the anchor (the Ctrl-clicked item) to the click.
  std::vector<bool> sel;
  for (Integer i = 0; i < 6; ++i) sel.push_back(list->GetSelected(i));
  EXPECT_EQ(sel, (std::vector<bool>{false, false, false, true, true, false}));
  ui::PressKey(VK_DOWN, TShiftState{ssShift});
  EXPECT_EQ(list->GetSelCount(), 3);
  ui::PressKey(VK_DOWN, TShiftState{ssCtrl});  // moves the focus only
  EXPECT_EQ(list->GetItemIndex(), 6);
  EXPECT_EQ(list->GetSelCount(), 3);
  ui::TypeChar(' ');
  EXPECT_TRUE(list->GetSelected(6));
  // Deleting an item keeps the others' selection with them.
  list->GetItems()->Delete(0);
  EXPECT_TRUE(list->GetSelected(2));
  EXPECT_TRUE(list->GetSelected(5));
  EXPECT_FALSE(list->GetSelected(0));
}

TEST(CheckListBox, TheBoxOrSpaceTogglesEnabledItemsOnly) {
  ui::UseHeadlessBackend();
  TForm form(nullptr, 0);
  form.SetBounds(0, 0, 300, 240);
  auto* clb = new TCheckListBox(&form);
  clb->SetParent(&form);
  clb->SetBounds(8, 8, 180, 120);
  clb->SetItemHeight(13);
  clb->GetItems()->SetText("kolo\ndom\nhos\nFT\nHT\n");
  form.Show();
  clb->SetFocus();
  int checks = 0;
  clb->OnClickCheck = TNotifyEvent([&](TObject*) { ++checks; });
  ui::Click(clb, 8, 13 + 6);  // on the box of the second item
  EXPECT_TRUE(clb->GetChecked(1));
  EXPECT_EQ(clb->GetItemIndex(), 1);
  EXPECT_EQ(checks, 1);
  ui::Click(clb, 80, 2 * 13 + 6);  // on the text: selects, no toggle
  EXPECT_FALSE(clb->GetChecked(2));
  EXPECT_EQ(clb->GetItemIndex(), 2);
  EXPECT_EQ(checks, 1);
  ui::TypeChar(' ');
  EXPECT_TRUE(clb->GetChecked(2));
  EXPECT_EQ(checks, 2);
  clb->SetItemEnabled(3, false);
  ui::Click(clb, 8, 3 * 13 + 6);
  EXPECT_FALSE(clb->GetChecked(3));
  EXPECT_EQ(checks, 2);
  clb->AllowGrayed = true;
  ui::Click(clb, 8, 1 * 13 + 6);
  EXPECT_EQ(clb->GetState(1), cbGrayed);
  ui::Click(clb, 8, 1 * 13 + 6);
  EXPECT_EQ(clb->GetState(1), cbUnchecked);
  // The check state travels with its item.
  clb->GetItems()->Insert(0, "poradi");
  EXPECT_TRUE(clb->GetChecked(3));
  EXPECT_FALSE(clb->GetItemEnabled(4));
  clb->GetItems()->Move(3, 0);
  EXPECT_TRUE(clb->GetChecked(0));
  EXPECT_TRUE(ui::SaveScreenshot(form.GetHandle(), "check_list_box"));
}

TEST(ListBoxLook, SelectedFocusedAndScrolled) {
  ui::UseHeadlessBackend();
  TForm form(nullptr, 0);
  form.SetBounds(0, 0, 220, 160);
  form.SetCaption("Seznam");
  auto* lb = new TListBox(&form);
  lb->SetParent(&form);
  lb->SetBounds(8, 8, 190, 100);
  for (int i = 1; i <= 20; ++i) lb->GetItems()->Add("Ro\xE8n\xEDk " + std::to_string(2000 + i));
  form.Show();
  lb->SetFocus();
  lb->SetItemIndex(4);
  EXPECT_TRUE(ui::SaveScreenshot(form.GetHandle(), "list_box"));
}

}  // namespace
