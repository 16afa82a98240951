/*
 * Converts between device-independent bitmaps and TDibImage, whose pixels are 0xAARRGGBB with the
 * top row first, and builds the GDI bitmap calls on that. Stored data enters through ReadBmpFile
 * and DecodeDib, a caller's BITMAPINFO through InfoToImage; both fill a TLayout and allocate the
 * pixels before DecodeRows writes them. EncodeDibRows and WriteBmpFile go the other way, while
 * BitmapToImage and ImageToBitmap copy between an image and a bitmap handle. Bad data raises
 * EInvalidGraphic, which SetDIBits and StretchDIBits turn into a return value of 0.
 */
#include "platform/ui/dib.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/rtl/little_endian.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/graphic.h"

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

// Packs a palette entry as an opaque pixel: red 0x30, green 0x20, blue 0x10 give 0xFF302010. The
// reserved byte is ignored.
uint32_t QuadColor(const RGBQUAD& q) {
  return 0xFF000000u | (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) |
         q.rgbBlue;
}

// Extracts a channel under a bit mask and scales it to 8 bits.
struct TMaskChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TMaskChannel(uint32_t m) : Mask(m) {
    // A zero mask has no set bit at which the first loop could stop, so it leaves here and Get
    // answers 0 for it. For 0x03E0 the loops find Shift 5 and Bits 5.
    if (!m) return;
    while (!((m >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint32_t Get(uint32_t v) const {
    if (!Mask) return 0;
    uint32_t x = (v & Mask) >> Shift;
    // A wide channel keeps its top 8 bits: ten bits of 0x3FF shift down by 2 to 255.
    if (Bits >= 8) return x >> (Bits - 8);
    uint32_t max = (1u << Bits) - 1;
    // Scales with rounding so that the largest value reaches 255 exactly. In a 5-bit channel 16
    // becomes (4080 + 15) / 31 = 132 and 31 becomes 255; a plain shift by 3 would stop at 248.
    return (x * 255 + max / 2) / max;
  }
};

// The DIB layout of a header, checked.
struct TLayout {
  int Width = 0, Height = 0;
  // The row order is kept here and Height is stored positive, so later size calculations need not
  // deal with a sign.
  bool TopDown = false;
  int BitCount = 0;
  DWORD Compression = BI_RGB;
  std::vector<RGBQUAD> Palette;
  // Red, green, blue and alpha, in that order. A zero alpha mask means the pixels carry no alpha
  // under BI_BITFIELDS.
  uint32_t Masks[4] = {0, 0, 0, 0};
};

// Fills img from the stored rows. The caller must already have sized img.Pixels to Width times
// Height; Size is the number of bytes readable at Bits and bounds the reads.
void DecodeRows(const TLayout& L, const uint8_t* Bits, std::size_t Size, ui::TDibImage& img) {
  const int w = L.Width, h = L.Height;
  // Turns a row in stored order into an image row: in a bottom-up picture 10 rows high, stored row
  // 0 is image row 9.
  auto row = [&](int fileRow) { return L.TopDown ? fileRow : h - 1 - fileRow; };
  auto pal = [&](unsigned idx) -> uint32_t {
    // A palette may hold fewer entries than the bit count can address, so an index past its end
    // gives opaque black and does not read beyond the vector.
    return idx < L.Palette.size() ? QuadColor(L.Palette[idx]) : 0xFF000000u;
  };
  if (L.Compression == BI_RLE8 || L.Compression == BI_RLE4) {
    // Run-length coded rows, bottom-up. Pixels not written stay colour 0.
    std::fill(img.Pixels.begin(), img.Pixels.end(), pal(0));
    bool four = L.Compression == BI_RLE4;
    std::size_t i = 0;
    int x = 0, y = 0;
    bool ended = false;
    auto put = [&](unsigned idx) {
      // Pixels outside the picture are dropped but x still moves on. A run that is too long is cut
      // at the right edge and does not continue on the next row.
      if (x < w && y < h) img.At(x, row(y)) = pal(idx);
      ++x;
    };
    while (i + 2 <= Size && y < h) {
      // Each code is a pair of bytes. A nonzero first byte is a run length; zero makes the second
      // byte an escape: 0 ends the row, 1 ends the picture, 2 jumps, and 3 or more counts literal
      // pixels.
      uint8_t n = Bits[i], c = Bits[i + 1];
      i += 2;
      if (n) {
        // A 4-bit run alternates the two halves of its byte, high half first: count 5 with 0x12
        // writes 1, 2, 1, 2, 1.
        for (int k = 0; k < n; ++k) put(four ? ((k & 1) ? (c & 0xF) : (c >> 4)) : c);
      } else if (c == 0) {
        x = 0;
        ++y;
      } else if (c == 1) {
        ended = true;
        break;
      } else if (c == 2) {
        if (i + 2 > Size) Invalid();
        // The jump is relative to the current position and counts rows in stored order; the pixels
        // passed over keep colour 0.
        x += Bits[i];
        y += Bits[i + 1];
        i += 2;
      } else {
        // Literal pixels are padded to an even number of bytes. Five 4-bit pixels take 3 bytes,
        // and i moves on by 4.
        std::size_t bytes = four ? (c + 1u) / 2 : c;
        if (i + bytes > Size) Invalid();
        for (int k = 0; k < c; ++k) put(four ? ((k & 1) ? (Bits[i + k / 2] & 0xF) : (Bits[i + k / 2] >> 4)) : Bits[i + k]);
        i += (bytes + 1) & ~std::size_t{1};
      }
    }
    // Data may stop without the end code only when all rows have been passed; otherwise it was cut
    // short.
    if (!ended && y < h) Invalid();
    return;
  }
  std::size_t rowBytes = ui::DibRowBytes(w, L.BitCount);
  // Checked once for the whole picture, so the loops below can read rows without testing each one.
  if (rowBytes * static_cast<std::size_t>(h) > Size) Invalid();
  TMaskChannel r(L.Masks[0]), g(L.Masks[1]), b(L.Masks[2]), a(L.Masks[3]);
  bool anyAlpha = false;
  for (int fy = 0; fy < h; ++fy) {
    const uint8_t* p = Bits + rowBytes * static_cast<std::size_t>(fy);
    uint32_t* out = &img.Pixels[static_cast<std::size_t>(row(fy)) * w];
    for (int x = 0; x < w; ++x) {
      switch (L.BitCount) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
        case 1: out[x] = pal((p[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: out[x] = pal((x & 1) ? (p[x >> 1] & 0xF) : (p[x >> 1] >> 4)); break;
        case 8: out[x] = pal(p[x]); break;
        case 16: {
          uint32_t v = GetLE16(p + 2 * x);
          out[x] = 0xFF000000u | (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
          break;
        }
        case 24: out[x] = 0xFF000000u | (uint32_t(p[3 * x + 2]) << 16) | (uint32_t(p[3 * x + 1]) << 8) | p[3 * x]; break;
        case 32: {
          uint32_t v = GetLE32(p + 4 * x);
          // With BI_RGB the top byte is taken as alpha for now; with bit masks alpha counts only
          // if it has a mask. Whether these values mean anything is settled after the last row.
          uint32_t al = L.Compression == BI_BITFIELDS ? (a.Mask ? a.Get(v) : 0) : (v >> 24);
          if (al) anyAlpha = true;
          out[x] = (al << 24) | (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
          break;
        }
        default: Invalid();
      }
    }
  }
  if (L.BitCount == 32) {
    img.HasAlpha = anyAlpha;
    // When alpha is 0 in every pixel, the byte is treated as unused and the picture is made
    // opaque. Without this step such a picture would be fully transparent.
    if (!anyAlpha)
      for (uint32_t& px : img.Pixels) px |= 0xFF000000u;
  }
}

// The colour index of a pixel in a palette: a cache over NearestPaletteIndex.
class TPaletteMapper {
 public:
  // The mapper keeps a reference to the palette, so the vector must outlive it and stay unchanged
  // while cached answers are in use.
  explicit TPaletteMapper(const std::vector<RGBQUAD>& p) : FPalette(p) {}
  int Index(uint32_t c) {
    // Alpha is dropped first, so pixels that differ only in alpha share one cache entry.
    c &= 0xFFFFFF;
    // Pictures come in runs of one colour (a large image that a short
    // run-length file describes is nearly all one): the last answer first.
    if (c == FLastColour && FLastIndex >= 0) return FLastIndex;
    auto it = FCache.find(c);
    int i;
    if (it != FCache.end()) {
      i = it->second;
    } else {
      i = ui::NearestPaletteIndex(FPalette, c);
      FCache.emplace(c, i);
    }
    FLastColour = c;
    FLastIndex = i;
    return i;
  }

 private:
  const std::vector<RGBQUAD>& FPalette;
  std::unordered_map<uint32_t, int> FCache;
  uint32_t FLastColour = 0;
  // -1 means no answer yet. It is needed because FLastColour starts as 0, which is also the colour
  // black.
  int FLastIndex = -1;
};

BITMAPINFOHEADER HeaderFor(int w, int h, int bits) {
  BITMAPINFOHEADER hd;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biBitCount = static_cast<WORD>(bits);
  hd.biSizeImage = static_cast<DWORD>(ui::DibRowBytes(w, bits) * static_cast<std::size_t>(h));
  hd.biClrUsed = bits <= 8 ? (1u << bits) : 0;
  return hd;
}

// The image a BITMAPINFO and its bits describe.
ui::TDibImage InfoToImage(const BITMAPINFO* bmi, const void* Bits, int MaxRows) {
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  TLayout L;
  L.Width = h.biWidth;
  L.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  L.TopDown = h.biHeight < 0;
  L.BitCount = h.biBitCount;
  L.Compression = h.biCompression;
  if (L.Width <= 0 || L.Height <= 0 || L.Width > 65535 || L.Height > 65535) Invalid();
  // A negative MaxRows keeps all rows of the header.
  if (MaxRows >= 0) L.Height = std::min(L.Height, MaxRows);
  if (L.BitCount <= 8) {
    // A colour count of 0 means the full table for the bit count, such as 16 entries for 4 bits.
    unsigned n = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 256) : (1u << L.BitCount);
    L.Palette.assign(bmi->bmiColors, bmi->bmiColors + n);
  } else if (L.Compression == BI_BITFIELDS) {
    L.Masks[0] = bmi->Masks[0];
    L.Masks[1] = bmi->Masks[1];
    L.Masks[2] = bmi->Masks[2];
  } else if (L.BitCount == 16) {
    // Without explicit masks a 16-bit pixel is 5-5-5 with red on top, the same layout that
    // EncodeDibRows writes.
    L.Masks[0] = 0x7C00;
    L.Masks[1] = 0x03E0;
    L.Masks[2] = 0x001F;
  } else {
    L.Masks[0] = 0xFF0000;
    L.Masks[1] = 0xFF00;
    L.Masks[2] = 0xFF;
  }
  ui::TDibImage img;
  img.Width = L.Width;
  img.Height = L.Height;
  img.BitCount = L.BitCount;
  img.Palette = L.Palette;
  img.Pixels.assign(static_cast<std::size_t>(L.Width) * L.Height, 0xFF000000u);
  // Run-length data cannot be measured from width and height, so it needs biSizeImage. With 0
  // there, DecodeRows finds no codes and rejects the picture.
  std::size_t size = L.Compression == BI_RLE8 || L.Compression == BI_RLE4
                         ? (h.biSizeImage ? h.biSizeImage : 0)
                         : ui::DibRowBytes(L.Width, L.BitCount) * static_cast<std::size_t>(L.Height);
  DecodeRows(L, static_cast<const uint8_t*>(Bits), size, img);
  return img;
}

}  // namespace

namespace ui {

std::size_t DibRowBytes(int Width, int BitCount) {
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so 16
  // bytes for 15 of data. The casts come first so that the product is not formed in int.
  return ((static_cast<std::size_t>(Width) * static_cast<std::size_t>(BitCount) + 31) / 32) * 4;
}

// Gives 2 colours for 1 bit, 16 for 4 bits and 256 for other values. The 256 are the 16 basic
// colours, a 6 x 6 x 6 colour cube and 24 greys.
std::vector<RGBQUAD> StandardPalette(int BitCount) {
  auto q = [](int r, int g, int b) {
    RGBQUAD x;
    x.rgbRed = static_cast<BYTE>(r);
    x.rgbGreen = static_cast<BYTE>(g);
    x.rgbBlue = static_cast<BYTE>(b);
    return x;
  };
  std::vector<RGBQUAD> p;
  if (BitCount == 1) return {q(0, 0, 0), q(255, 255, 255)};
  static const int vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                 {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                 {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  for (auto& c : vga) p.push_back(q(c[0], c[1], c[2]));
  if (BitCount == 4) return p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back(q(r * 51, g * 51, b * 51));
  // 16 + 216 entries are in place, so i runs from 1 to 24 and the greys go from 10 to 240.
  for (int i = 1; p.size() < 256; ++i) p.push_back(q(i * 10 % 256, i * 10 % 256, i * 10 % 256));
  return p;
}

// Finds the entry with the smallest squared distance in red, green and blue. Of equally near
// entries the lowest index wins, and an empty palette gives 0.
int NearestPaletteIndex(const std::vector<RGBQUAD>& Palette, uint32_t Color) {
  int r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  int best = 0;
  long bestD = -1;
  for (std::size_t i = 0; i < Palette.size(); ++i) {
    long dr = Palette[i].rgbRed - r, dg = Palette[i].rgbGreen - g, db = Palette[i].rgbBlue - b;
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Reads a header, its masks, its palette and its pixels from one block. BitsOffset counts from
// Data; 0 means that the pixels follow the palette directly. Sizes are checked against Size before
// the memory for the image is allocated.
TDibImage DecodeDib(const uint8_t* Data, std::size_t Size, std::size_t BitsOffset, bool IconHeight) {
  if (Size < 12) Invalid();
  uint32_t hs = GetLE32(Data);
  TLayout L;
  std::size_t tableEntry = 4;
  uint32_t clrUsed = 0;
  if (hs == 12) {
    // The 12-byte header stores 16-bit dimensions and palette entries of 3 bytes, without the
    // reserved byte.
    L.Width = GetLE16(Data + 4);
    L.Height = static_cast<int16_t>(GetLE16(Data + 6));
    L.BitCount = GetLE16(Data + 10);
    tableEntry = 3;
  } else if (hs >= 40 && hs <= Size) {
    L.Width = static_cast<int32_t>(GetLE32(Data + 4));
    L.Height = static_cast<int32_t>(GetLE32(Data + 8));
    L.BitCount = GetLE16(Data + 14);
    L.Compression = GetLE32(Data + 16);
    clrUsed = GetLE32(Data + 32);
  } else {
    Invalid();
  }
  if (L.Height < 0) {
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the sign is
    // changed.
    if (IconHeight || L.Height == INT32_MIN) Invalid();
    L.TopDown = true;
    L.Height = -L.Height;
  }
  // In an icon the stored height covers the picture and its mask together, so 64 means a picture
  // 32 rows high.
  if (IconHeight) L.Height /= 2;
  if (L.Width <= 0 || L.Height <= 0 || L.Width > 32767 || L.Height > 32767) Invalid();
  switch (L.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: Invalid();
  }
  std::size_t pos = hs;
  if (L.Compression == BI_BITFIELDS) {
    if (L.BitCount != 16 && L.BitCount != 32) Invalid();
    if (hs >= 56) {
      // These headers contain the four masks themselves, so pos stays at the header's end. In the
      // other branch three masks are read from behind the header and pos must step over their 12
      // bytes.
      for (int i = 0; i < 4; ++i) L.Masks[i] = GetLE32(Data + 40 + 4 * i);
    } else {
      if (pos + 12 > Size) Invalid();
      for (int i = 0; i < 3; ++i) L.Masks[i] = GetLE32(Data + pos + 4 * i);
      pos += 12;
    }
  } else if (L.Compression == BI_RGB) {
    if (L.BitCount == 16) {
      L.Masks[0] = 0x7C00;
      L.Masks[1] = 0x03E0;
      L.Masks[2] = 0x001F;
    } else if (L.BitCount >= 24) {
      L.Masks[0] = 0xFF0000;
      L.Masks[1] = 0xFF00;
      L.Masks[2] = 0xFF;
    }
  } else if (!((L.Compression == BI_RLE8 && L.BitCount == 8) || (L.Compression == BI_RLE4 && L.BitCount == 4))) {
    Invalid();
  }
  if (L.BitCount <= 8) {
    uint32_t n = clrUsed ? clrUsed : (1u << L.BitCount);
    // The limit also keeps n * tableEntry small, so the size test that follows cannot overflow.
    if (n > 256) Invalid();
    if (pos + n * tableEntry > Size) Invalid();
    for (uint32_t i = 0; i < n; ++i) {
      RGBQUAD q;
      q.rgbBlue = Data[pos + i * tableEntry];
      q.rgbGreen = Data[pos + i * tableEntry + 1];
      q.rgbRed = Data[pos + i * tableEntry + 2];
      L.Palette.push_back(q);
    }
    pos += n * tableEntry;
  }
  // An explicit offset replaces the computed position, which allows a gap between palette and
  // pixels.
  if (BitsOffset) pos = BitsOffset;
  // Must come before the subtractions below: Size - pos is unsigned and would wrap to a huge
  // number.
  if (pos > Size) Invalid();
  // Memory only for what the data can fill: uncompressed rows must all be
  // there, and no picture is larger than the cap.
  if (static_cast<int64_t>(L.Width) * L.Height > kMaxImagePixels) Invalid();
  const bool rle = L.Compression == BI_RLE8 || L.Compression == BI_RLE4;
  if (!rle && DibRowBytes(L.Width, L.BitCount) * static_cast<std::size_t>(L.Height) > Size - pos) Invalid();
  // Run-length data may skip pixels (a jump moves up to 255 rows and
  // columns) or end early, but not without bytes to say so.
  if (rle && static_cast<int64_t>(L.Width) * L.Height > static_cast<int64_t>(Size - pos + 2) * 255 * 255) Invalid();
  TDibImage img;
  img.Width = L.Width;
  img.Height = L.Height;
  img.BitCount = L.BitCount;
  img.Palette = L.Palette;
  img.Pixels.assign(static_cast<std::size_t>(L.Width) * L.Height, 0xFF000000u);
  DecodeRows(L, Data + pos, Size - pos, img);
  return img;
}

TDibImage ReadBmpFile(const uint8_t* Data, std::size_t Size) {
  if (Size < 14 + 12 || Data[0] != 'B' || Data[1] != 'M') Invalid();
  uint32_t off = GetLE32(Data + 10);
  // The offset counts from the start of the file, DecodeDib's from behind the 14-byte file header:
  // 54 becomes 40. The lower bound keeps the subtraction from wrapping or giving 0, which
  // DecodeDib would read as no offset.
  if (off < 14 + 12 || off > Size) Invalid();
  return DecodeDib(Data + 14, Size - 14, off - 14, false);
}

std::vector<uint8_t> EncodeDibRows(const TDibImage& Image, int BitCount, const std::vector<RGBQUAD>& Palette) {
  const int w = Image.Width, h = Image.Height;
  std::size_t rowBytes = DibRowBytes(w, BitCount);
  // The zero fill supplies the row padding, and the 1-bit and 4-bit cases depend on it because
  // they only OR bits in.
  std::vector<uint8_t> out(rowBytes * static_cast<std::size_t>(h), 0);
  TPaletteMapper map(Palette);
  for (int y = 0; y < h; ++y) {
    // Image rows run from the top and stored rows from the bottom, so image row 0 goes to the last
    // stored row.
    uint8_t* p = out.data() + rowBytes * static_cast<std::size_t>(h - 1 - y);
    const uint32_t* in = &Image.Pixels[static_cast<std::size_t>(y) * w];
    for (int x = 0; x < w; ++x) {
      uint32_t c = in[x];
      switch (BitCount) {
        case 1: if (map.Index(c) & 1) p[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); break;
        case 4: p[x >> 1] |= static_cast<uint8_t>((map.Index(c) & 0xF) << ((x & 1) ? 0 : 4)); break;
        case 8: p[x] = static_cast<uint8_t>(map.Index(c)); break;
        case 16: {
          // Keeps the top 5 bits of each channel: pure red 0xFF0000 becomes 0x7C00.
          uint32_t v = (((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F);
          p[2 * x] = static_cast<uint8_t>(v);
          p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 24:
          p[3 * x] = static_cast<uint8_t>(c);
          p[3 * x + 1] = static_cast<uint8_t>(c >> 8);
          p[3 * x + 2] = static_cast<uint8_t>(c >> 16);
          break;
        case 32:
          p[4 * x] = static_cast<uint8_t>(c);
          p[4 * x + 1] = static_cast<uint8_t>(c >> 8);
          p[4 * x + 2] = static_cast<uint8_t>(c >> 16);
          // Without alpha the byte is written as 0. DecodeRows takes a picture whose alpha is 0
          // throughout as opaque, so it survives a round trip.
          p[4 * x + 3] = Image.HasAlpha ? static_cast<uint8_t>(c >> 24) : 0;
          break;
        default: throw EInvalidGraphic("Invalid pixel format");
      }
    }
  }
  return out;
}

std::vector<uint8_t> WriteBmpFile(const TDibImage& Image, int BitCount, const std::vector<RGBQUAD>& Palette) {
  std::vector<uint8_t> rows = EncodeDibRows(Image, BitCount, Palette);
  std::size_t colours = BitCount <= 8 ? (std::size_t{1} << BitCount) : 0;
  // File header, info header and colour table: 1078 bytes for 8 bits per pixel, 54 for 24. The
  // fields below must add up to this, since it is also stored as the offset of the pixels.
  std::size_t off = 14 + 40 + 4 * colours;
  std::vector<uint8_t> f;
  f.reserve(off + rows.size());
  f.push_back('B');
  f.push_back('M');
  AppendLE32(f, static_cast<uint32_t>(off + rows.size()));
  AppendLE32(f, 0);
  AppendLE32(f, static_cast<uint32_t>(off));
  AppendLE32(f, 40);
  AppendLE32(f, static_cast<uint32_t>(Image.Width));
  AppendLE32(f, static_cast<uint32_t>(Image.Height));
  AppendLE16(f, 1);
  AppendLE16(f, static_cast<uint32_t>(BitCount));
  AppendLE32(f, BI_RGB);
  AppendLE32(f, static_cast<uint32_t>(rows.size()));
  AppendLE32(f, 3780);  // 96 DPI in pixels per metre
  AppendLE32(f, 3780);
  AppendLE32(f, static_cast<uint32_t>(colours));
  AppendLE32(f, 0);
  for (std::size_t i = 0; i < colours; ++i) {
    // The table must have exactly the number of entries counted in the offset, so a shorter
    // palette is filled up with default entries.
    RGBQUAD q = i < Palette.size() ? Palette[i] : RGBQUAD{};
    f.push_back(q.rgbBlue);
    f.push_back(q.rgbGreen);
    f.push_back(q.rgbRed);
    f.push_back(0);
  }
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

TDibImage BitmapToImage(HBITMAP Bitmap) {
  TDibImage img;
  TBitmapPixels px = LockBitmapPixels(Bitmap);
  // A bitmap whose pixels cannot be locked gives an empty image; GetDIBits and AlphaBlend test for
  // that.
  if (!px.Data) return img;
  img.Width = px.Width;
  img.Height = px.Height;
  img.BitCount = px.Monochrome ? 1 : 32;
  img.Pixels.resize(static_cast<std::size_t>(px.Width) * px.Height);
  for (int y = 0; y < px.Height; ++y) {
    // Rows are stepped in bytes, because the stride need not equal the width in pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(px.Data) +
                                                        static_cast<std::ptrdiff_t>(y) * px.StrideBytes);
    for (int x = 0; x < px.Width; ++x) img.Pixels[static_cast<std::size_t>(y) * px.Width + x] = row[x] | 0xFF000000u;
  }
  UnlockBitmapPixels(Bitmap);
  return img;
}

void ImageToBitmap(const TDibImage& Image, HBITMAP Bitmap) {
  TBitmapPixels px = LockBitmapPixels(Bitmap);
  if (!px.Data) return;
  // Only the area both have in common is copied; the rest of a larger bitmap stays as it was.
  int w = std::min(px.Width, Image.Width), h = std::min(px.Height, Image.Height);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px.Data) +
                                            static_cast<std::ptrdiff_t>(y) * px.StrideBytes);
    for (int x = 0; x < w; ++x) {
      uint32_t c = Image.Pixels[static_cast<std::size_t>(y) * Image.Width + x] & 0xFFFFFF;
      // In a monochrome bitmap only pure white stays white; every other colour becomes black.
      if (px.Monochrome) c = c == 0xFFFFFF ? 0xFFFFFF : 0;
      row[x] = 0xFF000000u | c;
    }
  }
  UnlockBitmapPixels(Bitmap);
}

}  // namespace ui

// ------------------------------------------------------------- the calls

int GetDIBits(HDC, HBITMAP Bitmap, UINT StartScan, UINT Lines, void* Bits, BITMAPINFO* bmi, UINT) {
  if (!bmi) return 0;
  ui::TDibImage img = ui::BitmapToImage(Bitmap);
  if (img.Pixels.empty()) return 0;
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  // A bit count of 0 in the caller's header selects 32 bits.
  int bits = h.biBitCount ? h.biBitCount : 32;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  bool topDown = h.biHeight < 0;
  // Overwrites the caller's header with the real size but keeps the row order it asked for. For 8
  // bits or fewer the colour table is written too, so the caller's structure needs room for it.
  h = HeaderFor(img.Width, topDown ? -img.Height : img.Height, bits);
  std::vector<RGBQUAD> pal;
  if (bits <= 8) {
    pal = ui::StandardPalette(bits);
    for (std::size_t i = 0; i < pal.size() && i < 256; ++i) bmi->bmiColors[i] = pal[i];
  }
  // A call without a buffer is a query: header and palette are filled in and the height is
  // returned.
  if (!Bits) return img.Height;
  std::vector<uint8_t> rows = ui::EncodeDibRows(img, bits, pal);  // bottom-up
  std::size_t rb = ui::DibRowBytes(img.Width, bits);
  UINT copied = 0;
  for (UINT i = 0; i < Lines && StartScan + i < static_cast<UINT>(img.Height); ++i, ++copied) {
    UINT scan = StartScan + i;  // in DIB order
    // The encoded rows are bottom-up. For a top-down request on a bitmap 10 rows high, scan 0 is
    // therefore encoded row 9.
    std::size_t srcRow = topDown ? static_cast<std::size_t>(img.Height - 1 - scan) : scan;
    std::memcpy(static_cast<uint8_t*>(Bits) + rb * i, rows.data() + rb * srcRow, rb);
  }
  return static_cast<int>(copied);
}

int SetDIBits(HDC, HBITMAP Bitmap, UINT StartScan, UINT Lines, const void* Bits, const BITMAPINFO* bmi, UINT) {
  if (!bmi || !Bits) return 0;
  ui::TDibImage img;
  try {
    BITMAPINFO part = *bmi;
    int fullH = std::abs(bmi->bmiHeader.biHeight);
    // Limits the count to the scans that exist: height 100, StartScan 90 and 20 lines leave 10.
    int rows = static_cast<int>(std::min<UINT>(Lines, static_cast<UINT>(std::max(0, fullH - static_cast<int>(StartScan)))));
    if (rows <= 0) return 0;
    // Bits holds only the scans passed in, so the copied header must state that many rows, with
    // the sign that gives their order.
    part.bmiHeader.biHeight = bmi->bmiHeader.biHeight < 0 ? -rows : rows;
    img = InfoToImage(&part, Bits, -1);
    // The present contents are read first, so pixels outside the given scans are written back
    // unchanged.
    ui::TDibImage cur = ui::BitmapToImage(Bitmap);
    // Bottom-up scans StartScan.. are image rows counted from the bottom.
    for (int y = 0; y < img.Height; ++y) {
      // With height 100, StartScan 90 and 10 bottom-up scans, y = 0 goes to row 99 - 99 = 0 and y
      // = 9 to row 9: the last scans are the top of the picture.
      int target = bmi->bmiHeader.biHeight < 0 ? static_cast<int>(StartScan) + y
                                               : fullH - 1 - (static_cast<int>(StartScan) + (img.Height - 1 - y));
      if (target < 0 || target >= cur.Height) continue;
      for (int x = 0; x < std::min(img.Width, cur.Width); ++x) cur.At(x, target) = img.At(x, y);
    }
    ui::ImageToBitmap(cur, Bitmap);
    return rows;
  } catch (const EInvalidGraphic&) {
    return 0;
  }
}

int StretchDIBits(HDC hdc, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc, int SrcWidth,
                  int SrcHeight, const void* Bits, const BITMAPINFO* bmi, UINT, DWORD Rop) {
  if (!bmi || !Bits) return 0;
  ui::TDibImage img;
  try {
    img = InfoToImage(bmi, Bits, -1);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  // The picture passes through a temporary 32-bit bitmap, so StretchBlt does the scaling and
  // applies the raster operation.
  HBITMAP bmp = CreateBitmap(img.Width, img.Height, 1, 32, nullptr);
  ui::ImageToBitmap(img, bmp);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, bmp);
  // Source coordinates count from the DIB's bottom-left corner for bottom-up DIBs.
  int ys = bmi->bmiHeader.biHeight > 0 ? img.Height - YSrc - SrcHeight : YSrc;
  StretchBlt(hdc, XDest, YDest, DestWidth, DestHeight, mem, XSrc, ys, SrcWidth, SrcHeight, Rop);
  // The bitmap must be deselected before it is deleted, and the memory DC is deleted in between.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return img.Height;
}

int SetDIBitsToDevice(HDC hdc, int XDest, int YDest, DWORD Width, DWORD Height, int XSrc, int YSrc, UINT StartScan,
                      UINT Lines, const void* Bits, const BITMAPINFO* bmi, UINT Usage) {
  if (!bmi || !Bits) return 0;
  BITMAPINFO part = *bmi;
  int fullH = std::abs(bmi->bmiHeader.biHeight);
  int rows = static_cast<int>(std::min<UINT>(Lines, static_cast<UINT>(std::max(0, fullH - static_cast<int>(StartScan)))));
  if (rows <= 0) return 0;
  part.bmiHeader.biHeight = bmi->bmiHeader.biHeight < 0 ? -rows : rows;
  // Scans StartScan..StartScan+rows-1 hold DIB rows that start at YSrc - StartScan within them.
  int w = static_cast<int>(Width), h = static_cast<int>(Height);
  int ysInPart = bmi->bmiHeader.biHeight > 0 ? YSrc - static_cast<int>(StartScan) : YSrc;
  // Source and destination have the same size, so nothing is scaled. The result is the number of
  // scans used, not the height StretchDIBits returns.
  return StretchDIBits(hdc, XDest, YDest, w, h, XSrc, ysInPart, w, h, Bits, &part, Usage, SRCCOPY) ? rows : 0;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* Header, DWORD Init, const void* Bits, const BITMAPINFO* bmi,
                       UINT Usage) {
  if (!Header) return 0;
  // The bitmap is created with 32 bits per pixel whatever the header's bit count; SetDIBits
  // converts the pixels.
  HBITMAP b = CreateBitmap(Header->biWidth, std::abs(Header->biHeight), 1, 32, nullptr);
  // Pixels are loaded only if CBM_INIT is set and both the bits and their description are given.
  if (b && (Init & CBM_INIT) && Bits && bmi) SetDIBits(0, b, 0, static_cast<UINT>(std::abs(bmi->bmiHeader.biHeight)), Bits, bmi, Usage);
  return b;
}

BOOL AlphaBlend(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, int SrcWidth,
                int SrcHeight, BLENDFUNCTION Blend) {
  HBITMAP src = static_cast<HBITMAP>(GetCurrentObject(Src, OBJ_BITMAP));
  ui::TDibImage img = ui::BitmapToImage(src);
  if (img.Pixels.empty() || SrcWidth <= 0 || SrcHeight <= 0) return 0;
  TPoint org;
  GetWindowOrgEx(Src, &org);
  // Source coordinates are relative to the DC's window origin: XSrc 10 with an origin of 4 is
  // pixel column 6.
  int sx = XSrc - org.X, sy = YSrc - org.Y;
  // The source rectangle must lie wholly inside the bitmap, because BlendPixels gets a bare
  // pointer to its first pixel. img.Width is passed along as the step from one row to the next.
  if (sx < 0 || sy < 0 || sx + SrcWidth > img.Width || sy + SrcHeight > img.Height) return 0;
  return ui::detail::BlendPixels("AlphaBlend", Dest, X, Y, Width, Height, &img.At(sx, sy), SrcWidth, SrcHeight,
                                 img.Width, Blend.SourceConstantAlpha);
}
