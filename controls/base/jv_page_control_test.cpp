/*
 * Exercises the page control on a headless form with three pages, by synthetic clicks, direct
 * messages and calls to WantKey. The fixture shows the form and drains pending messages first, so
 * that windows and tab rectangles exist before a test uses them. Tests then hide or disable pages
 * to separate tab indexes from page indexes, and compare the active page, event counts, hints or
 * recorded drawing calls with what they expect.
 */
#include "controls/base/jv_page_control.h"

#include <gtest/gtest.h>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Records each drawing call as text instead of painting: the caption, "*" if active, "-" if
// disabled, then the image index. "Three-5" is a disabled page with image 5, but in "Two*-1" the
// dash is the sign of index -1 on an enabled page.
class TRecordingPainter : public TJvTabControlPainter {
  VELTO_CLASS(TRecordingPainter, TJvTabControlPainter)
 public:
  using TJvTabControlPainter::TJvTabControlPainter;
  std::vector<std::string> Drawn;
  void DrawTab(TWinControl*, TCanvas*, TComponent*, Integer ImageIndex, const AnsiString& Caption, const TRect&,
               bool Active, bool Enabled) override {
    Drawn.push_back(Caption + (Active ? "*" : "") + (Enabled ? "" : "-") + std::to_string(ImageIndex));
  }
};

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 400, 300);
    // The form owns the control and the sheets, so deleting the form in TearDown frees them all.
    Pages = new TJvPageControl(Form);
    Pages->SetParent(Form);
    Pages->SetBounds(0, 0, 300, 200);
    for (const char* name : {"One", "Two", "Three"}) {
      auto* p = new TTabSheet(Form);
      p->SetCaption(name);
      p->SetPageControl(Pages);
      Sheets.push_back(p);
    }
    Pages->SetActivePage(Sheets[0]);
    Form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  // Takes a tab index, not a page index; the two differ once an earlier tab is hidden.
  TPoint TabCentre(Integer TabIndex) {
    const TRect r = Pages->TabRect(TabIndex);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  TForm* Form = nullptr;
  TJvPageControl* Pages = nullptr;
  std::vector<TTabSheet*> Sheets;
};

TEST_F(PageControlTest, ClientBorderWidthAdjustsThePageArea) {
  TRect base = Rect(0, 0, 300, 200);
  // Captures the platform's own page area as the reference for the later comparison.
  Pages->Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&base));
  EXPECT_EQ(Sheets[0]->GetBoundsRect(), base);  // the default 4 changes nothing
  const HWND before = Pages->GetHandle();
  Pages->SetClientBorderWidth(4);  // same value: no new window
  // An unchanged handle shows that the setter returned early and did not recreate the window.
  EXPECT_EQ(Pages->GetHandle(), before);
  Pages->SetClientBorderWidth(0);
  TRect r = Rect(0, 0, 300, 200);
  Pages->Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&r));
  // A border of 0 instead of 4 moves each edge outward by 4 - 0 = 4.
  EXPECT_EQ(r, Rect(base.Left - 4, base.Top - 4, base.Right + 4, base.Bottom + 4));
  EXPECT_EQ(Sheets[0]->GetBoundsRect(), r);
  // A page chosen by its tab takes the same area.
  const TPoint p = TabCentre(2);
  ui::Click(Pages, p.X, p.Y);
  ASSERT_EQ(Pages->GetActivePage(), Sheets[2]);
  EXPECT_EQ(Sheets[2]->GetBoundsRect(), r);
  EXPECT_FALSE(Sheets[0]->GetVisible());
  // The other direction is left alone.
  TRect w = Rect(10, 10, 50, 50);
  Pages->Perform(TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&w));
  // With WParam 1 the platform enlarges the rectangle by its usual 4, so 10 becomes 6; the custom
  // border of 0 has no say here.
  EXPECT_EQ(w.Left, 6);
  Pages->SetClientBorderWidth(4);
  auto* b = new TButton(Form);
  b->SetParent(Sheets[2]);
  b->SetCaption("OK");
  b->SetBounds(10, 10, 75, 25);
  EXPECT_TRUE(ui::SaveScreenshot(Form->GetHandle(), "jv_page_control"));
}

