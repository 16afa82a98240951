#pragma once
// Internal to platform/ui: the display lines of a rich-text document and
// their painting. Each paragraph is laid out by pango (word wrap, tab
// stops, alignment, indents) with the fonts the device contexts draw with;
// painting draws each stretch of one format through the DC calls, placed
// where the layout put it, so that any DC (a window, a bitmap, a recording
// of the calls, a printer page) shows the same lines.
//
// The layout keeps one entry per paragraph and lays out only those a
// change touched. Positions are pixels from the document's top-left, at
// the zoom and resolution given to Configure.
//
// Invariants: after Update, Lines() holds every display line in document
// order and Height() is the sum of the paragraphs' heights. Not
// thread-safe.

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/ui/rich_text_document.h"

namespace ui::detail {

struct TRichLine {
  int32_t Start = 0;   // document index of the first character
  int32_t Length = 0;  // characters, without the paragraph's CR
  int32_t Para = 0;
  int32_t ParaStart = 0;  // document index of its paragraph's first character
  int32_t Top = 0;  // pixels from the document's top
  int32_t Height = 0;
  int32_t Baseline = 0;  // from Top
  int32_t Right = 0;     // pixels from the document's left: the end of its text
};

// What painting needs besides the document.
struct TRichPaintOptions {
  int32_t SelStart = 0, SelEnd = 0;
  bool ShowSelection = false;
  COLORREF TextColor = 0;       // automatic colour
  COLORREF HighlightColor = 0;  // selection
  COLORREF HighlightTextColor = 0;
  COLORREF LinkColor = 0;  // links in the automatic colour
  // Ranges shown as links beside text formatted as one (detected URLs).
  std::vector<std::pair<int32_t, int32_t>> Links;
};

class TRichLayout {
 public:
  TRichLayout();
  ~TRichLayout();
  TRichLayout(const TRichLayout&) = delete;
  TRichLayout& operator=(const TRichLayout&) = delete;

  // WrapWidth: the width lines break at (pixels, the text area's), or 0
  // for no wrapping. Zoom is Num/Den. Dpi is the resolution of twips.
  // Changing any of them lays everything out again.
  void Configure(int32_t WrapWidth, int32_t ZoomNum, int32_t ZoomDen, int32_t Dpi);
  // After the document changed: paragraphs [First, First + Removed) became
  // [First, First + Inserted).
  void Changed(const TRichTextDocument::TChange& Change);
  void Invalidate(int32_t FirstPara, int32_t LastPara);
  void InvalidateAll();
  void Update(const TRichTextDocument& Doc);

  const std::vector<TRichLine>& Lines() const { return FLines; }
  int32_t LineFromChar(int32_t Pos) const;
  int32_t Height() const { return FHeight; }
  int32_t Width() const { return FWidth; }
  // The caret position of a character: its left edge and its line.
  TPoint PosFromChar(int32_t Pos, int32_t* Line = nullptr) const;
  int32_t CharFromPos(TPoint P) const;
  // The first character after the lines that fit in Height pixels from
  // the line holding From (at least one line).
  int32_t FitLines(int32_t FromLine, int32_t Height, int32_t* LastLine) const;

  // Paints the lines that meet Clip (document coordinates); Origin is
  // where the document's (0, 0) goes on the DC.
  void Paint(const TRichTextDocument& Doc, HDC DC, TPoint Origin, const TRect& Clip,
             const TRichPaintOptions& Options);
  // Paints the lines [FirstLine, LastLine], the first at Origin.
  void PaintLines(const TRichTextDocument& Doc, HDC DC, TPoint Origin, int32_t FirstLine, int32_t LastLine,
                  const TRichPaintOptions& Options);

  int32_t Px(int32_t Twips) const;
  // The font a format draws with at this layout's scale (owned here).
  HFONT FontFor(const TRichCharFormat& Format, bool Link = false);

 private:
  struct TPara;
  void LayOut(const TRichTextDocument& Doc, int32_t Para);
  void Rebuild();
  void PaintLine(const TRichTextDocument& Doc, HDC DC, TPoint Origin, const TRichLine& Line,
                 const TRichPaintOptions& Options);

  std::vector<std::unique_ptr<TPara>> FParas;
  std::vector<TRichLine> FLines;
  int32_t FHeight = 0;
  int32_t FWidth = 0;
  int32_t FWrap = 0;
  int32_t FZoomNum = 1, FZoomDen = 1;
  int32_t FDpi = 96;
  bool FLinesValid = false;
  using TFontKey = std::tuple<std::u16string, int32_t, int32_t, bool, bool, bool, uint8_t, uint8_t>;
  std::map<TFontKey, HFONT> FFonts;
};

}  // namespace ui::detail
