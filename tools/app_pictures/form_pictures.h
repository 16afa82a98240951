#pragma once
// Pictures stored in form resources: the "Picture.Data" value of an image
// component, written into the resource text in place of the one it held
// (or after its size when it held none).
//
// Picture.Data is the picture class's name (a length byte and the name)
// followed by the picture's own stream; here always a JPEG image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app_pictures {

// The Picture.Data bytes of a JPEG image.
std::vector<uint8_t> JpegPictureData(const std::vector<uint8_t>& Jpeg);

// Text with the picture of component Name (its property Property) set to
// Data. Throws std::invalid_argument when the text has no such component.
std::string SetPictureData(std::string_view FormText, std::string_view Name, const std::vector<uint8_t>& Data,
                           std::string_view Property = "Picture.Data");

}  // namespace app_pictures
