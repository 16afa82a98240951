/*
 * Keeps image lists as plain pixel arrays in a process-wide table keyed by handle, and builds the
 * image list component on top of it. Bitmaps and icons are turned into 32-bit pixels of the list's
 * size on the way in; drawing styles a copy of those pixels and passes it to BlendPixels, so the
 * stored images don't change when drawn. The component creates its handle on first need, keeps its
 * own copy of size, colour and mask settings, and reports edits through Change. Code here also
 * reaches into the table directly where the handle calls offer no matching operation.
 */
#include "platform/ui/image_list.h"

#include <algorithm>
#include <map>

#include "platform/rtl/memory_stream.h"
#include "platform/ui/gdi_impl.h"

namespace {

using TPixels = std::vector<uint32_t>;  // straight alpha, top-down, cx * cy

// One list's state. Each entry of Images must hold exactly Cx * Cy pixels, since the drawing and
// saving loops index by the current size without checking; that is why a size change has to drop
// the images. Overlays holds indexes into Images, -1 for a free slot.
struct TImgList {
  int Cx = 16, Cy = 16;
  UINT Flags = 0;
  int Grow = 4;
  COLORREF Bk = CLR_NONE;
  std::vector<TPixels> Images;
  int Overlays[4] = {-1, -1, -1, -1};
};

// The map is never deleted, so handles can still be looked up and destroyed while static objects
// are being torn down.
std::map<HIMAGELIST, TImgList>& Lists() {
  static auto* m = new std::map<HIMAGELIST, TImgList>;
  return *m;
}
// Counts up for each new list, so the handle of a destroyed list is not handed out again and a
// stale one is simply not found.
HIMAGELIST gNext = 0x7D000000;

// Null for an unknown handle, which callers turn into their failure value. The pointer stays good
// while other lists are added or removed, because map nodes don't move, but not past the
// destruction of its own list.
TImgList* L(HIMAGELIST h) {
  auto it = Lists().find(h);
  return it == Lists().end() ? nullptr : &it->second;
}

// Cuts a bitmap into images of the list's size; Mask (white = transparent)
// may be 0, MaskColor CLR_NONE for none.
std::vector<TPixels> Cut(const TImgList& l, HBITMAP Image, HBITMAP Mask, COLORREF MaskColor) {
  ui::TDibImage img = ui::BitmapToImage(Image);
  std::vector<TPixels> out;
  // An empty result is how callers learn that the bitmap gave no pixels.
  if (img.Pixels.empty()) return out;
  ui::TDibImage mask = Mask ? ui::BitmapToImage(Mask) : ui::TDibImage{};
  // Whole images only, but at least one: with 16-pixel images a 40-pixel bitmap gives 2 and its
  // last 8 columns are ignored, while a 10-pixel bitmap gives 1.
  int n = std::max(1, img.Width / l.Cx);
  bool masked = l.Flags & ILC_MASK;
  for (int i = 0; i < n; ++i) {
    TPixels p(static_cast<std::size_t>(l.Cx) * l.Cy, 0);
    for (int y = 0; y < l.Cy; ++y)
      for (int x = 0; x < l.Cx; ++x) {
        int sx = i * l.Cx + x;
        // Pixels beyond the bitmap keep the initial 0, which is transparent black.
        if (sx >= img.Width || y >= img.Height) continue;
        uint32_t c = img.At(sx, y) & 0xFFFFFF;
        bool transparent = false;
        // Any mask colour other than black counts as transparent. Where the mask is smaller than
        // the image, the uncovered pixels stay opaque.
        if (masked && Mask && sx < mask.Width && y < mask.Height) transparent = (mask.At(sx, y) & 0xFFFFFF) != 0;
        if (masked && MaskColor != CLR_NONE) {
          // Pixels are laid out as 0xRRGGBB but a COLORREF has red in the low byte, so the
          // channels are reordered before comparing. Pure red is 0xFF0000 in the pixel and
          // 0x0000FF in the key.
          COLORREF rgb = RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
          transparent = rgb == MaskColor;
        }
        // A transparent pixel keeps its colour with alpha 0, so ILD_IMAGE can still show what lies
        // under the mask.
        p[static_cast<std::size_t>(y) * l.Cx + x] = transparent ? c : (c | 0xFF000000u);
      }
    out.push_back(std::move(p));
  }
  return out;
}

// Moves each colour channel the given percentage of the way to fg and leaves alpha alone. A
// channel of 200 mixed with 100 at 25 percent gives (200 * 75 + 100 * 25) / 100 = 175.
uint32_t Mix(uint32_t c, COLORREF fg, int percent) {
  uint32_t f = (uint32_t(GetRValue(fg)) << 16) | (uint32_t(GetGValue(fg)) << 8) | GetBValue(fg);
  uint32_t out = c & 0xFF000000u;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint32_t a = (c >> sh) & 0xFF, b = (f >> sh) & 0xFF;
    out |= ((a * (100 - percent) + b * percent) / 100) << sh;
  }
  return out;
}

