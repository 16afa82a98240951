// libFuzzer target for the real-size icon reader: any input gives an icon
// or raises EInvalidGraphic, without reading outside the data.
#include <cstddef>
#include <cstdint>

#include "controls/base/jv_icon_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    HICON h = ReadIconFile(data, size);
    DestroyIcon(h);
  } catch (const EInvalidGraphic&) {
  }
  return 0;
}
