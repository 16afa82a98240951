/*
 * Checks the list through its public operations, comparing whole contents after each group of
 * edits, then the error texts, growth steps, notifications, sorting and the locked variant. Small
 * integers cast to pointers stand for items, which works because the list stores and compares
 * pointers without dereferencing them.
 */
#include "platform/rtl/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }

std::vector<intptr_t> Values(const TList& l) {
  std::vector<intptr_t> r;
  for (void* p : l.List()) r.push_back(V(p));
  return r;
}

// Returns the message of the list error raised by f, or "no error", so a call that wrongly
// succeeds fails the comparison with readable text. Other exception types pass through.
template <class F>
std::string ListErrorOf(F f) {
  try {
    f();
  } catch (const EListError& e) {
    return e.Message;
  }
  return "no error";
}

// Records notifications, as a descendant that owns its items would.
class TRecordingList : public TList {
 public:
  // Clears while this class's Notify and Log still exist; the base destructor then finds an empty
  // list.
  ~TRecordingList() override { Clear(); }
  std::vector<std::pair<intptr_t, TListNotification>> Log;

 protected:
  void Notify(void* Ptr, TListNotification Action) override { Log.emplace_back(V(Ptr), Action); }
};

TEST(TList, EditingOperations) {
  TList l;
  EXPECT_EQ(l.Add(P(1)), 0);
  EXPECT_EQ(l.Add(P(2)), 1);
  l.Insert(0, P(3));
  l.Insert(3, P(4));
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{3, 1, 2, 4}));
  EXPECT_EQ(V(l.First()), 3);
  EXPECT_EQ(V(l.Last()), 4);
  EXPECT_EQ(l.IndexOf(P(2)), 2);
  EXPECT_EQ(l.IndexOf(P(9)), -1);
  l.Exchange(0, 3);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{4, 1, 2, 3}));
  // The target index applies after removal, so moving 0 to 3 puts the item last.
  l.Move(0, 3);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{1, 2, 3, 4}));
  l.Move(3, 1);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{1, 4, 2, 3}));
  EXPECT_EQ(l.Remove(P(4)), 1);
  EXPECT_EQ(l.Remove(P(4)), -1);
  l.Delete(0);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{2, 3}));
  l.Put(1, P(7));
  EXPECT_EQ(V(l[1]), 7);
  // Growing the count adds two null slots. The next Add goes behind them, giving {2, 7, 0, 0, 5},
  // so Pack has gaps in the middle to close.
  l.SetCount(4);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{2, 7, 0, 0}));
  l.Add(P(5));
  l.Pack();
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{2, 7, 5}));
  l.SetCount(1);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{2}));
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  // Clear gives up the capacity too, not just the items.
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(TList, OutOfRangeRaisesWithTheIndex) {
  TList l;
  l.Add(P(1));
  EXPECT_EQ(ListErrorOf([&] { l.Get(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ListErrorOf([&] { l.Get(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { l.Insert(2, P(2)); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { l.Delete(5); }), "List index out of bounds (5)");
  EXPECT_EQ(ListErrorOf([&] { l.Exchange(0, 1); }), "List index out of bounds (1)");
  EXPECT_EQ(ListErrorOf([&] { l.Move(0, 1); }), "List index out of bounds (1)");
  EXPECT_EQ(ListErrorOf([&] { l.Put(3, nullptr); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { l.SetCount(-1); }), "List count out of bounds (-1)");
  // Capacity 0 is refused because one item is still present; it is not a way to truncate.
  EXPECT_EQ(ListErrorOf([&] { l.SetCapacity(0); }), "List capacity out of bounds (0)");
  TList empty;
  EXPECT_EQ(ListErrorOf([&] { empty.First(); }), "List index out of bounds (0)");
  // Last asks for Count - 1, so an empty list reports index -1.
  EXPECT_EQ(ListErrorOf([&] { empty.Last(); }), "List index out of bounds (-1)");
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{1}));  // nothing changed by the failures
}

TEST(TList, CapacityGrowsInSteps) {
  TList l;
  std::vector<Integer> seen;
  for (int i = 0; i < 100; ++i) {
    l.Add(nullptr);
    // Records a capacity only when it changes, which leaves the sequence of growth steps.
    if (seen.empty() || seen.back() != l.Capacity()) seen.push_back(l.Capacity());
  }
  // 4 at a time while small, then 16, then a quarter.
  EXPECT_EQ(seen, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  l.SetCapacity(200);
  EXPECT_EQ(l.Capacity(), 200);
  EXPECT_EQ(l.Count(), 100);
}

// Put must log the old item's deletion before the new item's addition. The second Extract finds
// nothing and logs nothing, and the closing Delete removes 3, which Put placed at index 0.
TEST(TList, NotificationsForAddDeleteExtractAndPut) {
  using Log = std::vector<std::pair<intptr_t, TListNotification>>;
  TRecordingList l;
  l.Add(P(1));
  l.Add(nullptr);  // nil items are not announced
  l.Add(P(2));
  l.Put(0, P(3));
  EXPECT_EQ(l.Extract(P(2)), P(2));
  EXPECT_EQ(l.Extract(P(2)), nullptr);
  l.Delete(0);
  EXPECT_EQ(l.Log, (Log{{1, lnAdded}, {2, lnAdded}, {1, lnDeleted}, {3, lnAdded}, {2, lnExtracted}, {3, lnDeleted}}));
}

TEST(TList, SortIsStableAndSurvivesInconsistentCompare) {
  TList l;
  // Low byte is the key, the rest the original position.
  for (intptr_t v : {0x103, 0x201, 0x302, 0x401, 0x500, 0x603}) l.Add(P(v));
  // Compares the low bytes only. 0x201 and 0x401 share key 1 and 0x103 and 0x603 share key 3, so
  // each pair must keep its original order.
  l.Sort([](void* a, void* b) { return static_cast<int>((V(a) & 0xFF) - (V(b) & 0xFF)); });
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{0x500, 0x201, 0x401, 0x302, 0x103, 0x603}));

  TList big;
  for (int i = 0; i < 1000; ++i) big.Add(P(i));
  int calls = 0;
  // The answers cycle through 0, 1 and -1 whatever the items are. std::sort has undefined
  // behaviour with such a comparison, so this holds the list to a sort that tolerates it.
  big.Sort([&](void*, void*) { return (++calls % 3) - 1; });  // answers at random
  std::vector<intptr_t> v = Values(big);
  // The resulting order is arbitrary, so the values are sorted properly before checking that 0 to
  // 999 each appear once.
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[static_cast<size_t>(i)], i);  // same items, nothing lost
}

TEST(TThreadList, DuplicatesAndLocking) {
  TThreadList l;
  l.Add(P(1));
  l.Add(P(1));  // dupIgnore
  EXPECT_EQ(l.LockList()->Count(), 1);
  l.UnlockList();
  l.Duplicates = dupError;
  l.Add(P(0x1F));
  // The 0 after the dollar sign is literal text in the message, so 0x1F reads $01F.
  EXPECT_EQ(ListErrorOf([&] { l.Add(P(0x1F)); }), "List does not allow duplicates ($01F)");
  l.Duplicates = dupAccept;
  // Drops the two earlier items so that the final count comes from the threads alone.
  l.Clear();

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&l, t] {
      // Each thread adds its own range, together 1 to 4000; the + 1 keeps null out. An unlocked
      // insertion could lose items or corrupt the vector.
      for (int i = 0; i < 1000; ++i) l.Add(P(t * 1000 + i + 1));
    });
  for (auto& th : threads) th.join();
  TList* list = l.LockList();
  EXPECT_EQ(list->Count(), 4000);
  l.UnlockList();
}

}  // namespace
