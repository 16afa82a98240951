/*
 * Exercises the page control on a headless backend: which page shows, how tabs map to pages,
 * clicks and keys, painting, scrolling, deletion and a round trip through a form resource. All but
 * the resource test share a fixture that builds a shown form with three sheets, then drive the
 * control through its methods, the TCM_* messages or simulated input. The scrolling test processes
 * pending messages after each resize or selection made in code, before it reads tab positions.
 */
#include "platform/ui/page_controls.h"

#include <gtest/gtest.h>

#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/paint_test_util.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

using ui_test::PaintTexts;

class PageControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 500, 300);
    pc = new TPageControl(form);
    pc->SetParent(form);
    pc->SetBounds(0, 0, 400, 250);
    // The captions are single-byte text, not UTF-8. The literal is split after \xFD because the b
    // that follows is a hex digit and would otherwise become part of the escape.
    for (const char* c : {"\xC8l\xE1nek", "V\xFD" "b\xEC" "r", "Tabulka"}) {
      auto* t = new TTabSheet(form);
      t->SetPageControl(pc);
      t->SetCaption(c);
      sheets.push_back(t);
    }
    form->Show();
    ui::ProcessPendingMessages();
  }
  // The page control and the sheets are created with the form as owner, so deleting the form is
  // the only cleanup; the pointers in sheets must not be used afterwards.
  void TearDown() override { delete form; }
  // Gets the tab's middle from the rectangle the control reports, so clicks do not depend on
  // caption widths. Tab counts visible tabs, not pages: with the first page hidden, 1 means the
  // third page.
  TPoint TabCenter(Integer Tab) {
    TRect r;
    EXPECT_TRUE(pc->Perform(TCM_GETITEMRECT, Tab, reinterpret_cast<LPARAM>(&r)));
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  TForm* form = nullptr;
  TPageControl* pc = nullptr;
  // In order of creation, which is the page order only until a test moves a page.
  std::vector<TTabSheet*> sheets;
};

TEST_F(PageControlFixture, TheFirstPageIsActiveAndOnlyTheActivePageShows) {
  ASSERT_EQ(pc->GetPageCount(), 3);
  EXPECT_EQ(pc->GetActivePage(), sheets[0]);
  EXPECT_EQ(pc->GetTabs()->GetCount(), 3);
  EXPECT_EQ(pc->GetTabs()->Get(1), "V\xFD" "b\xEC" "r");
  EXPECT_TRUE(sheets[0]->GetVisible());
  EXPECT_FALSE(sheets[1]->GetVisible());
  pc->SetActivePage(sheets[2]);
  EXPECT_EQ(pc->GetTabIndex(), 2);
  EXPECT_FALSE(sheets[0]->GetVisible());
  EXPECT_TRUE(sheets[2]->GetVisible());
  // The page fills the display area the tab control reports.
  TRect r = pc->GetClientRect();
  pc->Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(sheets[2]->GetBoundsRect(), r);
  EXPECT_GT(r.Top, pc->GetTabHeight());
  TRect back = r;
  // WParam 1 goes the other way, from display area to window, so the rectangle must come back as
  // the client area it started from.
  pc->Perform(TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back, pc->GetClientRect());
  // Moving the first page to index 2 gives the order sheets[1], sheets[2], sheets[0]; the tab
  // captions must follow.
  sheets[0]->SetPageIndex(2);
  EXPECT_EQ(pc->GetPage(2), sheets[0]);
  EXPECT_EQ(pc->GetTabs()->Get(2), "\xC8l\xE1nek");
  EXPECT_THROW(pc->GetPage(3), EListError);
}

TEST_F(PageControlFixture, HiddenTabsShiftTheTabIndexesAndHitTests) {
  // The page stays but loses its tab, so sheets[1] moves to tab 0 and sheets[2] to tab 1.
  sheets[0]->SetTabVisible(false);
  EXPECT_EQ(pc->GetTabs()->GetCount(), 2);
  EXPECT_EQ(sheets[1]->GetTabIndex(), 0);
  EXPECT_EQ(sheets[0]->GetTabIndex(), -1);
  TTCHitTestInfo hit;
  hit.pt = TabCenter(1);
  EXPECT_EQ(pc->Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_NE(hit.flags & TCHT_ONITEM, 0u);
  // Inside the 400 pixel wide control and level with the tabs, but to the right of the last one.
  hit.pt = TPoint{390, 5};
  EXPECT_EQ(pc->Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, TCHT_NOWHERE);
  TRect none;
  EXPECT_FALSE(pc->Perform(TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&none)));
  // Clicking tab 1 shows the third page, the one behind it.
  TPoint p = TabCenter(1);
  ui::Click(pc, p.X, p.Y);
  EXPECT_EQ(pc->GetActivePage(), sheets[2]);
}

