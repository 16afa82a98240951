// Writing a picture into form resource text: the component's old picture
// is replaced (or a new one placed after its size), nothing else changes,
// and the form reader's parser reads the result back byte for byte.

#include "tools/app_pictures/form_pictures.h"

#include <gtest/gtest.h>

#include "platform/classes/form_text.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/image_list.h"

namespace app_pictures {
namespace {

// Strip has a picture to replace, with properties on both sides of it. Banner has none, but has a
// value continued over several lines and a child with its own Height, which must not be taken for
// Banner's.
const char* const kForm = R"(object F: TF
  Caption = 'x'
  object Strip: TImage
    Left = 0
    Height = 20
    Picture.Data = {
      0A544A504547496D616765
      FFD8}
    Width = 10
  end
  object Banner: TImage
    Height = 5
    Items.Strings = (
      'a'
      'b')
    object Inner: TImage
      Height = 1
    end
  end
end
)";

// Looks at direct children only, so Inner has to be reached through Banner.
const classes::FormObject* Child(const classes::FormObject& Parent, const std::string& Name) {
  for (const auto& c : Parent.children)
    if (c.name == Name) return &c;
  return nullptr;
}

// A missing property and an empty value both give an empty vector; the check on Inner relies on
// the former.
std::vector<uint8_t> PictureOf(const classes::FormObject& O) {
  for (const auto& p : O.props)
    if (p.name == "Picture.Data") return p.value.bytes;
  return {};
}

TEST(FormPictures, ReplacesOrPlacesThePictureOfOneComponent) {
  std::vector<uint8_t> big(100);
  // 100 bytes need several lines of hexadecimal, so the parser has to join them again. The cast
  // wraps the values: byte 37 is 259 - 256 = 3.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  const std::string once = SetPictureData(kForm, "Strip", big);
  // Edits text that was already edited: Strip's long picture shrinks to one byte after Banner has
  // gained one, so neither change may disturb the other.
  const std::string twice = SetPictureData(SetPictureData(once, "Banner", {1, 2, 3}), "Strip", {9});
  const classes::FormObject root = classes::ParseFormText(twice);
  EXPECT_EQ(PictureOf(*Child(root, "Strip")), (std::vector<uint8_t>{9}));
  EXPECT_EQ(PictureOf(*Child(root, "Banner")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(PictureOf(*Child(*Child(root, "Banner"), "Inner")).empty()) << "a child keeps its own";
  EXPECT_EQ(PictureOf(*Child(classes::ParseFormText(once), "Strip")), big);
  EXPECT_NE(twice.find("    Height = 5\n    Picture.Data = {\n      010203}\n    Items.Strings"), std::string::npos)
      << "placed after the size";
  EXPECT_NE(twice.find("    Width = 10\n"), std::string::npos) << "the properties after the old picture stay";
  EXPECT_THROW(SetPictureData(kForm, "Nobody", {1}), std::invalid_argument);
  EXPECT_EQ(JpegPictureData({0xFF, 0xD8}),
            (std::vector<uint8_t>{10, 'T', 'J', 'P', 'E', 'G', 'I', 'm', 'a', 'g', 'e', 0xFF, 0xD8}));
}

// An image list's data reads back through the platform's image lists with
// every image, its size and its soft edges (alpha) as drawn.
TEST(FormPictures, ImageListDataReadsBackWithItsAlpha) {
  std::vector<TImagePixels> images;
  // Five images, because a strip row holds four: the last one tests the second row.
  for (int i = 0; i < 5; ++i) {
    TImagePixels p(6 * 4);
    // Alpha varies by pixel, wrapping at 256: pixel 7 of image 0 gets 280 - 256 = 24. Pixel 0 of
    // that image has alpha 0 but a colour, which must survive too. The largest colour, 0x50A0F0,
    // stays clear of the alpha byte.
    for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint32_t>((k * 40 + i * 7) % 256) << 24 | (0x102030u * (i + 1));
    images.push_back(p);
  }
  const std::vector<uint8_t> data = ImageListData(6, 4, images);
  TMemoryStream s;
  s.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
  // Writing leaves the position at the end, so it is set back before the list is read.
  s.SetPosition(0);
  HIMAGELIST list = ImageList_Read(s);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(ImageList_GetImageCount(list), 5);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 6);
  EXPECT_EQ(cy, 4);
  // Written again by the platform, the same bytes.
  TMemoryStream again;
  // Comparing all the bytes also covers header fields that the calls above don't ask about, such
  // as capacity and growth.
  ASSERT_TRUE(ImageList_Write(list, again));
  EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(again.Memory()),
                                 static_cast<const uint8_t*>(again.Memory()) + again.GetSize()),
            data);
  ImageList_Destroy(list);

  // This component has no Bitmap yet and Height is its last property, so the new value goes right
  // after it; that is why props.back() finds it below.
  const std::string form = SetBinaryProperty("object F: TF\n  object L: TImageList\n    Width = 6\n    Height = 4\n  end\nend\n",
                                             "L", "Bitmap", data);
  const classes::FormObject root = classes::ParseFormText(form);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].props.back().name, "Bitmap");
  EXPECT_EQ(root.children[0].props.back().value.bytes, data);
}

}  // namespace
}  // namespace app_pictures
