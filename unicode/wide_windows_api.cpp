/*
 * Offers wide-character Windows calls on top of the ANSI ones and Linux's /proc. Calls that take a
 * file or library name convert it with WideToAnsiFileName, set an error code if that fails, and
 * otherwise leave the work to the ANSI call. The module name and the command line come from
 * /proc/self and go straight from UTF-8 to UTF-16, so Windows-1250 does not limit them.
 */
#include "unicode/wide_windows_api.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"
#include "platform/os/resources.h"

namespace unicode {

// After a false result Ansi may hold the characters converted so far, so use it only after true. A
// null name also gives false, and callers test the pointer again to choose the error code. An
// empty name succeeds.
bool WideToAnsiFileName(const char16_t* Name, std::string& Ansi) {
  Ansi.clear();
  if (!Name) return false;
  for (const char16_t* p = Name; *p; ++p) {
    uint8_t b = 0;
    if (!rtl::WideCharToCp1250(*p, b)) return false;
    Ansi.push_back(static_cast<char>(b));
  }
  return true;
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& Args) {
  std::u16string line;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (i > 0) line.push_back(u' ');
    const std::u16string& a = Args[i];
    // The arguments a, an empty one and b c give a "" "b c"; without quotes the empty one would
    // vanish between two blanks.
    bool quote = a.empty();
    for (char16_t c : a)
      if (c <= 32) quote = true;
    if (quote) line.push_back(u'"');
    line += a;
    if (quote) line.push_back(u'"');
  }
  return line;
}

}  // namespace unicode

THandle CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                    SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                    DWORD dwFlagsAndAttributes, THandle hTemplateFile) {
  std::string ansi;
  if (!unicode::WideToAnsiFileName(lpFileName, ansi)) {
    SetLastError(lpFileName ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(ansi.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                     dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  std::string ansi;
  if (!unicode::WideToAnsiFileName(lpFileName, ansi)) {
    SetLastError(lpFileName ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(ansi.c_str());
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule != 0 && hModule != HInstance) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::array<char, 4097> buf;
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) {
    SetLastError(os::WinErrorFromErrno(errno));
    return 0;
  }
  const WideString name = Utf8ToWide(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  if (nSize == 0 || lpFilename == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The closing zero needs room too: a name of 10 characters fits from nSize 11 on, and with 10 it
  // is cut to 9 and the zero.
  if (name.size() >= nSize) {
    std::memcpy(lpFilename, name.data(), (nSize - 1) * sizeof(char16_t));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(name.size());
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  std::string ansi;
  if (!unicode::WideToAnsiFileName(lpLibFileName, ansi)) {
    SetLastError(lpLibFileName ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return 0;
  }
  return LoadLibraryA(ansi.c_str());
}

LPCWSTR GetCommandLineW() {
  // Built on the first call and kept, because the returned pointer must outlive the call.
  static const std::u16string line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> args;
    std::size_t start = 0;
    // Each argument ends with a zero. An empty one has end equal to start and is kept; after the
    // last zero start equals the size, which ends the loop without an extra argument.
    while (start < raw.size()) {
      std::size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      args.push_back(Utf8ToWide(std::string_view(raw).substr(start, end - start)));
      start = end + 1;
    }
    return unicode::JoinCommandLine(args);
  }();
  return line.c_str();
}

char16_t CharUpperW(char16_t Ch) { return rtl::WideCharUpper(Ch); }

LPWSTR CharUpperW(LPWSTR lpsz) {
  for (char16_t* p = lpsz; *p; ++p) *p = rtl::WideCharUpper(*p);
  return lpsz;
}

char CharUpperA(char Ch) { return static_cast<char>(rtl::AnsiCharUpper(static_cast<uint8_t>(Ch))); }
