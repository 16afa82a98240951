#include "tools/app_pictures/pictures.h"

#include "tools/app_pictures/form_pictures.h"

#include <cairo.h>
#include <jpeglib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>
#include <stdexcept>

namespace app_pictures {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A cairo image surface with its context, freed together: opaque, or with
// an alpha channel (starting transparent) for the images of a list.
class TCanvas {
 public:
  TCanvas(int W, int H, bool Alpha = false)
      : FSurface(cairo_image_surface_create(Alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, W, H)),
        FCr(cairo_create(FSurface)),
        FW(W),
        FH(H) {}
  ~TCanvas() {
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  cairo_t* Cr() const { return FCr; }

  // The picture as a JPEG of high quality (libjpeg's public interface).
  std::vector<uint8_t> Jpeg(int Quality = 92) const {
    cairo_surface_flush(FSurface);
    const unsigned char* data = cairo_image_surface_get_data(FSurface);
    const int stride = cairo_image_surface_get_stride(FSurface);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(FW);
    c.image_height = static_cast<JDIMENSION>(FH);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, Quality, TRUE);
    // Full colour resolution: thin lines and small text keep their colour.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(FW) * 3);
    while (c.next_scanline < c.image_height) {
      const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(c.next_scanline) * stride);
      for (int x = 0; x < FW; ++x) {
        row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(px[x] >> 16);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(px[x] >> 8);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(px[x]);
      }
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
  }

  // The pixels with straight alpha (cairo keeps them premultiplied).
  TImagePixels Pixels() const {
    cairo_surface_flush(FSurface);
    const unsigned char* data = cairo_image_surface_get_data(FSurface);
    const int stride = cairo_image_surface_get_stride(FSurface);
    TImagePixels out;
    out.reserve(static_cast<size_t>(FW) * FH);
    for (int y = 0; y < FH; ++y) {
      const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < FW; ++x) {
        const uint32_t c = px[x], a = c >> 24;
        if (a == 0) {
          out.push_back(0);
          continue;
        }
        auto channel = [&](int Shift) { return std::min<uint32_t>(255, ((c >> Shift & 255) * 255 + a / 2) / a); };
        out.push_back(a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0));
      }
    }
    return out;
  }

 private:
  cairo_surface_t* FSurface;
  cairo_t* FCr;
  int FW, FH;
};

void Rgb(cairo_t* Cr, unsigned Hex, double Alpha = 1) {
  cairo_set_source_rgba(Cr, (Hex >> 16 & 255) / 255.0, (Hex >> 8 & 255) / 255.0, (Hex & 255) / 255.0, Alpha);
}

void Stop(cairo_pattern_t* P, double At, unsigned Hex) {
  cairo_pattern_add_color_stop_rgb(P, At, (Hex >> 16 & 255) / 255.0, (Hex >> 8 & 255) / 255.0, (Hex & 255) / 255.0);
}

// A background from one colour at the top to another at the bottom.
void VerticalGradient(cairo_t* Cr, int H, unsigned Top, unsigned Bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, H);
  for (auto [at, c] : {std::pair{0.0, Top}, std::pair{1.0, Bottom}})
    Stop(p, at, c);
  cairo_set_source(Cr, p);
  cairo_paint(Cr);
  cairo_pattern_destroy(p);
}

