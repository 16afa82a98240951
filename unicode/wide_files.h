#pragma once
// Files named by wide strings, through the wrappers of tnt_windows.h.
// Thread-safe apart from the per-thread last error.

#include "platform/os/windows_types.h"
#include "platform/rtl/types.h"

// Creates (or empties) the file for reading and writing, not shared.
// INVALID_HANDLE_VALUE on failure, with GetLastError set.
THandle WideCreateFile(const WideString& FileName);

// Opens an existing file. The low two bits of Mode select the access (0
// read, 1 write, 2 both), bits 4 to 7 the sharing (0 and 1 none, 2 deny
// write, 3 deny read, 4 deny none); an access of 3 or a sharing above 4
// raises ERangeError. INVALID_HANDLE_VALUE on failure, with GetLastError
// set.
THandle WideOpenFile(const WideString& FileName, Cardinal Mode);

// True for an existing file that is not a folder.
bool WideFileExists(const WideString& FileName);

// Raises the last OS error (EOSError) when Value is zero, else returns it.
Cardinal Tnt_Win32Check(Cardinal Value);

// The file name of a module (0: the program). Raises the last OS error on
// failure. Paths of any length are returned whole.
WideString WideGetModuleFileName(HMODULE Instance);
