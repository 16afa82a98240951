/*
 * Supplies the temporary directory and unique file names in it, following the Windows calls.
 * GetTempPathA takes the directory from the environment; GetTempFileNameA takes any directory and
 * either formats the caller's number or searches for a free one, creating an empty file to claim
 * it.
 */
#include "platform/os/temp_files.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/ansi_path.h"
#include "platform/os/file_api.h"

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string dir;
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = getenv(var);
    // A variable set to an empty string is passed over like an unset one.
    if (v && *v) {
      dir = v;
      break;
    }
  }
  if (dir.empty()) dir = "/tmp";
  std::string ansi = os::Utf8ToAnsi(dir);
  if (ansi.back() != '/') ansi += '/';
  // Too small a buffer is left untouched and the size returned includes the terminator; success
  // returns the length without it. For "/tmp/" that is 6 against 5.
  if (nBufferLength < ansi.size() + 1) return static_cast<DWORD>(ansi.size() + 1);
  memcpy(lpBuffer, ansi.c_str(), ansi.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(ansi.size());
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (lpPathName == nullptr || lpTempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base = lpPathName;
  // A separator, 3 prefix characters, 4 digits and ".TMP" add at most 12, plus the terminator.
  if (base.size() > MAX_PATH - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  std::string prefix = lpPrefixString ? std::string(lpPrefixString).substr(0, 3) : std::string();
  auto nameFor = [&](UINT n) {
    char hex[8];
    snprintf(hex, sizeof hex, "%04X", n & 0xFFFFu);
    return base + prefix + hex + ".TMP";
  };
  // A number given by the caller only forms a name: no file is created or looked for.
  if (uUnique != 0) {
    std::string name = nameFor(uUnique);
    memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return uUnique & 0xFFFFu;
  }
  // A start that differs between processes and calls; then the first free
  // number from there.
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (getpid() * 2654435761u))};
  uint32_t start = counter.fetch_add(7919);
  for (uint32_t i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFFu;
    // Zero is the failure result, so it cannot serve as a number.
    if (n == 0) continue;
    std::string name = nameFor(n);
    // CREATE_NEW fails if the file exists, so checking and claiming the name are one step.
    THandle h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      memcpy(lpTempFileName, name.c_str(), name.size() + 1);
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    DWORD err = GetLastError();
    // Only a taken name is worth another try; other errors end the search with their code kept.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
