#pragma once
// Whole-string conversions between UTF-16 and a code page: 65000 is UTF-7
// (utf7.h), 65001 UTF-8, and every other code page goes through
// MultiByteToWideChar / WideCharToMultiByte with flags 0 (code_page_api.h),
// so CP_ACP, CP_THREAD_ACP and 1250 mean Windows-1250 with best fit.
//
// An empty string converts to an empty string in every code page. A code
// page this system cannot convert raises ETntGeneralError "Code page %d is
// not supported" rather than giving an empty text.
//
// Pure functions; thread-safe.

#include <string_view>

#include "platform/rtl/types.h"

WideString CodePageToWide(std::string_view S, Cardinal CodePage);
AnsiString WideToCodePage(std::u16string_view W, Cardinal CodePage);

// The ANSI forms the layer uses, in SystemCodePage (wide_platform.h).
WideString AnsiToWideSystem(std::string_view S);
AnsiString WideToAnsiSystem(std::u16string_view W);
