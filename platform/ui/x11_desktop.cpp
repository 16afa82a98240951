/*
 * Describes the program's windows to an X11 window manager, detects whether one is running, and
 * follows the pointer across the whole screen. The free functions work on a Display the caller
 * passes as void*, while TPointerHold opens its own connection so that its grab and events stay
 * apart from the caller's. Its user calls Take, waits on Connection or EventsWaiting, drains
 * events with Next and ends with Release. Without VELTO_HAVE_X11 the same functions exist but do
 * nothing and report failure.
 */
#include "platform/ui/x11_desktop.h"

#ifdef VELTO_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <vector>

namespace ui::x11 {

namespace {

Display* D(void* Dpy) { return static_cast<Display*>(Dpy); }

// False makes the server create the atom if it does not exist yet, so a name no other program has
// used still works.
Atom A(Display* d, const char* Name) { return XInternAtom(d, Name, False); }

// The first 32-bit item of a window's property, or 0.
unsigned long WindowProperty(Display* d, Window W, Atom Property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  // Asks for one item of type XA_WINDOW. A missing property or one of another type yields no
  // items, and the result stays 0.
  if (XGetWindowProperty(d, W, Property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands out format 32 items as longs, which take 8 bytes on 64-bit Unix systems, so they
    // must not be read as 32-bit integers.
    if (format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return value;
}

// Requests about windows that may be gone by now (a window manager that
// ended) answer with an error the caller expects: it must not reach the
// handler SDL installed, which reports it as a fault.
bool gRequestFailed = false;
// Xlib ignores the returned value. The flag stays set until the next TErrorsExpected clears it.
int NoteError(Display*, XErrorEvent*) {
  gRequestFailed = true;
  return 0;
}

// Installs NoteError for the length of a scope. Errors arrive asynchronously, so both ends
// synchronise: the first XSync lets errors of earlier requests reach the previous handler, the
// second collects those of the guarded requests before that handler returns. Copying is barred
// because each copy would restore the handler again.
class TErrorsExpected {
 public:
  explicit TErrorsExpected(Display* d) : FDisplay(d) {
    XSync(d, False);
    gRequestFailed = false;
    FPrevious = XSetErrorHandler(NoteError);
  }
  ~TErrorsExpected() {
    XSync(FDisplay, False);
    XSetErrorHandler(FPrevious);
  }
  TErrorsExpected(const TErrorsExpected&) = delete;
  TErrorsExpected& operator=(const TErrorsExpected&) = delete;

 private:
  Display* FDisplay;
  int (*FPrevious)(Display*, XErrorEvent*) = nullptr;
};

const char* TypeName(TWindowRole R) {
  switch (R) {
    case TWindowRole::Dialog: return "_NET_WM_WINDOW_TYPE_DIALOG";
    case TWindowRole::Utility: return "_NET_WM_WINDOW_TYPE_UTILITY";
    case TWindowRole::PopupMenu: return "_NET_WM_WINDOW_TYPE_POPUP_MENU";
    case TWindowRole::DropDownMenu: return "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU";
    case TWindowRole::Tooltip: return "_NET_WM_WINDOW_TYPE_TOOLTIP";
    default: return "_NET_WM_WINDOW_TYPE_NORMAL";
  }
}

// The Motif window-manager hints: which frame parts and actions a window
// manager offers. Five 32-bit items: flags, functions, decorations, input
// mode, status.
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
               kMwmFuncClose = 32;
constexpr long kMwmDecorBorder = 2, kMwmDecorResizeH = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
               kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

// Both flags are set, so a zero in decorations means no frame rather than the window manager's
// default. A framed dialog that can only be closed gets functions 4 + 32 = 36 and decorations 2 +
// 8 + 16 = 26. The array holds longs because Xlib expects them for format 32.
void SetFrameHints(Display* d, Window W, const TWindowSetup& S) {
  long hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, 0, 0, 0, 0};
  const TFrameActions& a = S.Actions;
  if (!S.OwnFrame && !IsPopupRole(S.Role)) {
    hints[1] = kMwmFuncMove | (a.Resize ? kMwmFuncResize : 0) | (a.Minimize ? kMwmFuncMinimize : 0) |
               (a.Maximize ? kMwmFuncMaximize : 0) | (a.Close ? kMwmFuncClose : 0);
    hints[2] = kMwmDecorBorder | kMwmDecorTitle | (a.Close ? kMwmDecorMenu : 0) | (a.Resize ? kMwmDecorResizeH : 0) |
               (a.Minimize ? kMwmDecorMinimize : 0) | (a.Maximize ? kMwmDecorMaximize : 0);
  } else {
    // The program's own frame, or none: the window manager adds nothing.
    hints[1] = kMwmFuncMove | (a.Close ? kMwmFuncClose : 0);
  }
  const Atom motif = A(d, "_MOTIF_WM_HINTS");
  XChangeProperty(d, W, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

// _NET_WM_STATE as SDL wrote it, with MODAL and ABOVE as the setup asks.
void SetState(Display* d, Window W, const TWindowSetup& S) {
  const Atom state = A(d, "_NET_WM_STATE"), modal = A(d, "_NET_WM_STATE_MODAL"),
             above = A(d, "_NET_WM_STATE_ABOVE");
  std::vector<long> atoms;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, W, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      const auto* items = reinterpret_cast<const long*>(data);
      // Drops both atoms first and adds them back below if wanted. Repeated calls thus make no
      // duplicates, and a setup that no longer asks for one removes it: fullscreen and above, with
      // only Modal set, become fullscreen and modal.
      for (unsigned long i = 0; i < count; ++i)
        if (static_cast<Atom>(items[i]) != modal && static_cast<Atom>(items[i]) != above) atoms.push_back(items[i]);
    }
    XFree(data);
  }
  if (S.Modal) atoms.push_back(static_cast<long>(modal));
  if (S.StaysOnTop && !IsPopupRole(S.Role)) atoms.push_back(static_cast<long>(above));
  XChangeProperty(d, W, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
}

}  // namespace

bool WindowManagerRunning(void* Dpy) {
  Display* d = D(Dpy);
  if (!d) return false;
  const Atom check = A(d, "_NET_SUPPORTING_WM_CHECK");
  const Window root = DefaultRootWindow(d);
  // Must stand before the reads, since the second one may name a window that no longer exists.
  // Each read waits for its reply, so a failure is already noted when the result is formed.
  TErrorsExpected guard(d);
  const Window wm = WindowProperty(d, root, check);
  // A window manager that ended may leave the property behind on the root;
  // its own window, gone with it, no longer names itself.
  return wm != 0 && WindowProperty(d, wm, check) == wm && !gRequestFailed;
}

void WatchWindowManager(void* Dpy) {
  Display* d = D(Dpy);
  if (!d) return;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, root, &a)) return;
  // XSelectInput replaces this client's whole event mask on the root. The bits already selected
  // are kept, or other code on this connection would stop getting its events.
  XSelectInput(d, root, a.your_event_mask | PropertyChangeMask);
  XFlush(d);
}

// True when the property is set and also when it is deleted. The event does not say whether a
// manager is running now; WindowManagerRunning answers that.
bool WindowManagerChange(void* Dpy, const void* Event) {
  Display* d = D(Dpy);
  const auto* e = static_cast<const XEvent*>(Event);
  return d && e && e->type == PropertyNotify && e->xproperty.window == DefaultRootWindow(d) &&
         e->xproperty.atom == A(d, "_NET_SUPPORTING_WM_CHECK");
}

void DescribeWindow(void* Dpy, unsigned long Win, const TWindowSetup& S) {
  Display* d = D(Dpy);
  if (!d || !Win) return;
  const Window w = Win;
  XSetWindowAttributes attrs{};
  // The window manager leaves override-redirect windows alone, so popups appear where the program
  // puts them. The server looks at this attribute when the window is mapped, so it has to be set
  // before then.
  attrs.override_redirect = IsPopupRole(S.Role) ? True : False;
  XChangeWindowAttributes(d, w, CWOverrideRedirect, &attrs);
  const Atom type = A(d, TypeName(S.Role));
  XChangeProperty(d, w, A(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  // Deleting the hint clears an owner left by an earlier call for the same window.
  if (S.TransientFor) XSetTransientForHint(d, w, S.TransientFor);
  else XDeleteProperty(d, w, XA_WM_TRANSIENT_FOR);
  SetState(d, w, S);
  SetFrameHints(d, w, S);
  XFlush(d);
}

// Null when no display can be opened; the methods test for that and answer false or -1.
TPointerHold::TPointerHold() : FDisplay(XOpenDisplay(nullptr)) {}

TPointerHold::~TPointerHold() {
  if (FDisplay) XCloseDisplay(D(FDisplay));
}

// Grabs on the root window, so events arrive wherever the pointer is. Fails when another client
// holds the pointer, for instance, and FHeld records the outcome for Release.
bool TPointerHold::Take() {
  Display* d = D(FDisplay);
  if (!d) return false;
  const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  FHeld = XGrabPointer(d, DefaultRootWindow(d), False, mask, GrabModeAsync, GrabModeAsync, None, None,
                       CurrentTime) == GrabSuccess;
  XFlush(d);
  return FHeld;
}

void TPointerHold::Release() {
  Display* d = D(FDisplay);
  if (!d || !FHeld) return;
  XUngrabPointer(d, CurrentTime);
  XFlush(d);
  FHeld = false;
  // What came before the release is of no use now.
  XEvent e;
  while (XPending(d)) XNextEvent(d, &e);
}

int TPointerHold::Connection() const { return FDisplay ? ConnectionNumber(D(FDisplay)) : -1; }

// Events Xlib has already read no longer show on the socket, so its queue is checked first. The
// poll has a zero timeout and does not block. True means that something has arrived, not
// necessarily a pointer event, so Next may still return false.
bool TPointerHold::EventsWaiting() {
  Display* d = D(FDisplay);
  if (!d) return false;
  if (XEventsQueued(d, QueuedAlready) > 0) return true;
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Returns one event per call in root coordinates and discards other kinds on the way. Button
// carries the X number, where 1 is left, 2 middle and 3 right; a move has 0.
bool TPointerHold::Next(TPointerEvent& Event) {
  Display* d = D(FDisplay);
  if (!d) return false;
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case MotionNotify:
        Event = {TPointerEvent::Move, e.xmotion.x_root, e.xmotion.y_root, 0};
        return true;
      case ButtonPress:
      case ButtonRelease:
        Event = {e.type == ButtonPress ? TPointerEvent::Press : TPointerEvent::Release, e.xbutton.x_root,
                 e.xbutton.y_root, static_cast<int>(e.xbutton.button)};
        return true;
      default: break;
    }
  }
  return false;
}

int ConnectionOf(void* Dpy) { return Dpy ? ConnectionNumber(D(Dpy)) : -1; }

// Looks just at what Xlib has already read, without touching the connection. A caller about to
// sleep on the descriptor needs this, because such events would not wake it.
bool EventsQueued(void* Dpy) { return Dpy && XEventsQueued(D(Dpy), QueuedAlready) > 0; }

// False also when the pointer is on another screen of the display.
bool PointerOnScreen(void* Dpy, int& X, int& Y) {
  Display* d = D(Dpy);
  if (!d) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned int mask = 0;
  return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &X, &Y, &wx, &wy, &mask) != 0;
}

}  // namespace ui::x11

#else

namespace ui::x11 {
// The stubs let callers build without X11: no window manager, no grab, no events, and -1 where a
// descriptor would be.
bool WindowManagerRunning(void*) { return false; }
void WatchWindowManager(void*) {}
bool WindowManagerChange(void*, const void*) { return false; }
void DescribeWindow(void*, unsigned long, const TWindowSetup&) {}
TPointerHold::TPointerHold() {}
TPointerHold::~TPointerHold() {}
bool TPointerHold::Take() { return false; }
void TPointerHold::Release() {}
int TPointerHold::Connection() const { return -1; }
bool TPointerHold::EventsWaiting() { return false; }
bool TPointerHold::Next(TPointerEvent&) { return false; }
int ConnectionOf(void*) { return -1; }
bool EventsQueued(void*) { return false; }
bool PointerOnScreen(void*, int&, int&) { return false; }
}  // namespace ui::x11

#endif