// Text in the given pango font ("DejaVu Sans Bold 20"), centred on (X, Y),
// or starting at X when not Centred.
void Text(cairo_t* Cr, const char* Utf8, const char* Font, double X, double Y, unsigned Colour, double Alpha = 1,
          double Spacing = 0, bool Centred = true) {
  PangoLayout* layout = pango_cairo_create_layout(Cr);
  PangoFontDescription* font = pango_font_description_from_string(Font);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, Utf8, -1);
  if (Spacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(Spacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  Rgb(Cr, Colour, Alpha);
  cairo_move_to(Cr, Centred ? X - w / 2.0 : X, Y - h / 2.0);
  pango_cairo_show_layout(Cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// A ball lit from the upper left, from Light to Dark at its rim; the
// circle stays the current path.
void Ball(cairo_t* Cr, double X, double Y, double R, unsigned Light, unsigned Dark) {
  cairo_arc(Cr, X, Y, R, 0, 2 * kPi);
  cairo_pattern_t* shade = cairo_pattern_create_radial(X - R * 0.35, Y - R * 0.4, R * 0.1, X, Y, R);
  for (auto [at, c] : {std::pair{0.0, Light}, std::pair{1.0, Dark}})
    Stop(shade, at, c);
  cairo_set_source(Cr, shade);
  cairo_fill_preserve(Cr);
  cairo_pattern_destroy(shade);
}

// A football: a shaded white ball with a black pentagon in the middle and
// the edges of the five around it.
void Football(cairo_t* Cr, double X, double Y, double R) {
  cairo_save(Cr);
  // Shadow on the grass.
  cairo_save(Cr);
  cairo_translate(Cr, X + R * 0.25, Y + R * 1.02);
  cairo_scale(Cr, 1, 0.28);
  cairo_arc(Cr, 0, 0, R * 0.9, 0, 2 * kPi);
  cairo_restore(Cr);
  Rgb(Cr, 0x000000, 0.28);
  cairo_fill(Cr);
  Ball(Cr, X, Y, R, 0xffffff, 0xb8bdc2);
  cairo_clip(Cr);
  auto pentagon = [&](double Cx, double Cy, double Size, double Turn) {
    for (int i = 0; i < 5; ++i) {
      const double a = Turn + i * 2 * kPi / 5;
      const double px = Cx + Size * std::sin(a), py = Cy - Size * std::cos(a);
      if (i == 0) cairo_move_to(Cr, px, py);
      else cairo_line_to(Cr, px, py);
    }
    cairo_close_path(Cr);
  };
  Rgb(Cr, 0x1b1b1b);
  pentagon(X, Y, R * 0.36, 0);
  cairo_fill(Cr);
  cairo_set_line_width(Cr, R * 0.05);
  for (int i = 0; i < 5; ++i) {
    const double a = i * 2 * kPi / 5;
    // The seam from the middle pentagon's corner to the outer one.
    const double cx = X + R * 0.36 * std::sin(a), cy = Y - R * 0.36 * std::cos(a);
    const double ox = X + R * 0.62 * std::sin(a), oy = Y - R * 0.62 * std::cos(a);
    cairo_move_to(Cr, cx, cy);
    cairo_line_to(Cr, ox, oy);
    cairo_stroke(Cr);
    pentagon(X + R * 0.98 * std::sin(a), Y - R * 0.98 * std::cos(a), R * 0.36, a + kPi);
    cairo_fill(Cr);
  }
  cairo_restore(Cr);
  // Rim.
  cairo_arc(Cr, X, Y, R, 0, 2 * kPi);
  Rgb(Cr, 0x404040, 0.6);
  cairo_set_line_width(Cr, 1);
  cairo_stroke(Cr);
}

// A hockey puck seen from the side, and a stick.
void HockeyPuck(cairo_t* Cr, double X, double Y, double R) {
  cairo_save(Cr);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  Rgb(Cr, 0x7a4a1c);
  cairo_set_line_width(Cr, R * 0.32);
  cairo_move_to(Cr, X + R * 0.9, Y - R * 1.3);
  cairo_line_to(Cr, X - R * 0.2, Y + R * 0.55);
  cairo_stroke(Cr);
  Rgb(Cr, 0x2d2d2d);
  cairo_set_line_width(Cr, R * 0.42);
  cairo_move_to(Cr, X - R * 0.2, Y + R * 0.55);
  cairo_line_to(Cr, X - R * 1.05, Y + R * 0.62);
  cairo_stroke(Cr);
  cairo_translate(Cr, X + R * 0.55, Y + R * 0.55);
  cairo_scale(Cr, 1, 0.42);
  cairo_arc(Cr, 0, 0, R * 0.5, 0, 2 * kPi);
  cairo_restore(Cr);
  Rgb(Cr, 0x111111);
  cairo_fill(Cr);
}

// A basketball: orange with its black seams.
void Basketball(cairo_t* Cr, double X, double Y, double R) {
  cairo_save(Cr);
  Ball(Cr, X, Y, R, 0xffa84d, 0xcc5c0f);
  cairo_clip_preserve(Cr);
  Rgb(Cr, 0x2a1606);
  cairo_set_line_width(Cr, std::max(1.0, R * 0.08));
  cairo_stroke(Cr);
  cairo_move_to(Cr, X - R, Y);
  cairo_line_to(Cr, X + R, Y);
  cairo_move_to(Cr, X, Y - R);
  cairo_line_to(Cr, X, Y + R);
  cairo_stroke(Cr);
  cairo_arc(Cr, X - R * 1.35, Y, R * 0.95, -kPi / 2, kPi / 2);
  cairo_stroke(Cr);
  cairo_arc(Cr, X + R * 1.35, Y, R * 0.95, kPi / 2, 3 * kPi / 2);
  cairo_stroke(Cr);
  cairo_restore(Cr);
}

// The splash window's left strip: a mown pitch at dusk, its lines, the
// ball and the program's name.
std::vector<uint8_t> SplashStrip(int W, int H) {
  TCanvas c(W, H);
  cairo_t* cr = c.Cr();
  VerticalGradient(cr, H, 0x0d381f, 0x1a7333);
  // Mowing stripes.
  for (int i = 0; i * 34 < H; i += 2) {
    cairo_rectangle(cr, 0, i * 34, W, 34);
    Rgb(cr, 0xffffff, 0.045);
    cairo_fill(cr);
  }
  // The halfway line and the centre circle, seen from the side line.
  Rgb(cr, 0xffffff, 0.55);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 0, H * 0.43);
  cairo_line_to(cr, W, H * 0.43);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, W / 2.0, H * 0.43);
  cairo_scale(cr, 1, 0.45);
  cairo_arc(cr, 0, 0, W * 0.36, 0, 2 * kPi);
  cairo_restore(cr);
  cairo_stroke(cr);
  // Floodlight glow at the top.
  cairo_pattern_t* glow = cairo_pattern_create_radial(W * 0.8, -10, 5, W * 0.8, -10, H * 0.55);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 0.85, 0.45);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 0.85, 0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  Football(cr, W / 2.0, H * 0.25, 36);
  // The name, and what the program is about.
  Text(cr, "VELTO", "DejaVu Sans Bold 31", W / 2.0 + 1.5, H * 0.66 + 2, 0x000000, 0.35, 3);
  Text(cr, "VELTO", "DejaVu Sans Bold 31", W / 2.0, H * 0.66, 0xffffff, 1, 3);
  Rgb(cr, 0xf2c230);
  cairo_rectangle(cr, W * 0.2, H * 0.66 + 26, W * 0.6, 3);
  cairo_fill(cr);
  Text(cr, "výsledky · tabulky · články", "DejaVu Sans 9", W / 2.0, H * 0.66 + 44, 0xe8f3ea);
  HockeyPuck(cr, W * 0.34, H * 0.88, 12);
  Basketball(cr, W * 0.68, H * 0.88, 13);
  return JpegPictureData(c.Jpeg());
}

