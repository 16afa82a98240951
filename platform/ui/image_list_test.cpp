/*
 * Checks image lists by drawing into small bitmaps and reading single pixels back, through both
 * the list class and the ImageList_ handle functions. The pictures come from a shared helper that
 * leaves a magenta frame round each image, so a corner pixel tells how the mask behaves and a
 * centre pixel tells which image was drawn. Two tests send a list through a stream or a form's
 * text and compare the copy, and another counts change notifications.
 */
#include "platform/ui/image_list.h"

#include <gtest/gtest.h>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/recording_dc.h"

namespace {

// A strip of N images of 16x16, image i filled with a colour of its own on
// a magenta frame.
void Strip(TBitmap& b, int n) {
  // Image i covers x from 16 * i to 16 * i + 15, with its coloured square 4 pixels in from each
  // side. For i = 3 the square spans x 52 to 59 in RGB(60, 100, 200), so pixel (0, 0) of an image
  // is mask and (8, 8) is picture.
  b.SetSize(16 * n, 16);
  TCanvas* c = b.GetCanvas();
  c->GetBrush()->SetColor(clFuchsia);
  c->FillRect(TRect{0, 0, 16 * n, 16});
  for (int i = 0; i < n; ++i) {
    c->GetBrush()->SetColor(static_cast<TColor>(RGB(i * 20, 100, 200)));
    c->FillRect(TRect{16 * i + 4, 4, 16 * i + 12, 12});
  }
}

// Draws onto a fresh bitmap filled with back at each call, so nothing from an earlier draw can
// show. Getting back as the result means the image left that pixel alone.
TColor PixelAfterDraw(TCustomImageList& l, int index, TColor back, int x, int y) {
  TBitmap t;
  t.SetSize(16, 16);
  t.GetCanvas()->GetBrush()->SetColor(back);
  t.GetCanvas()->FillRect(TRect{0, 0, 16, 16});
  l.Draw(t.GetCanvas(), 0, 0, index);
  return t.GetCanvas()->GetPixel(x, y);
}

TEST(ImageList, AStripSplitsIntoImagesOfTheListWidth) {
  TImageList l(nullptr);
  TBitmap b;
  Strip(b, 10);
  EXPECT_EQ(b.GetWidth(), 160);
  // AddMasked answers the index of the first image added, 0 in an empty list. The strip's 160
  // pixels at 16 a piece make the 10 images counted next.
  EXPECT_EQ(l.AddMasked(&b, clFuchsia), 0);
  EXPECT_EQ(l.GetCount(), 10);
  // The mask colour shows the destination, the rest the image.
  EXPECT_EQ(PixelAfterDraw(l, 3, clYellow, 0, 0), clYellow);
  EXPECT_EQ(PixelAfterDraw(l, 3, clYellow, 8, 8), static_cast<TColor>(RGB(60, 100, 200)));
  // The background colour fills masked pixels only in the dsNormal style; dsTransparent lets the
  // destination through although the colour is still set.
  l.SetBkColor(clGreen);
  l.DrawingStyle = dsNormal;
  EXPECT_EQ(PixelAfterDraw(l, 3, clYellow, 0, 0), clGreen);
  l.DrawingStyle = dsTransparent;
  EXPECT_EQ(PixelAfterDraw(l, 3, clYellow, 0, 0), clYellow);
  // Drawing the mask alone gives white where the image is transparent and black where it is
  // opaque, without the image's own colours.
  l.ImageType = itMask;
  EXPECT_EQ(PixelAfterDraw(l, 3, clYellow, 0, 0), clWhite);
  EXPECT_EQ(PixelAfterDraw(l, 3, clYellow, 8, 8), clBlack);
}

TEST(ImageList, BlendAndOverlayStyles) {
  // Two images of 2x1 pixels with opposite masks: image 0 is black then transparent, image 1
  // transparent then red. Each pixel of a result therefore shows which image reached it.
  HIMAGELIST h = ImageList_Create(2, 1, ILC_COLOR24 | ILC_MASK, 2, 2);
  TBitmap b;
  b.SetSize(4, 1);
  b.GetCanvas()->SetPixel(0, 0, clBlack);
  b.GetCanvas()->SetPixel(1, 0, clFuchsia);
  b.GetCanvas()->SetPixel(2, 0, clFuchsia);
  b.GetCanvas()->SetPixel(3, 0, clRed);
  ASSERT_EQ(ImageList_AddMasked(h, b.GetHandle(), RGB(255, 0, 255)), 0);
  ASSERT_EQ(ImageList_GetImageCount(h), 2);
  TBitmap t;
  t.SetSize(2, 1);
  // Blending takes half the image and half the given colour: black with RGB(200, 200, 0) gives
  // RGB(100, 100, 0). The masked pixel is not blended and keeps the white of the new bitmap.
  ImageList_DrawEx(h, 0, t.GetCanvas()->GetHandle(), 0, 0, 0, 0, CLR_NONE, RGB(200, 200, 0), ILD_BLEND50);
  EXPECT_EQ(t.GetCanvas()->GetPixel(0, 0), static_cast<TColor>(RGB(100, 100, 0)));
  EXPECT_EQ(t.GetCanvas()->GetPixel(1, 0), clWhite);
  // Image 1 becomes overlay 1. Drawn over image 0, its transparent first pixel keeps the black and
  // its second adds the red.
  ASSERT_TRUE(ImageList_SetOverlayImage(h, 1, 1));
  ImageList_Draw(h, 0, t.GetCanvas()->GetHandle(), 0, 0, ILD_NORMAL | INDEXTOOVERLAYMASK(1));
  EXPECT_EQ(t.GetCanvas()->GetPixel(0, 0), clBlack);
  EXPECT_EQ(t.GetCanvas()->GetPixel(1, 0), clRed);

  ui::TRecordingDC rec;
  ImageList_Draw(h, 1, rec.Handle(), 7, 9, ILD_TRANSPARENT);
  auto calls = rec.CallsOf("ImageList_Draw");
  ASSERT_EQ(calls.size(), 1u);
  // The recorded rectangle is the position plus the image size: 7 + 2 = 9 and 9 + 1 = 10. The
  // upper 16 bits of the flags equal the index drawn, 1.
  EXPECT_EQ(calls[0].Rect, (TRect{7, 9, 9, 10}));
  EXPECT_EQ(calls[0].Flags >> 16, 1u);
  ImageList_Destroy(h);
}

TEST(ImageList, TheILStreamRoundTripsImagesMasksAndSettings) {
  // Taken before the first list is made, so the last check can show that both lists are gone and
  // that the failed read left none behind.
  int before = ui::ImageListCount();
  HIMAGELIST h = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 4, 4);
  TBitmap b;
  Strip(b, 5);
  ImageList_AddMasked(h, b.GetHandle(), RGB(255, 0, 255));
  ImageList_SetBkColor(h, RGB(1, 2, 3));
  ImageList_SetOverlayImage(h, 4, 2);
  TMemoryStream s;
  ASSERT_TRUE(ImageList_Write(h, s));
  EXPECT_EQ(static_cast<const char*>(s.Memory())[0], 'I');
  s.SetPosition(0);
  HIMAGELIST r = ImageList_Read(s);
  ASSERT_NE(r, 0u);
  // The reader must stop exactly at the end of what was written, or data following a list in the
  // same stream would be misread.
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  EXPECT_EQ(ImageList_GetImageCount(r), 5);
  EXPECT_EQ(ImageList_GetBkColor(r), RGB(1, 2, 3));
  EXPECT_EQ(ImageList_GetFlags(r), ILC_COLORDDB | ILC_MASK);
  for (int i = 0; i < 5; ++i) {
    // An icon carries both picture and mask, so comparing icons checks the two at once. Each call
    // hands out a new icon that has to be destroyed here.
    HICON a = ImageList_GetIcon(h, i, 0), c = ImageList_GetIcon(r, i, 0);
    EXPECT_EQ(ui::IconPixels(a), ui::IconPixels(c)) << i;
    DestroyIcon(a);
    DestroyIcon(c);
  }
  // The right first two letters followed by far too few bytes: the read must answer 0 for this
  // instead of a half-filled list.
  std::vector<uint8_t> junk = {'I', 'L', 1, 1, 9};
  TMemoryStream j;
  j.WriteBuffer(junk.data(), 5);
  j.SetPosition(0);
  EXPECT_EQ(ImageList_Read(j), 0u);
  ImageList_Destroy(h);
  ImageList_Destroy(r);
  EXPECT_EQ(ui::ImageListCount(), before);
}

