/*
 * Feeds an image list from strips, items, resource names and a form resource, and checks the
 * finished images by their count and pixels. The pixels come back through icons, whose alpha shows
 * what the mask leaves out, or from a painted form. The fixture holds one list without an owner
 * and counts its change notifications, so a test can tell one rebuild from several. Test colours
 * are picked so that every probed pixel has one known answer.
 */
#include "controls/widgets/jv_image_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"

namespace {

// A strip of Count cells of 16 x 16: cell i is filled with Colours[i % n]
// and has a 4 x 4 patch of its own corner colour at the bottom left.
void MakeStrip(TBitmap& B, Integer Count, const std::vector<TColor>& Fill, const std::vector<TColor>& Corner) {
  B.SetSize(Count * 16, 16);
  TCanvas* c = B.GetCanvas();
  for (Integer i = 0; i < Count; ++i) {
    // The remainder repeats a short colour list: with two fills, cell 3 takes Fill[1]. Neither
    // list may be empty, since that would divide by zero.
    c->GetBrush()->SetColor(Fill[i % Fill.size()]);
    c->FillRect(TRect{i * 16, 0, i * 16 + 16, 16});
    c->GetBrush()->SetColor(Corner[i % Corner.size()]);
    // Right and bottom edges are exclusive, so the patch covers x 0 to 3 and y 12 to 15 of its
    // cell. The tests probe (1, 14) for the patch and (8, 8) or (8, 4) for the fill.
    c->FillRect(TRect{i * 16, 12, i * 16 + 4, 16});
  }
}

// Pixels of image Index: alpha 0 where the mask leaves them out.
std::vector<uint32_t> ImagePixels(TCustomImageList* L, Integer Index) {
  // The icon is a new one that belongs to the caller, so it is destroyed once its pixels are read.
  HICON icon = ImageList_GetIcon(L->GetHandle(), Index, ILD_NORMAL);
  std::vector<uint32_t> px = ui::IconPixels(icon);
  DestroyIcon(icon);
  return px;
}
// Holds for images 16 pixels wide only: (1, 14) is entry 14 * 16 + 1 = 225. The top byte of an
// entry is its alpha.
bool Transparent(const std::vector<uint32_t>& Px, int X, int Y) { return (Px[Y * 16 + X] >> 24) == 0; }

class JvImageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    List = new TJvImageList(nullptr);
    // Set before a test touches the list, so the first rebuild is counted too.
    List->OnChange = [this](TObject*) { ++Changes; };
  }
  void TearDown() override { delete List; }
  TJvImageList* List = nullptr;
  int Changes = 0;
};

TEST_F(JvImageListTest, PictureStripSplitsIntoImagesWithOneNotification) {
  TBitmap strip;
  MakeStrip(strip, 10, {clRed, clLime}, {clFuchsia});
  List->GetPicture()->SetBitmap(&strip);
  EXPECT_EQ(List->GetCount(), 10);  // 160 / 16
  EXPECT_EQ(Changes, 1);
  // tmColor: the magenta corner is left out, the rest stays.
  auto px = ImagePixels(List, 1);
  EXPECT_TRUE(Transparent(px, 1, 14));
  EXPECT_FALSE(Transparent(px, 8, 8));
  // Image 1 takes the second fill, lime.
  EXPECT_EQ(px[8 * 16 + 8] & 0xFFFFFF, 0x00FF00u);

  // A picture narrower than one image still gives one.
  TBitmap narrow;
  narrow.SetSize(10, 16);
  List->GetPicture()->SetBitmap(&narrow);
  EXPECT_EQ(List->GetCount(), 1);
  // Without a graphic there is nothing to split, so the minimum of one image does not apply.
  List->GetPicture()->SetGraphic(nullptr);
  EXPECT_EQ(List->GetCount(), 0);
}

