#pragma once
// Process facts the utility library gathers once at start-up: processor
// count, page size, allocation granularity and the Windows version.
//
// The program runs on Linux, where the Windows version is fixed: the
// platform answers as Windows XP (NT family, version 5.1), so every NT
// branch of the libraries runs. WindowsVersionOf classifies any reported
// version, for the table's sake.
//
// Thread-safety: the facts are built on first use (thread-safe static) and
// never change.

#include <string>

#include "platform/rtl/types.h"

enum TWindowsVersion {
  wvUnknown, wvWin95, wvWin95OSR2, wvWin98, wvWin98SE, wvWinME, wvWinNT31, wvWinNT35, wvWinNT351,
  wvWinNT4, wvWin2000, wvWinXP, wvWin2003
};

constexpr Cardinal VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr Cardinal VER_PLATFORM_WIN32_NT = 2;

// What GetVersionEx reports.
struct TOSVersionFacts {
  Cardinal PlatformId = VER_PLATFORM_WIN32_NT;
  Cardinal MajorVersion = 5;
  Cardinal MinorVersion = 1;
  Cardinal BuildNumber = 2600;
  AnsiString CSDVersion;  // service-pack text
};

// The version by the platform id, major and minor version, the
// service-pack text (blanks and controls around it are ignored) and, on the
// Windows 9x family, kernel32's product version high double word.
TWindowsVersion WindowsVersionOf(const TOSVersionFacts& Os, Cardinal KernelProductVersionHi);

struct TJclSysInfo {
  Cardinal ProcessorCount = 1;
  Cardinal AllocGranularity = 65536;
  Cardinal PageSize = 4096;
  bool IsWinNT = false;
  Cardinal KernelVersionHi = 0;  // 0 on the NT family
  TWindowsVersion WindowsVersion = wvUnknown;
  bool IsWin95 = false, IsWin95OSR2 = false, IsWin98 = false, IsWin98SE = false, IsWinME = false;
  bool IsWinNT3 = false, IsWinNT31 = false, IsWinNT35 = false, IsWinNT351 = false, IsWinNT4 = false;
  bool IsWin2K = false, IsWinXP = false, IsWin2003 = false;
};

// The facts for an OS report (kernel version as for WindowsVersionOf).
TJclSysInfo MakeSysInfo(const TOSVersionFacts& Os, Cardinal KernelProductVersionHi);

// This process's facts.
const TJclSysInfo& JclSysInfo();
TWindowsVersion GetWindowsVersion();
