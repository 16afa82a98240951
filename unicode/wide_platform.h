#pragma once
// What the Unicode layer decides once about the platform, and the line-break
// styles its texts use.
//
// This platform takes wide-character calls everywhere, so IsUnicodePlatform
// and IsXpOrLater are true from start-up. They are plain process-wide values
// so that tests can run the ANSI fallbacks of the wrappers (set, test,
// restore on one thread; nothing else writes them).
//
// SystemCodePage is CP_THREAD_ACP (3), the thread's ANSI code page, which
// the conversions of this layer resolve to Windows-1250, the program's one
// ANSI code page.

#include "platform/rtl/types.h"

extern bool IsUnicodePlatform;
extern bool IsXpOrLater;
extern Cardinal SystemCodePage;

// 0 LF, 1 CR LF, 2 CR.
enum TTntTextLineBreakStyle : uint8_t { tlbsLF = 0, tlbsCRLF = 1, tlbsCR = 2 };
