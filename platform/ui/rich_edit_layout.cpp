/*
 * Lays out a rich text document with one Pango layout per paragraph and paints the result through
 * GDI calls. Edits reach the cache through Changed and Invalidate, which only mark work; Update
 * then runs LayOut on the dirty paragraphs and joins their lines into FLines, with positions and
 * tops counted from the document's start. LineFromChar, PosFromChar, CharFromPos and FitLines read
 * FLines as it stands, so Update must run before them after an edit or a new configuration. Paint
 * and PaintLines call Update themselves and hand the lines to PaintLine, which takes its
 * horizontal positions from the Pango layouts and its fonts from the cache that LayOut also uses.
 */
#include "platform/ui/rich_edit_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/code_page.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_impl.h"

namespace ui::detail {

// The cached layout of one paragraph. Its positions are relative to the paragraph, so an edit
// elsewhere leaves it usable and only Update's joined list has to be rebuilt. It holds one
// reference to its Pango layout, released in the destructor.
struct TRichLayout::TPara {
  PangoLayout* Layout = nullptr;
  // Has one entry more than the paragraph has UTF-16 units and never decreases, which the binary
  // search in CharOfByte relies on.
  std::vector<int32_t> Byte;  // UTF-8 offset of each character, and of the end
  int32_t X = 0;              // pixels: where the layout's left edge is
  int32_t Height = 0;
  int32_t BulletX = -1;  // where the bullet goes, or -1
  bool Dirty = true;
  struct TLine {
    int32_t Start = 0;  // characters from the paragraph's start
    // Top counts from the paragraph's top and Baseline from the line's top, but Right counts from
    // the text area's left, as X is already in it.
    int32_t Top = 0, Height = 0, Baseline = 0, Right = 0;
  };
  std::vector<TLine> Lines;

