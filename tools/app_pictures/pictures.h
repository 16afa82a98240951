#pragma once
// The program's pictures, drawn here (cairo and pango) rather than taken
// from anywhere: the splash window's left strip and its banner, and the
// update wizard's side picture. Each comes
// out as JPEG bytes ready for a form resource.

#include <cstdint>
#include <string>
#include <vector>

namespace app_pictures {

struct TPicture {
  const char* Form;       // resource file in app/forms
  const char* Component;  // image component of that form
  int Width, Height;
  std::vector<uint8_t> (*Draw)(int Width, int Height);  // JPEG bytes
  const char* Property = "Picture.Data";  // the component's picture property
};

// Every picture the program's form resources hold.
const std::vector<TPicture>& Pictures();

}  // namespace app_pictures
