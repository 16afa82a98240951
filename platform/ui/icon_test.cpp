/*
 * Exercises icon loading, saving, drawing and handle lifetime, mostly by comparing pixels read
 * back through ui::IconPixels or from a bitmap canvas. Files are fed through a memory stream from
 * one hand-built .ico, whole, trimmed to one entry or cut short. The handle tests compare
 * ui::IconCount before and after, so they must destroy each handle they create, and also check
 * which handles refuse to be destroyed.
 */
#include "platform/ui/icon.h"

#include <gtest/gtest.h>

#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/recording_dc.h"

namespace {

// An .ico with a 2x2 24-bit image (AND mask: top-left transparent) and a
// 4x4 32-bit image with alpha, built with python's struct module.
const std::vector<uint8_t> kIco = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x40, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x78, 0x00, 0x00, 0x00, 0x66, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x32, 0x64, 0xC8, 0x00, 0x32, 0x64, 0xC8, 0x80, 0x03, 0x02, 0x01, 0xFF, 0x06, 0x05, 0x04, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Rewinds after writing, because LoadFromStream reads from the current position to the end and
// would otherwise find no bytes.
void ReadIco(TIcon& i, const std::vector<uint8_t>& f) {
  TMemoryStream s;
  s.WriteBuffer(f.data(), static_cast<Integer>(f.size()));
  s.SetPosition(0);
  i.LoadFromStream(s);
}

// With a system width of 32, the 4x4 image is 28 away and the 2x2 one 30, so the 4x4 entry is
// chosen.
TEST(Icon, PicksTheEntryNearestTheSystemSizeAndKeepsItsAlpha) {
  TIcon i;
  ReadIco(i, kIco);
  EXPECT_EQ(i.ImageCount(), 2);
  EXPECT_EQ(i.GetWidth(), 4);
  std::vector<uint32_t> px = ui::IconPixels(i.GetHandle());
  ASSERT_EQ(px.size(), 16u);
  // The top row is stored last in the file, so px[0] to px[3] come from the final sixteen colour
  // bytes, whose first pixel has alpha 0.
  EXPECT_EQ(px[0] >> 24, 0u);
  // Stored as the bytes 32 64 C8 80, in blue, green, red, alpha order.
  EXPECT_EQ(px[1], 0x80C86432u);  // half transparent (200,100,50)
  EXPECT_EQ(px[2], 0xFF010203u);
  EXPECT_THROW(i.SetWidth(8), EInvalidGraphicOperation);
  // Saving writes the file back as read.
  TMemoryStream out;
  i.SaveToStream(out);
  ASSERT_EQ(out.GetSize(), static_cast<Int64>(kIco.size()));
  EXPECT_TRUE(std::equal(kIco.begin(), kIco.end(), static_cast<const uint8_t*>(out.Memory())));
}

TEST(Icon, TheAndMaskMakesPixelsTransparentWhenDrawn) {
  // Only the 2x2 image: a directory of one entry.
  std::vector<uint8_t> one(kIco.begin(), kIco.begin() + 6 + 16);
  one[4] = 1;
  // The first entry starts at byte 6, with its size at byte 14 and its offset at byte 18: here 64
  // bytes at 38. Both values fit in the two low bytes read.
  uint32_t off = kIco[18] | (kIco[19] << 8), size = kIco[14] | (kIco[15] << 8);
  // With one entry fewer the image moves from 6 + 2 * 16 = 38 to 6 + 16 = 22, so the offset must
  // follow or the wrong bytes would be decoded.
  one[18] = 22;
  one[19] = 0;
  one.insert(one.end(), kIco.begin() + off, kIco.begin() + off + size);
  TIcon i;
  ReadIco(i, one);
  ASSERT_EQ(i.GetWidth(), 2);
  TBitmap b;
  b.SetSize(2, 2);
  // Yellow is not among the icon's colours, so a pixel that is still yellow after drawing was
  // really left untouched.
  b.GetCanvas()->GetBrush()->SetColor(clYellow);
  b.GetCanvas()->FillRect(TRect{0, 0, 2, 2});
  b.GetCanvas()->Draw(0, 0, &i);
  // The file holds red for this pixel; seeing yellow shows that the mask bit, not the colour,
  // decided. Its mask row is the second one stored, since those rows run bottom-up as well.
  EXPECT_EQ(b.GetCanvas()->GetPixel(0, 0), clYellow);  // masked
  EXPECT_EQ(b.GetCanvas()->GetPixel(1, 0), clWhite);
  EXPECT_EQ(b.GetCanvas()->GetPixel(0, 1), clBlue);
  EXPECT_EQ(b.GetCanvas()->GetPixel(1, 1), clLime);
}

TEST(Icon, MalformedFilesRaiseTheIconError) {
  // Cuts the 222-byte file at 0, 7, 14 and so on up to 217. Below 6 bytes the header check fails,
  // below 38 the directory check, and beyond that the second image, which ends exactly at byte
  // 222, no longer fits.
  for (std::size_t n = 0; n < kIco.size(); n += 7) {
    std::vector<uint8_t> part(kIco.begin(), kIco.begin() + static_cast<std::ptrdiff_t>(n));
    TIcon i;
    EXPECT_THROW(ReadIco(i, part), EInvalidGraphic) << n;
  }
}

TEST(IconHandles, CreateGetInfoAndDrawRoundTrip) {
  int before = ui::IconCount();
  // Each AND row takes two bytes, so the second row starts at andBits[2].
  BYTE andBits[4] = {0x40, 0, 0, 0};  // 2x2, rows padded to 16 bits: pixel (1,0) transparent
  BYTE xorBits[2 * 2 * 4] = {};
  // The fourth byte of each pixel stays 0, yet the pixels come out opaque, because CreateIcon
  // takes transparency from the AND bits alone.
  for (int i = 0; i < 4; ++i) xorBits[4 * i + 1] = 0xFF;  // green
  HICON h = CreateIcon(0, 2, 2, 1, 32, andBits, xorBits);
  ASSERT_NE(h, 0u);
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(h, &info));
  TBitmap mask, colour;
  mask.SetHandle(info.hbmMask);
  colour.SetHandle(info.hbmColor);
  EXPECT_EQ(mask.GetCanvas()->GetPixel(1, 0), clWhite);
  EXPECT_EQ(mask.GetCanvas()->GetPixel(0, 0), clBlack);
  EXPECT_EQ(colour.GetCanvas()->GetPixel(0, 1), clLime);
  HICON copy = CreateIconIndirect(&info);
  // The hidden colour differs after the round trip: the original keeps green under alpha 0, while
  // GetIconInfo writes black there. Such pixels are set to 0 on both sides before comparing.
  auto visible = [](std::vector<uint32_t> v) {
    for (uint32_t& p : v) p = (p >> 24) ? p : 0;  // a transparent pixel's colour does not matter
    return v;
  };
  EXPECT_EQ(visible(ui::IconPixels(copy)), visible(ui::IconPixels(h)));

