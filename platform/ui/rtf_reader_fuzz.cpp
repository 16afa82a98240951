// libFuzzer target: any bytes read as RTF give a well-formed fragment (runs
// cover the text, one paragraph format per break and one more), and what
// the writer makes of that fragment reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  const ui::TRichFragment f = ui::ReadRtf(rtf, ui::TRichCharFormat{});
  size_t covered = 0;
  for (const ui::TRichRun& r : f.Runs) {
    if (r.Length <= 0) __builtin_trap();
    covered += static_cast<size_t>(r.Length);
  }
  size_t breaks = 0;
  for (char16_t c : f.Text) breaks += c == u'\r';
  if (covered != f.Text.size() || f.ParaFormats.size() != breaks + 1) __builtin_trap();
  // Control characters other than tab, line break and paragraph break
  // have no written form.
  std::u16string expected;
  for (char16_t c : f.Text)
    if (c >= 0x20 || c == u'\t' || c == u'\v' || c == u'\r') expected += c;
  if (ui::ReadRtf(ui::WriteRtf(f), ui::TRichCharFormat{}).Text != expected) __builtin_trap();
  return 0;
}
