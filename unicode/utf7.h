#pragma once
// UTF-7 (RFC 2152) as this layer writes and reads it.
//
// Writing: the RFC's direct characters (letters, digits, ' ( ) , - . / : ?
// and TAB, CR, LF, blank) and its twenty optional direct characters
// (! " # $ % & * ; < = > @ [ ] ^ _ ` { | }) are written as they are; "+"
// becomes "+-"; every other character goes into a shifted run of modified
// base64, padded with zero bits to a whole base64 character and closed with
// "-" only when the next character is a base64 character or "-" itself (at
// the end of the text no "-" is written).
//
// Reading: "+" opens a shifted run, "+-" is "+"; a run ends at the first
// byte that is not a base64 character, and a "-" that ends it is dropped.
// The text is invalid when it holds a byte above 127 (the byte is still
// stored, as the character of the same value), when a shifted run other
// than "+-" yields no character, or when a run ends with non-zero leftover
// bits: the whole text is read, then ETntGeneralError "Invalid UTF7" is
// raised.
//
// Pure functions; thread-safe.

#include <string_view>

#include "platform/rtl/types.h"

AnsiString WideToUtf7(std::u16string_view W);
WideString Utf7ToWide(std::string_view S);