TEST_F(PageControlFixture, ClicksAskOnChangingAndNotifyOnChange) {
  std::vector<std::string> events;
  bool allow = false;
  // The handler's answer is steered by allow: the first click is refused and leaves only
  // "changing", the second is let through and adds "changing" and "change".
  pc->OnChanging = TTabChangingEvent([&](TObject*, bool& a) {
    events.push_back("changing");
    a = allow;
  });
  pc->OnChange = TNotifyEvent([&](TObject*) { events.push_back("change"); });
  TPoint p = TabCenter(1);
  ui::Click(pc, p.X, p.Y);
  EXPECT_EQ(pc->GetActivePage(), sheets[0]);
  allow = true;
  ui::Click(pc, p.X, p.Y);
  EXPECT_EQ(pc->GetActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->GetVisible());
  EXPECT_FALSE(sheets[0]->GetVisible());
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "changing", "change"}));
  // Setting ActivePage in code does not notify.
  events.clear();
  pc->SetActivePage(sheets[0]);
  EXPECT_TRUE(events.empty());
  // Ctrl+Tab steps to the next tab.
  pc->SetFocus();
  // allow is still true from the second click, so the handler does not hold this step back.
  ui::PressKey(VK_TAB, TShiftState{ssCtrl});
  EXPECT_EQ(pc->GetActivePage(), sheets[1]);
}

TEST_F(PageControlFixture, PaintsTheTabCaptions) {
  auto calls = PaintTexts(*pc);
  std::vector<std::string> texts;
  for (auto& c : calls) texts.push_back(c.Text);
  // The active tab is drawn last, so tab 0 comes after tabs 1 and 2. The texts are recorded as
  // UTF-8: the caption byte FD comes back as C3 BD.
  EXPECT_EQ(texts, (std::vector<std::string>{"V\xC3\xBD" "b\xC4\x9Br", "Tabulka", "\xC4\x8Cl\xC3\xA1nek"}));
}

