/*
 * Keeps a process-wide table from icon handles to pixel images and builds the icon and cursor
 * calls and the TIcon graphic on top of it. Images arrive from .ico bytes, bitmaps, raw bits or
 * pixel arrays, are normalised to top-down 32-bit pixels with straight alpha, and are entered by
 * Add, which issues the handle. Later calls look a handle up with Find under the table's mutex,
 * and the larger operations copy the record out and work on the copy after unlocking. Add takes
 * the same mutex, so it must be called with the lock released. An animated cursor is one record
 * that lists the handles of further step records, and these are copied and destroyed together with
 * it.
 */
#include "platform/ui/icon.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/rtl/little_endian.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/dib.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/window_api.h"

namespace {

struct TIconData {
  bool IsIcon = true;
  TPoint HotSpot;
  int W = 0, H = 0;
  std::vector<uint32_t> Pixels;  // straight alpha, top-down
  // Set for the stock icon: DestroyIcon refuses the handle and IconCount leaves it out.
  bool Shared = false;
  // An animated cursor: the handles of its step images (owned by it, not
  // counted or destroyed on their own) and each step's time in ms. The
  // record's own image is the first step's.
  std::vector<HICON> Steps;
  std::vector<uint32_t> StepTimes;
  // Marks a record that belongs to an animated cursor. DestroyIcon refuses it, since erasing it
  // would leave a dangling handle in the owner's Steps.
  bool IsStep = false;
};

struct TIconTable {
  std::mutex Lock;
  std::map<HICON, TIconData> Icons;
  // Counts up by one for each record, so a destroyed handle is not soon given to another icon and
  // a stale one is simply not found.
  HICON Next = 0x7E000000;
};

// The table is allocated once and never deleted, so a TIcon destroyed during static destruction at
// exit can still release its handle.
TIconTable& Table() {
  static TIconTable* t = new TIconTable;
  return *t;
}

// Takes no lock: the caller must hold Table().Lock for the call and for as long as it uses the
// returned pointer, because another thread could erase the record. Gives nullptr for an unknown
// handle.
TIconData* Find(HICON h) {
  auto& t = Table();
  auto it = t.Icons.find(h);
  return it == t.Icons.end() ? nullptr : &it->second;
}

// Locks the table itself. The mutex is not recursive, so a caller that already holds it would
// deadlock; this is why CopyIcon and CreateAnimatedCursor gather their copies first and add them
// after unlocking.
HICON Add(TIconData d) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  HICON h = t.Next++;
  t.Icons.emplace(h, std::move(d));
  return h;
}

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

// Cursor over the PNG bytes for ReadPng. Pos never passes Size, which keeps the unsigned Size -
// Pos from wrapping.
struct TPngReader {
  const uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<TPngReader*>(closure);
  // A short read is an error, not a partial copy: cairo's read callback must deliver exactly the
  // length asked for, so a truncated PNG fails here.
  if (r->Size - r->Pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->Data + r->Pos, length);
  r->Pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Decodes through cairo and converts its premultiplied pixels to the straight alpha the table
// holds.
TIconData DecodePng(const uint8_t* p, std::size_t n) {
  TPngReader r{p, n};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&ReadPng, &r);
  // On failure cairo returns a surface in an error state, not null. It is destroyed before
  // InvalidIcon, which throws and would otherwise leak it.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    InvalidIcon();
  }
  TIconData d;
  d.W = cairo_image_surface_get_width(s);
  d.H = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  // A PNG without alpha gives a format whose top byte is undefined, so those pixels are taken as
  // fully opaque instead of reading that byte.
  bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  unsigned char* data = cairo_image_surface_get_data(s);
  d.Pixels.resize(static_cast<std::size_t>(d.W) * d.H);
  for (int y = 0; y < d.H; ++y)
    for (int x = 0; x < d.W; ++x) {
      uint32_t v;
      // Rows are stride bytes apart, which may be more than 4 * W. The memcpy reads one
      // native-endian 32-bit pixel without an aliasing cast.
      std::memcpy(&v, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
      uint32_t a = alpha ? v >> 24 : 255;
      uint32_t out = a << 24;
      for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t c = (v >> sh) & 0xFF;
        // Undoes the premultiplication with rounding: alpha 128 and stored 100 give (25500 + 64) /
        // 128 = 199. Alpha 0 is skipped to avoid dividing by zero, 255 needs no change, and the
        // min stops a channel larger than its alpha from spilling into the next one.
        if (a && a < 255) c = std::min<uint32_t>(255, (c * 255 + a / 2) / a);
        out |= c << sh;
      }
      d.Pixels[static_cast<std::size_t>(y) * d.W + x] = out;
    }
  cairo_surface_destroy(s);
  return d;
}

