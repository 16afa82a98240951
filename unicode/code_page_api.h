#pragma once
// MultiByteToWideChar and WideCharToMultiByte, as the Unicode layer calls
// them, for the code pages this program meets:
//   CP_ACP (0), CP_THREAD_ACP (3) and 1250: Windows-1250, the ANSI code page;
//   CP_UTF8 (65001).
// Other code pages (UTF-7 included, which the layer converts itself) fail
// with ERROR_INVALID_PARAMETER, so that no caller mistakes them for empty
// text.
//
// Windows semantics: a length of -1 means "up to and including the
// terminating zero" (the result then counts it); an output size of 0 asks
// for the length needed; a short output buffer fails with
// ERROR_INSUFFICIENT_BUFFER; an input length of 0 fails with
// ERROR_INVALID_PARAMETER. Every failure returns 0 and sets GetLastError.
//
// Towards 1250 without WC_NO_BEST_FIT_CHARS, a Latin letter the code page
// lacks is written as its base letter ("ā" gives "a"), as Windows' best fit
// does; anything else without a 1250 form becomes the default character
// ("?" unless one is given) and sets *lpUsedDefaultChar. A surrogate pair is
// one character. UTF-8 decoding turns each ill-formed sequence into U+FFFD
// (or fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS).
//
// Pure functions apart from the thread's last error; thread-safe.

#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte,
                        char16_t* lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const char16_t* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar);

namespace unicode {

// Whether the code page names Windows-1250 here (CP_ACP, CP_THREAD_ACP,
// 1250).
bool IsAnsiCodePage(UINT CodePage);

}  // namespace unicode
