/*
 * Holds the value types that the window and drawing calls pass around, with small inline helpers
 * that build rectangles and pack or unpack message parameters. Records start out zeroed or with
 * usable defaults, apart from the notification head, which is left for its sender to fill.
 * Coordinates travel as TPoint and TRect in calls and as two 16-bit halves inside an LPARAM, so
 * the packing and unpacking helpers must stay exact inverses of each other within that range.
 */
#pragma once
// The small records and handle types of the Windows user-interface calls:
// points, rectangles, messages, window classes, paint and placement records,
// logical fonts, pens and brushes, with their rectangle helpers.
//
// Handles are plain numbers (see platform/os/windows_types.h): windows, device
// contexts and drawing objects live in tables of platform/ui and the number
// only names them.

#include <cstdint>
#include <string>

#include "platform/classes/object.h"
#include "platform/os/windows_types.h"

using HDC = uintptr_t;
using HGDIOBJ = uintptr_t;
using HPEN = uintptr_t;
using HBRUSH = uintptr_t;
using HFONT = uintptr_t;
using HBITMAP = uintptr_t;
using HRGN = uintptr_t;
using HPALETTE = uintptr_t;
using HICON = uintptr_t;
using HCURSOR = uintptr_t;
using HMENU = uintptr_t;
using HHOOK = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using COLORREF = uint32_t;  // $00BBGGRR
using ATOM = uint16_t;

#ifndef TRUE
// A TRUE macro defined before this point suppresses both constants, so such a header has to bring
// FALSE as well.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#endif

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT (*)(int Code, WPARAM, LPARAM);

struct TPoint {
  LONG X = 0;
  LONG Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
using POINT = TPoint;

struct TSize {
  LONG cx = 0;
  LONG cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};
using SIZE = TSize;

// Right and Bottom lie one past the last pixel: Left 10 and Right 15 cover five columns, 10 to 14.
// Nothing here orders the edges, so a rectangle with Right below Left reports a negative width.
struct TRect {
  LONG Left = 0;
  LONG Top = 0;
  LONG Right = 0;
  LONG Bottom = 0;
  LONG Width() const { return Right - Left; }
  LONG Height() const { return Bottom - Top; }
  TPoint TopLeft() const { return {Left, Top}; }
  TPoint BottomRight() const { return {Right, Bottom}; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
using RECT = TRect;

inline TPoint Point(LONG X, LONG Y) { return {X, Y}; }
inline TRect Rect(LONG Left, LONG Top, LONG Right, LONG Bottom) { return {Left, Top, Right, Bottom}; }
// Takes a size where Rect takes the far corner: Bounds(10, 20, 30, 40) gives (10,20)-(40,60).
inline TRect Bounds(LONG Left, LONG Top, LONG Width, LONG Height) {
  return {Left, Top, Left + Width, Top + Height};
}
// "(l,t)-(r,b)" for messages and test output.
std::string RectToString(const TRect& R);

BOOL SetRect(TRect* R, LONG Left, LONG Top, LONG Right, LONG Bottom);
BOOL SetRectEmpty(TRect* R);
BOOL CopyRect(TRect* Dst, const TRect* Src);
BOOL IsRectEmpty(const TRect* R);
BOOL EqualRect(const TRect* A, const TRect* B);
BOOL PtInRect(const TRect* R, TPoint P);
BOOL InflateRect(TRect* R, int dx, int dy);
BOOL OffsetRect(TRect* R, int dx, int dy);
// Both answer the empty rectangle (0,0,0,0) and FALSE when the result is empty.
BOOL IntersectRect(TRect* Dst, const TRect* A, const TRect* B);
BOOL UnionRect(TRect* Dst, const TRect* A, const TRect* B);
// The platform's helpers over the same.
inline bool PtInRect(const TRect& R, TPoint P) { return PtInRect(&R, P) != 0; }
TRect IntersectRects(const TRect& A, const TRect& B);

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Both halves are cut to 16 bits and the result is sign-extended from 32 bits: MAKELPARAM(3, -5)
// gives 0xFFFB0003 as a negative LPARAM. The masking keeps a negative low half from spilling into
// the high one.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<int32_t>((static_cast<uint32_t>(hi & 0xFFFF) << 16) |
                                                  static_cast<uint32_t>(lo & 0xFFFF)));
}
// The step through uint32_t drops the sign extension, so a negative high half leaves the upper
// bits of a 64-bit WPARAM zero: (0, -120) gives 0xFF880000.
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(static_cast<uint32_t>(MAKELPARAM(lo, hi))); }
// Signed coordinates packed into a message parameter.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
// The cast to int16_t restores the sign: 0xFFFB0003 unpacks to x 3 and y -5. HIWORD on the same
// value would give 65531.
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
inline TPoint SmallPointToPoint(LPARAM l) { return {GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }
// Coordinates outside -32768 to 32767 wrap: an X of 40000 reads back as -25536.
inline LPARAM PointToLParam(TPoint p) { return MAKELPARAM(p.X, p.Y); }

// Red sits in the lowest byte: RGB(1, 2, 3) is 0x00030201. Components are masked, not clamped, so
// 256 becomes 0.
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  TPoint pt;
};
using TMsg = MSG;

// The head of every WM_NOTIFY record.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};
using WNDCLASSA = WNDCLASS;

// Height stands before width and y before x, so a positional initializer must follow that order.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = 0;
  TRect rcPaint;
};

struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  TPoint ptMinPosition;
  TPoint ptMaxPosition;
  TRect rcNormalPosition;
};

struct MINMAXINFO {
  TPoint ptReserved;
  TPoint ptMaxSize;
  TPoint ptMaxPosition;
  TPoint ptMinTrackSize;
  TPoint ptMaxTrackSize;
};

// SetWindowPos sends this record out before a change and reads it back, so a handler can alter the
// position or size in place.
struct WINDOWPOS {
  HWND hwnd = 0;
  HWND hwndInsertAfter = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
};

// WM_DRAWITEM's record (reflected to the control as CN_DRAWITEM).
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = 0;
  HDC hDC = 0;
  TRect rcItem;
  uintptr_t itemData = 0;
};

struct LOGFONT {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 400;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 1;  // DEFAULT_CHARSET
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  // Holds 31 characters and the terminator.
  char lfFaceName[32] = {};
};
using LOGFONTA = LOGFONT;

struct LOGBRUSH {
  UINT lbStyle = 0;  // BS_SOLID
  COLORREF lbColor = 0;
  uintptr_t lbHatch = 0;
};

struct LOGPEN {
  UINT lopnStyle = 0;  // PS_SOLID
  TPoint lopnWidth;
  COLORREF lopnColor = 0;
};

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 96;
  LONG tmDigitizedAspectY = 96;
  BYTE tmFirstChar = 0x20;
  BYTE tmLastChar = 0xFF;
  BYTE tmDefaultChar = '?';
  BYTE tmBreakChar = ' ';
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};
using TEXTMETRICA = TEXTMETRIC;
