#pragma once
// Upper and lower case, and character classes, for the ANSI code page
// (Windows-1250) and for UTF-16.
//
// Case pairs are the ones Unicode gives for single characters, restricted to
// pairs where both sides exist and map back to each other: the Latin letters
// up to U+017F (so every 1250 letter), Greek and Cyrillic. Letters without a
// partner (German sharp s, micro sign, dotless i) keep their form. ASCII-only
// `UpperCase`/`LowerCase` exist for texts that must not depend on the locale.
//
// All functions are pure and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/types.h"

namespace rtl {

// The mark a Latin letter carries over its base letter. The order of the
// first four is the Czech order of letters that differ only by their mark.
enum class TDiacritic : uint8_t {
  None, Acute, Caron, Ring, Diaeresis, Circumflex, Breve, Ogonek, Cedilla, DoubleAcute, DotAbove,
  Grave, Tilde, Macron, Stroke, Sharp, Ligature, MiddleDot, Dotless, Eth, Thorn, Kra, Eng, Long,
  Apostrophe
};

struct TLatinLetter {
  char Base;             // 'a'..'z'
  TDiacritic Diacritic;  // None for the plain letter
  bool Upper;            // an upper-case letter
  char16_t Pair;         // the other case of the letter, 0 when it has none
};

// The Latin letter of a UTF-16 character (ASCII letters and U+00C0..U+017F);
// false for anything else.
bool LatinLetter(char16_t c, TLatinLetter& letter);

char16_t WideCharUpper(char16_t c);
char16_t WideCharLower(char16_t c);

uint8_t AnsiCharUpper(uint8_t b);
uint8_t AnsiCharLower(uint8_t b);

// Whether the locale identifier names a locale this program can serve:
// the neutral, user-default, system-default and invariant locales and any
// language with the default sort order. Every locale uses the program's one
// collation and case mapping.
bool IsSupportedLocale(Cardinal locale);

// The 1250 byte that Windows' best fit writes for a character the code page
// lacks: the base letter of a Latin letter with a diacritic mark ("ā" gives
// "a"). False when there is none.
bool BestFitCp1250(char16_t c, uint8_t& b);

// UTF-16 to Windows-1250 as Windows' default conversion does it (flags 0):
// the character's own byte, else (with BestFit) the best-fit letter, else
// DefaultChar, one per character (a surrogate pair is one character).
// *UsedDefault tells whether DefaultChar was written.
AnsiString WideToCp1250(std::u16string_view w, bool BestFit = true, char DefaultChar = '?',
                        bool* UsedDefault = nullptr);

}  // namespace rtl

// Locale (1250) case of ANSI text.
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);

// ASCII-only case: bytes outside 'a'..'z' / 'A'..'Z' are left as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// In-place case of `length` characters; returns the number converted.
// REQUIRES: buffer holds at least `length` characters (may be null when 0).
Cardinal CharUpperBuffA(char* buffer, Cardinal length);
Cardinal CharLowerBuffA(char* buffer, Cardinal length);
Cardinal CharUpperBuffW(char16_t* buffer, Cardinal length);
Cardinal CharLowerBuffW(char16_t* buffer, Cardinal length);

WideString WideUpperCase(std::u16string_view s);
WideString WideLowerCase(std::u16string_view s);

// Character classes (CT_CTYPE1) of ANSI characters.
constexpr Cardinal CT_CTYPE1 = 1;
constexpr Word C1_UPPER = 0x0001;
constexpr Word C1_LOWER = 0x0002;
constexpr Word C1_DIGIT = 0x0004;
constexpr Word C1_SPACE = 0x0008;
constexpr Word C1_PUNCT = 0x0010;
constexpr Word C1_CNTRL = 0x0020;
constexpr Word C1_BLANK = 0x0040;
constexpr Word C1_XDIGIT = 0x0080;
constexpr Word C1_ALPHA = 0x0100;
constexpr Word C1_DEFINED = 0x0200;

// Writes the CT_CTYPE1 class word of each of the `count` characters of
// `source` (count -1: up to its terminating zero, which gets no word) into
// `charType`. False (nothing written) for another info type, an unsupported
// locale or a null argument.
// REQUIRES: charType has room for one word per character.
bool GetStringTypeExA(Cardinal locale, Cardinal infoType, const char* source, int count, Word* charType);
