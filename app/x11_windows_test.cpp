// Xlib for the tests of the program in a real window: listing top-level
// windows with their titles, screenshots, and closing a window the way a
// window manager's close button does. Xlib's macros stay in this file.

#include "app/x11_windows_test_support.h"

#ifdef VELTO_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/ui/x11_test_input.h"

namespace app_test {

namespace {

// Lets the tests see and drive the windows on an X display through one Xlib connection that the
// session holds from construction to destruction. The lookups walk the root window's direct
// children and return screen positions, to which the pointer methods add their X and Y. Input goes
// in as XTEST events, so the X server delivers it as it would a real mouse's or keyboard's.
// Methods that send input end in XSync, so the server has processed their requests on return,
// though the program may not have reacted yet. Without an open display they report failure or an
// empty list.
std::string TitleOf(Display* D, Window W) {
  Atom utf8 = XInternAtom(D, "UTF8_STRING", False);
  Atom netName = XInternAtom(D, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4,096 bytes of title are read. A property that is
  // absent or not UTF8_STRING yields no bytes, and the older WM_NAME below gets its turn.
  if (XGetWindowProperty(D, W, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(D, W, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

using ui_test::XTest;

}  // namespace

// Windows of the program under test come and go between two requests; the
// errors that brings (a window gone) are not the test's concern, and Xlib's
// default handler would end the process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// A null name makes Xlib take the display from DISPLAY, which must be set before the session is
// constructed. The error handler holds for the whole process, not just this connection.
TX11Session::TX11Session() : FDisplay(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreErrors); }

TX11Session::~TX11Session() {
  if (FDisplay) XCloseDisplay(static_cast<Display*>(FDisplay));
}

// Lists windows bottom first in stacking order, as XQueryTree gives them. Untitled windows are
// left out; unmapped ones stay in with Viewable false.
std::vector<TXWindow> TX11Session::TopLevelWindows() {
  std::vector<TXWindow> out;
  Display* D = static_cast<Display*>(FDisplay);
  if (!D) return out;
  Window root = DefaultRootWindow(D), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(D, root, &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    TXWindow w;
    w.Id = children[i];
    w.Title = TitleOf(D, children[i]);
    if (w.Title.empty()) continue;
    XWindowAttributes a;
    // The window may have gone since XQueryTree listed it; the request then fails and the entry is
    // dropped.
    if (!XGetWindowAttributes(D, children[i], &a)) continue;
    w.X = a.x, w.Y = a.y, w.Width = a.width, w.Height = a.height;
    w.Viewable = a.map_state == IsViewable;
    out.push_back(w);
  }
  if (children) XFree(children);
  return out;
}

// An empty Prefix matches any viewable titled window. Of several matches the lowest in the
// stacking order wins, and Found is untouched when there is none.
bool TX11Session::FindViewableWindow(const std::string& Prefix, TXWindow& Found) {
  for (const TXWindow& w : TopLevelWindows())
    if (w.Viewable && w.Title.rfind(Prefix, 0) == 0) {
      Found = w;
      return true;
    }
  return false;
}

// Finds the topmost viewable window under a point given relative to W, which may be another window
// covering W. Unlike the list above, it also reports windows without a title.
bool TX11Session::WindowAt(const TXWindow& W, int X, int Y, TXWindow& Found) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!D) return false;
  Window root = DefaultRootWindow(D), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(D, root, &root, &parent, &children, &n)) return false;
  const int atX = W.X + X, atY = W.Y + Y;
  bool found = false;
  // The children come bottom first in stacking order.
  for (unsigned int i = n; i-- > 0 && !found;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(D, children[i], &a) || a.map_state != IsViewable) continue;
    // The right and bottom edges are exclusive: a window at x 100, 50 wide, covers 100 to 149.
    if (atX < a.x || atY < a.y || atX >= a.x + a.width || atY >= a.y + a.height) continue;
    Found = TXWindow{};
    Found.Id = children[i];
    Found.Title = TitleOf(D, children[i]);
    Found.X = a.x, Found.Y = a.y, Found.Width = a.width, Found.Height = a.height;
    Found.Viewable = true;
    found = true;
  }
  if (children) XFree(children);
  return found;
}

// Reads the pixels from the root window, so whatever overlaps Only appears in the picture too. A
// rectangle reaching beyond the screen makes XGetImage fail, and the result is false with no file
// written.
bool TX11Session::SaveScreenPng(const std::string& Path, const TXWindow* Only) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!D) return false;
  Window root = DefaultRootWindow(D);
  XWindowAttributes a;
  XGetWindowAttributes(D, root, &a);
  int x = 0, y = 0, w = a.width, h = a.height;
  if (Only) x = Only->X, y = Only->Y, w = Only->Width, h = Only->Height;
  XImage* img = XGetImage(D, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      reinterpret_cast<uint32_t*>(data + row * stride)[col] = static_cast<uint32_t>(XGetPixel(img, col, row)) & 0xFFFFFF;
  // Cairo must be told that the pixels were written behind its back before it uses the surface
  // again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, Path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  XDestroyImage(img);
  return ok;
}

