/*
 * Keeps an image in a GDI bitmap handle, normally 32-bit or 1-bit when monochrome, with a pixel
 * format and palette beside it that shape rows, files and streams. Pixels are reached through the
 * handle, through a canvas whose memory context selects the handle, or through a row buffer lent
 * out by ScanLine. Lent rows hold the newest pixels until FlushRows writes them back, so they must
 * be flushed or dropped before the size, format or palette changes. Loaders decode to a TDibImage,
 * set the format fields and end in FromImage. Changes to the pixels or the transparent colour pass
 * through Changed, which discards the cached mask.
 */
#include "platform/ui/bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/os/resources.h"
#include "platform/rtl/format.h"
#include "platform/rtl/memory_stream.h"

// Gives the storage size of a pixel, so pf15bit and pf16bit both take 16 bits. Formats without a
// depth of their own, such as pfDevice, count as 32.
int PixelFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

// Not an exact inverse of PixelFormatBits: pf16bit gives 16 there, and 16 comes back here as
// pf15bit.
TPixelFormat BitsPixelFormat(int Bits) {
  switch (Bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return pf15bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
  }
}

// ------------------------------------------------------------ TBitmapCanvas

TBitmapCanvas::~TBitmapCanvas() { FreeContext(); }

// GDI will not delete a bitmap that is selected into a context, so this must run before the
// bitmap's handle is replaced, deleted or given away. It does nothing when no context exists.
void TBitmapCanvas::FreeContext() {
  if (!FDC) return;
  SetHandle(0);
  SelectObject(FDC, FOldBitmap);
  DeleteDC(FDC);
  FDC = 0;
  FOldBitmap = 0;
}

void TBitmapCanvas::CreateHandle() {
  if (!FBitmap) return;
  // Rows lent by ScanLine must reach the handle first, or drawing would start from old pixels and
  // a later flush would overwrite it.
  FBitmap->FlushRows();
  HBITMAP h = FBitmap->GetHandle();
  FDC = CreateCompatibleDC(0);
  if (h) FOldBitmap = SelectObject(FDC, h);
  SetHandle(FDC);
}

// ------------------------------------------------------------------ TBitmap

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
  // The canvas goes first because its context may still have FHandle selected.
  FCanvas.reset();
  if (FHandle) DeleteObject(FHandle);
  if (FMask) DeleteObject(FMask);
}

// Takes ownership of H and destroys the previous handle, unless it is the same one, together with
// the mask. It does not call Changed; callers do that where it is wanted.
void TBitmap::NewHandle(HBITMAP H, Integer W, Integer H2) {
  if (FCanvas) FCanvas->FreeContext();
  if (FHandle && FHandle != H) DeleteObject(FHandle);
  if (FMask) DeleteObject(FMask);
  FMask = 0;
  FHandle = H;
  FWidth = W;
  FHeight = H2;
}

bool TBitmap::GetEmpty() const { return FWidth <= 0 || FHeight <= 0; }

// Flushes lent rows, so the result holds the current pixels and earlier ScanLine pointers become
// invalid. A bitmap with a size but no handle gets a white one here; an empty bitmap returns 0.
// The handle stays owned by the bitmap.
HBITMAP TBitmap::GetHandle() {
  FlushRows();
  if (!FHandle && FWidth > 0 && FHeight > 0) {
    FHandle = CreateBitmap(FWidth, FHeight, 1, FMonochrome ? 1 : 32, nullptr);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, FHandle);
    PatBlt(dc, 0, 0, FWidth, FHeight, WHITENESS);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  return FHandle;
}

// The bitmap becomes the owner of Value, and whether it is monochrome is read from the handle
// itself. Passing 0 empties the bitmap.
void TBitmap::SetHandle(HBITMAP Value) {
  FlushRows();
  DropRows();
  TSize sz{0, 0};
  if (Value) GetBitmapDimensionEx(Value, &sz);
  NewHandle(Value, sz.cx, sz.cy);
  if (Value) {
    ui::TBitmapPixels px = ui::LockBitmapPixels(Value);
    FMonochrome = px.Monochrome;
    ui::UnlockBitmapPixels(Value);
  }
  Changed(this);
}

