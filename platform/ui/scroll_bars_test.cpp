#include "platform/ui/scroll_bars.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/headless_backend.h"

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

}  // namespace
