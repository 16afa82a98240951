// Writes an executable's version-information block (the standard
// VS_VERSIONINFO layout) for the build, which links it into the program's
// ".velto_version" section.
//
//   version_info_gen --out FILE [--file-version a.b.c.d]
//       [--product-version a.b.c.d] [--flags N] [--string Key=Value]...
//
// Versions with fewer than four parts are filled with zeros. Text is UTF-8.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/os/version_info.h"

namespace {

// Accepts one to four decimal parts, each up to 65535: "1.2" gives 1, 2, 0, 0. Returns false on
// empty text, an empty part as in "1.", or a fifth part. After a failure, parts may be partly
// filled.
bool ParseVersion(const std::string& text, WORD (&parts)[4]) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  for (int i = 0; i < 4 && pos <= text.size(); ++i) {
    size_t dot = text.find('.', pos);
    std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = std::strtoul(part.c_str(), nullptr, 10);
    // A number too large for strtoul comes back as ULONG_MAX, so it is refused here as well.
    if (v > 65535) return false;
    parts[i] = static_cast<WORD>(v);
    if (dot == std::string::npos) return true;
    pos = dot + 1;
  }
  return false;
}

int Usage(const char* why) {
  std::cerr << "version_info_gen: " << why << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  os::TVersionInfoSpec spec;
  std::string out;
  bool productGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Each option takes a value, so this test can come before the option is recognised.
    if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
    std::string value = argv[++i];
    if (arg == "--out") {
      out = value;
    } else if (arg == "--file-version") {
      if (!ParseVersion(value, spec.FileVersion)) return Usage(("bad version " + value).c_str());
    } else if (arg == "--product-version") {
      if (!ParseVersion(value, spec.ProductVersion)) return Usage(("bad version " + value).c_str());
      productGiven = true;
    } else if (arg == "--flags") {
      // Base 0 reads the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
      spec.FileFlags = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (arg == "--string") {
      // Splits at the first equals sign, so "Key=a=b" keeps "a=b" as its value. An empty value is
      // accepted, an empty key is not.
      size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) return Usage(("bad string " + value).c_str());
      spec.Strings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (out.empty()) return Usage("no --out");
  // Done after the loop, so the order of the options does not matter.
  if (!productGiven) std::memcpy(spec.ProductVersion, spec.FileVersion, sizeof spec.FileVersion);
  std::string block = os::BuildVersionInfoBlock(spec);
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f.write(block.data(), static_cast<std::streamsize>(block.size()));
  // Also catches a file that could not be opened, since the stream's failed state persists through
  // the write.
  if (!f) return Usage(("cannot write " + out).c_str());
  return 0;
}
