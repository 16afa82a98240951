#pragma once
// Names of temporary objects: the prefix followed by the decimal text of a
// random number below 1,000,000 ("TEMPORARY_TABLE_123456"). Callers that
// need a free name draw again while the name is taken.

#include "platform/rtl/types.h"

AnsiString MakeTemporaryName(const AnsiString& Prefix);
