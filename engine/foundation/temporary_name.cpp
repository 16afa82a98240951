/*
 * Draws one number and appends it unpadded, so names vary in length.
 */
#include "engine/foundation/temporary_name.h"

#include <string>

#include "platform/rtl/random.h"

AnsiString MakeTemporaryName(const AnsiString& Prefix) { return Prefix + std::to_string(Random(1000000)); }