HBITMAP TBitmap::ReleaseHandle() {
  HBITMAP h = GetHandle();
  if (FCanvas) FCanvas->FreeContext();
  // Cleared first so that NewHandle does not delete the handle, which now belongs to the caller.
  // The bitmap is left with size 0 by 0.
  FHandle = 0;
  NewHandle(0, 0, 0);
  return h;
}

// Keeps the old picture at the top left and fills new area with white: from 4x4 to 6x2, the upper
// 4x2 pixels stay and the two right columns are white. Negative sizes count as 0, and a size with
// a zero side leaves no handle.
void TBitmap::SetSize(Integer AWidth, Integer AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  FlushRows();
  HBITMAP old = FHandle;
  HBITMAP h = 0;
  if (AWidth > 0 && AHeight > 0) {
    h = CreateBitmap(AWidth, AHeight, 1, FMonochrome ? 1 : 32, nullptr);
    // Thrown before the handle or size is touched, so the old picture survives a failed resize.
    if (!h) throw EOutOfResources("Out of system resources");
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ o = SelectObject(dc, h);
    PatBlt(dc, 0, 0, AWidth, AHeight, WHITENESS);
    if (old) {
      if (FCanvas) FCanvas->FreeContext();
      HDC src = CreateCompatibleDC(0);
      HGDIOBJ so = SelectObject(src, old);
      BitBlt(dc, 0, 0, std::min(AWidth, FWidth), std::min(AHeight, FHeight), src, 0, 0, SRCCOPY);
      SelectObject(src, so);
      DeleteDC(src);
    }
    SelectObject(dc, o);
    DeleteDC(dc);
  }
  NewHandle(h, AWidth, AHeight);
  Changed(this);
}

TCanvas* TBitmap::GetCanvas() {
  FlushRows();
  if (!FCanvas) {
    FCanvas = std::make_unique<TBitmapCanvas>(this);
    // Drawing on the canvas reports here, so the cached mask is dropped as soon as the pixels may
    // differ.
    FCanvas->OnChange = TNotifyEvent(this, &TBitmap::Changed);
  }
  return FCanvas.get();
}

// The mask is derived from the pixels and the transparent colour, so any change makes it stale;
// GetMaskHandle builds a new one on demand.
void TBitmap::Changed(TObject* Sender) {
  if (FMask) {
    DeleteObject(FMask);
    FMask = 0;
  }
  TGraphic::Changed(Sender);
}

ui::TDibImage TBitmap::ToImage() {
  FlushRows();
  ui::TDibImage img;
  if (GetEmpty()) return img;
  img = ui::BitmapToImage(GetHandle());
  // BitCount and Palette describe the bitmap's chosen format, not the depth of the handle the
  // pixels were read from.
  img.BitCount = FMonochrome ? 1 : PixelFormatBits(FPixelFormat);
  img.Palette = FPalette;
  return img;
}

// Lent rows are dropped, not flushed, since every pixel is replaced. Callers must set FMonochrome
// beforehand, because it decides the depth of the new handle.
void TBitmap::FromImage(const ui::TDibImage& Image) {
  DropRows();
  HBITMAP h = 0;
  if (Image.Width > 0 && Image.Height > 0) {
    h = CreateBitmap(Image.Width, Image.Height, 1, FMonochrome ? 1 : 32, nullptr);
    if (!h) throw EOutOfResources("Out of system resources");
    ui::ImageToBitmap(Image, h);
  }
  NewHandle(h, Image.Width, Image.Height);
  Changed(this);
}

TPixelFormat TBitmap::GetPixelFormat() const { return FMonochrome ? pf1bit : FPixelFormat; }

// The handle stays as it is, apart from leaving monochrome; the format governs the palette and the
// layout of rows and files. Going to pf4bit keeps a palette of exactly 16 entries, otherwise takes
// the standard one, and then moves the pixels to its colours.
void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat && !FMonochrome) return;
  FlushRows();
  DropRows();
  if (FMonochrome && Value != pf1bit) SetMonochrome(false);
  FPixelFormat = Value;
  int bits = PixelFormatBits(Value);
  if (bits <= 8 && FPalette.size() != (std::size_t{1} << bits)) FPalette = ui::StandardPalette(bits);
  if (bits > 8) FPalette.clear();
  SnapToPalette();
  Changed(this);
}

