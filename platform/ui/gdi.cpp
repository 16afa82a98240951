/*
 * Implements the platform's GDI calls with cairo image surfaces and pango text. Handles are
 * numbers looked up in shared tables of objects and device contexts, guarded by one recursive
 * lock. A drawing call turns logical into device coordinates, logs itself if the DC has a
 * recorder, then paints within the visible area, the clip region and the surface. A bitmap is
 * drawn on by selecting it into a memory DC, and an object still selected, or held by a saved
 * state, cannot be deleted. Text uses metrics cached per font, or synthetic ones on recording DCs.
 */
#include "platform/ui/gdi.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/gdi_impl.h"

using ui::TRegion;
using ui::detail::TDCState;
using ui::detail::TDeviceContext;
using ui::detail::TSurface;

namespace {

// ---------------------------------------------------------------- objects

struct TFontInfo {
  // Destroying a TFontInfo does not free this; TTextEngine::Reset and DeleteObject free it by hand
  // before they drop the cache.
  PangoFontDescription* Desc = nullptr;
  int Ascent = 0;
  int Descent = 0;
  // Already multiplied by XScale, unlike the widths pango reports; MaxWidth is twice this value.
  int AveWidth = 0;
  int MaxWidth = 0;
  // Text of the font is drawn and measured this much narrower than the
  // family it is drawn with (1: as it is).
  double XScale = 1.0;
};

// One record serves each kind of object, and Type says which members mean anything. Surface is a
// plain pointer that DeleteObject frees. Pattern is the handle of a bitmap copy that belongs to
// the brush alone.
struct TGdiObject {
  DWORD Type = 0;
  // DeleteObject reports success for a stock object but leaves it in place, and GdiObjectCount
  // leaves it out.
  bool Stock = false;
  // Saved states count as well: a pen selected once and then saved by SaveDC stands at 2, and
  // DeleteObject refuses it until both holds are gone.
  int Selected = 0;  // how many DCs have it selected
  LOGPEN Pen;
  LOGBRUSH Brush;
  HBITMAP Pattern = 0;
  LOGFONT Font;
  std::unique_ptr<TFontInfo> FontCache;  // real metrics, made on first use
  TSurface* Surface = nullptr;           // bitmaps
  TRegion Region;
};

// Recursive because API calls use one another while holding it, such as CreateCompatibleBitmap
// calling CreateBitmap or LineTo calling Polyline. It also guards the nesting count gDepth.
std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

// The entries sit behind unique_ptr, so a pointer obtained from Obj or DC stays valid when another
// entry is added and the map rehashes. It dies when its own entry is erased.
struct TTables {
  std::unordered_map<uintptr_t, std::unique_ptr<TGdiObject>> Objects;
  std::unordered_map<uintptr_t, std::unique_ptr<TDeviceContext>> DCs;
  // Objects and contexts draw from the same counter, so a number never names both. Starting at
  // 0x10000 keeps handles apart from the small colour-index values that FillRect accepts in place
  // of a brush.
  uintptr_t Next = 0x10000;
  HGDIOBJ StockObjects[20] = {};
  std::map<int, HBRUSH> SysBrushes;
};

TTables& T() {
  // Never destroyed, so a destructor that runs at program exit can still look up and delete its
  // handles.
  static TTables* t = new TTables;
  return *t;
}

TGdiObject* Obj(HGDIOBJ h) {
  auto it = T().Objects.find(h);
  return it == T().Objects.end() ? nullptr : it->second.get();
}

// Also checks the kind: a pen's handle passed where a brush is wanted gives null, just like a zero
// or deleted handle. The API calls build their failure results on that.
TGdiObject* Obj(HGDIOBJ h, DWORD type) {
  TGdiObject* o = Obj(h);
  return o && o->Type == type ? o : nullptr;
}

HGDIOBJ AddObject(std::unique_ptr<TGdiObject> o) {
  // Handles advance by 4 (0x10000, 0x10004 and so on) and deleted ones are not handed out again,
  // so an old handle is simply not found instead of naming a newer object.
  HGDIOBJ h = T().Next;
  T().Next += 4;
  T().Objects.emplace(h, std::move(o));
  return h;
}

HGDIOBJ NewPen(UINT style, int width, COLORREF c, bool stock = false) {
  auto o = std::make_unique<TGdiObject>();
  o->Type = OBJ_PEN;
  o->Pen.lopnStyle = style;
  o->Pen.lopnWidth.X = width;
  // Keeps the three colour bytes and drops whatever the top byte carries, so stored colours can be
  // compared and recorded directly.
  o->Pen.lopnColor = c & 0xFFFFFF;
  o->Stock = stock;
  return AddObject(std::move(o));
}

HGDIOBJ NewBrush(UINT style, COLORREF c, uintptr_t hatch, bool stock = false) {
  auto o = std::make_unique<TGdiObject>();
  o->Type = OBJ_BRUSH;
  o->Brush.lbStyle = style;
  o->Brush.lbColor = c & 0xFFFFFF;
  o->Brush.lbHatch = hatch;
  o->Stock = stock;
  return AddObject(std::move(o));
}

HGDIOBJ NewFont(const LOGFONT& lf, bool stock = false) {
  auto o = std::make_unique<TGdiObject>();
  o->Type = OBJ_FONT;
  o->Font = lf;
  // Forces a terminator: a caller may have filled the whole array, and GetTextFace and the
  // conversions to UTF-8 read up to the first zero.
  o->Font.lfFaceName[sizeof(o->Font.lfFaceName) - 1] = 0;
  o->Stock = stock;
  return AddObject(std::move(o));
}

// Creates a stock object the first time it is asked for and keeps it in the slot of its index. An
// index outside 0..19, or one the switch does not list, gives 0.
HGDIOBJ Stock(int index) {
  TTables& t = T();
  if (index < 0 || index >= 20) return 0;
  if (!t.StockObjects[index]) {
    switch (index) {
      case WHITE_BRUSH: t.StockObjects[index] = NewBrush(BS_SOLID, RGB(255, 255, 255), 0, true); break;
      case LTGRAY_BRUSH: t.StockObjects[index] = NewBrush(BS_SOLID, RGB(192, 192, 192), 0, true); break;
      case GRAY_BRUSH: t.StockObjects[index] = NewBrush(BS_SOLID, RGB(128, 128, 128), 0, true); break;
      case DKGRAY_BRUSH: t.StockObjects[index] = NewBrush(BS_SOLID, RGB(64, 64, 64), 0, true); break;
      case BLACK_BRUSH: t.StockObjects[index] = NewBrush(BS_SOLID, 0, 0, true); break;
      case NULL_BRUSH: t.StockObjects[index] = NewBrush(BS_NULL, 0, 0, true); break;
      case WHITE_PEN: t.StockObjects[index] = NewPen(PS_SOLID, 1, RGB(255, 255, 255), true); break;
      case BLACK_PEN: t.StockObjects[index] = NewPen(PS_SOLID, 1, 0, true); break;
      case NULL_PEN: t.StockObjects[index] = NewPen(PS_NULL, 1, 0, true); break;
      case SYSTEM_FONT:
      case DEFAULT_GUI_FONT: {
        LOGFONT lf;
        // A negative height is the em size, here 11 pixels, while a positive one would be the
        // height of the whole cell.
        lf.lfHeight = -11;
        std::strcpy(lf.lfFaceName, "MS Sans Serif");
        t.StockObjects[index] = NewFont(lf, true);
        break;
      }
      default: return 0;
    }
  }
  return t.StockObjects[index];
}

TDeviceContext* DC(HDC h) {
  auto it = T().DCs.find(h);
  return it == T().DCs.end() ? nullptr : it->second.get();
}

// Enters the context in the table with a black pen, a white brush and the system font. Their
// Selected counts are not raised for this; Unselect stops at zero, so swapping these defaults out
// later does no damage to the counts.
HDC AddDC(std::unique_ptr<TDeviceContext> dc) {
  HDC h = T().Next;
  T().Next += 4;
  dc->Handle = h;
  dc->St.Pen = Stock(BLACK_PEN);
  dc->St.Brush = Stock(WHITE_BRUSH);
  dc->St.Font = Stock(SYSTEM_FONT);
  T().DCs.emplace(h, std::move(dc));
  return h;
}

// --------------------------------------------------------------- surfaces

uint32_t Argb(COLORREF c) {
  // A COLORREF has red in its low byte while a pixel has blue there, so the two ends swap:
  // RGB(255, 0, 0) is 0x0000FF and becomes 0xFFFF0000. The alpha byte is always full.
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
         (static_cast<uint32_t>(GetGValue(c)) << 8) | static_cast<uint32_t>(GetBValue(c));
}
COLORREF FromArgb(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }
// Monochrome surfaces also use 32-bit pixels, but hold just two values. Only exact white counts as
// white; RGB(254, 255, 255) already turns black.
uint32_t MonoOf(COLORREF c) { return (c & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFFFu : 0xFF000000u; }

// ------------------------------------------------------------ fonts, text

struct TTextEngine {
  PangoFontMap* Map = nullptr;
  PangoContext* Ctx = nullptr;
  // For text drawn condensed: glyphs placed at their exact (unrounded)
  // positions, which stay evenly spaced once scaled.
  PangoContext* Exact = nullptr;
  std::string PinnedFamily;
  // Set by PinFontFile together with PinnedFamily, and read when Context builds the next font map.
  // Both stay as they are through Reset.
  FcConfig* PinnedConfig = nullptr;

  // Drops the contexts and the cached metrics of all fonts together. The metrics were measured
  // with the old font map and the descriptions may name a family that no longer applies, so
  // keeping either would mix two font set-ups. RealFont measures again at the next use.
  void Reset() {
    for (auto& [h, o] : T().Objects)
      if (o->Type == OBJ_FONT && o->FontCache) {
        pango_font_description_free(o->FontCache->Desc);
        o->FontCache.reset();
      }
    if (Exact) g_object_unref(Exact);
    if (Ctx) g_object_unref(Ctx);
    if (Map) g_object_unref(Map);
    Exact = nullptr;
    Ctx = nullptr;
    Map = nullptr;
  }

  PangoContext* ExactContext() {
    if (Exact) return Exact;
    // Context() has to run first: it sets Ctx, which the next line reads. Sharing the font map and
    // the options makes both contexts pick the same glyphs, so they differ only in the rounding of
    // positions.
    Exact = pango_font_map_create_context(pango_context_get_font_map(Context()));
    pango_cairo_context_set_font_options(Exact, pango_cairo_context_get_font_options(Ctx));
    pango_context_set_round_glyph_positions(Exact, FALSE);
    return Exact;
  }

  PangoContext* Context() {
    if (Ctx) return Ctx;
    Map = pango_cairo_font_map_new();
    // The pinned configuration knows only the pinned file, so text does not fall back on fonts
    // installed on the machine. It must be in place before a context is made from the map.
    if (PinnedConfig && PANGO_IS_FC_FONT_MAP(Map)) {
      FcConfigReference(PinnedConfig);
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(Map), PinnedConfig);
    }
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(Map), 96.0);
    Ctx = pango_font_map_create_context(Map);
    cairo_font_options_t* fo = cairo_font_options_create();
    // With hinting and metric rounding off, advance widths grow in proportion to the font size
    // instead of snapping to whole pixels.
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(Ctx, fo);
    cairo_font_options_destroy(fo);
    return Ctx;
  }
};

TTextEngine& Text() {
  static TTextEngine* e = new TTextEngine;
  return *e;
}

bool SameFace(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// "MS Sans Serif" is a compact face: drawn with the wider family that
// stands in for it, the texts laid out for it overrun their room (the
// league table's 30-pixel column, laid out for "poradi", showed "porad").
// Its stand-in is condensed to 88% of its width, the most that keeps such
// layouts' texts whole.
constexpr double kMsSansSerifXScale = 0.88;

double XScaleFor(const char* face) {
  // A pinned font is used at its own width, whatever face was asked for.
  if (!Text().PinnedFamily.empty()) return 1.0;
  return SameFace(face, "MS Sans Serif") ? kMsSansSerifXScale : 1.0;
}

std::string FamilyFor(const std::string& face) {
  // The pinned family wins over any requested name. Without one, the table is searched regardless
  // of case, and a name it does not list goes to the font matching unchanged, as UTF-8.
  if (!Text().PinnedFamily.empty()) return Text().PinnedFamily;
  static const struct {
    const char* Face;
    const char* Family;
  } map[] = {
      {"MS Sans Serif", "Liberation Sans"}, {"Microsoft Sans Serif", "Liberation Sans"},
      {"Tahoma", "Liberation Sans"},         {"Arial", "Liberation Sans"},
      {"Helvetica", "Liberation Sans"},      {"Verdana", "DejaVu Sans"},
      {"Times New Roman", "Liberation Serif"}, {"Times", "Liberation Serif"},
      {"MS Serif", "Liberation Serif"},      {"Courier New", "Liberation Mono"},
      {"Courier", "Liberation Mono"},        {"Lucida Console", "Liberation Mono"},
      {"Arial Narrow", "Liberation Sans Narrow"},
  };
  for (const auto& m : map)
    if (SameFace(face.c_str(), m.Face)) return m.Family;
  if (face.empty()) return "Liberation Sans";
  return AnsiToUtf8(face);
}

}  // namespace

