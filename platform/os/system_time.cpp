/*
 * Implements the Windows clock, calendar and time-zone calls on top of the POSIX and C++ clocks.
 * Wall-clock values pass through a signed 64-bit count of 100 ns ticks since 1601-01-01: FromTicks
 * turns it into calendar fields and SystemTimeToFileTime goes back, with the DOS conversions
 * layered on those two directions. Local times are the same count shifted by OffsetAt. The tick
 * counts and the performance counter use the monotonic clock instead, and only the tick counts can
 * be redirected, through the shared gTickSource.
 */
#include "platform/os/system_time.h"

#include <atomic>
#include <chrono>

#include "platform/os/file_time_util.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/date_time.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;

using rtl::CivilFromDays;
using rtl::DaysFromCivil;

// Days between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDays = 134774;

// Splits the count into whole days and a remainder within the day. The count must not be negative,
// because C++ division rounds toward zero and would give a negative time of day.
SYSTEMTIME FromTicks(int64_t ticks) {
  int64_t days = ticks / kTicksPerDay;
  int64_t rem = ticks % kTicksPerDay;
  int64_t y;
  unsigned m, d;
  // CivilFromDays counts from 1970, so the 1601-based day number is shifted first.
  CivilFromDays(days - kEpochDays, y, m, d);
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // Sunday is 0. Day 0 gives 1, Monday; 2005-02-20 is day 147608, and 147609 % 7 = 0, a Sunday.
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(rem / (3600 * kTicksPerSecond));
  st.wMinute = static_cast<WORD>(rem / (60 * kTicksPerSecond) % 60);
  st.wSecond = static_cast<WORD>(rem / kTicksPerSecond % 60);
  // One millisecond is 10000 ticks.
  st.wMilliseconds = static_cast<WORD>(rem / 10000 % 1000);
  return st;
}

int64_t NowTicks() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return os::TicksFromFileTime(os::FileTimeFromTimespec(ts));
}

// The local offset from UTC in seconds at `when`.
long OffsetAt(time_t when, bool* isDst = nullptr) {
  tm local;
  localtime_r(&when, &local);
  // tm_isdst is negative when the answer is unknown; that counts as standard time.
  if (isDst) *isDst = local.tm_isdst > 0;
  // Positive east of UTC, the opposite sign to the Windows bias.
  return local.tm_gmtoff;
}

void CopyName(char16_t (&to)[32], const char* from) {
  size_t i = 0;
  // Stops at 31 characters to leave room for the terminator; a null source gives an empty name.
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into 0xFFxx.
  for (; from && from[i] && i < 31; ++i) to[i] = static_cast<unsigned char>(from[i]);
  to[i] = 0;
}

}  // namespace

namespace {
// Atomic because the source may be replaced while other threads read the tick count.
std::atomic<uint64_t (*)()> gTickSource{nullptr};
}

void SetTickCountSource(uint64_t (*Source)()) { gTickSource = Source; }

// Keeps the low 32 bits, and by going through the 64-bit call follows a replaced source too.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

uint64_t GetTickCount64() {
  // Loaded once, so the pointer tested is the pointer called even if another thread resets it in
  // between.
  if (auto source = gTickSource.load()) return source();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return os::Fail(ERROR_INVALID_PARAMETER);
  using namespace std::chrono;
  lpPerformanceCount->QuadPart = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  return 1;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return os::Fail(ERROR_INVALID_PARAMETER);
  // Must match the nanosecond unit that QueryPerformanceCounter reports.
  lpFrequency->QuadPart = 1000000000;
  return 1;
}

void GetSystemTime(SYSTEMTIME* lpSystemTime) { *lpSystemTime = FromTicks(NowTicks()); }

void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  int64_t now = NowTicks();
  *lpSystemTime = FromTicks(now + OffsetAt(time(nullptr)) * kTicksPerSecond);
}