void TBitmap::SetPaletteEntries(const std::vector<RGBQUAD>& Entries) {
  FlushRows();
  DropRows();
  FPalette = Entries;
  if (PixelFormatBits(FPixelFormat) <= 8) {
    // Cuts or pads the table to the full size of the format: with pf4bit, 10 entries become 16,
    // the last six zeroed. Pixels then move to the nearest new colour; they do not keep their old
    // index.
    FPalette.resize(std::size_t{1} << PixelFormatBits(FPixelFormat));
    SnapToPalette();
  }
  Changed(this);
}

// Pixels of a palette format take their nearest table entry.
void TBitmap::SnapToPalette() {
  if (GetEmpty() || PixelFormatBits(FPixelFormat) > 8 || FMonochrome || FPalette.empty()) return;
  ui::TDibImage img = ui::BitmapToImage(GetHandle());
  // Encoding picks a table index for each pixel, and SetDIBits below turns the indexes back into
  // colours through the same table.
  std::vector<uint8_t> rows = ui::EncodeDibRows(img, PixelFormatBits(FPixelFormat), FPalette);
  BITMAPINFO bi;
  bi.bmiHeader.biWidth = FWidth;
  // A positive height marks the rows as bottom-up, unlike the top-down rows in FlushRows.
  bi.bmiHeader.biHeight = FHeight;
  bi.bmiHeader.biBitCount = static_cast<WORD>(PixelFormatBits(FPixelFormat));
  bi.bmiHeader.biClrUsed = static_cast<DWORD>(FPalette.size());
  std::copy(FPalette.begin(), FPalette.end(), bi.bmiColors);
  SetDIBits(0, FHandle, 0, static_cast<UINT>(FHeight), rows.data(), &bi, DIB_RGB_COLORS);
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == FMonochrome) return;
  FlushRows();
  DropRows();
  HBITMAP h = 0;
  if (!GetEmpty()) {
    HBITMAP old = GetHandle();
    h = CreateBitmap(FWidth, FHeight, 1, Value ? 1 : 32, nullptr);
    if (FCanvas) FCanvas->FreeContext();
    HDC src = CreateCompatibleDC(0), dst = CreateCompatibleDC(0);
    HGDIOBJ so = SelectObject(src, old), d0 = SelectObject(dst, h);
    // To black and white: white stays white, every other colour turns black.
    SetBkColor(src, RGB(255, 255, 255));
    // These two colours serve the other direction: when a monochrome source is copied to a colour
    // bitmap, its 0 bits take the text colour and its 1 bits the background colour.
    SetTextColor(dst, RGB(0, 0, 0));
    SetBkColor(dst, RGB(255, 255, 255));
    BitBlt(dst, 0, 0, FWidth, FHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, so);
    SelectObject(dst, d0);
    DeleteDC(src);
    DeleteDC(dst);
  }
  FMonochrome = Value;
  if (Value) FPalette = ui::StandardPalette(1);
  NewHandle(h, FWidth, FHeight);
  Changed(this);
}

// In tmAuto mode the colour is that of the first pixel in the last row, the bottom left corner. An
// empty bitmap gives clDefault.
TColor TBitmap::GetTransparentColor() {
  if (FTransparentMode == tmFixed) return FTransparentColor;
  if (GetEmpty()) return clDefault;
  HBITMAP h = GetHandle();
  ui::TBitmapPixels px = ui::LockBitmapPixels(h);
  uint32_t p = *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(px.Data) +
                                                  static_cast<std::ptrdiff_t>(FHeight - 1) * px.StrideBytes);
  ui::UnlockBitmapPixels(h);
  // The pixel holds red in its high colour byte while a COLORREF holds it in the low one:
  // 0x00FF8000 becomes 0x000080FF.
  return static_cast<TColor>(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor && FTransparentMode == (Value == clDefault ? tmAuto : tmFixed)) return;
  FTransparentColor = Value;
  // clDefault is the marker for automatic choice, so the colour and the mode are always set
  // together.
  FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  Changed(this);
}

// Switching to tmFixed freezes the colour that tmAuto finds now. On an empty bitmap that colour is
// clDefault, so the mode remains tmAuto.
void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == FTransparentMode) return;
  if (Value == tmAuto) SetTransparentColor(clDefault);
  else SetTransparentColor(GetTransparentColor());
}

