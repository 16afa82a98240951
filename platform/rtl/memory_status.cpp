#include "platform/rtl/memory_status.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr uint64_t MaxReported = 0x7FFFFFFF;
constexpr Cardinal UserAddressSpace = 0x7FFE0000;  // 2 GB less the guard regions

std::mutex gLock;
std::optional<TMemoryFigures> gOverride;
// The system's figures as last read, and when: engines ask for them on
// every table they make, and reading /proc costs more than such a table.
std::optional<TMemoryFigures> gLastRead;
std::chrono::steady_clock::time_point gLastReadAt;
constexpr std::chrono::milliseconds FiguresLifetime{250};

Cardinal Clamp(uint64_t v) { return static_cast<Cardinal>(std::min(v, MaxReported)); }

}  // namespace

TMemoryFigures ReadMemoryFigures() {
  TMemoryFigures f;
  bool haveTotal = false, haveAvail = false;
  if (FILE* in = std::fopen("/proc/meminfo", "r")) {
    // Lines of "Key:   <kilobytes> kB"; only four keys matter, so each line
    // is matched by its key before its number is read (a scanf per line
    // cost more than the rest of opening a database).
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
      const char* colon = std::strchr(line, ':');
      if (colon == nullptr) continue;
      const std::string_view key(line, static_cast<size_t>(colon - line));
      uint64_t* target = key == "MemTotal"       ? &f.TotalPhys
                         : key == "MemAvailable" ? &f.AvailPhys
                         : key == "SwapTotal"    ? &f.TotalSwap
                         : key == "SwapFree"     ? &f.AvailSwap
                                                 : nullptr;
      if (target == nullptr) continue;
      char* end = nullptr;
      const unsigned long long kb = std::strtoull(colon + 1, &end, 10);
      if (end == colon + 1) continue;
      *target = static_cast<uint64_t>(kb) * 1024;
      if (target == &f.TotalPhys) haveTotal = true;
      if (target == &f.AvailPhys) haveAvail = true;
    }
    std::fclose(in);
  }
  if (!haveTotal || !haveAvail) {
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) {
      const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
      f.TotalPhys = si.totalram * unit;
      f.AvailPhys = (si.freeram + si.bufferram) * unit;
      f.TotalSwap = si.totalswap * unit;
      f.AvailSwap = si.freeswap * unit;
    }
  }
  return f;
}

void SetMemoryFiguresOverride(std::optional<TMemoryFigures> Figures) {
  std::lock_guard<std::mutex> lock(gLock);
  gOverride = Figures;
}

void GlobalMemoryStatus(TMemoryStatus& Buffer) {
  std::optional<TMemoryFigures> figures;
  {
    std::lock_guard<std::mutex> lock(gLock);
    figures = gOverride;
    const auto now = std::chrono::steady_clock::now();
    if (!figures && gLastRead && now - gLastReadAt < FiguresLifetime) figures = gLastRead;
  }
  if (!figures) {
    figures = ReadMemoryFigures();
    std::lock_guard<std::mutex> lock(gLock);
    gLastRead = figures;
    gLastReadAt = std::chrono::steady_clock::now();
  }
  const TMemoryFigures f = *figures;
  Buffer = TMemoryStatus{};
  const uint64_t avail = std::min(f.AvailPhys, f.TotalPhys);
  Buffer.dwMemoryLoad =
      f.TotalPhys == 0 ? 0 : static_cast<Cardinal>((f.TotalPhys - avail) * 100 / f.TotalPhys);
  Buffer.dwTotalPhys = Clamp(f.TotalPhys);
  Buffer.dwAvailPhys = Clamp(avail);
  // The page file holds physical memory and swap together, as on the platform.
  Buffer.dwTotalPageFile = Clamp(f.TotalPhys + f.TotalSwap);
  Buffer.dwAvailPageFile = Clamp(avail + f.AvailSwap);
  Buffer.dwTotalVirtual = UserAddressSpace;
  Buffer.dwAvailVirtual = UserAddressSpace;
}
