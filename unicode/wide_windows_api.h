#pragma once
// The wide ("W") and the few ANSI Windows calls the Unicode layer needs and
// the platform layer (platform/os) does not offer, built on it.
//
// File names: platform/os names files in Windows-1250. A wide name is
// converted exactly; a name with a character 1250 cannot hold fails with
// ERROR_INVALID_NAME (123) rather than naming some other file (a "?" is an
// ordinary character in names here).
//
// Libraries: LoadLibraryA and FreeLibrary are platform/os/libraries.h's;
// LoadLibraryW loads the same built-in libraries by wide name.
//
// Every call sets GetLastError on failure. Thread-safe.

#include "platform/os/file_api.h"
#include "platform/os/libraries.h"
#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"

#include <string>
#include <vector>



THandle CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                    SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                    DWORD dwFlagsAndAttributes, THandle hTemplateFile);
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// The program's own file (module 0 or the main instance) in UTF-16, exact
// whatever the characters of its path. A short buffer gets the name cut to
// nSize - 1 characters and terminated; the result is then nSize and the last
// error 122 (as GetModuleFileNameA).
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

HMODULE LoadLibraryW(LPCWSTR lpLibFileName);

// The process's command line: the arguments it was started with, joined by
// blanks, an argument that is empty or holds a blank or a control character
// put in double quotes. Stays valid for the life of the process.
LPCWSTR GetCommandLineW();

// Upper case of one character, or in place of a zero-terminated string
// (returning it).
char16_t CharUpperW(char16_t Ch);
LPWSTR CharUpperW(LPWSTR lpsz);
char CharUpperA(char Ch);

namespace unicode {

// The exact 1250 form of a wide file name; false when a character has none.
bool WideToAnsiFileName(const char16_t* Name, std::string& Ansi);

// Builds a command line from arguments as GetCommandLineW does.
std::u16string JoinCommandLine(const std::vector<std::u16string>& Args);

}  // namespace unicode