// The pixels ImageList_DrawEx draws for an image.
TPixels Styled(const TImgList& l, int index, COLORREF Bk, COLORREF Fg, UINT Style) {
  // Works on a copy. The caller must have checked index, as there is no range check here.
  TPixels p = l.Images[static_cast<std::size_t>(index)];
  // ILD_MASK is tested first and ILD_IMAGE second, and both return at once, so neither is combined
  // with blending or a background. The mask comes out black for the shape and white for
  // transparent, the same sense in which Cut reads masks.
  if (Style & ILD_MASK) {
    for (uint32_t& c : p) c = (c >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
    return p;
  }
  if (Style & ILD_IMAGE) {
    for (uint32_t& c : p) c |= 0xFF000000u;
    return p;
  }
  // When both blend bits are set, the 50 percent one wins.
  int blend = (Style & ILD_BLEND50) ? 50 : (Style & ILD_BLEND25) ? 25 : 0;
  if (blend && Fg != CLR_NONE) {
    COLORREF fg = Fg == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : Fg;
    // Transparent pixels are skipped; the background step below still finds them by their zero
    // alpha.
    for (uint32_t& c : p)
      if (c >> 24) c = Mix(c, fg, blend);
  }
  // CLR_DEFAULT stands for the list's own background colour, which may itself be CLR_NONE and then
  // leaves the pixels transparent.
  COLORREF bk = Bk == CLR_DEFAULT ? l.Bk : Bk;
  if (!(Style & ILD_TRANSPARENT) && bk != CLR_NONE && (l.Flags & ILC_MASK)) {
    uint32_t b = 0xFF000000u | (uint32_t(GetRValue(bk)) << 16) | (uint32_t(GetGValue(bk)) << 8) | GetBValue(bk);
    for (uint32_t& c : p)
      if (!(c >> 24)) c = b;
  }
  return p;
}

// Makes a bitmap without transparency: in the colour form transparent pixels turn black, in the
// mask form they turn white and all others black.
HBITMAP PixelsToBitmap(const TPixels& p, int w, int h, bool maskOnly) {
  HBITMAP b = CreateBitmap(w, h, 1, maskOnly ? 1 : 32, nullptr);
  ui::TDibImage img;
  img.Width = w;
  img.Height = h;
  img.Pixels.resize(p.size());
  for (std::size_t i = 0; i < p.size(); ++i)
    img.Pixels[i] = maskOnly ? ((p[i] >> 24) ? 0xFF000000u : 0xFFFFFFFFu) : ((p[i] >> 24) ? p[i] : 0xFF000000u);
  ui::ImageToBitmap(img, b);
  return b;
}

// Writes the low 16 bits, low byte first, whatever the machine's byte order.
void PutWord(TStream& s, int v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  s.WriteBuffer(b, 2);
}
// Sign-extends, so an overlay slot of -1, stored as FF FF, reads back as -1 and not 65535. The
// caller must make sure that at + 1 is inside the data.
int GetWord(const std::vector<uint8_t>& d, std::size_t at) { return static_cast<int16_t>(d[at] | (d[at + 1] << 8)); }

}  // namespace

// Initial is only checked for being negative; the new list starts with no images whatever its
// value. Grow is raised to at least 1 and is kept for the stream header, as the vector manages its
// own memory.
HIMAGELIST ImageList_Create(int cx, int cy, UINT Flags, int Initial, int Grow) {
  if (cx <= 0 || cy <= 0 || Initial < 0) return 0;
  HIMAGELIST h = gNext++;
  TImgList& l = Lists()[h];
  l.Cx = cx;
  l.Cy = cy;
  l.Flags = Flags;
  l.Grow = std::max(Grow, 1);
  return h;
}

BOOL ImageList_Destroy(HIMAGELIST List) { return Lists().erase(List) ? TRUE : FALSE; }

