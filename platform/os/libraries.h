#pragma once
// Libraries. This program links everything it uses, so loading a library
// succeeds for the libraries built into it (the rich edit control's
// "RICHED20.DLL" and "RICHED32.DLL"; names compare ignoring case, with or
// without a folder and the ".dll" extension) and fails with
// ERROR_MOD_NOT_FOUND (126) for any other. A built-in library has a version
// block as a file would (GetFileVersionInfoA by its name).
//
// Thread-safe.

#include <string>

#include "platform/os/windows_types.h"

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);

namespace os {

// The version block of a built-in library named Name (in any of the forms
// LoadLibraryA takes); false for any other name.
bool BuiltInLibraryVersionBlock(const std::string& Name, std::string& Block);

}  // namespace os
