// Reads a pixel of the X server's screen for the display test. Xlib's
// macros stay in this file.
#ifdef VELTO_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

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
#endif