int ImageList_GetImageCount(HIMAGELIST List) {
  TImgList* l = L(List);
  return l ? static_cast<int>(l->Images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST List, UINT NewCount) {
  TImgList* l = L(List);
  if (!l) return FALSE;
  // Added slots are opaque black until replaced; a smaller count drops images from the end.
  l->Images.resize(NewCount, TPixels(static_cast<std::size_t>(l->Cx) * l->Cy, 0xFF000000u));
  return TRUE;
}

int ImageList_Add(HIMAGELIST List, HBITMAP Image, HBITMAP Mask) {
  TImgList* l = L(List);
  if (!l) return -1;
  // Cut runs before the list is touched, so a bitmap that can't be read leaves the list as it was.
  auto imgs = Cut(*l, Image, Mask, CLR_NONE);
  if (imgs.empty()) return -1;
  int first = static_cast<int>(l->Images.size());
  for (auto& i : imgs) l->Images.push_back(std::move(i));
  return first;
}

int ImageList_AddMasked(HIMAGELIST List, HBITMAP Image, COLORREF MaskColor) {
  TImgList* l = L(List);
  if (!l) return -1;
  auto imgs = Cut(*l, Image, 0, MaskColor);
  if (imgs.empty()) return -1;
  int first = static_cast<int>(l->Images.size());
  for (auto& i : imgs) l->Images.push_back(std::move(i));
  return first;
}

// Stores an icon scaled to the list's size, either in place of an existing image or, for -1, at
// the end. The answer is the index it landed on, or -1 for a bad list, index or icon.
int ImageList_ReplaceIcon(HIMAGELIST List, int Index, HICON Icon) {
  TImgList* l = L(List);
  if (!l || Index < -1 || Index >= static_cast<int>(l->Images.size())) return -1;
  TSize sz = ui::IconSize(Icon);
  if (!sz.cx) return -1;
  TPixels src = ui::IconPixels(Icon), p(static_cast<std::size_t>(l->Cx) * l->Cy, 0);
  // Stretched to the list's size (nearest pixel).
  for (int y = 0; y < l->Cy; ++y)
    for (int x = 0; x < l->Cx; ++x) {
      // Integer scaling picks the source pixel: for a 32-pixel icon in a 16-pixel list, x = 5
      // reads source column 5 * 32 / 16 = 10.
      uint32_t c = src[static_cast<std::size_t>(y * sz.cy / l->Cy) * sz.cx + x * sz.cx / l->Cx];
      if (!(l->Flags & ILC_MASK)) c |= 0xFF000000u;
      else c = (c >> 24) >= 128 ? (c | 0xFF000000u) : (c & 0xFFFFFF);
      p[static_cast<std::size_t>(y) * l->Cx + x] = c;
    }
  if (Index == -1) {
    l->Images.push_back(std::move(p));
    return static_cast<int>(l->Images.size()) - 1;
  }
  l->Images[static_cast<std::size_t>(Index)] = std::move(p);
  return Index;
}

BOOL ImageList_Replace(HIMAGELIST List, int Index, HBITMAP Image, HBITMAP Mask) {
  TImgList* l = L(List);
  if (!l || Index < 0 || Index >= static_cast<int>(l->Images.size())) return FALSE;
  auto imgs = Cut(*l, Image, Mask, CLR_NONE);
  if (imgs.empty()) return FALSE;
  // Only the first image cut from a wide bitmap is used; the rest are discarded.
  l->Images[static_cast<std::size_t>(Index)] = std::move(imgs[0]);
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST List, int Index) {
  TImgList* l = L(List);
  if (!l) return FALSE;
  if (Index == -1) {
    l->Images.clear();
    return TRUE;
  }
  if (Index < 0 || Index >= static_cast<int>(l->Images.size())) return FALSE;
  l->Images.erase(l->Images.begin() + Index);
  // Overlay slots follow their images when the indexes shift. After removing image 2, a slot
  // holding 2 becomes free, one holding 5 becomes 4 and one holding 1 stays.
  for (int& o : l->Overlays)
    if (o == Index) o = -1;
    else if (o > Index) --o;
  return TRUE;
}

BOOL ImageList_Copy(HIMAGELIST Dst, int iDst, HIMAGELIST Src, int iSrc, UINT Flags) {
  TImgList *d = L(Dst), *s = L(Src);
  if (!d || !s || d != s) return FALSE;  // within one list only, as the platform allows
  int n = static_cast<int>(d->Images.size());
  if (iDst < 0 || iSrc < 0 || iDst >= n || iSrc >= n) return FALSE;
  // Without ILCF_SWAP the source image is copied over the target and also stays where it was, so
  // the image count is the same in both cases.
  if (Flags & ILCF_SWAP) std::swap(d->Images[static_cast<std::size_t>(iDst)], d->Images[static_cast<std::size_t>(iSrc)]);
  else d->Images[static_cast<std::size_t>(iDst)] = d->Images[static_cast<std::size_t>(iSrc)];
  return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST List, int* cx, int* cy) {
  TImgList* l = L(List);
  if (!l) return FALSE;
  if (cx) *cx = l->Cx;
  if (cy) *cy = l->Cy;
  return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST List, int cx, int cy) {
  TImgList* l = L(List);
  if (!l || cx <= 0 || cy <= 0) return FALSE;
  l->Cx = cx;
  l->Cy = cy;
  // The stored arrays were sized for the old dimensions and would be indexed wrongly with the new
  // ones.
  l->Images.clear();
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST List, COLORREF Bk) {
  TImgList* l = L(List);
  if (!l) return CLR_NONE;
  COLORREF old = l->Bk;
  l->Bk = Bk;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST List) {
  TImgList* l = L(List);
  return l ? l->Bk : CLR_NONE;
}

BOOL ImageList_SetOverlayImage(HIMAGELIST List, int Image, int Overlay) {
  TImgList* l = L(List);
  // An Image of -1 is accepted and frees the slot.
  if (!l || Overlay < 1 || Overlay > 4 || Image < -1 || Image >= static_cast<int>(l->Images.size())) return FALSE;
  l->Overlays[Overlay - 1] = Image;
  return TRUE;
}

// Draws one image in the given style, then its overlay if the style names one. FALSE means a bad
// list or index; the outcome of the blending itself is not reported.
BOOL ImageList_DrawEx(HIMAGELIST List, int Index, HDC Dest, int X, int Y, int dx, int dy, COLORREF Bk, COLORREF Fg,
                      UINT Style) {
  TImgList* l = L(List);
  if (!l || Index < 0 || Index >= static_cast<int>(l->Images.size())) return FALSE;
  // dx and dy can only crop, not enlarge: zero or less means the full size, and larger values are
  // cut to it. The pixel array still has full rows, so l->Cx is passed along as well as the
  // cropped width.
  int w = dx > 0 ? std::min(dx, l->Cx) : l->Cx, h = dy > 0 ? std::min(dy, l->Cy) : l->Cy;
  TPixels p = Styled(*l, Index, Bk, Fg, Style);
  ui::detail::BlendPixels("ImageList_Draw", Dest, X, Y, w, h, p.data(), w, h, l->Cx, 255,
                          Style | (static_cast<UINT>(Index) << 16));
  // Overlay numbers start at 1 because 0 in these bits means none: INDEXTOOVERLAYMASK(2) is
  // 0x0200, giving ov = 2 and slot Overlays[1].
  UINT ov = (Style & ILD_OVERLAYMASK) >> 8;
  if (ov >= 1 && ov <= 4 && l->Overlays[ov - 1] >= 0 && !(Style & ILD_MASK)) {
    // The overlay is styled on its own, without background or blend colour, so its transparent
    // parts leave the image beneath visible.
    TPixels o = Styled(*l, l->Overlays[ov - 1], CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
    ui::detail::BlendPixels("ImageList_Draw", Dest, X, Y, w, h, o.data(), w, h, l->Cx, 255,
                            ILD_TRANSPARENT | (static_cast<UINT>(l->Overlays[ov - 1]) << 16));
  }
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST List, int Index, HDC Dest, int X, int Y, UINT Style) {
  return ImageList_DrawEx(List, Index, Dest, X, Y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, Style);
}

HICON ImageList_GetIcon(HIMAGELIST List, int Index, UINT) {
  TImgList* l = L(List);
  if (!l || Index < 0 || Index >= static_cast<int>(l->Images.size())) return 0;
  TPixels p = l->Images[static_cast<std::size_t>(Index)];
  // The mask flag can be switched off after images were stored with transparent pixels, so an
  // unmasked list forces them opaque here.
  if (!(l->Flags & ILC_MASK))
    for (uint32_t& c : p) c |= 0xFF000000u;
  return ui::CreateIconFromPixels(l->Cx, l->Cy, p);
}

// Copies pixels, overlays and colours, so later edits to either list don't show in the other.
HIMAGELIST ImageList_Duplicate(HIMAGELIST List) {
  TImgList* l = L(List);
  if (!l) return 0;
  TImgList copy = *l;
  HIMAGELIST h = gNext++;
  Lists()[h] = std::move(copy);
  return h;
}

UINT ImageList_GetFlags(HIMAGELIST List) {
  TImgList* l = L(List);
  return l ? l->Flags : 0;
}

BOOL ImageList_WriteEx(HIMAGELIST List, DWORD, TStream& Stream) { return ImageList_Write(List, Stream); }

// Writes a 28-byte header followed by the BMP. ImageList_Read picks fields by their fixed offsets,
// so a change in order or width here must be made there too.
BOOL ImageList_Write(HIMAGELIST List, TStream& Stream) {
  TImgList* l = L(List);
  if (!l) return FALSE;
  int n = static_cast<int>(l->Images.size());
  Stream.WriteBuffer("IL", 2);
  PutWord(Stream, 0x0101);
  PutWord(Stream, n);
  PutWord(Stream, n + l->Grow);
  PutWord(Stream, l->Grow);
  PutWord(Stream, l->Cx);
  PutWord(Stream, l->Cy);
  uint8_t bk[4] = {static_cast<uint8_t>(l->Bk), static_cast<uint8_t>(l->Bk >> 8), static_cast<uint8_t>(l->Bk >> 16),
                   static_cast<uint8_t>(l->Bk >> 24)};
  Stream.WriteBuffer(bk, 4);
  PutWord(Stream, static_cast<int>(l->Flags));
  for (int o : l->Overlays) PutWord(Stream, o);
  ui::TDibImage img;
  // Rounds up to full rows of four: 5 images take (5 + 3) / 4 = 2 rows. An empty list still gets
  // one blank row, so the bitmap has a size.
  int rows = std::max(1, (n + 3) / 4);
  img.Width = 4 * l->Cx;
  img.Height = rows * l->Cy;
  img.HasAlpha = true;
  img.Pixels.assign(static_cast<std::size_t>(img.Width) * img.Height, 0);
  // Image 5, for example, goes to column 5 % 4 = 1 of row 5 / 4 = 1. Unused cells stay 0.
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < l->Cy; ++y)
      for (int x = 0; x < l->Cx; ++x)
        img.At((i % 4) * l->Cx + x, (i / 4) * l->Cy + y) =
            l->Images[static_cast<std::size_t>(i)][static_cast<std::size_t>(y) * l->Cx + x];
  std::vector<uint8_t> bmp = ui::WriteBmpFile(img, 32, {});
  Stream.WriteBuffer(bmp.data(), static_cast<Integer>(bmp.size()));
  return TRUE;
}

// Checks the header, then the BMP and its dimensions, and creates the list only after that, so the
// paths that return 0 leave no half-filled list behind.
HIMAGELIST ImageList_Read(TStream& Stream) {
  uint8_t head[28];
  if (Stream.Read(head, 28) != 28) return 0;
  std::vector<uint8_t> h(head, head + 28);
  if (h[0] != 'I' || h[1] != 'L' || GetWord(h, 2) != 0x0101) return 0;
  // The capacity at offset 6 is skipped, as nothing here needs it.
  int n = GetWord(h, 4), grow = GetWord(h, 8), cx = GetWord(h, 10), cy = GetWord(h, 12);
  if (n < 0 || cx <= 0 || cy <= 0) return 0;
  COLORREF bk = h[14] | (h[15] << 8) | (h[16] << 16) | (static_cast<uint32_t>(h[17]) << 24);
  // GetWord sign-extends, so the upper half is cleared again to get the 16 flag bits back.
  UINT flags = static_cast<UINT>(GetWord(h, 18)) & 0xFFFF;
  // The BMP file: its size is in its own header.
  uint8_t fh[14];
  if (Stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') return 0;
  uint32_t size = fh[2] | (fh[3] << 8) | (fh[4] << 16) | (static_cast<uint32_t>(fh[5]) << 24);
  // The 14 header bytes are already consumed, hence the + 14: with 986 bytes left, a BMP of up to
  // 1000 fits. Checking before the allocation keeps a damaged size field from asking for a huge
  // buffer.
  if (size < 14 || size > Stream.GetSize() - Stream.GetPosition() + 14) return 0;
  std::vector<uint8_t> bmp(size);
  // ReadBmpFile needs the complete file, so the header bytes already read are put back in front of
  // the rest.
  std::copy(fh, fh + 14, bmp.begin());
  Stream.ReadBuffer(bmp.data() + 14, static_cast<Integer>(size - 14));
  ui::TDibImage img;
  try {
    img = ui::ReadBmpFile(bmp.data(), bmp.size());
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  // The sheet may be larger than needed but not smaller, or the copy loop would read outside it.
  if (img.Width < 4 * cx || img.Height < ((n + 3) / 4) * cy) return 0;
  HIMAGELIST list = ImageList_Create(cx, cy, flags, n, grow);
  TImgList& l = *L(list);
  l.Bk = bk;
  for (int i = 0; i < 4; ++i) l.Overlays[i] = GetWord(h, 20 + 2 * i);
  for (int i = 0; i < n; ++i) {
    TPixels p(static_cast<std::size_t>(cx) * cy);
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) {
        uint32_t c = img.At((i % 4) * cx + x, (i / 4) * cy + y);
        // Without an alpha channel in the BMP every pixel is taken as opaque.
        p[static_cast<std::size_t>(y) * cx + x] = img.HasAlpha ? c : (c | 0xFF000000u);
      }
    l.Images.push_back(std::move(p));
  }
  return list;
}

namespace ui {
int ImageListCount() { return static_cast<int>(Lists().size()); }
}  // namespace ui

// -------------------------------------------------------------- TChangeLink

TChangeLink::~TChangeLink() {
  if (Sender) Sender->UnRegisterChanges(this);
}

void TChangeLink::Change() {
  if (OnChange) OnChange(Sender);
}

// --------------------------------------------------------- TCustomImageList

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(TComponent* AOwner, Integer AWidth, Integer AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight) {}

TCustomImageList::~TCustomImageList() {
  // Links may outlive the list. Clearing Sender keeps their destructors from calling back into it.
  for (TChangeLink* l : FLinks) l->Sender = nullptr;
  FreeHandle();
}

// Forgets the handle in either case, but destroys the list only when it is not shared.
void TCustomImageList::FreeHandle() {
  if (FHandle && !ShareImages) ImageList_Destroy(FHandle);
  FHandle = 0;
}

void TCustomImageList::CreateHandle() {
  // A width or height of zero or less, or a negative AllocBy, makes ImageList_Create return 0 and
  // so ends in the exception.
  HIMAGELIST h = ImageList_Create(FWidth, FHeight, ILC_COLORDDB | (FMasked ? ILC_MASK : 0), AllocBy, AllocBy);
  if (!h) throw EInvalidOperation("Invalid ImageList");
  FHandle = h;
  if (FBkColor != clNone) ImageList_SetBkColor(h, ColorToRGB(FBkColor));
}

// Creates the list on first use. Methods that only look at existing images use FHandle directly,
// so that asking does not create one.
HIMAGELIST TCustomImageList::GetHandle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

// Releases the current list under the present ShareImages setting, then takes size and background
// colour from the new one. FMasked is not updated here; ReadData does that itself.
void TCustomImageList::SetHandle(HIMAGELIST Value) {
  FreeHandle();
  FHandle = Value;
  if (Value) {
    // Starting from the present values keeps them if Value is not a live list, since
    // ImageList_GetIconSize then writes nothing.
    int cx = FWidth, cy = FHeight;
    ImageList_GetIconSize(Value, &cx, &cy);
    FWidth = cx;
    FHeight = cy;
    COLORREF bk = ImageList_GetBkColor(Value);
    FBkColor = bk == CLR_NONE ? clNone : static_cast<TColor>(bk);
  }
  Change();
}

Integer TCustomImageList::GetCount() { return FHandle ? ImageList_GetImageCount(FHandle) : 0; }

// Passing this check also proves that FHandle is set and its list is live, which the callers rely
// on when they use both without testing.
void TCustomImageList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= (FHandle ? ImageList_GetImageCount(FHandle) : 0))
    throw EInvalidOperation("Invalid ImageList Index");
}

