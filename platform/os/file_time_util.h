/*
 * Converts by joining or splitting the two 32-bit halves of a FILETIME and shifting between the
 * 1601 and 1970 epochs in 100-ns ticks; nanoseconds below one tick are dropped.
 */
#pragma once
// Conversions between POSIX times and FILETIME, shared by the file and time
// calls.

#include <time.h>

#include <cstdint>

#include "platform/os/windows_types.h"

namespace os {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

inline FILETIME FileTimeFromTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

inline int64_t TicksFromFileTime(const FILETIME& ft) {
  return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

inline FILETIME FileTimeFromTimespec(const timespec& ts) {
  return FileTimeFromTicks(kUnixEpochAsFileTime + static_cast<int64_t>(ts.tv_sec) * 10000000 +
                           ts.tv_nsec / 100);
}

inline timespec TimespecFromFileTime(const FILETIME& ft) {
  int64_t t = TicksFromFileTime(ft) - kUnixEpochAsFileTime;
  int64_t sec = t / 10000000;
  int64_t rem = t % 10000000;
  // Division truncates toward zero, but tv_nsec must not be negative. One tick before 1970 gives
  // sec 0 and rem -1, which becomes sec -1 and 999999900 ns.
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  timespec ts;
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rem * 100);
  return ts;
}

}  // namespace os
