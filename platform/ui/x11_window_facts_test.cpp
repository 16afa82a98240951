// What another program (a window manager, a pager) reads of a window on
// the X server: its type, whether it is managed, whom it belongs to, the
// actions its frame offers and its place in the stacking order; whether a
// window manager runs; and a grab tried by another client. Xlib's macros
// stay in this file.
#ifdef VELTO_HAVE_X11
#include "platform/ui/x11_window_facts_test.h"

#include "platform/ui/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace ui_test {

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// One connection for all questions, as a window manager or pager has;
// closed by CloseFactsConnection before its display goes.
Display*& Connection() {
  static Display* d = nullptr;
  return d;
}

Display* Dpy() {
  Display*& d = Connection();
  if (!d) {
    XSetErrorHandler(IgnoreErrors);
    d = XOpenDisplay(nullptr);
  }
  return d;
}

std::vector<std::string> AtomList(Display* d, Window W, const char* Property) {
  std::vector<std::string> out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, W, XInternAtom(d, Property, False), 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 32)
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
        if (name) {
          out.emplace_back(name);
          XFree(name);
        }
      }
    XFree(data);
  }
  return out;
}

// The child of the root that holds W (W itself, or the window manager's
// frame around it).
Window TopOf(Display* d, Window W) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  for (;;) {
    if (!XQueryTree(d, W, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return W;
    W = parent;
  }
}

}  // namespace

bool XConnected() { return Dpy() != nullptr; }

void CloseFactsConnection() {
  if (Connection()) XCloseDisplay(Connection());
  Connection() = nullptr;
}

bool WindowManagerReady() { return ui::x11::WindowManagerRunning(Dpy()); }

bool WindowManagerManages() {
  if (!WindowManagerReady()) return false;
  // A window manager drops what came while it started: it is up once a
  // window mapped now gets its frame extents.
  Display* d = Dpy();
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);
  bool managed = false;
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  for (int i = 0; i < 50 && !managed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, extents, 0, 4, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      managed = count == 4;
      XFree(data);
    }
  }
  XDestroyWindow(d, w);
  XSync(d, False);
  return managed;
}

TXWindowFacts WindowFacts(unsigned long W) {
  TXWindowFacts f;
  Display* d = Dpy();
  XWindowAttributes a;
  if (!d || !W || !XGetWindowAttributes(d, W, &a)) return f;
  f.Exists = true;
  f.Viewable = a.map_state == IsViewable;
  f.OverrideRedirect = a.override_redirect;
  const std::vector<std::string> type = AtomList(d, W, "_NET_WM_WINDOW_TYPE");
  if (!type.empty()) f.Type = type.front();
  Window owner = 0;
  if (XGetTransientForHint(d, W, &owner)) f.TransientFor = owner;
  f.AllowedActions = AtomList(d, W, "_NET_WM_ALLOWED_ACTIONS");
  f.State = AtomList(d, W, "_NET_WM_STATE");
  {
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, W, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* items = reinterpret_cast<const long*>(data);
      if (format == 32 && count >= 3) {
        if (items[0] & 1) f.MotifFunctions = items[1];
        if (items[0] & 2) f.MotifDecorations = items[2];
      }
      XFree(data);
    }
  }
  {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, W, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      if (format == 32 && count == 4)
        for (int i = 0; i < 4; ++i) f.FrameExtents[i] = static_cast<int>(reinterpret_cast<const long*>(data)[i]);
      XFree(data);
    }
  }
  // The stacking order: the root's children, bottom first.
  const Window top = TopOf(d, W);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i)
      if (children[i] == top) f.StackIndex = static_cast<int>(i);
    if (children) XFree(children);
  }
  Window child = 0;
  XTranslateCoordinates(d, W, DefaultRootWindow(d), 0, 0, &f.X, &f.Y, &child);
  f.Width = a.width;
  f.Height = a.height;
  return f;
}

bool PointerTakenByAnother() {
  // A client of its own, as another program is.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const int r = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                             None, CurrentTime);
  if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XCloseDisplay(d);
  return r == AlreadyGrabbed;
}

}  // namespace ui_test
#endif
