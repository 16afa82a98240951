#pragma once
// Text, drawing and component helpers shared by the library's controls:
// word extraction and text shortening, the DrawText wrappers, the grid-cell
// text writer with its shared work bitmap, the default storage section of a
// component, font copying, small memory helpers and the library's drag
// cursors.
//
// UI thread only (the work bitmap is shared).

#include <set>
#include <string>

#include "platform/ui/controls.h"

using TSysCharSet = std::set<char>;

// The N-th word (1-based) of S, words separated by any character of the
// set (runs of delimiters count as one); "" when there is none.
AnsiString ExtractWord(Integer N, const AnsiString& S, const TSysCharSet& WordDelims);
// Case-insensitive prefix test in the user locale; False when S is shorter.
bool TextStartsWith(const AnsiString& S, const AnsiString& SubStr);
// Text when it fits MaxWidth on the canvas; otherwise characters are taken
// from the end and "..." appended until it fits ("..." alone at worst).
AnsiString MinimizeText(const AnsiString& Text, TCanvas* Canvas, Integer MaxWidth);
inline Integer RectWidth(const TRect& R) { return R.Right - R.Left; }
inline Integer RectHeight(const TRect& R) { return R.Bottom - R.Top; }

// A zero-filled block (nil for Size < 1) and its release (nil allowed; the
// pointer is cleared).
void* AllocMemo(Integer Size);
void FreeMemo(void*& P);
bool MemoryBlocksEqual(const void* P1, const void* P2, Integer Count);
inline void* OffsetPointer(void* P, Integer Offset) { return static_cast<char*>(P) + Offset; }

// DrawTextA with DT_MODIFYSTRING cleared from Format.
Integer DrawTextCanvas(TCanvas* Canvas, const AnsiString& Text, Integer Count, TRect& Rect, UINT Format);
Integer DrawTextHandle(HDC DC, const AnsiString& Text, Integer Count, TRect& Rect, UINT Format);

// Writes S into a grid cell: plain TextRect when possible, else through the
// shared work bitmap with DrawText (word wrap for centred text).
void DrawCellText(TControl* Control, Integer ACol, Integer ARow, const AnsiString& S, const TRect& ARect,
                  TAlignment Align, TTextLayout VertAlign);
void DrawCellTextRTL(TControl* Control, Integer ACol, Integer ARow, const AnsiString& S, const TRect& ARect,
                     TAlignment Align, TTextLayout VertAlign, bool ARightToLeft);
// The writer itself, on Canvas.
void WriteText(TCanvas* Canvas, const TRect& ARect, Integer DX, Integer DY, const AnsiString& Text,
               TAlignment Alignment, bool WordWrap, bool ARightToLeft);
// The shared off-screen bitmap of the cell writer (made on first request)
// and its memory DC.
HBITMAP GetWorkBitmap();

// The storage section of a component: "" for nil; a form: its class name;
// a control: its form's class name + its Name (or its parent's Name + its
// Name without a form); a component owned by a form: "owner class.Name".
AnsiString GetDefaultSection(TComponent* Component);

// tmHeight of the canvas's font.
Integer CanvasMaxTextHeight(TCanvas* Canvas);

// Font attributes for AssignFontExcept (a set held as bits): 1 follow the
// source at all; then the attributes kept: 2 charset, 4 colour, 8 height,
// 16 name, 32 pitch, 64 style.
constexpr Integer hoFollowFontBit = 1, hoPreserveCharSetBit = 2, hoPreserveColorBit = 4,
                  hoPreserveHeightBit = 8, hoPreserveNameBit = 16, hoPreservePitchBit = 32,
                  hoPreserveStyleBit = 64;
void AssignFontExcept(TFont* Dest, TFont* Source, Integer Ignore);

// The library's cursor ids, set up at start-up to the platform's drag
// cursors (100, 102, 103 multi-drag; 101 drag).
constexpr Integer crJvMultiDragMove = 100, crJvDragMove = 101, crJvMultiDragLink = 102,
                  crJvMultiDragCopy = 103;
void RegisterJvDragCursors();
