/*
 * Classifies a Windows version report and turns it into a set of flags plus processor and memory
 * figures. WindowsVersionOf does the classification, MakeSysInfo derives the flags from its
 * answer, and JclSysInfo builds one shared record from the default report and the running system.
 * Later calls return that same record.
 */
#include "controls/base/util/sys_info.h"

#include <unistd.h>

#include <string_view>

TWindowsVersion WindowsVersionOf(const TOSVersionFacts& Os, Cardinal KernelProductVersionHi) {
  std::string_view sp = Os.CSDVersion;
  while (!sp.empty() && static_cast<unsigned char>(sp.front()) <= 32) sp.remove_prefix(1);
  while (!sp.empty() && static_cast<unsigned char>(sp.back()) <= 32) sp.remove_suffix(1);
  const Cardinal minor = Os.MinorVersion;
  if (Os.PlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    // The major version is not consulted in this family; the minor version alone separates the
    // releases, with the trimmed service-pack letter marking the revised ones.
    if (minor < 10) return (sp == "B" || sp == "C") ? wvWin95OSR2 : wvWin95;
    // Must come before the next test: a report of minor version 10 with kernel value 0x4005A would
    // otherwise be taken for Windows 98.
    if (minor == 90 || (minor < 90 && KernelProductVersionHi == 0x4005A)) return wvWinME;
    if (minor < 90) return sp == "A" ? wvWin98SE : wvWin98;
    return wvUnknown;
  }
  if (Os.PlatformId == VER_PLATFORM_WIN32_NT) {
    switch (Os.MajorVersion) {
      case 3:
        if (minor == 1) return wvWinNT31;
        if (minor == 5) return wvWinNT35;
        if (minor == 51) return wvWinNT351;
        return wvUnknown;
      case 4:
        return wvWinNT4;
      case 5:
        if (minor == 0) return wvWin2000;
        if (minor == 1) return wvWinXP;
        if (minor == 2) return wvWin2003;
        return wvUnknown;
      default:
        return wvUnknown;
    }
  }
  return wvUnknown;
}

TJclSysInfo MakeSysInfo(const TOSVersionFacts& Os, Cardinal KernelProductVersionHi) {
  TJclSysInfo s;
  s.IsWinNT = Os.PlatformId == VER_PLATFORM_WIN32_NT;
  // Cleared before classification, so a value passed in for an NT system is neither stored nor
  // used.
  s.KernelVersionHi = s.IsWinNT ? 0 : KernelProductVersionHi;
  s.WindowsVersion = WindowsVersionOf(Os, s.KernelVersionHi);
  switch (s.WindowsVersion) {
    case wvWin95: s.IsWin95 = true; break;
    case wvWin95OSR2: s.IsWin95OSR2 = true; break;
    case wvWin98: s.IsWin98 = true; break;
    case wvWin98SE: s.IsWin98SE = true; break;
    case wvWinME: s.IsWinME = true; break;
    case wvWinNT31: s.IsWinNT3 = s.IsWinNT31 = true; break;
    case wvWinNT35: s.IsWinNT3 = s.IsWinNT35 = true; break;
    // Version 3.51 also counts as 3.5, so three flags are set, while 3.5 sets only two.
    case wvWinNT351: s.IsWinNT3 = s.IsWinNT35 = s.IsWinNT351 = true; break;
    case wvWinNT4: s.IsWinNT4 = true; break;
    case wvWin2000: s.IsWin2K = true; break;
    case wvWinXP: s.IsWinXP = true; break;
    case wvWin2003: s.IsWin2003 = true; break;
    case wvUnknown: break;
  }
  return s;
}

const TJclSysInfo& JclSysInfo() {
  static const TJclSysInfo info = [] {
    // Windows 9x would read kernel32's version here; the NT family never
    // does, and this platform always answers as NT.
    TJclSysInfo s = MakeSysInfo(TOSVersionFacts{}, 0);
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which the unsigned cast would turn into a huge number; hence
    // the fallback here and for the page size.
    s.ProcessorCount = cpus > 0 ? static_cast<Cardinal>(cpus) : 1;
    s.PageSize = page > 0 ? static_cast<Cardinal>(page) : 4096;
    s.AllocGranularity = 65536;
    return s;
  }();
  return info;
}

TWindowsVersion GetWindowsVersion() { return JclSysInfo().WindowsVersion; }
