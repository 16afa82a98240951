/*
 * Checks JPEG coding on a tiny two-coloured bitmap: encoding, saving, loading and decoding it,
 * then feeding in broken and shortened data. Because the coding loses detail, colours are compared
 * within a tolerance. Errors are recognised by parts of their message.
 */
#include "platform/ui/jpeg_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/rtl/memory_stream.h"

namespace {

// A 16x8 picture: left half red, right half blue.
TBitmap* MakeBitmap(TBitmap& b) {
  b.SetSize(16, 8);
  b.GetCanvas()->GetBrush()->SetColor(clRed);
  b.GetCanvas()->FillRect(TRect{0, 0, 8, 8});
  b.GetCanvas()->GetBrush()->SetColor(clBlue);
  b.GetCanvas()->FillRect(TRect{8, 0, 16, 8});
  return &b;
}

// Compares the three colour bytes one by one and ignores the top byte, so a difference in one
// channel cannot hide in another.
bool Near(TColor a, TColor b, int tol) {
  for (int sh = 0; sh <= 16; sh += 8)
    if (std::abs(((a >> sh) & 0xFF) - ((b >> sh) & 0xFF)) > tol) return false;
  return true;
}

TEST(JPEGImage, EncodesABitmapAndDecodesItWithinTheLossOfTheCoding) {
  TBitmap src;
  TJPEGImage j;
  j.CompressionQuality = 95;
  j.Assign(MakeBitmap(src));
  ASSERT_GT(j.Data().size(), 100u);
  // 0xFF 0xD8 is the marker that starts a JPEG stream.
  EXPECT_EQ(j.Data()[0], 0xFF);
  EXPECT_EQ(j.Data()[1], 0xD8);

  TMemoryStream s;
  j.SaveToStream(s);
  s.SetPosition(0);
  TJPEGImage k;
  k.LoadFromStream(s);
  EXPECT_EQ(k.GetWidth(), 16);
  EXPECT_EQ(k.GetHeight(), 8);
  TBitmap out;
  out.Assign(&k);
  // Both points lie away from the colour border at x = 8, where the loss shows most.
  EXPECT_TRUE(Near(out.GetCanvas()->GetPixel(2, 2), clRed, 24));
  EXPECT_TRUE(Near(out.GetCanvas()->GetPixel(13, 5), clBlue, 24));

  // Half of 16 gives 8, measured anew from the bytes the image kept.
  k.SetScale(jsHalf);
  EXPECT_EQ(k.GetWidth(), 8);
  EXPECT_THROW(k.SetWidth(3), EInvalidGraphicOperation);
}

TEST(JPEGImage, CorruptDataRaisesTheLibrarysErrorAndKeepsThePicture) {
  TBitmap src;
  TJPEGImage j;
  j.Assign(MakeBitmap(src));
  // A start marker, then a segment that claims 0x10 = 16 bytes, its length field included, but
  // ends after two letters.
  std::vector<uint8_t> bad = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};
  TMemoryStream s;
  s.WriteBuffer(bad.data(), static_cast<Integer>(bad.size()));
  s.SetPosition(0);
  try {
    j.LoadFromStream(s);
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(e.Message.rfind("JPEG error #", 0), 0u) << e.Message;
  }
  EXPECT_EQ(j.GetWidth(), 16);
}

TEST(JPEGImage, DataThatEndEarlyRaiseInsteadOfDecodingGreyRows) {
  TBitmap src;
  TJPEGImage j;
  j.Assign(MakeBitmap(src));
  // The cut may fall in the header tables or in the picture data, so the error may come from
  // loading or from decoding; both calls stand inside the try.
  std::vector<uint8_t> cut(j.Data().begin(), j.Data().begin() + static_cast<std::ptrdiff_t>(j.Data().size() / 2));
  TMemoryStream s;
  s.WriteBuffer(cut.data(), static_cast<Integer>(cut.size()));
  s.SetPosition(0);
  TJPEGImage k;
  TBitmap out;
  try {
    k.LoadFromStream(s);
    out.Assign(&k);
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message.find("Premature end"), std::string::npos) << e.Message;
  }
}

}  // namespace
