#pragma once
// Device contexts and drawing objects with the Windows names: pens,
// brushes, fonts, bitmaps and regions, text output and measuring (DrawText
// with the flags the program uses), rectangles, edges, lines, polygons,
// block transfers with raster operations, clipping and saved states.
//
// A device context draws onto a window's pixels, a bitmap (memory DC), or
// nothing but a recording (recording_dc.h). Text is ANSI (Windows-1250) or
// UTF-16 (the ...W calls) and is drawn by pango through cairo; font face
// names map to installed fonts (Liberation, DejaVu), or all to one pinned
// font file (PinFontFile) for tests that compare pixels.
//
// Coordinates are logical: device = logical - window origin + viewport
// origin (MM_TEXT only). Clipping combines the DC's own clip region (device
// coordinates) with the area the DC may draw on (a window's visible client
// area, a bitmap's bounds).
//
// Not thread-safe: device contexts and drawing objects belong to the UI
// thread, except memory DCs and bitmaps a thread makes and uses alone.

#include <cstdint>
#include <string>

#include "platform/ui/win_types.h"

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
              BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7,
              NULL_PEN = 8, SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int Index);

// Object types (GetObjectType).
constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_FONT = 6, OBJ_BITMAP = 7,
                OBJ_REGION = 8, OBJ_MEMDC = 10;
DWORD GetObjectType(HGDIOBJ h);

// Pens and brushes.
constexpr UINT PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
               PS_NULL = 5, PS_INSIDEFRAME = 6;
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
              HS_CROSS = 4, HS_DIAGCROSS = 5;
HPEN CreatePen(int Style, int Width, COLORREF Color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF Color);
HBRUSH CreateHatchBrush(int Hatch, COLORREF Color);
HBRUSH CreatePatternBrush(HBITMAP Bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
// A brush of a system colour (COLOR_*).
HBRUSH GetSysColorBrush(int Index);

// Fonts. FW_ weights; charsets are kept but every face draws Unicode.
constexpr LONG FW_NORMAL = 400, FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2,
               EASTEUROPE_CHARSET = 238, RUSSIAN_CHARSET = 204;
constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
HFONT CreateFontIndirect(const LOGFONT* lf);
inline HFONT CreateFontIndirectA(const LOGFONT* lf) { return CreateFontIndirect(lf); }
HFONT CreateFont(int Height, int Width, int Escapement, int Orientation, int Weight, DWORD Italic,
                 DWORD Underline, DWORD StrikeOut, DWORD CharSet, DWORD OutPrecision,
                 DWORD ClipPrecision, DWORD Quality, DWORD PitchAndFamily, const char* FaceName);

// Bitmaps: 32-bit colour or 1-bit monochrome.
HBITMAP CreateCompatibleBitmap(HDC hdc, int Width, int Height);
HBITMAP CreateBitmap(int Width, int Height, UINT Planes, UINT BitsPerPixel, const void* Bits);
BOOL GetBitmapDimensionEx(HBITMAP h, TSize* Size);

// Regions.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
HRGN CreateRectRgn(int Left, int Top, int Right, int Bottom);
HRGN CreateRectRgnIndirect(const TRect* R);
int CombineRgn(HRGN Dest, HRGN Src1, HRGN Src2, int Mode);
int GetRgnBox(HRGN h, TRect* R);
BOOL PtInRegion(HRGN h, int X, int Y);
BOOL RectInRegion(HRGN h, const TRect* R);
int OffsetRgn(HRGN h, int X, int Y);
BOOL SetRectRgn(HRGN h, int Left, int Top, int Right, int Bottom);

// Any object: brushes, pens, fonts, bitmaps, regions. Stock objects and
// objects selected into a DC are not deleted (FALSE).
BOOL DeleteObject(HGDIOBJ h);
int GetObject(HGDIOBJ h, int Size, void* Out);  // LOGPEN, LOGBRUSH, LOGFONT, BITMAP
inline int GetObjectA(HGDIOBJ h, int Size, void* Out) { return GetObject(h, Size, Out); }
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 32;
  void* bmBits = nullptr;
};

// Device contexts.
HDC CreateCompatibleDC(HDC hdc);
// "DISPLAY" (or null): a context that measures like the screen.
HDC CreateDC(const char* Driver, const char* Device, const char* Output, const void* InitData);
HDC CreateIC(const char* Driver, const char* Device, const char* Output, const void* InitData);
BOOL DeleteDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
HGDIOBJ GetCurrentObject(HDC hdc, UINT Type);
// Nested states; RestoreDC(-1) restores the last, RestoreDC(n) state n.
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int SavedDC);
constexpr int LOGPIXELSX = 88, LOGPIXELSY = 90, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
              HORZRES = 8, VERTRES = 10, RASTERCAPS = 38, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6,
              PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;