// The banner under the splash window's text: three sports on a light band.
// Only its left part shows (the window ends 355 pixels in).
std::vector<uint8_t> SplashBanner(int W, int H) {
  TCanvas c(W, H);
  cairo_t* cr = c.Cr();
  VerticalGradient(cr, H, 0xf5faf5, 0xd6e8d9);
  Rgb(cr, 0x1d6b34);
  cairo_rectangle(cr, 0, 0, W, 3);
  cairo_fill(cr);
  struct Item {
    void (*Icon)(cairo_t*, double, double, double);
    const char* Name;
  } items[] = {{Football, "Fotbal"}, {HockeyPuck, "Hokej"}, {Basketball, "Basketbal"}};
  for (int i = 0; i < 3; ++i) {
    const double x = 22 + 112 * i;
    items[i].Icon(cr, x, H / 2.0 + 1, 13);
    Text(cr, items[i].Name, "DejaVu Sans Bold 10", x + 20, H / 2.0 + 1, 0x1d4f2a, 1, 0, false);
  }
  return JpegPictureData(c.Jpeg());
}

// A rectangle with rounded corners as the current path.
void RoundedRect(cairo_t* Cr, double X, double Y, double W, double H, double R) {
  cairo_new_sub_path(Cr);
  cairo_arc(Cr, X + W - R, Y + R, R, -kPi / 2, 0);
  cairo_arc(Cr, X + W - R, Y + H - R, R, 0, kPi / 2);
  cairo_arc(Cr, X + R, Y + H - R, R, kPi / 2, kPi);
  cairo_arc(Cr, X + R, Y + R, R, kPi, 3 * kPi / 2);
  cairo_close_path(Cr);
}

