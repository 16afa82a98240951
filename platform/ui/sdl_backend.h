#pragma once
// The SDL2 display back end: every shown top-level window is a real window
// (SDL draws the frame; the window shows the client area), mouse, keyboard,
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
// client size and pixels read back from the window (for tests); false when
// the window is not shown.
struct TNativeWindowInfo {
  std::string Title;  // UTF-8
  int X = 0;          // the client area's position on the screen
  int Y = 0;
  int Width = 0;
  int Height = 0;
  uint32_t CenterPixel = 0;  // $00RRGGBB read back from the window's surface
};
bool GetNativeWindowInfo(HWND Wnd, TNativeWindowInfo& Info);
// The step of the cursor (SetCursor) that SDL shows now: 0 for a still
// one; -1 when SDL shows none of ours or the back end is not SDL.
int NativeCursorStep();

}  // namespace ui