  ui::TRecordingDC rec;
  DrawIconEx(rec.Handle(), 5, 6, h, 0, 0, 0, 0, DI_NORMAL | DI_DEFAULTSIZE);
  ASSERT_EQ(rec.CallsOf("DrawIconEx").size(), 1u);
  // No size is given, so DI_DEFAULTSIZE supplies the system's 32x32 and not the icon's 2x2: 5 + 32
  // = 37 and 6 + 32 = 38.
  EXPECT_EQ(rec.CallsOf("DrawIconEx")[0].Rect, (TRect{5, 6, 37, 38}));
  EXPECT_TRUE(DestroyIcon(copy));
  EXPECT_TRUE(DestroyIcon(h));
  // The handle is already gone from the table, so a second destroy reports failure and changes
  // nothing.
  EXPECT_FALSE(DestroyIcon(h));
  EXPECT_EQ(ui::IconCount(), before);
  EXPECT_NE(::LoadIcon(0, IDI_APPLICATION), 0u);
  // The stock icon is shared and refuses to be destroyed.
  EXPECT_FALSE(DestroyIcon(::LoadIcon(0, IDI_APPLICATION)));
}

TEST(Icon, AnIconFromAHandleSavesAsAReadableFile) {
  std::vector<uint32_t> px(9, 0xFF336699u);
  // The centre pixel alone is transparent, to show that alpha survives being written and read
  // back.
  px[4] = 0x00000000u;
  TIcon a;
  // An icon set from a handle has no file bytes, so SaveToStream must encode the pixels.
  a.SetHandle(ui::CreateIconFromPixels(3, 3, px));
  TMemoryStream s;
  a.SaveToStream(s);
  s.SetPosition(0);
  TIcon b;
  b.LoadFromStream(s);
  std::vector<uint32_t> back = ui::IconPixels(b.GetHandle());
  EXPECT_EQ(back[0], 0xFF336699u);
  EXPECT_EQ(back[4] >> 24, 0u);
}

TEST(Icon, ACopyOfALoadedIconDrawsTheSamePixels) {
  std::vector<uint32_t> px(9, 0xFF336699u);
  TIcon a;
  a.SetHandle(ui::CreateIconFromPixels(3, 3, px));
  TMemoryStream s;
  a.SaveToStream(s);
  s.SetPosition(0);
  TIcon loaded;
  loaded.LoadFromStream(s);
  TIcon copy;
  copy.Assign(&loaded);
  ASSERT_NE(copy.GetHandle(), 0u);
  // The copy must own a separate handle: with a shared one, the two destructors would both try to
  // destroy the same record.
  EXPECT_NE(copy.GetHandle(), loaded.GetHandle());
  EXPECT_EQ(ui::IconPixels(copy.GetHandle()), ui::IconPixels(loaded.GetHandle()));
}

}  // namespace

