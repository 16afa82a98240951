#pragma once
// Internal to platform/ui: the device-context and surface records behind the
// GDI handles, shared by the drawing code, the window layer and the back
// ends. Includes cairo and pango: never include this from a public header.

#include <cairo.h>
#include <pango/pango.h>

#include <optional>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/region.h"

namespace ui::detail {

// Pixels: a cairo image surface, opaque (alpha always 255). A monochrome
// surface holds only black and white.
struct TSurface {
  cairo_surface_t* S = nullptr;
  int W = 0;
  int H = 0;
  bool Mono = false;

  uint32_t* Row(int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(S) +
                                       static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(S));
  }
};
TSurface* NewSurface(int W, int H, bool Mono, COLORREF Fill);
void FreeSurface(TSurface* S);
// Keeps the old pixels at the top left; the rest is Fill.
void ResizeSurface(TSurface* S, int W, int H, COLORREF Fill);

struct TDCState {
  HPEN Pen = 0;
  HBRUSH Brush = 0;
  HFONT Font = 0;
  HBITMAP Bitmap = 0;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  int BkMode = 2;  // OPAQUE
  int Rop2 = 13;   // R2_COPYPEN
  UINT TextAlign = 0;
  TPoint WindowOrg;
  TPoint ViewportOrg;
  TPoint BrushOrg;
  TPoint PenPos;
  std::optional<TRegion> Clip;  // device coordinates
};

struct TDeviceContext {
  enum Kind { kWindow, kMemory, kInfo, kRecording };
  HDC Handle = 0;
  Kind K = kInfo;
  TSurface* Target = nullptr;
  HBITMAP DefaultBitmap = 0;  // memory DCs: their initial 1x1 monochrome bitmap
  TPoint DeviceOrigin;        // device (0,0) in Target's coordinates
  std::optional<TRegion> Visible;  // device coordinates; none: the whole target
  HWND Wnd = 0;
  TRecordingDC* Recorder = nullptr;
  bool Synthetic = false;
  // Device resolution; a printer's page also reports its paper.
  int Dpi = 96;
  bool Printer = false;
  TDCState St;
  std::vector<TDCState> Saved;
};

// A DC drawing on Target with device (0,0) at Origin, limited to Visible
// (device coordinates). Free with DeleteDC.
HDC CreateWindowDC(HWND Wnd, TSurface* Target, TPoint Origin, const TRegion& Visible,
                   TRecordingDC* Recorder);
HDC CreateRecordingDC(TRecordingDC* Recorder);
TDeviceContext* FindDC(HDC hdc);

// Draws Pixels (straight-alpha ARGB, PixWidth x PixHeight, rows of
// StridePixels) stretched over the logical rectangle, each pixel's alpha
// scaled by ConstAlpha (0-255), clipped as the DC clips. Records one call
// named Op on a recording DC (Flags = RecordFlags, Result = ConstAlpha).
BOOL BlendPixels(const char* Op, HDC Dest, int X, int Y, int Width, int Height, const uint32_t* Pixels,
                 int PixWidth, int PixHeight, int StridePixels, int ConstAlpha,
                 UINT RecordFlags = 0);

// Text measured and drawn as the DCs do (rich-text layout): the shared
// pango context and the description a font object draws with (owned by the
// font; valid until the font is deleted or PinFontFile changes the fonts).
PangoContext* TextContext();
const PangoFontDescription* FontDescription(HFONT Font);

// Fills a rectangle of a surface (surface coordinates) without clipping.
void FillSurface(TSurface* S, const TRect& R, COLORREF Color);
// Writes the surface as a PNG file; false when it cannot be written.
bool WriteSurfacePng(TSurface* S, const TRect& Part, const char* Path);

}  // namespace ui::detail
