/*
 * Passes text calls to the wide system functions where the platform has them, and otherwise
 * converts through the ANSI code page. File and module names must convert exactly, and one that
 * does not fails before any system call is made. Window and drawing text is converted without that
 * check. The two string forms of upper-casing rest on the one-character form.
 */
#include "unicode/tnt_windows.h"

#include <array>
#include <cstring>

#include "platform/rtl/code_page.h"
#include "unicode/code_page_api.h"
#include "unicode/code_page_text.h"
#include "unicode/wide_platform.h"

THandle Tnt_CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                        SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                        DWORD dwFlagsAndAttributes, THandle hTemplateFile) {
  if (IsUnicodePlatform)
    return CreateFileW(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
  std::string ansi;
  if (!unicode::WideToAnsiFileName(lpFileName, ansi)) {
    // No system call has run on this path, so the last error is set by hand for callers that read
    // it after a failure.
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(ansi.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                     dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

DWORD Tnt_GetFileAttributesW(LPCWSTR lpFileName) {
  if (IsUnicodePlatform) return GetFileAttributesW(lpFileName);
  std::string ansi;
  if (!unicode::WideToAnsiFileName(lpFileName, ansi)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(ansi.c_str());
}

DWORD Tnt_GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (IsUnicodePlatform) return GetModuleFileNameW(hModule, lpFilename, nSize);
  std::array<char, MAX_PATH> ansi{};
  const DWORD n = GetModuleFileNameA(hModule, ansi.data(), MAX_PATH);
  // Zero means the system call failed; its last error is left for the caller.
  if (n == 0) return 0;
  const WideString wide = AnsiToWide(std::string_view(ansi.data(), std::strlen(ansi.data())));
  // A name of 10 characters needs 11 places. With nSize 11 it fits and 10 is returned; with nSize
  // 10 it is cut off without a zero and 10 is returned as well. A result equal to nSize therefore
  // means that the name did not fit.
  if (wide.size() + 1 > nSize) {
    std::memcpy(lpFilename, wide.data(), nSize * sizeof(char16_t));
    return nSize;
  }
  std::memcpy(lpFilename, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(wide.size());
}

HMODULE Tnt_LoadLibraryW(LPCWSTR lpLibFileName) {
  if (IsUnicodePlatform) return LoadLibraryW(lpLibFileName);
  std::string ansi;
  if (!unicode::WideToAnsiFileName(lpLibFileName, ansi)) {
    // Unlike the file wrappers, this one reports a name that cannot be converted as a module that
    // was not found.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return LoadLibraryA(ansi.c_str());
}

char16_t Tnt_CharUpperW(char16_t Ch) {
  if (IsUnicodePlatform) return CharUpperW(Ch);
  // Only a character that survives the trip to ANSI and back: a best-fit
  // form ("ā" as "a") would change the letter, not just its case.
  char ansi[4];
  BOOL usedDefault = 0;
  // The flag reports a character replaced by the default one, but not a best-fit match, so the
  // next test also converts the byte back and compares.
  const int n = WideCharToMultiByte(SystemCodePage, 0, &Ch, 1, ansi, sizeof ansi, nullptr, &usedDefault);
  if (n != 1 || usedDefault || AnsiToWide(std::string_view(ansi, 1)) != std::u16string(1, Ch)) return Ch;
  // With code page 1250, U+0161 becomes 9A, is upper-cased to 8A and comes back as U+0160.
  const char upper = CharUpperA(ansi[0]);
  const WideString back = AnsiToWide(std::string_view(&upper, 1));
  return back.size() == 1 ? back[0] : Ch;
}

LPWSTR Tnt_CharUpperW(LPWSTR lpsz) {
  if (IsUnicodePlatform) return CharUpperW(lpsz);
  // Working in place is possible because each character is replaced by exactly one.
  for (char16_t* p = lpsz; *p; ++p) *p = Tnt_CharUpperW(*p);
  return lpsz;
}

DWORD Tnt_CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
  // The count alone ends this loop; a zero character does not.
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = Tnt_CharUpperW(lpsz[i]);
  return cchLength;
}

BOOL Tnt_SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (IsUnicodePlatform) return SetWindowTextW(hWnd, lpString);
  // A null text is set as an empty one. The temporary string lives until the call returns, so its
  // pointer stays valid.
  return SetWindowTextA(hWnd, WideToAnsiSystem(lpString ? lpString : u"").c_str());
}

int Tnt_DrawTextW(HDC hDC, LPCWSTR lpString, int nCount, TRect* lpRect, UINT uFormat) {
  if (IsUnicodePlatform) return DrawTextW(hDC, lpString, nCount, lpRect, uFormat);
  std::u16string_view text = lpString ? lpString : u"";
  // The count is in wide characters, so the cut comes before the conversion, after which the
  // length may differ. A negative count takes the text up to its zero.
  if (nCount >= 0) text = text.substr(0, static_cast<std::size_t>(nCount));
  return DrawText(hDC, WideToAnsiSystem(text).c_str(), -1, lpRect, uFormat);
}
