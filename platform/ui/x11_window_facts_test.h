#pragma once
// Test support: a window as another program on the X display sees it
// (implemented in x11_window_facts_test.cpp, with Xlib; only where the test
// is built with it, VELTO_HAVE_X11).

#include <string>
#include <vector>

namespace ui_test {

struct TXWindowFacts {
  bool Exists = false;
  bool Viewable = false;
  bool OverrideRedirect = false;
  std::string Type;  // the first _NET_WM_WINDOW_TYPE, e.g. "_NET_WM_WINDOW_TYPE_DIALOG"
  unsigned long TransientFor = 0;
  std::vector<std::string> AllowedActions;  // _NET_WM_ALLOWED_ACTIONS (set by a window manager)
  std::vector<std::string> State;           // _NET_WM_STATE
  // The Motif hints' functions and decorations the window asks for (-1:
  // none asked).
  long MotifFunctions = -1;
  long MotifDecorations = -1;
  int StackIndex = -1;  // of the root's child that holds it: higher is above
  int X = 0, Y = 0, Width = 0, Height = 0;  // on the screen
};

bool XConnected();
// Closes the connection the questions below share (before its display
// ends; the next question opens one to the display in DISPLAY).
void CloseFactsConnection();
// _NET_SUPPORTING_WM_CHECK on the root names a window that names itself.
bool WindowManagerReady();
// A window manager runs and manages a window mapped now.
bool WindowManagerManages();
TXWindowFacts WindowFacts(unsigned long Window);
// Whether a grab of the pointer by another client fails because a client
// holds it.
bool PointerTakenByAnother();

}  // namespace ui_test
