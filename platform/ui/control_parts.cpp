/*
 * Draws the shared control parts straight onto a device context with system colours. The part
 * functions work independently of one another and keep no state; pens and brushes made for a part
 * are selected for its duration, then put back and deleted.
 */
#include "platform/ui/control_parts.h"

#include <algorithm>

namespace ui {

namespace {

// Selects a solid pen and brush of the given colours for the scope.
class TPenBrush {
 public:
  TPenBrush(HDC DC, COLORREF Pen, COLORREF Brush)
      : FDC(DC), FPen(CreatePen(0, 1, Pen)), FBrush(CreateSolidBrush(Brush)) {
    // The old objects are kept because a pen or brush must be out of the DC before `DeleteObject`;
    // the destructor restores first and deletes after.
    FOldPen = SelectObject(DC, FPen);
    FOldBrush = SelectObject(DC, FBrush);
  }
  ~TPenBrush() {
    SelectObject(FDC, FOldPen);
    SelectObject(FDC, FOldBrush);
    DeleteObject(FPen);
    DeleteObject(FBrush);
  }
  TPenBrush(const TPenBrush&) = delete;
  TPenBrush& operator=(const TPenBrush&) = delete;

 private:
  HDC FDC;
  HPEN FPen;
  HBRUSH FBrush;
  HGDIOBJ FOldPen, FOldBrush;
};

}  // namespace

void DrawCheckBox(HDC DC, int X, int Y, TCheckBoxState State, bool Enabled, bool Flat) {
  TRect box{X, Y, X + kCheckSize, Y + kCheckSize};
  const bool light = State == cbGrayed || !Enabled;
  FillRect(DC, &box, GetSysColorBrush(light ? COLOR_BTNFACE : COLOR_WINDOW));
  TRect e = box;
  if (Flat) FrameRect(DC, &e, GetSysColorBrush(COLOR_BTNSHADOW));
  else DrawEdge(DC, &e, EDGE_SUNKEN, BF_RECT);
  if (State == cbUnchecked) return;
  TPenBrush pb(DC, GetSysColor(light ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW));
  // Three copies of the same stroke, each one pixel lower, make the tick three pixels thick.
  // `LineTo` leaves out its end point, so the tick spans X + 3 to X + 9.
  for (int k = 0; k < 3; ++k) {
    MoveToEx(DC, X + 3, Y + 5 + k, nullptr);
    LineTo(DC, X + 5, Y + 7 + k);
    LineTo(DC, X + 10, Y + 2 + k);
  }
}

void DrawRadioCircle(HDC DC, int X, int Y, bool Checked, bool Enabled) {
  {
    TPenBrush pb(DC, GetSysColor(COLOR_BTNSHADOW), GetSysColor(Enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    Ellipse(DC, X, Y, X + 12, Y + 12);
  }
  if (!Checked) return;
  const COLORREF dot = GetSysColor(Enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  TPenBrush pb(DC, dot, dot);
  Ellipse(DC, X + 4, Y + 4, X + 8, Y + 8);
}

void DrawButtonFace(HDC DC, const TRect& R, bool Pushed) {
  TRect r = R;
  FillRect(DC, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (Pushed) FrameRect(DC, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  else DrawEdge(DC, &r, EDGE_RAISED, BF_RECT);
}

void DrawDownArrow(HDC DC, const TRect& R, bool Enabled) {
  const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
  auto draw = [&](int dx, COLORREF c) {
    HPEN pen = CreatePen(0, 1, c);
    HGDIOBJ old = SelectObject(DC, pen);
    // Rows shrink by one pixel at both ends: 7, 5, 3 and 1 pixels wide, the last at `cx` alone.
    for (int k = 0; k < 4; ++k) {
      MoveToEx(DC, cx - 3 + k + dx, cy - 1 + k + dx, nullptr);
      LineTo(DC, cx + 4 - k + dx, cy - 1 + k + dx);
    }
    SelectObject(DC, old);
    DeleteObject(pen);
  };
  // The highlight copy lies one pixel down and right and is drawn first, so the grey arrow covers
  // it and leaves an etched edge.
  if (!Enabled) draw(1, GetSysColor(COLOR_BTNHIGHLIGHT));
  draw(0, GetSysColor(Enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

}  // namespace ui
