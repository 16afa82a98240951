/*
 * Opens, tests and names files through the wide wrappers; the open functions hand failure back as
 * a handle value, the module lookup throws.
 */
#include "unicode/wide_files.h"

#include <vector>

#include "platform/rtl/exceptions.h"
#include "unicode/tnt_windows.h"

THandle WideCreateFile(const WideString& FileName) {
  return Tnt_CreateFileW(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, 0);
}

THandle WideOpenFile(const WideString& FileName, Cardinal Mode) {
  static constexpr DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static constexpr DWORD kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE};
  const Cardinal access = Mode & 3;
  const Cardinal share = (Mode & 0xF0) >> 4;
  // Must come before the lookups: an access of 3 would read past kAccess. Mode 0x42 gives access 2
  // and share 4, so read-write with both kinds of sharing.
  if (access > 2 || share > 4) throw ERangeError("Range check error");
  return Tnt_CreateFileW(FileName.c_str(), kAccess[access], kShare[share], nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, 0);
}

bool WideFileExists(const WideString& FileName) {
  const DWORD attributes = Tnt_GetFileAttributesW(FileName.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Cardinal Tnt_Win32Check(Cardinal Value) {
  // Call this right after the failing call, before another one changes the last error.
  if (Value == 0) RaiseLastOSError();
  return Value;
}

WideString WideGetModuleFileName(HMODULE Instance) {
  // A full buffer may mean a cut name: grow until the name fits.
  for (DWORD size = MAX_PATH;; size *= 2) {
    // The extra element keeps buf[size] inside the buffer when the name fills it.
    std::vector<char16_t> buf(size + 1, 0);
    const DWORD n = Tnt_Win32Check(Tnt_GetModuleFileNameW(Instance, buf.data(), size));
    if (n < size || size >= 65536) {
      buf[size] = 0;
      return WideString(buf.data());
    }
  }
}
