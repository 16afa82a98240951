#pragma once
// Clocks, calendar times and the time zone, as the Windows calls give them.
// Stateless; safe from any thread (the time-zone calls read the process's
// TZ setting through localtime_r).

#include <time.h>

#include "platform/os/windows_types.h"

// Milliseconds since an arbitrary start (the monotonic clock), wrapping
// every 49.7 days like Windows.
DWORD GetTickCount();
uint64_t GetTickCount64();
// Makes the tick counts follow another clock (the user interface's virtual
// clock in tests); null goes back to the monotonic clock.
void SetTickCountSource(uint64_t (*Source)());
// The monotonic clock in nanoseconds; the frequency is 10^9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

void GetSystemTime(SYSTEMTIME* lpSystemTime);  // UTC
void GetLocalTime(SYSTEMTIME* lpSystemTime);
void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime);

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);
// Fails with 87 on a field out of range; wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime);
// The FAT form: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | seconds / 2. No zone conversion.
BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, FILETIME* lpFileTime);
BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime);

struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;  // minutes: UTC = local + Bias
  char16_t StandardName[32] = {};
  SYSTEMTIME StandardDate;  // transition dates are not filled (wMonth 0)
  LONG StandardBias = 0;
  char16_t DaylightName[32] = {};
  SYSTEMTIME DaylightDate;
  LONG DaylightBias = 0;  // added to Bias while daylight time is in force
};

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;  // the zone has no daylight time
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* lpTimeZoneInformation);

namespace os {

// The answer GetTimeZoneInformation gives at the moment `when`.
DWORD TimeZoneInformationAt(time_t when, TIME_ZONE_INFORMATION* info);

}  // namespace os
