/*
 * Draws bitmaps with one colour left out and turns bitmaps into complete BMP file images. Drawing
 * ends in the stretching routine; the other two supply a size or a full source rectangle. For the
 * conversion, ReadPixels copies the bitmap into a top-down RGB image, the chosen depth or
 * reduction method yields a palette and pixel indexes where needed, and WriteBmp lays out headers,
 * table and rows. The bytes are complete before a stream is created, so a failed conversion leaves
 * no partial result.
 */
#include "controls/base/jv_bitmap_helpers.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "controls/base/jv_resources.h"
#include "platform/rtl/little_endian.h"

Integer DefaultReductionMethod = rmMedianCut;

// Multiplies depth by planes because a display may spread a pixel over several planes: 1 bit on 4
// planes gives pf4bit.
TPixelFormat ScreenPixelFormat() {
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  const int bits = GetDeviceCaps(ic, BITSPIXEL) * GetDeviceCaps(ic, PLANES);
  DeleteDC(ic);
  switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfDevice;
  }
}

TPixelFormat GetBitmapPixelFormat(HBITMAP Bitmap) {
  const ui::TBitmapPixels p = ui::LockBitmapPixels(Bitmap);
  return p.Monochrome ? pf1bit : pf32bit;
}

// With a key colour, the destination is drawn in two passes. For a key pixel the mask is white, so
// AND keeps the destination and OR adds black, leaving it unchanged. For an image pixel the mask
// is black, so AND clears the destination and OR puts the image colour in.
void StretchBitmapRectTransparent(TCanvas* Dest, Integer X, Integer Y, Integer W, Integer H, const TRect& SrcRect,
                                  HBITMAP Bitmap, TColor TransparentColor) {
  HDC dest = Dest->GetHandle();
  HDC src = CreateCompatibleDC(dest);
  HGDIOBJ oldSrc = SelectObject(src, Bitmap);
  const Integer sw = SrcRect.Width(), sh = SrcRect.Height();
  if (TransparentColor == clNone) {
    StretchBlt(dest, X, Y, W, H, src, SrcRect.Left, SrcRect.Top, sw, sh, SRCCOPY);
  } else {
    COLORREF key;
    if (TransparentColor == clDefault) {
      const ui::TBitmapPixels p = ui::LockBitmapPixels(Bitmap);
      // Taken from the bottom-left of the whole bitmap, even when SrcRect covers another part.
      key = GetPixel(src, 0, p.Height - 1);
    } else {
      key = ColorToRGB(TransparentColor);
    }
    // A monochrome mask: 1 where the source has the key colour.
    HDC maskDC = CreateCompatibleDC(dest);
    HBITMAP mask = CreateBitmap(sw, sh, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(maskDC, mask);
    // A colour-to-monochrome copy turns pixels equal to the source's background colour into 1 and
    // the rest into 0, so the key must be set before the BitBlt.
    const COLORREF oldBk = SetBkColor(src, key);
    BitBlt(maskDC, 0, 0, sw, sh, src, SrcRect.Left, SrcRect.Top, SRCCOPY);
    SetBkColor(src, oldBk);
    // The image with the key colour blacked out, combined over a copy of the
    // destination whose image area is blacked out.
    HDC memDC = CreateCompatibleDC(dest);
    HBITMAP mem = CreateCompatibleBitmap(dest, sw, sh);
    HGDIOBJ oldMem = SelectObject(memDC, mem);
    BitBlt(memDC, 0, 0, sw, sh, src, SrcRect.Left, SrcRect.Top, SRCCOPY);
    // From monochrome to colour, 0 bits take the text colour and 1 bits the background colour.
    // White on black keeps the image and blacks out the key area; the destination below needs the
    // opposite pair.
    const COLORREF oldText = SetTextColor(memDC, RGB(255, 255, 255));
    const COLORREF oldBk2 = SetBkColor(memDC, RGB(0, 0, 0));
    BitBlt(memDC, 0, 0, sw, sh, maskDC, 0, 0, SRCAND);
    SetTextColor(memDC, oldText);
    SetBkColor(memDC, oldBk2);
    const COLORREF dText = SetTextColor(dest, RGB(0, 0, 0));
    const COLORREF dBk = SetBkColor(dest, RGB(255, 255, 255));
    StretchBlt(dest, X, Y, W, H, maskDC, 0, 0, sw, sh, SRCAND);
    SetTextColor(dest, dText);
    SetBkColor(dest, dBk);
    StretchBlt(dest, X, Y, W, H, memDC, 0, 0, sw, sh, SRCPAINT);
    // A bitmap must be deselected before it is deleted, hence the old object goes back first.
    SelectObject(memDC, oldMem);
    DeleteDC(memDC);
    DeleteObject(mem);
    SelectObject(maskDC, oldMask);
    DeleteDC(maskDC);
    DeleteObject(mask);
  }
  SelectObject(src, oldSrc);
  DeleteDC(src);
}

void DrawBitmapRectTransparent(TCanvas* Dest, Integer X, Integer Y, const TRect& SrcRect, HBITMAP Bitmap,
                               TColor TransparentColor) {
  StretchBitmapRectTransparent(Dest, X, Y, SrcRect.Width(), SrcRect.Height(), SrcRect, Bitmap, TransparentColor);
}

void DrawBitmapTransparent(TCanvas* Dest, Integer X, Integer Y, HBITMAP Bitmap, TColor TransparentColor) {
  const ui::TBitmapPixels p = ui::LockBitmapPixels(Bitmap);
  DrawBitmapRectTransparent(Dest, X, Y, Rect(0, 0, p.Width, p.Height), Bitmap, TransparentColor);
}

// ------------------------------------------------------------ BMP writer

namespace {

struct TRgb {
  Byte R = 0, G = 0, B = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// Packs a colour as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000. Histogram and MedianCut
// unpack it with matching shifts, so the layout must change in all three together.
uint32_t Key(const TRgb& c) { return (uint32_t(c.R) << 16) | (uint32_t(c.G) << 8) | c.B; }

// Px holds W * H entries, with pixel (x, y) at y * W + x. Zero sizes mark a bitmap without usable
// pixels, which BitmapToMemoryStream turns into an exception.
struct TImage {
  Integer W = 0, H = 0;
  std::vector<TRgb> Px;  // top-down
};

TImage ReadPixels(HBITMAP Bitmap) {
  TImage img;
  const ui::TBitmapPixels p = ui::LockBitmapPixels(Bitmap);
  if (!p.Data || p.Width <= 0 || p.Height <= 0) return img;
  img.W = p.Width;
  img.H = p.Height;
  img.Px.resize(static_cast<std::size_t>(img.W) * img.H);
  for (Integer y = 0; y < img.H; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const Byte*>(p.Data) + y * p.StrideBytes);
    for (Integer x = 0; x < img.W; ++x) {
      const uint32_t v = row[x];
      const uint32_t a = v >> 24;
      // Undoes premultiplied alpha with rounding: a = 128 and c = 64 give (16320 + 64) / 128 =
      // 128. Alpha 0 would divide by zero and 255 needs no change, so both return the channel as
      // stored.
      auto un = [a](uint32_t c) -> Byte {
        if (a == 0 || a == 255) return static_cast<Byte>(c);
        return static_cast<Byte>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      img.Px[static_cast<std::size_t>(y) * img.W + x] = {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF)};
    }
  }
  return img;
}

// Palette entries are written B, G, R, 0; Table holds 0 (1 bit), 2, 16 or
// 256 entries as given; Fill is the byte used for the unused entries.
std::vector<Byte> WriteBmp(const TImage& img, int Bits, const std::vector<TRgb>& Table, Integer TableSize,
                           Byte Fill, uint32_t ClrUsed, const std::vector<Byte>& Indexes) {
  // For depths up to 8 bits Indexes needs one entry per pixel, each below 2 to the power of Bits;
  // 24 and 32 bits take the colours from Px instead.
  std::vector<Byte> b;
  // Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which gives 4 units or 16
  // bytes, one of them padding.
  const uint32_t rowBytes = ((static_cast<uint32_t>(img.W) * Bits + 31) / 32) * 4;
  const uint32_t tableBytes = static_cast<uint32_t>(TableSize) * 4;
  const uint32_t offBits = 14 + 40 + tableBytes;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(img.H);
  b.reserve(offBits + imageBytes);
  b.push_back('B');
  b.push_back('M');
  AppendLE32(b, offBits + imageBytes);
  AppendLE16(b, 0);
  AppendLE16(b, 0);
  AppendLE32(b, offBits);
  AppendLE32(b, 40);
  AppendLE32(b, static_cast<uint32_t>(img.W));
  AppendLE32(b, static_cast<uint32_t>(img.H));
  AppendLE16(b, 1);
  AppendLE16(b, static_cast<uint16_t>(Bits));
  AppendLE32(b, 0);  // BI_RGB
  AppendLE32(b, imageBytes);
  AppendLE32(b, 3780);  // 96 DPI in pixels per metre
  AppendLE32(b, 3780);
  AppendLE32(b, ClrUsed);
  AppendLE32(b, 0);
  for (Integer i = 0; i < TableSize; ++i) {
    if (static_cast<std::size_t>(i) < Table.size()) {
      b.push_back(Table[i].B);
      b.push_back(Table[i].G);
      b.push_back(Table[i].R);
      b.push_back(0);
    } else {
      b.insert(b.end(), 4, Fill);
    }
  }
  for (Integer y = img.H - 1; y >= 0; --y) {
    const std::size_t rowStart = b.size();
    for (Integer x = 0; x < img.W; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * img.W + x;
      if (Bits == 24 || Bits == 32) {
        const TRgb& c = img.Px[i];
        b.push_back(c.B);
        b.push_back(c.G);
        b.push_back(c.R);
        if (Bits == 32) b.push_back(0);
      } else if (Bits == 8) {
        b.push_back(Indexes[i]);
      } else {
        // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0. A byte is appended when its first pixel arrives, and later pixels are merged into it.
        const int perByte = 8 / Bits;
        const std::size_t at = rowStart + static_cast<std::size_t>(x / perByte);
        if (at >= b.size()) b.push_back(0);
        const int shift = 8 - Bits * (x % perByte + 1);
        b[at] = static_cast<Byte>(b[at] | (Indexes[i] << shift));
      }
    }
    // Fills the row with zeros up to the size that the headers were computed from.
    b.resize(rowStart + rowBytes, 0);
  }
  return b;
}

// The square is enough for comparing; its largest value, 3 * 255 * 255 = 195075, fits an Integer.
Integer Distance(const TRgb& a, const TRgb& b) {
  const Integer dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
  return dr * dr + dg * dg + db * db;
}

// The first of equally near entries wins. Grey 128 is 49152 from black and 48387 from white, so
// white is chosen. The index is returned as a Byte, which limits the palette to 256 entries.
Byte Nearest(const std::vector<TRgb>& Pal, const TRgb& c) {
  Integer best = 0, bestD = INT32_MAX;
  for (std::size_t i = 0; i < Pal.size(); ++i) {
    const Integer d = Distance(Pal[i], c);
    if (d < bestD) {
      bestD = d;
      best = static_cast<Integer>(i);
    }
  }
  return static_cast<Byte>(best);
}

// On a tie the lower level stays: 64 is 21 away from both 43 and 85 in kLevels7 and yields index
// 1.
Byte NearestLevel(const Byte* Levels, int Count, Byte v) {
  int best = 0;
  for (int i = 1; i < Count; ++i)
    if (std::abs(Levels[i] - v) < std::abs(Levels[best] - v)) best = i;
  return static_cast<Byte>(best);
}

Byte Grey(const TRgb& c) { return static_cast<Byte>((c.R * 30 + c.G * 59 + c.B * 11) / 100); }

// Method 0: count the colours under channel masks, narrowing one mask at a
// time until they fit the table.
void Histogram(const TImage& img, std::vector<TRgb>& Pal, std::vector<Byte>& Idx) {
  Byte m1 = 255, m2 = 255, m3 = 255;
  for (;;) {
    std::unordered_map<uint32_t, Integer> seen;
    bool fits = true;
    for (const TRgb& c : img.Px) {
      const TRgb k{static_cast<Byte>(c.R & m1), static_cast<Byte>(c.G & m2), static_cast<Byte>(c.B & m3)};
      // The size is taken before the insertion, so colours are numbered 0, 1, 2 in order of first
      // use. The 257th distinct colour ends the attempt.
      if (seen.emplace(Key(k), static_cast<Integer>(seen.size())).second && seen.size() > 256) {
        fits = false;
        break;
      }
    }
    if (fits) {
      // The palette takes the masked colours, so with masks of 254 pure white is stored as 254,
      // 254, 254.
      Pal.assign(seen.size(), TRgb{});
      for (const auto& [key, i] : seen)
        Pal[static_cast<std::size_t>(i)] = {static_cast<Byte>(key >> 16), static_cast<Byte>(key >> 8),
                                            static_cast<Byte>(key)};
      Idx.resize(img.Px.size());
      for (std::size_t i = 0; i < img.Px.size(); ++i) {
        const TRgb& c = img.Px[i];
        Idx[i] = static_cast<Byte>(seen[Key({static_cast<Byte>(c.R & m1), static_cast<Byte>(c.G & m2),
                                              static_cast<Byte>(c.B & m3)})]);
      }
      return;
    }
    // Each failed attempt clears one more low bit, in the order red, blue, green. The loop must
    // end: with red down to two bits and the others to three, at most 4 * 8 * 8 = 256 colours
    // remain.
    if (m3 < m2) m2 = static_cast<Byte>(m2 << 1);
    else if (m3 <= m1) m1 = static_cast<Byte>(m1 << 1);
    else m3 = static_cast<Byte>(m3 << 1);
  }
}

// Method 1: median cut over the distinct colours (weighted by use).
void MedianCut(const TImage& img, std::vector<TRgb>& Pal, std::vector<Byte>& Idx) {
  std::map<uint32_t, Integer> counts;
  for (const TRgb& c : img.Px) ++counts[Key(c)];
  struct TEntry {
    TRgb C;
    Integer N;
  };
  std::vector<TEntry> colors;
  for (const auto& [k, n] : counts)
    colors.push_back({{static_cast<Byte>(k >> 16), static_cast<Byte>(k >> 8), static_cast<Byte>(k)}, n});
  struct TBox {
    std::size_t First, Last;  // [First, Last)
  };
  auto channel = [](const TRgb& c, int ch) { return ch == 0 ? c.R : ch == 1 ? c.G : c.B; };
  auto extent = [&](const TBox& b, int& widest) {
    Integer best = -1;
    for (int ch = 0; ch < 3; ++ch) {
      Byte lo = 255, hi = 0;
      for (std::size_t i = b.First; i < b.Last; ++i) {
        lo = std::min(lo, channel(colors[i].C, ch));
        hi = std::max(hi, channel(colors[i].C, ch));
      }
      if (hi - lo > best) {
        best = hi - lo;
        widest = ch;
      }
    }
    return best;
  };
  std::vector<TBox> boxes{{0, colors.size()}};
  while (boxes.size() < 256) {
    Integer bestExtent = -1, widest = 0;
    std::size_t pick = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // A box with one colour cannot be split. With 256 or fewer distinct colours, each ends in a
      // box of its own and the palette is exact.
      if (boxes[i].Last - boxes[i].First < 2) continue;
      int ch = 0;
      const Integer e = extent(boxes[i], ch);
      if (e > bestExtent) {
        bestExtent = e;
        widest = ch;
        pick = i;
      }
    }
    if (bestExtent < 0) break;
    TBox b = boxes[pick];
    // Sorting stays within the picked range, so the bounds of the other boxes remain valid.
    std::sort(colors.begin() + static_cast<std::ptrdiff_t>(b.First), colors.begin() + static_cast<std::ptrdiff_t>(b.Last),
              [&](const TEntry& x, const TEntry& y) { return channel(x.C, widest) < channel(y.C, widest); });
    // Halves by the number of distinct colours, not of pixels: 5 colours split into 2 and 3. Use
    // counts enter just the averages below.
    const std::size_t mid = b.First + (b.Last - b.First) / 2;
    boxes[pick] = {b.First, mid};
    boxes.push_back({mid, b.Last});
  }
  Pal.clear();
  std::unordered_map<uint32_t, Byte> index;
  for (std::size_t bi = 0; bi < boxes.size(); ++bi) {
    // The sums need 64 bits, since 255 times the pixel count passes the signed 32-bit limit at
    // about 8.4 million pixels.
    Int64 r = 0, g = 0, bl = 0, n = 0;
    for (std::size_t i = boxes[bi].First; i < boxes[bi].Last; ++i) {
      r += Int64(colors[i].C.R) * colors[i].N;
      g += Int64(colors[i].C.G) * colors[i].N;
      bl += Int64(colors[i].C.B) * colors[i].N;
      n += colors[i].N;
      index[Key(colors[i].C)] = static_cast<Byte>(bi);
    }
    if (n == 0) n = 1;
    Pal.push_back({static_cast<Byte>(r / n), static_cast<Byte>(g / n), static_cast<Byte>(bl / n)});
  }
  Idx.resize(img.Px.size());
  for (std::size_t i = 0; i < img.Px.size(); ++i) Idx[i] = index[Key(img.Px[i])];
}

constexpr Byte kLevels4[] = {0, 85, 170, 255};
constexpr Byte kLevels6[] = {0, 51, 102, 153, 204, 255};
constexpr Byte kLevels7[] = {0, 43, 85, 128, 170, 213, 255};
constexpr Byte kLevels8[] = {0, 36, 73, 109, 146, 182, 219, 255};

// The order matters, as the position of a colour is the 4-bit index written to the file.
std::vector<TRgb> Vga16() {
  return {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
          {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

}  // namespace

std::unique_ptr<TMemoryStream> BitmapToMemoryStream(HBITMAP Bitmap, TPixelFormat PixelFormat, Integer Method) {
  const TImage img = ReadPixels(Bitmap);
  if (img.W == 0 || img.H == 0) throw EInvalidGraphic("Bitmap image is not valid");
  std::vector<Byte> bytes;
  const TPixelFormat own = GetBitmapPixelFormat(Bitmap);
  if (PixelFormat == own && Method != rmGrey256) {
    if (own == pf1bit) {
      std::vector<Byte> idx(img.Px.size());
      for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = Grey(img.Px[i]) >= 128 ? 1 : 0;
      bytes = WriteBmp(img, 1, {{0, 0, 0}, {255, 255, 255}}, 2, 0, 0, idx);
    } else {
      bytes = WriteBmp(img, 32, {}, 0, 0, 0, {});
    }
  } else if (PixelFormat == pf1bit || PixelFormat == pf4bit) {
    const std::vector<TRgb> pal = PixelFormat == pf1bit ? std::vector<TRgb>{{0, 0, 0}, {255, 255, 255}} : Vga16();
    std::vector<Byte> idx(img.Px.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = Nearest(pal, img.Px[i]);
    bytes = WriteBmp(img, PixelFormat == pf1bit ? 1 : 4, pal, static_cast<Integer>(pal.size()), 0, 0, idx);
  } else if (PixelFormat == pf24bit) {
    bytes = WriteBmp(img, 24, {}, 0, 0, 0, {});
  } else if (PixelFormat == pf8bit) {
    std::vector<TRgb> pal;
    std::vector<Byte> idx(img.Px.size());
    Byte fill = 0;
    uint32_t used = 0;
    switch (Method) {
      case rmHistogram:
        Histogram(img, pal, idx);
        used = static_cast<uint32_t>(pal.size());
        break;
      case rmMedianCut:
        MedianCut(img, pal, idx);
        used = static_cast<uint32_t>(pal.size());
        break;
      case rmFixed224:
        for (Byte r : kLevels7)
          for (Byte g : kLevels8)
            for (Byte b : kLevels4) pal.push_back({r, g, b});
        for (std::size_t i = 0; i < idx.size(); ++i) {
          const TRgb& c = img.Px[i];
          // Must match the nesting of the palette loops: blue varies fastest over 4 levels, then
          // green over 8. White gives 6 * 32 + 7 * 4 + 3 = 223, the last entry.
          idx[i] = static_cast<Byte>(NearestLevel(kLevels7, 7, c.R) * 32 + NearestLevel(kLevels8, 8, c.G) * 4 +
                                     NearestLevel(kLevels4, 4, c.B));
        }
        fill = 128;
        used = 224;
        break;
      case rmFixed216:
        for (Byte r : kLevels6)
          for (Byte g : kLevels6)
            for (Byte b : kLevels6) pal.push_back({r, g, b});
        for (std::size_t i = 0; i < idx.size(); ++i) {
          const TRgb& c = img.Px[i];
          // The same scheme in base 6: white gives 5 * 36 + 5 * 6 + 5 = 215.
          idx[i] = static_cast<Byte>(NearestLevel(kLevels6, 6, c.R) * 36 + NearestLevel(kLevels6, 6, c.G) * 6 +
                                     NearestLevel(kLevels6, 6, c.B));
        }
        fill = 128;
        used = 216;
        break;
      case rmGrey64:
        // Steps of 4 end at 252, so white is stored slightly darker.
        for (int i = 0; i < 64; ++i) pal.push_back({Byte(i * 4), Byte(i * 4), Byte(i * 4)});
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<Byte>(Grey(img.Px[i]) / 4);
        used = 64;
        break;
      case rmGrey256:
        for (int i = 0; i < 256; ++i) pal.push_back({Byte(i), Byte(i), Byte(i)});
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = Grey(img.Px[i]);
        used = 256;
        break;
      default: throw EJvLibException(jvres::RsEPixelFormatNotImplemented);
    }
    // The table is written with 256 entries whatever used says, which places the bits at 14 + 40 +
    // 1024 = 1078.
    bytes = WriteBmp(img, 8, pal, 256, fill, used, idx);
  } else {
    throw EJvLibException(jvres::RsEPixelFormatNotImplemented);
  }
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  stream->Seek(static_cast<Int64>(0), soBeginning);
  return stream;
}

// The limits are tested in ascending order and the first match wins, so zero or a negative count
// also gives pf1bit.
std::unique_ptr<TMemoryStream> BitmapToMemory(HBITMAP Bitmap, Integer Colors) {
  TPixelFormat pf = Colors <= 2 ? pf1bit : Colors <= 16 ? pf4bit : Colors < 257 ? pf8bit : pf24bit;
  return BitmapToMemoryStream(Bitmap, pf, DefaultReductionMethod);
}