// A filled rectangle.
void Box(cairo_t* Cr, double X, double Y, double W, double H, unsigned Colour) {
  cairo_rectangle(Cr, X, Y, W, H);
  Rgb(Cr, Colour);
  cairo_fill(Cr);
}

// Tool-bar icon: the list of articles, a page of a newspaper with its
// headline and lines of text.
TImagePixels ArticlesIcon(int W, int H) {
  TCanvas c(W, H, true);
  cairo_t* cr = c.Cr();
  const double s = W / 24.0;
  cairo_scale(cr, s, s);
  // A second page behind, then the front page with a folded corner.
  RoundedRect(cr, 6.5, 2.5, 15, 19, 1);
  Rgb(cr, 0xdfe6ee);
  cairo_fill_preserve(cr);
  Rgb(cr, 0x6b7b8c);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_move_to(cr, 2.5, 4.5);
  cairo_line_to(cr, 14.5, 4.5);
  cairo_line_to(cr, 18.5, 8.5);
  cairo_line_to(cr, 18.5, 22.5);
  cairo_line_to(cr, 2.5, 22.5);
  cairo_close_path(cr);
  Rgb(cr, 0xffffff);
  cairo_fill_preserve(cr);
  Rgb(cr, 0x4a5968);
  cairo_stroke(cr);
  cairo_move_to(cr, 14.5, 4.5);
  cairo_line_to(cr, 14.5, 8.5);
  cairo_line_to(cr, 18.5, 8.5);
  Rgb(cr, 0x4a5968);
  cairo_stroke(cr);
  // Headline, a picture and the lines of text.
  Box(cr, 4.5, 7, 8.5, 2.5, 0x1f5fa8);
  Box(cr, 4.5, 11, 5, 4, 0x3c9a4e);
  Rgb(cr, 0x8a96a3);
  for (double y : {11.5, 13.5, 15.5})
    cairo_rectangle(cr, 11, y, 5.5, 1);
  for (double y : {17.5, 19.5})
    cairo_rectangle(cr, 4.5, y, 12, 1);
  cairo_fill(cr);
  return c.Pixels();
}

