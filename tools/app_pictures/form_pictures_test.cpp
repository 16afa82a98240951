// Writing a picture into form resource text: the component's old picture
// is replaced (or a new one placed after its size), nothing else changes,
// and the form reader's parser reads the result back byte for byte.

#include "tools/app_pictures/form_pictures.h"

#include <gtest/gtest.h>

#include "platform/classes/form_text.h"

namespace app_pictures {
namespace {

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

const classes::FormObject* Child(const classes::FormObject& Parent, const std::string& Name) {
  for (const auto& c : Parent.children)
    if (c.name == Name) return &c;
  return nullptr;
}

std::vector<uint8_t> PictureOf(const classes::FormObject& O) {
  for (const auto& p : O.props)
    if (p.name == "Picture.Data") return p.value.bytes;
  return {};
}

TEST(FormPictures, ReplacesOrPlacesThePictureOfOneComponent) {
  std::vector<uint8_t> big(100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  const std::string once = SetPictureData(kForm, "Strip", big);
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

}  // namespace
}  // namespace app_pictures