// One image of an .ico: a DIB of double height with its AND mask, or a PNG.
TIconData DecodeIconImage(const uint8_t* p, std::size_t n) {
  // The eight signature bytes tell a PNG from a DIB, whose data starts with its header size
  // instead.
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(p, n);
  ui::TDibImage img;
  try {
    img = ui::DecodeDib(p, n, 0, true);
  } catch (const EInvalidGraphic&) {
    InvalidIcon();
  }
  TIconData d;
  d.W = img.Width;
  d.H = img.Height;
  d.Pixels = img.Pixels;
  // With alpha in the image the AND mask is not consulted; without it, each pixel becomes either
  // fully opaque or fully transparent.
  if (!img.HasAlpha) {
    // The AND mask follows the colour rows: 1 bits are transparent.
    uint32_t hs = GetLE32(p);
    // Palette entries between header and rows: for 8 bits or fewer the header's count at byte 32,
    // where 0 means the full palette, so 4 bits give 16 entries of 4 bytes.
    std::size_t colours = img.BitCount <= 8 ? (GetLE32(p + 32) ? GetLE32(p + 32) : (1u << img.BitCount)) : 0;
    // Where the mask starts. A 2x2 24-bit image has 40 header bytes, no palette and two rows of 8
    // bytes, so its mask begins at 56 and its two 4-byte rows end at 64.
    std::size_t off = hs + 4 * colours + ui::DibRowBytes(img.Width, img.BitCount) * img.Height;
    std::size_t rb = ui::DibRowBytes(img.Width, 1);
    // When the data ends before the mask does, the mask is ignored and the image is drawn opaque.
    bool haveMask = off + rb * img.Height <= n;
    for (int y = 0; y < d.H; ++y)
      for (int x = 0; x < d.W; ++x) {
        uint32_t& px = d.Pixels[static_cast<std::size_t>(y) * d.W + x];
        // Mask rows are stored bottom-up while Pixels is top-down, hence d.H - 1 - y. The leftmost
        // pixel of each byte is its highest bit.
        bool transparent = haveMask && ((p[off + rb * (d.H - 1 - y) + x / 8] >> (7 - x % 8)) & 1);
        px = transparent ? (px & 0xFFFFFF) : (px | 0xFF000000u);
      }
  }
  return d;
}

struct TEntry {
  int W, H, Colors, Bits;
  uint32_t Size, Offset;
  uint16_t HotX, HotY;
};