constexpr int DT_RASDISPLAY = 1, DT_RASPRINTER = 2;
int GetDeviceCaps(HDC hdc, int Index);

constexpr int TRANSPARENT = 1, OPAQUE = 2;
int SetBkMode(HDC hdc, int Mode);
int GetBkMode(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF Color);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF Color);
COLORREF GetTextColor(HDC hdc);
COLORREF GetNearestColor(HDC hdc, COLORREF Color);
constexpr UINT TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8,
               TA_BASELINE = 24, TA_NOUPDATECP = 0, TA_UPDATECP = 1;
UINT SetTextAlign(HDC hdc, UINT Align);
UINT GetTextAlign(HDC hdc);
constexpr int R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_COPYPEN = 13, R2_WHITE = 16;
int SetROP2(HDC hdc, int Rop2);
int GetROP2(HDC hdc);
constexpr int MM_TEXT = 1;
int SetMapMode(HDC hdc, int Mode);
int SetStretchBltMode(HDC hdc, int Mode);
BOOL SetWindowOrgEx(HDC hdc, int X, int Y, TPoint* Old);
BOOL GetWindowOrgEx(HDC hdc, TPoint* Org);
BOOL SetViewportOrgEx(HDC hdc, int X, int Y, TPoint* Old);
BOOL GetViewportOrgEx(HDC hdc, TPoint* Org);
BOOL SetBrushOrgEx(HDC hdc, int X, int Y, TPoint* Old);
HPALETTE SelectPalette(HDC hdc, HPALETTE Palette, BOOL ForceBackground);
UINT RealizePalette(HDC hdc);

// Clipping (regions in device coordinates; SelectClipRgn(dc, 0) removes).
int SelectClipRgn(HDC hdc, HRGN Rgn);
int ExtSelectClipRgn(HDC hdc, HRGN Rgn, int Mode);
int IntersectClipRect(HDC hdc, int Left, int Top, int Right, int Bottom);
int ExcludeClipRect(HDC hdc, int Left, int Top, int Right, int Bottom);
// 1 and a copy in Rgn when the DC has its own clip region, 0 when not.
int GetClipRgn(HDC hdc, HRGN Rgn);
int GetClipBox(HDC hdc, TRect* R);  // logical coordinates
BOOL PtVisible(HDC hdc, int X, int Y);
BOOL RectVisible(HDC hdc, const TRect* R);

// Drawing.
int FillRect(HDC hdc, const TRect* R, HBRUSH Brush);
int FrameRect(HDC hdc, const TRect* R, HBRUSH Brush);
BOOL InvertRect(HDC hdc, const TRect* R);
BOOL DrawFocusRect(HDC hdc, const TRect* R);
BOOL Rectangle(HDC hdc, int Left, int Top, int Right, int Bottom);
BOOL RoundRect(HDC hdc, int Left, int Top, int Right, int Bottom, int Width, int Height);
BOOL Ellipse(HDC hdc, int Left, int Top, int Right, int Bottom);
BOOL Polygon(HDC hdc, const TPoint* Points, int Count);
BOOL Polyline(HDC hdc, const TPoint* Points, int Count);
BOOL MoveToEx(HDC hdc, int X, int Y, TPoint* Old);
BOOL LineTo(HDC hdc, int X, int Y);
COLORREF SetPixel(HDC hdc, int X, int Y, COLORREF Color);
// The colour at a point, or CLR_INVALID outside the DC's pixels.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC hdc, int X, int Y);

// Edges (DrawEdge).
constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4,
               BDR_SUNKENINNER = 0x8, BDR_OUTER = 0x3, BDR_INNER = 0xC,
               EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
               EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
               EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
               EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8,
               BF_TOPLEFT = BF_TOP | BF_LEFT, BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
               BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM, BF_DIAGONAL = 0x10,
               BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000, BF_FLAT = 0x4000,
               BF_MONO = 0x8000;
BOOL DrawEdge(HDC hdc, TRect* R, UINT Edge, UINT Flags);

