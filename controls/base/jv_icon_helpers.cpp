/*
 * Measures icons and rebuilds them at their stored size. CreateRealSizeIcon streams a TIcon to
 * memory and lets the type field choose between a stock icon, a handle copy and ReadIconFile.
 * ReadIconFile picks a directory entry, decodes its bitmap, applies the mask as alpha and makes a
 * handle. DrawRealSizeIcon draws that handle and then releases it, unless it is the shared stock
 * one.
 */
#include "controls/base/jv_icon_helpers.h"

#include <vector>

#include "platform/rtl/little_endian.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/dib.h"
#include "platform/ui/window_api.h"

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("Icon image is not valid"); }


// The colour count of the screen the reader aims at.
uint32_t WantedColours() {
  HDC dc = GetDC(0);
  const int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(0, dc);
  // On a 16-bit screen this gives 65536, more than a 16-bit directory field can hold, so no entry
  // matches exactly and the highest count wins.
  return bits >= 24 || bits <= 0 ? 0 : 1u << bits;
}

}  // namespace

void GetIconSize(HICON Icon, Integer& W, Integer& H) {
  // The system size is set first so that each early return leaves usable values.
  W = GetSystemMetrics(SM_CXICON);
  H = GetSystemMetrics(SM_CYICON);
  ICONINFO info;
  if (!Icon || !GetIconInfo(Icon, &info)) return;
  BITMAP bm{};
  if (info.hbmColor && GetObject(info.hbmColor, sizeof bm, &bm)) {
    W = bm.bmWidth;
    H = bm.bmHeight;
  } else if (info.hbmMask && GetObject(info.hbmMask, sizeof bm, &bm)) {
    W = bm.bmWidth;
    // A mask-only icon stacks two masks in one bitmap, so a 32x64 bitmap means a 32x32 icon.
    H = bm.bmHeight / 2;
  }
  // GetIconInfo creates these bitmaps for the caller, who has to delete them.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

HICON ReadIconFile(const uint8_t* Data, std::size_t Size) {
  if (Size < 6 || GetLE16(Data) != 0 || GetLE16(Data + 2) != 1) Invalid();
  const uint32_t count = GetLE16(Data + 4);
  if (count == 0 || 6 + std::size_t{count} * 16 > Size) Invalid();
  const uint32_t wanted = WantedColours();
  int pick = -1, best = -1;
  uint32_t bestColours = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t colours = GetLE16(Data + 6 + i * 16 + 2);
    if (colours == wanted && pick < 0) pick = static_cast<int>(i);
    if (colours < wanted && (best < 0 || colours > bestColours)) {
      best = static_cast<int>(i);
      bestColours = colours;
    }
  }
  if (pick < 0) pick = best >= 0 ? best : 0;
  const uint8_t* e = Data + 6 + pick * 16;
  const uint32_t bytes = GetLE32(e + 8), offset = GetLE32(e + 12);
  // The offset is tested first, so the subtraction cannot wrap around. A bitmap info header takes
  // 40 bytes.
  if (offset > Size || bytes > Size - offset || bytes < 40) Invalid();
  ui::TDibImage img;
  try {
    img = ui::DecodeDib(Data + offset, bytes, 0, true);
  } catch (const EInvalidGraphic&) {
    Invalid();
  }
  // The AND mask follows the colour rows: 1 bit a pixel, rows padded to 32.
  const std::size_t maskRow = ((static_cast<std::size_t>(img.Width) + 31) / 32) * 4;
  const std::size_t maskSize = maskRow * static_cast<std::size_t>(img.Height);
  const uint32_t headerSize = GetLE32(Data + offset);
  const std::size_t colourSize =
      ui::DibRowBytes(img.Width, img.BitCount) * static_cast<std::size_t>(img.Height) +
      (img.BitCount <= 8 ? (std::size_t{1} << img.BitCount) * 4 : 0);
  const std::size_t maskAt = headerSize + colourSize;
  // The same order of tests keeps bytes - maskAt from wrapping. Without a usable mask the pixels
  // become opaque.
  const bool haveMask = !img.HasAlpha && maskAt <= bytes && maskSize <= bytes - maskAt;
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      uint32_t& p = img.At(x, y);
      if (img.HasAlpha) continue;
      bool transparent = false;
      if (haveMask) {
        // Mask rows are stored bottom up, so y = 0 reads the last row.
        const uint8_t* row = Data + offset + maskAt + static_cast<std::size_t>(img.Height - 1 - y) * maskRow;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
        transparent = row[x >> 3] >> (7 - (x & 7)) & 1;
      }
      p = transparent ? 0 : (p | 0xFF000000u);
    }
  return ui::CreateIconFromPixels(img.Width, img.Height, img.Pixels);
}

HICON CreateRealSizeIcon(TIcon* Icon) {
  TMemoryStream m;
  Icon->SaveToStream(m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  const std::size_t size = static_cast<std::size_t>(m.GetSize());
  if (size < 6) Invalid();
  const uint32_t type = GetLE16(p + 2);
  // This handle is shared and must not be destroyed, which is why DrawRealSizeIcon compares
  // against it.
  if (type == 0) return LoadIcon(0, IDI_APPLICATION);
  if (type != 1) return CopyIcon(Icon->GetHandle());
  return ReadIconFile(p, size);
}

void DrawRealSizeIcon(TCanvas* Canvas, TIcon* Icon, Integer X, Integer Y) {
  HICON h = CreateRealSizeIcon(Icon);
  // Zero width and height without DI_DEFAULTSIZE draw the icon at its actual size.
  DrawIconEx(Canvas->GetHandle(), X, Y, h, 0, 0, 0, 0, DI_NORMAL);
  if (h != LoadIcon(0, IDI_APPLICATION)) DestroyIcon(h);
}
