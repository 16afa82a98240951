#include "platform/ui/scroll_bars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/gdi.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/synthetic_input.h"

namespace {

// The width of the arrow's ink in each row (or column) of R, from the
// bar's start to its end; the button's edges (as dark as the ink) are left
// out.
std::vector<int> ArrowWidths(HDC DC, TRect R, bool Vertical) {
  const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
  InflateRect(&R, -3, -3);
  std::vector<int> widths;
  const int along = Vertical ? R.Height() : R.Width(), across = Vertical ? R.Width() : R.Height();
  for (int a = 0; a < along; ++a) {
    int n = 0;
    for (int c = 0; c < across; ++c) {
      const int x = R.Left + (Vertical ? c : a), y = R.Top + (Vertical ? a : c);
      if (GetPixel(DC, x, y) == ink) ++n;
    }
    if (n > 0) widths.push_back(n);
  }
  return widths;
}

// Each arrow button points the way it scrolls: its narrowest row of ink
// lies toward the bar's end the button moves to.
TEST(ScrollBarPaint, ArrowsPointTheWayTheyScroll) {
  ui::UseHeadlessBackend();
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bmp = CreateBitmap(120, 120, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    const TRect bar = vertical ? TRect{0, 0, 17, 120} : TRect{0, 0, 120, 17};
    const ui::TScrollBarLayout l = ui::LayoutScrollBar(bar, vertical, ui::TScrollBarRange{0, 100, 10, 0}, 0);
    ui::PaintScrollBar(dc, l, ui::TScrollPart::None, true);
    const std::vector<int> up = ArrowWidths(dc, l.LineUp, vertical);
    const std::vector<int> down = ArrowWidths(dc, l.LineDown, vertical);
    ASSERT_GE(up.size(), 2u);
    ASSERT_GE(down.size(), 2u);
    EXPECT_LT(up.front(), up.back());
    EXPECT_GT(down.front(), down.back());
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

// A custom control with the window's own scroll bar: it writes down the
// requests the bar sends it and moves nothing itself.
class TScrolled : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::pair<int, int>> Requests;  // code, 16-bit position
  int Sizes = 0;

 protected:
  void WndProc(TMessage& M) override {
    if (M.Msg == WM_VSCROLL) Requests.emplace_back(LOWORD(M.WParam), HIWORD(M.WParam));
    if (M.Msg == WM_SIZE) ++Sizes;
    TCustomControl::WndProc(M);
  }
};

// A shown form to put the bars on.
class OnAForm : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 400, 300);
  }
  void TearDown() override { delete Form; }
  TForm* Form = nullptr;
};

class ScrollBarTest : public OnAForm {
 protected:
  void SetUp() override {
    OnAForm::SetUp();
    Box = new TScrolled(Form);
    Box->SetParent(Form);
    Box->SetBounds(10, 10, 150, 200);
    Form->Show();
    SetRange(0, 99, 10, 0);
    ui::ProcessPendingMessages();
  }
  void SetRange(int Min, int Max, UINT Page, UINT Extra = 0) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | Extra;
    si.nMin = Min;
    si.nMax = Max;
    si.nPage = Page;
    SetScrollInfo(Box->GetHandle(), SB_VERT, &si, TRUE);
    ui::ProcessPendingMessages();
  }
  // The bar in the control's client coordinates.
  TRect Bar() {
    TRect r = ui::WindowScrollBarRect(Box->GetHandle(), SB_VERT);
    const TPoint org = Box->ClientToScreen({0, 0});
    OffsetRect(&r, -org.X, -org.Y);
    return r;
  }
  std::vector<std::pair<int, int>> Take() {
    ui::ProcessPendingMessages();
    auto r = std::move(Box->Requests);
    Box->Requests.clear();
    return r;
  }
  TScrolled* Box = nullptr;
};

using Requests = std::vector<std::pair<int, int>>;
constexpr int kArrow = 17;  // the arrow buttons are as long as the bar is wide