// Text.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
               DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20,
               DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80, DT_NOCLIP = 0x100,
               DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
               DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
               DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000, DT_RTLREADING = 0x20000,
               DT_WORD_ELLIPSIS = 0x40000, DT_NOFULLWIDTHCHARBREAK = 0x80000,
               DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;
// Count -1: up to the terminating zero. Returns the height of the text
// (with DT_VCENTER or DT_BOTTOM: the offset from the top to the bottom of
// the text); DT_CALCRECT sets R to the text's extent and draws nothing.
// DT_MODIFYSTRING is ignored: the caller's text is never changed.
int DrawText(HDC hdc, const char* Text, int Count, TRect* R, UINT Format);
inline int DrawTextA(HDC hdc, const char* Text, int Count, TRect* R, UINT Format) {
  return DrawText(hdc, Text, Count, R, Format);
}
int DrawTextW(HDC hdc, const char16_t* Text, int Count, TRect* R, UINT Format);
BOOL TextOut(HDC hdc, int X, int Y, const char* Text, int Count);
inline BOOL TextOutA(HDC hdc, int X, int Y, const char* Text, int Count) {
  return TextOut(hdc, X, Y, Text, Count);
}
BOOL TextOutW(HDC hdc, int X, int Y, const char16_t* Text, int Count);
constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
BOOL ExtTextOut(HDC hdc, int X, int Y, UINT Options, const TRect* R, const char* Text, UINT Count,
                const int* Dx);
inline BOOL ExtTextOutA(HDC hdc, int X, int Y, UINT Options, const TRect* R, const char* Text,
                        UINT Count, const int* Dx) {
  return ExtTextOut(hdc, X, Y, Options, R, Text, Count, Dx);
}
BOOL ExtTextOutW(HDC hdc, int X, int Y, UINT Options, const TRect* R, const char16_t* Text,
                 UINT Count, const int* Dx);
BOOL GetTextExtentPoint32(HDC hdc, const char* Text, int Count, TSize* Size);
inline BOOL GetTextExtentPoint32A(HDC hdc, const char* Text, int Count, TSize* Size) {
  return GetTextExtentPoint32(hdc, Text, Count, Size);
}
BOOL GetTextExtentPoint32W(HDC hdc, const char16_t* Text, int Count, TSize* Size);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
inline BOOL GetTextMetricsA(HDC hdc, TEXTMETRIC* tm) { return GetTextMetrics(hdc, tm); }
int GetTextFace(HDC hdc, int Count, char* Face);

// Block transfers. Raster operations: SRCCOPY, SRCPAINT, SRCAND, SRCINVERT,
// SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGEPAINT, DSTINVERT, BLACKNESS,
// WHITENESS, PATCOPY, PATINVERT, MERGECOPY. A monochrome source becomes the
// destination's text colour (0 bits) and background colour (1 bits); a
// colour source copied to a monochrome bitmap gives 1 where it has the
// source DC's background colour.
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
BOOL BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, DWORD Rop);
BOOL StretchBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc,
                int WidthSrc, int HeightSrc, DWORD Rop);
BOOL PatBlt(HDC hdc, int X, int Y, int Width, int Height, DWORD Rop);

// System colours (COLOR_*), the classic Windows scheme.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
              COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5,
              COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
              COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
              COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
              COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
              COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
              COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
              COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
              COLOR_ENDCOLORS = 30;
DWORD GetSysColor(int Index);

namespace ui {

// Pixels of a bitmap: premultiplied ARGB, 32 bits per pixel, rows of
// StrideBytes. Unlock after changing them.
struct TBitmapPixels {
  uint32_t* Data = nullptr;
  int Width = 0;
  int Height = 0;
  int StrideBytes = 0;
  bool Monochrome = false;
};
TBitmapPixels LockBitmapPixels(HBITMAP Bitmap);
void UnlockBitmapPixels(HBITMAP Bitmap);

// Every font face draws with the font in this file (tests that compare
// pixels); an empty path goes back to the installed fonts. Raises
// EOSError when the file cannot be used.
void PinFontFile(const std::string& Path);
// The installed family a face name is drawn with ("MS Sans Serif" ->
// "Liberation Sans").
std::string MapFontFace(const std::string& FaceName);

// The number of characters of Text that the font selected into DC cannot
// show with any installed font (they would be drawn as boxes); control
// characters (line breaks, tabs) are not counted. 0 on a device context
// that only records.
int MissingGlyphCount(HDC DC, std::u16string_view Text);

// The number of live device contexts and drawing objects (leak checks).
int GdiObjectCount();

}  // namespace ui
