/*
 * Checks the slot arithmetic and the record page interpreter against pages of 4056 data bytes. The
 * fixture takes one page from a test page manager before each test and puts it back afterwards, as
 * the interpreter does neither. One test fills a page, punches holes in it and walks around them;
 * another writes bitmap bytes directly to reach states that adding records cannot produce.
 */
#include "engine/storage/disk/record_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/btree_test_support.h"

namespace {

using foundation_test::CodeOf;

// The sizes sit on both sides of a step: 2027 gives 32440 / 16217 = 2 slots, 2028 gives 32440 /
// 16225 = 1.
TEST(RecordsPerPage, MatchesTheFractionalFormula) {
  // trunc((DS - 1) / (R + 0.125)), computed in floating point by python3.
  struct Case {
    Integer DataSize, RecordSize, Expected;
  } cases[] = {{4056, 100, 40},  {4056, 1, 3604}, {4056, 4055, 0}, {4056, 4054, 1}, {4056, 8, 499},
               {1000, 999, 0},   {1000, 998, 1},  {65495, 7, 9192}, {4056, 2027, 2}, {4056, 2028, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RecordsPerPageFor(c.DataSize, c.RecordSize), c.Expected) << c.DataSize << " " << c.RecordSize;
    if (c.Expected > 0) {
      // The count must also leave room for the bitmap: 3604 one-byte records need 451 + 3604 =
      // 4055 bytes.
      EXPECT_LE(RecordBitmapSize(c.Expected) + c.Expected * c.RecordSize, c.DataSize);
    }
  }
  EXPECT_EQ(RecordBitmapSize(40), 5);
}

class RecordPageTest : public ::testing::Test {
 protected:
  void SetUp() override { Page = Pages.AddPage(1, 10); }
  void TearDown() override { Pages.PutPage(Page); }
  btree_test::TMapPageManager Pages{4056};
  TABSPage* Page = nullptr;
};

TEST_F(RecordPageTest, SlotsFillFromTheLowestAndNavigationFollowsTheBitmap) {
  const Integer n = RecordsPerPageFor(4056, 100);
  TABSSmallRecordPage rp(Page, 100, n);
  std::vector<Byte> rec(100);
  TABSRecordID id;
  for (Integer i = 0; i < n; ++i) {
    // Each record carries its slot number in its first byte, so that a later read shows which slot
    // it came from.
    rec[0] = static_cast<Byte>(i);
    rp.AddRecord(rec.data(), id);
    EXPECT_EQ(id.SlotNo, i);
  }
  EXPECT_EQ(CodeOf([&] { rp.AddRecord(rec.data(), id); }), 20141);
  // From here slots 0, 7 and 39 become empty: both ends and one in the middle. Deleting 7 again
  // must report that nothing was there.
  EXPECT_TRUE(rp.DeleteRecord({Page->PageNo, 7}));
  EXPECT_FALSE(rp.DeleteRecord({Page->PageNo, 7}));
  EXPECT_TRUE(rp.DeleteRecord({Page->PageNo, 0}));
  EXPECT_TRUE(rp.DeleteRecord({Page->PageNo, static_cast<Word>(n - 1)}));
  EXPECT_FALSE(rp.ReadRecord({Page->PageNo, 7}, rec.data()));
  EXPECT_FALSE(rp.UpdateRecord(rec.data(), {Page->PageNo, 7}));
  EXPECT_FALSE(rp.ReadRecord({Page->PageNo, 60000}, rec.data())) << "a slot past the page is empty";
  EXPECT_EQ(rp.FindFreeSlot(), 0);
  EXPECT_EQ(rp.RecordCountOnPage(), n - 3);
  rp.First(id);
  EXPECT_EQ(id.SlotNo, 1);
  rp.Last(id);
  EXPECT_EQ(id.SlotNo, n - 2);
  id.SlotNo = 6;
  EXPECT_TRUE(rp.Next(id));
  EXPECT_EQ(id.SlotNo, 8);
  // Back from 8 over the hole at 7 to 6, then to 5.
  EXPECT_TRUE(rp.Prior(id));
  EXPECT_TRUE(rp.Prior(id));
  EXPECT_EQ(id.SlotNo, 5);
  id.SlotNo = 1;
  EXPECT_FALSE(rp.Prior(id));
  id.SlotNo = static_cast<Word>(n - 2);
  EXPECT_FALSE(rp.Next(id));
  EXPECT_EQ(rp.RecordIndex({Page->PageNo, 8}), 6);  // slots 1-6
  rp.RecordAt(6, id);
  EXPECT_EQ(id.SlotNo, 8);
  // 37 records remain, so the last valid index is 36.
  EXPECT_EQ(CodeOf([&] { rp.RecordAt(n - 3, id); }), 20146);
  ASSERT_TRUE(rp.ReadRecord({Page->PageNo, 8}, rec.data()));
  // The buffer still held 39 from the fill, so an 8 can only come from the page.
  EXPECT_EQ(rec[0], 8);
  rp.AddRecord(rec.data(), id);
  EXPECT_EQ(id.SlotNo, 0) << "the lowest free slot is reused";
}

TEST_F(RecordPageTest, EmptyPageAndInvalidGeometry) {
  TABSSmallRecordPage rp(Page, 100, 40);
  TABSRecordID id;
  EXPECT_EQ(CodeOf([&] { rp.First(id); }), 20143);
  EXPECT_EQ(CodeOf([&] { rp.Last(id); }), 20144);
  // 41 slots need 6 + 4100 bytes, more than the 4056 there are.
  EXPECT_EQ(CodeOf([&] { TABSSmallRecordPage(Page, 100, 41); }), 20140);
  EXPECT_EQ(CodeOf([&] { TABSSmallRecordPage(Page, 100, 0); }), 20140);
  // Stray bits past the last slot of the bitmap never count.
  Page->GetPageData()[4] = 0xFF;  // slots 32..39 and nothing beyond 40
  TABSSmallRecordPage odd(Page, 1000, 4);  // one bitmap byte, slots 0..3
  // Only bits 4 to 7 are set, all beyond the four slots, so the page must look empty. The
  // interpreter keeps no copy of the bitmap and sees the change at once.
  Page->GetPageData()[0] = 0xF0;
  EXPECT_EQ(odd.RecordCountOnPage(), 0);
  EXPECT_EQ(odd.FindFreeSlot(), 0);
  Page->GetPageData()[0] = 0xFF;
  EXPECT_EQ(odd.RecordCountOnPage(), 4);
  EXPECT_EQ(odd.FindFreeSlot(), -1);
}

}  // namespace