void TCustomImageList::SetWidth(Integer Value) {
  // An equal value must stop here: resizing a live list removes its images, even when the size is
  // the same.
  if (Value == FWidth) return;
  FWidth = Value;
  if (FHandle) ImageList_SetIconSize(FHandle, FWidth, FHeight);
  Change();
}

void TCustomImageList::SetHeight(Integer Value) {
  if (Value == FHeight) return;
  FHeight = Value;
  if (FHandle) ImageList_SetIconSize(FHandle, FWidth, FHeight);
  Change();
}

void TCustomImageList::SetBkColor(TColor Value) {
  FBkColor = Value;
  if (FHandle) ImageList_SetBkColor(FHandle, Value == clNone ? CLR_NONE : ColorToRGB(Value));
  Change();
}

void TCustomImageList::SetMasked(bool Value) {
  if (Value == FMasked) return;
  FMasked = Value;
  if (FHandle) {
    // The images keep their colours; only the mask flag changes.
    TImgList* l = L(FHandle);
    if (l) l->Flags = Value ? (l->Flags | ILC_MASK) : (l->Flags & ~ILC_MASK);
  }
  Change();
}

HBITMAP TCustomImageList::MaskFrom(TBitmap* Mask) { return Mask && !Mask->GetEmpty() ? Mask->GetHandle() : 0; }

