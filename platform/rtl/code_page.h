#pragma once
// The program's ANSI code page, Windows-1250 (Central European), and the
// UTF-8 / UTF-16 conversions used at the edges of the program.
//
// Every one of the 256 bytes has a UTF-16 form: the five bytes the code page
// leaves undefined (0x81 0x83 0x88 0x90 0x98) map one to one to the C1
// control characters of the same value, as Windows maps them, so any byte
// string survives AnsiToWide followed by WideToAnsi unchanged.
//
// All functions are pure and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/types.h"

namespace rtl {

// The UTF-16 character of a Windows-1250 byte.
char16_t Cp1250ToWideChar(uint8_t b);

// The Windows-1250 byte of a UTF-16 character; false when the code page has
// none (the character is then written as '?' by WideToAnsi).
bool WideCharToCp1250(char16_t c, uint8_t& b);

}  // namespace rtl

// Windows-1250 bytes to UTF-16.
WideString AnsiToWide(std::string_view s);

// UTF-16 to Windows-1250. A character the code page lacks becomes '?'
// (one '?' per character, so a surrogate pair gives one '?').
AnsiString WideToAnsi(std::u16string_view w);

// UTF-8 to UTF-16. Each ill-formed sequence (the longest prefix of a valid
// sequence, or a single stray byte) becomes one U+FFFD.
WideString Utf8ToWide(std::string_view s);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view w);

// Windows-1250 <-> UTF-8, through UTF-16.
std::string AnsiToUtf8(std::string_view s);
AnsiString Utf8ToAnsi(std::string_view s);
