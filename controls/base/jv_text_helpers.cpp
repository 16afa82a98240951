/*
 * Text, font and memory helpers for controls, with a cell writer at the centre. A cell call finds
 * the control's canvas, works out the vertical offset and passes on to WriteText, which draws
 * directly when it can and otherwise composes the cell in an off-screen bitmap and copies it over.
 * That bitmap and its DC are shared by later calls and only grow, so the drawing functions must
 * stay on one thread. The remaining functions keep no state of their own.
 */
#include "controls/base/jv_text_helpers.h"

#include <cstdlib>
#include <cstring>

#include "controls/base/util/unit_versioning.h"
#include "platform/rtl/collation.h"
#include "platform/ui/application.h"

// Each pass skips a run of delimiters, then takes a run of other characters. For N = 2 in "a,,b"
// the first pass counts "a", the second skips both commas and returns "b". Leading, trailing and
// doubled delimiters therefore never produce empty words.
AnsiString ExtractWord(Integer N, const AnsiString& S, const TSysCharSet& WordDelims) {
  if (N < 1) return "";
  Integer count = 0;
  std::size_t i = 0;
  while (i < S.size()) {
    while (i < S.size() && WordDelims.count(S[i])) ++i;
    // Without this check, delimiters at the end of S would count as one more, empty, word.
    if (i >= S.size()) break;
    const std::size_t start = i;
    while (i < S.size() && !WordDelims.count(S[i])) ++i;
    if (++count == N) return S.substr(start, i - start);
  }
  return "";
}

bool TextStartsWith(const AnsiString& S, const AnsiString& SubStr) {
  if (S.size() < SubStr.size()) return false;
  const int n = static_cast<int>(SubStr.size());
  // Both lengths are given as n, so just the first n bytes of S take part. The length test above
  // keeps that from reading past the end of S.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, S.data(), n, SubStr.data(), n) == CSTR_EQUAL;
}

AnsiString MinimizeText(const AnsiString& Text, TCanvas* Canvas, Integer MaxWidth) {
  AnsiString s = Text;
  if (Canvas->TextWidth(s) <= MaxWidth) return s;
  while (!s.empty()) {
    s.pop_back();
    // The dots are measured together with the rest. At 6 pixels a character and a limit of 36,
    // "abcdefgh" loses five characters and becomes "abc...". Once s is empty the result is "..."
    // even if that is too wide.
    if (Canvas->TextWidth(s + "...") <= MaxWidth) return s + "...";
  }
  return "...";
}

// The block comes from calloc, so it must be released with FreeMemo or free, not with delete.
void* AllocMemo(Integer Size) {
  if (Size < 1) return nullptr;
  return std::calloc(static_cast<std::size_t>(Size), 1);
}

void FreeMemo(void*& P) {
  if (P) std::free(P);
  P = nullptr;
}

bool MemoryBlocksEqual(const void* P1, const void* P2, Integer Count) {
  // A count of zero or less compares equal without touching the pointers, so they may be null
  // then.
  if (Count <= 0) return true;
  return std::memcmp(P1, P2, static_cast<std::size_t>(Count)) == 0;
}

Integer DrawTextHandle(HDC DC, const AnsiString& Text, Integer Count, TRect& Rect, UINT Format) {
  // With DT_MODIFYSTRING, DrawText may write a shortened text back into its buffer, which here
  // belongs to a const string. Rect is passed by address, so DT_CALCRECT still returns the
  // measured size to the caller.
  return DrawTextA(DC, Text.c_str(), Count, &Rect, Format & ~DT_MODIFYSTRING);
}

Integer DrawTextCanvas(TCanvas* Canvas, const AnsiString& Text, Integer Count, TRect& Rect, UINT Format) {
  return DrawTextHandle(Canvas->GetHandle(), Text, Count, Rect, Format);
}