// Checks the header and each entry before anything is decoded. One bad entry rejects the whole
// file, even if another would have been chosen, so callers may index the file with any returned
// Offset and Size. The result holds at least one entry.
std::vector<TEntry> ReadDirectory(const std::vector<uint8_t>& f, bool& isIcon) {
  if (f.size() < 6 || GetLE16(&f[0]) != 0) InvalidIcon();
  uint16_t type = GetLE16(&f[2]), count = GetLE16(&f[4]);
  if ((type != 1 && type != 2) || count == 0 || 6 + 16 * static_cast<std::size_t>(count) > f.size()) InvalidIcon();
  isIcon = type == 1;
  std::vector<TEntry> e;
  for (int i = 0; i < count; ++i) {
    const uint8_t* d = &f[6 + 16 * i];
    TEntry x;
    // The width and height bytes cannot hold 256, so the format writes it as 0.
    x.W = d[0] ? d[0] : 256;
    x.H = d[1] ? d[1] : 256;
    x.Colors = d[2];
    x.HotX = GetLE16(d + 4);
    x.HotY = GetLE16(d + 6);
    // The same two bytes are the bit count in an icon and the hot spot's y in a cursor. A cursor
    // gets 0 here, which makes ChooseEntry estimate the depth.
    x.Bits = isIcon ? x.HotY : 0;
    x.Size = GetLE32(d + 8);
    x.Offset = GetLE32(d + 12);
    // The offset is tested first so that f.size() - x.Offset cannot wrap; adding Offset and Size
    // instead could overflow in 32 bits.
    if (x.Offset > f.size() || x.Size > f.size() - x.Offset || x.Size == 0) InvalidIcon();
    e.push_back(x);
  }
  return e;
}

// The entry nearest the system icon size, then with the most colours.
std::size_t ChooseEntry(const std::vector<TEntry>& e) {
  int want = GetSystemMetrics(SM_CXICON);
  std::size_t best = 0;
  // Pairs compare by closeness of width first, then by depth. With a wanted width of 32, widths 2
  // and 4 score -30 and -28, so 4 wins whatever its colours. An entry with no bit count counts as
  // 8 bits if it names a colour count, otherwise as 24.
  auto score = [&](const TEntry& x) {
    int colours = x.Bits ? x.Bits : (x.Colors ? 8 : 24);
    return std::make_pair(-std::abs(x.W - want), colours);
  };
  // The strict comparison keeps the earlier entry on a tie. Needs a non-empty list, which
  // ReadDirectory guarantees.
  for (std::size_t i = 1; i < e.size(); ++i)
    if (score(e[i]) > score(e[best])) best = i;
  return best;
}

}  // namespace

// ------------------------------------------------------------- icon calls

namespace ui {

// Returns 0 for a size that is not positive or for too few pixels; pixels beyond Width * Height
// are dropped, so a record made here holds exactly W * H of them.
HICON CreateIconFromPixels(int Width, int Height, const std::vector<uint32_t>& Pixels, bool IsIcon, TPoint HotSpot) {
  if (Width <= 0 || Height <= 0 || Pixels.size() < static_cast<std::size_t>(Width) * Height) return 0;
  TIconData d;
  d.W = Width;
  d.H = Height;
  d.IsIcon = IsIcon;
  d.HotSpot = HotSpot;
  d.Pixels.assign(Pixels.begin(), Pixels.begin() + static_cast<std::ptrdiff_t>(Width) * Height);
  return Add(std::move(d));
}

TSize IconSize(HICON Icon) {
  std::lock_guard<std::mutex> g(Table().Lock);
  TIconData* d = Find(Icon);
  return d ? TSize{d->W, d->H} : TSize{0, 0};
}

TPoint IconHotSpot(HICON Icon) {
  std::lock_guard<std::mutex> g(Table().Lock);
  TIconData* d = Find(Icon);
  return d ? d->HotSpot : TPoint{};
}

std::vector<uint32_t> IconPixels(HICON Icon) {
  std::lock_guard<std::mutex> g(Table().Lock);
  TIconData* d = Find(Icon);
  return d ? d->Pixels : std::vector<uint32_t>{};
}

// Copies the source images under the lock, then adds each as a step record and finally the cursor
// record. The source handles stay with the caller and may be destroyed straight away.
HCURSOR CreateAnimatedCursor(const std::vector<HICON>& Steps, const std::vector<uint32_t>& Rates) {
  if (Steps.empty()) return 0;
  auto& t = Table();
  std::vector<TIconData> images;
  {
    std::lock_guard<std::mutex> g(t.Lock);
    for (HICON h : Steps) {
      TIconData* p = Find(h);
      if (!p) return 0;
      // A step that is itself animated shows its first image.
      images.push_back(p->Steps.empty() ? *p : *Find(p->Steps.front()));
    }
  }
  // The copy is taken before the loop, which moves the pixels out of images.
  TIconData d = images.front();
  d.Shared = false;
  for (std::size_t i = 0; i < images.size(); ++i) {
    TIconData st = std::move(images[i]);
    st.Shared = false;
    st.IsStep = true;
    st.Steps.clear();
    st.StepTimes.clear();
    d.Steps.push_back(Add(std::move(st)));
    // Steps beyond the end of Rates are passed as rate 0 and so last 100 ms.
    d.StepTimes.push_back(CursorRateToMs(i < Rates.size() ? Rates[i] : 0));
  }
  return Add(std::move(d));
}

uint32_t CursorRateToMs(uint32_t Rate) {
  // Rates count sixtieths of a second; a step without one shows for 100 ms,
  // so that a damaged rate never stops or races the animation.
  if (Rate == 0) return 100;
  // Computed in 64 bits because Rate * 100 can exceed 32 bits, and capped at 0x7FFFFFFF. Rate 30
  // gives 3000 / 6 = 500 ms; rate 1 is truncated to 16.
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{Rate} * 100 / 6, 0x7FFFFFFF));
}

