// Fuzz target for the info-file reader: tags, the file list, dates and the
// upgrade method of arbitrary server answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/exceptions.h"
#include "upgrader/info_file.h"
#include "upgrader/upgrader_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  for (const std::string& url : upgrader::ReadFileList(text)) (void)URLToFileName(url);
  (void)upgrader::GetTag(text, "message", true);
  (void)upgrader::ReadUpgradeMethod(text);
  (void)CompareVersions(upgrader::GetTag(text, "version", false), "1.0.0.9");
  try {
    (void)upgrader::ParseVersionDate(upgrader::GetTag(text, "date", false));
  } catch (const EConvertError&) {
  }
  (void)ParseHTTPDate(text.substr(0, 64));
  return 0;
}