Integer TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  if (!Image) return -1;
  int r = ImageList_Add(GetHandle(), Image->GetHandle(), MaskFrom(Mask));
  if (r < 0) throw EInvalidOperation("Failed to read ImageList data from stream");
  Change();
  return r;
}

Integer TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  if (!Image) return -1;
  COLORREF key = MaskColor == clNone ? CLR_NONE : ColorToRGB(MaskColor);
  // A colour key has no meaning in an unmasked list, so the bitmap is added whole. Unlike Add, a
  // failure is answered with -1 and not an exception.
  int r = FMasked ? ImageList_AddMasked(GetHandle(), Image->GetHandle(), key)
                  : ImageList_Add(GetHandle(), Image->GetHandle(), 0);
  Change();
  return r;
}

Integer TCustomImageList::AddIcon(TIcon* Image) {
  if (!Image || !Image->GetHandle()) return -1;
  int r = ImageList_AddIcon(GetHandle(), Image->GetHandle());
  Change();
  return r;
}

// Copies images pixel for pixel without scaling: larger ones are cropped at the right and bottom,
// smaller ones sit at the top left with transparent padding.
void TCustomImageList::AddImages(TCustomImageList* Value) {
  if (!Value) return;
  TImgList* src = L(Value->GetHandle());
  // GetHandle may insert a new list into the table at this point; src stays valid because map
  // entries keep their address.
  TImgList* dst = L(GetHandle());
  // Adding a list to itself is refused, since the loop would be appending to the vector it walks.
  if (!src || !dst || src == dst) return;
  for (const TPixels& p : src->Images) {
    TPixels q(static_cast<std::size_t>(dst->Cx) * dst->Cy, 0);
    for (int y = 0; y < std::min(dst->Cy, src->Cy); ++y)
      for (int x = 0; x < std::min(dst->Cx, src->Cx); ++x)
        q[static_cast<std::size_t>(y) * dst->Cx + x] = p[static_cast<std::size_t>(y) * src->Cx + x];
    dst->Images.push_back(std::move(q));
  }
  Change();
}