namespace {

struct TWorkBitmap {
  HBITMAP Bitmap = 0;
  HDC DC = 0;
  Integer Width = 0, Height = 0;
};

TWorkBitmap& Work() {
  static TWorkBitmap w;
  return w;
}

// Grows the shared bitmap and never shrinks it. Width and height grow separately: 100 × 20
// followed by a request for 50 × 40 gives 100 × 40. Growing loses the old contents, so callers
// must fill the area they use.
void EnsureWorkBitmap(Integer W, Integer H) {
  TWorkBitmap& w = Work();
  if (!w.DC) w.DC = CreateCompatibleDC(0);
  if (w.Bitmap && w.Width >= W && w.Height >= H) return;
  // Compatible with the screen: a fresh memory DC holds a monochrome bitmap.
  HDC screen = GetDC(0);
  HBITMAP b = CreateCompatibleBitmap(screen, std::max(W, w.Width), std::max(H, w.Height));
  ReleaseDC(0, screen);
  // The new bitmap is selected first because GDI does not delete a bitmap that is still selected
  // into a DC.
  SelectObject(w.DC, b);
  if (w.Bitmap) DeleteObject(w.Bitmap);
  w.Bitmap = b;
  w.Width = std::max(W, w.Width);
  w.Height = std::max(H, w.Height);
}

TCanvas* ControlCanvas(TControl* Control) {
  if (auto* c = dynamic_cast<TCustomControl*>(Control)) return c->GetCanvas();
  if (auto* g = dynamic_cast<TGraphicControl*>(Control)) return g->GetCanvas();
  return nullptr;
}

}  // namespace

// The handle stays the property of this module. A later, larger cell replaces and deletes the
// bitmap, so callers should ask again instead of keeping it.
HBITMAP GetWorkBitmap() {
  EnsureWorkBitmap(1, 1);
  return Work().Bitmap;
}

void WriteText(TCanvas* Canvas, const TRect& ARect, Integer DX, Integer DY, const AnsiString& Text,
               TAlignment Alignment, bool WordWrap, bool ARightToLeft) {
  HDC dc = Canvas->GetHandle();
  const COLORREF brush = ColorToRGB(Canvas->GetBrush()->GetColor());
  // Direct drawing needs a background colour the device can show exactly, no wrapping and no
  // carriage return, since TextRect writes a single line.
  if (!WordWrap && GetNearestColor(dc, brush) == brush && Text.find('\r') == AnsiString::npos) {
    TAlignment align = Alignment;
    // A mirrored canvas without a right-to-left request mirrors the
    // alignment back.
    if ((GetTextAlign(dc) & 256 /* TA_RTLREADING */) && !ARightToLeft) {
      if (align == taLeftJustify) align = taRightJustify;
      else if (align == taRightJustify) align = taLeftJustify;
    }
    Integer x;
    switch (align) {
      // DX counts for left alignment alone on this path; right alignment keeps a fixed 3 pixels.
      // In a cell from 10 to 110, an 18-pixel text starts at 110 - 18 - 3 = 89, or at 10 + 50 - 9
      // = 51 when centred.
      case taRightJustify: x = ARect.Right - Canvas->TextWidth(Text) - 3; break;
      case taCenter: x = ARect.Left + RectWidth(ARect) / 2 - Canvas->TextWidth(Text) / 2; break;
      default: x = ARect.Left + DX; break;
    }
    Canvas->TextRect(ARect, x, ARect.Top + DY, Text);
    return;
  }
  const Integer w = RectWidth(ARect), h = RectHeight(ARect);
  if (w <= 0 || h <= 0) return;
  EnsureWorkBitmap(w, h);
  TCanvas work;
  work.SetHandle(Work().DC);
  work.SetFont(Canvas->GetFont());
  work.GetFont()->SetColor(Canvas->GetFont()->GetColor());
  work.SetBrush(Canvas->GetBrush());
  TRect all = Rect(0, 0, w, h);
  // The bitmap still holds the previous cell, so the background is painted over before the text.
  work.FillRect(all);
  SetBkMode(Work().DC, TRANSPARENT);
  UINT flags = Alignment == taRightJustify ? DT_RIGHT : Alignment == taCenter ? DT_CENTER : DT_LEFT;
  if (WordWrap) flags |= DT_WORDBREAK;
  if (ARightToLeft) flags |= DT_RTLREADING;
  TRect r = Rect(DX, DY, w - 1, h - 1);
  // The work bitmap has its own origin, so the rectangle starts at DX, DY and not at the cell's
  // position. DT_NOPREFIX keeps "&" an ordinary character.
  DrawTextHandle(work.GetHandle(), Text, -1, r, flags | DT_NOPREFIX);
  // The temporary canvas lets go of the shared DC before it is destroyed; the bitmap stays
  // selected there for the copy.
  work.SetHandle(0);
  BitBlt(dc, ARect.Left, ARect.Top, w, h, Work().DC, 0, 0, SRCCOPY);
}

