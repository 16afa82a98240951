#pragma once
// The layer's wrappers of the Windows calls that take text: with
// IsUnicodePlatform they call the wide function with their arguments
// unchanged; otherwise they convert every wide string argument to the ANSI
// code page, call the ANSI function and convert a string result back.
//
// File names in the fallback are converted exactly: a name with a character
// the code page lacks fails with ERROR_INVALID_NAME, as the wide path does,
// instead of naming another file through "?".
//
// Thread-safe apart from the last error, which is per thread; the window
// and drawing wrappers belong to the UI thread.

#include "platform/ui/gdi.h"
#include "platform/ui/wide_window_api.h"
#include "unicode/wide_windows_api.h"

BOOL Tnt_SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// Fallback: the first Count characters (all for -1) converted, drawn with a
// count of -1.
int Tnt_DrawTextW(HDC hDC, LPCWSTR lpString, int nCount, TRect* lpRect, UINT uFormat);

THandle Tnt_CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                        SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                        DWORD dwFlagsAndAttributes, THandle hTemplateFile);
DWORD Tnt_GetFileAttributesW(LPCWSTR lpFileName);
// Fallback: the ANSI name in a 260-character buffer, converted and copied;
// when it does not fit, the first nSize characters are copied without a
// terminator and nSize is returned, otherwise its length.
DWORD Tnt_GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
HMODULE Tnt_LoadLibraryW(LPCWSTR lpLibFileName);

// One character, and a zero-terminated string in place (returned). In the
// fallback a character is upper-cased only when it has a one-byte ANSI form
// that converts back to it; any other character stays as it is.
char16_t Tnt_CharUpperW(char16_t Ch);
LPWSTR Tnt_CharUpperW(LPWSTR lpsz);
// Each of the Length characters through the one-character form; returns
// Length.
DWORD Tnt_CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
