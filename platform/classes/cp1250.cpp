/*
 * Converts UTF-16 to Windows-1250 unit by unit; on failure out keeps the prefix converted so far.
 */
#include "platform/classes/cp1250.h"

namespace classes {

bool StrictWideToAnsi(std::u16string_view w, AnsiString& out) {
  out.clear();
  out.reserve(w.size());
  for (char16_t c : w) {
    uint8_t b;
    if (!rtl::WideCharToCp1250(c, b)) return false;
    out.push_back(static_cast<char>(b));
  }
  return true;
}

}  // namespace classes