namespace {
// Moves the images added last (from First on) to Index.
void MoveTail(HIMAGELIST h, int First, int Index) {
  TImgList* l = L(h);
  if (!l || First < 0) return;
  std::rotate(l->Images.begin() + Index, l->Images.begin() + First, l->Images.end());
}
}  // namespace

void TCustomImageList::Insert(Integer Index, TBitmap* Image, TBitmap* Mask) {
  // An Index equal to the count is allowed and appends.
  if (Index < 0 || Index > GetCount()) throw EInvalidOperation("Invalid ImageList Index");
  // Add reports its change before the images are in their final place. The update bracket holds
  // that back, so subscribers see only the finished order.
  BeginUpdate();
  try {
    // With no handle yet, Index can only be 0 and the added images are already in place, so it
    // makes no difference whether FHandle is read before or after Add creates it.
    MoveTail(FHandle, Add(Image, Mask), Index);
  } catch (...) {
    // Add can raise, and without this the update count would stay up and silence all later
    // notifications.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCustomImageList::InsertMasked(Integer Index, TBitmap* Image, TColor MaskColor) {
  if (Index < 0 || Index > GetCount()) throw EInvalidOperation("Invalid ImageList Index");
  BeginUpdate();
  MoveTail(FHandle, AddMasked(Image, MaskColor), Index);
  EndUpdate();
}

void TCustomImageList::InsertIcon(Integer Index, TIcon* Image) {
  if (Index < 0 || Index > GetCount()) throw EInvalidOperation("Invalid ImageList Index");
  BeginUpdate();
  MoveTail(FHandle, AddIcon(Image), Index);
  EndUpdate();
}

void TCustomImageList::Replace(Integer Index, TBitmap* Image, TBitmap* Mask) {
  CheckIndex(Index);
  if (!Image || !ImageList_Replace(FHandle, Index, Image->GetHandle(), MaskFrom(Mask)))
    throw EInvalidOperation("Failed to replace image");
  Change();
}

void TCustomImageList::ReplaceMasked(Integer Index, TBitmap* NewImage, TColor MaskColor) {
  CheckIndex(Index);
  if (!NewImage) throw EInvalidOperation("Failed to replace image");
  TImgList* l = L(FHandle);
  // Calls Cut directly because the handle functions have no replace by colour key. The key only
  // takes effect when the list has ILC_MASK.
  auto imgs = Cut(*l, NewImage->GetHandle(), 0, MaskColor == clNone ? CLR_NONE : ColorToRGB(MaskColor));
  if (imgs.empty()) throw EInvalidOperation("Failed to replace image");
  l->Images[static_cast<std::size_t>(Index)] = std::move(imgs[0]);
  Change();
}

void TCustomImageList::ReplaceIcon(Integer Index, TIcon* Image) {
  CheckIndex(Index);
  if (!Image || ImageList_ReplaceIcon(FHandle, Index, Image->GetHandle()) < 0)
    throw EInvalidOperation("Failed to replace image");
  Change();
}

void TCustomImageList::Delete(Integer Index) {
  if (Index >= GetCount()) throw EInvalidOperation("Image index out of bounds");
  if (FHandle) ImageList_Remove(FHandle, Index);
  Change();
}

void TCustomImageList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  TImgList* l = L(FHandle);
  TPixels p = std::move(l->Images[static_cast<std::size_t>(CurIndex)]);
  l->Images.erase(l->Images.begin() + CurIndex);
  // NewIndex is the position after removal, so the image ends up exactly there: moving 0 to 2 in A
  // B C D gives B C A D.
  l->Images.insert(l->Images.begin() + NewIndex, std::move(p));
  Change();
}

