/*
 * Checks calendar, DOS and time-zone conversions against fixed expected values, and the clocks for
 * order. Ft and Ticks pack and unpack FILETIME on their own, so the conversions under test are not
 * measured with their own helpers. The zone tests change the process-wide TZ setting, which
 * TimeZoneTest saves before and restores after each test.
 */
#include "platform/os/system_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

FILETIME Ft(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
int64_t Ticks(const FILETIME& ft) { return (int64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

// Expected values from python3's datetime (microseconds since 1601 x 10).
TEST(SystemTime, CalendarConversionsMatchAnIndependentReference) {
  struct TCase {
    WORD Y, Mo, D, H, Mi, S, Ms, Dow;
    int64_t Ticks;
  };
  // Covers both epochs, an ordinary date and two century years: 2000 has a 29 February, 2100 does
  // not. Dow counts from Sunday as 0.
  const TCase cases[] = {
      {2005, 2, 20, 12, 34, 56, 789, 0, 127533764967890000LL},
      {1601, 1, 1, 0, 0, 0, 0, 1, 0},
      {1970, 1, 1, 0, 0, 0, 0, 4, 116444736000000000LL},
      {2000, 2, 29, 23, 59, 59, 999, 2, 125963423999990000LL},
      {2100, 3, 1, 0, 0, 0, 0, 1, 157520160000000000LL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Y);
    SYSTEMTIME st;
    st.wYear = c.Y;
    st.wMonth = c.Mo;
    st.wDay = c.D;
    st.wHour = c.H;
    st.wMinute = c.Mi;
    st.wSecond = c.S;
    st.wMilliseconds = c.Ms;
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(Ticks(ft), c.Ticks);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.Y);
    EXPECT_EQ(back.wMonth, c.Mo);
    EXPECT_EQ(back.wDay, c.D);
    // The weekday is never set on the way in, so this value comes from the tick count alone.
    EXPECT_EQ(back.wDayOfWeek, c.Dow);
    EXPECT_EQ(back.wHour, c.H);
    EXPECT_EQ(back.wMilliseconds, c.Ms);
  }
  SYSTEMTIME bad;
  bad.wYear = 2005;
  bad.wMonth = 2;
  // 2005 is not a leap year, so day 29 must be refused.
  bad.wDay = 29;
  FILETIME ft;
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(SystemTime, DosDateAndTime) {
  const WORD date = ((2005 - 1980) << 9) | (2 << 5) | 20;
  const WORD time = (12 << 11) | (34 << 5) | (56 / 2);
  FILETIME ft;
  ASSERT_TRUE(DosDateTimeToFileTime(date, time, &ft));
  // The first calendar case less its 789 ms, which the DOS form cannot hold.
  EXPECT_EQ(Ticks(ft), 127533764960000000LL);
  WORD d, t;
  FILETIME odd = Ft(127533764970000000LL);  // one second later rounds down
  ASSERT_TRUE(FileTimeToDosDateTime(&odd, &d, &t));
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);
}

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Tells an unset TZ from one set to an empty string, so that TearDown can put back the right
    // one.
    hadTz = tz != nullptr;
    if (tz) saved = tz;
  }
  void TearDown() override {
    if (hadTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  void Use(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ value, including the zone names.
    tzset();
  }
  bool hadTz = false;
  std::string saved;
};

TEST_F(TimeZoneTest, BiasesFollowTheZoneRules) {
  // POSIX zone strings count west as positive, so CET-1 lies one hour east of UTC; daylight time
  // runs from the last Sunday of March to the last Sunday of October.
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  TIME_ZONE_INFORMATION tzi;
  EXPECT_EQ(os::TimeZoneInformationAt(1120219200 /* 2005-07-01 12:00 UTC */, &tzi), TIME_ZONE_ID_DAYLIGHT);
  EXPECT_EQ(tzi.Bias, -60);
  EXPECT_EQ(tzi.StandardBias, 0);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.StandardName[0], u'C');
  EXPECT_EQ(os::TimeZoneInformationAt(1105790400 /* 2005-01-15 12:00 UTC */, &tzi), TIME_ZONE_ID_STANDARD);
  // Bias is the standard offset in both seasons; only the returned id tells which one is in force.
  EXPECT_EQ(tzi.Bias, -60);
  // Southern hemisphere: daylight time in January.
  Use("AEST-10AEDT,M10.1.0,M4.1.0/3");
  EXPECT_EQ(os::TimeZoneInformationAt(1105790400, &tzi), TIME_ZONE_ID_DAYLIGHT);
  // January is the daylight probe here, so the standard offset comes from July: 36000 s gives
  // -600.
  EXPECT_EQ(tzi.Bias, -600);
  EXPECT_EQ(tzi.DaylightBias, -60);
  Use("UTC0");
  EXPECT_EQ(os::TimeZoneInformationAt(1105790400, &tzi), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(tzi.Bias, 0);
  EXPECT_EQ(tzi.DaylightBias, 0);
}

TEST(Clocks, CountersAdvanceMonotonically) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 1000000000);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  // Equality is allowed because two quick readings can land on the same clock value.
  EXPECT_LE(a.QuadPart, b.QuadPart);
  uint64_t t1 = GetTickCount64();
  EXPECT_LE(t1, GetTickCount64());
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_GE(st.wYear, 2024);
}

}  // namespace
