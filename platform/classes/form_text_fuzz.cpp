// libFuzzer target: any text either parses or raises EParserError, and what
// parses prints to a text that parses to the same print.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/classes/form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const classes::FormObject tree = classes::ParseFormText(text);
    const std::string printed = classes::PrintFormText(tree);
    if (classes::PrintFormText(classes::ParseFormText(printed)) != printed) __builtin_trap();
  } catch (const EParserError&) {
  }
  return 0;
}
