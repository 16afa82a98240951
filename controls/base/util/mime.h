#pragma once
// Base64 (MIME, RFC 2045) coding of byte strings: the alphabet A-Z, a-z,
// 0-9, "+" and "/", "=" filling an incomplete last group. Encoded text comes
// in lines of 76 characters (57 input bytes) joined by CR LF, with no line
// end after the last line. Decoding skips every character outside the
// alphabet, so line ends, blanks and padding may appear anywhere.
//
// Pure functions; thread-safe.

#include <cstddef>

#include "platform/rtl/types.h"

// Characters MimeEncodeString produces for n bytes: 0 for 0, else
// ((n + 2) div 3) * 4 + ((n - 1) div 57) * 2.
std::size_t MimeEncodedSize(std::size_t n);
// The bytes reserved before decoding n characters: ((n + 3) div 4) * 3.
// The decoded text is then cut to the bytes actually produced.
std::size_t MimeDecodedSize(std::size_t n);

AnsiString MimeEncodeString(const AnsiString& S);
AnsiString MimeDecodeString(const AnsiString& S);
