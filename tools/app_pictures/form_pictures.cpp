/*
 * Builds the bytes of two kinds of binary form property and splices such bytes, as hexadecimal,
 * into the text of a form resource. JpegPictureData and ImageListData only produce bytes;
 * SetBinaryProperty accepts any bytes and edits the text. It has no parser: it walks line by line
 * and relies on two spaces of indentation per level to tell a component's own properties from
 * continued values and children. Nothing is kept between calls, and the edited text is returned as
 * a new string.
 */
#include "tools/app_pictures/form_pictures.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/dib.h"
#include "platform/ui/image_list.h"

namespace app_pictures {

namespace {

constexpr std::string_view kClassName = "TJPEGImage";

// Gives the start of the following line, or Text.size() when no newline is left, so loops stepping
// with it always end.
size_t LineEnd(std::string_view Text, size_t At) {
  const size_t e = Text.find('\n', At);
  return e == std::string_view::npos ? Text.size() : e + 1;
}

size_t IndentOf(std::string_view Text, size_t LineStart) {
  size_t i = LineStart;
  while (i < Text.size() && Text[i] == ' ') ++i;
  return i - LineStart;
}

// "{" and lines of 32 bytes in hexadecimal, the last one closed by "}".
std::string HexBlock(const std::vector<uint8_t>& Data, size_t Indent) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "{";
  // A line break comes before bytes 0, 32, 64 and so on, so 100 bytes take four lines, and empty
  // data gives just "{}".
  for (size_t i = 0; i < Data.size(); ++i) {
    if (i % 32 == 0) out += "\n" + std::string(Indent, ' ');
    out += digits[Data[i] >> 4];
    out += digits[Data[i] & 15];
  }
  return out + "}";
}

}  // namespace

// The length byte is 10, the name fills offsets 1 to 10 and the JPEG starts at offset 11.
std::vector<uint8_t> JpegPictureData(const std::vector<uint8_t>& Jpeg) {
  std::vector<uint8_t> data(1 + kClassName.size() + Jpeg.size());
  data[0] = static_cast<uint8_t>(kClassName.size());
  std::copy(kClassName.begin(), kClassName.end(), data.begin() + 1);
  std::copy(Jpeg.begin(), Jpeg.end(), data.begin() + 1 + static_cast<std::ptrdiff_t>(kClassName.size()));
  return data;
}

std::vector<uint8_t> ImageListData(int Width, int Height, const std::vector<TImagePixels>& Images) {
  const int n = static_cast<int>(Images.size());
  std::vector<uint8_t> out;
  // Low byte first: 24 is stored as 18 00 in hexadecimal. Bits above the sixteenth are dropped.
  auto word = [&](int V) {
    out.push_back(static_cast<uint8_t>(V));
    out.push_back(static_cast<uint8_t>(V >> 8));
  };
  out = {'I', 'L'};
  word(0x0101);
  word(n);      // images
  word(n + 4);  // capacity
  word(4);      // growth
  word(Width);
  word(Height);
  for (int i = 0; i < 4; ++i) out.push_back(0xFF);  // no background colour
  word(ILC_COLOR32 | ILC_MASK);
  for (int i = 0; i < 4; ++i) word(0xFFFF);  // no overlays
  ui::TDibImage strip;
  strip.Width = 4 * Width;
  // Rounds up to whole rows: five images of 6 x 4 make a strip 24 wide and 8 high. An empty list
  // still gets one row, and cells without an image stay 0, fully transparent.
  strip.Height = std::max(1, (n + 3) / 4) * Height;
  strip.HasAlpha = true;
  strip.Pixels.assign(static_cast<size_t>(strip.Width) * strip.Height, 0);
  // Image 4 lands in column 0 of row 1. The at() call throws std::out_of_range if an image has
  // fewer than Width x Height pixels.
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        strip.At((i % 4) * Width + x, (i / 4) * Height + y) =
            Images[static_cast<size_t>(i)].at(static_cast<size_t>(y) * Width + x);
  const std::vector<uint8_t> bmp = ui::WriteBmpFile(strip, 32, {});
  out.insert(out.end(), bmp.begin(), bmp.end());
  return out;
}

std::string SetBinaryProperty(std::string_view Text, std::string_view Name, std::string_view Property,
                              const std::vector<uint8_t>& Data) {
  const std::string assignment = std::string(Property) + " = ";
  // The component's "object Name: TClass" line and the lines of its own
  // properties, indented one step deeper (values may go on over lines
  // indented further), which end at its first child or its "end".
  const std::string head = "object " + std::string(Name) + ":";
  // The colon in head keeps "L" from matching a component called "L2". The first match at any
  // depth is taken.
  size_t line = 0;
  while (line < Text.size()) {
    const size_t indent = IndentOf(Text, line);
    if (Text.substr(line + indent, head.size()) == head) break;
    line = LineEnd(Text, line);
  }
  if (line >= Text.size()) throw std::invalid_argument("no component " + std::string(Name));
  const size_t own = IndentOf(Text, line) + 2;
  size_t insertAt = std::string_view::npos;
  size_t p = LineEnd(Text, line);
  while (p < Text.size() && IndentOf(Text, p) >= own) {
    const std::string_view body = Text.substr(p + own);
    const size_t next = LineEnd(Text, p);
    if (body.starts_with("object ")) break;
    if (IndentOf(Text, p) > own) {  // a value continued from the line before
      p = next;
      continue;
    }
    // Hexadecimal digits contain no brace, so the first "}" ends the old value. The text after it,
    // newline included, is kept, which is why no "\n" is added here.
    if (body.starts_with(assignment + "{")) {
      const size_t close = Text.find('}', p);
      if (close == std::string_view::npos) throw std::invalid_argument("unterminated picture of " + std::string(Name));
      return std::string(Text.substr(0, p)) + std::string(own, ' ') + assignment + HexBlock(Data, own + 2) +
             std::string(Text.substr(close + 1));
    }
    // Only remembers the place and goes on, since the property to replace may still follow.
    // Without a Height line the new value goes after the component's last own property.
    if (body.starts_with("Height = ")) insertAt = next;
    p = next;
  }
  if (insertAt == std::string_view::npos) insertAt = p;
  return std::string(Text.substr(0, insertAt)) + std::string(own, ' ') + assignment + HexBlock(Data, own + 2) + "\n" +
         std::string(Text.substr(insertAt));
}

}  // namespace app_pictures