  ~TPara() {
    if (Layout) g_object_unref(Layout);
  }
  // Turns a byte offset from Pango back into a character index: the first character whose offset
  // is not below b. With offsets 0, 1, 4, 5 (a one-byte, a three-byte and a one-byte character),
  // byte 4 gives character 2.
  int32_t CharOfByte(int32_t b) const {
    auto it = std::lower_bound(Byte.begin(), Byte.end(), b);
    return static_cast<int32_t>(it - Byte.begin());
  }
};

namespace {

constexpr int32_t kDefaultTab = 720;  // twips
constexpr char16_t kBullet = u'\u2022';

// Appends one code point as one to four bytes. U+20AC, for example, takes the three-byte branch
// and becomes E2 82 AC. Surrogates must be dealt with before the call, as ParaUtf8 does.
void AppendUtf8(std::string& Out, char32_t c) {
  if (c < 0x80) {
    Out += static_cast<char>(c);
  } else if (c < 0x800) {
    Out += static_cast<char>(0xC0 | (c >> 6));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    Out += static_cast<char>(0xE0 | (c >> 12));
    Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (c >> 18));
    Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The paragraph's text for pango, and each character's byte offset in it.
// A line break inside the paragraph becomes pango's line separator; other
// control characters show as blanks; a lone surrogate as U+FFFD.
std::string ParaUtf8(std::u16string_view s, std::vector<int32_t>& Byte) {
  std::string out;
  // The extra entry holds the end offset, so an empty paragraph still has one entry, 0, and
  // lookups at the paragraph's end stay inside the vector.
  Byte.assign(s.size() + 1, 0);
  for (size_t i = 0; i < s.size(); ++i) {
    Byte[i] = static_cast<int32_t>(out.size());
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      AppendUtf8(out, c);
      ++i;
      // The second half of a pair has no bytes of its own, so its entry is the offset after the
      // whole character.
      Byte[i] = static_cast<int32_t>(out.size());
      continue;
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    else if (c == u'\v') c = 0x2028;
    else if (c < 0x20 && c != u'\t') c = u' ';
    AppendUtf8(out, c);
  }
  Byte[s.size()] = static_cast<int32_t>(out.size());
  return out;
}

}  // namespace

TRichLayout::TRichLayout() = default;

// The cache owns its GDI fonts. Handles given out by FontFor end here, or earlier when Configure
// changes the scale.
TRichLayout::~TRichLayout() {
  for (auto& [k, f] : FFonts) DeleteObject(f);
}

// Converts twips (1440 to the inch) to pixels at the current resolution and zoom, rounded to the
// nearest. 720 twips at 96 dpi are 48 pixels, and 72 at a zoom of 3:2. Working in double keeps the
// product of the factors from overflowing 32 bits.
int32_t TRichLayout::Px(int32_t Twips) const {
  const double v = static_cast<double>(Twips) * FDpi * FZoomNum / (1440.0 * FZoomDen);
  return static_cast<int32_t>(std::lround(v));
}

// Answers a font from the cache, creating it on first use. The key must hold whatever changes the
// LOGFONT, or two formats would share a wrong font; colour is left out because it is set on the
// DC. The handle stays the cache's, so callers must not delete it.
HFONT TRichLayout::FontFor(const TRichCharFormat& F, bool Link) {
  const int32_t px = std::max(1, Px(F.Height));
  const bool underline = (F.Effects & CFE_UNDERLINE) || Link;
  TFontKey key{F.Face, px, F.DrawnWeight(), (F.Effects & CFE_ITALIC) != 0, underline,
               (F.Effects & CFE_STRIKEOUT) != 0, F.Charset, F.PitchAndFamily};
  auto it = FFonts.find(key);
  if (it != FFonts.end()) return it->second;
  LOGFONT lf{};
  // A negative height asks for the character height without internal leading, which is what a
  // point size means: 240 twips (12 points) at 96 dpi give -16.
  lf.lfHeight = -px;
  lf.lfWeight = F.DrawnWeight();
  lf.lfItalic = (F.Effects & CFE_ITALIC) ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = (F.Effects & CFE_STRIKEOUT) ? 1 : 0;
  lf.lfCharSet = F.Charset;
  lf.lfPitchAndFamily = F.PitchAndFamily;
  const AnsiString face = WideToAnsi(F.Face);
  // The LOGFONT was zeroed and one byte is held back, so a name too long for the field is cut and
  // still ends in a zero.
  std::strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
  HFONT h = CreateFontIndirect(&lf);
  FFonts.emplace(key, h);
  return h;
}

// Sets the wrap width in pixels, the zoom and the resolution. A wrap width of 0 or less means no
// wrapping, an invalid zoom falls back to 1:1 and an invalid resolution to 96. Unchanged values
// return early, so repeated calls do not throw the layouts away.
void TRichLayout::Configure(int32_t WrapWidth, int32_t ZoomNum, int32_t ZoomDen, int32_t Dpi) {
  if (ZoomNum <= 0 || ZoomDen <= 0) ZoomNum = ZoomDen = 1;
  if (Dpi <= 0) Dpi = 96;
  WrapWidth = std::max(WrapWidth, 0);
  if (WrapWidth == FWrap && ZoomNum == FZoomNum && ZoomDen == FZoomDen && Dpi == FDpi) return;
  const bool rescale = ZoomNum != FZoomNum || ZoomDen != FZoomDen || Dpi != FDpi;
  FWrap = WrapWidth;
  FZoomNum = ZoomNum;
  FZoomDen = ZoomDen;
  FDpi = Dpi;
  if (rescale) {
    // Cached fonts are made for a pixel size, so a new scale makes them useless. A new wrap width
    // alone keeps them. The paragraphs are all invalidated below, so the next Update asks for
    // fonts again.
    for (auto& [k, f] : FFonts) DeleteObject(f);
    FFonts.clear();
  }
  InvalidateAll();
}

// Mirrors a paragraph change of the document: the removed entries go and new ones, dirty from the
// start, take their place. With FirstPara 2, one removed and two inserted, old entry 2 is dropped
// and entries 2 and 3 are new, while the later ones keep their layouts. Counts are clamped to what
// the cache holds.
void TRichLayout::Changed(const TRichTextDocument::TChange& C) {
  const auto first = static_cast<size_t>(std::clamp<int32_t>(C.FirstPara, 0, static_cast<int32_t>(FParas.size())));
  const auto removed = std::min(static_cast<size_t>(std::max(C.RemovedParas, 0)), FParas.size() - first);
  FParas.erase(FParas.begin() + static_cast<std::ptrdiff_t>(first),
               FParas.begin() + static_cast<std::ptrdiff_t>(first + removed));
  for (int32_t i = 0; i < C.InsertedParas; ++i)
    FParas.insert(FParas.begin() + static_cast<std::ptrdiff_t>(first), std::make_unique<TPara>());
  FLinesValid = false;
}

// Marks an inclusive range for a new layout, ignoring indexes outside the cache. The joined lines
// become invalid even when the range is empty.
void TRichLayout::Invalidate(int32_t FirstPara, int32_t LastPara) {
  for (int32_t p = std::max(FirstPara, 0); p <= LastPara && p < static_cast<int32_t>(FParas.size()); ++p)
    FParas[static_cast<size_t>(p)]->Dirty = true;
  FLinesValid = false;
}

void TRichLayout::InvalidateAll() { Invalidate(0, static_cast<int32_t>(FParas.size()) - 1); }

// Brings the cache in step with the document and returns at once when nothing was marked. The
// check below notices only a different paragraph count; a change that keeps the count has to be
// reported through Changed or Invalidate.
void TRichLayout::Update(const TRichTextDocument& Doc) {
  if (FParas.size() != static_cast<size_t>(Doc.ParaCount())) {
    // Out of step (a change not reported): start again.
    FParas.clear();
    for (int32_t i = 0; i < Doc.ParaCount(); ++i) FParas.push_back(std::make_unique<TPara>());
    FLinesValid = false;
  }
  if (FLinesValid) return;
  for (int32_t p = 0; p < Doc.ParaCount(); ++p)
    if (FParas[static_cast<size_t>(p)]->Dirty) LayOut(Doc, p);
  // The joined list is rebuilt whole, because one paragraph's new length or height moves the start
  // and top of the lines after it.
  FLines.clear();
  FHeight = 0;
  FWidth = 0;
  for (int32_t p = 0; p < Doc.ParaCount(); ++p) {
    const TPara& para = *FParas[static_cast<size_t>(p)];
    const int32_t start = Doc.ParaStart(p), end = Doc.ParaEnd(p);
    for (size_t l = 0; l < para.Lines.size(); ++l) {
      const TPara::TLine& pl = para.Lines[l];
      TRichLine line;
      line.Para = p;
      line.ParaStart = start;
      line.Start = start + pl.Start;
      const int32_t next = l + 1 < para.Lines.size() ? start + para.Lines[l + 1].Start : end;
      line.Length = next - line.Start;
      line.Top = FHeight + pl.Top;
      line.Height = pl.Height;
      line.Baseline = pl.Baseline;
      line.Right = pl.Right;
      FWidth = std::max(FWidth, pl.Right);
      FLines.push_back(line);
    }
    FHeight += para.Height;
  }
  FLinesValid = true;
}

// Lays out one paragraph from scratch: text and fonts first, then indents, wrapping, alignment and
// tabs, and last the measured lines. Tabs come after the indents because their positions are taken
// relative to X.
void TRichLayout::LayOut(const TRichTextDocument& Doc, int32_t P) {
  TPara& para = *FParas[static_cast<size_t>(P)];
  const int32_t start = Doc.ParaStart(P), end = Doc.ParaEnd(P);
  const std::u16string_view text = std::u16string_view(Doc.Text()).substr(static_cast<size_t>(start),
                                                                          static_cast<size_t>(end - start));
  const std::string utf8 = ParaUtf8(text, para.Byte);
  const TRichParaFormat& pf = Doc.ParaFormat(P);

  if (para.Layout) g_object_unref(para.Layout);
  para.Layout = pango_layout_new(TextContext());
  PangoLayout* l = para.Layout;
  pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));

