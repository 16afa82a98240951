/*
 * Start-up values of the process-wide platform settings that the wrappers consult.
 */
#include "unicode/wide_platform.h"

bool IsUnicodePlatform = true;
bool IsXpOrLater = true;
Cardinal SystemCodePage = 3;  // CP_THREAD_ACP