TEST_F(PageControlTest, HideAllTabsKeepsTheActivePageAndStaysHidden) {
  Pages->SetActivePage(Sheets[1]);
  Pages->SetHideAllTabs(true);
  for (TTabSheet* s : Sheets) EXPECT_FALSE(s->GetTabVisible());
  EXPECT_EQ(Pages->GetActivePage(), Sheets[1]);
  EXPECT_FALSE(Sheets[1]->GetTabStop());
  Pages->SetHideAllTabs(false);
  // Switching the option off does not bring the tabs back.
  for (TTabSheet* s : Sheets) EXPECT_FALSE(s->GetTabVisible());
}

TEST_F(PageControlTest, ClickOnADisabledPagesTabAnswersZeroAndSelectsNothing) {
  Sheets[1]->SetEnabled(false);
  const TPoint p = TabCentre(1);
  // The mouse position is packed with y in the high 16 bits and x in the low 16.
  EXPECT_EQ(Pages->Perform(WM_LBUTTONDOWN, MK_LBUTTON, (p.Y << 16) | p.X), 0);
  Pages->Perform(WM_LBUTTONUP, 0, (p.Y << 16) | p.X);
  EXPECT_EQ(Pages->GetActivePage(), Sheets[0]);
  const TPoint q = TabCentre(2);
  ui::Click(Pages, q.X, q.Y);
  // A later click on an enabled page still works, so the swallowed press left nothing stuck.
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);
}

TEST_F(PageControlTest, RightClickSelect) {
  Integer changes = 0;
  Pages->OnChange = [&](TObject*) { ++changes; };
  const TPoint p = TabCentre(2);
  ui::Click(Pages, p.X, p.Y, ui::MouseButton::Right);
  EXPECT_EQ(Pages->GetActivePage(), Sheets[0]);  // off by default
  Pages->RightClickSelect = true;
  ui::AdvanceClock(2000);  // no double click
  Integer rightDowns = 0;
  Pages->OnMouseDown = [&](TObject*, TMouseButton B, TShiftState, Integer, Integer) {
    if (B == mbRight) ++rightDowns;
  };
  ui::Click(Pages, p.X, p.Y, ui::MouseButton::Right);
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rightDowns, 1);  // the platform's handling still runs
  ui::AdvanceClock(2000);
  ui::Click(Pages, p.X, p.Y, ui::MouseButton::Right);  // the current tab: nothing
  EXPECT_EQ(changes, 1);
}

TEST_F(PageControlTest, ReduceMemoryUseDestroysTheLeftPagesWindow) {
  Sheets[0]->HandleNeeded();
  Pages->SelectNextPage(true);
  // With the option off, the page just left keeps its window, which makes the check after
  // switching it on meaningful.
  EXPECT_TRUE(Sheets[0]->HandleAllocated());
  Sheets[1]->HandleNeeded();
  Pages->SetReduceMemoryUse(true);
  Pages->SelectNextPage(true);
  EXPECT_FALSE(Sheets[1]->HandleAllocated());
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);
}

