// Edge tables of the small engine containers: integer array growth, block
// header search, key paths, the position cache and temporary names.
#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/compressed_block_headers_array.h"
#include "engine/foundation/index_position_cache.h"
#include "engine/foundation/integer_array.h"
#include "engine/foundation/key_path.h"
#include "engine/foundation/sorted_string_ptr_array.h"
#include "engine/foundation/temporary_name.h"
#include "platform/rtl/exceptions.h"

namespace {

using foundation_test::CodeOf;

// The growth step starts at 4 and is capped at 16. The first append doubles it to 8, giving
// capacity 8; the ninth element doubles it to 16, giving 24. SetSize(100) lies beyond 24 + 16 =
// 40, so the capacity becomes exactly 100.
TEST(IntegerArray, GrowthAndShrinkSteps) {
  TABSIntegerArray a(0, 16, 4);
  a.Append(5);
  EXPECT_EQ(a.GetCapacity(), 8);  // the step doubles before it is used
  for (Integer i = 1; i < 9; ++i) a.Append(i);
  EXPECT_EQ(a.GetCount(), 9);
  EXPECT_EQ(a.GetCapacity(), 24);  // 8 + 16 (the step capped at 16)
  a.SetSize(100);
  EXPECT_EQ(a.GetCapacity(), 100);  // a jump past capacity + step takes n
  a.SetSize(2);
  EXPECT_EQ(a.GetCapacity(), 2);  // capacity exceeded n by more than the shrink step
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[1], 1);
  // Slot 2 held the value 2 before the array shrank, so the 0 read here shows that it was cleared
  // and not merely uncovered again.
  a.SetSize(3);
  EXPECT_EQ(a[2], 0);  // a slot coming back is cleared
  a.SetSize(0);
  EXPECT_EQ(a.GetCapacity(), 0);
}

TEST(IntegerArray, DeleteAndValueExists) {
  TABSIntegerArray a(0, 16, 4);
  for (Integer v : {10, 20, 30, 40}) a.Append(v);
  // Later elements move down by one: 30 lands at index 1 and 40 at index 2. The valid indexes are
  // then 0 to 2, so deleting at 3, the new count, is a range error.
  a.Delete(1);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(a[1], 30);
  EXPECT_FALSE(a.ValueExists(20));
  EXPECT_TRUE(a.ValueExists(40));
  EXPECT_THROW(a.Delete(3), ERangeError);
  EXPECT_THROW(a.Delete(-1), ERangeError);
}

// FindBlock gives the last block that starts at or before the position: 299 is still in block 1
// (start 200), 300 is in block 2. A position before the first start, or an empty array, gives 0.
// The last start exceeds 32 bits, so positions must be compared as 64-bit values.
TEST(CompressedBlockHeaders, FindBlockTable) {
  TABSCompressedStreamBlockHeadersArray a;
  EXPECT_EQ(a.FindBlock(123), 0);
  TABSCompressedBlockHeaderBytes h{};
  for (Int64 p : {Int64{100}, Int64{200}, Int64{300}, Int64{5000000000LL}}) {
    h[0] = static_cast<Byte>(p);
    a.Append(h, p);
  }
  EXPECT_EQ(a.GetCapacity(), 20);
  struct {
    Int64 position, block;
  } cases[] = {{0, 0}, {99, 0}, {100, 0}, {199, 0}, {200, 1}, {299, 1}, {300, 2}, {4999999999LL, 2},
               {5000000000LL, 3}, {6000000000LL, 3}};
  for (auto c : cases) EXPECT_EQ(a.FindBlock(c.position), c.block) << c.position;
  EXPECT_EQ(a.Header(1)[0], static_cast<Byte>(200));
  a.SetCount(0);
  EXPECT_EQ(a.GetCapacity(), 0);
}