// Tabs wider than the control scroll: arrow buttons at the right end move
// the row a tab at a time, hidden tabs take no clicks, a page chosen by
// keys scrolls into view, and a control wide enough shows every tab again.
TEST_F(PageControlFixture, ARowOfTabsWiderThanTheControlScrollsByItsArrows) {
  for (const char* c : {"V\xFDsledky fotbal", "V\xFDsledky hokej", "V\xFDsledky NBA"}) {
    auto* t = new TTabSheet(form);
    t->SetPageControl(pc);
    t->SetCaption(c);
    sheets.push_back(t);
  }
  pc->SetWidth(200);
  ui::ProcessPendingMessages();
  // The two arrow buttons, each as wide as a horizontal scroll bar's arrow, take up the row from
  // here to the right edge at 200.
  const Integer arrowsLeft = 200 - 2 * GetSystemMetrics(SM_CXHSCROLL);
  EXPECT_EQ(pc->TabRect(0).Left, 2);
  EXPECT_GT(pc->TabRect(5).Right, 200) << "the row does not fit";
  // A height three pixels above the tabs' bottom edge, which serves both the tabs and the arrows
  // in the clicks below.
  const Integer arrowY = pc->TabRect(0).Bottom - 3;
  EXPECT_EQ(pc->IndexOfTabAt(arrowsLeft + 4, arrowY), -1) << "the arrows are not a tab";

  ui::Click(pc, arrowsLeft + 4, arrowY);  // the left arrow: nothing further left
  EXPECT_EQ(pc->TabRect(0).Left, 2);
  ui::Click(pc, 198, arrowY);  // the right arrow
  EXPECT_TRUE(IsRectEmpty(&static_cast<const TRect&>(pc->TabRect(0)))) << "scrolled out";
  EXPECT_EQ(pc->TabRect(1).Left, 2);
  EXPECT_EQ(pc->IndexOfTabAt(1, arrowY), -1);
  EXPECT_EQ(pc->GetActivePage(), sheets[0]) << "scrolling selects nothing";
  // Ten clicks are more than the six tabs need, so the row must stop by itself at the end.
  for (int i = 0; i < 10; ++i) ui::Click(pc, 198, arrowY);
  EXPECT_LE(pc->TabRect(5).Right, arrowsLeft) << "the last tab shows whole";
  ui::Click(pc, arrowsLeft + 4, arrowY);
  EXPECT_GT(pc->TabRect(5).Right, arrowsLeft) << "one tab back it did not: no further than the last tab needs";
  // Back at the right end, tab 0 is scrolled out, so x = 5 falls on a later tab, the first one
  // shown, which starts at 2.
  ui::Click(pc, 198, arrowY);
  ui::Click(pc, 5, arrowY);
  EXPECT_NE(pc->GetActivePage(), sheets[0]) << "a click on the first tab shown selects it";

  pc->SetActivePage(sheets[0]);
  ui::ProcessPendingMessages();
  EXPECT_EQ(pc->TabRect(0).Left, 2) << "the page chosen scrolls into view";
  pc->SelectNextPage(false, true);  // back round to the last page
  ui::ProcessPendingMessages();
  EXPECT_EQ(pc->GetActivePage(), sheets[5]);
  EXPECT_LE(pc->TabRect(5).Right, arrowsLeft);
  EXPECT_GE(pc->TabRect(5).Left, 2);

  pc->SetWidth(480);
  ui::ProcessPendingMessages();
  EXPECT_EQ(pc->TabRect(0).Left, 2) << "room for all: no scrolling";
  EXPECT_EQ(pc->IndexOfTabAt(pc->TabRect(5).Right - 3, arrowY), 5);
}

TEST_F(PageControlFixture, DeletingTheActivePageActivatesTheNext) {
  // sheets[0] dangles from here on; only the other entries may be used.
  delete sheets[0];
  EXPECT_EQ(pc->GetPageCount(), 2);
  EXPECT_EQ(pc->GetActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->GetVisible());
}

TEST(PageControl, AFormResourceBuildsSheetsAndTheActivePage) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  RegisterPageControlClasses();
  TForm src(nullptr, 0);
  src.SetName("MainForm");
  src.SetBounds(0, 0, 600, 400);
  auto* pc = new TPageControl(&src);
  pc->SetName("PageControl1");
  pc->SetParent(&src);
  for (const char* n : {"TabSheet1", "TabSheet2", "TabSheet3"}) {
    auto* t = new TTabSheet(&src);
    t->SetName(n);
    t->SetPageControl(pc);
    t->SetCaption(n);
  }
  auto* b = new TButton(&src);
  b->SetName("Button1");
  b->SetParent(static_cast<TTabSheet*>(src.FindComponent("TabSheet2")));
  // Hiding one sheet makes the page count (3) differ from the tab count (2), so the checks below
  // can tell a lost page from a hidden tab.
  static_cast<TTabSheet*>(src.FindComponent("TabSheet3"))->SetTabVisible(false);
  // The second page is chosen because the first is active by default: only a value carried by the
  // resource can make TabSheet2 active in the form read back.
  pc->SetActivePage(static_cast<TTabSheet*>(src.FindComponent("TabSheet2")));
  std::string text = TWriter::WriteComponentRes(&src);
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* pc2 = dynamic_cast<TPageControl*>(back.FindComponent("PageControl1"));
  ASSERT_NE(pc2, nullptr) << text;
  ASSERT_EQ(pc2->GetPageCount(), 3) << text;
  EXPECT_EQ(pc2->GetPage(0)->GetName(), "TabSheet1");
  EXPECT_EQ(pc2->GetActivePage(), back.FindComponent("TabSheet2"));
  EXPECT_EQ(pc2->GetTabs()->GetCount(), 2);
  // The button must hang under the sheet it was placed on, not under the form that owns it.
  EXPECT_EQ(back.FindComponent("Button1")->GetParentComponent(), pc2->GetPage(1));
}

}  // namespace
