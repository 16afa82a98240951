#pragma once
// Device-independent bitmaps: the Windows DIB records, the calls that move
// pixels between DIBs and bitmaps or device contexts, and the codec of the
// Windows BMP file format behind them.
//
// DIB rows run bottom-up for a positive biHeight and top-down for a
// negative one; each row is padded to a multiple of 4 bytes. Supported:
// 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB, BI_BITFIELDS (16 and 32
// bits) and the run-length codings BI_RLE8 / BI_RLE4 on reading.
//
// Pixels in memory (ui::TDibImage) are top-down 32-bit values 0xAARRGGBB
// with straight alpha (255 unless the image carries an alpha channel).
//
// Readers check every size and offset against the data they were given
// and raise EInvalidGraphic "Bitmap image is not valid" rather than read
// past it. Not thread-safe beyond the GDI's own rules (UI thread, or
// bitmaps a thread owns alone).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/gdi.h"

constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;

struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};

// The header and a colour table of up to 256 entries. With BI_BITFIELDS
// the red, green and blue masks are in Masks.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
  DWORD Masks[3] = {0, 0, 0};
};

// Copies rows of Bitmap into Bits in the format bmi asks (biBitCount 0
// means 32). Bits null: fills in the header (size, biSizeImage) and, for
// up to 8 bits, the colour table, and answers the height. A monochrome
// bitmap's table is black and white; other bitmaps of up to 8 bits get the
// standard palette of that depth and their pixels the nearest entry.
// Answers the number of rows copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP Bitmap, UINT StartScan, UINT Lines, void* Bits, BITMAPINFO* bmi, UINT Usage);
// Sets rows of Bitmap from a DIB; answers the rows set.
int SetDIBits(HDC hdc, HBITMAP Bitmap, UINT StartScan, UINT Lines, const void* Bits, const BITMAPINFO* bmi,
              UINT Usage);
// Draws a DIB (or a part of it) stretched onto a device context with a
// raster operation; answers the number of rows drawn.
int StretchDIBits(HDC hdc, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void* Bits, const BITMAPINFO* bmi, UINT Usage, DWORD Rop);
int SetDIBitsToDevice(HDC hdc, int XDest, int YDest, DWORD Width, DWORD Height, int XSrc, int YSrc,
                      UINT StartScan, UINT Lines, const void* Bits, const BITMAPINFO* bmi, UINT Usage);
constexpr DWORD CBM_INIT = 4;
// A colour bitmap of the header's size, set from Bits when Init has CBM_INIT.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* Header, DWORD Init, const void* Bits,
                       const BITMAPINFO* bmi, UINT Usage);

// Constant-alpha blending of one DC's pixels onto another (the platform's
// AlphaBlend with AC_SRC_OVER). AC_SRC_ALPHA is ignored: bitmaps are opaque.
constexpr BYTE AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
struct BLENDFUNCTION {
  BYTE BlendOp = AC_SRC_OVER;
  BYTE BlendFlags = 0;
  BYTE SourceConstantAlpha = 255;
  BYTE AlphaFormat = 0;
};
BOOL AlphaBlend(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, int SrcWidth,
                int SrcHeight, BLENDFUNCTION Blend);

namespace ui {

// The largest picture the readers decode, in pixels (128 MB of 32-bit
// colour): a few bytes of header may declare any size, and neither memory
// nor work may follow a declaration the data do not back.
constexpr int64_t kMaxImagePixels = int64_t{1} << 25;

// Bytes of one DIB row of Width pixels at BitCount bits.
std::size_t DibRowBytes(int Width, int BitCount);
// The standard palette of a depth: black and white (1), the 16 VGA colours
// (4), or the 256-entry halftone palette (8: the 16 VGA colours, a 6x6x6
// cube and a grey ramp).
std::vector<RGBQUAD> StandardPalette(int BitCount);
// The index of the entry nearest to Color (0x00RRGGBB) by squared distance;
// exact matches win.
int NearestPaletteIndex(const std::vector<RGBQUAD>& Palette, uint32_t Color);

struct TDibImage {
  int Width = 0;
  int Height = 0;
  int BitCount = 24;              // as stored in the file
  std::vector<RGBQUAD> Palette;   // the colour table of up to 8 bits
  std::vector<uint32_t> Pixels;   // top-down 0xAARRGGBB
  bool HasAlpha = false;          // a 32-bit image whose alpha bytes are not all zero
  uint32_t& At(int X, int Y) { return Pixels[static_cast<std::size_t>(Y) * Width + X]; }
};

// Decodes a DIB: Data starts at its info header (BITMAPCOREHEADER, INFO,
// V4 or V5); the colour table and the pixels follow it, or the pixels start
// at BitsOffset from Data when BitsOffset is not 0. IconHeight: the header
// height counts the colour rows and the AND mask (icons), so only half of it
// is the image. Raises EInvalidGraphic for anything malformed.
TDibImage DecodeDib(const uint8_t* Data, std::size_t Size, std::size_t BitsOffset = 0, bool IconHeight = false);
// Reads a BMP file ("BM", file header, DIB).
TDibImage ReadBmpFile(const uint8_t* Data, std::size_t Size);
// Bottom-up DIB rows of Image at BitCount (1, 4, 8 with Palette; 16 as
// 5-5-5; 24; 32 with the alpha bytes when Image.HasAlpha, else zero).
std::vector<uint8_t> EncodeDibRows(const TDibImage& Image, int BitCount, const std::vector<RGBQUAD>& Palette);
// A BMP file (14-byte file header, 40-byte info header, colour table for up
// to 8 bits, rows).
std::vector<uint8_t> WriteBmpFile(const TDibImage& Image, int BitCount, const std::vector<RGBQUAD>& Palette);

// The pixels of a bitmap as an image (opaque), and back (size of the image).
TDibImage BitmapToImage(HBITMAP Bitmap);
void ImageToBitmap(const TDibImage& Image, HBITMAP Bitmap);

}  // namespace ui