// Tool-bar icon: the football results, a ball on a patch of pitch.
TImagePixels ResultsIcon(int W, int H) {
  TCanvas c(W, H, true);
  cairo_t* cr = c.Cr();
  const double s = W / 24.0;
  cairo_scale(cr, s, s);
  RoundedRect(cr, 1.5, 4.5, 21, 15, 2);
  cairo_pattern_t* grass = cairo_pattern_create_linear(0, 4, 0, 20);
  Stop(grass, 0, 0x3fae5a);
  Stop(grass, 1, 0x1d7a36);
  cairo_set_source(cr, grass);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(grass);
  Rgb(cr, 0x14562a);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Rgb(cr, 0xffffff, 0.8);
  cairo_set_line_width(cr, 0.8);
  cairo_move_to(cr, 12, 5);
  cairo_line_to(cr, 12, 19);
  cairo_stroke(cr);
  cairo_arc(cr, 12, 12, 3.2, 0, 2 * kPi);
  cairo_stroke(cr);
  cairo_rectangle(cr, 2, 8.5, 3, 7);
  cairo_rectangle(cr, 19, 8.5, 3, 7);
  cairo_stroke(cr);
  Football(cr, 15.5, 14.5, 5.6);
  return c.Pixels();
}

// A league's badge: a shield in the colours of the league's country with
// a ball in its corner.
TImagePixels Badge(int W, int H, void (*Flag)(cairo_t*)) {
  TCanvas c(W, H, true);
  cairo_t* cr = c.Cr();
  const double s = W / 32.0;
  cairo_scale(cr, s, s);
  auto shield = [&] {
    cairo_move_to(cr, 4, 3);
    cairo_line_to(cr, 26, 3);
    cairo_curve_to(cr, 26, 15, 25, 23, 15, 29.5);
    cairo_curve_to(cr, 5, 23, 4, 15, 4, 3);
    cairo_close_path(cr);
  };
  // Its shadow, the colours, a light from above and the rim.
  cairo_save(cr);
  cairo_translate(cr, 1.2, 1.2);
  shield();
  Rgb(cr, 0x000000, 0.35);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_save(cr);
  shield();
  cairo_clip(cr);
  Flag(cr);
  cairo_pattern_t* light = cairo_pattern_create_linear(0, 3, 0, 30);
  cairo_pattern_add_color_stop_rgba(light, 0, 1, 1, 1, 0.35);
  cairo_pattern_add_color_stop_rgba(light, 0.5, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(light, 1, 0, 0, 0, 0.18);
  cairo_set_source(cr, light);
  cairo_paint(cr);
  cairo_pattern_destroy(light);
  cairo_restore(cr);
  shield();
  Rgb(cr, 0x2b2b2b);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  Football(cr, 24.5, 24, 6);
  return c.Pixels();
}

// Flags filling the shield's box (x 4..26, y 3..30).
void CzechFlag(cairo_t* Cr) {
  Box(Cr, 0, 0, 32, 16.5, 0xffffff);
  Box(Cr, 0, 16.5, 32, 16, 0xd7141a);
  cairo_move_to(Cr, 4, 3);
  cairo_line_to(Cr, 16, 16.5);
  cairo_line_to(Cr, 4, 30);
  cairo_close_path(Cr);
  Rgb(Cr, 0x11457e);
  cairo_fill(Cr);
}

void AustrianFlag(cairo_t* Cr) {
  Rgb(Cr, 0xc8102e);
  cairo_paint(Cr);
  Box(Cr, 0, 12, 32, 9, 0xffffff);
}

void SwissFlag(cairo_t* Cr) {
  Rgb(Cr, 0xd52b1e);
  cairo_paint(Cr);
  Rgb(Cr, 0xffffff);
  cairo_rectangle(Cr, 12.5, 7, 5, 15);
  cairo_rectangle(Cr, 7.5, 12, 15, 5);
  cairo_fill(Cr);
}

void FrenchFlag(cairo_t* Cr) {
  Box(Cr, 0, 0, 11.5, 32, 0x0055a4);
  Box(Cr, 11.5, 0, 7.5, 32, 0xffffff);
  Box(Cr, 19, 0, 13, 32, 0xef4135);
}

std::vector<uint8_t> ToolBarImages(int W, int H) {
  return ImageListData(W, H, {ArticlesIcon(W, H), ResultsIcon(W, H)});
}

std::vector<uint8_t> LeagueBadges(int W, int H) {
  return ImageListData(W, H, {Badge(W, H, CzechFlag), Badge(W, H, AustrianFlag), Badge(W, H, SwissFlag),
                              Badge(W, H, FrenchFlag)});
}

// The small picture on the tool bar that opens a site of sports results:
// a ball and "výsledky" on a green button, on the bar's grey.
std::vector<uint8_t> ResultsSiteButton(int W, int H) {
  TCanvas c(W, H);
  cairo_t* cr = c.Cr();
  Rgb(cr, 0xd4d0c8);
  cairo_paint(cr);
  RoundedRect(cr, 0.5, 0.5, W - 1, H - 1, 5);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, H);
  Stop(p, 0, 0x39a957);
  Stop(p, 0.5, 0x1f8a3c);
  Stop(p, 1, 0x11602a);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  Rgb(cr, 0x0b4a1f);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Football(cr, 14, H / 2.0 - 0.5, 9);
  Text(cr, "výsledky", "DejaVu Sans Bold 8", 56, H / 2.0 - 5, 0xffffff);
  Text(cr, "na webu", "DejaVu Sans 7", 56, H / 2.0 + 6, 0xf2d35c);
  return JpegPictureData(c.Jpeg(95));
}

