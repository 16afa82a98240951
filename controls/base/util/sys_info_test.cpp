/*
 * Checks the version classification against a table of reports, then the flags derived from it and
 * the record for the running process. The table covers both Windows families, service-pack text
 * with blanks around it, and reports that must stay unknown.
 */
#include "controls/base/util/sys_info.h"

#include <gtest/gtest.h>

namespace {

TEST(SysInfo, WindowsVersionTable) {
  struct Case {
    Cardinal platform, major, minor;
    const char* csd;
    Cardinal kernel;
    TWindowsVersion expected;
  };
  const Case cases[] = {
      {1, 4, 0, "", 0, wvWin95},          {1, 4, 0, " B ", 0, wvWin95OSR2},  {1, 4, 3, "C", 0, wvWin95OSR2},
      {1, 4, 0, "A", 0, wvWin95},         {1, 4, 10, "", 0, wvWin98},        {1, 4, 10, " A", 0, wvWin98SE},
      {1, 4, 10, "A", 0x4005A, wvWinME},  {1, 4, 90, "", 0, wvWinME},        {1, 4, 95, "", 0, wvUnknown},
      {2, 3, 1, "", 0, wvWinNT31},        {2, 3, 5, "", 0, wvWinNT35},       {2, 3, 51, "", 0, wvWinNT351},
      {2, 3, 2, "", 0, wvUnknown},        {2, 4, 0, "Service Pack 6", 0, wvWinNT4},
      {2, 5, 0, "", 0, wvWin2000},        {2, 5, 1, "", 0, wvWinXP},         {2, 5, 2, "", 0, wvWin2003},
      {2, 6, 0, "", 0, wvUnknown},        {0, 5, 1, "", 0, wvUnknown},
  };
  // Each row starts from a fresh report and overwrites every field the classification reads, so
  // the defaults of the structure can't influence a result.
  for (const Case& c : cases) {
    TOSVersionFacts os;
    os.PlatformId = c.platform;
    os.MajorVersion = c.major;
    os.MinorVersion = c.minor;
    os.CSDVersion = c.csd;
    EXPECT_EQ(WindowsVersionOf(os, c.kernel), c.expected)
        << c.platform << " " << c.major << "." << c.minor << " '" << c.csd << "'";
  }
}

TEST(SysInfo, FlagsFollowTheVersion) {
  TOSVersionFacts nt351;
  nt351.MajorVersion = 3;
  nt351.MinorVersion = 51;
  // The kernel value is deliberately not zero, so the check for 0 below proves that it was
  // dropped.
  const TJclSysInfo a = MakeSysInfo(nt351, 0x4005A);
  EXPECT_TRUE(a.IsWinNT3 && a.IsWinNT35 && a.IsWinNT351);
  EXPECT_FALSE(a.IsWinNT31 || a.IsWinNT4 || a.IsWinXP);
  EXPECT_EQ(a.KernelVersionHi, 0u);  // the NT family reads no kernel version

  const TJclSysInfo& self = JclSysInfo();
  EXPECT_TRUE(self.IsWinNT);
  EXPECT_EQ(self.WindowsVersion, wvWinXP);
  EXPECT_TRUE(self.IsWinXP);
  EXPECT_FALSE(self.IsWin2K);
  EXPECT_GE(self.ProcessorCount, 1u);
  // A power of two has a single bit set, so masking it with itself minus one leaves nothing: 4096
  // & 4095 is 0.
  EXPECT_EQ(self.PageSize & (self.PageSize - 1), 0u);
  EXPECT_EQ(self.AllocGranularity, 65536u);
}

}  // namespace