// -1 passes the upper bound check in Delete and makes ImageList_Remove drop every image. Without a
// handle only the notification happens.
void TCustomImageList::Clear() { Delete(-1); }

void TCustomImageList::Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled) {
  Draw(Canvas, X, Y, Index, DrawingStyle, ImageType, Enabled);
}

void TCustomImageList::Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, TDrawingStyle ADrawingStyle,
                            TImageType AImageType, bool Enabled) {
  if (!FHandle || !Canvas || Index < 0 || Index >= GetCount()) return;
  HDC dc = Canvas->GetHandle();
  if (!Enabled) {
    // Embossed: the shape in the highlight colour one pixel down and right,
    // then in the shadow colour.
    TImgList* l = L(FHandle);
    const TPixels& src = l->Images[static_cast<std::size_t>(Index)];
    // The order matters: the shadow pass comes second and covers the highlight except for the
    // one-pixel rim that sticks out. Drawing style, image type and background colour play no part
    // in this branch.
    for (int pass = 0; pass < 2; ++pass) {
      COLORREF c = ColorToRGB(pass == 0 ? clBtnHighlight : clBtnShadow);
      uint32_t v = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
      TPixels p(src.size());
      for (std::size_t i = 0; i < src.size(); ++i) {
        uint32_t s = src[i];
        // Weighted brightness from 0 to 255. Pixels of 192 and up are left out so light areas
        // don't fill the silhouette: pure red gives 76 and is drawn, pure yellow gives 226 and is
        // not.
        int lum = (((s >> 16) & 0xFF) * 30 + ((s >> 8) & 0xFF) * 59 + (s & 0xFF) * 11) / 100;
        bool shape = (!(l->Flags & ILC_MASK) || (s >> 24)) && lum < 192;
        p[i] = shape ? (0xFF000000u | v) : 0;
      }
      int off = pass == 0 ? 1 : 0;
      ui::detail::BlendPixels("ImageList_Draw", dc, X + off, Y + off, l->Cx, l->Cy, p.data(), l->Cx, l->Cy, l->Cx, 255,
                              ILD_TRANSPARENT | (static_cast<UINT>(Index) << 16));
    }
    return;
  }
  UINT style = ILD_NORMAL;
  // dsNormal falls to the default and keeps ILD_NORMAL, which lets the background colour show
  // through the mask.
  switch (ADrawingStyle) {
    case dsFocus: style = ILD_FOCUS; break;
    case dsSelected: style = ILD_SELECTED; break;
    case dsTransparent: style = ILD_TRANSPARENT; break;
    default: break;
  }
  if (AImageType == itMask) style |= ILD_MASK;
  // clNone and clDefault are translated by hand to the list's own special values; only real
  // colours go through ColorToRGB.
  COLORREF bk = FBkColor == clNone ? CLR_NONE : ColorToRGB(FBkColor);
  COLORREF fg = BlendColor == clNone ? CLR_NONE : (BlendColor == clDefault ? CLR_DEFAULT : ColorToRGB(BlendColor));
  ImageList_DrawEx(FHandle, Index, dc, X, Y, 0, 0, bk, fg, style);
}