// The mask is made on first use, kept until the next change and owned by the bitmap. An empty
// bitmap has none and gives 0.
HBITMAP TBitmap::GetMaskHandle() {
  if (FMask || GetEmpty()) return FMask;
  COLORREF key = ColorToRGB(GetTransparentColor());
  HBITMAP h = GetHandle();
  if (FCanvas) FCanvas->FreeContext();
  FMask = CreateBitmap(FWidth, FHeight, 1, 1, nullptr);
  HDC src = CreateCompatibleDC(0), dst = CreateCompatibleDC(0);
  HGDIOBJ so = SelectObject(src, h), d0 = SelectObject(dst, FMask);
  // In a copy from colour to monochrome, pixels equal to the source's background colour become
  // white and all others black, so this colour selects the transparent pixels.
  SetBkColor(src, key);
  BitBlt(dst, 0, 0, FWidth, FHeight, src, 0, 0, SRCCOPY);
  SelectObject(src, so);
  SelectObject(dst, d0);
  DeleteDC(src);
  DeleteDC(dst);
  return FMask;
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (GetEmpty() || !ACanvas) return;
  HBITMAP h = GetHandle();
  HDC dest = ACanvas->GetHandle();
  if (FCanvas) FCanvas->FreeContext();
  HDC src = CreateCompatibleDC(dest);
  HGDIOBJ so = SelectObject(src, h);
  int w = Rect.Width(), ht = Rect.Height();
  if (GetTransparent()) {
    // dest ^= src; dest &= mask (white where transparent); dest ^= src.
    HBITMAP mask = GetMaskHandle();
    HDC m = CreateCompatibleDC(dest);
    HGDIOBJ mo = SelectObject(m, mask);
    // With black text and white background the monochrome mask expands to all zeros or all ones,
    // which the AND step relies on. The caller's colours are put back afterwards.
    COLORREF oldText = SetTextColor(dest, RGB(0, 0, 0));
    COLORREF oldBk = SetBkColor(dest, RGB(255, 255, 255));
    // For a destination byte 0x33 and source 0x0F, the first XOR gives 0x3C. Where the mask is
    // black, AND leaves 0 and the last XOR gives 0x0F, the source; where it is white, 0x3C stays
    // and becomes 0x33 again.
    StretchBlt(dest, Rect.Left, Rect.Top, w, ht, src, 0, 0, FWidth, FHeight, SRCINVERT);
    StretchBlt(dest, Rect.Left, Rect.Top, w, ht, m, 0, 0, FWidth, FHeight, SRCAND);
    StretchBlt(dest, Rect.Left, Rect.Top, w, ht, src, 0, 0, FWidth, FHeight, SRCINVERT);
    SetTextColor(dest, oldText);
    SetBkColor(dest, oldBk);
    SelectObject(m, mo);
    DeleteDC(m);
  } else {
    StretchBlt(dest, Rect.Left, Rect.Top, w, ht, src, 0, 0, FWidth, FHeight, static_cast<DWORD>(ACanvas->CopyMode));
  }
  SelectObject(src, so);
  DeleteDC(src);
}

// Copies the pixels through an image, so the two bitmaps never share a handle. A null source
// empties this bitmap, and a source of another class is left to TGraphic.
void TBitmap::Assign(TPersistent* Source) {
  if (Source == this) return;
  auto* b = dynamic_cast<TBitmap*>(Source);
  if (!Source) {
    FromImage(ui::TDibImage{});
    return;
  }
  if (!b) {
    TGraphic::Assign(Source);
    return;
  }
  b->FlushRows();
  DropRows();
  FPixelFormat = b->FPixelFormat;
  FMonochrome = b->FMonochrome;
  FPalette = b->FPalette;
  FTransparentColor = b->FTransparentColor;
  FTransparentMode = b->FTransparentMode;
  FHandleType = b->FHandleType;
  SetTransparent(b->GetTransparent());
  ui::TDibImage img = b->GetEmpty() ? ui::TDibImage{} : ui::BitmapToImage(b->GetHandle());
  FromImage(img);
}