namespace {

// Metrics of a font object: real (pango) or synthetic (recording DCs).
struct TMetrics {
  int Ascent = 0;
  int Descent = 0;
  int AveWidth = 0;
  int MaxWidth = 0;
  int Height() const { return Ascent + Descent; }
};

// Only the LOGFONT decides: -13 and 13 both give 13, and so does 0. Measurements on recording DCs
// are therefore the same whatever fonts the machine has.
int SyntheticHeight(const LOGFONT& lf) {
  int h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  return h == 0 ? 13 : h;
}

// Measures a font object once and keeps the result in it. The reference stays valid until the
// object is deleted or PinFontFile resets the text engine.
TFontInfo& RealFont(TGdiObject* f) {
  if (f->FontCache) return *f->FontCache;
  auto info = std::make_unique<TFontInfo>();
  const LOGFONT& lf = f->Font;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, FamilyFor(lf.lfFaceName).c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(lf.lfWeight == 0 ? 400 : lf.lfWeight));
  pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  PangoContext* ctx = Text().Context();
  auto metricsAt = [&](double px, int& asc, int& desc, int& ave) {
    pango_font_description_set_absolute_size(d, px * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(ctx, d, nullptr);
    // Ascent and descent are rounded up, so a line is never lower than the font's own extent.
    asc = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
    desc = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
    ave = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
    pango_font_metrics_unref(m);
  };
  double px;
  if (lf.lfHeight < 0) {
    px = -lf.lfHeight;
  } else {
    // A positive height is the cell height (ascent + descent).
    int cell = lf.lfHeight == 0 ? 16 : lf.lfHeight;
    int a, de, av;
    metricsAt(1000, a, de, av);
    // The font is measured at 1000 pixels and scaled down in proportion: if ascent and descent add
    // up to 1150 there, a cell of 23 needs 23 * 1000 / 1150 = 20 pixels.
    px = a + de > 0 ? cell * 1000.0 / (a + de) : cell;
  }
  // This second measurement also leaves the final size set in d, which the cache keeps as Desc. It
  // must stay the last call of metricsAt, or text would be drawn at the probing size of 1000.
  metricsAt(px, info->Ascent, info->Descent, info->AveWidth);
  info->XScale = XScaleFor(lf.lfFaceName);
  // For a condensed face an average of 6 becomes 6 * 0.88 = 5.28, rounded to 5, and MaxWidth then
  // 10.
  info->AveWidth = static_cast<int>(std::lround(info->AveWidth * info->XScale));
  info->MaxWidth = info->AveWidth * 2;
  info->Desc = d;
  f->FontCache = std::move(info);
  return *f->FontCache;
}

TMetrics MetricsOf(TDeviceContext* dc) {
  TGdiObject* f = Obj(dc->St.Font, OBJ_FONT);
  // A font handle that is no longer known falls back to the system font, so text calls have
  // metrics to work with in any case.
  if (!f) f = Obj(Stock(SYSTEM_FONT));
  TMetrics m;
  if (dc->Synthetic) {
    // For a height of 13 this gives ascent 10 (13 * 4 / 5), descent 3 and an average width of 7.
    // TextWidth uses the same (h + 1) / 2 for each character; the two formulas must change
    // together.
    int h = SyntheticHeight(f->Font);
    m.Ascent = h * 4 / 5;
    m.Descent = h - m.Ascent;
    m.AveWidth = (h + 1) / 2;
    m.MaxWidth = m.AveWidth;
    return m;
  }
  TFontInfo& fi = RealFont(f);
  m.Ascent = fi.Ascent;
  m.Descent = fi.Descent;
  m.AveWidth = fi.AveWidth;
  m.MaxWidth = fi.MaxWidth;
  return m;
}

PangoLayout* MakeLayout(TGdiObject* f, const std::string& utf8) {
  TFontInfo& fi = RealFont(f);
  PangoLayout* l = pango_layout_new(fi.XScale != 1.0 ? Text().ExactContext() : Text().Context());
  pango_layout_set_font_description(l, fi.Desc);
  // Keeps line-break characters from starting a second line inside the layout: DrawTextImpl splits
  // lines itself, and the text-out calls draw a single one.
  pango_layout_set_single_paragraph_mode(l, TRUE);
  if (f->Font.lfUnderline || f->Font.lfStrikeOut) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (f->Font.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f->Font.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
  return l;
}

TGdiObject* FontOf(TDeviceContext* dc) {
  TGdiObject* f = Obj(dc->St.Font, OBJ_FONT);
  return f ? f : Obj(Stock(SYSTEM_FONT));
}

// Width in device pixels, rounded. Pango counts 1024 units to the pixel, so a logical width of
// 51200 is 50 pixels, or 44 with an XScale of 0.88. In synthetic mode each UTF-16 unit has the
// same width: "OK" at height 13 is 2 * 7 = 14.
int TextWidth(TDeviceContext* dc, std::u16string_view s) {
  if (s.empty()) return 0;
  TGdiObject* f = FontOf(dc);
  if (dc->Synthetic) return static_cast<int>(s.size()) * ((SyntheticHeight(f->Font) + 1) / 2);
  PangoLayout* l = MakeLayout(f, WideToUtf8(s));
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  g_object_unref(l);
  return static_cast<int>(std::lround(logical.width * RealFont(f).XScale / PANGO_SCALE));
}

// ----------------------------------------------------------- coordinates

TPoint ToDevice(TDeviceContext* dc, int x, int y) {
  // Offsets only, no scaling: with a window origin of 10 and a viewport origin of 5, logical 12
  // becomes device 7. DeviceOrigin is not included; it is added later, when device coordinates are
  // placed on the surface.
  return {x - dc->St.WindowOrg.X + dc->St.ViewportOrg.X, y - dc->St.WindowOrg.Y + dc->St.ViewportOrg.Y};
}
TRect ToDevice(TDeviceContext* dc, const TRect& r) {
  // Only the corner is converted and the size carried over, so a rectangle with a negative width
  // stays mirrored, which Blt depends on.
  TPoint a = ToDevice(dc, r.Left, r.Top);
  return {a.X, a.Y, a.X + r.Width(), a.Y + r.Height()};
}
std::vector<TPoint> ToDevice(TDeviceContext* dc, const TPoint* Points, int Count) {
  std::vector<TPoint> pts;
  for (int i = 0; i < Count; ++i) pts.push_back(ToDevice(dc, Points[i].X, Points[i].Y));
  return pts;
}

// The area that may be drawn, in surface coordinates.
TRegion DrawableArea(TDeviceContext* dc) {
  TRegion r;
  if (!dc->Target) return r;
  if (dc->Visible) r = *dc->Visible;
  else r = TRegion(TRect{0, 0, dc->Target->W, dc->Target->H});
  if (dc->St.Clip) r.Intersect(*dc->St.Clip);
  // Visible and the clip region are both in device coordinates, so they are combined before this
  // shift to surface coordinates. The final cut to the surface's own bounds is what keeps the
  // loops that write through Row() inside the buffer.
  r.Offset(dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
  r.Intersect(TRect{0, 0, dc->Target->W, dc->Target->H});
  return r;
}

// A cairo context on the DC's target, clipped, in device coordinates.
cairo_t* Begin(TDeviceContext* dc, const TRegion& area) {
  cairo_t* cr = cairo_create(dc->Target->S);
  // The clip is set in surface coordinates and must come before the translation below, which makes
  // device coordinates current. An empty area leaves an empty clip, so nothing is painted.
  for (const TRect& r : area.Rects()) cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(cr);
  cairo_translate(cr, dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
  // Lines and fills get hard pixel edges; DrawTextRun switches to grey antialiasing for its
  // glyphs.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

// Closes what Begin opened. Each Begin needs its End, or the cairo context leaks and the surface
// is not marked as changed.
void End(TDeviceContext* dc, cairo_t* cr) {
  cairo_destroy(cr);
  cairo_surface_mark_dirty(dc->Target->S);
}

void SetColor(cairo_t* cr, TDeviceContext* dc, COLORREF c) {
  // On a monochrome surface the colour is first reduced to black or white, so that solid drawing
  // keeps to the two values such a surface may hold.
  if (dc->Target && dc->Target->Mono) c = (MonoOf(c) & 0xFFFFFF) ? 0xFFFFFF : 0;
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// ------------------------------------------------------------- recording

int gDepth = 0;

// Counts how deeply API calls are nested. It has to be created after the lock is taken, since that
// lock is what guards gDepth.
struct TApiScope {
  TApiScope() { ++gDepth; }
  ~TApiScope() { --gDepth; }
  TApiScope(const TApiScope&) = delete;
  TApiScope& operator=(const TApiScope&) = delete;
};

// True only in the outermost API call, so a call that uses another for its work is logged once,
// under its own name. It needs a live TApiScope: without one the depth is 0 and nothing would be
// logged.
bool Recording(TDeviceContext* dc) { return dc->Recorder && gDepth == 1; }

// Starts a log entry with the DC's colours, background mode and font as they are at this moment.
// The caller adds geometry, flags and result before handing the entry to the recorder.
ui::TDrawCall Call(TDeviceContext* dc, const char* op) {
  ui::TDrawCall c;
  c.Op = op;
  c.TextColor = dc->St.TextColor;
  c.BkColor = dc->St.BkColor;
  c.BkMode = dc->St.BkMode;
  TGdiObject* f = FontOf(dc);
  c.FontFace = AnsiToUtf8(f->Font.lfFaceName);
  c.FontHeight = f->Font.lfHeight;
  c.FontWeight = f->Font.lfWeight;
  c.Italic = f->Font.lfItalic != 0;
  c.Underline = f->Font.lfUnderline != 0;
  return c;
}

COLORREF BrushColor(HBRUSH h) {
  TGdiObject* b = Obj(h, OBJ_BRUSH);
  return b ? b->Brush.lbColor : 0;
}

bool BrushIsNull(HBRUSH h) {
  TGdiObject* b = Obj(h, OBJ_BRUSH);
  // An unknown handle counts as the null brush, so code behind this test may use Obj(h, OBJ_BRUSH)
  // without checking for null, as FillDevice does.
  return !b || b->Brush.lbStyle == BS_NULL;
}

// ---------------------------------------------------------------- drawing

void FillDevice(TDeviceContext* dc, const TRect& r, HBRUSH brush) {
  // Takes device coordinates and logs nothing: the API calls record themselves first, then come
  // here for the pixels. Without a target it does nothing, which is how recording DCs skip the
  // painting.
  if (!dc->Target || IsRectEmpty(&r) || BrushIsNull(brush)) return;
  TGdiObject* b = Obj(brush, OBJ_BRUSH);
  TRegion area = DrawableArea(dc);
  if (b->Brush.lbStyle == BS_PATTERN && Obj(b->Pattern, OBJ_BITMAP)) {
    TSurface* pat = Obj(b->Pattern, OBJ_BITMAP)->Surface;
    TRect dev = r;
    OffsetRect(&dev, dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
    area.Intersect(dev);
    // Cairo has to finish its pending drawing before the pixels are touched directly, and
    // mark_dirty afterwards tells it that they changed. Blt and InvertDevice frame their pixel
    // loops in the same way.
    cairo_surface_flush(dc->Target->S);
    cairo_surface_flush(pat->S);
    for (const TRect& a : area.Rects())
      for (int y = a.Top; y < a.Bottom; ++y) {
        uint32_t* row = dc->Target->Row(y);
        // The tile repeats from the brush origin in device coordinates. Adding H before the second
        // % keeps the row in 0..H-1 for pixels above that origin: with H = 8, an offset of -3
        // gives -3 + 8 = 5. Columns work alike.
        uint32_t* prow = pat->Row(((y - dc->DeviceOrigin.Y - dc->St.BrushOrg.Y) % pat->H + pat->H) % pat->H);
        for (int x = a.Left; x < a.Right; ++x)
          row[x] = prow[((x - dc->DeviceOrigin.X - dc->St.BrushOrg.X) % pat->W + pat->W) % pat->W];
      }
    cairo_surface_mark_dirty(dc->Target->S);
    return;
  }
  cairo_t* cr = Begin(dc, area);
  SetColor(cr, dc, b->Brush.lbColor);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(cr);
  if (b->Brush.lbStyle == BS_HATCHED) {
    // The hatch lines over the background colour (or over nothing).
    (void)0;
  }
  End(dc, cr);
}

void StrokePath(TDeviceContext* dc, cairo_t* cr) {
  TGdiObject* p = Obj(dc->St.Pen, OBJ_PEN);
  if (!p || p->Pen.lopnStyle == PS_NULL) {
    // The path is dropped even though nothing is stroked, as cairo_stroke would have done, so it
    // cannot join the caller's next shape.
    cairo_new_path(cr);
    return;
  }
  // A width of 0 or less draws as one pixel.
  int w = std::max(1, static_cast<int>(p->Pen.lopnWidth.X));
  cairo_set_line_width(cr, w);
  if (p->Pen.lopnStyle == PS_DOT) {
    double dash[] = {1, 1};
    cairo_set_dash(cr, dash, 2, 0);
  } else if (p->Pen.lopnStyle == PS_DASH) {
    double dash[] = {6, 2};
    cairo_set_dash(cr, dash, 2, 0);
  }
  SetColor(cr, dc, p->Pen.lopnColor);
  cairo_stroke(cr);
}

// A closed shape: the brush fills it (unless it is the null brush), then the
// pen outlines it.
void FillAndStrokePath(TDeviceContext* dc, cairo_t* cr) {
  if (!BrushIsNull(dc->St.Brush)) {
    SetColor(cr, dc, BrushColor(dc->St.Brush));
    // The preserving fill keeps the path for the outline; a plain cairo_fill would clear it and
    // StrokePath would find nothing to draw.
    cairo_fill_preserve(cr);
  }
  StrokePath(dc, cr);
}


// Draws one line of text with its top-left at device point p.
void DrawTextRun(TDeviceContext* dc, TPoint p, std::u16string_view s, const TRegion& area,
                 int underlineIndex = -1) {
  if (!dc->Target || s.empty()) return;
  TGdiObject* f = FontOf(dc);
  TMetrics m = MetricsOf(dc);
  PangoLayout* l = MakeLayout(f, WideToUtf8(s));
  cairo_t* cr = Begin(dc, area);
  if (dc->St.BkMode == OPAQUE) {
    SetColor(cr, dc, dc->St.BkColor);
    // The opaque background covers the measured text width and the font's full height, and is
    // painted before the glyphs so that it lies beneath them.
    cairo_rectangle(cr, p.X, p.Y, TextWidth(dc, s), m.Height());
    cairo_fill(cr);
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  SetColor(cr, dc, dc->St.TextColor);
  double baseline = pango_layout_get_baseline(l) / static_cast<double>(PANGO_SCALE);
  cairo_save(cr);
  // Puts the baseline exactly Ascent pixels below p.Y. Ascent is rounded up while pango's baseline
  // is not: with a baseline at 11.6 and an ascent of 12 the layout moves down by 0.4, and all
  // users of m.Ascent agree on the same line.
  cairo_translate(cr, p.X, p.Y + m.Ascent - baseline);
  // Condenses from the text's left edge, horizontally only. The scale is undone before the
  // underline is drawn, because TextWidth already returns condensed positions.
  cairo_scale(cr, RealFont(f).XScale, 1.0);
  cairo_move_to(cr, 0, 0);
  pango_cairo_show_layout(cr, l);
  cairo_restore(cr);
  if (underlineIndex >= 0 && underlineIndex < static_cast<int>(s.size())) {
    // The mark spans the one character at underlineIndex, from the width of the text before it to
    // the width including it, one pixel high just below the baseline row.
    int x0 = TextWidth(dc, s.substr(0, underlineIndex));
    int x1 = TextWidth(dc, s.substr(0, underlineIndex + 1));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, p.X + x0, p.Y + m.Ascent + 1, x1 - x0, 1);
    cairo_fill(cr);
  }
  End(dc, cr);
  g_object_unref(l);
}

}  // namespace

// ====================================================================== API

namespace ui::detail {

TSurface* NewSurface(int W, int H, bool Mono, COLORREF Fill) {
  auto* s = new TSurface;
  // Each side is at least 1, so a request for an empty surface still yields a pixel that Row(0)
  // can point at. The caller owns the result and gives it back through FreeSurface.
  s->W = std::max(W, 1);
  s->H = std::max(H, 1);
  s->Mono = Mono;
  s->S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s->W, s->H);
  FillSurface(s, {0, 0, s->W, s->H}, Fill);
  return s;
}

void FreeSurface(TSurface* S) {
  if (!S) return;
  cairo_surface_destroy(S->S);
  delete S;
}

// Replaces the cairo surface inside S: old content stays at the top left, and new area gets Fill.
// S itself keeps its address, so DCs whose Target points at it go on drawing, but row pointers
// taken earlier are no longer valid. An unchanged size returns at once, without filling anything.
void ResizeSurface(TSurface* S, int W, int H, COLORREF Fill) {
  W = std::max(W, 1);
  H = std::max(H, 1);
  if (W == S->W && H == S->H) return;
  cairo_surface_t* n = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(n);
  cairo_set_source_rgb(cr, GetRValue(Fill) / 255.0, GetGValue(Fill) / 255.0, GetBValue(Fill) / 255.0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, S->S, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(S->S);
  S->S = n;
  S->W = W;
  S->H = H;
}

void FillSurface(TSurface* S, const TRect& R, COLORREF Color) {
  cairo_surface_flush(S->S);
  uint32_t v = S->Mono ? MonoOf(Color) : Argb(Color);
  // Cut to the surface first, so R may reach beyond it on any side.
  TRect r = IntersectRects(R, {0, 0, S->W, S->H});
  for (int y = r.Top; y < r.Bottom; ++y) {
    uint32_t* row = S->Row(y);
    for (int x = r.Left; x < r.Right; ++x) row[x] = v;
  }
  cairo_surface_mark_dirty(S->S);
}

// Returns false when Part lies wholly outside the surface or when the file cannot be written. The
// pixels go through an RGB24 surface, so the PNG has no alpha channel.
bool WriteSurfacePng(TSurface* S, const TRect& Part, const char* Path) {
  TRect r = IntersectRects(Part, {0, 0, S->W, S->H});
  if (IsRectEmpty(&r)) return false;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.Width(), r.Height());
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, S->S, -r.Left, -r.Top);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, Path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

// Origin is where the DC's device point (0, 0) lies on Target, and Visible limits drawing in
// device coordinates. With a null Recorder the calls paint without being logged; with one they do
// both.
HDC CreateWindowDC(HWND Wnd, TSurface* Target, TPoint Origin, const TRegion& Visible,
                   TRecordingDC* Recorder) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto dc = std::make_unique<TDeviceContext>();
  dc->K = TDeviceContext::kWindow;
  dc->Wnd = Wnd;
  dc->Target = Target;
  dc->DeviceOrigin = Origin;
  dc->Visible = Visible;
  dc->Recorder = Recorder;
  return AddDC(std::move(dc));
}

// Has no target, so calls are logged and their painting is skipped. The synthetic metrics make
// positions and widths in the log independent of installed fonts.
HDC CreateRecordingDC(TRecordingDC* Recorder) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto dc = std::make_unique<TDeviceContext>();
  dc->K = TDeviceContext::kRecording;
  dc->Recorder = Recorder;
  dc->Synthetic = true;
  return AddDC(std::move(dc));
}

PangoContext* TextContext() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return Text().Context();
}

// The description belongs to the font object: the caller must not free it, nor keep it past
// DeleteObject or PinFontFile, both of which free it.
const PangoFontDescription* FontDescription(HFONT Font) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  TGdiObject* f = Obj(Font, OBJ_FONT);
  return f ? RealFont(f).Desc : nullptr;
}

TDeviceContext* FindDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return DC(hdc);
}

}  // namespace ui::detail

