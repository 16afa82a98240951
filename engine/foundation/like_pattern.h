#pragma once
// SQL LIKE matching: "%" matches any run of characters, "_" any one
// character, and every other pattern character must equal the value
// character under the user's collation (ignoring case when asked). There is
// no escape character.
//
// The engine's rules at the end of the value are its own and are kept:
// an exhausted value matches only an exhausted pattern or a remaining
// pattern of exactly "%"; so "" matches "%" but not "%%", and "a" does not
// match "a%%" while "ab" does.
//
// Thread-safe; runs in time polynomial in the lengths whatever the number
// of "%" in the pattern.

#include "platform/rtl/types.h"

// Value and Pattern are zero-terminated ANSI (Windows-1250) texts.
bool MatchLikePattern(const char* Value, const char* Pattern, bool CaseInsensitive);
// The same over zero-terminated UTF-16 texts.
bool MatchLikePatternWide(const char16_t* Value, const char16_t* Pattern, bool CaseInsensitive);
