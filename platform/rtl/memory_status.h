#pragma once
// GlobalMemoryStatus: the machine's memory as the platform reports it to a
// 32-bit program, every size clamped to 2^31 - 1 bytes (callers keep the
// figures in 32-bit signed Integers). Thread-safe.

#include <cstdint>
#include <optional>

#include "platform/rtl/types.h"

struct TMemoryStatus {
  Cardinal dwLength = sizeof(TMemoryStatus);
  Cardinal dwMemoryLoad = 0;  // percent of physical memory in use
  Cardinal dwTotalPhys = 0;
  Cardinal dwAvailPhys = 0;
  Cardinal dwTotalPageFile = 0;
  Cardinal dwAvailPageFile = 0;
  // The 2 GB user address space of a 32-bit process.
  Cardinal dwTotalVirtual = 0;
  Cardinal dwAvailVirtual = 0;
};

// The system's figures are read at most four times a second.
void GlobalMemoryStatus(TMemoryStatus& Buffer);

// The raw figures in bytes, as read from the system (before clamping).
struct TMemoryFigures {
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;  // what can be had without swapping (MemAvailable)
  uint64_t TotalSwap = 0;
  uint64_t AvailSwap = 0;
};

// Reads /proc/meminfo (MemAvailable), or sysinfo where that is missing.
TMemoryFigures ReadMemoryFigures();

// Makes GlobalMemoryStatus report Figures instead of the system's (tests);
// std::nullopt returns to the system's.
void SetMemoryFiguresOverride(std::optional<TMemoryFigures> Figures);
