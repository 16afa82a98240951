#pragma once
// Test support: the top-level windows of an X display as another program
// sees them (implemented in x11_windows_test.cpp, where Xlib's names stay).
// One connection serves every call: an X server may refuse connections
// opened and closed in quick succession, and the program under test must
// not meet such a refusal.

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

class TX11Session {
 public:
  // Connects to the display in DISPLAY (Ok() tells whether it could, or
  // whether Xlib was there to build with).
  TX11Session();
  ~TX11Session();
  TX11Session(const TX11Session&) = delete;
  TX11Session& operator=(const TX11Session&) = delete;
  bool Ok() const { return FDisplay != nullptr; }

  // The viewable and hidden top-level windows that have a title.
  std::vector<TXWindow> TopLevelWindows();
  // The first viewable top-level window whose title starts with Prefix.
  bool FindViewableWindow(const std::string& Prefix, TXWindow& Found);
  // The uppermost viewable top-level window, with a title or without (a
  // drop-down list has none), at (X, Y) of Window's area: the one that a
  // click there goes to. False when there is none.
  bool WindowAt(const TXWindow& Window, int X, int Y, TXWindow& Found);
  // The screen, or one window's area of it, as a PNG file.
  bool SaveScreenPng(const std::string& Path, const TXWindow* Only = nullptr);
  // Asks the window to close as a window manager's close button does.
  bool RequestClose(const TXWindow& Window);

  // Input as a user's, through the X server's test extension (false when
  // the server or this machine has none): the pointer moved to (X, Y) of
  // a window's area and the left button clicked there; the pointer moved
  // there only; a key pressed and released, named by its keysym
  // ("Return", "Escape", "n") and sent to the window under the pointer.
  bool Click(const TXWindow& Window, int X, int Y);
  // The left button pressed at (X, Y), or released where the pointer is.
  bool Press(const TXWindow& Window, int X, int Y);
  bool Release();
  bool MovePointer(const TXWindow& Window, int X, int Y);
  bool PressKey(const char* KeysymName);
  // The wheel turned by Notches at (X, Y): positive down, negative up.
  bool Wheel(const TXWindow& Window, int X, int Y, int Notches);
  // The left button pressed at (X1, Y1), the pointer moved in steps to
  // (X2, Y2) and the button released there.
  bool Drag(const TXWindow& Window, int X1, int Y1, int X2, int Y2);

 private:
  void* FDisplay = nullptr;
};

}  // namespace app_test