// Consumes everything from the current position to the end of the stream, so a bitmap embedded
// among other data must be cut out first, as ReadData does.
void TBitmap::LoadFromStream(TStream& Stream) {
  Int64 n = Stream.GetSize() - Stream.GetPosition();
  if (n < 0 || n > 0x7FFFFFFF) throw EInvalidGraphic("Bitmap image is not valid");
  std::vector<uint8_t> data(static_cast<std::size_t>(n));
  if (n) Stream.ReadBuffer(data.data(), static_cast<Integer>(n));
  ui::TDibImage img = ui::ReadBmpFile(data.data(), data.size());
  FMonochrome = false;
  FPixelFormat = BitsPixelFormat(img.BitCount);
  FPalette = img.BitCount <= 8 ? img.Palette : std::vector<RGBQUAD>{};
  // A file may carry fewer colours than its depth allows; the table is filled up with zeroed
  // entries so that every possible index has one.
  if (img.BitCount <= 8) FPalette.resize(std::size_t{1} << img.BitCount);
  FromImage(img);
}

void TBitmap::SaveToStream(TStream& Stream) {
  ui::TDibImage img = ToImage();
  // An empty bitmap writes nothing at all, which WriteData then records as length 0.
  if (img.Pixels.empty()) return;
  int bits = FMonochrome ? 1 : PixelFormatBits(FPixelFormat);
  // These formats name no file depth, so they are stored as 24-bit.
  if (FPixelFormat == pfDevice || FPixelFormat == pfCustom) bits = 24;
  std::vector<RGBQUAD> pal = FMonochrome ? ui::StandardPalette(1) : FPalette;
  if (bits <= 8 && pal.empty()) pal = ui::StandardPalette(bits);
  std::vector<uint8_t> f = ui::WriteBmpFile(img, bits, pal);
  Stream.WriteBuffer(f.data(), static_cast<Integer>(f.size()));
}

// Reads what WriteData wrote: a four-byte little-endian length and then the file image. The bytes
// 36 04 00 00 mean 0x436, or 1078 bytes.
void TBitmap::ReadData(TStream& Stream) {
  uint8_t sz[4];
  Stream.ReadBuffer(sz, 4);
  uint32_t size = sz[0] | (sz[1] << 8) | (sz[2] << 16) | (static_cast<uint32_t>(sz[3]) << 24);
  // Checked before the buffer is allocated, so a damaged length cannot ask for more memory than
  // the stream has data.
  if (size > Stream.GetSize() - Stream.GetPosition()) throw EInvalidGraphic("Bitmap image is not valid");
  std::vector<uint8_t> data(size);
  if (size) Stream.ReadBuffer(data.data(), static_cast<Integer>(size));
  TMemoryStream m;
  if (size) m.WriteBuffer(data.data(), static_cast<Integer>(size));
  // Writing left the position at the end, and LoadFromStream reads from the current position.
  m.SetPosition(0);
  LoadFromStream(m);
}

// The picture is saved to memory first because its length must precede it.
void TBitmap::WriteData(TStream& Stream) {
  TMemoryStream m;
  SaveToStream(m);
  uint32_t size = static_cast<uint32_t>(m.GetSize());
  uint8_t sz[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                   static_cast<uint8_t>(size >> 24)};
  Stream.WriteBuffer(sz, 4);
  if (size) Stream.WriteBuffer(m.Memory(), static_cast<Integer>(size));
}

void TBitmap::LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE) {
  if (AFormat != CF_BITMAP && AFormat != CF_DIB) throw EInvalidGraphic("Unsupported clipboard format");
  ui::TDibImage img = ui::DecodeDib(AData.data(), AData.size());
  FMonochrome = false;
  FPixelFormat = BitsPixelFormat(img.BitCount);
  FPalette = img.BitCount <= 8 ? img.Palette : std::vector<RGBQUAD>{};
  FromImage(img);
}

void TBitmap::SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  TMemoryStream m;
  SaveToStream(m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  AFormat = CF_DIB;
  // A CF_DIB block is a BMP file without its 14-byte file header. The minimum keeps the range
  // valid when nothing was saved, giving empty data.
  AData.assign(p + std::min<Int64>(14, m.GetSize()), p + m.GetSize());
  APalette = 0;
}