// Names the guard gdiLock and holds it to the end of the enclosing block. The lock is recursive,
// so a function that takes it may call others that take it too.
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdiLock(Lock())

HGDIOBJ GetStockObject(int Index) {
  GDI_LOCK;
  return Stock(Index);
}

DWORD GetObjectType(HGDIOBJ h) {
  GDI_LOCK;
  if (TGdiObject* o = Obj(h)) return o->Type;
  if (TDeviceContext* dc = DC(h)) return dc->K == TDeviceContext::kMemory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

HPEN CreatePen(int Style, int Width, COLORREF Color) {
  GDI_LOCK;
  return NewPen(static_cast<UINT>(Style), Width, Color);
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return 0;
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.X, lp->lopnColor);
}
HBRUSH CreateSolidBrush(COLORREF Color) {
  GDI_LOCK;
  return NewBrush(BS_SOLID, Color, 0);
}
HBRUSH CreateHatchBrush(int Hatch, COLORREF Color) {
  GDI_LOCK;
  return NewBrush(BS_HATCHED, Color, static_cast<uintptr_t>(Hatch));
}
HBRUSH CreatePatternBrush(HBITMAP Bitmap) {
  GDI_LOCK;
  TGdiObject* b = Obj(Bitmap, OBJ_BITMAP);
  if (!b) return 0;
  // The brush keeps its own copy, as the platform's does.
  auto o = std::make_unique<TGdiObject>();
  o->Type = OBJ_BITMAP;
  o->Surface = ui::detail::NewSurface(b->Surface->W, b->Surface->H, b->Surface->Mono, 0);
  cairo_t* cr = cairo_create(o->Surface->S);
  cairo_set_source_surface(cr, b->Surface->S, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The copy is an object in its own right, reached only through Pattern, and DeleteObject removes
  // it with the brush. Until then GdiObjectCount counts two for one pattern brush.
  HBITMAP copy = AddObject(std::move(o));
  HBRUSH h = NewBrush(BS_PATTERN, 0, 0);
  Obj(h)->Pattern = copy;
  return h;
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  GDI_LOCK;
  return NewBrush(lb->lbStyle, lb->lbColor, lb->lbHatch);
}
HBRUSH GetSysColorBrush(int Index) {
  GDI_LOCK;
  auto& m = T().SysBrushes;
  auto it = m.find(Index);
  if (it != m.end()) return it->second;
  // One brush per index is shared by all who ask for it. Marking it stock makes a caller's
  // DeleteObject harmless to the others.
  HBRUSH h = NewBrush(BS_SOLID, GetSysColor(Index), 0, true);
  m[Index] = h;
  return h;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  GDI_LOCK;
  return NewFont(*lf);
}

HFONT CreateFont(int Height, int Width, int Escapement, int Orientation, int Weight, DWORD Italic,
                 DWORD Underline, DWORD StrikeOut, DWORD CharSet, DWORD OutPrecision,
                 DWORD ClipPrecision, DWORD Quality, DWORD PitchAndFamily, const char* FaceName) {
  LOGFONT lf;
  lf.lfHeight = Height;
  lf.lfWidth = Width;
  lf.lfEscapement = Escapement;
  lf.lfOrientation = Orientation;
  lf.lfWeight = Weight;
  lf.lfItalic = static_cast<BYTE>(Italic != 0);
  lf.lfUnderline = static_cast<BYTE>(Underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(StrikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(CharSet);
  lf.lfOutPrecision = static_cast<BYTE>(OutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(ClipPrecision);
  lf.lfQuality = static_cast<BYTE>(Quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(PitchAndFamily);
  // Copies at most the array size less one; a longer name is cut there, and NewFont writes the
  // closing zero.
  if (FaceName) std::strncpy(lf.lfFaceName, FaceName, sizeof(lf.lfFaceName) - 1);
  return CreateFontIndirect(&lf);
}

HBITMAP CreateBitmap(int Width, int Height, UINT Planes, UINT BitsPerPixel, const void* Bits) {
  (void)Planes;
  // The drawing surfaces hold at most 32767 pixels a side.
  if (Width < 0 || Height < 0 || Width > 32767 || Height > 32767) return 0;
  GDI_LOCK;
  auto o = std::make_unique<TGdiObject>();
  o->Type = OBJ_BITMAP;
  bool mono = BitsPerPixel == 1;
  // A width or height of 0 passes the check above and yields a side of one pixel, while the loops
  // below still run by the requested size.
  o->Surface = ui::detail::NewSurface(Width, Height, mono, 0);
  if (Bits && mono) {
    // Rows of bits, each padded to 16 bits, as the platform lays them out.
    const auto* p = static_cast<const uint8_t*>(Bits);
    // A width of 17 needs ((17 + 15) / 16) * 2 = 4 bytes a row. Within a byte the highest bit is
    // the leftmost pixel, hence the 0x80 shifted right by x % 8.
    int rowBytes = ((Width + 15) / 16) * 2;
    for (int y = 0; y < Height; ++y) {
      uint32_t* row = o->Surface->Row(y);
      for (int x = 0; x < Width; ++x)
        row[x] = (p[y * rowBytes + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    cairo_surface_mark_dirty(o->Surface->S);
  } else if (Bits && BitsPerPixel == 32) {
    const auto* p = static_cast<const uint32_t*>(Bits);
    for (int y = 0; y < Height; ++y) {
      uint32_t* row = o->Surface->Row(y);
      // The top byte of the caller's pixel is replaced by full alpha, because surfaces hold opaque
      // pixels.
      for (int x = 0; x < Width; ++x) row[x] = 0xFF000000u | (p[y * Width + x] & 0xFFFFFF);
    }
    cairo_surface_mark_dirty(o->Surface->S);
  }
  return AddObject(std::move(o));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int Width, int Height) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  // Monochrome only for a memory DC that holds a monochrome bitmap, and a new memory DC does:
  // CreateCompatibleDC gives it a 1 x 1 one. For a colour bitmap pass a window DC, or a memory DC
  // with a colour bitmap selected.
  bool mono = dc && dc->K == TDeviceContext::kMemory && dc->Target && dc->Target->Mono;
  return CreateBitmap(Width, Height, 1, mono ? 1 : 32, nullptr);
}

BOOL GetBitmapDimensionEx(HBITMAP h, TSize* Size) {
  GDI_LOCK;
  TGdiObject* b = Obj(h, OBJ_BITMAP);
  if (!b || !Size) return 0;
  *Size = {b->Surface->W, b->Surface->H};
  return 1;
}

HRGN CreateRectRgn(int Left, int Top, int Right, int Bottom) {
  GDI_LOCK;
  auto o = std::make_unique<TGdiObject>();
  o->Type = OBJ_REGION;
  // The corners may come in any order: (10, 10, 0, 0) gives the same region as (0, 0, 10, 10).
  o->Region = TRegion(TRect{std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                            std::max(Top, Bottom)});
  return AddObject(std::move(o));
}
HRGN CreateRectRgnIndirect(const TRect* R) {
  return R ? CreateRectRgn(R->Left, R->Top, R->Right, R->Bottom) : 0;
}

namespace {
int RegionKind(const TRegion& r) {
  if (r.IsEmpty()) return NULLREGION;
  return r.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

int CombineRgn(HRGN Dest, HRGN Src1, HRGN Src2, int Mode) {
  GDI_LOCK;
  TGdiObject* d = Obj(Dest, OBJ_REGION);
  TGdiObject* a = Obj(Src1, OBJ_REGION);
  TGdiObject* b = Obj(Src2, OBJ_REGION);
  if (!d || !a || (Mode != RGN_COPY && !b)) return ERROR;
  // The result is built in a copy and stored last, so Dest may be the same region as either
  // source.
  TRegion r = a->Region;
  switch (Mode) {
    case RGN_AND: r.Intersect(b->Region); break;
    case RGN_OR: r.Union(b->Region); break;
    case RGN_DIFF: r.Subtract(b->Region); break;
    case RGN_XOR: {
      // Exclusive or as the union of two differences: what b has beyond a, plus what a has beyond
      // b. x must be computed from a's untouched region, while r is cut down separately.
      TRegion x = b->Region;
      x.Subtract(a->Region);
      r.Subtract(b->Region);
      r.Union(x);
      break;
    }
    case RGN_COPY: break;
    default: return ERROR;
  }
  d->Region = r;
  return RegionKind(r);
}

int GetRgnBox(HRGN h, TRect* R) {
  GDI_LOCK;
  TGdiObject* o = Obj(h, OBJ_REGION);
  if (!o || !R) return ERROR;
  *R = o->Region.Bounds();
  return RegionKind(o->Region);
}
BOOL PtInRegion(HRGN h, int X, int Y) {
  GDI_LOCK;
  TGdiObject* o = Obj(h, OBJ_REGION);
  return o && o->Region.Contains({X, Y});
}
BOOL RectInRegion(HRGN h, const TRect* R) {
  GDI_LOCK;
  TGdiObject* o = Obj(h, OBJ_REGION);
  return o && R && o->Region.Intersects(*R);
}
int OffsetRgn(HRGN h, int X, int Y) {
  GDI_LOCK;
  TGdiObject* o = Obj(h, OBJ_REGION);
  if (!o) return ERROR;
  o->Region.Offset(X, Y);
  return RegionKind(o->Region);
}
BOOL SetRectRgn(HRGN h, int Left, int Top, int Right, int Bottom) {
  GDI_LOCK;
  TGdiObject* o = Obj(h, OBJ_REGION);
  if (!o) return 0;
  o->Region = TRegion(TRect{Left, Top, Right, Bottom});
  return 1;
}

// Returns 0 and changes nothing for an unknown handle or an object still in use, so a caller has
// to select something else first and then delete.
BOOL DeleteObject(HGDIOBJ h) {
  GDI_LOCK;
  auto it = T().Objects.find(h);
  if (it == T().Objects.end()) return 0;
  TGdiObject* o = it->second.get();
  if (o->Stock) return 1;
  if (o->Selected > 0) return 0;
  if (o->FontCache) pango_font_description_free(o->FontCache->Desc);
  if (o->Pattern) {
    TGdiObject* p = Obj(o->Pattern);
    if (p) ui::detail::FreeSurface(p->Surface);
    // The private copy goes while o is still valid; erasing the brush itself, below, destroys o.
    T().Objects.erase(o->Pattern);
  }
  ui::detail::FreeSurface(o->Surface);
  T().Objects.erase(h);
  return 1;
}

int GetObject(HGDIOBJ h, int Size, void* Out) {
  GDI_LOCK;
  TGdiObject* o = Obj(h);
  if (!o) return 0;
  // A null Out asks for the size needed. A buffer that is too small gives 0 and stays untouched,
  // so a structure is never half written.
  auto copy = [&](const void* src, int n) {
    if (!Out) return n;
    if (Size < n) return 0;
    std::memcpy(Out, src, static_cast<std::size_t>(n));
    return n;
  };
  switch (o->Type) {
    case OBJ_PEN: return copy(&o->Pen, sizeof(LOGPEN));
    case OBJ_BRUSH: return copy(&o->Brush, sizeof(LOGBRUSH));
    case OBJ_FONT: return copy(&o->Font, sizeof(LOGFONT));
    case OBJ_BITMAP: {
      BITMAP bm;
      bm.bmWidth = o->Surface->W;
      bm.bmHeight = o->Surface->H;
      bm.bmBitsPixel = o->Surface->Mono ? 1 : 32;
      bm.bmWidthBytes = o->Surface->Mono ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
      return copy(&bm, sizeof(BITMAP));
    }
    default: return 0;
  }
}

HDC CreateCompatibleDC(HDC hdc) {
  (void)hdc;
  GDI_LOCK;
  auto dc = std::make_unique<TDeviceContext>();
  dc->K = TDeviceContext::kMemory;
  // A 1 x 1 monochrome bitmap gives the DC a target from the start, and gives the first
  // SelectObject of a bitmap something to return. It belongs to the DC and is deleted with it.
  HBITMAP bmp = CreateBitmap(1, 1, 1, 1, nullptr);
  dc->DefaultBitmap = bmp;
  dc->St.Bitmap = bmp;
  dc->Target = Obj(bmp)->Surface;
  Obj(bmp)->Selected++;
  return AddDC(std::move(dc));
}

HDC CreateDC(const char*, const char*, const char*, const void*) {
  GDI_LOCK;
  auto dc = std::make_unique<TDeviceContext>();
  // An information context has no target: drawing calls succeed without painting, and
  // GetDeviceCaps answers with its fallback size of 1280 x 1024.
  dc->K = TDeviceContext::kInfo;
  return AddDC(std::move(dc));
}
HDC CreateIC(const char* a, const char* b, const char* c, const void* d) { return CreateDC(a, b, c, d); }

namespace {
void Unselect(HGDIOBJ h) {
  if (TGdiObject* o = Obj(h))
    if (o->Selected > 0) o->Selected--;
}
}  // namespace

BOOL DeleteDC(HDC hdc) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  if (!dc) return 0;
  // Everything the DC and its saved states hold is released.
  auto release = [](const TDCState& s) {
    Unselect(s.Pen);
    Unselect(s.Brush);
    Unselect(s.Font);
    Unselect(s.Bitmap);
  };
  release(dc->St);
  for (const TDCState& s : dc->Saved) release(s);
  // Read before the erase, which destroys the context that dc points to.
  HBITMAP def = dc->DefaultBitmap;
  T().DCs.erase(hdc);
  if (def) {
    // The count is forced to zero because DeleteObject refuses a selected object, and the DC's own
    // bitmap must not outlive the DC.
    if (TGdiObject* o = Obj(def)) o->Selected = 0;
    DeleteObject(def);
  }
  return 1;
}

namespace {
void Retain(HGDIOBJ h) {
  if (TGdiObject* o = Obj(h)) o->Selected++;
}
}  // namespace

// Puts an object into the slot for its kind and returns the one it replaces, which callers keep to
// select back before deleting theirs. An unknown DC or object gives 0 and changes nothing.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  TGdiObject* o = Obj(h);
  if (!dc || !o) return 0;
  HGDIOBJ* slot = nullptr;
  switch (o->Type) {
    case OBJ_PEN: slot = &dc->St.Pen; break;
    case OBJ_BRUSH: slot = &dc->St.Brush; break;
    case OBJ_FONT: slot = &dc->St.Font; break;
    case OBJ_BITMAP:
      // Only memory DCs take bitmaps; the target of any other DC is fixed when it is created.
      if (dc->K != TDeviceContext::kMemory) return 0;
      slot = &dc->St.Bitmap;
      break;
    case OBJ_REGION: {
      // The DC copies the region, so the caller may delete it afterwards. The return value is the
      // region's kind, not an earlier handle, and must not be selected back.
      dc->St.Clip = o->Region;
      return static_cast<HGDIOBJ>(RegionKind(o->Region));
    }
    default: return 0;
  }
  HGDIOBJ old = *slot;
  // Selecting the same object again leaves the counts alone.
  if (old == h) return old;
  Unselect(old);
  Retain(h);
  *slot = h;
  // Target has to follow the bitmap, or drawing would go on into the previous one's surface.
  if (o->Type == OBJ_BITMAP) dc->Target = o->Surface;
  return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT Type) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  if (!dc) return 0;
  switch (Type) {
    case OBJ_PEN: return dc->St.Pen;
    case OBJ_BRUSH: return dc->St.Brush;
    case OBJ_FONT: return dc->St.Font;
    case OBJ_BITMAP: return dc->St.Bitmap;
    default: return 0;
  }
}

int SaveDC(HDC hdc) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  if (!dc) return 0;
  TApiScope scope;
  dc->Saved.push_back(dc->St);
  const TDCState& s = dc->St;
  // The saved copy holds its objects too, so none of them can be deleted while RestoreDC may still
  // bring it back.
  Retain(s.Pen);
  Retain(s.Brush);
  Retain(s.Font);
  Retain(s.Bitmap);
  int n = static_cast<int>(dc->Saved.size());
  if (Recording(dc)) {
    auto c = Call(dc, "SaveDC");
    c.Result = n;
    dc->Recorder->Add(std::move(c));
  }
  return n;
}

BOOL RestoreDC(HDC hdc, int SavedDC) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  if (!dc) return 0;
  TApiScope scope;
  int n = static_cast<int>(dc->Saved.size());
  // Negative numbers count back from the newest state: with 3 saved, -1 means 3 and -2 means 2.
  // Positive ones are the numbers SaveDC returned. The range check below turns away 0 and anything
  // beyond the stack before a state is touched.
  int target = SavedDC < 0 ? n + SavedDC + 1 : SavedDC;
  if (target < 1 || target > n) return 0;
  auto release = [](const TDCState& s) {
    Unselect(s.Pen);
    Unselect(s.Brush);
    Unselect(s.Font);
    Unselect(s.Bitmap);
  };
  // The current state's selections go, the restored state's were retained
  // when it was saved; states above it are dropped.
  release(dc->St);
  while (static_cast<int>(dc->Saved.size()) > target) {
    release(dc->Saved.back());
    dc->Saved.pop_back();
  }
  dc->St = dc->Saved.back();
  dc->Saved.pop_back();
  // Target is not part of the saved state, so it is derived again from the restored bitmap.
  // Without this a memory DC would keep painting on the bitmap that was selected before the
  // restore.
  if (dc->K == TDeviceContext::kMemory)
    if (TGdiObject* b = Obj(dc->St.Bitmap)) dc->Target = b->Surface;
  if (Recording(dc)) {
    // Logged after the change, so the entry shows the colours and font that apply from here on.
    auto c = Call(dc, "RestoreDC");
    c.Result = target;
    dc->Recorder->Add(std::move(c));
  }
  return 1;
}

int GetDeviceCaps(HDC hdc, int Index) {
  GDI_LOCK;
  TDeviceContext* dc = DC(hdc);
  switch (Index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return dc ? dc->Dpi : 96;
    case TECHNOLOGY: return dc && dc->Printer ? DT_RASPRINTER : DT_RASDISPLAY;
    // Millimetres from pixels and resolution: 960 pixels at 96 dpi are 960 * 254 / 960 = 254.
    case HORZSIZE: return dc && dc->Target ? dc->Target->W * 254 / (dc->Dpi * 10) : 0;
    case VERTSIZE: return dc && dc->Target ? dc->Target->H * 254 / (dc->Dpi * 10) : 0;
    case PHYSICALWIDTH: return dc && dc->Printer && dc->Target ? dc->Target->W : 0;
    case PHYSICALHEIGHT: return dc && dc->Printer && dc->Target ? dc->Target->H : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    case BITSPIXEL: return dc && dc->Target && dc->Target->Mono ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case HORZRES: return dc && dc->Target ? dc->Target->W : 1280;
    case VERTRES: return dc && dc->Target ? dc->Target->H : 1024;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;  // RC_BITBLT | RC_BITMAP64 | RC_STRETCHBLT
    default: return 0;
  }
}

// Must be the first statement of a function with a parameter named hdc: it takes the lock for the
// whole body, declares dc, and returns ret if the handle is unknown.
#define DC_OR(ret)                \
  GDI_LOCK;                       \
  TDeviceContext* dc = DC(hdc);   \
  if (!dc) return ret

int SetBkMode(HDC hdc, int Mode) {
  DC_OR(0);
  int old = dc->St.BkMode;
  dc->St.BkMode = Mode;
  return old;
}
int GetBkMode(HDC hdc) {
  DC_OR(0);
  return dc->St.BkMode;
}
COLORREF SetBkColor(HDC hdc, COLORREF Color) {
  DC_OR(CLR_INVALID);
  COLORREF old = dc->St.BkColor;
  dc->St.BkColor = Color & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(HDC hdc) {
  DC_OR(CLR_INVALID);
  return dc->St.BkColor;
}
COLORREF SetTextColor(HDC hdc, COLORREF Color) {
  DC_OR(CLR_INVALID);
  COLORREF old = dc->St.TextColor;
  dc->St.TextColor = Color & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(HDC hdc) {
  DC_OR(CLR_INVALID);
  return dc->St.TextColor;
}
COLORREF GetNearestColor(HDC, COLORREF Color) { return Color & 0xFFFFFF; }
UINT SetTextAlign(HDC hdc, UINT Align) {
  DC_OR(0xFFFFFFFF);
  UINT old = dc->St.TextAlign;
  dc->St.TextAlign = Align;
  return old;
}
UINT GetTextAlign(HDC hdc) {
  DC_OR(0xFFFFFFFF);
  return dc->St.TextAlign;
}
int SetROP2(HDC hdc, int Rop2) {
  DC_OR(0);
  int old = dc->St.Rop2;
  dc->St.Rop2 = Rop2;
  return old;
}
int GetROP2(HDC hdc) {
  DC_OR(0);
  return dc->St.Rop2;
}
// Logical units are pixels in each DC, which is why ToDevice only shifts.
int SetMapMode(HDC, int) { return MM_TEXT; }

// The Set*OrgEx calls: store the new origin, hand back the old one.
static BOOL ExchangeOrigin(TPoint& Origin, int X, int Y, TPoint* Old) {
  if (Old) *Old = Origin;
  Origin = {X, Y};
  return 1;
}
int SetStretchBltMode(HDC, int) { return 3; }
BOOL SetWindowOrgEx(HDC hdc, int X, int Y, TPoint* Old) {
  DC_OR(0);
  return ExchangeOrigin(dc->St.WindowOrg, X, Y, Old);
}
BOOL GetWindowOrgEx(HDC hdc, TPoint* Org) {
  DC_OR(0);
  if (Org) *Org = dc->St.WindowOrg;
  return 1;
}
BOOL SetViewportOrgEx(HDC hdc, int X, int Y, TPoint* Old) {
  DC_OR(0);
  return ExchangeOrigin(dc->St.ViewportOrg, X, Y, Old);
}
BOOL GetViewportOrgEx(HDC hdc, TPoint* Org) {
  DC_OR(0);
  if (Org) *Org = dc->St.ViewportOrg;
  return 1;
}
BOOL SetBrushOrgEx(HDC hdc, int X, int Y, TPoint* Old) {
  DC_OR(0);
  return ExchangeOrigin(dc->St.BrushOrg, X, Y, Old);
}
HPALETTE SelectPalette(HDC, HPALETTE Palette, BOOL) { return Palette; }
UINT RealizePalette(HDC) { return 0; }

namespace {
// The region the DC may draw in, in device coordinates (no own clip: the
// whole target).
TRegion DeviceBounds(TDeviceContext* dc) {
  if (dc->Visible) return *dc->Visible;
  if (dc->Target) return TRegion(TRect{0, 0, dc->Target->W, dc->Target->H});
  // Without a target there is no real edge, so a large fixed rectangle stands in; excluding a
  // rectangle from the clip needs something finite to cut from.
  return TRegion(TRect{-32768, -32768, 32767, 32767});
}
int ClipKind(TDeviceContext* dc) {
  // The clip is limited to the DC's bounds before it is classed, so a clip region lying wholly
  // outside the window is reported as NULLREGION.
  TRegion r = DeviceBounds(dc);
  if (dc->St.Clip) r.Intersect(*dc->St.Clip);
  return RegionKind(r);
}
}  // namespace

int SelectClipRgn(HDC hdc, HRGN Rgn) { return ExtSelectClipRgn(hdc, Rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN Rgn, int Mode) {
  DC_OR(ERROR);
  TGdiObject* r = Obj(Rgn, OBJ_REGION);
  if (!r) {
    // No region is meaningful only with RGN_COPY, where it removes the clip and opens the whole DC
    // again.
    if (Mode != RGN_COPY) return ERROR;
    dc->St.Clip.reset();
    return ClipKind(dc);
  }
  // A DC without a clip behaves as if its bounds were the clip, so RGN_DIFF on a new DC cuts a
  // hole into the full area. The region is taken in device coordinates: origins are not applied to
  // it.
  TRegion cur = dc->St.Clip ? *dc->St.Clip : DeviceBounds(dc);
  switch (Mode) {
    case RGN_COPY: cur = r->Region; break;
    case RGN_AND: cur.Intersect(r->Region); break;
    case RGN_OR: cur.Union(r->Region); break;
    case RGN_DIFF: cur.Subtract(r->Region); break;
    case RGN_XOR: {
      TRegion x = r->Region;
      x.Subtract(cur);
      cur.Subtract(r->Region);
      cur.Union(x);
      break;
    }
    default: return ERROR;
  }
  dc->St.Clip = cur;
  return ClipKind(dc);
}

namespace {
// The clip region narrowed to, or cut by, a rectangle in logical units.
int ChangeClipRect(HDC hdc, int Left, int Top, int Right, int Bottom, bool Exclude, const char* Name) {
  DC_OR(ERROR);
  TApiScope scope;
  // The clip is stored in device coordinates, so moving the window or viewport origin later does
  // not move it.
  TRect r = ToDevice(dc, TRect{Left, Top, Right, Bottom});
  TRegion cur = dc->St.Clip ? *dc->St.Clip : DeviceBounds(dc);
  if (Exclude)
    cur.Subtract(r);
  else
    cur.Intersect(r);
  dc->St.Clip = cur;
  if (Recording(dc)) {
    auto c = Call(dc, Name);
    c.Rect = r;
    dc->Recorder->Add(std::move(c));
  }
  return ClipKind(dc);
}
}  // namespace

int IntersectClipRect(HDC hdc, int Left, int Top, int Right, int Bottom) {
  return ChangeClipRect(hdc, Left, Top, Right, Bottom, false, "IntersectClipRect");
}

int ExcludeClipRect(HDC hdc, int Left, int Top, int Right, int Bottom) {
  return ChangeClipRect(hdc, Left, Top, Right, Bottom, true, "ExcludeClipRect");
}

int GetClipRgn(HDC hdc, HRGN Rgn) {
  // Three answers: -1 for an unknown DC or region, 0 for a DC without a clip, which leaves the
  // region as it was, and 1 when the clip was copied into it.
  DC_OR(-1);
  TGdiObject* r = Obj(Rgn, OBJ_REGION);
  if (!r) return -1;
  if (!dc->St.Clip) return 0;
  r->Region = *dc->St.Clip;
  return 1;
}

int GetClipBox(HDC hdc, TRect* R) {
  DC_OR(ERROR);
  TRegion area = DeviceBounds(dc);
  if (dc->St.Clip) area.Intersect(*dc->St.Clip);
  if (R) {
    TRect b = area.Bounds();
    // The reverse of ToDevice: with a window origin of 10 and a viewport origin of 5, a device
    // edge at 7 is reported as 12.
    OffsetRect(&b, dc->St.WindowOrg.X - dc->St.ViewportOrg.X, dc->St.WindowOrg.Y - dc->St.ViewportOrg.Y);
    *R = b;
  }
  return RegionKind(area);
}

BOOL PtVisible(HDC hdc, int X, int Y) {
  DC_OR(0);
  TRegion area = DeviceBounds(dc);
  if (dc->St.Clip) area.Intersect(*dc->St.Clip);
  return area.Contains(ToDevice(dc, X, Y));
}

BOOL RectVisible(HDC hdc, const TRect* R) {
  DC_OR(0);
  if (!R) return 0;
  TRegion area = DeviceBounds(dc);
  if (dc->St.Clip) area.Intersect(*dc->St.Clip);
  return area.Intersects(ToDevice(dc, *R));
}

// A small number is read as a colour index only if no object has it as its handle. COLOR_BTNFACE
// is 15, so a brush value of 16 becomes GetSysColorBrush(15); the shared brush it returns needs no
// deleting.
int FillRect(HDC hdc, const TRect* R, HBRUSH Brush) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  // A system colour index + 1 stands for that colour's brush.
  if (Brush > 0 && Brush <= static_cast<HBRUSH>(COLOR_ENDCOLORS + 1) && !Obj(Brush))
    Brush = GetSysColorBrush(static_cast<int>(Brush) - 1);
  TRect r = ToDevice(dc, *R);
  if (Recording(dc)) {
    auto c = Call(dc, "FillRect");
    c.Rect = r;
    c.Color = BrushColor(Brush);
    dc->Recorder->Add(std::move(c));
  }
  FillDevice(dc, r, Brush);
  return 1;
}

int FrameRect(HDC hdc, const TRect* R, HBRUSH Brush) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  TRect r = ToDevice(dc, *R);
  if (Recording(dc)) {
    auto c = Call(dc, "FrameRect");
    c.Rect = r;
    c.Color = BrushColor(Brush);
    dc->Recorder->Add(std::move(c));
  }
  if (IsRectEmpty(&r)) return 1;
  // Four strips one pixel thick inside the rectangle, whose right and bottom edges are exclusive.
  // In a rectangle only one pixel wide or high they fall on one another.
  FillDevice(dc, {r.Left, r.Top, r.Right, r.Top + 1}, Brush);
  FillDevice(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, Brush);
  FillDevice(dc, {r.Left, r.Top, r.Left + 1, r.Bottom}, Brush);
  FillDevice(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, Brush);
  return 1;
}

namespace {
// Inverts the pixels of device rectangle r where keep(x, y) holds.
template <class Keep>
void InvertDevice(TDeviceContext* dc, const TRect& r, Keep keep) {
  if (!dc->Target) return;
  TRegion area = DrawableArea(dc);
  TRect s = r;
  OffsetRect(&s, dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
  area.Intersect(s);
  cairo_surface_flush(dc->Target->S);
  for (const TRect& a : area.Rects())
    for (int y = a.Top; y < a.Bottom; ++y) {
      uint32_t* row = dc->Target->Row(y);
      // keep is asked in device coordinates, while x and y run over the surface. The exclusive or
      // flips the three colour bytes and leaves alpha alone, so the same call made twice restores
      // each pixel.
      for (int x = a.Left; x < a.Right; ++x)
        if (keep(x - dc->DeviceOrigin.X, y - dc->DeviceOrigin.Y)) row[x] ^= 0x00FFFFFFu;
    }
  cairo_surface_mark_dirty(dc->Target->S);
}
}  // namespace

BOOL InvertRect(HDC hdc, const TRect* R) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  TRect r = ToDevice(dc, *R);
  if (Recording(dc)) {
    auto c = Call(dc, "InvertRect");
    c.Rect = r;
    dc->Recorder->Add(std::move(c));
  }
  InvertDevice(dc, r, [](int, int) { return true; });
  return 1;
}

BOOL DrawFocusRect(HDC hdc, const TRect* R) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  TRect r = ToDevice(dc, *R);
  if (Recording(dc)) {
    auto c = Call(dc, "DrawFocusRect");
    c.Rect = r;
    dc->Recorder->Add(std::move(c));
  }
  // A dotted frame drawn by inversion, so a second call removes it.
  InvertDevice(dc, r, [r](int x, int y) {
    // Right and Bottom are exclusive, hence the - 1. The dots depend on the parity of x + y in
    // device coordinates, so erasing the frame takes the same rectangle under the same origins.
    bool border = x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1;
    return border && ((x + y) % 2 == 0);
  });
  return 1;
}

namespace {
void PathPolygon(cairo_t* cr, const std::vector<TPoint>& pts, double off) {
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // With off = 0.5 the vertices lie on pixel centres, so a line one pixel wide fills one row of
    // pixels instead of straddling two.
    if (i == 0) cairo_move_to(cr, pts[i].X + off, pts[i].Y + off);
    else cairo_line_to(cr, pts[i].X + off, pts[i].Y + off);
  }
}

bool PenIsNull(TDeviceContext* dc) {
  TGdiObject* p = Obj(dc->St.Pen, OBJ_PEN);
  return !p || p->Pen.lopnStyle == PS_NULL;
}

COLORREF PenColor(TDeviceContext* dc) {
  TGdiObject* p = Obj(dc->St.Pen, OBJ_PEN);
  return p ? p->Pen.lopnColor : 0;
}

// In entries for shapes Color is the fill and TextColor is the pen's colour, replacing the text
// colour that Call put there. CLR_INVALID in either says that there is no fill or no outline.
void ShapeCall(TDeviceContext* dc, const char* op, const TRect& r, std::vector<TPoint> pts = {}) {
  if (!Recording(dc)) return;
  auto c = Call(dc, op);
  c.Rect = r;
  c.Points = std::move(pts);
  c.Color = BrushIsNull(dc->St.Brush) ? CLR_INVALID : BrushColor(dc->St.Brush);
  c.TextColor = PenIsNull(dc) ? CLR_INVALID : PenColor(dc);
  dc->Recorder->Add(std::move(c));
}
}  // namespace

BOOL Rectangle(HDC hdc, int Left, int Top, int Right, int Bottom) {
  DC_OR(0);
  TApiScope scope;
  TRect r = ToDevice(dc, TRect{Left, Top, Right, Bottom});
  ShapeCall(dc, "Rectangle", r);
  if (!dc->Target) return 1;
  bool pen = !PenIsNull(dc);
  TRect inner = r;
  // The outline takes the outermost pixels, so the brush fills only what is inside them; with a
  // null pen it fills the whole rectangle.
  if (pen) InflateRect(&inner, -1, -1);
  FillDevice(dc, inner, dc->St.Brush);
  if (pen) {
    cairo_t* cr = Begin(dc, DrawableArea(dc));
    // Right and bottom are exclusive: for a rectangle from 0 to 10 the line's centre runs from 0.5
    // to 9.5, so a one-pixel pen covers pixels 0 and 9.
    cairo_rectangle(cr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    StrokePath(dc, cr);
    End(dc, cr);
  }
  return 1;
}

BOOL RoundRect(HDC hdc, int Left, int Top, int Right, int Bottom, int Width, int Height) {
  DC_OR(0);
  TApiScope scope;
  TRect r = ToDevice(dc, TRect{Left, Top, Right, Bottom});
  // The single recorded point is not a position but the width and height of the corner ellipse.
  ShapeCall(dc, "RoundRect", r, {{Width, Height}});
  if (!dc->Target) return 1;
  cairo_t* cr = Begin(dc, DrawableArea(dc));
  double rx = Width / 2.0, ry = Height / 2.0;
  double x = r.Left + 0.5, y = r.Top + 0.5, w = r.Width() - 1, h = r.Height() - 1;
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (rx > 0 && ry > 0) {
    // In this scaled space each corner is a quarter of a unit circle, drawn clockwise from the top
    // right. The restore below must come before the stroke, or the pen's width would be stretched
    // along with the corners.
    cairo_scale(cr, rx, ry);
    double W = w / rx, H = h / ry;
    cairo_arc(cr, W - 1, 1, 1, -M_PI / 2, 0);
    cairo_arc(cr, W - 1, H - 1, 1, 0, M_PI / 2);
    cairo_arc(cr, 1, H - 1, 1, M_PI / 2, M_PI);
    cairo_arc(cr, 1, 1, 1, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  } else {
    cairo_rectangle(cr, 0, 0, w, h);
  }
  cairo_restore(cr);
  FillAndStrokePath(dc, cr);
  End(dc, cr);
  return 1;
}

BOOL Ellipse(HDC hdc, int Left, int Top, int Right, int Bottom) {
  DC_OR(0);
  TApiScope scope;
  TRect r = ToDevice(dc, TRect{Left, Top, Right, Bottom});
  ShapeCall(dc, "Ellipse", r);
  // At a width or height of 1 the scale below would be zero, which cairo treats as an error on the
  // context. Such an ellipse is logged but not painted.
  if (!dc->Target || r.Width() <= 1 || r.Height() <= 1) return 1;
  cairo_t* cr = Begin(dc, DrawableArea(dc));
  cairo_save(cr);
  cairo_translate(cr, r.Left + r.Width() / 2.0, r.Top + r.Height() / 2.0);
  cairo_scale(cr, (r.Width() - 1) / 2.0, (r.Height() - 1) / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  FillAndStrokePath(dc, cr);
  End(dc, cr);
  return 1;
}

BOOL Polygon(HDC hdc, const TPoint* Points, int Count) {
  DC_OR(0);
  if (!Points || Count < 2) return 0;
  TApiScope scope;
  std::vector<TPoint> pts = ToDevice(dc, Points, Count);
  // The check on Count above makes pts[0] certain to exist. The box has exclusive right and bottom
  // edges: for (0, 0), (10, 0), (10, 5) it becomes 0, 0, 11, 6.
  TRect box{pts[0].X, pts[0].Y, pts[0].X, pts[0].Y};
  for (const TPoint& p : pts) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X + 1);
    box.Bottom = std::max(box.Bottom, p.Y + 1);
  }
  ShapeCall(dc, "Polygon", box, pts);
  if (!dc->Target) return 1;
  cairo_t* cr = Begin(dc, DrawableArea(dc));
  PathPolygon(cr, pts, 0.5);
  cairo_close_path(cr);
  FillAndStrokePath(dc, cr);
  End(dc, cr);
  return 1;
}

BOOL Polyline(HDC hdc, const TPoint* Points, int Count) {
  DC_OR(0);
  if (!Points || Count < 2) return 0;
  TApiScope scope;
  std::vector<TPoint> pts = ToDevice(dc, Points, Count);
  ShapeCall(dc, "Polyline", {}, pts);
  if (!dc->Target) return 1;
  cairo_t* cr = Begin(dc, DrawableArea(dc));
  // The last point is not drawn, as with the platform's lines.
  for (std::size_t i = 1; i < pts.size(); ++i) {
    TPoint a = pts[i - 1], b = pts[i];
    if (a.Y == b.Y) {
      // Half a pixel is added only across the line's direction: from x = 0 to x = 10 the stroke
      // covers pixels 0 to 9. Adding it along the line as well would leave half-covered pixels at
      // both ends.
      cairo_move_to(cr, a.X, a.Y + 0.5);
      cairo_line_to(cr, b.X, b.Y + 0.5);
    } else if (a.X == b.X) {
      cairo_move_to(cr, a.X + 0.5, a.Y);
      cairo_line_to(cr, b.X + 0.5, b.Y);
    } else {
      cairo_move_to(cr, a.X + 0.5, a.Y + 0.5);
      cairo_line_to(cr, b.X + 0.5, b.Y + 0.5);
    }
  }
  StrokePath(dc, cr);
  End(dc, cr);
  return 1;
}

BOOL MoveToEx(HDC hdc, int X, int Y, TPoint* Old) {
  DC_OR(0);
  if (Old) *Old = dc->St.PenPos;
  // Kept in logical units and converted by LineTo when it draws, so a change of origin in between
  // moves the starting point too.
  dc->St.PenPos = {X, Y};
  return 1;
}

BOOL LineTo(HDC hdc, int X, int Y) {
  DC_OR(0);
  TPoint pts[2] = {dc->St.PenPos, {X, Y}};
  BOOL ok;
  {
    TApiScope scope;
    if (Recording(dc)) {
      auto c = Call(dc, "LineTo");
      c.Points = {ToDevice(dc, pts[0].X, pts[0].Y), ToDevice(dc, X, Y)};
      c.Color = PenColor(dc);
      dc->Recorder->Add(std::move(c));
    }
    ui::TRecordingDC* rec = dc->Recorder;
    // Polyline does the drawing with the recorder detached, so the log shows one LineTo. The
    // recorder must be put back before the function returns, or the DC would stop logging.
    dc->Recorder = nullptr;
    ok = Polyline(hdc, pts, 2);
    dc->Recorder = rec;
  }
  dc->St.PenPos = {X, Y};
  return ok;
}

COLORREF SetPixel(HDC hdc, int X, int Y, COLORREF Color) {
  DC_OR(CLR_INVALID);
  TApiScope scope;
  TPoint p = ToDevice(dc, X, Y);
  if (Recording(dc)) {
    auto c = Call(dc, "SetPixel");
    c.Points = {p};
    c.Color = Color;
    dc->Recorder->Add(std::move(c));
  }
  if (!dc->Target) return Color;
  TRegion area = DrawableArea(dc);
  TPoint s{p.X + dc->DeviceOrigin.X, p.Y + dc->DeviceOrigin.Y};
  // A pixel outside the drawable area is not written and gives CLR_INVALID. The test also
  // guarantees that the row and column below lie on the surface.
  if (!area.Contains(s)) return CLR_INVALID;
  cairo_surface_flush(dc->Target->S);
  dc->Target->Row(s.Y)[s.X] = dc->Target->Mono ? MonoOf(Color) : Argb(Color);
  cairo_surface_mark_dirty(dc->Target->S);
  return Color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int X, int Y) {
  DC_OR(CLR_INVALID);
  if (!dc->Target) return CLR_INVALID;
  TPoint p = ToDevice(dc, X, Y);
  TPoint s{p.X + dc->DeviceOrigin.X, p.Y + dc->DeviceOrigin.Y};
  // Only the surface's bounds are checked, not the clip region, so hidden pixels can be read as
  // well.
  if (s.X < 0 || s.Y < 0 || s.X >= dc->Target->W || s.Y >= dc->Target->H) return CLR_INVALID;
  cairo_surface_flush(dc->Target->S);
  return FromArgb(dc->Target->Row(s.Y)[s.X]);
}

// ------------------------------------------------------------------ edges

namespace {
void EdgeLines(TDeviceContext* dc, const TRect& r, COLORREF tl, COLORREF br, UINT flags) {
  HBRUSH a = CreateSolidBrush(tl);
  HBRUSH b = CreateSolidBrush(br);
  // Left and top lines stop one pixel short, so the corners at the bottom left and top right go to
  // the second colour. The brushes are temporary and are deleted below, or each edge would leave
  // two objects in the table.
  if (flags & BF_LEFT) FillDevice(dc, {r.Left, r.Top, r.Left + 1, r.Bottom - 1}, a);
  if (flags & BF_TOP) FillDevice(dc, {r.Left, r.Top, r.Right - 1, r.Top + 1}, a);
  if (flags & BF_RIGHT) FillDevice(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, b);
  if (flags & BF_BOTTOM) FillDevice(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, b);
  DeleteObject(a);
  DeleteObject(b);
}

// Moves in only the sides that were drawn, so a missing side leaves its room to the next ring or
// the middle.
void Shrink(TRect& r, UINT flags) {
  if (flags & BF_LEFT) r.Left++;
  if (flags & BF_TOP) r.Top++;
  if (flags & BF_RIGHT) r.Right--;
  if (flags & BF_BOTTOM) r.Bottom--;
}
}  // namespace

BOOL DrawEdge(HDC hdc, TRect* R, UINT Edge, UINT Flags) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  TRect r = ToDevice(dc, *R);
  if (Recording(dc)) {
    auto c = Call(dc, "DrawEdge");
    c.Rect = r;
    // Both arguments share one number, edge in the low half and flags in the high half:
    // EDGE_RAISED (5) with BF_RECT (15) is logged as 0x000F0005.
    c.Flags = (Edge & 0xFFFF) | (Flags << 16);
    dc->Recorder->Add(std::move(c));
  }
  UINT outer = Edge & BDR_OUTER;
  UINT inner = Edge & BDR_INNER;
  COLORREF light = GetSysColor(COLOR_3DLIGHT), hi = GetSysColor(COLOR_BTNHIGHLIGHT),
           shadow = GetSysColor(COLOR_BTNSHADOW), dk = GetSysColor(COLOR_3DDKSHADOW),
           face = GetSysColor(COLOR_BTNFACE);
  // Starts as the whole rectangle and shrinks after each ring. It shrinks without a target too, so
  // BF_ADJUST hands back the same inner rectangle on a recording DC as on a window.
  TRect cur = r;
  bool soft = Flags & BF_SOFT;
  if (outer) {
    COLORREF tl, br;
    if (Flags & BF_MONO) tl = br = GetSysColor(COLOR_WINDOWFRAME);
    else if (Flags & BF_FLAT) tl = br = shadow;
    else if (outer & BDR_RAISEDOUTER) tl = soft ? hi : light, br = dk;
    else tl = shadow, br = hi;
    if (dc->Target) EdgeLines(dc, cur, tl, br, Flags);
    Shrink(cur, Flags);
  }
  if (inner) {
    COLORREF tl, br;
    if (Flags & BF_MONO) tl = br = GetSysColor(COLOR_WINDOW);
    else if (Flags & BF_FLAT) tl = br = face;
    else if (inner & BDR_RAISEDINNER) tl = soft ? light : hi, br = shadow;
    else tl = dk, br = light;
    if (dc->Target) EdgeLines(dc, cur, tl, br, Flags);
    Shrink(cur, Flags);
  }
  if (Flags & BF_MIDDLE) {
    HBRUSH f = CreateSolidBrush((Flags & BF_MONO) ? GetSysColor(COLOR_WINDOW) : face);
    FillDevice(dc, cur, f);
    DeleteObject(f);
  }
  if (Flags & BF_ADJUST) {
    // Back to logical coordinates.
    TPoint d{r.Left - R->Left, r.Top - R->Top};
    *R = {cur.Left - d.X, cur.Top - d.Y, cur.Right - d.X, cur.Bottom - d.Y};
  }
  return 1;
}

// ------------------------------------------------------------------- text

namespace {

struct TLaidLine {
  std::u16string Text;
  // Index in Text of the character to underline, or -1 for none.
  int Prefix = -1;
  int Width = 0;
};

// Removes prefix marks: "&&" is "&", "&x" underlines x.
std::u16string StripPrefix(std::u16string_view s, int& prefix) {
  std::u16string out;
  prefix = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') {
        out += u'&';
        ++i;
        continue;
      }
      // The index is the place the next character will take in the output: "Save && &Exit" becomes
      // "Save & Exit" with prefix 7. If there are several marks the last one wins, and a lone mark
      // at the end is dropped.
      if (i + 1 < s.size()) prefix = static_cast<int>(out.size());
      continue;
    }
    out += s[i];
  }
  return out;
}

std::u16string ExpandTabs(TDeviceContext* dc, std::u16string_view s, int tabWidth) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != u'\t') {
      out += c;
      continue;
    }
    int w = TextWidth(dc, out);
    int space = std::max(1, TextWidth(dc, u" "));
    // The next stop is strictly beyond the text so far. With synthetic metrics at height 13 a stop
    // comes every 8 * 7 = 56 pixels; after "ab" (14 pixels) six blanks of 7 lead to 56.
    int next = (w / tabWidth + 1) * tabWidth;
    while (w < next) {
      out += u' ';
      w += space;
    }
  }
  return out;
}

