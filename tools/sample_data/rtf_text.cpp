/*
 * Turns the small UTF-8 markup into an RTF document, with one RTF paragraph for each non-empty
 * line. MarkupToRtf cuts the text into lines, picks the paragraph formatting from a line's first
 * two characters and hands the rest to InlineRtf, which converts it to Windows-1250 before it
 * writes bold, italic and escapes. Nothing is kept between calls, and a character outside the code
 * page ends the whole conversion with the exception from ToCp1250.
 */
#include "tools/sample_data/rtf_text.h"

#include <stdexcept>
#include <vector>

#include "platform/rtl/code_page.h"

namespace sample_data {

std::string ToCp1250(std::string_view Utf8) {
  const WideString wide = Utf8ToWide(Utf8);
  std::string out;
  out.reserve(wide.size());
  for (char16_t c : wide) {
    uint8_t b = 0;
    if (!rtl::WideCharToCp1250(c, b)) throw std::invalid_argument("not in Windows-1250: " + std::string(Utf8));
    out.push_back(static_cast<char>(b));
  }
  return out;
}

namespace {

// One line of text with its inline markup, as RTF.
std::string InlineRtf(std::string_view Line) {
  // Converted first, because the \' escape below stands for one byte of the code page, not for a
  // byte of UTF-8.
  const std::string text = ToCp1250(Line);
  std::string out;
  bool bold = false, italic = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A pair of stars flips the bold state, and the extra ++i skips the second star. The length
    // test comes before the look at text[i + 1]; a single star falls through to the last branch
    // and is kept as text.
    if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      bold = !bold;
      out += bold ? "\\b " : "\\b0 ";
      ++i;
    } else if (c == '_') {
      italic = !italic;
      out += italic ? "\\i " : "\\i0 ";
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x80) {
      // High nibble first: "Š" is 0x8A in Windows-1250 and becomes \'8a, so the output stays pure
      // ASCII.
      static const char* hex = "0123456789abcdef";
      out += "\\'";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // A mark left open ends with its line, so bold or italic cannot run on into the next paragraph.
  if (bold) out += "\\b0 ";
  if (italic) out += "\\i0 ";
  return out;
}

std::vector<std::string_view> Split(std::string_view Text, std::string_view By) {
  // The parts are views into Text, which must outlive them. Empty parts are kept, and an empty
  // Text gives one empty part. By must not be empty, or at would stand still and the loop would
  // not end.
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t next = Text.find(By, at);
    parts.push_back(Text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + By.size();
  }
}

}  // namespace

std::string MarkupToRtf(std::string_view Markup) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset238 Arial;}}\r\n"
      "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green70\\blue140;}\r\n"
      "\\viewkind4\\uc1\\f0\\fs20\\cf1\r\n";
  for (std::string_view para : Split(Markup, "\n\n")) {
    for (std::string_view line : Split(para, "\n")) {
      // Three line breaks in a row leave an empty line inside a part; it must not become an empty
      // RTF paragraph.
      if (line.empty()) continue;
      if (line.starts_with("# ")) {
        // \pard drops the settings of the paragraph before, such as a list item's indent. Size,
        // bold and colour are character settings that \pard leaves alone, so they are put back by
        // hand before \par.
        rtf += "\\pard\\sb60\\sa160\\cf2\\b\\fs28 " + InlineRtf(line.substr(2)) + "\\b0\\fs20\\cf1\\par\r\n";
      } else if (line.starts_with("- ")) {
        // The negative first-line indent hangs the bullet (byte 95 hex in Windows-1250) to the
        // left of the item's text.
        rtf += "\\pard\\fi-240\\li480\\sa40 \\'95\\tab " + InlineRtf(line.substr(2)) + "\\par\r\n";
      } else {
        rtf += "\\pard\\sa120 " + InlineRtf(line) + "\\par\r\n";
      }
    }
  }
  // Closes the group opened by "{\rtf1" at the top.
  rtf += "}\r\n";
  return rtf;
}

}  // namespace sample_data