  // The paragraph mark's format sizes an empty line.
  const int32_t mark = end < Doc.Length() ? end : (end > start ? end - 1 : -1);
  // The mark is the position of the paragraph's break. The last paragraph has none and uses its
  // last character instead, or the default format if it is empty.
  const TRichCharFormat& markFormat = mark >= 0 ? Doc.CharFormatAt(mark) : Doc.DefaultFormat();
  pango_layout_set_font_description(l, FontDescription(FontFor(markFormat)));
  PangoAttrList* attrs = pango_attr_list_new();
  Doc.ForEachRun(start, end, [&](int32_t a, int32_t b, const TRichCharFormat& f) {
    PangoAttribute* at = pango_attr_font_desc_new(FontDescription(FontFor(f)));
    // Pango wants byte offsets, end excluded, so the run's character positions go through the Byte
    // table.
    at->start_index = static_cast<guint>(para.Byte[static_cast<size_t>(a - start)]);
    at->end_index = static_cast<guint>(para.Byte[static_cast<size_t>(b - start)]);
    // The list takes over the attribute, so it is not freed here. The layout keeps its own
    // reference to the list, which is why the list can be released after it is set.
    pango_attr_list_insert(attrs, at);
  });
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);

  // The control keeps the first line's indent and the offset of the
  // others from it; pango a left edge and the first line's indent from it.
  const int32_t first = Px(pf.StartIndent), others = Px(pf.StartIndent + pf.Offset);
  para.BulletX = -1;
  if (pf.Numbering == PFN_BULLET) {
    TSize bw{};
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, FontFor(markFormat));
    const char16_t b = kBullet;
    GetTextExtentPoint32W(dc, &b, 1, &bw);
    SelectObject(dc, old);
    DeleteDC(dc);
    para.BulletX = std::max(first, 0);
    // The text starts at the left indent, but no closer to the bullet than its width plus 72
    // twips. With both indents 0, a 6-pixel bullet and 96 dpi, X is 0 + 6 + 5 = 11; a left indent
    // of 24 pixels would win over that.
    para.X = std::max(others, para.BulletX + bw.cx + Px(72));
    pango_layout_set_indent(l, 0);
  } else {
    // The smaller indent becomes the layout's left edge and the difference goes to Pango, where a
    // negative indent shifts the lines after the first. First 24 and others 48 give X 24 and
    // indent -24.
    para.X = std::min(first, others);
    pango_layout_set_indent(l, (first - others) * PANGO_SCALE);
  }
  para.X = std::max(para.X, 0);
  if (FWrap > 0) {
    // At least one pixel is kept when the indents use up the whole wrap width, as a negative width
    // does not mean a narrow column to Pango.
    const int32_t width = std::max(1, FWrap - para.X - Px(pf.RightIndent));
    pango_layout_set_width(l, width * PANGO_SCALE);
    // Breaks between words where it can and inside a word only when that word does not fit on a
    // line.
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(l, -1);
  }
  switch (pf.Alignment) {
    case PFA_RIGHT: pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT); break;
    case PFA_CENTER: pango_layout_set_alignment(l, PANGO_ALIGN_CENTER); break;
    case PFA_JUSTIFY: pango_layout_set_justify(l, TRUE); break;
    default: pango_layout_set_alignment(l, PANGO_ALIGN_LEFT); break;
  }
  // Tab stops count from the text area's left; the default ones every half
  // inch after the last set one.
  std::vector<int32_t> tabs;
  for (int i = 0; i < std::clamp<int>(pf.TabCount, 0, MAX_TAB_STOPS); ++i) {
    // The low 24 bits hold the stop's position. Pango counts from the layout's left edge, so X
    // comes off: 1440 twips at 96 dpi with X 24 give 96 - 24 = 72. Stops at or left of the edge,
    // or not beyond the previous one, are dropped to keep the list rising.
    const int32_t t = Px(pf.Tabs[static_cast<size_t>(i)] & 0xFFFFFF) - para.X;
    if (t > 0 && (tabs.empty() || t > tabs.back())) tabs.push_back(t);
  }
  // Under a hanging indent the left indent is a stop of its own, so that a
  // list item's marker and tab put the text where its further lines start.
  if (first < others && others > para.X) {
    const int32_t hang = others - para.X;
    // Inserts at the sorted place and only if no set stop is already there, so the list stays
    // strictly rising.
    const auto at = std::lower_bound(tabs.begin(), tabs.end(), hang);
    if (at == tabs.end() || *at != hang) tabs.insert(at, hang);
  }
  const int32_t step = std::max(1, Px(kDefaultTab));
  int32_t next = tabs.empty() ? step : tabs.back() + step;
  // Continues on the grid of the text area, not from the last stop itself. With step 48, X 24 and
  // a last stop at 72, the next is (96 / 48 + 1) * 48 - 24 = 120, which is 144 from the text
  // area's left.
  if (!tabs.empty()) next = ((tabs.back() + para.X) / step + 1) * step - para.X;
  while (tabs.size() < 64) {
    if (next > 0) tabs.push_back(next);
    next += step;
  }
  // TRUE says that the positions are in pixels, not in Pango units.
  PangoTabArray* ta = pango_tab_array_new(static_cast<gint>(tabs.size()), TRUE);
  for (size_t i = 0; i < tabs.size(); ++i) pango_tab_array_set_tab(ta, static_cast<gint>(i), PANGO_TAB_LEFT, tabs[i]);
  pango_layout_set_tabs(l, ta);
  pango_tab_array_free(ta);

  para.Lines.clear();
  // Pango reports one line even for empty text, so an empty paragraph still gets a line, with the
  // height of its mark's font.
  PangoLayoutIter* it = pango_layout_get_iter(l);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    TPara::TLine pl;
    pl.Start = para.CharOfByte(line->start_index);
    // The top is rounded down and the bottom up so that no part of the line is cut. A line from
    // 10.4 to 25.7 becomes top 10 and height 16.
    pl.Top = PANGO_PIXELS_FLOOR(logical.y);
    pl.Height = PANGO_PIXELS_CEIL(logical.y + logical.height) - pl.Top;
    pl.Baseline = PANGO_PIXELS(pango_layout_iter_get_baseline(it)) - pl.Top;
    pl.Right = para.X + PANGO_PIXELS_CEIL(logical.x + logical.width);
    para.Lines.push_back(pl);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  // Line tops follow one another without gaps or overlaps in whole pixels,
  // between the paragraph's space before and after.
  int32_t y = std::max(0, Px(pf.SpaceBefore));
  for (TPara::TLine& pl : para.Lines) {
    pl.Top = y;
    y += pl.Height;
  }
  para.Height = y + std::max(0, Px(pf.SpaceAfter));
  para.Dirty = false;
}