void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime) {
  *lpSystemTimeAsFileTime = os::FileTimeFromTicks(NowTicks());
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) return os::Fail(ERROR_INVALID_PARAMETER);
  int64_t ticks = os::TicksFromFileTime(*lpFileTime);
  // A file time with its top bit set reads as negative here, which FromTicks cannot split.
  if (ticks < 0) return os::Fail(ERROR_INVALID_PARAMETER);
  *lpSystemTime = FromTicks(ticks);
  return 1;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* lpFileTime) {
  // The order matters: the month is known to be 1 to 12 before DaysInMonth is asked about it. The
  // upper year limit keeps the tick count within a signed 64-bit integer.
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    return os::Fail(ERROR_INVALID_PARAMETER);
  }
  int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kEpochDays;
  // The seconds of the day stay below 86400, so they fit an int; multiplying by the 64-bit tick
  // constant widens them before they grow.
  int64_t ticks = days * kTicksPerDay +
                  ((st->wHour * 60 + st->wMinute) * 60 + st->wSecond) * kTicksPerSecond +
                  st->wMilliseconds * int64_t{10000};
  *lpFileTime = os::FileTimeFromTicks(ticks);
  return 1;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) return os::Fail(ERROR_INVALID_PARAMETER);
  // Windows applies the bias in force now, not the one of the date.
  int64_t ticks = os::TicksFromFileTime(*lpFileTime) + OffsetAt(time(nullptr)) * kTicksPerSecond;
  *lpLocalFileTime = os::FileTimeFromTicks(ticks);
  return 1;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
  if (!lpFileTime || !lpLocalFileTime) return os::Fail(ERROR_INVALID_PARAMETER);
  // Subtracts what FileTimeToLocalFileTime adds, so the pair cancels out as long as the current
  // offset does not change between the two calls.
  int64_t ticks = os::TicksFromFileTime(*lpLocalFileTime) - OffsetAt(time(nullptr)) * kTicksPerSecond;
  *lpFileTime = os::FileTimeFromTicks(ticks);
  return 1;
}

BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, FILETIME* lpFileTime) {
  SYSTEMTIME st;
  // Seven bits of year above 1980, four of month and five of day. Bit patterns that are no real
  // date, such as month 0, are left for SystemTimeToFileTime to reject, as is a null result
  // pointer.
  st.wYear = static_cast<WORD>(1980 + (wFatDate >> 9));
  st.wMonth = static_cast<WORD>((wFatDate >> 5) & 0x0F);
  st.wDay = static_cast<WORD>(wFatDate & 0x1F);
  st.wHour = static_cast<WORD>(wFatTime >> 11);
  st.wMinute = static_cast<WORD>((wFatTime >> 5) & 0x3F);
  st.wSecond = static_cast<WORD>((wFatTime & 0x1F) * 2);
  return SystemTimeToFileTime(&st, lpFileTime);
}

BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(lpFileTime, &st)) return 0;
  // The year has seven bits, so 1980 + 127 = 2107 is the last one that fits. Odd seconds are
  // rounded down: 12:34:57 is stored as 28 and reads back as 56.
  if (st.wYear < 1980 || st.wYear > 2107 || !lpFatDate || !lpFatTime) {
    return os::Fail(ERROR_INVALID_PARAMETER);
  }
  *lpFatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
  *lpFatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  return 1;
}

namespace os {

DWORD TimeZoneInformationAt(time_t when, TIME_ZONE_INFORMATION* info) {
  if (!info) return TIME_ZONE_ID_INVALID;
  *info = TIME_ZONE_INFORMATION();
  tm utc;
  gmtime_r(&when, &utc);
  // Mid-January and mid-July of the year tell standard from daylight time
  // on either hemisphere.
  tm probe = {};
  probe.tm_year = utc.tm_year;
  probe.tm_mday = 15;
  probe.tm_hour = 12;
  probe.tm_mon = 0;
  time_t jan = timegm(&probe);
  probe.tm_mon = 6;
  time_t jul = timegm(&probe);
  bool janDst, julDst, nowDst;
  long janOff = OffsetAt(jan, &janDst), julOff = OffsetAt(jul, &julDst);
  long nowOff = OffsetAt(when, &nowDst);
  // Takes the standard offset from whichever probe is outside daylight time, January first; if
  // both are inside it, the current offset stands in.
  long standard = !janDst ? janOff : !julDst ? julOff : nowOff;
  bool hasDst = janDst || julDst;
  long daylight = janDst ? janOff : julDst ? julOff : standard;
  // Windows counts minutes to add to local time to reach UTC, hence the minus. Central Europe at
  // 3600 s gives -60, and its summer offset of 7200 s gives a daylight bias of -(7200 - 3600) / 60
  // = -60.
  info->Bias = static_cast<LONG>(-standard / 60);
  info->StandardBias = 0;
  info->DaylightBias = static_cast<LONG>(-(daylight - standard) / 60);
  CopyName(info->StandardName, tzname[0]);
  CopyName(info->DaylightName, tzname[1]);
  if (!hasDst) return TIME_ZONE_ID_UNKNOWN;
  return nowDst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

}  // namespace os

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* lpTimeZoneInformation) {
  // Refreshes tzname from TZ before the names are copied; localtime_r is not required to do that.
  tzset();
  return os::TimeZoneInformationAt(time(nullptr), lpTimeZoneInformation);
}
