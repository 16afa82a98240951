#pragma once
// Windows-1250 <-> UTF-16 for the form reader and reflection (string
// properties of the other width). To be replaced by the runtime's code-page
// conversion once it is on main.

#include "platform/rtl/types.h"

namespace classes {
char16_t Cp1250ToWide(unsigned char b);
// False when c has no byte in the code page.
bool WideToCp1250(char16_t c, unsigned char& b);
WideString AnsiToWide(const AnsiString& s);
bool WideToAnsi(const WideString& w, AnsiString& out);
}  // namespace classes
