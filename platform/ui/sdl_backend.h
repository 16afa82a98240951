#pragma once
// The SDL2 display back end: every shown top-level window is a real window
// of the kind a desktop expects (x11_desktop.h): under a window manager a
// captioned window shows its client area in the manager's frame; without
// one it shows the program's own frame (title, close box, moved by the
// title); menus, lists and hints show whole, unmanaged. Mouse, keyboard,
// text input, close requests, moves and resizes arrive as messages, and the
// clock is the real monotonic clock. Nothing of SDL appears here.
//
// Thread-safety: Wake may be called from any thread (it never calls SDL);
// everything else runs on the UI thread. While the back end is in use,
// SIGTERM and SIGINT end the application's run as its main window's closing
// does.

#include <memory>
#include <string>

#include "platform/ui/display_backend.h"

namespace ui {

// Opens the display; raises EOSError when there is none (no DISPLAY, no
// video driver).
std::unique_ptr<TDisplayBackend> CreateSdlBackend();

// The SDL window that shows a top-level window, as its title and its
// client area (with the menu bar) and pixels read back from the window
// (for tests); false when the window is not shown. Where no window manager
// runs, the native window shows the program's own frame around it.
struct TNativeWindowInfo {
  std::string Title;  // UTF-8
  int X = 0;          // the client area's position on the screen
  int Y = 0;
  int Width = 0;
  int Height = 0;
  uint32_t CenterPixel = 0;  // $00RRGGBB read back from the window's surface
};
bool GetNativeWindowInfo(HWND Wnd, TNativeWindowInfo& Info);
// The X window that shows a top-level window (0: none, or not X11).
unsigned long NativeWindowId(HWND Wnd);
// The step of the cursor (SetCursor) that SDL shows now: 0 for a still
// one; -1 when SDL shows none of ours or the back end is not SDL.
int NativeCursorStep();

}  // namespace ui
