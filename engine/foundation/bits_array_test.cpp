/*
 * Tests the bit array and the raw bit helpers: counts, searches, rank and select, resizing and the
 * stream form. Small arrays are compared with values worked out by hand, and a larger one with a
 * std::vector<bool> that receives the same writes. Expected errors are compared by their native
 * code through CodeOf.
 */
#include "engine/foundation/bits_array.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "platform/rtl/memory_stream.h"

namespace {

using foundation_test::CodeOf;

TEST(BitsArray, RankAndSelectOnTenBits) {
  TABSBitsArray a(10);
  for (Integer i : {1, 3, 9}) a.SetBit(i, true);
  EXPECT_EQ(a.GetSetCount(), 3);
  EXPECT_EQ(a.Select(0), 1);
  EXPECT_EQ(a.Select(2), 9);
  EXPECT_EQ(a.Rank(3), 1);
  EXPECT_EQ(a.Rank(9), 2);
  // No bit is set at position 0, so the count of 0 minus 1 gives -1.
  EXPECT_EQ(a.Rank(0), -1);
  EXPECT_EQ(CodeOf([&] { a.Select(3); }), 10428);
  EXPECT_EQ(CodeOf([&] { a.Rank(10); }), 10429);
  EXPECT_EQ(CodeOf([&] { a.GetBit(10); }), 10394);
  EXPECT_EQ(CodeOf([&] { a.SetBit(-1, true); }), 10395);
  // This block checks only the text; that the call throws at all is covered by the CodeOf check of
  // Select(3) above.
  try {
    a.Select(3);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Invalid bit no = 3, number of bits = 10 - Native error: 10428");
  }
}

TEST(BitsArray, SettingABitToItsValueKeepsTheCount) {
  TABSBitsArray a(20);
  a.SetBit(5, true);
  a.SetBit(5, true);
  EXPECT_EQ(a.GetSetCount(), 1);
  a.SetBit(6, false);
  EXPECT_EQ(a.GetSetCount(), 1);
}

// Padding bits beyond the size never count, whatever SetAll and resizing
// did before.
TEST(BitsArray, SetCountStaysRightAcrossGrowAndShrink) {
  TABSBitsArray a(10);
  // After this the second byte must be 0x03. If it stayed 0xFF, growing to 13 would uncover bits
  // 10 to 12 as ones.
  a.SetAll();
  EXPECT_EQ(a.GetSetCount(), 10);
  a.SetSize(13);  // the grown bits 10..12 are 0, though they share a byte
  EXPECT_EQ(a.GetSetCount(), 10);
  EXPECT_FALSE(a.GetBit(12));
  // Bits 4 to 7 become padding here and must not come back when the array grows to 30.
  a.SetSize(4);
  EXPECT_EQ(a.GetSetCount(), 4);
  a.SetSize(30);
  EXPECT_EQ(a.GetSetCount(), 4);
  EXPECT_EQ(a.FindFirst(true), 0);
  Integer pos = -1;
  ASSERT_TRUE(a.FindNext(true, false, pos, 0));
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(a.Select(3), 3);
  a.SetSize(0);
  EXPECT_EQ(a.GetSetCount(), 0);
  EXPECT_FALSE(a.FindNext(true, true, pos, 0));
}

TEST(BitsArray, FindFirstAndFindNextBothWays) {
  // The set bits lie in bytes 0, 2 and 4, so both directions have to skip the empty bytes 1 and 3.
  TABSBitsArray a(40);
  a.SetBit(0, true);
  a.SetBit(17, true);
  a.SetBit(39, true);
  EXPECT_EQ(a.FindFirst(false), 1);
  std::vector<Integer> forward, backward;
  Integer pos = -1;
  // pos can serve as result and as starting point at once, because FindNext takes Current by
  // value.
  for (bool ok = a.FindNext(true, true, pos, 0); ok; ok = a.FindNext(false, true, pos, pos)) forward.push_back(pos);
  for (bool ok = a.FindNext(true, false, pos, 0); ok; ok = a.FindNext(false, false, pos, pos)) backward.push_back(pos);
  EXPECT_EQ(forward, (std::vector<Integer>{0, 17, 39}));
  EXPECT_EQ(backward, (std::vector<Integer>{39, 17, 0}));
  a.SetAll();
  EXPECT_EQ(a.FindFirst(false), -1);
}

TEST(BitsArray, RankAndSelectMatchACountingModel) {
  // The fixed seed gives the same writes on each run. With 3000 writes on 1000 positions many are
  // written again, with the same value or the other one.
  std::mt19937 rng(7);
  TABSBitsArray a(1000);
  std::vector<bool> model(1000);
  for (int step = 0; step < 3000; ++step) {
    Integer i = static_cast<Integer>(rng() % 1000);
    bool v = rng() % 2;
    a.SetBit(i, v);
    model[static_cast<size_t>(i)] = v;
  }
  Integer count = 0;
  // count is the number of ones before i, so a set bit at i has rank count, and Rank must also
  // hold between set bits and before the first one.
  for (Integer i = 0; i < 1000; ++i) {
    if (model[static_cast<size_t>(i)]) {
      EXPECT_EQ(a.Select(count), i);
      ++count;
    }
    EXPECT_EQ(a.Rank(i), count - 1);
  }
  EXPECT_EQ(a.GetSetCount(), count);
}

TEST(BitsArray, StreamForm) {
  TMemoryStream empty;
  TABSBitsArray().SaveToStream(empty);
  EXPECT_EQ(empty.GetSize(), 8);
  empty.SetPosition(0);
  // Loading into an array that already has bits shows that the old content is replaced.
  TABSBitsArray loaded(5);
  loaded.SetAll();
  loaded.LoadFromStream(empty);
  EXPECT_EQ(loaded.GetSize(), 0);
  EXPECT_EQ(loaded.GetSetCount(), 0);

  TABSBitsArray a(11);
  a.SetBit(2, true);
  a.SetBit(10, true);
  TMemoryStream s;
  a.SaveToStream(s);
  ASSERT_EQ(s.GetSize(), 10);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  // Size 11 and count 2 take four bytes each; bit 2 is 0x04 in the first data byte, and bit 10 is
  // bit 2 of the second.
  EXPECT_EQ(std::vector<Byte>(p, p + 10), (std::vector<Byte>{11, 0, 0, 0, 2, 0, 0, 0, 0x04, 0x04}));
  // A stored set count that disagrees with the bits, and a padding bit, are
  // not believed.
  std::vector<Byte> bad{11, 0, 0, 0, 9, 0, 0, 0, 0x04, 0xFC};
  TMemoryStream b;
  b.WriteBuffer(bad.data(), 10);
  b.SetPosition(0);
  TABSBitsArray c;
  c.LoadFromStream(b);
  // The mask for 11 bits is 7, and 0xFC & 7 = 0x04, so one bit is left in each byte instead of the
  // stored 9.
  EXPECT_EQ(c.GetSetCount(), 2);
  TMemoryStream shortStream;
  // Nine bytes hold both counts but only one of the two data bytes, so the read of the bits fails.
  shortStream.WriteBuffer(bad.data(), 9);
  shortStream.SetPosition(0);
  EXPECT_EQ(CodeOf([&] { c.LoadFromStream(shortStream); }), 10402);
}

TEST(BitsArray, RawBitHelpers) {
  Byte buf[2] = {0, 0};
  SetBitValue(true, 9, buf);
  SetBitValue(true, 0, buf);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_TRUE(GetBitValue(9, buf));
  SetBitValue(false, 9, buf);
  EXPECT_FALSE(GetBitValue(9, buf));
}

}  // namespace
