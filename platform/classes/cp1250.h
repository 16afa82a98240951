#pragma once
// Strict ANSI conversion for form resources and reflection: a character the
// code page lacks is an error to report, not a '?'.

#include <string_view>

#include "platform/rtl/code_page.h"
#include "platform/rtl/types.h"

namespace classes {
// False when some character of w has no byte in Windows-1250.
bool StrictWideToAnsi(std::u16string_view w, AnsiString& out);
}  // namespace classes
