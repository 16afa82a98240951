// Reads a pixel of the X server's screen, clicks on it and presses keys as
// a user would, for the display test. Xlib's macros stay in this file.
#ifdef VELTO_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <thread>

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

// Through the X server's test extension, from its library when the machine
// has it.
bool ScreenClick(int x, int y) {
  using TMotion = int (*)(Display*, int, int, int, unsigned long);
  using TButton = int (*)(Display*, unsigned, Bool, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto motion = reinterpret_cast<TMotion>(dlsym(lib, "XTestFakeMotionEvent"));
  auto button = reinterpret_cast<TButton>(dlsym(lib, "XTestFakeButtonEvent"));
  Display* d = motion && button ? XOpenDisplay(nullptr) : nullptr;
  if (!d) return false;
  motion(d, -1, x, y, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  button(d, 1, True, CurrentTime);
  button(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
// The left button pressed at (x1, y1), the pointer moved there in steps
// to (x2, y2) and released.
bool ScreenDrag(int x1, int y1, int x2, int y2) {
  using TMotion = int (*)(Display*, int, int, int, unsigned long);
  using TButton = int (*)(Display*, unsigned, Bool, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto motion = reinterpret_cast<TMotion>(dlsym(lib, "XTestFakeMotionEvent"));
  auto button = reinterpret_cast<TButton>(dlsym(lib, "XTestFakeButtonEvent"));
  Display* d = motion && button ? XOpenDisplay(nullptr) : nullptr;
  if (!d) return false;
  motion(d, -1, x1, y1, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  button(d, 1, True, CurrentTime);
  XSync(d, False);
  for (int i = 1; i <= 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    motion(d, -1, x1 + (x2 - x1) * i / 8, y1 + (y2 - y1) * i / 8, CurrentTime);
    XSync(d, False);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  button(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
// A press and release of the key of an X key name ("a", "Down") through
// the test extension: it goes where the X server's keyboard focus is.
bool ScreenKey(const char* Name) {
  using TKey = int (*)(Display*, unsigned, Bool, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto key = reinterpret_cast<TKey>(dlsym(lib, "XTestFakeKeyEvent"));
  Display* d = key ? XOpenDisplay(nullptr) : nullptr;
  if (!d) return false;
  const unsigned code = XKeysymToKeycode(d, XStringToKeysym(Name));
  key(d, code, True, CurrentTime);
  key(d, code, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
#endif
