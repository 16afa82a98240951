/*
 * Checks the clamping and load arithmetic of GlobalMemoryStatus with injected figures, then
 * compares the machine's real figures with what sysinfo reports. The first test sets an override
 * for each case and reads it back through the public call. The second runs without one, so its
 * limits stay loose wherever free memory can change between two reads.
 */
#include "platform/rtl/memory_status.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

namespace {

class MemoryStatusTest : public ::testing::Test {
 protected:
  // The override is shared by the whole process; left set, it would feed made-up figures to the
  // next test.
  void TearDown() override { SetMemoryFiguresOverride(std::nullopt); }
};

TEST_F(MemoryStatusTest, SizesAreClampedToTheSignedThirtyTwoBitRange) {
  // The first load is (16 - 5) * 100 / 16 = 68.75, cut to 68; the all-zero row must not divide by
  // its total.
  struct {
    uint64_t total, avail;
    Cardinal reportedTotal, reportedAvail, load;
  } cases[] = {
      {16ULL << 30, 5ULL << 30, 0x7FFFFFFF, 0x7FFFFFFF, 68},  // 5 GB free of 16
      {1ULL << 30, 256ULL << 20, 1u << 30, 256u << 20, 75},
      {0x80000000ULL, 0x7FFFFFFFULL, 0x7FFFFFFF, 0x7FFFFFFF, 0},
      {0x80000000ULL, 0x80000000ULL, 0x7FFFFFFF, 0x7FFFFFFF, 0},
      {0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SetMemoryFiguresOverride(TMemoryFigures{c.total, c.avail, 0, 0});
    TMemoryStatus ms;
    GlobalMemoryStatus(ms);
    EXPECT_EQ(ms.dwLength, sizeof(TMemoryStatus));
    EXPECT_EQ(ms.dwTotalPhys, c.reportedTotal) << c.total;
    EXPECT_EQ(ms.dwAvailPhys, c.reportedAvail) << c.avail;
    EXPECT_EQ(ms.dwMemoryLoad, c.load) << c.total;
    // What a caller stores in a 32-bit Integer stays positive.
    EXPECT_GE(static_cast<Integer>(ms.dwAvailPhys), 0);
  }
}

TEST_F(MemoryStatusTest, TheSystemFiguresAreSane) {
  const TMemoryFigures f = ReadMemoryFigures();
  EXPECT_GT(f.TotalPhys, 0u);
  EXPECT_GT(f.AvailPhys, 0u);
  EXPECT_LE(f.AvailPhys, f.TotalPhys);
  TMemoryStatus ms;
  GlobalMemoryStatus(ms);
  EXPECT_GT(ms.dwAvailPhys, 0u);
  EXPECT_LE(ms.dwAvailPhys, 0x7FFFFFFFu);
  EXPECT_LE(ms.dwMemoryLoad, 100u);
  // The totals the kernel also reports through sysinfo are the same figures.
  struct sysinfo si {};
  ASSERT_EQ(::sysinfo(&si), 0);
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  EXPECT_EQ(f.TotalPhys, si.totalram * unit);
  EXPECT_EQ(f.TotalSwap, si.totalswap * unit);
  EXPECT_LE(f.AvailSwap, f.TotalSwap);
}

}  // namespace
