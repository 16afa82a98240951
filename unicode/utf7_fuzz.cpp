// libFuzzer target: any bytes either decode from UTF-7 or raise
// ETntGeneralError; whatever decodes encodes to a text that decodes back to
// the same characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "unicode/tnt_exceptions.h"
#include "unicode/utf7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const WideString wide = Utf7ToWide(text);
    if (Utf7ToWide(WideToUtf7(wide)) != wide) __builtin_trap();
  } catch (const ETntGeneralError&) {
  }
  return 0;
}
