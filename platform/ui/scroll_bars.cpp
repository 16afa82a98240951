/*
 * Lays out, hit-tests, draws and works scroll bars, both those on a window's edge and the
 * TScrollBar control. The two share their geometry: a range and a thumb position become
 * rectangles, a point becomes a part, and a dragged thumb edge becomes a position again. A
 * window's bar only posts WM_HSCROLL or WM_VSCROLL while the mouse works it and leaves its
 * position to whoever calls SetScrollInfo, whereas the control moves its own position and calls
 * its events. Each kind keeps the held bar and its repeat timer in file-wide variables, so one bar
 * of each kind can be held at a time.
 */
#include "platform/ui/scroll_bars.h"

#include <algorithm>

#include "platform/ui/control_parts.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_impl.h"

namespace ui {

namespace {

// The shortest proportional thumb, in pixels; a track shorter than this shows no thumb.
constexpr int kMinThumb = 8;
// Milliseconds before a held arrow or track repeats for the first time, and between later repeats.
constexpr UINT kFirstRepeat = 400, kNextRepeat = 100;

int Along(const TRect& R, bool Vertical) { return Vertical ? R.Height() : R.Width(); }
int Start(const TRect& R, bool Vertical) { return Vertical ? R.Top : R.Left; }

// An arrow pointing up, down, left or right, centred in R.
void DrawArrow(HDC DC, const TRect& R, int Dir, COLORREF Color) {
  const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
  // The number of rows is a quarter of the button's shorter side, but at least 2: a 17 by 17
  // button gets 4 rows, 1, 3, 5 and 7 pixels wide.
  const int n = std::max(2, std::min(R.Width(), R.Height()) / 4);
  HPEN pen = CreatePen(0, 1, Color);
  HGDIOBJ old = SelectObject(DC, pen);
  // Row k (counted from the tip) is 2k + 1 pixels wide, so the tip points
  // the way the button scrolls.
  for (int k = 0; k < n; ++k) {
    const int len = k;
    switch (Dir) {
      case 0:  // up
        MoveToEx(DC, cx - len, cy - n / 2 + k, nullptr);
        // LineTo leaves out its end point, hence the + 1; without it the tip, where len is 0,
        // would not be drawn.
        LineTo(DC, cx + len + 1, cy - n / 2 + k);
        break;
      case 1:  // down
        MoveToEx(DC, cx - len, cy + n / 2 - k, nullptr);
        LineTo(DC, cx + len + 1, cy + n / 2 - k);
        break;
      case 2:  // left
        MoveToEx(DC, cx - n / 2 + k, cy - len, nullptr);
        LineTo(DC, cx - n / 2 + k, cy + len + 1);
        break;
      default:  // right
        MoveToEx(DC, cx + n / 2 - k, cy - len, nullptr);
        LineTo(DC, cx + n / 2 - k, cy + len + 1);
        break;
    }
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected into a DC.
  SelectObject(DC, old);
  DeleteObject(pen);
}

}  // namespace

// The highest position that still fills the last page: 0..99 with a page of 10 ends at 90. A page
// larger than the range gives Min, so the result is never below Min and can serve as the upper
// bound of a clamp.
int TScrollBarRange::MaxPos() const {
  const int top = Page > 0 ? Max - static_cast<int>(Page) + 1 : Max;
  return std::max(Min, top);
}

bool TScrollBarRange::CanScroll() const {
  // Counted in long long, since Max - Min + 1 can overflow an int when the range is very wide.
  if (Page > 0) return static_cast<long long>(Max) - Min + 1 > static_cast<long long>(Page);
  return Max > Min;
}

// ThumbPos is separate from Range.Pos so that a dragged thumb can be drawn where the mouse has it
// before the position follows. The thumb stays an empty rectangle when there is nothing to scroll
// or the track is too short, and callers test for that.
TScrollBarLayout LayoutScrollBar(const TRect& Bar, bool Vertical, const TScrollBarRange& Range, int ThumbPos) {
  TScrollBarLayout l;
  l.Bar = Bar;
  l.Vertical = Vertical;
  const int len = Along(Bar, Vertical);
  const int across = Vertical ? Bar.Width() : Bar.Height();
  // Arrows are square until the bar gets too short for two of them, then they share it: a bar 17
  // across and 20 long gets two arrows of 10 and no track.
  const int arrow = std::min(across, len / 2);
  if (Vertical) {
    l.LineUp = {Bar.Left, Bar.Top, Bar.Right, Bar.Top + arrow};
    l.LineDown = {Bar.Left, Bar.Bottom - arrow, Bar.Right, Bar.Bottom};
    l.Track = {Bar.Left, l.LineUp.Bottom, Bar.Right, l.LineDown.Top};
  } else {
    l.LineUp = {Bar.Left, Bar.Top, Bar.Left + arrow, Bar.Bottom};
    l.LineDown = {Bar.Right - arrow, Bar.Top, Bar.Right, Bar.Bottom};
    l.Track = {l.LineUp.Right, Bar.Top, l.LineDown.Left, Bar.Bottom};
  }
  l.CanScroll = Range.CanScroll();
  const int track = Along(l.Track, Vertical);
  if (!l.CanScroll || track < kMinThumb) return l;
  // Without a page size there is no proportion to show, so the thumb is as long as the bar is
  // wide.
  int thumb = across;
  if (Range.Page > 0) {
    const long long span = static_cast<long long>(Range.Max) - Range.Min + 1;
    // The thumb takes the page's share of the track: on a track of 166 with range 0..99 and page
    // 25 it is 166 * 25 / 100 = 41 pixels. A page of 1 would give 1 and is raised to kMinThumb.
    thumb = static_cast<int>(std::max<long long>(kMinThumb, track * static_cast<long long>(Range.Page) / span));
  }
  thumb = std::min(thumb, track);
  const int range = Range.MaxPos() - Range.Min;
  const int pos = std::clamp(ThumbPos, Range.Min, Range.MaxPos()) - Range.Min;
  // Spreads the positions over the track the thumb leaves free, so that MaxPos puts it exactly at
  // the end. In the same example 125 pixels are free and MaxPos is 75, so position 30 lies 125 *
  // 30 / 75 = 50 pixels down.
  const int off = range > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * pos / range) : 0;
  const int s = Start(l.Track, Vertical) + off;
  l.Thumb = Vertical ? TRect{Bar.Left, s, Bar.Right, s + thumb} : TRect{s, Bar.Top, s + thumb, Bar.Bottom};
  return l;
}

// The arrows are tested before the thumb is asked for, so they are found even on a bar that cannot
// scroll; its track gives None.
TScrollPart ScrollBarPartAt(const TScrollBarLayout& L, TPoint P) {
  if (!PtInRect(&L.Bar, P)) return TScrollPart::None;
  if (PtInRect(&L.LineUp, P)) return TScrollPart::LineUp;
  if (PtInRect(&L.LineDown, P)) return TScrollPart::LineDown;
  if (!L.CanScroll || L.Thumb.Width() <= 0) return TScrollPart::None;
  if (PtInRect(&L.Thumb, P)) return TScrollPart::Thumb;
  // What is left is track beside the thumb, so the thumb's leading edge alone decides between the
  // two page parts.
  const int v = L.Vertical ? P.Y : P.X;
  return v < Start(L.Thumb, L.Vertical) ? TScrollPart::PageUp : TScrollPart::PageDown;
}

// The inverse of the thumb offset in LayoutScrollBar, for the thumb's leading edge. An edge
// dragged past either end is held to the track and gives Min or MaxPos.
int ScrollBarPosFromThumb(const TScrollBarLayout& L, const TScrollBarRange& Range, int Edge) {
  const int free = Along(L.Track, L.Vertical) - Along(L.Thumb, L.Vertical);
  const int range = Range.MaxPos() - Range.Min;
  if (free <= 0 || range <= 0) return Range.Min;
  const int off = std::clamp(Edge - Start(L.Track, L.Vertical), 0, free);
  // Adding free / 2 rounds to the nearest position: with 125 free pixels and 75 positions, offset
  // 50 gives (3750 + 62) / 125 = 30, the position that was drawn there.
  return Range.Min + static_cast<int>((static_cast<long long>(off) * range + free / 2) / free);
}

void PaintScrollBar(HDC DC, const TScrollBarLayout& L, TScrollPart Pressed, bool Enabled, UINT DisabledArrows) {
  // A disabled bar, or one with nothing to scroll, is still drawn, but with grey arrows, no thumb
  // and nothing pressed.
  const bool live = Enabled && L.CanScroll;
  // The track: a light field, darker where the mouse holds it.
  FillRect(DC, &L.Track, GetSysColorBrush(COLOR_SCROLLBAR));
  if (live && (Pressed == TScrollPart::PageUp || Pressed == TScrollPart::PageDown) && L.Thumb.Width() > 0) {
    // Only the stretch between the arrow and the thumb on the pressed side is darkened, so it
    // shrinks as the thumb comes nearer.
    TRect held = L.Track;
    if (Pressed == TScrollPart::PageUp) (L.Vertical ? held.Bottom : held.Right) = Start(L.Thumb, L.Vertical);
    else (L.Vertical ? held.Top : held.Left) = L.Vertical ? L.Thumb.Bottom : L.Thumb.Right;
    FillRect(DC, &held, GetSysColorBrush(COLOR_3DDKSHADOW));
  }
  const bool upOn = live && !(DisabledArrows & ESB_DISABLE_LTUP);
  const bool downOn = live && !(DisabledArrows & ESB_DISABLE_RTDN);
  DrawButtonFace(DC, L.LineUp, upOn && Pressed == TScrollPart::LineUp);
  DrawButtonFace(DC, L.LineDown, downOn && Pressed == TScrollPart::LineDown);
  // R is a copy, so shifting a pressed arrow by a pixel along with its button leaves the layout
  // alone. A disabled arrow is drawn light and one pixel off first, then grey on top, which gives
  // the engraved look; the other order would cover the grey.
  auto arrow = [&](TRect R, int Dir, bool On, bool Down) {
    if (Down) OffsetRect(&R, 1, 1);
    if (On) {
      DrawArrow(DC, R, Dir, GetSysColor(COLOR_BTNTEXT));
    } else {
      TRect s = R;
      OffsetRect(&s, 1, 1);
      DrawArrow(DC, s, Dir, GetSysColor(COLOR_BTNHIGHLIGHT));
      DrawArrow(DC, R, Dir, GetSysColor(COLOR_GRAYTEXT));
    }
  };
  arrow(L.LineUp, L.Vertical ? 0 : 2, upOn, upOn && Pressed == TScrollPart::LineUp);
  arrow(L.LineDown, L.Vertical ? 1 : 3, downOn, downOn && Pressed == TScrollPart::LineDown);
  if (live && L.Thumb.Width() > 0 && L.Thumb.Height() > 0) DrawButtonFace(DC, L.Thumb, false);
}

namespace {

// The bars lie just outside the client rectangle, in the window's own coordinates. A bar whose
// style bit is missing gives an empty rectangle, which callers take as no bar.
TRect BarInWindow(const detail::TWindow* w, int Bar) {
  if (Bar == SB_VERT) {
    if (!(w->Style & WS_VSCROLL)) return {};
    return {w->Client.Right, w->Client.Top, w->Client.Right + GetSystemMetrics(SM_CXVSCROLL), w->Client.Bottom};
  }
  if (!(w->Style & WS_HSCROLL)) return {};
  return {w->Client.Left, w->Client.Bottom, w->Client.Right, w->Client.Bottom + GetSystemMetrics(SM_CYHSCROLL)};
}

TScrollBarRange RangeOf(const detail::TWindowScroll& s) { return {s.Min, s.Max, s.Page, s.Pos}; }

TScrollBarLayout WindowLayout(const detail::TWindow* w, int Bar) {
  const detail::TWindowScroll& s = w->Scroll[Bar];
  // During a drag the thumb is laid out at TrackPos, because Pos stays as it was until someone
  // sets it.
  return LayoutScrollBar(BarInWindow(w, Bar), Bar == SB_VERT, RangeOf(s), s.Tracking ? s.TrackPos : s.Pos);
}

// Null for an unknown window and for SB_CTL or SB_BOTH, as Bar is used as an index and must name
// one bar.
detail::TWindowScroll* ScrollOf(HWND h, int Bar) {
  detail::TWindow* w = detail::FindWindowRec(h);
  if (!w || (Bar != SB_HORZ && Bar != SB_VERT)) return nullptr;
  return &w->Scroll[Bar];
}

// Only marks the frame as needing paint; no drawing is done here.
void RedrawBars(HWND h) {
  if (detail::TWindow* w = detail::FindWindowRec(h)) {
    if (!(w->Style & (WS_VSCROLL | WS_HSCROLL))) return;
    w->NcDirty = true;
  }
}

// The one bar the mouse is working (the pointer belongs to one user).
struct TTracking {
  // Zero while no bar is held; WindowScrollBarMouse takes moves and releases only when this is
  // set.
  HWND Wnd = 0;
  int Bar = SB_VERT;
  TScrollPart Part = TScrollPart::None;
  int Grab = 0;  // the pointer's distance from the thumb's leading edge
  // In screen coordinates, kept up to date by moves so that RepeatStep can test it without an
  // event of its own.
  TPoint Pointer;
  UINT_PTR Timer = 0;
} gTrack;

// The position travels in a 16-bit word, so 70000 arrives as 4464; while a drag lasts,
// GetScrollInfo with SIF_TRACKPOS gives it in full. Posting lets the mouse handling finish before
// the window reacts.
void PostScroll(HWND h, int Bar, int Code, int Pos) {
  PostMessage(h, Bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(Code, static_cast<WORD>(Pos)), 0);
}

int PartCode(TScrollPart P) {
  switch (P) {
    case TScrollPart::LineUp: return SB_LINEUP;
    case TScrollPart::LineDown: return SB_LINEDOWN;
    case TScrollPart::PageUp: return SB_PAGEUP;
    case TScrollPart::PageDown: return SB_PAGEDOWN;
    // None and Thumb have no step code; callers sort them out before they ask.
    default: return -1;
  }
}

// The pointer in the window's own coordinates (its top-left corner 0,0).
TPoint InWindow(HWND h, TPoint Screen) {
  TRect wr;
  GetWindowRect(h, &wr);
  return {Screen.X - wr.Left, Screen.Y - wr.Top};
}

void StopTimer() {
  if (gTrack.Timer) KillTimer(0, gTrack.Timer);
  gTrack.Timer = 0;
}

// Timer callback for a held arrow or track. It ends its own timer once the window is gone or
// nothing that repeats is held.
void RepeatStep(HWND, UINT, UINT_PTR, DWORD) {
  detail::TWindow* w = detail::FindWindowRec(gTrack.Wnd);
  if (!w || gTrack.Part == TScrollPart::None || gTrack.Part == TScrollPart::Thumb) {
    StopTimer();
    return;
  }
  // Setting the timer again under the same id replaces it, which turns the first delay of 400 into
  // the shorter 100.
  gTrack.Timer = SetTimer(0, gTrack.Timer, kNextRepeat, RepeatStep);
  // Steps only while the pointer stays on the part it pressed (the track
  // beside the thumb moves with each page).
  const TScrollPart now = ScrollBarPartAt(WindowLayout(w, gTrack.Bar), InWindow(gTrack.Wnd, gTrack.Pointer));
  if (now == gTrack.Part) PostScroll(gTrack.Wnd, gTrack.Bar, PartCode(gTrack.Part), 0);
}

void EndTracking() {
  StopTimer();
  // Window and bar are copied before the reset wipes them, as the bar's own flags still have to be
  // cleared. ScrollOf gives null if the window has been destroyed meanwhile.
  const HWND h = gTrack.Wnd;
  const int bar = gTrack.Bar;
  gTrack = TTracking{};
  if (detail::TWindowScroll* s = ScrollOf(h, bar)) {
    s->Pressed = 0;
    s->Tracking = false;
    RedrawBars(h);
  }
}

}  // namespace

// The bar's rectangle in screen coordinates, empty when the window or the bar does not exist.
TRect WindowScrollBarRect(HWND Wnd, int Bar) {
  detail::TWindow* w = detail::FindWindowRec(Wnd);
  if (!w || (Bar != SB_HORZ && Bar != SB_VERT)) return {};
  TRect r = BarInWindow(w, Bar);
  if (r.Width() <= 0) return {};
  TRect wr;
  GetWindowRect(Wnd, &wr);
  OffsetRect(&r, wr.Left, wr.Top);
  return r;
}

namespace detail {

void PaintWindowScrollBars(HWND Wnd, HDC WindowDC) {
  TWindow* w = FindWindowRec(Wnd);
  if (!w) return;
  const bool enabled = IsWindowEnabled(Wnd);
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (BarInWindow(w, bar).Width() <= 0) continue;
    const TWindowScroll& s = w->Scroll[bar];
    PaintScrollBar(WindowDC, WindowLayout(w, bar), static_cast<TScrollPart>(s.Pressed), enabled, s.DisabledArrows);
  }
  if ((w->Style & WS_VSCROLL) && (w->Style & WS_HSCROLL)) {
    // The square where both bars meet belongs to neither, so it is filled here.
    TRect corner{w->Client.Right, w->Client.Bottom, w->Client.Right + GetSystemMetrics(SM_CXVSCROLL),
                 w->Client.Bottom + GetSystemMetrics(SM_CYHSCROLL)};
    FillRect(WindowDC, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
}

// Event is 1 for a press, 2 for a release and 0 for a move. True means that a bar took the event,
// so it was not meant for the window's content.
bool WindowScrollBarMouse(TPoint Screen, int Event) {
  if (Event == 1) {
    // A hold still open at a new press is dropped first, without SB_ENDSCROLL.
    if (gTrack.Wnd) EndTracking();
    // While a window has captured the mouse, the press belongs to that window, even over a bar.
    if (GetCapture()) return false;
    HWND h = WindowFromPoint(Screen);
    TWindow* w = FindWindowRec(h);
    // The root is tested as well, so that the bars of a child inside a disabled top-level window
    // do not react.
    if (!w || !IsWindowEnabled(h) || !IsWindowEnabled(GetAncestor(h, GA_ROOT))) return false;
    const TPoint p = InWindow(h, Screen);
    for (int bar : {SB_HORZ, SB_VERT}) {
      const TScrollBarLayout l = WindowLayout(w, bar);
      if (l.Bar.Width() <= 0 || !PtInRect(&l.Bar, p)) continue;
      const TScrollPart part = ScrollBarPartAt(l, p);
      TWindowScroll& s = w->Scroll[bar];
      const bool arrowOff = (part == TScrollPart::LineUp && (s.DisabledArrows & ESB_DISABLE_LTUP)) ||
                            (part == TScrollPart::LineDown && (s.DisabledArrows & ESB_DISABLE_RTDN));
      if (!l.CanScroll || part == TScrollPart::None || arrowOff) return true;  // the bar takes the click
      gTrack.Wnd = h;
      gTrack.Bar = bar;
      gTrack.Part = part;
      gTrack.Pointer = Screen;
      s.Pressed = static_cast<int>(part);
      if (part == TScrollPart::Thumb) {
        // Keeps the thumb from jumping to the pointer: pressed at 45 on a thumb that starts at 40,
        // Grab is 5, and a pointer at 65 later puts the edge at 60.
        gTrack.Grab = (l.Vertical ? p.Y - l.Thumb.Top : p.X - l.Thumb.Left);
        s.Tracking = true;
        s.TrackPos = s.Pos;
      } else {
        // The first step comes at once with the press; the timer only adds the repeats.
        PostScroll(h, bar, PartCode(part), 0);
        gTrack.Timer = SetTimer(0, 0, kFirstRepeat, RepeatStep);
      }
      RedrawBars(h);
      return true;
    }
    return false;
  }
  if (!gTrack.Wnd) return false;
  // Looked up anew at each event, since the window may be destroyed while its bar is held.
  TWindow* w = FindWindowRec(gTrack.Wnd);
  if (!w) {
    EndTracking();
    return Event == 2;
  }
  gTrack.Pointer = Screen;
  TWindowScroll& s = w->Scroll[gTrack.Bar];
  if (gTrack.Part == TScrollPart::Thumb) {
    const TScrollBarLayout l = WindowLayout(w, gTrack.Bar);
    const TPoint p = InWindow(gTrack.Wnd, Screen);
    const int pos = ScrollBarPosFromThumb(l, RangeOf(s), (l.Vertical ? p.Y : p.X) - gTrack.Grab);
    // Several pixels can stand for one position, so a message goes out only when the position
    // really changes.
    if (Event == 0 && pos != s.TrackPos) {
      s.TrackPos = pos;
      PostScroll(gTrack.Wnd, gTrack.Bar, SB_THUMBTRACK, pos);
      RedrawBars(gTrack.Wnd);
    } else if (Event == 2) {
      // Reports the position the last move arrived at.
      PostScroll(gTrack.Wnd, gTrack.Bar, SB_THUMBPOSITION, s.TrackPos);
    }
  } else if (Event == 0) {
    // The pressed look follows the pointer on and off the part.
    const TScrollPart now = ScrollBarPartAt(WindowLayout(w, gTrack.Bar), InWindow(gTrack.Wnd, Screen));
    // Only the look changes here; gTrack.Part stays, so coming back onto the part shows it pressed
    // again.
    const int shown = now == gTrack.Part ? static_cast<int>(gTrack.Part) : 0;
    if (shown != s.Pressed) {
      s.Pressed = shown;
      RedrawBars(gTrack.Wnd);
    }
  }
  if (Event == 2) {
    // EndTracking clears gTrack, so the target is copied first. SB_ENDSCROLL is posted last, after
    // any SB_THUMBPOSITION.
    const HWND h = gTrack.Wnd;
    const int bar = gTrack.Bar;
    EndTracking();
    PostScroll(h, bar, SB_ENDSCROLL, 0);
  }
  return true;
}

}  // namespace detail

}  // namespace ui

// ------------------------------------------------------------ the calls

namespace {

void ChangeBarStyle(HWND h, DWORD Bits, bool Show) {
  const DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
  const DWORD want = Show ? (style | Bits) : (style & ~Bits);
  // Nothing to change means no frame change, so repeated SetScrollInfo calls do not recalculate
  // the window's layout.
  if (want == style) return;
  SetWindowLong(h, GWL_STYLE, static_cast<LONG_PTR>(want));
  // SWP_FRAMECHANGED has the frame recalculated, as the client area shrinks or grows by the bar.
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

// Takes over only the fields named in fMask and returns the position actually set, which may
// differ from the one asked for.
int SetScrollInfo(HWND hWnd, int Bar, const SCROLLINFO* Info, BOOL Redraw) {
  ui::detail::TWindowScroll* s = ui::ScrollOf(hWnd, Bar);
  if (!s || !Info) return 0;
  if (Info->fMask & SIF_RANGE) {
    s->Min = Info->nMin;
    s->Max = Info->nMax;
  }
  if (Info->fMask & SIF_PAGE) s->Page = Info->nPage;
  const ui::TScrollBarRange r = ui::RangeOf(*s);
  if (Info->fMask & SIF_POS) s->Pos = Info->nPos;
  // Clamped even if no position was given, as a new range or page can push the old one out: at 90
  // in 0..99, a page grown to 40 brings it to 60. No scroll message tells the window of this.
  s->Pos = std::clamp(s->Pos, r.Min, r.MaxPos());
  if (Info->fMask & (SIF_RANGE | SIF_PAGE)) {
    const DWORD bit = Bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    // A range or page that fits entirely hides the bar, one that does not shows it. With
    // SIF_DISABLENOSCROLL a bar that is shown stays and is painted grey instead.
    if (r.CanScroll()) ChangeBarStyle(hWnd, bit, true);
    else if (!(Info->fMask & SIF_DISABLENOSCROLL)) ChangeBarStyle(hWnd, bit, false);
  }
  if (Redraw) ui::RedrawBars(hWnd);
  return s->Pos;
}

BOOL GetScrollInfo(HWND hWnd, int Bar, SCROLLINFO* Info) {
  const ui::detail::TWindowScroll* s = ui::ScrollOf(hWnd, Bar);
  if (!s || !Info) return FALSE;
  if (Info->fMask & SIF_RANGE) {
    Info->nMin = s->Min;
    Info->nMax = s->Max;
  }
  if (Info->fMask & SIF_PAGE) Info->nPage = s->Page;
  if (Info->fMask & SIF_POS) Info->nPos = s->Pos;
  // Outside a drag the track position is simply the position.
  if (Info->fMask & SIF_TRACKPOS) Info->nTrackPos = s->Tracking ? s->TrackPos : s->Pos;
  return TRUE;
}

int SetScrollPos(HWND hWnd, int Bar, int Pos, BOOL Redraw) {
  const ui::detail::TWindowScroll* s = ui::ScrollOf(hWnd, Bar);
  if (!s) return 0;
  // Saved before SetScrollInfo overwrites it, as the caller gets the previous position back.
  const int old = s->Pos;
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = Pos;
  SetScrollInfo(hWnd, Bar, &si, Redraw);
  return old;
}

int GetScrollPos(HWND hWnd, int Bar) {
  const ui::detail::TWindowScroll* s = ui::ScrollOf(hWnd, Bar);
  return s ? s->Pos : 0;
}

BOOL SetScrollRange(HWND hWnd, int Bar, int MinPos, int MaxPos, BOOL Redraw) {
  if (!ui::ScrollOf(hWnd, Bar)) return FALSE;
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = MinPos;
  si.nMax = MaxPos;
  // Goes through SetScrollInfo, so a new range also clamps the position and may show or hide the
  // bar.
  SetScrollInfo(hWnd, Bar, &si, Redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hWnd, int Bar, int* MinPos, int* MaxPos) {
  const ui::detail::TWindowScroll* s = ui::ScrollOf(hWnd, Bar);
  if (!s) return FALSE;
  if (MinPos) *MinPos = s->Min;
  if (MaxPos) *MaxPos = s->Max;
  return TRUE;
}

// Changes only the style bits and leaves range and position alone; a later SetScrollInfo with a
// range or page may show or hide the bar again.
BOOL ShowScrollBar(HWND hWnd, int Bar, BOOL Show) {
  if (!IsWindow(hWnd)) return FALSE;
  DWORD bits = 0;
  if (Bar == SB_VERT || Bar == SB_BOTH) bits |= WS_VSCROLL;
  if (Bar == SB_HORZ || Bar == SB_BOTH) bits |= WS_HSCROLL;
  if (!bits) return FALSE;
  ChangeBarStyle(hWnd, bits, Show != 0);
  return TRUE;
}

BOOL EnableScrollBar(HWND hWnd, UINT Bar, UINT Arrows) {
  bool any = false;
  for (int b : {SB_HORZ, SB_VERT}) {
    if (static_cast<int>(Bar) != b && Bar != SB_BOTH) continue;
    if (ui::detail::TWindowScroll* s = ui::ScrollOf(hWnd, b)) {
      // Arrows names the arrows to switch off, so 0 switches both on. Track and thumb go on
      // working either way.
      s->DisabledArrows = Arrows & ESB_DISABLE_BOTH;
      any = true;
    }
  }
  if (any) ui::RedrawBars(hWnd);
  return any;
}

// ------------------------------------------------------------ TScrollBar

namespace {

TScrollCode CodeOf(ui::TScrollPart P) {
  switch (P) {
    case ui::TScrollPart::LineUp: return scLineUp;
    case ui::TScrollPart::LineDown: return scLineDown;
    case ui::TScrollPart::PageUp: return scPageUp;
    // Anything else counts as a page down, so callers must keep Thumb and None away.
    default: return scPageDown;
  }
}

// The repeat of a held scroll-bar control (one mouse, so one at a time).
TScrollBar* gRepeating = nullptr;
UINT_PTR gRepeatTimer = 0;
// In the control's client coordinates, unlike gTrack.Pointer.
TPoint gRepeatPointer;

}  // namespace

struct TScrollBarControlTracker {
  // The control's counterpart of RepeatStep: it steps the bar itself instead of posting a message,
  // and stops when a thumb drag is under way.
  static void Tick(HWND, UINT, UINT_PTR, DWORD) {
    TScrollBar* sb = gRepeating;
    if (!sb || sb->FTracking) {
      Stop();
      return;
    }
    // Set again before the step, because DoScroll runs event handlers that may end the repeat;
    // done afterwards, this would start a stopped timer anew.
    gRepeatTimer = SetTimer(0, gRepeatTimer, ui::kNextRepeat, Tick);
    // Paging moves the thumb towards the pointer, and once it is under it the parts differ and the
    // steps cease.
    if (ui::ScrollBarPartAt(sb->Layout(), gRepeatPointer) == sb->FPressed) sb->DoScroll(CodeOf(sb->FPressed), 0);
  }
  static void Stop() {
    if (gRepeatTimer) KillTimer(0, gRepeatTimer);
    gRepeatTimer = 0;
    gRepeating = nullptr;
  }
};


TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 121;
  FHeight = GetSystemMetrics(SM_CYHSCROLL);
  FTabStop = true;
  ControlStyle = TControlStyle{csFramed, csDoubleClicks, csOpaque};
}

TScrollBar::~TScrollBar() {
  // Otherwise the timer would call into a destroyed control.
  if (gRepeating == this) TScrollBarControlTracker::Stop();
}

void TScrollBar::DescribeClass(TClassBuilder<TScrollBar>& c) {
  c.Property("Kind", &TScrollBar::GetKind, &TScrollBar::SetKind).Default(sbHorizontal);
  c.Property("Min", &TScrollBar::GetMin, &TScrollBar::SetMin).Default(0);
  c.Property("Max", &TScrollBar::GetMax, &TScrollBar::SetMax).Default(100);
  c.Property("PageSize", &TScrollBar::GetPageSize, &TScrollBar::SetPageSize).Default(0);
  c.Property("Position", &TScrollBar::GetPosition, &TScrollBar::SetPosition).Default(0);
  c.Property("SmallChange", &TScrollBar::SmallChange).Default(1);
  c.Property("LargeChange", &TScrollBar::LargeChange).Default(1);
  c.Property("OnChange", &TScrollBar::OnChange);
  c.Property("OnScroll", &TScrollBar::OnScroll);
  c.Message(WM_GETDLGCODE, &TScrollBar::WMGetDlgCode);
  c.Message(WM_CANCELMODE, &TScrollBar::WMCancelMode);
}

void TScrollBar::SetKind(TScrollBarKind Value) {
  if (FKind == Value) return;
  FKind = Value;
  // Turning the bar swaps width and height, 121 by 17 becoming 17 by 121. While loading, the size
  // is left as it is being read.
  if (!InState(csLoading)) SetBounds(FLeft, FTop, FHeight, FWidth);
  Invalidate();
}

void TScrollBar::SetPageSize(Integer Value) {
  // Never negative, since Range casts it to an unsigned page size. SetParams then fits the
  // position to the new page.
  FPageSize = std::max<Integer>(0, Value);
  SetParams(FPosition, FMin, FMax);
}

ui::TScrollBarRange TScrollBar::Range() const {
  return {FMin, FMax, static_cast<UINT>(FPageSize), FPosition};
}

void TScrollBar::SetParams(Integer APosition, Integer AMin, Integer AMax) {
  // While loading, Min may be read before its matching Max and exceed it for a moment, so this is
  // let through. Otherwise it throws before range or position are touched.
  if (AMax < AMin && !InState(csLoading)) throw EInvalidOperation("Scroll bar property out of range");
  FMin = AMin;
  FMax = AMax;
  const Integer pos = std::clamp(APosition, FMin, std::max(FMin, Range().MaxPos()));
  const bool changed = pos != FPosition;
  FPosition = pos;
  Invalidate();
  // Called last and only for a real change, so that an OnChange handler finds range and position
  // already consistent.
  if (changed) Change();
}

void TScrollBar::Change() {
  if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, Integer& ScrollPos) {
  if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
}

ui::TScrollBarLayout TScrollBar::Layout() {
  return ui::LayoutScrollBar(GetClientRect(), FKind == sbVertical, Range(), FTracking ? FTrackPos : FPosition);
}

// The one path for keys, clicks, repeats and drags: work out the wanted position, clamp it, offer
// it to OnScroll, then set it. From 95 in 0..100 with no page, a LargeChange of 10 asks for 105
// and gets 100.
void TScrollBar::DoScroll(TScrollCode Code, Integer TrackPos) {
  Integer pos = FPosition;
  switch (Code) {
    case scLineUp: pos -= SmallChange; break;
    case scLineDown: pos += SmallChange; break;
    case scPageUp: pos -= LargeChange; break;
    case scPageDown: pos += LargeChange; break;
    case scPosition:
    case scTrack: pos = TrackPos; break;
    case scTop: pos = FMin; break;
    // FMax may lie beyond the last reachable position; the clamp below brings it back, so 0..100
    // with a page of 10 ends at 91.
    case scBottom: pos = FMax; break;
    case scEndScroll: break;
  }
  pos = std::clamp(pos, FMin, std::max(FMin, Range().MaxPos()));
  // The handler gets pos by reference, and what it leaves there is what is set; putting back the
  // old position refuses the scroll.
  Scroll(Code, pos);
  SetPosition(pos);
}

void TScrollBar::Paint() {
  ui::PaintScrollBar(GetCanvas()->GetHandle(), Layout(), FPressed, GetEnabled());
  // The focus is shown inside the thumb, so a bar without a thumb shows none.
  if (Focused() && Layout().Thumb.Width() > 0) {
    TRect t = Layout().Thumb;
    InflateRect(&t, -2, -2);
    DrawFocusRect(GetCanvas()->GetHandle(), &t);
  }
}

// Without this a dialog would use the arrow keys to move the focus between controls.
void TScrollBar::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

void TScrollBar::KeyDown(Word& Key, TShiftState Shift) {
  // The base class comes first, as it gets Key by reference and may change it before it is read
  // here.
  TCustomControl::KeyDown(Key, Shift);
  TScrollCode code;
  switch (Key) {
    case VK_UP:
    case VK_LEFT: code = scLineUp; break;
    case VK_DOWN:
    case VK_RIGHT: code = scLineDown; break;
    case VK_PRIOR: code = scPageUp; break;
    case VK_NEXT: code = scPageDown; break;
    case VK_HOME: code = scTop; break;
    case VK_END: code = scBottom; break;
    default: return;
  }
  DoScroll(code, 0);
  // A key press is a whole scroll, so the end follows at once. Here pos is a copy, and a change
  // the handler makes to it has no effect.
  Integer pos = FPosition;
  Scroll(scEndScroll, pos);
  // Marks the key as used; keys the bar does not know have returned above with Key unchanged.
  Key = 0;
}

void TScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !GetEnabled()) return;
  if (CanFocus() && !Focused()) SetFocus();
  const ui::TScrollBarLayout l = Layout();
  const ui::TScrollPart part = ui::ScrollBarPartAt(l, {X, Y});
  if (part == ui::TScrollPart::None) return;
  // Moves and the release must reach the bar even when the pointer has left it.
  SetMouseCapture(true);
  FPressed = part;
  if (part == ui::TScrollPart::Thumb) {
    FTracking = true;
    // Starts at the current position, so the thumb stays put until the mouse has moved far enough
    // for another one.
    FTrackPos = FPosition;
    FThumbGrab = l.Vertical ? Y - l.Thumb.Top : X - l.Thumb.Left;
  } else {
    DoScroll(CodeOf(part), 0);
    // The repeat variables are shared by all the controls, so an older repeat is ended before its
    // timer id is overwritten.
    TScrollBarControlTracker::Stop();
    gRepeating = this;
    gRepeatPointer = {X, Y};
    gRepeatTimer = SetTimer(0, 0, ui::kFirstRepeat, TScrollBarControlTracker::Tick);
  }
  Invalidate();
}

void TScrollBar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FTracking) {
    const ui::TScrollBarLayout l = Layout();
    const Integer pos = ui::ScrollBarPosFromThumb(l, Range(), (l.Vertical ? Y : X) - FThumbGrab);
    if (pos != FTrackPos) {
      // The position follows the thumb (as OnScroll lets it), so that what
      // the bar scrolls moves while it is dragged.
      FTrackPos = pos;
      // Layout follows FTrackPos, so the thumb stays with the mouse even when OnScroll holds the
      // position back.
      DoScroll(scTrack, pos);
    }
  } else if (gRepeating == this) {
    // Only remembers the place; Tick compares it with the pressed part.
    gRepeatPointer = {X, Y};
  }
}

void TScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || FPressed == ui::TScrollPart::None) return;
  if (gRepeating == this) TScrollBarControlTracker::Stop();
  if (FTracking) {
    // Cleared before the final DoScroll, so that from here on the thumb is laid out at the real
    // position again.
    FTracking = false;
    DoScroll(scPosition, FTrackPos);
  }
  FPressed = ui::TScrollPart::None;
  Integer pos = FPosition;
  // The end is reported after the final position, and for each kind of press.
  Scroll(scEndScroll, pos);
  Invalidate();
}

// Drops a hold or drag when the system takes the mouse mode away. The position stays where the
// drag brought it, and no scEndScroll is reported.
void TScrollBar::WMCancelMode(TMessage& M) {
  if (gRepeating == this) TScrollBarControlTracker::Stop();
  FTracking = false;
  FPressed = ui::TScrollPart::None;
  Invalidate();
  DefaultHandler(M);
}
