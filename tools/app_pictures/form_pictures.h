#pragma once
// Pictures stored in form resources: the binary value of a component (the
// "Picture.Data" of an image, the "Bitmap" of an image list), written into
// the resource text in place of the one it held (or after its size when it
// held none).
//
// Picture.Data is the picture class's name (a length byte and the name)
// followed by the picture's own stream; here always a JPEG image. An image
// list's Bitmap is its "IL" stream: a header and one 32-bit BMP file with
// alpha holding the images four to a row.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app_pictures {

// The Picture.Data bytes of a JPEG image.
std::vector<uint8_t> JpegPictureData(const std::vector<uint8_t>& Jpeg);

// One image of a list: Width x Height pixels, top-down, 0xAARRGGBB with
// straight (not premultiplied) alpha.
using TImagePixels = std::vector<uint32_t>;

// The Bitmap bytes of a masked 32-bit image list of Images, each Width x
// Height.
std::vector<uint8_t> ImageListData(int Width, int Height, const std::vector<TImagePixels>& Images);

// Text with the binary property Property ("Picture.Data", "Bitmap") of
// component Name set to Data. Throws std::invalid_argument when the text
// has no such component.
std::string SetBinaryProperty(std::string_view FormText, std::string_view Name, std::string_view Property,
                              const std::vector<uint8_t>& Data);
inline std::string SetPictureData(std::string_view FormText, std::string_view Name, const std::vector<uint8_t>& Data) {
  return SetBinaryProperty(FormText, Name, "Picture.Data", Data);
}

}  // namespace app_pictures