void TCustomImageList::DrawOverlay(TCanvas* Canvas, Integer X, Integer Y, Integer ImageIndex, Integer Overlay,
                                   bool Enabled) {
  if (!FHandle || !Canvas || Overlay < 0 || Overlay > 3) return;
  if (!Enabled) {
    // A disabled image is drawn embossed without its overlay.
    Draw(Canvas, X, Y, ImageIndex, false);
    return;
  }
  COLORREF bk = FBkColor == clNone ? CLR_NONE : ColorToRGB(FBkColor);
  // Overlays count from 0 in the component and from 1 in the style bits, hence the + 1. Overlay 0
  // becomes 0x0100.
  ImageList_DrawEx(FHandle, ImageIndex, Canvas->GetHandle(), X, Y, 0, 0, bk, CLR_NONE,
                   INDEXTOOVERLAYMASK(static_cast<UINT>(Overlay + 1)));
}

bool TCustomImageList::Overlay(Integer ImageIndex, Integer AOverlay) {
  return FHandle && ImageList_SetOverlayImage(FHandle, ImageIndex, AOverlay + 1);
}

bool TCustomImageList::GetBitmap(Integer Index, TBitmap* Image) {
  if (!Image || !FHandle || Index < 0 || Index >= GetCount()) return false;
  TImgList* l = L(FHandle);
  Image->SetSize(0, 0);
  // ILD_IMAGE makes every pixel opaque, so the bitmap shows the colours under the mask too.
  HBITMAP b = PixelsToBitmap(Styled(*l, Index, CLR_NONE, CLR_NONE, ILD_IMAGE), l->Cx, l->Cy, false);
  Image->SetHandle(b);
  return true;
}

void TCustomImageList::GetIcon(Integer Index, TIcon* Image) {
  if (!Image || !FHandle || Index < 0 || Index >= GetCount()) return;
  Image->SetHandle(ImageList_GetIcon(FHandle, Index, ILD_NORMAL));
}

void TCustomImageList::RegisterChanges(TChangeLink* Value) {
  if (!Value) return;
  // A link names one list: left registered with the old one as well, it
  // would be told of changes it no longer follows, and that list would
  // outlive the link's knowledge of it (its destructor unregisters from
  // Sender only).
  if (Value->Sender && Value->Sender != this) Value->Sender->UnRegisterChanges(Value);
  Value->Sender = this;
  // Registering the same link twice must not make it hear each change twice.
  if (std::find(FLinks.begin(), FLinks.end(), Value) == FLinks.end()) FLinks.push_back(Value);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Value) {
  std::erase(FLinks, Value);
  if (Value) Value->Sender = nullptr;
}

void TCustomImageList::BeginUpdate() { ++FUpdateCount; }

// Only the outermost call notifies, and just once however many changes came in between. A call
// without a matching BeginUpdate does nothing.
void TCustomImageList::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) {
    // Cleared before the call, so changes made by a handler are recorded afresh.
    FChanged = false;
    Change();
  }
}

// The single exit for notifications: links first, then the component's own OnChange. During an
// update the change is remembered, but while loading it is dropped.
void TCustomImageList::Change() {
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  if (InState(csLoading)) return;
  // Handlers may register or unregister links, which would upset a loop over FLinks itself, so it
  // walks a copy.
  std::vector<TChangeLink*> links = FLinks;
  for (TChangeLink* l : links) l->Change();
  if (OnChange) OnChange(this);
}

void TCustomImageList::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TCustomImageList*>(Source);
  // Assigning null empties the list but keeps its settings. A source of another class is left to
  // the base class.
  if (!Source) {
    Clear();
    return;
  }
  if (!src) {
    TComponent::Assign(Source);
    return;
  }
  FreeHandle();
  FWidth = src->FWidth;
  FHeight = src->FHeight;
  FMasked = src->FMasked;
  FBkColor = src->FBkColor;
  BlendColor = src->BlendColor;
  DrawingStyle = src->DrawingStyle;
  ImageType = src->ImageType;
  AllocBy = src->AllocBy;
  // The images are duplicated, so each component has a list of its own. A source without a handle
  // leaves this one without one too, to be created on demand.
  if (src->FHandle) FHandle = ImageList_Duplicate(src->FHandle);
  Change();
}

void TCustomImageList::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  // The final argument is true only while there are images, and GetCount does not create a handle
  // just to find out.
  Filer->DefineBinaryProperty(
      "Bitmap", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, GetCount() > 0);
}

void TCustomImageList::ReadData(TStream& Stream) {
  HIMAGELIST h = ImageList_Read(Stream);
  if (!h) throw EReadError("Failed to read ImageList data from stream");
  bool share = ShareImages;
  ShareImages = false;
  SetHandle(h);
  ShareImages = share;
  // SetHandle takes over size and background colour but not the mask setting, so FMasked is
  // brought in line with the stream's flags here.
  UINT flags = ImageList_GetFlags(h);
  FMasked = flags & ILC_MASK;
}

void TCustomImageList::WriteData(TStream& Stream) {
  if (!ImageList_Write(GetHandle(), Stream)) throw EWriteError("Failed to write ImageList data to stream");
}
