#pragma once
// Rough readings of an SQL text, for data providers that need to know what
// a query reads and in which order, without parsing it: the text is taken
// as words, names in double quotes or brackets, strings in single quotes
// and single characters, with the depth of parentheses around each.

#include <memory>

#include "platform/db/index_defs.h"
#include "platform/rtl/types.h"

// The name after the first FROM (a table, a name in quotes or brackets,
// with any database qualifier), or "" when there is none.
AnsiString TableNameOfSQL(const AnsiString& SQL);
// The order the last ORDER BY outside parentheses gives: an index without a
// name whose Fields are its fields in order (without a table's qualifier)
// and whose DescFields those marked DESC, joined by ";"; nil without one.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const AnsiString& SQL);
