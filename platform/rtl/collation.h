#pragma once
// The program's one collation: Czech order over Windows-1250 and UTF-16.
//
// Strings compare level by level over the whole string, as dictionaries do:
//   1. primary: punctuation and other symbols first (by code point), then
//      digits, then letters by base letter, "ch" being one letter between
//      "h" and "i"; characters outside the Latin letters and the 1250
//      repertoire come last, by code point;
//   2. secondary: the diacritic (none < acute < caron < ring < others);
//   3. tertiary: case (lower before upper), skipped when ignoring case;
//   4. last, the characters themselves (folded to lower case when ignoring
//      case).
// So "c" < "č" < "d", "h" < "ch" < "i", "a" < "A" < "b".
//
// It is a total order consistent with equality: two strings compare equal
// only when they are identical, or, ignoring case, when their lower-case
// forms are identical. Index order in stored files depends on it: it must
// never change without a file-format decision.
//
// Comparisons allocate nothing and are thread-safe.

#include <string>
#include <string_view>

#include "platform/rtl/types.h"

constexpr Cardinal LOCALE_NEUTRAL = 0x0000;
constexpr Cardinal LOCALE_USER_DEFAULT = 0x0400;
constexpr Cardinal LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr Cardinal NORM_IGNORECASE = 0x0001;
constexpr Cardinal SORT_STRINGSORT = 0x1000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Compares two strings under `locale` (see rtl::IsSupportedLocale) with
// `flags` (NORM_IGNORECASE, SORT_STRINGSORT; symbols always count, so
// SORT_STRINGSORT changes nothing). A negative length means the string ends
// at its terminating zero; an explicit length is a limit, and a zero
// character within it ends the string too.
// Returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 on failure (an
// unsupported locale or flag, or a null string).
int CompareStringA(Cardinal locale, Cardinal flags, const char* string1, int count1, const char* string2,
                   int count2);
int CompareStringW(Cardinal locale, Cardinal flags, const char16_t* string1, int count1,
                   const char16_t* string2, int count2);

// The collation on whole strings (a zero character is a character here):
// negative, 0 or positive. ...Str respects case, ...Text ignores it.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
int WideCompareStr(std::u16string_view a, std::u16string_view b);
int WideCompareText(std::u16string_view a, std::u16string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
bool WideSameText(std::u16string_view a, std::u16string_view b);

// Ordinal comparisons, independent of the locale: by byte (code unit)
// values; ...Text folds ASCII letters only. Negative, 0 or positive.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// The text with its ASCII letters folded: texts SameText calls equal have
// the same key, so that names can be kept in a hash table by it.
std::string SameTextKey(std::string_view a);
int WideCompareOrdinal(std::u16string_view a, std::u16string_view b);
int WideCompareOrdinalText(std::u16string_view a, std::u16string_view b);
