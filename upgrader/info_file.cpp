#include "upgrader/info_file.h"

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace upgrader {

std::string GetTag(const std::string& Text, const std::string& Key, bool Multiline) {
  const std::string tag = "#" + Key + (Multiline ? "={" : "=");
  // Lower case of ASCII letters only, so positions stay those of Text.
  const size_t at = LowerCase(Text).find(tag);
  if (at == std::string::npos) return "";
  const size_t start = at + tag.size();
  size_t end = start;
  if (Multiline) {
    end = Text.find('}', start);
    if (end == std::string::npos) end = Text.size();
  } else {
    while (end < Text.size() && static_cast<unsigned char>(Text[end]) >= 32) ++end;
  }
  return Text.substr(start, end - start);
}

std::vector<std::string> ReadFileList(const std::string& Text) {
  std::vector<std::string> files;
  for (const char* key : {"url", "url0"}) {
    std::string v = GetTag(Text, key, false);
    if (!v.empty()) files.push_back(v);
  }
  for (;;) {
    std::string v = GetTag(Text, "url" + std::to_string(files.size() + 1), false);
    if (v.empty()) break;
    files.push_back(v);
  }
  return files;
}

TDateTime ParseVersionDate(const std::string& Text) {
  const size_t first = Text.find('/');
  const size_t second = first == std::string::npos ? std::string::npos : Text.find('/', first + 1);
  if (second == std::string::npos) throw EConvertError("'" + Text + "' is not a valid date");
  const Integer month = StrToInt(Trim(Text.substr(0, first)));
  const Integer day = StrToInt(Trim(Text.substr(first + 1, second - first - 1)));
  const Integer year = StrToInt(Trim(Text.substr(second + 1)));
  TDateTime result;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 9999 ||
      !TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), result))
    throw EConvertError("'" + Text + "' is not a valid date");
  return result;
}

int ReadUpgradeMethod(const std::string& Text) {
  const std::string method = GetTag(Text, "method", false);
  if (!method.empty() && method[0] == '1') return 1;
  if (!method.empty() && method[0] == '2') return 2;
  return 0;
}

}  // namespace upgrader
