#pragma once
// The update server's info file: an 8-bit text of tags "#key=value" (the
// value ends before the first control character) and "#key={value}" (the
// value ends before the first "}", line breaks included). Keys are found
// ignoring the case of the text; values keep theirs. Stateless.

#include <string>
#include <vector>

#include "platform/rtl/types.h"

namespace upgrader {

// The value of the tag Key (given in lower case); "" when absent.
std::string GetTag(const std::string& Text, const std::string& Key, bool Multiline);

// The listed file addresses: "url", then "url0", then "url" + (N + 1) while
// present, N being the number found so far.
std::vector<std::string> ReadFileList(const std::string& Text);

// A date written month "/" day "/" year; raises EConvertError for anything
// else (or a date that does not exist).
TDateTime ParseVersionDate(const std::string& Text);

// 1 external setup, 2 open the first address, else 0 (self-upgrade).
int ReadUpgradeMethod(const std::string& Text);

}  // namespace upgrader
