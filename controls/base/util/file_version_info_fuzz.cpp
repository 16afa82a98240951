// Version resources from outside files: the parser must raise or succeed,
// never read outside the buffer or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/base/util/file_version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto vi = TJclFileVersionInfo::FromBuffer(std::string(reinterpret_cast<const char*>(data), size));
    (void)vi->GetFixedFileVersion();
    for (Integer i = 0; i <= vi->LanguageCount(); ++i) vi->SetLanguageIndex(i);
  } catch (const Exception&) {
  }
  return 0;
}