// The update wizard's side picture: new files coming down onto the
// program's pitch.
std::vector<uint8_t> UpgradeWizardPicture(int W, int H) {
  TCanvas c(W, H);
  cairo_t* cr = c.Cr();
  VerticalGradient(cr, H, 0x0b2240, 0x1a7333);
  // The files: three sheets, the front one with lines of text.
  for (int i = 2; i >= 0; --i) {
    const double x = W * 0.28 + i * 7, y = H * 0.12 + i * 6;
    cairo_rectangle(cr, x, y, W * 0.42, H * 0.26);
    Rgb(cr, i == 0 ? 0xffffff : 0xc9d6e8);
    cairo_fill_preserve(cr);
    Rgb(cr, 0x5a6b85);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  Rgb(cr, 0x9aa8bd);
  for (int l = 0; l < 5; ++l) {
    cairo_rectangle(cr, W * 0.33, H * 0.16 + l * 9, W * 0.3 - (l % 2) * 8, 2);
    cairo_fill(cr);
  }
  // The arrow down.
  const double cx = W / 2.0, top = H * 0.43;
  cairo_move_to(cr, cx - 9, top);
  cairo_line_to(cr, cx + 9, top);
  cairo_line_to(cr, cx + 9, top + 26);
  cairo_line_to(cr, cx + 21, top + 26);
  cairo_line_to(cr, cx, top + 50);
  cairo_line_to(cr, cx - 21, top + 26);
  cairo_line_to(cr, cx - 9, top + 26);
  cairo_close_path(cr);
  Rgb(cr, 0xf2c230);
  cairo_fill(cr);
  Football(cr, cx, H * 0.80, 18);
  Text(cr, "VELTO", "DejaVu Sans Bold 15", cx, H * 0.93, 0xffffff, 1, 2);
  return JpegPictureData(c.Jpeg());
}

}  // namespace

const std::vector<TPicture>& Pictures() {
  static const std::vector<TPicture> p{
      {"splash_screen.form", "JvImage2", "Picture.Data", 185, 425, SplashStrip},
      {"splash_screen.form", "JvImage1", "Picture.Data", 417, 57, SplashBanner},
      {"main_window.form", "ImageList1", "Bitmap", 24, 24, ToolBarImages},
      {"main_window.form", "JvImageList1", "Bitmap", 32, 32, LeagueBadges},
      {"main_window.form", "JvImage1", "Picture.Data", 88, 31, ResultsSiteButton},
      {"main_window.form", "auAutoUpgrader1", "Wizard.Pic118x218.Data", 118, 218, UpgradeWizardPicture},
  };
  return p;
}

}  // namespace app_pictures