std::u16string Ellipsize(TDeviceContext* dc, std::u16string s, int width) {
  // Text that fits is returned unchanged, which is how the caller tells whether it was shortened.
  // When even the dots are too wide, the dots alone come back.
  if (TextWidth(dc, s) <= width) return s;
  while (!s.empty() && TextWidth(dc, s + u"...") > width) s.pop_back();
  return s + u"...";
}

// Chinese and Japanese text runs without blanks between its words: a line
// may break beside any of its ideographs and kana, but never before closing
// punctuation nor after opening punctuation.
bool IsCjk(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}
bool CjkBreakBetween(char16_t a, char16_t b) {
  static constexpr std::u16string_view kClosing = u"!),.:;?]}\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015"
                                                  u"\u201D\u2019\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D";
  static constexpr std::u16string_view kOpening =
      u"([{\u3008\u300A\u300C\u300E\u3010\u3014\u201C\u2018\uFF08\uFF3B\uFF5B";
  // One ideograph or kana on either side is enough, but a closing mark stays with the character
  // before it and an opening mark with the one after it.
  return (IsCjk(a) || IsCjk(b)) && kClosing.find(b) == std::u16string_view::npos &&
         kOpening.find(a) == std::u16string_view::npos;
}

// Lays text out and then measures or paints it: split into paragraphs, resolve prefixes and tabs,
// wrap, shorten, align. R is in logical coordinates and is written only with DT_CALCRECT.
// recordText is the caller's original text for the log, prefix marks included. The result is the
// text height, or for a single line placed at the middle or bottom, the distance from the top of R
// to the line's lower edge.
int DrawTextImpl(TDeviceContext* dc, std::u16string_view text, TRect* R, UINT fmt, const char* op,
                 const std::string& recordText) {
  // The caller's text is only read here and shortened text is not written back, so the flag is
  // taken out, and the log does not show it either.
  fmt &= ~DT_MODIFYSTRING;
  TMetrics m = MetricsOf(dc);
  int lineHeight = m.Height() + ((fmt & DT_EXTERNALLEADING) ? 0 : 0);
  TRect logical = *R;
  int width = logical.Width();
  bool single = fmt & DT_SINGLELINE;
  // DT_SINGLELINE overrides DT_WORDBREAK.
  bool wrap = (fmt & DT_WORDBREAK) && !single;
  bool ellipsis = fmt & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
  int tabWidth = 8 * std::max(1, m.AveWidth);

  // Paragraphs.
  std::vector<std::u16string> paras;
  if (single) {
    std::u16string s;
    for (char16_t c : text)
      if (c != u'\r' && c != u'\n') s += c;
    paras.push_back(s);
  } else {
    std::u16string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      if (c == u'\r' || c == u'\n') {
        paras.push_back(cur);
        cur.clear();
        // A carriage return and line feed pair is one break: "a\r\n\r\nb" gives the three
        // paragraphs "a", "" and "b".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      } else {
        cur += c;
      }
    }
    paras.push_back(cur);
  }

  // Lines (prefixes resolved per line, tabs expanded, wrapped).
  std::vector<TLaidLine> lines;
  for (const std::u16string& p : paras) {
    int prefix = -1;
    std::u16string s = (fmt & DT_NOPREFIX) ? p : StripPrefix(p, prefix);
    if (fmt & DT_EXPANDTABS) s = ExpandTabs(dc, s, tabWidth);
    if (!wrap) {
      TLaidLine l{s, prefix, 0};
      lines.push_back(l);
      continue;
    }
    // Greedy breaking at blanks (and beside ideographs); a word wider than
    // the line stays whole unless DT_EDITCONTROL asks to break it.
    std::size_t start = 0;
    // An empty paragraph still takes up one line of height; the loop below would produce none for
    // it.
    if (s.empty()) lines.push_back({u"", -1, 0});
    while (start < s.size()) {
      std::size_t end = start, lastBreak = std::u16string::npos;
      // Extends the line one character at a time and remembers the last place to break. At 7
      // pixels a character and a width of 50, seven characters fit: "Hello big world" overflows at
      // the i of "big", goes back to the blank at 5 and gives "Hello", then "big", then "world".
      while (end < s.size()) {
        if (s[end] == u' ' || (end > start && CjkBreakBetween(s[end - 1], s[end]))) lastBreak = end;
        // The condition end > start lets each line keep at least one character however narrow the
        // rectangle is, so the outer loop always advances.
        if (TextWidth(dc, std::u16string_view(s).substr(start, end - start + 1)) > width && end > start) break;
        ++end;
      }
      std::size_t cut;
      std::size_t next;
      if (end >= s.size()) {
        cut = s.size();
        next = s.size();
      } else if (s[end] == u' ') {
        cut = end;
        next = end;
      } else if (lastBreak != std::u16string::npos && lastBreak >= start) {
        cut = lastBreak;
        next = lastBreak;
      } else if (fmt & DT_EDITCONTROL) {
        cut = end;
        next = end;
      } else {
        // No blank: the word goes whole, up to its end.
        cut = end;
        while (cut < s.size() && s[cut] != u' ') ++cut;
        next = cut;
      }
      while (next < s.size() && s[next] == u' ') ++next;
      std::u16string lineText = s.substr(start, cut - start);
      while (!lineText.empty() && lineText.back() == u' ') lineText.pop_back();
      // The prefix index refers to the whole paragraph; only the line that contains it gets the
      // mark, with the index counted from that line's start.
      int pre = (prefix >= static_cast<int>(start) && prefix < static_cast<int>(cut))
                    ? prefix - static_cast<int>(start) : -1;
      lines.push_back({lineText, pre, 0});
      start = next;
    }
  }
  for (TLaidLine& l : lines) {
    if (ellipsis && !wrap) {
      std::u16string e = Ellipsize(dc, l.Text, width);
      if (e != l.Text) {
        // The last three characters are the added dots. In "Sav..." only the indexes 0 to 2 are
        // still original text, so a mark at 3 or later is dropped.
        if (l.Prefix >= static_cast<int>(e.size()) - 3) l.Prefix = -1;
        l.Text = e;
      }
    }
    l.Width = TextWidth(dc, l.Text);
  }

  int textHeight = static_cast<int>(lines.size()) * lineHeight;
  int maxWidth = 0;
  for (const TLaidLine& l : lines) maxWidth = std::max(maxWidth, l.Width);

  // Measures and returns without painting. The height always grows downwards from Top; with
  // DT_CENTER the width is placed around the middle, so text 40 wide in a rectangle of 100 starts
  // 30 in.
  if (fmt & DT_CALCRECT) {
    TRect out = logical;
    int w = maxWidth;
    if (wrap) w = std::max(maxWidth, 0);
    if (fmt & DT_CENTER) {
      out.Left = logical.Left + (width - w) / 2;
      out.Right = out.Left + w;
    } else if (fmt & DT_RIGHT) {
      out.Left = logical.Right - w;
    } else {
      out.Right = logical.Left + w;
    }
    if (!(fmt & (DT_CENTER | DT_RIGHT))) out.Right = logical.Left + w;
    out.Bottom = out.Top + textHeight;
    *R = out;
    if (Recording(dc)) {
      auto c = Call(dc, op);
      c.Text = recordText;
      c.Flags = fmt;
      c.Rect = ToDevice(dc, out);
      c.Result = textHeight;
      dc->Recorder->Add(std::move(c));
    }
    return textHeight;
  }

  TRect dev = ToDevice(dc, logical);
  int y = dev.Top;
  int result = textHeight;
  if (single && (fmt & DT_VCENTER)) {
    y = dev.Top + (dev.Height() - lineHeight) / 2;
    result = y - dev.Top + lineHeight;
  } else if (single && (fmt & DT_BOTTOM)) {
    y = dev.Bottom - lineHeight;
    result = y - dev.Top + lineHeight;
  }
  TRegion area = DrawableArea(dc);
  if (!(fmt & DT_NOCLIP)) {
    TRect clip = dev;
    // area is in surface coordinates, so the rectangle has to be shifted by DeviceOrigin before
    // the two are combined.
    OffsetRect(&clip, dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
    area.Intersect(clip);
  }
  ui::TDrawCall call;
  bool rec = Recording(dc);
  // One entry covers the whole call. The loop adds each laid-out line with its position, whether
  // or not there is a target to paint on, and the entry is logged once at the end.
  if (rec) {
    call = Call(dc, op);
    call.Text = recordText;
    call.Flags = fmt;
    call.Rect = dev;
    call.Result = result;
  }
  for (const TLaidLine& l : lines) {
    int x = dev.Left;
    if (fmt & DT_CENTER) x = dev.Left + (dev.Width() - l.Width) / 2;
    else if (fmt & DT_RIGHT) x = dev.Right - l.Width;
    int underline = (fmt & DT_HIDEPREFIX) ? -1 : l.Prefix;
    if (rec) call.Lines.push_back({WideToUtf8(l.Text), {x, y}, underline});
    if (dc->Target) {
      // Paints only the underline, at the place and height DrawTextRun would give it, and leaves
      // the characters alone.
      if (fmt & DT_PREFIXONLY) {
        if (underline >= 0) {
          int x0 = TextWidth(dc, std::u16string_view(l.Text).substr(0, underline));
          int x1 = TextWidth(dc, std::u16string_view(l.Text).substr(0, underline + 1));
          cairo_t* cr = Begin(dc, area);
          SetColor(cr, dc, dc->St.TextColor);
          cairo_rectangle(cr, x + x0, y + m.Ascent + 1, x1 - x0, 1);
          cairo_fill(cr);
          End(dc, cr);
        }
      } else {
        DrawTextRun(dc, {x, y}, l.Text, area, underline);
      }
    }
    y += lineHeight;
  }
  if (rec) dc->Recorder->Add(std::move(call));
  return result;
}