// Each part of the bar sends its request, and every release ends with
// SB_ENDSCROLL; the window moves its own thumb, the bar does not.
TEST_F(ScrollBarTest, PartsOfAWindowsBarSendTheirRequests) {
  const TRect bar = Bar();
  ASSERT_EQ(bar.Height(), 200);
  const int x = (bar.Left + bar.Right) / 2;
  struct Case {
    const char* Part;
    int Pos, Y;
    Requests Expected;
  } cases[] = {
      {"down arrow", 0, bar.Bottom - kArrow / 2, {{ui::SB_LINEDOWN, 0}, {ui::SB_ENDSCROLL, 0}}},
      {"up arrow", 50, bar.Top + kArrow / 2, {{ui::SB_LINEUP, 0}, {ui::SB_ENDSCROLL, 0}}},
      {"track below the thumb", 0, bar.Bottom - kArrow - 4, {{ui::SB_PAGEDOWN, 0}, {ui::SB_ENDSCROLL, 0}}},
      {"track above the thumb", 90, bar.Top + kArrow + 4, {{ui::SB_PAGEUP, 0}, {ui::SB_ENDSCROLL, 0}}},
  };
  for (const Case& c : cases) {
    SetScrollPos(Box->GetHandle(), SB_VERT, c.Pos, TRUE);
    ui::Click(Box, x, c.Y);
    EXPECT_EQ(Take(), c.Expected) << c.Part;
    EXPECT_EQ(GetScrollPos(Box->GetHandle(), SB_VERT), c.Pos) << c.Part;
  }

  // Held, an arrow repeats after 400 ms and then every 100 ms, while the
  // pointer stays on it.
  SetScrollPos(Box->GetHandle(), SB_VERT, 0, TRUE);
  ui::MouseDown(Box, x, bar.Bottom - kArrow / 2);
  ui::AdvanceClock(399);
  EXPECT_EQ(Take().size(), 1u);
  ui::AdvanceClock(1);
  ui::AdvanceClock(100);
  ui::AdvanceClock(100);
  EXPECT_EQ(Take(), (Requests{{ui::SB_LINEDOWN, 0}, {ui::SB_LINEDOWN, 0}, {ui::SB_LINEDOWN, 0}}));
  ui::MouseMove(Box, x, bar.Top + 60);  // off the arrow: no more steps
  ui::AdvanceClock(300);
  EXPECT_EQ(Take(), Requests{});
  ui::MouseUp(Box, x, bar.Top + 60);
  EXPECT_EQ(Take(), (Requests{{ui::SB_ENDSCROLL, 0}}));

  // A disabled arrow takes the click and sends nothing.
  EnableScrollBar(Box->GetHandle(), SB_VERT, ESB_DISABLE_RTDN);
  ui::Click(Box, x, bar.Bottom - kArrow / 2);
  EXPECT_EQ(Take(), Requests{});
  EnableScrollBar(Box->GetHandle(), SB_VERT, ESB_ENABLE_BOTH);
}

// Dragging the thumb sends where it is (SB_THUMBTRACK, also in
// SIF_TRACKPOS) and, on release, where it stayed (SB_THUMBPOSITION).
TEST_F(ScrollBarTest, DraggingTheThumbTracksThePosition) {
  const TRect bar = Bar();
  const int x = (bar.Left + bar.Right) / 2;
  const int grab = bar.Top + kArrow + 3;  // on the thumb at position 0
  ui::MouseDown(Box, x, grab);
  EXPECT_EQ(Take(), Requests{});
  ui::MouseMove(Box, x, bar.Bottom + 100);  // past the end: the last position
  EXPECT_EQ(Take(), (Requests{{ui::SB_THUMBTRACK, 90}}));
  SCROLLINFO si;
  si.fMask = SIF_POS | SIF_TRACKPOS;
  ASSERT_TRUE(GetScrollInfo(Box->GetHandle(), SB_VERT, &si));
  EXPECT_EQ(si.nTrackPos, 90);
  EXPECT_EQ(si.nPos, 0);
  ui::MouseMove(Box, x, bar.Top - 100);  // past the start: the first
  EXPECT_EQ(Take(), (Requests{{ui::SB_THUMBTRACK, 0}}));
  ui::MouseMove(Box, x, bar.Bottom + 100);
  ui::MouseUp(Box, x, bar.Bottom + 100);
  EXPECT_EQ(Take(), (Requests{{ui::SB_THUMBTRACK, 90}, {ui::SB_THUMBPOSITION, 90}, {ui::SB_ENDSCROLL, 0}}));
  ASSERT_TRUE(GetScrollInfo(Box->GetHandle(), SB_VERT, &si));
  EXPECT_EQ(si.nTrackPos, si.nPos) << "no drag: the track position is the position";
}

// A range that needs no scrolling hides the bar and gives its room to the
// client area, unless SIF_DISABLENOSCROLL keeps it, disabled.
TEST_F(ScrollBarTest, ARangeWithoutScrollingHidesTheBarUnlessAskedToKeepIt) {
  const Integer narrow = Box->GetClientWidth();
  struct Case {
    int Max;
    UINT Page, Extra;
    bool Shown;
  } cases[] = {
      {99, 10, 0, true},  {9, 10, 0, false}, {99, 0, 0, true},  {0, 0, 0, false},
      {9, 10, SIF_DISABLENOSCROLL, true},    {99, 100, 0, false},
  };
  for (const Case& c : cases) {
    SetRange(0, 99, 10);  // shown, to start from
    const int sizes = Box->Sizes;
    SetRange(0, c.Max, c.Page, c.Extra);
    const std::string at = std::to_string(c.Max) + "/" + std::to_string(c.Page);
    EXPECT_EQ(ui::WindowScrollBarRect(Box->GetHandle(), SB_VERT).Height() > 0, c.Shown) << at;
    EXPECT_EQ(Box->GetClientWidth(), c.Shown ? narrow : narrow + GetSystemMetrics(SM_CXVSCROLL)) << at;
    EXPECT_EQ(Box->Sizes > sizes, !c.Shown) << at;
    if (c.Shown && c.Extra) {  // kept but disabled: a click sends nothing
      Take();
      const TRect bar = Bar();
      ui::Click(Box, (bar.Left + bar.Right) / 2, bar.Bottom - kArrow / 2);
      EXPECT_EQ(Take(), Requests{}) << at;
    }
  }
}