TEST_F(JvImageListTest, TransparentModesChooseTheMaskColour) {
  TBitmap strip;
  // Each cell's corner colour is its own, and cell 1's fill is magenta.
  MakeStrip(strip, 3, {clRed, clFuchsia, clBlue}, {clYellow, clAqua, clFuchsia});
  List->GetPicture()->SetBitmap(&strip);
  struct Case {
    TJvImageListTransparentMode Mode;
    bool CornerOut[3];
    bool FillOut[3];
  };
  // tmAuto drops each cell's own corner colour, so the magenta fill of cell 1 stays. tmColor drops
  // magenta wherever it is: the fill of cell 1 and the patch of cell 2.
  const Case cases[] = {
      {TJvImageListTransparentMode::tmNone, {false, false, false}, {false, false, false}},
      {TJvImageListTransparentMode::tmAuto, {true, true, true}, {false, false, false}},
      {TJvImageListTransparentMode::tmColor, {false, false, true}, {false, true, false}},
  };
  for (const Case& c : cases) {
    List->SetTransparentMode(c.Mode);
    // Asserted rather than expected, because the loop below reads images 0 to 2.
    ASSERT_EQ(List->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
      auto px = ImagePixels(List, i);
      EXPECT_EQ(Transparent(px, 1, 14), c.CornerOut[i]) << static_cast<int>(c.Mode) << " image " << i;
      EXPECT_EQ(Transparent(px, 8, 4), c.FillOut[i]) << static_cast<int>(c.Mode) << " image " << i;
    }
  }
  // The colour matters only in tmColor.
  List->SetTransparentMode(TJvImageListTransparentMode::tmAuto);
  // Taken after the mode switch, which may notify by itself, so that only the colour change is
  // measured.
  const int before = Changes;
  List->SetTransparentColor(clRed);
  EXPECT_EQ(Changes, before);
}

TEST_F(JvImageListTest, PixelFormatChoosesTheHandleDepthAndKeepsTheImages) {
  TBitmap strip;
  MakeStrip(strip, 4, {clRed}, {clFuchsia});
  List->GetPicture()->SetBitmap(&strip);
  struct Case {
    TPixelFormat Format;
    UINT Flags;
  };
  // 15 and 16 bit formats share one handle depth, ILC_COLOR16.
  const Case cases[] = {{pf4bit, ILC_COLOR4}, {pf8bit, ILC_COLOR8},   {pf15bit, ILC_COLOR16},
                        {pf16bit, ILC_COLOR16}, {pf24bit, ILC_COLOR24}, {pf32bit, ILC_COLOR32}};
  for (const Case& c : cases) {
    List->SetPixelFormat(c.Format);
    EXPECT_EQ(ImageList_GetFlags(List->GetHandle()), c.Flags | ILC_MASK) << static_cast<int>(c.Format);
    EXPECT_EQ(List->GetCount(), 4);
  }
  List->SetPixelFormat(pf1bit);  // refused
  List->SetPixelFormat(pfCustom);
  // pf32bit was the last format the loop set, so it shows that neither refused value was stored.
  EXPECT_EQ(List->GetPixelFormat(), pf32bit);
}