int32_t TRichLayout::LineFromChar(int32_t Pos) const {
  if (FLines.empty()) return 0;
  auto it = std::upper_bound(FLines.begin(), FLines.end(), Pos,
                             [](int32_t p, const TRichLine& l) { return p < l.Start; });
  return std::max<int32_t>(0, static_cast<int32_t>(it - FLines.begin()) - 1);
}

// Answers the left edge of a character and the top of its line, in pixels from the layout's
// origin. Without lines it answers 0, 0 and leaves LineOut unwritten.
TPoint TRichLayout::PosFromChar(int32_t Pos, int32_t* LineOut) const {
  if (FLines.empty()) return {0, 0};
  const int32_t li = LineFromChar(Pos);
  const TRichLine& line = FLines[static_cast<size_t>(li)];
  if (LineOut) *LineOut = li;
  const TPara& para = *FParas[static_cast<size_t>(line.Para)];
  const int32_t index = std::clamp(Pos - line.ParaStart, 0, static_cast<int32_t>(para.Byte.size()) - 1);
  PangoRectangle r;
  pango_layout_index_to_pos(para.Layout, para.Byte[static_cast<size_t>(index)], &r);
  return {para.X + PANGO_PIXELS(r.x), line.Top};
}

// Finds the line by height first, then asks Pango for the character nearest in X. Points above the
// text count as on the first line and points below it as on the last.
int32_t TRichLayout::CharFromPos(TPoint P) const {
  if (FLines.empty()) return 0;
  auto it = std::upper_bound(FLines.begin(), FLines.end(), P.Y,
                             [](int32_t y, const TRichLine& l) { return y < l.Top; });
  const size_t li = it == FLines.begin() ? 0 : static_cast<size_t>(it - FLines.begin()) - 1;
  const TRichLine& line = FLines[li];
  const TPara& para = *FParas[static_cast<size_t>(line.Para)];
  // The joined index less that of the paragraph's first line gives the index into the paragraph's
  // own lines.
  const int32_t lineOfPara = static_cast<int32_t>(li) - LineFromChar(line.ParaStart);
  const TPara::TLine& pl = para.Lines[static_cast<size_t>(lineOfPara)];
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(para.Layout, (P.X - para.X) * PANGO_SCALE, (pl.Top + pl.Height / 2) * PANGO_SCALE, &index,
                           &trailing);
  const auto last = static_cast<int32_t>(para.Byte.size()) - 1;
  int32_t c = para.CharOfByte(index);
  // A trailing hit lies in the right half of the character, so the caret belongs after it.
  if (trailing > 0 && c < last) {
    ++c;
    while (c < last && para.Byte[static_cast<size_t>(c)] == para.Byte[static_cast<size_t>(c - 1)]) ++c;
  }
  const int32_t lineEnd = line.Start + line.Length;
  // Holds the result to the line that was hit. On a wrapped line from 10 of length 8, a point far
  // to the right clamps to 18, which LineFromChar would put on the next line, so 17 is answered.
  int32_t pos = std::clamp(line.ParaStart + c, line.Start, lineEnd);
  // Past the end of a wrapped line: before the blank it wrapped at, so
  // that the caret stays on this line.
  if (pos == lineEnd && li + 1 < FLines.size() && FLines[li + 1].Para == line.Para && pos > line.Start) --pos;
  return pos;
}