// Push takes page, entry and entry count. Paths are ordered by entry where their pages agree:
// entry 2 against 3 gives -1. LevelUp only moves the current level, so LevelDown can return to
// page 7. Paths that cannot be ordered raise: 20052 for different pages on a level, 20051 for
// different depths.
TEST(KeyPath, PushPopAndCompare) {
  TABSKeyPath a, b;
  a.Push(1, 0, 3);
  a.Push(7, 2, 5);
  b.Assign(a);
  EXPECT_EQ(a.Compare(b), 0);
  b.Leaf().EntryNo = 3;
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_TRUE(a.ContainsPage(7));
  EXPECT_FALSE(a.ContainsPage(8));
  EXPECT_EQ(a.GetPageNo(), 7);
  EXPECT_TRUE(a.LevelUp());
  EXPECT_EQ(a.GetPageNo(), 1);
  EXPECT_FALSE(a.LevelUp());
  EXPECT_TRUE(a.LevelDown());
  b.Level(1).PageNo = 8;
  EXPECT_EQ(CodeOf([&] { a.Compare(b); }), 20052);
  b.Pop();
  EXPECT_EQ(CodeOf([&] { a.Compare(b); }), 20051);
}

TEST(KeyPath, DepthIsLimitedTo32Levels) {
  TABSKeyPath p;
  for (Integer i = 0; i < MaxKeyPathLevels; ++i) p.Push(i, 0, 1);
  // The refused push must leave the path as it was, which the unchanged LevelCount confirms.
  EXPECT_EQ(CodeOf([&] { p.Push(99, 0, 1); }), 20051);
  EXPECT_EQ(p.LevelCount, MaxKeyPathLevels);
}

TEST(KeyPath, ApproximatePosition) {
  TABSKeyPath p;
  p.Push(1, 1, 4);   // 1/4
  p.Push(2, 2, 10);  // + 2/40
  EXPECT_DOUBLE_EQ(p.GetApproximatePosition(), 0.25 + 0.05);
  TABSKeyPath q;
  // The record number is split into digits of base 10 + 1: 304 = 2 * 121 + 5 * 11 + 7. Each
  // level's entry is its digit less one, giving 1, 4 and 6, and the way back adds the one again.
  // Such a path names no real pages, so PageNo is -1.
  q.SetFromApproximateRecordNo(2 * 11 * 11 + 5 * 11 + 7, 10, 3);
  ASSERT_EQ(q.LevelCount, 3);
  EXPECT_EQ(q.Level(0).EntryNo, 1);
  EXPECT_EQ(q.Level(1).EntryNo, 4);
  EXPECT_EQ(q.Level(2).EntryNo, 6);
  EXPECT_EQ(q.Level(0).PageNo, -1);
  EXPECT_EQ(q.GetApproximateRecordNo(10), 2 * 11 * 11 + 5 * 11 + 7);
}

TEST(IndexPositionCache, StartsEmpty) {
  TABSIndexPositionCache c;
  EXPECT_EQ(c.Entries[0][0], -1);
  EXPECT_EQ(c.Entries[1][0], -1);
  c.Entries[0][0] = 5;
  c.KeyPath.Push(3, 0, 1);
  // Clear must reset both the cached entries and the key path.
  c.Clear();
  EXPECT_EQ(c.Entries[0][0], -1);
  EXPECT_TRUE(c.KeyPath.IsEmpty());
}

TEST(TemporaryName, PrefixAndNumberBelowAMillion) {
  for (int i = 0; i < 50; ++i) {
    AnsiString name = MakeTemporaryName("TEMPORARY_TABLE_");
    ASSERT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0u);
    AnsiString digits = name.substr(16);
    ASSERT_FALSE(digits.empty());
    ASSERT_LE(digits.size(), 6u);
    for (char ch : digits) ASSERT_TRUE(ch >= '0' && ch <= '9') << name;
    // A lone "0" is a valid number; only longer ones may not start with a zero.
    if (digits.size() > 1) {
      ASSERT_NE(digits[0], '0');
    }
  }
}

// Add appends in call order despite the class name, and IndexOf finds an element by its address.
TEST(SortedStringPtrArray, KeepsInsertionOrder) {
  TABSSortedStringPtrArray a;
  int x = 1, y = 2;
  a.Add(&y);
  a.Add(&x);
  EXPECT_EQ(a[0], &y);
  EXPECT_EQ(a.IndexOf(&x), 1);
}

}  // namespace