void DrawCellTextRTL(TControl* Control, Integer /*ACol*/, Integer /*ARow*/, const AnsiString& S, const TRect& ARect,
                     TAlignment Align, TTextLayout VertAlign, bool ARightToLeft) {
  TCanvas* canvas = ControlCanvas(Control);
  if (!canvas) return;
  const Integer h = RectHeight(ARect);
  const Integer wh = canvas->TextHeight("W");
  Integer dy = 2;
  // The offset assumes one line of text. With a cell height of 20 and a text height of 11,
  // centring gives 4 and bottom layout 9. The lower limits keep the text from starting above the
  // cell when it is too low.
  if (VertAlign == tlCenter) dy = std::max<Integer>((h - wh) / 2, 1);
  else if (VertAlign == tlBottom) dy = std::max<Integer>(h - wh, 2);
  WriteText(canvas, ARect, 2, dy, S, Align, Align == taCenter, ARightToLeft);
}

void DrawCellText(TControl* Control, Integer ACol, Integer ARow, const AnsiString& S, const TRect& ARect,
                  TAlignment Align, TTextLayout VertAlign) {
  DrawCellTextRTL(Control, ACol, ARow, S, ARect, Align, VertAlign, false);
}

AnsiString GetDefaultSection(TComponent* Component) {
  if (!Component) return "";
  // Forms come first because a form is also a control, and the next branch would add its Name to
  // the class name.
  if (dynamic_cast<TCustomForm*>(Component)) return Component->ClassName();
  if (auto* c = dynamic_cast<TControl*>(Component)) {
    if (TCustomForm* f = GetParentForm(c)) return f->ClassName() + c->GetName();
    if (c->GetParent()) return c->GetParent()->GetName() + c->GetName();
    return c->GetName();
  }
  if (auto* f = dynamic_cast<TCustomForm*>(Component->GetOwner()))
    return f->ClassName() + "." + Component->GetName();
  return Component->GetName();
}

Integer CanvasMaxTextHeight(TCanvas* Canvas) {
  // Zeroed so that the result is 0 if the metrics cannot be read.
  TEXTMETRIC tm{};
  GetTextMetricsA(Canvas->GetHandle(), &tm);
  return tm.tmHeight;
}

void AssignFontExcept(TFont* Dest, TFont* Source, Integer Ignore) {
  // The follow bit is a switch for the whole copy, while the other bits each hold one attribute
  // back. With 69 = 1 + 4 + 64, charset, height, name and pitch are copied, and colour and style
  // stay.
  if (!(Ignore & hoFollowFontBit) || !Dest || !Source) return;
  if (!(Ignore & hoPreserveCharSetBit)) Dest->SetCharset(Source->GetCharset());
  if (!(Ignore & hoPreserveColorBit)) Dest->SetColor(Source->GetColor());
  if (!(Ignore & hoPreserveHeightBit)) Dest->SetHeight(Source->GetHeight());
  if (!(Ignore & hoPreserveNameBit)) Dest->SetName(Source->GetName());
  if (!(Ignore & hoPreservePitchBit)) Dest->SetPitch(Source->GetPitch());
  if (!(Ignore & hoPreserveStyleBit)) Dest->SetStyle(Source->GetStyle());
}

void RegisterJvDragCursors() {
  if (!Screen) return;
  // The handles are read once, so the library's ids keep these cursors even if the platform's drag
  // cursors are replaced later.
  const HCURSOR multi = Screen->GetCursors(crMultiDrag), drag = Screen->GetCursors(crDrag);
  Screen->SetCursors(crJvMultiDragMove, multi);
  Screen->SetCursors(crJvDragMove, drag);
  Screen->SetCursors(crJvMultiDragLink, multi);
  Screen->SetCursors(crJvMultiDragCopy, multi);
}

namespace {
// These helpers have no registered unit name of their own: the record
// carries our source file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_text_helpers.cpp"));
}  // namespace