namespace {

TEST(IconHandles, AnAnimatedCursorShowsItsStepsInTurnAndGoesWithThem) {
  const int before = ui::IconCount();
  HICON red = ui::CreateIconFromPixels(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u), false, {1, 0});
  HICON green = ui::CreateIconFromPixels(3, 3, std::vector<uint32_t>(9, 0xFF00FF00u));
  // The first rate, 6, is 6 * 100 / 6 = 100 ms, the second is zero and the third is missing, so
  // all three steps last 100 ms.
  HCURSOR c = ui::CreateAnimatedCursor({red, green, red}, {6, 0});
  // Destroying the sources at once shows that the cursor holds copies of their images.
  DestroyIcon(red);
  DestroyIcon(green);
  ASSERT_NE(c, 0u);
  // The three step records are not counted, so the cursor adds one.
  EXPECT_EQ(ui::IconCount(), before + 1);
  EXPECT_EQ(ui::CursorStepCount(c), 3);
  // The handle itself is the first step; rates are sixtieths of a second,
  // a missing or zero rate 100 ms.
  EXPECT_EQ(ui::IconSize(c), (TSize{2, 2}));
  EXPECT_EQ(ui::IconHotSpot(ui::CursorStepImage(c, 0)), (TPoint{1, 0}));
  EXPECT_EQ(ui::IconPixels(ui::CursorStepImage(c, 1)), std::vector<uint32_t>(9, 0xFF00FF00u));
  EXPECT_EQ(ui::CursorStepImage(c, 3), 0u);
  EXPECT_EQ(ui::CursorStepTimes(c), (std::vector<uint32_t>{100, 100, 100}));
  EXPECT_EQ(ui::CursorRateToMs(30), 500u);
  // The largest rate checks the cap: the product needs more than 32 bits and would wrap without
  // the wider arithmetic.
  EXPECT_EQ(ui::CursorRateToMs(0xFFFFFFFFu), 0x7FFFFFFFu);
  // One step image is not destroyed on its own.
  EXPECT_FALSE(DestroyIcon(ui::CursorStepImage(c, 1)));

  struct TCase {
    uint64_t Elapsed;
    int Step;
    uint64_t UntilNext;
  };
  // One cycle is 300 ms. The cases cover the last millisecond of a step (99, with 1 left), the
  // exact start of the next (100), the wrap to step 0 at 300, and a point 120 ms into the cycle
  // after a thousand full ones, which is step 1 with 80 left.
  for (const TCase& k : {TCase{0, 0, 100}, TCase{99, 0, 1}, TCase{100, 1, 100}, TCase{250, 2, 50},
                         TCase{300, 0, 100}, TCase{300 * 1000 + 120, 1, 80}}) {
    uint64_t next = 0;
    EXPECT_EQ(ui::CursorStepAt(ui::CursorStepTimes(c), k.Elapsed, &next), k.Step) << k.Elapsed;
    EXPECT_EQ(next, k.UntilNext) << k.Elapsed;
  }
  uint64_t next = 0;
  // With fewer than two steps there is nothing to wait for, whatever the elapsed time.
  EXPECT_EQ(ui::CursorStepAt({}, 12345, &next), 0);
  EXPECT_EQ(next, ui::NoDeadline);

  // Drawing picks the step; past the last one nothing is drawn.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetWidth(3);
  b.SetHeight(3);
  HDC dc = b.GetCanvas()->GetHandle();
  // Size 0 means the step's own 3x3, not the cursor's 2x2, so pixel (2, 2) is covered and green.
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, c, 0, 0, 1, 0, DI_NORMAL));
  EXPECT_EQ(ColorToRGB(b.GetCanvas()->GetPixel(2, 2)), 0x00FF00);
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, c, 0, 0, 2, 0, DI_NORMAL));
  // The red step is 2x2, so its last pixel is (1, 1).
  EXPECT_EQ(ColorToRGB(b.GetCanvas()->GetPixel(1, 1)), 0x0000FF);  // red as a TColor
  EXPECT_FALSE(DrawIconEx(dc, 0, 0, c, 0, 0, 3, 0, DI_NORMAL));

  HCURSOR copy = CopyIcon(c);
  EXPECT_EQ(ui::CursorStepCount(copy), 3);
  // The original is destroyed before the copy's steps are read, which would fail if both listed
  // the same step handles.
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_EQ(ui::CursorStepCount(c), 0);
  EXPECT_EQ(ui::IconPixels(ui::CursorStepImage(copy, 1)), std::vector<uint32_t>(9, 0xFF00FF00u));
  EXPECT_TRUE(DestroyCursor(copy));
  // Back to the starting count once the copy is gone too.
  EXPECT_EQ(ui::IconCount(), before);
}

}  // namespace
