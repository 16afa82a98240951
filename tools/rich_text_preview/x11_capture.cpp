// What the X server's screen shows, as a PNG file. Xlib's and cairo's
// names stay in this file.
#ifdef VELTO_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <string>

// Copies the X screen's root window, other windows on it included, pixel by pixel into a cairo
// surface and writes that as PNG. It uses its own connection to the default display, and returns
// false if connecting, fetching the image or writing fails.
bool SaveScreenPng(const std::string& Path) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
  bool ok = false;
  if (img) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels.
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    // Cairo must be told that its pixels were changed directly before it reads them again.
    cairo_surface_mark_dirty(s);
    ok = cairo_surface_write_to_png(s, Path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return ok;
}
#endif
