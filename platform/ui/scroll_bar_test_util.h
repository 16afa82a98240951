#pragma once
// Test helper: the mouse on a window's vertical scroll bar, as a user works
// it (on the headless back end): a click on an arrow or on the track beside
// the thumb, and the thumb dragged along the track.

#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/synthetic_input.h"

namespace ui_test {

// The vertical bar of C as it is drawn now, in screen coordinates, and its
// range.
inline std::pair<ui::TScrollBarLayout, ui::TScrollBarRange> VerticalBar(TWinControl* C) {
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  GetScrollInfo(C->GetHandle(), SB_VERT, &si);
  const ui::TScrollBarRange range{si.nMin, si.nMax, si.nPage, si.nPos};
  return {ui::LayoutScrollBar(ui::WindowScrollBarRect(C->GetHandle(), SB_VERT), true, range, si.nPos), range};
}

// A click (a while after the last one, so that it makes no double click)
// on an arrow (Arrow) or on the track beside the thumb, below it (Down) or
// above it. False when that part of the track is empty (the thumb is at
// its end).
inline bool ClickVerticalBar(TWinControl* C, bool Arrow, bool Down) {
  const ui::TScrollBarLayout l = VerticalBar(C).first;
  const TRect r = Arrow ? (Down ? l.LineDown : l.LineUp)
                        : (Down ? TRect{l.Bar.Left, l.Thumb.Bottom, l.Bar.Right, l.Track.Bottom}
                                : TRect{l.Bar.Left, l.Track.Top, l.Bar.Right, l.Thumb.Top});
  if (r.Height() <= 0) return false;
  const TPoint org = C->ClientToScreen({0, 0});
  ui::HeadlessBackend()->Advance(2000);
  ui::Click(C, (r.Left + r.Right) / 2 - org.X, (r.Top + r.Bottom) / 2 - org.Y);
  return true;
}

// The thumb pressed, dragged in two moves until its top edge is Fraction of
// the free track down, and let go. The position the bar gives that place.
inline int DragVerticalThumb(TWinControl* C, double Fraction) {
  const auto [l, range] = VerticalBar(C);
  const TPoint org = C->ClientToScreen({0, 0});
  const Integer x = (l.Thumb.Left + l.Thumb.Right) / 2 - org.X;
  const Integer grab = 2;
  const Integer top = l.Track.Top + static_cast<Integer>((l.Track.Height() - l.Thumb.Height()) * Fraction);
  ui::HeadlessBackend()->Advance(2000);
  ui::MouseDown(C, x, l.Thumb.Top + grab - org.Y);
  ui::MouseMove(C, x, (l.Thumb.Top + top) / 2 + grab - org.Y);
  ui::MouseMove(C, x, top + grab - org.Y);
  ui::MouseUp(C, x, top + grab - org.Y);
  return ui::ScrollBarPosFromThumb(l, range, top);
}

}  // namespace ui_test
