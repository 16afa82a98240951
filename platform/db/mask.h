#pragma once
// The platform's file-name style mask matcher, used by LIKE in filters.
//
// Mask rules: "*" matches any run of characters (also none), "?" exactly one
// character, "[abc]" one of the listed characters, "[a-z]" one in the range,
// "[!...]" one character not in the set; every other character matches
// itself. Matching ignores case (Windows-1250 upper case) and covers the
// whole text. An unclosed "[" raises EConvertError "'%s' is an invalid mask
// at (%d)" with the mask and the 1-based position.

#include <string_view>

bool MatchesMask(std::string_view Text, std::string_view Mask);
