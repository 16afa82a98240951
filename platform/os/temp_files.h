#pragma once
// The temporary folder and unique temporary file names.

#include "platform/os/windows_types.h"

// $TMPDIR (else $TMP, $TEMP, "/tmp") with a trailing "/", in 1250. Returns
// the length copied, or the size needed (terminator included) when
// nBufferLength is too small.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// Path + first three characters of the prefix + four upper-case hex digits
// of the unique number + ".TMP". With uUnique 0 a free number is chosen and
// the empty file is created (so the name stays taken); otherwise the name is
// only formed. lpTempFileName must hold MAX_PATH characters. Returns the
// number used, 0 on failure.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