int CursorStepCount(HCURSOR Cursor) {
  std::lock_guard<std::mutex> g(Table().Lock);
  TIconData* d = Find(Cursor);
  // A step's own handle answers 0, as an invalid one does: it is an image of its cursor, not a
  // cursor.
  if (!d || d->IsStep) return 0;
  return d->Steps.empty() ? 1 : static_cast<int>(d->Steps.size());
}

HICON CursorStepImage(HCURSOR Cursor, int Step) {
  std::lock_guard<std::mutex> g(Table().Lock);
  TIconData* d = Find(Cursor);
  if (!d || d->IsStep || Step < 0) return 0;
  if (d->Steps.empty()) return Step == 0 ? Cursor : 0;
  return static_cast<std::size_t>(Step) < d->Steps.size() ? d->Steps[static_cast<std::size_t>(Step)] : 0;
}

std::vector<uint32_t> CursorStepTimes(HCURSOR Cursor) {
  std::lock_guard<std::mutex> g(Table().Lock);
  TIconData* d = Find(Cursor);
  return d && !d->IsStep ? d->StepTimes : std::vector<uint32_t>{};
}

// Reduces Elapsed to a position within one cycle, then walks the steps, subtracting each time.
// With times 100, 100, 100 and Elapsed 250, the position falls 250, 150, 50, which gives step 2
// with 50 ms left.
int CursorStepAt(const std::vector<uint32_t>& StepTimes, uint64_t Elapsed, uint64_t* UntilNext) {
  if (UntilNext) *UntilNext = NoDeadline;
  if (StepTimes.size() < 2) return 0;
  uint64_t cycle = 0;
  // A time of 0 counts as 1 ms, here and in the walk below alike, so the cycle is never 0 and the
  // modulo is defined.
  for (uint32_t t : StepTimes) cycle += std::max<uint32_t>(t, 1);
  uint64_t at = Elapsed % cycle;
  for (std::size_t i = 0; i < StepTimes.size(); ++i) {
    uint64_t t = std::max<uint32_t>(StepTimes[i], 1);
    if (at < t) {
      if (UntilNext) *UntilNext = t - at;
      return static_cast<int>(i);
    }
    at -= t;
  }
  return 0;
}

int IconCount() {
  std::lock_guard<std::mutex> g(Table().Lock);
  int n = 0;
  for (auto& [h, d] : Table().Icons)
    if (!d.Shared && !d.IsStep) ++n;
  return n;
}

}  // namespace ui

