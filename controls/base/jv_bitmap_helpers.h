#pragma once
// Bitmap helpers: the screen's pixel format, transparent drawing of a
// bitmap, and the conversion of a bitmap into a BMP file image with colour
// reduction.
//
// The bitmaps here are the platform's HBITMAPs (32-bit colour, or 1-bit
// monochrome); their own pixel format is pf32bit (pf1bit for monochrome).
//
// BMP images are written with explicit little-endian helpers: a 14-byte
// file header ("BM", file size, reserved, offset of the bits), a 40-byte
// info header, the colour table (2, 16 or 256 entries) and the rows bottom
// up, each padded to 32 bits.

#include <memory>

#include "controls/base/jv_types.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"

// Colour-reduction methods of BitmapToMemoryStream.
constexpr Integer rmHistogram = 0, rmMedianCut = 1, rmFixed224 = 2, rmFixed216 = 3, rmGrey64 = 4, rmGrey256 = 5;
// The unit-wide method BitmapToMemory uses.
extern Integer DefaultReductionMethod;

// From an information context on "DISPLAY": bits per pixel × planes.
TPixelFormat ScreenPixelFormat();
TPixelFormat GetBitmapPixelFormat(HBITMAP Bitmap);

// Draws (part of) Bitmap unscaled at X, Y, leaving TransparentColor out
// (clNone: opaque; clDefault: the colour of the bottom-left pixel).
void DrawBitmapTransparent(TCanvas* Dest, Integer X, Integer Y, HBITMAP Bitmap, TColor TransparentColor);
void DrawBitmapRectTransparent(TCanvas* Dest, Integer X, Integer Y, const TRect& SrcRect, HBITMAP Bitmap,
                               TColor TransparentColor);
void StretchBitmapRectTransparent(TCanvas* Dest, Integer X, Integer Y, Integer W, Integer H, const TRect& SrcRect,
                                  HBITMAP Bitmap, TColor TransparentColor);

// The bitmap as a BMP file image in PixelFormat: its own format (Method
// other than 5) and pf1bit/pf4bit/pf24bit write the bitmap's pixels in that
// depth; pf8bit reduces the colours by Method into a 256-entry table. An
// empty bitmap raises EInvalidGraphic "Bitmap image is not valid"; other
// formats raise EJvLibException "BitmapToMemoryStream: pixel format not
// implemented". Nothing half-written is returned.
std::unique_ptr<TMemoryStream> BitmapToMemoryStream(HBITMAP Bitmap, TPixelFormat PixelFormat, Integer Method);
// pf1bit for Colors <= 2, pf4bit for <= 16, pf8bit for < 257, else pf24bit,
// with the default method.
std::unique_ptr<TMemoryStream> BitmapToMemory(HBITMAP Bitmap, Integer Colors);
