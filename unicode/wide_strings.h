#pragma once
// Operations on wide strings: case, search, file names, the rich-text test
// and line-break conversion.
// Pure functions (they read the process-wide platform values of
// wide_platform.h); thread-safe.

#include <string_view>

#include "platform/rtl/types.h"
#include "unicode/wide_platform.h"

// A copy of S upper-cased character by character, as Tnt_CharUpperBuffW.
WideString Tnt_WideUpperCase(std::u16string_view S);
// 1-based position of SubStr in S, both upper-cased; 0 when absent (and for
// an empty SubStr).
Integer WideTextPos(std::u16string_view SubStr, std::u16string_view S);
// 1-based index of the last character of S that is one of Delimiters; 0
// when none is.
Integer WideLastDelimiter(std::u16string_view Delimiters, std::u16string_view S);
// The part of a path behind its last "\", "/" or ":".
WideString WideExtractFileName(std::u16string_view FileName);

// True when the character converts to the ANSI code page (SystemCodePage)
// without the default character.
bool IsWideCharMappableToAnsi(char16_t WC);

// True when Text begins, ignoring case, with "{\rtf" or "{urtf".
bool IsRichText(std::u16string_view Text);

// Text with every line break in Style. A break is CR LF, a lone CR, a lone
// LF or U+2028; each becomes one CR LF (style 1), LF (0) or CR (2). LF
// followed by CR is two breaks; U+2029 is no break.
WideString AdjustWideLineBreaks(std::u16string_view Text, TTntTextLineBreakStyle Style);
// The length AdjustWideLineBreaks gives, without building the text.
std::size_t AdjustWideLineBreaksLength(std::u16string_view Text, TTntTextLineBreakStyle Style);
