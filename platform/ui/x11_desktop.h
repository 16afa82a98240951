#pragma once
// What the SDL2 back end tells an X11 desktop about its windows beyond what
// SDL says itself: which kind of window each is (a framed window, a dialog,
// a tool window, or a popup the window manager leaves alone), which window
// it belongs to, whether it is modal, which frame buttons it offers; whether
// a window manager runs at all; and the grab of pointer and keyboard that a
// menu or drop-down list holds while it is open. Xlib's names stay in the
// source: here a display is a void* and a window an unsigned long.
//
// Thread-safety: the UI thread only (the display is SDL's connection).

#include <cstdint>

namespace ui::x11 {

enum class TWindowRole : uint8_t {
  Normal,        // a framed window of its own
  Dialog,        // a dialog box (dialog border or shown modally)
  Utility,       // a tool window
  PopupMenu,     // a menu: not managed by the window manager
  DropDownMenu,  // a drop-down list: not managed
  Tooltip,       // a hint window: not managed
};

constexpr bool IsPopupRole(TWindowRole R) { return R >= TWindowRole::PopupMenu; }

// The frame a window manager draws for the window, and what it lets the
// user do with it.
struct TFrameActions {
  bool Close = true;
  bool Resize = false;
  bool Minimize = false;
  bool Maximize = false;
};

struct TWindowSetup {
  TWindowRole Role = TWindowRole::Normal;
  TFrameActions Actions;
  // The program draws the frame itself (no window manager frames it).
  bool OwnFrame = false;
  unsigned long TransientFor = 0;  // the owner's X window, 0 for none
  bool Modal = false;
  bool StaysOnTop = false;  // above other windows
};

// True when a window manager runs: the root window's
// _NET_SUPPORTING_WM_CHECK names a window that names itself in turn.
bool WindowManagerRunning(void* Display);

// Asks for the root window's property changes, among them a window manager
// starting or ending while the program runs; WindowManagerChange tells
// whether an X event (an XEvent) is one.
void WatchWindowManager(void* Display);
bool WindowManagerChange(void* Display, const void* Event);

// Sets the properties the window manager reads when Window is mapped
// (window type, override-redirect, WM_TRANSIENT_FOR, _NET_WM_STATE, the
// Motif frame hints). Call it while the window is not mapped (a mapped
// window takes all but the override-redirect).
void DescribeWindow(void* Display, unsigned long Window, const TWindowSetup& Setup);

// The pointer held for an open menu or list, so that a click anywhere on
// the screen reaches the program and closes it. The hold is taken on a
// connection of its own: SDL lets go of any grab on its connection
// whenever the keyboard focus or the mouse focus moves. While held, every
// pointer event comes through this connection (screen coordinates), not
// through SDL's.
struct TPointerEvent {
  enum TKind : uint8_t { Move, Press, Release } Kind = Move;
  int X = 0, Y = 0;  // on the screen
  int Button = 0;    // X's numbers: 1 left, 2 middle, 3 right, 4 and 5 the wheel
};

class TPointerHold {
 public:
  TPointerHold();  // connects to the display in DISPLAY
  ~TPointerHold();
  TPointerHold(const TPointerHold&) = delete;
  TPointerHold& operator=(const TPointerHold&) = delete;

  // False when another program holds the pointer (or no connection).
  bool Take();
  void Release();
  bool Held() const { return FHeld; }
  // The descriptor to wait on, -1 without a connection.
  int Connection() const;
  // Whether events wait, read already or on the connection.
  bool EventsWaiting();
  // The next pointer event that came, false when none waits.
  bool Next(TPointerEvent& Event);

 private:
  void* FDisplay = nullptr;
  bool FHeld = false;
};

// The descriptor the X connection reads from, and whether events wait in
// the connection's own queue, read already (no request is made).
int ConnectionOf(void* Display);
bool EventsQueued(void* Display);
// Where the pointer is on the screen.
bool PointerOnScreen(void* Display, int& X, int& Y);

}  // namespace ui::x11
