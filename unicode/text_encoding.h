#pragma once
// Text-encoding detection by byte-order mark.

#include <cstdint>

#include "platform/rtl/stream.h"

// csUnicode: UTF-16 little-endian; csUnicodeSwapped: big-endian.
enum TTntStreamCharSet : uint8_t { csAnsi, csUnicode, csUnicodeSwapped, csUtf8 };

// Looks at the stream from its position: FF FE is UTF-16 little-endian and
// FE FF big-endian (the position is then behind the two bytes); EF BB BF is
// UTF-8 (behind the three bytes); anything else is csAnsi, and the position
// is where it was.
TTntStreamCharSet AutoDetectCharacterSet(TStream& Stream);