TEST(ImageList, ChangeLinksHearEachChangeAndOnceForAnUpdate) {
  TImageList l(nullptr);
  TChangeLink link;
  int heard = 0;
  link.OnChange = TNotifyEvent([&](TObject*) { ++heard; });
  l.RegisterChanges(&link);
  TBitmap b;
  Strip(b, 3);
  // The strip adds three images but counts as a single change.
  l.Add(&b, nullptr);
  EXPECT_EQ(heard, 1);
  // The move and the delete inside the update are reported together by EndUpdate, taking the count
  // from 1 to 2 and not to 3.
  l.BeginUpdate();
  l.Move(0, 2);
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(l.GetCount(), 2);
  EXPECT_THROW(l.Move(0, 5), EInvalidOperation);
  {
    // A link serves one list at a time, so registering it here takes it away from l. The inner
    // scope ends this list before the link, which must then be left without a sender.
    TImageList other(nullptr);
    other.RegisterChanges(&link);
    l.Delete(0);  // the link follows the other list now
    EXPECT_EQ(heard, 2);
  }
  EXPECT_EQ(link.Sender, nullptr);  // the list went and told the link
}

TEST(ImageList, ImagesTravelThroughAFormResource) {
  // The reader creates components from the class names in the text, so the class has to be
  // registered before reading.
  RegisterClasses({TImageList::StaticClass()});
  TComponent root(nullptr);
  root.SetName("Holder");
  // The root owns the list and frees it, so the test never deletes it.
  auto* l = new TImageList(&root);
  l->SetName("ImageList1");
  l->SetWidth(16);
  TBitmap b;
  Strip(b, 4);
  l->AddMasked(&b, clFuchsia);
  std::string text = TWriter::WriteComponentRes(&root);
  EXPECT_NE(text.find("Bitmap = {"), std::string::npos) << text;

  TComponent back(nullptr);
  TReader::ReadRootComponent(&back, text);
  auto* l2 = dynamic_cast<TImageList*>(back.FindComponent("ImageList1"));
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->GetCount(), 4);
  // The corner shows that the mask came through the text as well as the colours; the centre of
  // image 2 has red 2 * 20 = 40.
  EXPECT_EQ(PixelAfterDraw(*l2, 2, clYellow, 0, 0), clYellow);
  EXPECT_EQ(PixelAfterDraw(*l2, 2, clYellow, 8, 8), static_cast<TColor>(RGB(40, 100, 200)));
}

}  // namespace
