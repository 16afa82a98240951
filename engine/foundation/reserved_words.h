#pragma once
// The engine's fixed vocabulary: the SQL reserved words, whose index is the
// keyword id that the lexer gives a word token, and the names of the page
// types of the database file. Both are constant tables; their order is part
// of the parser's and the file format's contract and never changes.

#include <array>
#include <string_view>

#include "platform/rtl/types.h"

constexpr int SQLReservedWordCount = 282;
extern const std::array<std::string_view, SQLReservedWordCount> SQLReservedWords;

// The keyword id of Word (already upper-cased by the caller), or -1.
Integer FindSQLReservedWord(std::string_view Word);

constexpr int PageTypeCount = 13;
extern const std::array<std::string_view, PageTypeCount> PageTypeNames;
