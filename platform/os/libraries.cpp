/*
 * Answers library calls from a fixed table of names, with no module loaded from disk. One lookup
 * turns a name into a position counted from 1, and both the load call and the version block call
 * build on it. A handle is the base number plus that position, so checking a handle needs no
 * stored state.
 */
#include "platform/os/libraries.h"

#include <array>

#include "platform/os/version_info.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/text_case.h"

namespace {

// Handles of the built-in libraries: small numbers no module has.
constexpr HMODULE kLibraryBase = 0x7E000000;
constexpr std::array<const char*, 2> kBuiltInLibraries = {"RICHED20.DLL", "RICHED32.DLL"};

// Returns the position counted from 1, leaving 0 to mean no match: "C:\x\riched20" becomes
// "RICHED20.DLL" and gives 1.
size_t FindBuiltInLibrary(std::string name) {
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  name = AnsiUpperCase(name);
  // The folder is already cut off here, so a dot in a folder name cannot pass for an extension.
  if (name.find('.') == std::string::npos) name += ".DLL";
  for (size_t i = 0; i < kBuiltInLibraries.size(); ++i)
    if (name == kBuiltInLibraries[i]) return i + 1;
  return 0;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t i = FindBuiltInLibrary(lpLibFileName);
  SetLastError(i ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND);
  return i ? kLibraryBase + i : 0;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  // The base itself is excluded because positions start at 1. No load count is kept, so a handle
  // stays valid after it is freed.
  if (hLibModule > kLibraryBase && hLibModule <= kLibraryBase + kBuiltInLibraries.size()) return 1;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

namespace os {

bool BuiltInLibraryVersionBlock(const std::string& Name, std::string& Block) {
  const size_t i = FindBuiltInLibrary(Name);
  if (!i) return false;
  // The rich edit library we build in: version 1.30 (minor version 30 is
  // the third level of rich edit features).
  TVersionInfoSpec spec;
  spec.FileVersion[0] = spec.ProductVersion[0] = 1;
  spec.FileVersion[1] = spec.ProductVersion[1] = 30;
  spec.Language = 0x0409;
  spec.CodePage = 1200;
  spec.Strings = {{"FileDescription", "Rich Text Edit Control"}, {"FileVersion", "1.30"},
                  {"OriginalFilename", kBuiltInLibraries[i - 1]}};
  Block = BuildVersionInfoBlock(spec);
  return true;
}

}  // namespace os