// Looks for a bitmap resource first and then for raw data of the same name, which must be a
// complete BMP file. EResNotFound is raised only when both are absent.
void TBitmap::LoadFromResourceName(HINSTANCE Instance, const AnsiString& ResName) {
  HRSRC r = FindResourceA(Instance, ResName.c_str(), RT_BITMAP);
  if (r) {
    const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(Instance, r)));
    const DWORD size = SizeofResource(Instance, r);
    // A bitmap linked from a .bmp file keeps its file header.
    ui::TDibImage img = size >= 2 && p[0] == 'B' && p[1] == 'M' ? ui::ReadBmpFile(p, size) : ui::DecodeDib(p, size);
    FPixelFormat = BitsPixelFormat(img.BitCount);
    FPalette = img.BitCount <= 8 ? img.Palette : std::vector<RGBQUAD>{};
    FMonochrome = false;
    FromImage(img);
    return;
  }
  r = FindResourceA(Instance, ResName.c_str(), RT_RCDATA);
  if (!r) throw EResNotFound(Format("Resource %s not found", {ResName}));
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(Instance, r)));
  ui::TDibImage img = ui::ReadBmpFile(p, SizeofResource(Instance, r));
  FPixelFormat = BitsPixelFormat(img.BitCount);
  FPalette = img.BitCount <= 8 ? img.Palette : std::vector<RGBQUAD>{};
  FMonochrome = false;
  FromImage(img);
}

void TBitmap::LoadFromResourceID(HINSTANCE Instance, Integer ResID) {
  // Resource functions read a name of the form "#101" as the integer identifier 101.
  LoadFromResourceName(Instance, "#" + std::to_string(ResID));
}

// Returns a writable row, with row 0 at the top. The first call copies the whole picture into
// FRows and later calls reuse it. The pointer lasts only until rows are flushed or dropped, which
// GetHandle, GetCanvas and many other methods do, so fetch it again after using them.
void* TBitmap::ScanLine(Integer Row) {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  int bits = FMonochrome ? 1 : PixelFormatBits(FPixelFormat);
  if (FPixelFormat == pfDevice || FPixelFormat == pfCustom) bits = 32;
  std::size_t rb = ui::DibRowBytes(FWidth, bits);
  if (!FRowsOut) {
    ui::TDibImage img = ui::BitmapToImage(GetHandle());
    std::vector<RGBQUAD> pal = FMonochrome ? ui::StandardPalette(1) : FPalette;
    std::vector<uint8_t> up = ui::EncodeDibRows(img, bits, pal);
    FRows.assign(up.size(), 0);
    // The encoded rows are bottom-up and are turned over here: with a height of 3, row 0 comes
    // from encoded row 2.
    for (Integer y = 0; y < FHeight; ++y)
      std::memcpy(&FRows[rb * static_cast<std::size_t>(y)], &up[rb * static_cast<std::size_t>(FHeight - 1 - y)], rb);
    FRowsOut = true;
    // The rows are now the newest pixels; the next context is made by CreateHandle, which flushes
    // them first.
    if (FCanvas) FCanvas->FreeContext();
  }
  return &FRows[rb * static_cast<std::size_t>(Row)];
}

// Decodes the rows with the current size, format and palette, so it must run before any of these
// change.
void TBitmap::FlushRows() {
  if (!FRowsOut) return;
  // Cleared before the work so that a call coming back here through Changed returns at once.
  FRowsOut = false;
  int bits = FMonochrome ? 1 : PixelFormatBits(FPixelFormat);
  if (FPixelFormat == pfDevice || FPixelFormat == pfCustom) bits = 32;
  BITMAPINFO bi;
  bi.bmiHeader.biWidth = FWidth;
  bi.bmiHeader.biHeight = -FHeight;  // the rows are kept top-down
  bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
  std::vector<RGBQUAD> pal = FMonochrome ? ui::StandardPalette(1) : FPalette;
  bi.bmiHeader.biClrUsed = static_cast<DWORD>(std::min<std::size_t>(pal.size(), 256));
  std::copy(pal.begin(), pal.begin() + bi.bmiHeader.biClrUsed, bi.bmiColors);
  SetDIBits(0, FHandle, 0, static_cast<UINT>(FHeight), FRows.data(), &bi, DIB_RGB_COLORS);
  FRows.clear();
  Changed(this);
}

// Discards what was written through ScanLine pointers; meant for when the pixels are already
// flushed or about to be replaced.
void TBitmap::DropRows() {
  FRowsOut = false;
  FRows.clear();
}

// Only writes lent rows back and frees their buffer; the handle is kept.
void TBitmap::Dormant() { FlushRows(); }