class ScrollBarControlTest : public OnAForm {
 protected:
  void SetUp() override {
    OnAForm::SetUp();
    Bar = new TScrollBar(Form);
    Bar->SetParent(Form);
    Bar->SetBounds(10, 10, 200, 17);
    Bar->SetParams(0, 0, 100);
    Bar->SetPageSize(20);
    Bar->LargeChange = 10;
    Bar->OnScroll = TScrollEvent([this](TObject*, TScrollCode Code, Integer& Pos) {
      Codes.push_back(Code);
      if (Pos > Limit) Pos = Limit;
    });
    Bar->OnChange = TNotifyEvent([this](TObject*) { ++Changes; });
    Form->Show();
    Bar->SetFocus();
    ui::ProcessPendingMessages();
  }
  TScrollBar* Bar = nullptr;
  std::vector<TScrollCode> Codes;
  Integer Limit = 1000;
  int Changes = 0;
};

// Keys step by SmallChange and LargeChange and go to the ends; the last
// position is Max less the page; OnScroll may change where a step goes.
TEST_F(ScrollBarControlTest, KeysStepTheBarAndOnScrollHasTheLastWord) {
  struct Step {
    Word Key;
    TScrollCode Code;
    Integer Pos;
  } steps[] = {
      {VK_RIGHT, scLineDown, 1}, {VK_DOWN, scLineDown, 2},  {VK_NEXT, scPageDown, 12}, {VK_LEFT, scLineUp, 11},
      {VK_PRIOR, scPageUp, 1},   {VK_PRIOR, scPageUp, 0},   {VK_END, scBottom, 81},    {VK_NEXT, scPageDown, 81},
      {VK_HOME, scTop, 0},       {VK_UP, scLineUp, 0},
  };
  Integer pos = 0;
  int changes = 0;
  for (const Step& s : steps) {
    Codes.clear();
    ui::PressKey(s.Key);
    EXPECT_EQ(Bar->GetPosition(), s.Pos) << s.Key;
    EXPECT_EQ(Codes, (std::vector<TScrollCode>{s.Code, scEndScroll})) << s.Key;
    changes += s.Pos != pos;
    pos = s.Pos;
    EXPECT_EQ(Changes, changes) << s.Key;
  }
  Limit = 5;
  ui::PressKey(VK_END);
  EXPECT_EQ(Bar->GetPosition(), 5);
  EXPECT_THROW(Bar->SetParams(0, 10, 5), EInvalidOperation);
}

// The mouse works the control as it works a window's bar; while the thumb
// is dragged the position follows it, as OnScroll lets it.
TEST_F(ScrollBarControlTest, TheMouseStepsRepeatsAndDragsTheThumb) {
  const Integer w = Bar->GetClientWidth(), y = Bar->GetClientHeight() / 2;
  ui::Click(Bar, w - kArrow / 2, y);
  EXPECT_EQ(Bar->GetPosition(), 1);
  ui::Click(Bar, w - kArrow - 3, y);  // the track after the thumb
  EXPECT_EQ(Bar->GetPosition(), 11);
  EXPECT_EQ(Codes, (std::vector<TScrollCode>{scLineDown, scEndScroll, scPageDown, scEndScroll}));
  Codes.clear();
  ui::MouseDown(Bar, kArrow / 2, y);  // the first arrow, held
  ui::AdvanceClock(400);
  ui::AdvanceClock(100);
  ui::MouseUp(Bar, kArrow / 2, y);
  EXPECT_EQ(Bar->GetPosition(), 8);
  EXPECT_EQ(Codes, (std::vector<TScrollCode>{scLineUp, scLineUp, scLineUp, scEndScroll}));

  Bar->SetPosition(0);
  Codes.clear();
  Changes = 0;
  Limit = 60;
  ui::MouseDown(Bar, kArrow + 3, y);  // on the thumb
  ui::MouseMove(Bar, w + 200, y);     // past the end
  EXPECT_EQ(Bar->GetPosition(), 60) << "the position follows the thumb, as OnScroll allows";
  EXPECT_EQ(Changes, 1);
  ui::MouseUp(Bar, w + 200, y);
  EXPECT_EQ(Bar->GetPosition(), 60);
  EXPECT_EQ(Codes, (std::vector<TScrollCode>{scTrack, scPosition, scEndScroll}));
}

TEST_F(ScrollBarControlTest, Look) {
  Bar->SetPosition(30);
  auto* vertical = new TScrollBar(Form);
  vertical->SetParent(Form);
  vertical->SetKind(sbVertical);
  vertical->SetBounds(230, 10, 17, 150);
  vertical->SetPageSize(50);
  auto* disabled = new TScrollBar(Form);
  disabled->SetParent(Form);
  disabled->SetBounds(10, 40, 200, 17);
  disabled->SetEnabled(false);
  ui::ProcessPendingMessages();
  EXPECT_TRUE(ui::SaveScreenshot(Form->GetHandle(), "scroll_bars"));
}

}  // namespace