std::u16string_view WideSpan(const char16_t* s, int n) {
  if (!s) return {};
  // A negative count means the text ends at its first zero; otherwise exactly n units are taken,
  // and a zero among them does not end the text.
  if (n < 0) return std::u16string_view(s);
  return std::u16string_view(s, static_cast<std::size_t>(n));
}

std::string_view AnsiSpan(const char* s, int n) {
  if (!s) return {};
  if (n < 0) return std::string_view(s);
  return std::string_view(s, static_cast<std::size_t>(n));
}

}  // namespace

int DrawText(HDC hdc, const char* Text, int Count, TRect* R, UINT Format) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  std::string_view s = AnsiSpan(Text, Count);
  return DrawTextImpl(dc, AnsiToWide(s), R, Format, "DrawText", AnsiToUtf8(s));
}

int DrawTextW(HDC hdc, const char16_t* Text, int Count, TRect* R, UINT Format) {
  DC_OR(0);
  if (!R) return 0;
  TApiScope scope;
  std::u16string_view s = WideSpan(Text, Count);
  return DrawTextImpl(dc, s, R, Format, "DrawTextW", WideToUtf8(s));
}

namespace {
BOOL TextOutImpl(TDeviceContext* dc, int X, int Y, UINT options, const TRect* R, std::u16string_view s,
                 const char* op) {
  TMetrics m = MetricsOf(dc);
  int w = TextWidth(dc, s);
  TPoint p = ToDevice(dc, X, Y);
  UINT align = dc->St.TextAlign;
  // The alignment values overlap: TA_CENTER (6) contains the bit of TA_RIGHT (2), and TA_BASELINE
  // (24) that of TA_BOTTOM (8). The wider value is therefore tested first and in full; a plain bit
  // test would take right-aligned text for centred.
  if ((align & TA_CENTER) == TA_CENTER) p.X -= w / 2;
  else if (align & TA_RIGHT) p.X -= w;
  if ((align & TA_BASELINE) == TA_BASELINE) p.Y -= m.Ascent;
  else if (align & TA_BOTTOM) p.Y -= m.Height();
  TRect rect = R ? ToDevice(dc, *R) : TRect{};
  if (Recording(dc)) {
    auto c = Call(dc, op);
    c.Text = WideToUtf8(s);
    c.Flags = options;
    // Without a caller's rectangle the log gets the text's own box, worked out after alignment.
    c.Rect = R ? rect : TRect{p.X, p.Y, p.X + w, p.Y + m.Height()};
    c.Points = {p};
    dc->Recorder->Add(std::move(c));
  }
  if (!dc->Target) return 1;
  TRegion area = DrawableArea(dc);
  if (R && (options & ETO_OPAQUE)) {
    HBRUSH b = CreateSolidBrush(dc->St.BkColor);
    FillDevice(dc, rect, b);
    DeleteObject(b);
  }
  if (R && (options & ETO_CLIPPED)) {
    TRect s2 = rect;
    OffsetRect(&s2, dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
    area.Intersect(s2);
  }
  int saved = dc->St.BkMode;
  // The rectangle has just been filled with the background colour. Drawing the text transparently
  // keeps DrawTextRun from painting a second background that could reach beyond the rectangle; the
  // mode is put back right after.
  if (R && (options & ETO_OPAQUE)) dc->St.BkMode = TRANSPARENT;
  DrawTextRun(dc, p, s, area);
  dc->St.BkMode = saved;
  if (align & TA_UPDATECP) dc->St.PenPos.X += w;
  return 1;
}
}  // namespace

BOOL TextOut(HDC hdc, int X, int Y, const char* Text, int Count) {
  DC_OR(0);
  TApiScope scope;
  return TextOutImpl(dc, X, Y, 0, nullptr, AnsiToWide(AnsiSpan(Text, Count)), "TextOut");
}
BOOL TextOutW(HDC hdc, int X, int Y, const char16_t* Text, int Count) {
  DC_OR(0);
  TApiScope scope;
  return TextOutImpl(dc, X, Y, 0, nullptr, WideSpan(Text, Count), "TextOutW");
}
BOOL ExtTextOut(HDC hdc, int X, int Y, UINT Options, const TRect* R, const char* Text, UINT Count,
                const int*) {
  DC_OR(0);
  TApiScope scope;
  return TextOutImpl(dc, X, Y, Options, R, AnsiToWide(AnsiSpan(Text, static_cast<int>(Count))), "ExtTextOut");
}
BOOL ExtTextOutW(HDC hdc, int X, int Y, UINT Options, const TRect* R, const char16_t* Text,
                 UINT Count, const int*) {
  DC_OR(0);
  TApiScope scope;
  return TextOutImpl(dc, X, Y, Options, R, WideSpan(Text, static_cast<int>(Count)), "ExtTextOutW");
}

BOOL GetTextExtentPoint32(HDC hdc, const char* Text, int Count, TSize* Size) {
  DC_OR(0);
  if (!Size) return 0;
  *Size = {TextWidth(dc, AnsiToWide(AnsiSpan(Text, Count))), MetricsOf(dc).Height()};
  return 1;
}
BOOL GetTextExtentPoint32W(HDC hdc, const char16_t* Text, int Count, TSize* Size) {
  DC_OR(0);
  if (!Size) return 0;
  *Size = {TextWidth(dc, WideSpan(Text, Count)), MetricsOf(dc).Height()};
  return 1;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
  DC_OR(0);
  if (!tm) return 0;
  TMetrics m = MetricsOf(dc);
  TGdiObject* f = FontOf(dc);
  *tm = TEXTMETRIC{};
  tm->tmHeight = m.Height();
  tm->tmAscent = m.Ascent;
  tm->tmDescent = m.Descent;
  tm->tmAveCharWidth = m.AveWidth;
  tm->tmMaxCharWidth = m.MaxWidth;
  tm->tmWeight = f->Font.lfWeight;
  tm->tmItalic = f->Font.lfItalic;
  tm->tmUnderlined = f->Font.lfUnderline;
  tm->tmStruckOut = f->Font.lfStrikeOut;
  tm->tmCharSet = f->Font.lfCharSet;
  tm->tmPitchAndFamily = f->Font.lfPitchAndFamily;
  int em = f->Font.lfHeight < 0 ? -f->Font.lfHeight : 0;
  // Known only for fonts given by em size: with a height of -11 and a line of 13 it is 13 - 11 =
  // 2. For other fonts 0 is reported.
  tm->tmInternalLeading = em ? std::max(0, m.Height() - em) : 0;
  return 1;
}

int GetTextFace(HDC hdc, int Count, char* Face) {
  DC_OR(0);
  TGdiObject* f = FontOf(dc);
  int n = static_cast<int>(std::strlen(f->Font.lfFaceName));
  // A null buffer asks for the size needed, terminator included. The name is the one the font was
  // created with, not the family that stands in for it.
  if (!Face) return n + 1;
  if (Count <= 0) return 0;
  int c = std::min(n, Count - 1);
  std::memcpy(Face, f->Font.lfFaceName, static_cast<std::size_t>(c));
  Face[c] = 0;
  return c;
}

// ---------------------------------------------------------- block transfers

namespace {

// Combines destination, source and pattern bit by bit, with red, green and blue in one number. The
// complements also set the top byte, so the caller masks the result: NOTSRCCOPY of 0xFF0000 is
// 0x00FFFF after that. An unknown code copies the source.
uint32_t Rop3(DWORD rop, uint32_t d, uint32_t s, uint32_t p) {
  switch (rop) {
    case SRCCOPY: return s;
    case SRCPAINT: return s | d;
    case SRCAND: return s & d;
    case SRCINVERT: return s ^ d;
    case SRCERASE: return s & ~d;
    case NOTSRCCOPY: return ~s;
    case NOTSRCERASE: return ~(s | d);
    case MERGECOPY: return p & s;
    case MERGEPAINT: return ~s | d;
    case PATCOPY: return p;
    case PATPAINT: return p | ~s | d;
    case PATINVERT: return p ^ d;
    case DSTINVERT: return ~d;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: return s;
  }
}

// The listed codes work without a source DC, and PatBlt passes none. Every other code, unknown
// ones included, needs a valid source, or Blt returns 0 before logging or painting.
bool RopUsesSource(DWORD rop) {
  return !(rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS);
}

BOOL Blt(const char* op, HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc,
         int WSrc, int HSrc, DWORD Rop) {
  GDI_LOCK;
  TDeviceContext* dd = DC(Dest);
  if (!dd) return 0;
  TApiScope scope;
  TDeviceContext* sd = RopUsesSource(Rop) ? DC(Src) : nullptr;
  if (RopUsesSource(Rop) && !sd) return 0;
  TRect dr = ToDevice(dd, TRect{X, Y, X + Width, Y + Height});
  TRect sr = sd ? ToDevice(sd, TRect{XSrc, YSrc, XSrc + WSrc, YSrc + HSrc}) : TRect{};
  if (Recording(dd)) {
    auto c = Call(dd, op);
    c.Rect = dr;
    c.SrcRect = sr;
    c.Flags = Rop;
    c.Color = BrushColor(dd->St.Brush);
    dd->Recorder->Add(std::move(c));
  }
  // The call is already logged here, so a recording DC or an empty size ends with success and no
  // pixels.
  if (!dd->Target || Width == 0 || Height == 0) return 1;
  if (sd && !sd->Target) return 1;
  TRegion area = DrawableArea(dd);
  TRect target = dr;
  if (target.Right < target.Left) std::swap(target.Left, target.Right);
  if (target.Bottom < target.Top) std::swap(target.Top, target.Bottom);
  OffsetRect(&target, dd->DeviceOrigin.X, dd->DeviceOrigin.Y);
  area.Intersect(target);
  TSurface* ds = dd->Target;
  TSurface* ss = sd ? sd->Target : nullptr;
  // A copy of the source when it is the destination itself.
  std::vector<uint32_t> srcCopy;
  int sw = 0, sh = 0;
  if (ss) {
    cairo_surface_flush(ss->S);
    sw = ss->W;
    sh = ss->H;
    srcCopy.resize(static_cast<std::size_t>(sw) * sh);
    // The source is copied before the first write, so a blit within one surface, such as
    // scrolling, reads the old pixels even where the two areas overlap.
    for (int y = 0; y < sh; ++y) std::memcpy(&srcCopy[static_cast<std::size_t>(y) * sw], ss->Row(y), sw * 4u);
  }
  uint32_t pat = BrushColor(dd->St.Brush);
  // BrushColor returns a COLORREF; Argb puts its bytes in pixel order, so the pattern can be
  // combined with source and destination pixels.
  pat = Argb(pat) & 0xFFFFFF;
  cairo_surface_flush(ds->S);
  int sxOrigin = sr.Left + (sd ? sd->DeviceOrigin.X : 0);
  int syOrigin = sr.Top + (sd ? sd->DeviceOrigin.Y : 0);
  for (const TRect& a : area.Rects())
    for (int y = a.Top; y < a.Bottom; ++y) {
      uint32_t* row = ds->Row(y);
      for (int x = a.Left; x < a.Right; ++x) {
        uint32_t s = 0;
        if (ss) {
          // Nearest source pixel (mirrored when a width or height is negative).
          long dx = x - (dr.Left + dd->DeviceOrigin.X);
          long dy = y - (dr.Top + dd->DeviceOrigin.Y);
          // Maps a destination column to a source column in whole numbers: stretching 4 pixels to
          // 8, column 5 reads 5 * 4 / 8 = 2. Equal sizes skip the division.
          long sx = sxOrigin + (WSrc == Width ? dx : dx * WSrc / Width);
          long sy = syOrigin + (HSrc == Height ? dy : dy * HSrc / Height);
          if (Width < 0) sx = sxOrigin + (dx + 1) * WSrc / Width - 1;
          if (Height < 0) sy = syOrigin + (dy + 1) * HSrc / Height - 1;
          // Where the source has no pixel the destination keeps its own.
          if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
          uint32_t sp = srcCopy[static_cast<std::size_t>(sy) * sw + sx] & 0xFFFFFF;
          if (ss->Mono && !ds->Mono) {
            // 1 bits take the destination's background colour, 0 bits its text colour.
            sp = (sp ? Argb(dd->St.BkColor) : Argb(dd->St.TextColor)) & 0xFFFFFF;
          } else if (!ss->Mono && ds->Mono) {
            // From colour to monochrome the source DC's background colour decides: pixels that
            // match it turn white, all others black. This is the usual way to make a mask, so set
            // the background colour of the source DC first.
            sp = (FromArgb(sp | 0xFF000000u) == sd->St.BkColor) ? 0xFFFFFF : 0;
          }
          s = sp;
        }
        uint32_t d = row[x] & 0xFFFFFF;
        uint32_t v = Rop3(Rop, d, s, pat) & 0xFFFFFF;
        // A monochrome destination stays at two values: any result other than zero becomes white.
        if (ds->Mono) v = v ? 0xFFFFFF : 0;
        row[x] = 0xFF000000u | v;
      }
    }
  cairo_surface_mark_dirty(ds->S);
  return 1;
}

}  // namespace

BOOL BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, DWORD Rop) {
  return Blt("BitBlt", Dest, X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, Rop);
}
BOOL StretchBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc,
                int WidthSrc, int HeightSrc, DWORD Rop) {
  return Blt("StretchBlt", Dest, X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop);
}
BOOL PatBlt(HDC hdc, int X, int Y, int Width, int Height, DWORD Rop) {
  return Blt("PatBlt", hdc, X, Y, Width, Height, 0, 0, 0, 0, 0, Rop);
}