// Builds opaque or fully transparent pixels from the mask; any alpha in the colour bitmap is
// overwritten. Returns 0 without a mask.
HICON CreateIconIndirect(const ICONINFO* Info) {
  if (!Info || !Info->hbmMask) return 0;
  ui::TDibImage mask = ui::BitmapToImage(Info->hbmMask);
  // Without a colour bitmap the mask holds both halves, so a mask 64 rows high makes an icon of
  // 32, and the colour of row y is read from row y + h.
  int w = mask.Width, h = Info->hbmColor ? mask.Height : mask.Height / 2;
  if (w <= 0 || h <= 0) return 0;
  ui::TDibImage colour = Info->hbmColor ? ui::BitmapToImage(Info->hbmColor) : ui::TDibImage{};
  std::vector<uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool transparent = mask.At(x, y) & 0xFFFFFF;
      // A colour bitmap smaller than the mask leaves the pixels outside it black.
      uint32_t c = Info->hbmColor ? (x < colour.Width && y < colour.Height ? colour.At(x, y) : 0)
                                  : mask.At(x, y + h);
      px[static_cast<std::size_t>(y) * w + x] = transparent ? (c & 0xFFFFFF) : (c | 0xFF000000u);
    }
  return ui::CreateIconFromPixels(w, h, px, Info->fIcon != 0,
                                  TPoint{static_cast<int>(Info->xHotspot), static_cast<int>(Info->yHotspot)});
}

