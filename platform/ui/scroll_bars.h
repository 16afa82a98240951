#pragma once
// Scroll bars: the standard scroll bars of a window (WS_VSCROLL and
// WS_HSCROLL, drawn in its frame) and `TScrollBar`, a scroll bar that is a
// control of its own.
//
// Window scroll bars keep a range, a page and a position per bar, set with
// SetScrollInfo (or SetScrollRange and SetScrollPos); the window manager
// draws them and runs the mouse on them as the platform does: a press on an
// arrow posts SB_LINEUP/SB_LINEDOWN (SB_LINELEFT/SB_LINERIGHT), a press on
// the track beside the thumb SB_PAGEUP/SB_PAGEDOWN, both repeated while the
// button is held over the same part (first after 400 ms, then every 100 ms);
// dragging the thumb posts SB_THUMBTRACK with the position under the mouse
// and, on release, SB_THUMBPOSITION; every release ends with SB_ENDSCROLL.
// The messages are WM_VSCROLL / WM_HSCROLL to the window, with the 16-bit
// position in the high word of WParam (SIF_TRACKPOS gives it in full). The
// window moves its own thumb by setting the position in answer.
//
// A scroll-bar range that needs no scrolling (Max - Min + 1 <= Page, or Max
// <= Min) hides the bar, unless SIF_DISABLENOSCROLL asks to show it
// disabled; a range that needs scrolling shows it again. Showing or hiding
// a bar changes the window's client area (WM_SIZE follows).
//
// UI thread only.

#include "platform/ui/controls.h"

// Which of its scroll bars a control may show.
VELTO_ENUM(TScrollStyle, uint8_t, ssNone, ssHorizontal, ssVertical, ssBoth)

constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3;
constexpr DWORD SBS_HORZ = 0, SBS_VERT = 1;

struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// Answers the new position.
int SetScrollInfo(HWND hWnd, int Bar, const SCROLLINFO* Info, BOOL Redraw);
BOOL GetScrollInfo(HWND hWnd, int Bar, SCROLLINFO* Info);
// Answers the previous position.
int SetScrollPos(HWND hWnd, int Bar, int Pos, BOOL Redraw);
int GetScrollPos(HWND hWnd, int Bar);
BOOL SetScrollRange(HWND hWnd, int Bar, int MinPos, int MaxPos, BOOL Redraw);
BOOL GetScrollRange(HWND hWnd, int Bar, int* MinPos, int* MaxPos);
BOOL ShowScrollBar(HWND hWnd, int Bar, BOOL Show);
// Disables the arrows ESB_DISABLE_LTUP / ESB_DISABLE_RTDN names.
BOOL EnableScrollBar(HWND hWnd, UINT Bar, UINT Arrows);

namespace ui {

// Scroll-bar request codes of WM_HSCROLL / WM_VSCROLL (LOWORD of WParam).
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
              SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
constexpr int SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2, SB_PAGERIGHT = 3, SB_LEFT = 6, SB_RIGHT = 7;

// The parts of a scroll bar, as the mouse finds them.
enum class TScrollPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// Where the parts of a bar lie: Bar is the whole bar, Track the part
// between the arrows, Thumb the thumb (empty while the bar cannot scroll).
struct TScrollBarLayout {
  TRect Bar, LineUp, LineDown, Track, Thumb;
  bool Vertical = true;
  bool CanScroll = false;
};

// The range and position of one bar.
struct TScrollBarRange {
  int Min = 0, Max = 100;
  UINT Page = 0;
  int Pos = 0;
  // The largest position the thumb reaches.
  int MaxPos() const;
  bool CanScroll() const;
};

TScrollBarLayout LayoutScrollBar(const TRect& Bar, bool Vertical, const TScrollBarRange& Range, int ThumbPos);
TScrollPart ScrollBarPartAt(const TScrollBarLayout& Layout, TPoint P);
// The position the thumb shows when its leading edge is at Edge (pixels
// along the bar, in the bar's coordinates).
int ScrollBarPosFromThumb(const TScrollBarLayout& Layout, const TScrollBarRange& Range, int Edge);
// Draws the bar (arrows, track, thumb; Pressed shows that part pushed in;
// DisabledArrows: ESB_* bits).
void PaintScrollBar(HDC DC, const TScrollBarLayout& Layout, TScrollPart Pressed, bool Enabled,
                    UINT DisabledArrows = 0);

// The screen rectangle of a window's bar (SB_HORZ or SB_VERT); empty when
// the window does not show it.
TRect WindowScrollBarRect(HWND Wnd, int Bar);

}  // namespace ui

VELTO_ENUM(TScrollBarKind, uint8_t, sbHorizontal, sbVertical)
VELTO_ENUM(TScrollCode, uint8_t, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom,
           scEndScroll)
using TScrollEvent = TDelegate<void(TObject* Sender, TScrollCode ScrollCode, Integer& ScrollPos)>;

// A scroll bar as a control: arrows, track and thumb, driven by the mouse
// (as a window's scroll bar is) and, while focused, by the keys: the arrows
// step by SmallChange, PageUp/PageDown by LargeChange, Home and End go to
// Min and Max. Every step fires OnScroll, which may change the position it
// is given; a changed Position fires OnChange.
class TScrollBar : public TCustomControl {
  VELTO_CLASS(TScrollBar, TCustomControl)
 public:
  explicit TScrollBar(TComponent* AOwner);
  ~TScrollBar() override;
  TScrollBarKind GetKind() const { return FKind; }
  void SetKind(TScrollBarKind Value);
  Integer GetMin() const { return FMin; }
  void SetMin(Integer Value) { SetParams(FPosition, Value, FMax); }
  Integer GetMax() const { return FMax; }
  void SetMax(Integer Value) { SetParams(FPosition, FMin, Value); }
  Integer GetPosition() const { return FPosition; }
  void SetPosition(Integer Value) { SetParams(Value, FMin, FMax); }
  Integer GetPageSize() const { return FPageSize; }
  void SetPageSize(Integer Value);
  // Position is kept within Min..Max - max(PageSize - 1, 0).
  void SetParams(Integer APosition, Integer AMin, Integer AMax);
  Integer SmallChange = 1;
  Integer LargeChange = 1;
  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

  static void DescribeClass(TClassBuilder<TScrollBar>& c);

 protected:
  virtual void Scroll(TScrollCode ScrollCode, Integer& ScrollPos);
  virtual void Change();
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void WMGetDlgCode(TMessage& M);
  void WMCancelMode(TMessage& M);

 private:
  friend struct TScrollBarControlTracker;
  ui::TScrollBarLayout Layout();
  ui::TScrollBarRange Range() const;
  // Runs a step as the mouse or a key asked for it.
  void DoScroll(TScrollCode Code, Integer TrackPos);
  TScrollBarKind FKind = sbHorizontal;
  Integer FMin = 0, FMax = 100, FPosition = 0, FPageSize = 0;
  ui::TScrollPart FPressed = ui::TScrollPart::None;
  bool FTracking = false;
  Integer FTrackPos = 0;
  Integer FThumbGrab = 0;
};