namespace ui::detail {

// Blends a caller's pixel array, scaled to Width x Height, onto the DC. The colours are expected
// unmultiplied, with alpha in the top byte. StridePixels is the distance between rows in pixels,
// not bytes. ConstAlpha, from 0 to 255, fades the whole image and is logged as the entry's result.
BOOL BlendPixels(const char* Op, HDC Dest, int X, int Y, int Width, int Height, const uint32_t* Pixels,
                 int PixWidth, int PixHeight, int StridePixels, int ConstAlpha, UINT RecordFlags) {
  GDI_LOCK;
  TDeviceContext* dd = DC(Dest);
  if (!dd || !Pixels || PixWidth <= 0 || PixHeight <= 0) return 0;
  TApiScope scope;
  TRect dr = ToDevice(dd, TRect{X, Y, X + Width, Y + Height});
  if (Recording(dd)) {
    auto c = Call(dd, Op);
    c.Rect = dr;
    c.SrcRect = TRect{0, 0, PixWidth, PixHeight};
    c.Flags = RecordFlags;
    c.Result = ConstAlpha;
    dd->Recorder->Add(std::move(c));
  }
  if (!dd->Target || Width <= 0 || Height <= 0) return 1;
  TRegion area = DrawableArea(dd);
  TRect target = dr;
  OffsetRect(&target, dd->DeviceOrigin.X, dd->DeviceOrigin.Y);
  area.Intersect(target);
  TSurface* ds = dd->Target;
  cairo_surface_flush(ds->S);
  int ox = dr.Left + dd->DeviceOrigin.X, oy = dr.Top + dd->DeviceOrigin.Y;
  for (const TRect& a : area.Rects())
    for (int y = a.Top; y < a.Bottom; ++y) {
      uint32_t* row = ds->Row(y);
      // Nearest row by whole-number division. Since y stays within the target rectangle, sy lies
      // in 0..PixHeight-1; columns follow the same rule, so the array is not read outside its
      // bounds.
      long sy = static_cast<long>(y - oy) * PixHeight / Height;
      for (int x = a.Left; x < a.Right; ++x) {
        long sx = static_cast<long>(x - ox) * PixWidth / Width;
        uint32_t s = Pixels[sy * StridePixels + sx];
        // Pixel alpha and constant alpha multiply: 128 with 128 gives 128 * 128 / 255 = 64. Pixels
        // that end up at 0 are skipped and leave the destination as it was.
        uint32_t alpha = ((s >> 24) & 0xFF) * static_cast<uint32_t>(ConstAlpha) / 255;
        if (alpha == 0) continue;
        uint32_t d = row[x];
        uint32_t v = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
          // The 127 rounds the division to the nearest value. With alpha 64, source 200 over
          // destination 100 gives (12800 + 19100 + 127) / 255 = 125.
          v |= ((sc * alpha + dc * (255 - alpha) + 127) / 255) << sh;
        }
        if (ds->Mono) v = (v & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFF : 0;
        row[x] = 0xFF000000u | v;
      }
    }
  cairo_surface_mark_dirty(ds->S);
  return 1;
}

}  // namespace ui::detail