// Counts the lines from FromLine that fit into Height and answers the first character that does
// not. With 16-pixel lines and a height of 40, two lines fit. FromLine itself is taken even when
// it is too tall, so a caller going page by page always advances. After the last line the answer
// is one beyond the text's end position.
int32_t TRichLayout::FitLines(int32_t FromLine, int32_t Height, int32_t* LastLine) const {
  if (FLines.empty()) {
    if (LastLine) *LastLine = -1;
    return 0;
  }
  FromLine = std::clamp(FromLine, 0, static_cast<int32_t>(FLines.size()) - 1);
  const int32_t top = FLines[static_cast<size_t>(FromLine)].Top;
  int32_t last = FromLine;
  while (last + 1 < static_cast<int32_t>(FLines.size()) &&
         FLines[static_cast<size_t>(last + 1)].Top + FLines[static_cast<size_t>(last + 1)].Height - top <= Height)
    ++last;
  if (LastLine) *LastLine = last;
  const TRichLine& l = FLines[static_cast<size_t>(last)];
  return last + 1 < static_cast<int32_t>(FLines.size()) ? FLines[static_cast<size_t>(last + 1)].Start
                                                        : l.Start + l.Length + 1;
}

// Paints the lines that touch Clip, skipping those whose bottom is at or above its top. Clip is in
// the layout's own coordinates; Origin is where the layout's top left corner lies on the DC.
void TRichLayout::Paint(const TRichTextDocument& Doc, HDC DC, TPoint Origin, const TRect& Clip,
                        const TRichPaintOptions& Options) {
  Update(Doc);
  auto it = std::upper_bound(FLines.begin(), FLines.end(), Clip.Top,
                             [](int32_t y, const TRichLine& l) { return y < l.Top + l.Height; });
  for (; it != FLines.end() && it->Top < Clip.Bottom; ++it) PaintLine(Doc, DC, Origin, *it, Options);
}