TEST_F(PageControlTest, CtrlTabWalksBackwardAndCtrlShiftTabForward) {
  Pages->HandleGlobalTab = true;
  const WideString tab(1, u'\t');
  EXPECT_TRUE(Pages->WantKey(VK_TAB, TShiftState{ssCtrl}, tab));
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);  // back, wrapping
  Sheets[0]->SetEnabled(false);
  EXPECT_TRUE(Pages->WantKey(VK_TAB, TShiftState{ssCtrl, ssShift}, tab));
  EXPECT_EQ(Pages->GetActivePage(), Sheets[1]);  // forward, skipping the disabled page
  // The active page's own tab is now hidden and the first page is still disabled, so walking back
  // from the second page passes the first and wraps to the third.
  Sheets[1]->SetTabVisible(false);
  EXPECT_TRUE(Pages->WantKey(VK_TAB, TShiftState{ssCtrl}, tab));
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);
  // Refused by CanChange.
  Pages->OnChanging = [](TObject*, bool& Allow) { Allow = false; };
  // The return value is false although the key was recognised, because the change was refused.
  EXPECT_FALSE(Pages->WantKey(VK_TAB, TShiftState{ssCtrl}, tab));
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);
  Pages->OnChanging = nullptr;
  // Not without Ctrl, nor with the form's key preview.
  EXPECT_FALSE(Pages->WantKey(VK_TAB, TShiftState{}, tab));
  Form->SetKeyPreview(true);
  EXPECT_FALSE(Pages->WantKey(VK_TAB, TShiftState{ssCtrl}, tab));
  EXPECT_EQ(Pages->GetActivePage(), Sheets[2]);
}

TEST_F(PageControlTest, TabHintsFromTheRightSource) {
  Sheets[0]->SetHint("first|long");
  Sheets[2]->SetHint("third");
  Sheets[1]->SetTabVisible(false);  // tab 1 is now the third page
  // Sends the hint request with a preset text, so the result shows whether the control replaced it
  // or left it alone.
  auto hintOver = [&](Integer Tab, const char* Initial) {
    THintInfo info;
    info.HintControl = Pages;
    info.HintStr = Initial;
    info.CursorPos = TabCentre(Tab);
    Pages->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    return info;
  };
  Pages->HintSource = hsPreferMain;
  THintInfo info = hintOver(1, "x");
  EXPECT_EQ(info.HintStr, "third");  // the mapped page, not the hidden one
  EXPECT_EQ(info.CursorRect, Pages->TabRect(1));
  // Only the part before the bar is the short hint, so "first|long" gives "first".
  EXPECT_EQ(hintOver(0, "x").HintStr, "first");
  Pages->SetHint("main|long");
  EXPECT_EQ(hintOver(0, "x").HintStr, "main");
  Pages->HintSource = hsForceMain;
  EXPECT_EQ(hintOver(1, "x").HintStr, "main");
  Pages->HintSource = hsPreferChildren;
  // An empty page hint separates the two child modes: preferring keeps "platform", forcing
  // replaces it with an empty text.
  Sheets[2]->SetHint("");
  EXPECT_EQ(hintOver(1, "platform").HintStr, "platform");
  Pages->HintSource = hsForceChildren;
  EXPECT_EQ(hintOver(1, "platform").HintStr, "");
  Pages->HintSource = hsDefault;
  EXPECT_EQ(hintOver(0, "platform").HintStr, "platform");
}

TEST_F(PageControlTest, PainterDrawsMappedPagesAndLinksClearBothWays) {
  auto* painter = new TRecordingPainter(Form);
  Pages->SetTabPainter(painter);
  EXPECT_EQ(painter->ControlCount(), 1);
  // With the first tab hidden, tabs 0 and 1 stand for the second and third pages, and the painter
  // must receive those captions.
  Sheets[0]->SetTabVisible(false);
  Sheets[2]->SetEnabled(false);
  Sheets[2]->SetImageIndex(5);
  Pages->SetActivePage(Sheets[1]);
  Pages->Repaint();
  ui::UpdateAllWindows();
  // The active tab is drawn last, over its neighbours.
  EXPECT_EQ(painter->Drawn, (std::vector<std::string>{"Three-5", "Two*-1"}));
  delete painter;
  // The free notification has cleared the control's pointer to the deleted painter.
  EXPECT_EQ(Pages->GetTabPainter(), nullptr);
  // A freed control leaves the painter's list.
  auto* painter2 = new TRecordingPainter(Form);
  // This control has no owner, so the test deletes it itself.
  auto* other = new TJvPageControl(nullptr);
  other->SetTabPainter(painter2);
  Pages->SetTabPainter(painter2);
  EXPECT_EQ(painter2->ControlCount(), 2);
  delete other;
  EXPECT_EQ(painter2->ControlCount(), 1);
}

}  // namespace