DWORD GetSysColor(int Index) {
  static const COLORREF colors[] = {
      RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
      RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
      RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
      RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
      RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
      RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
      RGB(192, 192, 192), RGB(10, 36, 106),   RGB(212, 208, 200)};
  // The table must have an entry for each index from 0 to COLOR_ENDCOLORS. Anything outside that
  // range gives 0, which is black.
  if (Index < 0 || Index > COLOR_ENDCOLORS) return 0;
  return colors[Index];
}

namespace ui {

// Gives direct access to a bitmap's pixels. The lock is held only during this call, not until
// UnlockBitmapPixels, and the pointer is good only as long as the bitmap exists. Step from row to
// row by StrideBytes. A handle that is not a bitmap returns the default TBitmapPixels.
TBitmapPixels LockBitmapPixels(HBITMAP Bitmap) {
  GDI_LOCK;
  TBitmapPixels p;
  TGdiObject* b = Obj(Bitmap, OBJ_BITMAP);
  if (!b) return p;
  cairo_surface_flush(b->Surface->S);
  p.Data = b->Surface->Row(0);
  p.Width = b->Surface->W;
  p.Height = b->Surface->H;
  p.StrideBytes = cairo_image_surface_get_stride(b->Surface->S);
  p.Monochrome = b->Surface->Mono;
  return p;
}

void UnlockBitmapPixels(HBITMAP Bitmap) {
  GDI_LOCK;
  // Needed after writing through the pointer: it tells cairo that the pixels changed behind its
  // back.
  if (TGdiObject* b = Obj(Bitmap, OBJ_BITMAP)) cairo_surface_mark_dirty(b->Surface->S);
}

// Makes all text use the one font in the given file, whatever face is asked for; an empty path
// goes back to the normal mapping. Fonts already created change too, since their cached metrics
// are dropped and measured again.
void PinFontFile(const std::string& Path) {
  GDI_LOCK;
  TTextEngine& e = Text();
  // Comes first, while the old configuration still exists, because the font map built from it must
  // go before it does. If the new file then fails, the exception leaves no font pinned rather than
  // the earlier one.
  e.Reset();
  if (e.PinnedConfig) FcConfigDestroy(e.PinnedConfig);
  e.PinnedConfig = nullptr;
  e.PinnedFamily.clear();
  if (Path.empty()) return;
  FcConfig* cfg = FcConfigCreate();
  if (!FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(Path.c_str()))) {
    FcConfigDestroy(cfg);
    throw EOSError("Cannot use the font file " + Path, 2);
  }
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  // The empty pattern matches all fonts of a configuration that holds only this file, so the first
  // result names the family to pin.
  FcFontSet* fs = FcFontList(cfg, pat, os);
  std::string family;
  if (fs && fs->nfont > 0) {
    FcChar8* fam = nullptr;
    if (FcPatternGetString(fs->fonts[0], FC_FAMILY, 0, &fam) == FcResultMatch)
      family = reinterpret_cast<const char*>(fam);
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  if (family.empty()) {
    FcConfigDestroy(cfg);
    throw EOSError("Cannot use the font file " + Path, 2);
  }
  // Stored only now that the file has proved usable; on both failing paths above cfg was destroyed
  // and never reached the text engine.
  e.PinnedConfig = cfg;
  e.PinnedFamily = family;
}

int MissingGlyphCount(HDC hdc, std::u16string_view Text) {
  DC_OR(0);
  TGdiObject* f = FontOf(dc);
  // Control characters (line breaks, tabs) are laid out, never drawn.
  std::u16string shown;
  for (char16_t c : Text)
    if (c >= 0x20) shown += c;
  // A recording DC has no real glyphs to miss, so it reports 0 without touching pango.
  if (dc->Synthetic || shown.empty()) return 0;
  PangoLayout* l = MakeLayout(f, WideToUtf8(shown));
  const int missing = pango_layout_get_unknown_glyphs_count(l);
  g_object_unref(l);
  return missing;
}

std::string MapFontFace(const std::string& FaceName) {
  GDI_LOCK;
  return FamilyFor(FaceName);
}

// Counts contexts and all objects that are not stock, so a test can compare the number before and
// after to find leaks. A memory DC adds two, itself and its 1 x 1 bitmap.
int GdiObjectCount() {
  GDI_LOCK;
  int n = static_cast<int>(T().DCs.size());
  for (auto& [h, o] : T().Objects)
    if (!o->Stock) ++n;
  return n;
}

}  // namespace ui
