// Reads a pixel of the X server's screen, clicks on it and presses keys as
// a user would, for the display test. Xlib's macros stay in this file.
#ifdef VELTO_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/ui/x11_test_input.h"

bool ScreenPixel(int x, int y, uint32_t& rgb) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  bool ok = img != nullptr;
  if (img) {
    rgb = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return ok;
}

namespace {

// A connection for one input, with the extension's calls (null without).
Display* InputConnection(const ui_test::TXTest*& T) {
  T = &ui_test::XTest();
  return T->Ok() ? XOpenDisplay(nullptr) : nullptr;
}

void Pause(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

}  // namespace

bool ScreenClick(int x, int y) {
  const ui_test::TXTest* t = nullptr;
  Display* d = InputConnection(t);
  if (!d) return false;
  t->FakeMotion(d, -1, x, y, CurrentTime);
  XSync(d, False);
  Pause(50);
  t->FakeButton(d, 1, True, CurrentTime);
  t->FakeButton(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// The left button pressed at (x1, y1), the pointer moved there in steps
// to (x2, y2) and released.
bool ScreenDrag(int x1, int y1, int x2, int y2) {
  const ui_test::TXTest* t = nullptr;
  Display* d = InputConnection(t);
  if (!d) return false;
  t->FakeMotion(d, -1, x1, y1, CurrentTime);
  XSync(d, False);
  Pause(80);
  t->FakeButton(d, 1, True, CurrentTime);
  XSync(d, False);
  for (int i = 1; i <= 8; ++i) {
    Pause(30);
    t->FakeMotion(d, -1, x1 + (x2 - x1) * i / 8, y1 + (y2 - y1) * i / 8, CurrentTime);
    XSync(d, False);
  }
  Pause(50);
  t->FakeButton(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// A press and release of the key of an X key name ("a", "Down") through
// the test extension: it goes where the X server's keyboard focus is.
bool ScreenKey(const char* Name) {
  const ui_test::TXTest* t = nullptr;
  Display* d = InputConnection(t);
  if (!d) return false;
  const unsigned code = XKeysymToKeycode(d, XStringToKeysym(Name));
  t->FakeKey(d, code, True, CurrentTime);
  t->FakeKey(d, code, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
#endif
