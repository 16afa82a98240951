#pragma once
// Internal to platform/ui: the records behind window handles, for the
// drawing code and the back ends. UI thread only.

#include <map>
#include <string>
#include <vector>

#include "platform/ui/gdi_impl.h"
#include "platform/ui/region.h"
#include "platform/ui/window_api.h"

namespace ui::detail {

// One standard scroll bar of a window (scroll_bars.cpp keeps it).
struct TWindowScroll {
  int Min = 0, Max = 100;
  unsigned Page = 0;
  int Pos = 0;
  int TrackPos = 0;
  bool Tracking = false;
  unsigned DisabledArrows = 0;  // ESB_DISABLE_LTUP / ESB_DISABLE_RTDN
  int Pressed = 0;              // the part held down (a ui::TScrollPart)
};

struct TWindow {
  HWND Handle = 0;
  std::string ClassName;
  UINT ClassStyle = 0;
  HBRUSH ClassBrush = 0;
  HCURSOR ClassCursor = 0;
  WNDPROC Proc = nullptr;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  LONG_PTR UserData = 0;
  LONG_PTR Id = 0;
  HWND Parent = 0;  // child windows
  HWND Owner = 0;   // owned top-level windows
  std::vector<HWND> Children;  // z-order, topmost first
  TRect Rect;    // parent client coordinates (child) or screen (top-level)
  TRect Client;  // the client area in window coordinates
  std::u16string Text;
  bool Unicode = false;  // the procedure takes UTF-16 text (wide_window_api.h)
  TRegion Update;  // client coordinates
  bool Erase = false;
  bool NcDirty = false;
  bool InternalPaint = false;
  std::map<std::string, uintptr_t> Props;  // by upper-case name ("#n" for integer atoms)
  bool Destroying = false;
  UINT State = 1;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
  TRect NormalRect;
  TSurface* Surface = nullptr;  // top-level windows
  bool Dirty = false;           // painted since last presented
  TRecordingDC* Recorder = nullptr;
  HMENU Menu = 0;  // top-level windows: the menu bar (menus.h)
  TWindowScroll Scroll[2];  // SB_HORZ, SB_VERT

  bool IsChild() const { return (Style & WS_CHILD) != 0; }
};

TWindow* FindWindowRec(HWND h);

// The menu module's part in the frame of a window with a menu bar: it
// paints the bar (Bar in window coordinates) and takes a press of the left
// button on it (Pos in window coordinates). Null while no menu exists.
extern void (*gPaintMenuBar)(HWND Wnd, HDC WindowDC, const TRect& Bar);
extern void (*gMenuBarClick)(HWND Wnd, TPoint Pos);
// The menu module's answer to a press of a mouse button outside all the
// program's windows (which an open menu hears of): the menu closes; true
// when one was open.
extern bool (*gPressOutside)();
// The top-level window whose surface h draws on.
TWindow* RootOf(HWND h);
// Top-level windows, topmost first.
std::vector<HWND> TopLevelWindows();

// The standard scroll bars (scroll_bars.cpp): paints those the window shows
// into its window DC; takes the left button and the pointer while it is on
// a bar or tracking one (Event 0 move, 1 press, 2 release) and answers
// whether it took it.
void PaintWindowScrollBars(HWND Wnd, HDC WindowDC);
bool WindowScrollBarMouse(TPoint Screen, int Event);

}  // namespace ui::detail