TEST_F(JvImageListTest, ItemsGiveOneImageEachAndNameThemselves) {
  List->SetMode(imItemList);
  TJvImageListItem* a = List->GetItems()->Add();
  a->SetKind(ikInlineBitmap);
  TBitmap red;
  red.SetSize(16, 16);
  red.GetCanvas()->GetBrush()->SetColor(clRed);
  red.GetCanvas()->FillRect(TRect{0, 0, 16, 16});
  a->SetBitmap(&red);
  TJvImageListItem* b = List->GetItems()->Add();
  b->SetResourceName("NO_SUCH_BITMAP");
  // An item whose resource is not found still takes up an image, which keeps image indexes equal
  // to item indexes.
  EXPECT_EQ(List->GetCount(), 2);
  // Icon pixels hold red in the high byte, the reverse of a COLORREF.
  EXPECT_EQ(ImagePixels(List, 0)[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(a->GetDisplayName(), "Bitmap pfDevice");
  EXPECT_EQ(b->GetDisplayName(), "Resource NO_SUCH_BITMAP");
  try {
    b->SetKind(ikMappedResourceBitmap);
    FAIL() << "mapped resources are refused";
  } catch (const EJvImageListError& e) {
    EXPECT_STREQ(e.what(), "The item kind ikMappedResourceBitmap is not supported so far.");
  }
  // Moving and deleting an item moves and deletes its image.
  a->SetIndex(1);
  EXPECT_EQ(ImagePixels(List, 1)[0] & 0xFFFFFF, 0xFF0000u);
  List->GetItems()->Delete(0);
  EXPECT_EQ(List->GetCount(), 1);
  EXPECT_EQ(ImagePixels(List, 0)[0] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(JvImageListTest, DrawsEnabledAndDisabledImages) {
  TBitmap strip;
  MakeStrip(strip, 3, {clRed, clGreen, clBlue}, {clFuchsia});
  List->GetPicture()->SetBitmap(&strip);
  TForm* form = new TForm(nullptr, 0);
  form->SetBounds(0, 0, 90, 60);
  form->SetColor(clBtnFace);
  form->OnPaint = [&](TObject*) {
    for (int i = 0; i < 3; ++i) {
      // Enabled images are drawn in a row at y 4 and disabled ones at y 28, 24 pixels apart.
      List->Draw(form->GetCanvas(), 4 + i * 24, 4, i, true);
      List->Draw(form->GetCanvas(), 4 + i * 24, 28, i, false);
    }
  };
  form->Show();
  const std::string png = std::string(VELTO_BINARY_DIR) + "/jv_image_list_draw.png";
  ASSERT_TRUE(ui::SaveWindowToPng(form->GetHandle(), png, true));
  // The enabled images show their colours and the form through their
  // masked corner; the disabled ones show no red, green or blue.
  TBitmap shot;
  shot.SetSize(90, 60);
  shot.GetCanvas()->CopyRect(TRect{0, 0, 90, 60}, form->GetCanvas(), TRect{0, 0, 90, 60});
  // (12, 8) is pixel (8, 4) of the first image, inside its fill; (5, 19) is pixel (1, 15), inside
  // the masked patch.
  EXPECT_EQ(ColorToRGB(shot.GetCanvas()->GetPixel(12, 8)), ColorToRGB(clRed));
  EXPECT_EQ(ColorToRGB(shot.GetCanvas()->GetPixel(5, 19)), ColorToRGB(clBtnFace));
  for (int i = 0; i < 3; ++i) {
    // Again pixel (8, 4) of each image, now in the disabled row. Equal red, green and blue parts
    // mean a grey.
    const COLORREF c = ColorToRGB(shot.GetCanvas()->GetPixel(12 + i * 24, 32));
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    EXPECT_TRUE(r == g && g == b) << std::hex << c;
  }
  delete form;
}

TEST_F(JvImageListTest, ResourceIdsWithoutBitmapsAreLeftOut) {
  // A blank line, an unknown name and an unknown number. Unlike an item, a line without a bitmap
  // gives no image at all.
  List->GetResourceIds()->SetText("  \r\nNO_SUCH_BITMAP\r\n#4711\r\n");
  List->SetMode(imResourceIds);
  EXPECT_EQ(List->GetCount(), 0);
}

TEST_F(JvImageListTest, FormResourceRoundTripRebuildsOnceLoaded) {
  // The reader makes components by class name, so the classes are registered before the form is
  // read back.
  RegisterJvImageListClasses();
  TForm* form = new TForm(nullptr, 0);
  form->SetName("ImagesForm");
  auto* list = new TJvImageList(form);
  list->SetName("Obrazky");
  list->SetWidth(20);
  list->SetHeight(20);
  TBitmap strip;
  strip.SetSize(60, 20);
  list->GetPicture()->SetBitmap(&strip);
  // 60 / 20 = 3 images.
  ASSERT_EQ(list->GetCount(), 3);
  const std::string text = TWriter::WriteComponentRes(form);
  delete form;

  TForm* again = new TForm(nullptr, 0);
  TReader::ReadRootComponent(again, text);
  auto* read = dynamic_cast<TJvImageList*>(again->FindComponent("Obrazky"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetWidth(), 20);
  EXPECT_EQ(read->GetCount(), 3);
  delete again;
}

}  // namespace
