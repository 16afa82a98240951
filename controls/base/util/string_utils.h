#pragma once
// 8-bit string routines of the utility library, on the locale's (code page
// 1250) case tables: each byte's character type (CT_CTYPE1), its lower and
// upper case, and its reversed case (lower for an upper-case letter, upper
// for a lower-case one, else itself).
//
// The tables are built once, on first use (thread-safe); every routine is
// then pure and thread-safe. TStrings arguments follow their own rules.

#include <string_view>

#include "controls/base/util/jcl_error.h"
#include "platform/classes/set.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag>;

// Replaces the first occurrence of Search in S (every one with
// rfReplaceAll), comparing through the upper-case map with rfIgnoreCase.
// An empty Search raises EJclError "Search string cannot be blank" when S
// is not empty, and makes S := Replace when it is.
void ReplaceString(AnsiString& S, std::string_view Search, std::string_view Replace, TReplaceFlags Flags);

// Length of a zero-terminated buffer (0 for null).
Cardinal StringLength(const char* P);
// Cuts S at its first zero byte.
void CutAtZero(AnsiString& S);
Integer CountChar(std::string_view S, char C);

// 1-based position of SubStr in S at or after position Index, ignoring case
// (equal, or one the reversed case of the other; the first character
// through the lower-case map); 0 when either is empty, Index is below 1 or
// SubStr does not fit.
Integer FindTextFrom(std::string_view SubStr, std::string_view S, Integer Index);

// The first N characters (all when N exceeds the length, none when N < 1).
AnsiString LeftPart(std::string_view S, Integer N);
// The characters from position N (1-based; below 1 counts as 1) to the end.
AnsiString RestFrom(std::string_view S, Integer N);

// Clears List and adds the pieces of S between separators, skipping empty
// pieces unless AllowEmpty; the piece after the last separator counts only
// when it is not empty. An empty Separator gives S as one piece.
void SplitToStrings(std::string_view S, std::string_view Separator, TStrings& List, bool AllowEmpty);
// The items (empty ones only with AllowEmpty) joined by Separator.
AnsiString JoinStrings(const TStrings& List, std::string_view Separator, bool AllowEmpty);

// The case tables.
char CharLowerMap(char C);
char CharUpperMap(char C);
char CharToggleCaseMap(char C);
Word CharTypeMap(char C);  // CT_CTYPE1 class word
