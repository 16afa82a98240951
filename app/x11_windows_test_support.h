#pragma once
// Test support: the top-level windows of the X display in DISPLAY as
// another program sees them (implemented in x11_windows_test.cpp, where
// Xlib's names stay). Every call opens its own connection.

#include <cstdint>
#include <string>
#include <vector>

namespace app_test {

struct TXWindow {
  unsigned long Id = 0;
  std::string Title;  // UTF-8
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Viewable = false;
};

// False when the display cannot be opened (or Xlib was not there to build
// with).
bool X11Available();
// The viewable and hidden top-level windows that have a title.
std::vector<TXWindow> TopLevelWindows();
// The first viewable top-level window whose title starts with Prefix.
bool FindViewableWindow(const std::string& Prefix, TXWindow& Found);
// The screen, or one window's area of it, as a PNG file.
bool SaveScreenPng(const std::string& Path, const TXWindow* Only = nullptr);
// Asks the window to close as its close button would.
bool RequestClose(const TXWindow& Window);

}  // namespace app_test