// Paints an inclusive range of lines, such as the one FitLines reports, moved up so that FirstLine
// starts at Origin.Y.
void TRichLayout::PaintLines(const TRichTextDocument& Doc, HDC DC, TPoint Origin, int32_t FirstLine,
                             int32_t LastLine, const TRichPaintOptions& Options) {
  Update(Doc);
  if (FirstLine < 0 || FirstLine >= static_cast<int32_t>(FLines.size())) return;
  const int32_t top = FLines[static_cast<size_t>(FirstLine)].Top;
  for (int32_t i = FirstLine; i <= LastLine && i < static_cast<int32_t>(FLines.size()); ++i)
    PaintLine(Doc, DC, {Origin.X, Origin.Y - top}, FLines[static_cast<size_t>(i)], Options);
}

// Draws one line as stretches of uniform format. Tabs, line breaks and the blanks of justified
// text are handled singly, because their width comes from Pango and drawing them as glyphs would
// not reproduce it.
void TRichLayout::PaintLine(const TRichTextDocument& Doc, HDC DC, TPoint Origin, const TRichLine& Line,
                            const TRichPaintOptions& O) {
  const TPara& para = *FParas[static_cast<size_t>(Line.Para)];
  const int32_t paraStart = Doc.ParaStart(Line.Para);
  const std::u16string& text = Doc.Text();
  const int32_t baseline = Origin.Y + Line.Top + Line.Baseline;
  // The two ends may come in either order. A hidden selection becomes the empty range 0 to 0,
  // which no position falls into.
  const int32_t selA = O.ShowSelection ? std::min(O.SelStart, O.SelEnd) : 0;
  const int32_t selB = O.ShowSelection ? std::max(O.SelStart, O.SelEnd) : 0;
  const PangoAlignment align = pango_layout_get_alignment(para.Layout);
  const bool justified = pango_layout_get_justify(para.Layout);
  (void)align;
  // RestoreDC at the end takes the cached fonts out of the DC again, along with the colours and
  // modes set here.
  const int saved = SaveDC(DC);
  SetBkMode(DC, TRANSPARENT);
  // Stretches of different sizes on a line share one baseline, so text is placed by its baseline
  // rather than its top.
  SetTextAlign(DC, TA_BASELINE | TA_LEFT);

  auto xOf = [&](int32_t pos) {
    PangoRectangle r;
    pango_layout_index_to_pos(para.Layout, para.Byte[static_cast<size_t>(pos - paraStart)], &r);
    return para.X + PANGO_PIXELS(r.x);
  };
  auto rightOf = [&](int32_t pos) {  // the right edge of the character at pos
    PangoRectangle r;
    pango_layout_index_to_pos(para.Layout, para.Byte[static_cast<size_t>(pos - paraStart)], &r);
    return para.X + PANGO_PIXELS(r.x + r.width);
  };
  auto isLink = [&](int32_t pos) {
    if (Doc.CharFormatAt(pos).Effects & CFE_LINK) return true;
    for (const auto& [a, b] : O.Links)
      if (pos >= a && pos < b) return true;
    return false;
  };

  // Only the paragraph's first line carries the bullet. An empty last paragraph has no character
  // to take a format from and uses the default one.
  if (para.BulletX >= 0 && Line.Start == paraStart) {
    const int32_t mark = Doc.ParaEnd(Line.Para) < Doc.Length() ? Doc.ParaEnd(Line.Para) : Line.Start;
    const TRichCharFormat& f = mark < Doc.Length() ? Doc.CharFormatAt(mark) : Doc.DefaultFormat();
    SelectObject(DC, FontFor(f));
    SetTextColor(DC, (f.Effects & CFE_AUTOCOLOR) ? O.TextColor : f.Color);
    const char16_t b = kBullet;
    ExtTextOutW(DC, Origin.X + para.BulletX, baseline, 0, nullptr, &b, 1, nullptr);
  }

  const int32_t end = Line.Start + Line.Length;
  int32_t i = Line.Start;
  while (i < end) {
    const char16_t c = text[static_cast<size_t>(i)];
    const bool selected = i >= selA && i < selB;
    if (c == u'\t' || c == u'\v' || (c == u' ' && justified)) {
      // The last character of a line uses its own right edge, since the position after it may
      // already be on the next line.
      TRect r{xOf(i), Origin.Y + Line.Top, i + 1 < end ? xOf(i + 1) : rightOf(i), Origin.Y + Line.Top + Line.Height};
      r.Left += Origin.X;
      r.Right += Origin.X;
      if (selected) {
        // A line break has no width of its own, so its highlight is 90 twips wide, 6 pixels at 96
        // dpi.
        if (c == u'\v') r.Right = r.Left + std::max(1, Px(90));
        HBRUSH br = CreateSolidBrush(O.HighlightColor);
        FillRect(DC, &r, br);
        DeleteObject(br);
      } else if (c == u' ') {
        // A stretched blank keeps the underline of the words around it.
        const TRichCharFormat& f = Doc.CharFormatAt(i);
        if ((f.Effects & CFE_UNDERLINE) || isLink(i)) {
          const int32_t y = baseline + std::max(1, Px(f.Height) / 10);
          TRect u{r.Left, y, r.Right, y + std::max(1, Px(f.Height) / 16)};
          HBRUSH br = CreateSolidBrush((f.Effects & CFE_AUTOCOLOR) ? (isLink(i) ? O.LinkColor : O.TextColor) : f.Color);
          FillRect(DC, &u, br);
          DeleteObject(br);
        }
      }
      ++i;
      continue;
    }
    // A stretch of one format, one selection state and one link state.
    const uint32_t fmt = Doc.FormatIndexAt(i);
    const bool link = isLink(i);
    // For "abcd" with "cd" bold and positions 1 to 3 selected, this yields four stretches of one
    // character.
    int32_t j = i + 1;
    while (j < end) {
      const char16_t d = text[static_cast<size_t>(j)];
      if (d == u'\t' || d == u'\v' || (d == u' ' && justified)) break;
      if (Doc.FormatIndexAt(j) != fmt || (j >= selA && j < selB) != selected || isLink(j) != link) break;
      ++j;
    }
    const TRichCharFormat& f = Doc.FormatEntry(fmt);
    const int32_t x0 = xOf(i);
    // The highlight goes down first, as the text is drawn with a transparent background.
    if (selected) {
      TRect r{Origin.X + x0, Origin.Y + Line.Top, Origin.X + rightOf(j - 1), Origin.Y + Line.Top + Line.Height};
      HBRUSH br = CreateSolidBrush(O.HighlightColor);
      FillRect(DC, &r, br);
      DeleteObject(br);
    }
    SelectObject(DC, FontFor(f, link));
    // A colour set in the format wins over the link colour, and the selection's text colour wins
    // over both.
    COLORREF color = (f.Effects & CFE_AUTOCOLOR) ? (link ? O.LinkColor : O.TextColor) : f.Color;
    if (selected) color = O.HighlightTextColor;
    SetTextColor(DC, color);
    ExtTextOutW(DC, Origin.X + x0, baseline, 0, nullptr, text.data() + i, static_cast<UINT>(j - i), nullptr);
    i = j;
  }
  // A selected paragraph break shows as a blank after the line.
  const int32_t paraEnd = Doc.ParaEnd(Line.Para);
  // Only the paragraph's last line shows this, and the document's last paragraph has no break to
  // show.
  if (end == paraEnd && paraEnd < Doc.Length() && paraEnd >= selA && paraEnd < selB) {
    const int32_t x = Line.Right;
    TRect r{Origin.X + x, Origin.Y + Line.Top, Origin.X + x + std::max(2, Px(90)), Origin.Y + Line.Top + Line.Height};
    HBRUSH br = CreateSolidBrush(O.HighlightColor);
    FillRect(DC, &r, br);
    DeleteObject(br);
  }
  RestoreDC(DC, saved);
}

}  // namespace ui::detail
