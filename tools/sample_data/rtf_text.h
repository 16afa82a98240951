#pragma once
// Formatted article text: a small markup turned into RTF in Windows-1250.
//
// Markup (UTF-8): paragraphs are separated by empty lines; a paragraph
// whose first line starts with "# " is a heading; lines starting with "- "
// are list items; **text** is bold and _text_ italic within a line.

#include <string>
#include <string_view>

namespace sample_data {

// The RTF document ("{\rtf1..."), its bytes in Windows-1250.
std::string MarkupToRtf(std::string_view Markup);

// UTF-8 to Windows-1250; throws std::invalid_argument naming the text when
// a character has no place in the code page (nothing is replaced silently).
std::string ToCp1250(std::string_view Utf8);

}  // namespace sample_data
