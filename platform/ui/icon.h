#pragma once
// Icons: the icon handles of the Windows API (an image with a mask, or
// with per-pixel alpha, and a hot spot for cursors) and `TIcon`, the
// graphic that reads, draws and writes .ico files.
//
// An .ico (or .cur) file is a 6-byte directory header (reserved 0, type 1
// for icons or 2 for cursors, count) followed by 16-byte entries (width,
// height, colour count, reserved, planes or hot-spot x, bit count or
// hot-spot y, byte size, offset); each image is a DIB of twice the height
// (colour rows, then the 1-bit AND mask) or a PNG stream. TIcon draws the
// entry nearest the system icon size (SM_CXICON), preferring more colours,
// and writes the file back as it was read.
//
// Icon handles are UI-thread objects like the other GDI handles.

#include <cstdint>
#include <vector>

#include "platform/ui/display_backend.h"
#include "platform/ui/graphic.h"

struct ICONINFO {
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = 0;
  HBITMAP hbmColor = 0;
};

// The application's stock icon (LoadIcon(0, IDI_APPLICATION)).
inline const char* const IDI_APPLICATION = reinterpret_cast<const char*>(uintptr_t{32512});
constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3, DI_COMPAT = 4, DI_DEFAULTSIZE = 8;

// A copy of the bitmaps: colour where the mask is 0, transparent where it
// is 1 (hbmColor 0: the mask is twice as high, AND rows over XOR rows).
HICON CreateIconIndirect(const ICONINFO* Info);
// From bits: AND mask rows and XOR rows (1, 24 or 32 bits per pixel), each
// row padded to 16 bits as device bitmaps are.
HICON CreateIcon(HINSTANCE Instance, int Width, int Height, BYTE Planes, BYTE BitsPixel, const BYTE* ANDbits,
                 const BYTE* XORbits);
// New mask and colour bitmaps of the icon; the caller deletes them.
BOOL GetIconInfo(HICON Icon, ICONINFO* Info);
// A copy of an animated cursor is animated too.
HICON CopyIcon(HICON Icon);
// An animated cursor goes with its steps; the handle of one step is not
// destroyed on its own.
BOOL DestroyIcon(HICON Icon);
BOOL DestroyCursor(HCURSOR Cursor);
// Draws at Width x Height (0: the icon's own size, or SM_CXICON with
// DI_DEFAULTSIZE); DI_MASK draws the mask alone, DI_IMAGE the colours
// without transparency. An animated cursor draws step StepIfAniCur
// (FALSE past its last step); a still icon ignores it.
BOOL DrawIconEx(HDC hdc, int X, int Y, HICON Icon, int Width, int Height, UINT StepIfAniCur,
                HBRUSH FlickerFreeDraw, UINT Flags);
BOOL DrawIcon(HDC hdc, int X, int Y, HICON Icon);
// IDI_APPLICATION only (0 for other names); the handle is shared and never
// destroyed.
HICON LoadIcon(HINSTANCE Instance, const char* IconName);

namespace ui {

// The size of an icon handle (0 x 0 for an invalid one).
TSize IconSize(HICON Icon);
// An icon from straight-alpha pixels (0xAARRGGBB, top-down).
HICON CreateIconFromPixels(int Width, int Height, const std::vector<uint32_t>& Pixels, bool IsIcon = true,
                           TPoint HotSpot = {});
// The hot spot of a cursor (an icon's is its centre); 0,0 for an invalid
// handle.
TPoint IconHotSpot(HICON Icon);
// The icon's pixels (straight alpha), empty for an invalid handle.
std::vector<uint32_t> IconPixels(HICON Icon);
// Animated cursors (cursor handles are icon handles, as on Windows): a
// cursor that shows copies of Steps in turn, step i for Rates[i]
// sixtieths of a second (CursorRateToMs), over and over. Its own image,
// size and hot spot are the first step's. 0 when Steps is empty or holds
// an invalid handle.
HCURSOR CreateAnimatedCursor(const std::vector<HICON>& Steps, const std::vector<uint32_t>& Rates);
// A display rate in sixtieths of a second as milliseconds (100 ms for 0).
uint32_t CursorRateToMs(uint32_t Rate);
// The number of steps: 1 for a still icon or cursor, 0 for an invalid
// handle.
int CursorStepCount(HCURSOR Cursor);
// The image of one step (the handle itself for step 0 of a still one);
// owned by the cursor. 0 outside the steps.
HICON CursorStepImage(HCURSOR Cursor, int Step);
// Each step's time in ms (empty for a still cursor).
std::vector<uint32_t> CursorStepTimes(HCURSOR Cursor);
// The step shown Elapsed ms after an animation with these step times
// started, and in *UntilNext the ms until the next step (NoDeadline for a
// still one).
int CursorStepAt(const std::vector<uint32_t>& StepTimes, uint64_t Elapsed, uint64_t* UntilNext = nullptr);
// The number of live icon handles (leak checks).
int IconCount();

}  // namespace ui

class TIcon : public TGraphic {
  VELTO_CLASS(TIcon, TGraphic)
 public:
  TIcon() = default;
  ~TIcon() override;

  void Assign(TPersistent* Source) override;
  // Raises EInvalidGraphic "Icon image is not valid" for a malformed file.
  void LoadFromStream(TStream& Stream) override;
  // Writes the file that was read, or one 32-bit image of the handle.
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;

  bool GetEmpty() const override;
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  // Raise EInvalidGraphicOperation "Cannot change the size of an icon".
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  bool GetTransparent() const override { return true; }
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  HICON GetHandle();
  // Takes ownership of Value.
  void SetHandle(HICON Value);
  // Gives the handle away; the icon is empty afterwards.
  HICON ReleaseHandle();
  bool HandleAllocated() const { return FHandle != 0; }
  // The directory's images (for callers that pick one themselves).
  Integer ImageCount() const;

 private:
  void Clear();
  std::vector<uint8_t> FData;  // the file as read
  HICON FHandle = 0;
  Integer FWidth = 0, FHeight = 0;
};