// True means only that the message was sent: the program may still ask a question or refuse, so
// callers wait for the window to go.
bool TX11Session::RequestClose(const TXWindow& W) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!D) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = W.Id;
  e.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(D, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  const bool ok = XSendEvent(D, W.Id, False, NoEventMask, &e) != 0;
  XFlush(D);
  return ok;
}

bool TX11Session::MovePointer(const TXWindow& W, int X, int Y) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!D || !XTest().Ok()) return false;
  XTest().FakeMotion(D, DefaultScreen(D), W.X + X, W.Y + Y, CurrentTime);
  XSync(D, False);
  return true;
}

bool TX11Session::Click(const TXWindow& W, int X, int Y) {
  Display* D = static_cast<Display*>(FDisplay);
  // MovePointer also fails on a null display, so D is not used before this check.
  if (!MovePointer(W, X, Y)) return false;
  // The pointer comes to rest first, as a hand's does: a program may take
  // the first event in a window for its entry, not for a click.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  XTest().FakeButton(D, 1, True, CurrentTime);
  // The last argument is a delay in milliseconds: the release follows the press by 30 ms, while
  // CurrentTime, which is 0, means at once.
  XTest().FakeButton(D, 1, False, 30);
  XSync(D, False);
  return true;
}

// Leaves the button held down; Release must follow, or later clicks start with it already pressed.
bool TX11Session::Press(const TXWindow& W, int X, int Y) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!MovePointer(W, X, Y)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  XTest().FakeButton(D, 1, True, CurrentTime);
  XSync(D, False);
  return true;
}

bool TX11Session::Release() {
  Display* D = static_cast<Display*>(FDisplay);
  if (!D || !XTest().Ok()) return false;
  XTest().FakeButton(D, 1, False, CurrentTime);
  XSync(D, False);
  return true;
}

// Takes a keysym name such as Return; the key goes to whichever window has the focus. No modifier
// is pressed, so a capital letter's name types the small one.
bool TX11Session::PressKey(const char* KeysymName) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!D || !XTest().Ok()) return false;
  const KeyCode code = XKeysymToKeycode(D, XStringToKeysym(KeysymName));
  // An unknown name, or a key the keyboard map lacks, gives keycode 0.
  if (code == 0) return false;
  XTest().FakeKey(D, code, True, CurrentTime);
  XTest().FakeKey(D, code, False, 30);
  XSync(D, False);
  return true;
}

bool TX11Session::Wheel(const TXWindow& W, int X, int Y, int Notches) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!MovePointer(W, X, Y)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // X reports the wheel as buttons: 5 scrolls down, 4 up. Notches of -3 thus gives three clicks of
  // button 4, and 0 only moves the pointer.
  const unsigned button = Notches > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(Notches); ++i) {
    XTest().FakeButton(D, button, True, CurrentTime);
    XTest().FakeButton(D, button, False, 10);
  }
  XSync(D, False);
  return true;
}

bool TX11Session::Drag(const TXWindow& W, int X1, int Y1, int X2, int Y2) {
  Display* D = static_cast<Display*>(FDisplay);
  if (!MovePointer(W, X1, Y1)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  XTest().FakeButton(D, 1, True, CurrentTime);
  XSync(D, False);
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Multiplying before dividing makes the last step land exactly on the target: from 10 to 15
    // the steps give 10, 11, 11, 12, 13, 13, 14, 15.
    MovePointer(W, X1 + (X2 - X1) * i / kSteps, Y1 + (Y2 - Y1) * i / kSteps);
  }
  // The pointer rests at the target before the release, so the program can handle the last motion
  // first.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  XTest().FakeButton(D, 1, False, CurrentTime);
  XSync(D, False);
  return true;
}

}  // namespace app_test

#else

namespace app_test {
// In a build without X11 the same methods exist, so the tests still link; lookups find nothing and
// actions return false.
TX11Session::TX11Session() = default;
TX11Session::~TX11Session() = default;
std::vector<TXWindow> TX11Session::TopLevelWindows() { return {}; }
bool TX11Session::FindViewableWindow(const std::string&, TXWindow&) { return false; }
bool TX11Session::WindowAt(const TXWindow&, int, int, TXWindow&) { return false; }
bool TX11Session::SaveScreenPng(const std::string&, const TXWindow*) { return false; }
bool TX11Session::RequestClose(const TXWindow&) { return false; }
bool TX11Session::Click(const TXWindow&, int, int) { return false; }
bool TX11Session::MovePointer(const TXWindow&, int, int) { return false; }
bool TX11Session::Press(const TXWindow&, int, int) { return false; }
bool TX11Session::Release() { return false; }
bool TX11Session::PressKey(const char*) { return false; }
bool TX11Session::Wheel(const TXWindow&, int, int, int) { return false; }
bool TX11Session::Drag(const TXWindow&, int, int, int, int) { return false; }
}  // namespace app_test

#endif