HICON CreateIcon(HINSTANCE, int Width, int Height, BYTE, BYTE BitsPixel, const BYTE* ANDbits, const BYTE* XORbits) {
  if (Width <= 0 || Height <= 0 || !ANDbits || !XORbits) return 0;
  if (BitsPixel != 1 && BitsPixel != 24 && BitsPixel != 32) return 0;
  // Row length in bytes, rounded up to whole 16-bit words: 3 pixels at 24 bits are 72 bits, which
  // take 5 words or 10 bytes.
  auto rowBytes = [&](int bits) { return ((static_cast<std::size_t>(Width) * bits + 15) / 16) * 2; };
  std::size_t ar = rowBytes(1), xr = rowBytes(BitsPixel);
  std::vector<uint32_t> px(static_cast<std::size_t>(Width) * Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      bool transparent = (ANDbits[ar * y + x / 8] >> (7 - x % 8)) & 1;
      const BYTE* r = XORbits + xr * y;
      uint32_t c;
      // Rows run top-down here, unlike in a DIB. Colour bytes are in blue, green, red order, and
      // the fourth byte of a 32-bit pixel is ignored: the AND mask alone decides transparency.
      if (BitsPixel == 1) c = ((r[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFF : 0;
      else if (BitsPixel == 24) c = (uint32_t(r[3 * x + 2]) << 16) | (uint32_t(r[3 * x + 1]) << 8) | r[3 * x];
      else c = (uint32_t(r[4 * x + 2]) << 16) | (uint32_t(r[4 * x + 1]) << 8) | r[4 * x];
      px[static_cast<std::size_t>(y) * Width + x] = transparent ? c : (c | 0xFF000000u);
    }
  return ui::CreateIconFromPixels(Width, Height, px);
}

BOOL GetIconInfo(HICON Icon, ICONINFO* Info) {
  if (!Info) return FALSE;
  TIconData d;
  {
    std::lock_guard<std::mutex> g(Table().Lock);
    TIconData* p = Find(Icon);
    if (!p) return FALSE;
    // A copy is taken so that the bitmap calls below run without the table lock.
    d = *p;
  }
  Info->fIcon = d.IsIcon;
  Info->xHotspot = static_cast<DWORD>(d.HotSpot.X);
  Info->yHotspot = static_cast<DWORD>(d.HotSpot.Y);
  Info->hbmMask = CreateBitmap(d.W, d.H, 1, 1, nullptr);
  Info->hbmColor = CreateBitmap(d.W, d.H, 1, 32, nullptr);
  ui::TDibImage mask, colour;
  mask.Width = colour.Width = d.W;
  mask.Height = colour.Height = d.H;
  mask.Pixels.resize(d.Pixels.size());
  colour.Pixels.resize(d.Pixels.size());
  for (std::size_t i = 0; i < d.Pixels.size(); ++i) {
    // A 1-bit mask cannot hold partial alpha, so 128 and above count as opaque. Opaque pixels are
    // black (0) in the mask; the others are white (1) there and black in the colour bitmap, so
    // their hidden colour is lost.
    bool opaque = (d.Pixels[i] >> 24) >= 128;
    mask.Pixels[i] = opaque ? 0xFF000000u : 0xFFFFFFFFu;
    colour.Pixels[i] = opaque ? d.Pixels[i] : 0xFF000000u;
  }
  ui::ImageToBitmap(mask, Info->hbmMask);
  ui::ImageToBitmap(colour, Info->hbmColor);
  return TRUE;
}

// The copy is an independent handle with its own pixels and steps, which the caller must destroy.
// The copy of a stock icon or of a single step can be destroyed even though the source cannot.
HICON CopyIcon(HICON Icon) {
  TIconData d;
  std::vector<TIconData> steps;
  {
    std::lock_guard<std::mutex> g(Table().Lock);
    TIconData* p = Find(Icon);
    if (!p) return 0;
    d = *p;
    for (HICON st : p->Steps) steps.push_back(*Find(st));
  }
  d.Shared = false;
  d.IsStep = false;
  // The copied list still names the source's steps; keeping it would let destroying one cursor
  // erase the other's images. StepTimes stays, since the new steps follow in the same order.
  d.Steps.clear();
  for (TIconData& st : steps) d.Steps.push_back(Add(std::move(st)));
  return Add(std::move(d));
}

BOOL DestroyIcon(HICON Icon) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.Icons.find(Icon);
  if (it == t.Icons.end() || it->second.Shared || it->second.IsStep) return FALSE;
  // Steps are erased before the record that lists them. Erasing from a std::map leaves iterators
  // to other elements valid, so it can still be used afterwards.
  for (HICON st : it->second.Steps) t.Icons.erase(st);
  t.Icons.erase(it);
  return TRUE;
}

BOOL DestroyCursor(HCURSOR Cursor) { return DestroyIcon(Cursor); }

BOOL DrawIconEx(HDC hdc, int X, int Y, HICON Icon, int Width, int Height, UINT StepIfAniCur, HBRUSH, UINT Flags) {
  TIconData d;
  {
    std::lock_guard<std::mutex> g(Table().Lock);
    TIconData* p = Find(Icon);
    if (!p) return FALSE;
    if (!p->Steps.empty()) {
      if (StepIfAniCur >= p->Steps.size()) return FALSE;
      p = Find(p->Steps[StepIfAniCur]);
    }
    // Copied because the mask and image modes below rewrite the pixels, and so that drawing
    // happens without the lock.
    d = *p;
  }
  // Width and height default separately, so giving one and leaving the other 0 is allowed. d is
  // already the chosen step, so its own size is used, not the cursor's.
  if (Width == 0) Width = (Flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : d.W;
  if (Height == 0) Height = (Flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : d.H;
  if ((Flags & DI_NORMAL) == DI_MASK) {
    for (uint32_t& p : d.Pixels) p = (p >> 24) >= 128 ? 0xFF000000u : 0xFFFFFFFFu;
  } else if ((Flags & DI_NORMAL) == DI_IMAGE) {
    for (uint32_t& p : d.Pixels) p |= 0xFF000000u;
  }
  return ui::detail::BlendPixels("DrawIconEx", hdc, X, Y, Width, Height, d.Pixels.data(), d.W, d.H, d.W, 255);
}

BOOL DrawIcon(HDC hdc, int X, int Y, HICON Icon) {
  return DrawIconEx(hdc, X, Y, Icon, 0, 0, 0, 0, DI_NORMAL | DI_DEFAULTSIZE);
}

HICON LoadIcon(HINSTANCE, const char* IconName) {
  // Compares the pointer itself: IDI_APPLICATION is a number cast to a pointer and must not be
  // read as a string.
  if (IconName != IDI_APPLICATION) return 0;
  // Built on the first call and then kept, so later calls return the same handle.
  static HICON stock = [] {
    // A small window: a blue title bar over a white client area in a black frame.
    TIconData d;
    d.W = d.H = 32;
    d.Shared = true;
    // Starts fully transparent. The loops fill columns 2 to 29 and rows 3 to 28, which leaves a
    // clear margin around the window.
    d.Pixels.assign(32 * 32, 0);
    for (int y = 3; y < 29; ++y)
      for (int x = 2; x < 30; ++x) {
        bool frame = y == 3 || y == 28 || x == 2 || x == 29;
        uint32_t c = frame ? 0x000000 : (y < 9 ? 0x000080 : 0xFFFFFF);
        d.Pixels[static_cast<std::size_t>(y) * 32 + x] = 0xFF000000u | c;
      }
    return Add(std::move(d));
  }();
  return stock;
}

// ------------------------------------------------------------------- TIcon

TIcon::~TIcon() { Clear(); }

// Destroys the handle and forgets the file bytes. It does not call Changed; Assign, LoadFromStream
// and SetHandle do so once the new state is in place.
void TIcon::Clear() {
  if (FHandle) DestroyIcon(FHandle);
  FHandle = 0;
  FData.clear();
  FWidth = FHeight = 0;
}

void TIcon::Assign(TPersistent* Source) {
  // Without this test, Clear below would wipe the source before it is copied.
  if (Source == this) return;
  if (!Source) {
    Clear();
    Changed(this);
    return;
  }
  auto* i = dynamic_cast<TIcon*>(Source);
  if (!i) {
    TGraphic::Assign(Source);
    return;
  }
  Clear();
  FData = i->FData;
  FWidth = i->FWidth;
  FHeight = i->FHeight;
  // A copy of a loaded icon draws too: it gets its own handle.
  if (i->FHandle) FHandle = CopyIcon(i->FHandle);
  Changed(this);
}

// Reads from the current position to the end of the stream. The file is parsed and decoded into
// locals before Clear, so an invalid one throws and leaves the current icon as it was.
void TIcon::LoadFromStream(TStream& Stream) {
  Int64 n = Stream.GetSize() - Stream.GetPosition();
  // The upper limit keeps the later cast to Integer from overflowing.
  if (n < 0 || n > 0x7FFFFFFF) InvalidIcon();
  std::vector<uint8_t> f(static_cast<std::size_t>(n));
  if (n) Stream.ReadBuffer(f.data(), static_cast<Integer>(n));
  bool isIcon = true;
  std::vector<TEntry> e = ReadDirectory(f, isIcon);
  const TEntry& x = e[ChooseEntry(e)];
  TIconData d = DecodeIconImage(&f[x.Offset], x.Size);
  d.IsIcon = isIcon;
  // An icon's hot spot is its centre, as in (16, 16) for 32x32; a cursor's comes from its
  // directory entry.
  d.HotSpot = isIcon ? TPoint{d.W / 2, d.H / 2} : TPoint{x.HotX, x.HotY};
  Clear();
  FData = std::move(f);
  FWidth = d.W;
  FHeight = d.H;
  FHandle = Add(std::move(d));
  Changed(this);
}

// File bytes, when present, are written unchanged with all their images. Otherwise a one-image
// file is built from the handle, and nothing is written when there is none.
void TIcon::SaveToStream(TStream& Stream) {
  if (!FData.empty()) {
    Stream.WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
    return;
  }
  if (!FHandle) return;
  std::vector<uint32_t> px = ui::IconPixels(FHandle);
  ui::TDibImage img;
  img.Width = FWidth;
  img.Height = FHeight;
  img.Pixels = px;
  img.HasAlpha = true;
  std::vector<uint8_t> rows = ui::EncodeDibRows(img, 32, {});
  std::size_t rb = ui::DibRowBytes(FWidth, 1);
  // The mask repeats the transparency as 1 bits where alpha is below 128, stored bottom-up with
  // the leftmost pixel in the highest bit, as DecodeIconImage reads it.
  std::vector<uint8_t> mask(rb * FHeight, 0);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      if ((px[static_cast<std::size_t>(y) * FWidth + x] >> 24) < 128)
        mask[rb * (FHeight - 1 - y) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  std::vector<uint8_t> f;
  AppendLE16(f, 0);
  AppendLE16(f, 1);
  AppendLE16(f, 1);
  // The inverse of ReadDirectory: 256 does not fit in a byte and is written as 0.
  f.push_back(static_cast<uint8_t>(FWidth >= 256 ? 0 : FWidth));
  f.push_back(static_cast<uint8_t>(FHeight >= 256 ? 0 : FHeight));
  f.push_back(0);
  f.push_back(0);
  AppendLE16(f, 1);
  AppendLE16(f, 32);
  // Byte size of the image: for 3x3, a header of 40, rows of 3 * 12 = 36 and a mask of 3 * 4 = 12
  // make 88.
  AppendLE32(f, static_cast<uint32_t>(40 + rows.size() + mask.size()));
  // The image starts right after the 6-byte header and the single 16-byte entry.
  AppendLE32(f, 22);
  AppendLE32(f, 40);
  AppendLE32(f, static_cast<uint32_t>(FWidth));
  // The DIB header states twice the height because the mask rows follow the colour rows.
  AppendLE32(f, static_cast<uint32_t>(FHeight * 2));
  AppendLE16(f, 1);
  AppendLE16(f, 32);
  AppendLE32(f, 0);
  AppendLE32(f, static_cast<uint32_t>(rows.size() + mask.size()));
  for (int i = 0; i < 4; ++i) AppendLE32(f, 0);
  f.insert(f.end(), rows.begin(), rows.end());
  f.insert(f.end(), mask.begin(), mask.end());
  Stream.WriteBuffer(f.data(), static_cast<Integer>(f.size()));
}

void TIcon::LoadFromClipboardFormat(Word, const std::vector<uint8_t>&, HPALETTE) {
  throw EInvalidGraphic("Clipboard does not support Icons");
}

void TIcon::SaveToClipboardFormat(Word&, std::vector<uint8_t>&, HPALETTE&) {
  throw EInvalidGraphic("Clipboard does not support Icons");
}

bool TIcon::GetEmpty() const { return FHandle == 0 && FData.empty(); }
Integer TIcon::GetWidth() const { return FWidth; }
Integer TIcon::GetHeight() const { return FHeight; }

void TIcon::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (!FHandle || !ACanvas) return;
  // A zero width or height in Rect makes DrawIconEx fall back to the image's own size. An animated
  // cursor draws its first step.
  DrawIconEx(ACanvas->GetHandle(), Rect.Left, Rect.Top, FHandle, Rect.Width(), Rect.Height(), 0, 0, DI_NORMAL);
}

HICON TIcon::GetHandle() { return FHandle; }

void TIcon::SetHandle(HICON Value) {
  // Also drops the old file bytes, so a later SaveToStream encodes the new handle instead of
  // writing the previous file.
  Clear();
  FHandle = Value;
  TSize s = ui::IconSize(Value);
  FWidth = s.cx;
  FHeight = s.cy;
  Changed(this);
}

HICON TIcon::ReleaseHandle() {
  HICON h = FHandle;
  // Zeroed before Clear, which would otherwise destroy the handle being given away.
  FHandle = 0;
  Clear();
  return h;
}

// Bytes 4 and 5 of the kept file are the directory's count. An icon set from a handle has no file
// and counts as one image.
Integer TIcon::ImageCount() const { return FData.size() >= 6 ? GetLE16(&FData[4]) : (FHandle ? 1 : 0); }
