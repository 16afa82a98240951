#pragma once
// The program's pictures, drawn here (cairo and pango) rather than taken
// from anywhere: the splash window's left strip and its banner, the main
// window's tool-bar icons, the league badges of its outlook bar, the
// picture that leads to a results site and the update wizard's side
// picture. Each comes out as the bytes of a form resource's binary property
// (form_pictures.h).

#include <cstdint>
#include <string>
#include <vector>

namespace app_pictures {

struct TPicture {
  const char* Form;       // resource file in app/forms
  const char* Component;  // image or image-list component of that form
  const char* Property;   // "Picture.Data", or an image list's "Bitmap"
  int Width, Height;      // of the picture, or of each image of a list
  std::vector<uint8_t> (*Draw)(int Width, int Height);  // the property's bytes
};

// Every picture the program's form resources hold.
const std::vector<TPicture>& Pictures();

}  // namespace app_pictures
