#include "engine/storage/page_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/btree_test_support.h"
#include "engine/storage/page.h"
#include "engine/storage/sorted_page_list.h"
#include "engine/foundation/memory_manager.h"

namespace {

// Pages of 24 data bytes, MaxCached of them cached.
struct TFakePageManager : btree_test::TMapPageManager {
  explicit TFakePageManager(Integer MaxCached) : TMapPageManager(24, MaxCached) {}
};

constexpr Cardinal A = 1, B = 2;

using foundation_test::CodeOf;

class PageManagerTest : public ::testing::Test {
 protected:
  // Commits pages 0..3 of type 10 whose first data byte is 100 + number.
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      TABSPage* p = pm.AddPage(A, 10);
      p->GetPageData()[0] = static_cast<Byte>(100 + i);
      pm.PutPage(p);
    }
    pm.Commit(A);
    pm.Written.clear();
  }
  Byte Value(Cardinal Session, Integer PageNo) {
    TABSPage* p = pm.GetPage(Session, PageNo, 10);
    Byte v = p->GetPageData()[0];
    pm.PutPage(p);
    return v;
  }
  void Change(Cardinal Session, Integer PageNo, Byte V) {
    TABSPage* p = pm.GetPage(Session, PageNo, 10);
    p->GetPageData()[0] = V;
    p->IsDirty = true;
    pm.PutPage(p);
  }
  TFakePageManager pm{100};
};

TEST_F(PageManagerTest, ChangesStayPrivateUntilCommitAndRollbackDropsThem) {
  struct Case {
    const char* name;
    bool commit;          // else roll back
    bool otherReadsFirst;  // B caches the old version while A's change is pending
  };
  for (Case c : {Case{"commit", true, false}, Case{"commit, B read meanwhile", true, true},
                 Case{"rollback", false, false}, Case{"rollback, B read meanwhile", false, true}}) {
    SCOPED_TRACE(c.name);
    Byte before = Value(A, 1);
    Change(A, 1, before + 1);
    EXPECT_EQ(Value(A, 1), before + 1);
    if (c.otherReadsFirst) {
      EXPECT_EQ(Value(B, 1), before);
    }
    if (c.commit) {
      pm.Commit(A);
      EXPECT_EQ(pm.Written, std::vector<Integer>{1});
      EXPECT_EQ(Value(B, 1), before + 1);  // never the stale cached copy
      EXPECT_EQ(Value(A, 1), before + 1);
    } else {
      pm.Rollback(A);
      EXPECT_TRUE(pm.Written.empty());
      EXPECT_EQ(Value(A, 1), before);
      EXPECT_EQ(Value(B, 1), before);
    }
    pm.Written.clear();
  }
}

TEST_F(PageManagerTest, ACommittedPageReplacesACopyAnotherSessionStillUses) {
  Change(A, 2, 7);
  TABSPage* stale = pm.GetPage(B, 2, 10);  // read from storage: the old version
  EXPECT_EQ(stale->GetPageData()[0], 102);
  pm.Commit(A);
  TABSPage* fresh = pm.GetPage(A, 2, 10);
  EXPECT_NE(fresh, stale);
  EXPECT_EQ(fresh->GetPageData()[0], 7);
  pm.PutPage(fresh);
  pm.PutPage(stale);  // the superseded copy goes
  EXPECT_EQ(Value(B, 2), 7);
  EXPECT_FALSE(pm.HasChanges(B));
}

TEST_F(PageManagerTest, APageInUseBelongsToItsSession) {
  TABSPage* p = pm.GetPage(A, 0, 10);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(B, 0, 10); }), 20090);
  TABSPage* again = pm.GetPage(A, 0, 10);  // the same session may take it twice
  EXPECT_EQ(again, p);
  pm.PutPage(again);
  pm.PutPage(p);
  EXPECT_EQ(Value(B, 0), 100);
  EXPECT_EQ(CodeOf([&] { pm.GetPage(InvalidSessionID, 0, 10); }), 20186);
}

TEST_F(PageManagerTest, CommitRefusesHeldPagesAndWritesNothing) {
  Change(A, 0, 1);
  TABSPage* held = pm.GetPage(A, 3, 10);
  EXPECT_EQ(CodeOf([&] { pm.Commit(A); }), 20152);
  EXPECT_TRUE(pm.Written.empty());
  pm.PutPage(held);
  TABSPage* dirtyHeld = pm.GetPage(A, 0, 10);  // from A's dirty list
  EXPECT_EQ(CodeOf([&] { pm.Commit(A); }), 20086);
  EXPECT_EQ(CodeOf([&] { pm.Rollback(A); }), 20088);
  pm.PutPage(dirtyHeld);
  pm.Commit(A);
  EXPECT_EQ(pm.Written, std::vector<Integer>{0});
}

TEST_F(PageManagerTest, AddedAndRemovedPagesAtCommitAndRollback) {
  TABSPage* added = pm.AddPage(A, 10);
  Integer addedNo = added->PageNo;
  EXPECT_EQ(addedNo, 4);
  EXPECT_TRUE(added->IsDirty);
  EXPECT_EQ(added->UseCount, 1);
  pm.PutPage(added);
  pm.RemovePage(A, 1);
  pm.Rollback(A);
  EXPECT_EQ(pm.Removed, std::vector<Integer>{addedNo});  // the number goes back
  EXPECT_TRUE(pm.Used.count(1));                           // the removal is forgotten
  EXPECT_FALSE(pm.HasChanges(A));

  pm.RemovePage(A, 1);
  Change(A, 1, 9);  // a change to a page that goes anyway
  pm.Commit(A);
  EXPECT_EQ(pm.Removed, (std::vector<Integer>{addedNo, 1}));
  EXPECT_TRUE(pm.Written.empty());
  EXPECT_FALSE(pm.IsCached(1));
}

TEST_F(PageManagerTest, PageTypeCheckOnRead) {
  TFakePageManager reader(100);  // nothing cached: every page is read
  reader.Stored = pm.Stored;
  EXPECT_EQ(CodeOf([&] { reader.GetPage(B, 3, 12); }), 20153);
  TABSPage* p = reader.GetPage(B, 3, AnyPageType);
  EXPECT_EQ(p->GetPageType(), 10);
  reader.PutPage(p);
  TABSPage* q = reader.GetPage(B, 2, AnyPageType);
  EXPECT_EQ(q->GetPageType(), 10);
  reader.PutPage(q);
}

TEST_F(PageManagerTest, NothingToCommitWritesNothing) {
  pm.Commit(B);
  pm.Rollback(B);
  EXPECT_TRUE(pm.Written.empty());
  EXPECT_FALSE(pm.HasChanges(B));
}

// A writer keeps only a page of its own session's changes between calls,
// gets it back only for that session and page, and loses it at the end of
// the transaction; every use it took is given back, so the commit finds no
// page still taken.
TEST_F(PageManagerTest, AHeldPageIsTheSessionsOwnChangeUntilTheTransactionEnds) {
  struct Case {
    const char* name;
    bool changedBefore;  // a change given back once: the page is in A's dirty list
    bool commit;
  };
  for (const Case& c : {Case{"clean page, commit", false, true}, Case{"changed page, commit", true, true},
                        Case{"changed page, rollback", true, false}}) {
    SCOPED_TRACE(c.name);
    TABSPagePin pin;
    if (c.changedBefore) Change(A, 1, 50);
    TABSPage* p = pm.GetPage(A, 1, 10);
    pm.PutHeld(pin, p, A, true);
    TABSPage* held = pm.TakeHeld(pin, A, 1);
    EXPECT_EQ(held != nullptr, c.changedBefore);
    if (held != nullptr) {
      EXPECT_EQ(held, p);
      EXPECT_EQ(pm.TakeHeld(pin, A, 2), nullptr);
      EXPECT_EQ(pm.TakeHeld(pin, B, 1), nullptr);
      // A change of its own page lets no pin go.
      pm.WillChange(held);
      held->GetPageData()[0] = 51;
      held->IsDirty = true;
      pm.PutHeld(pin, held, A, true);
      TABSPage* again = pm.TakeHeld(pin, A, 1);
      ASSERT_EQ(again, p);
      EXPECT_EQ(again->GetPageData()[0], 51);
      pm.PutHeld(pin, again, A, true);
      // Another session sees the stored page meanwhile.
      EXPECT_EQ(Value(B, 1), 101);
    }
    if (c.commit) {
      pm.Commit(A);
    } else {
      pm.Rollback(A);
    }
    EXPECT_FALSE(pin.IsHeld());
    EXPECT_EQ(pm.TakeHeld(pin, A, 1), nullptr);
    EXPECT_EQ(Value(B, 1), c.changedBefore && c.commit ? 51 : 101);
    if (c.changedBefore && c.commit) {
      Change(A, 1, 101);
      pm.Commit(A);
    }
  }
}

TEST(PageCacheTest, TheCacheNeverExceedsItsLimitEvenWithAPinnedOldPage) {
  TFakePageManager pm(3);
  for (int i = 0; i < 10; ++i) pm.PutPage(pm.AddPage(A, 10));
  pm.Commit(A);  // pages beyond the limit are freed, not cached
  EXPECT_LE(pm.GetCachedPageCount(), 3);
  TABSPage* pinned = pm.GetPage(B, 0, 10);  // held through the whole scan
  for (int round = 0; round < 2; ++round)
    for (Integer n = 1; n < 10; ++n) {
      TABSPage* p = pm.GetPage(B, n, 10);
      EXPECT_LE(pm.GetCachedPageCount(), 3);
      pm.PutPage(p);
      EXPECT_LE(pm.GetCachedPageCount(), 3);
    }
  EXPECT_TRUE(pm.IsCached(0));  // the page in use stays
  pm.PutPage(pinned);
  // The most recently used pages stay: reading page 9 again costs no read.
  Integer reads = pm.Reads;
  pm.PutPage(pm.GetPage(B, 9, 10));
  EXPECT_EQ(pm.Reads, reads);
}

// A read into the page object an eviction freed starts from a new page's
// bytes: a page that cannot be read shows nothing of the evicted one.
TEST(PageCacheTest, APageReadAfterAnEvictionHoldsNothingOfTheEvictedPage) {
  TFakePageManager pm(1);
  TABSPage* p = pm.AddPage(A, 10);
  std::memset(p->GetPageData(), 0xAB, pm.PageDataSize);
  pm.PutPage(p);
  pm.Commit(A);
  pm.PutPage(pm.GetPage(B, 0, 10));
  ASSERT_TRUE(pm.IsCached(0));
  TABSPage* absent = pm.GetPage(B, 7, AnyPageType);  // evicts page 0; not stored
  EXPECT_FALSE(pm.IsCached(0));
  EXPECT_EQ(std::memcmp(absent->PageBuffer, "ABSP", 4), 0);
  EXPECT_EQ(absent->GetWriteCounter(), 0u);
  EXPECT_EQ(absent->GetPageType(), 0);
  EXPECT_EQ(absent->GetNextPageNo(), -1);
  EXPECT_FALSE(absent->IsDirty);
  EXPECT_EQ(absent->UseCount, 1);
  EXPECT_EQ(std::count(absent->GetPageData(), absent->GetPageData() + pm.PageDataSize, Byte{0}), pm.PageDataSize);
  pm.PutPage(absent);
  // Page 0 is read again whole.
  TABSPage* again = pm.GetPage(B, 0, 10);
  EXPECT_EQ(again->GetPageData()[pm.PageDataSize - 1], 0xAB);
  pm.PutPage(again);
}

// A walk over a table larger than the cache passes through the cold end of
// the cache: the pages other work keeps using and the part of the table
// that was cached before stay however often the walk comes, and the pages
// the walk read last are the ones it gives up.
TEST(PageCacheTest, AWalkLargerThanTheCacheKeepsWhatOtherWorkUses) {
  TFakePageManager pm(6);
  for (int i = 0; i < 12; ++i) pm.PutPage(pm.AddPage(A, 10));
  pm.Commit(A);  // pages 0..5 cached
  const auto use = [&](Integer n) { pm.PutPage(pm.GetPage(B, n, 10)); };
  use(0);
  use(1);
  for (int walk = 0; walk < 3; ++walk) {
    SCOPED_TRACE(walk);
    const Integer reads = pm.Reads;
    for (Integer n = 4; n < 12; ++n) pm.PutScannedPage(pm.GetPage(B, n, 10));
    EXPECT_EQ(pm.Reads - reads, 6);  // 6..11; 4 and 5 were cached
    EXPECT_LE(pm.GetCachedPageCount(), 6);
    for (Integer n : {0, 1, 3, 4, 5}) EXPECT_TRUE(pm.IsCached(n)) << n;
  }
  // A page the walk read that other work takes is kept like theirs.
  use(11);
  pm.PutScannedPage(pm.GetPage(B, 6, 10));
  EXPECT_TRUE(pm.IsCached(11));
  EXPECT_FALSE(pm.IsCached(3));  // the one page the full cache gave up
}

// Pages nothing takes while walks go over the stored pages several times
// (what a load or a search left in the cache) give way to a table walked
// again and again: the walks then read only what the whole cache cannot
// hold, while the page other work takes between walks stays.
TEST(PageCacheTest, PagesLeftUnusedGiveWayToATableWalkedAgain) {
  TFakePageManager pm(6);
  for (int i = 0; i < 14; ++i) pm.PutPage(pm.AddPage(A, 10));
  pm.Commit(A);
  const auto use = [&](Integer n) { pm.PutPage(pm.GetPage(B, n, 10)); };
  for (Integer n : {0, 1, 2}) use(n);
  std::vector<Integer> reads;
  for (int walk = 0; walk < 30; ++walk) {
    use(2);
    const Integer before = pm.Reads;
    for (Integer n = 4; n < 12; ++n) pm.PutScannedPage(pm.GetPage(B, n, 10));
    reads.push_back(pm.Reads - before);
    EXPECT_LE(pm.GetCachedPageCount(), 6);
    EXPECT_TRUE(pm.IsCached(2)) << walk;
  }
  // Eight pages through six places, one of them the page the walk passes
  // through and one the page other work keeps: four stay, four are read.
  for (int walk = 20; walk < 30; ++walk) EXPECT_EQ(reads[walk], 4) << walk;
  EXPECT_FALSE(pm.IsCached(0));
  EXPECT_FALSE(pm.IsCached(1));
}

TEST(PageCacheTest, CacheSizeFollowsAvailableMemory) {
  struct Case {
    Integer limit;
    Integer expected;
  };
  for (Case c : {Case{5 * 65536, 5}, Case{65535, 0}, Case{2000 * 65536, MinCachedPages},
                 Case{0x7FFFFFFF, MinCachedPages}}) {
    SCOPED_TRACE(c.limit);
    if (c.limit / 65536 > MemoryManager.GetAvailableMemory() / 65536) continue;  // a small machine
    MemoryManager.SetMemoryLimit(c.limit);
    TFakePageManager pm(-1);
    EXPECT_EQ(pm.MaxCachedPages, c.expected);
  }
  MemoryManager.SetMemoryLimit(0);
}

TEST(SortedPageListTest, DeleteAndCandidates) {
  TFakePageManager pm(10);
  TABSPage p5(&pm), p7(&pm), p9(&pm);
  p5.PageNo = 5;
  p7.PageNo = 7;
  p9.PageNo = 9;
  TABSSortedPageList list;
  EXPECT_EQ(CodeOf([&] { list.Delete(1); }), 20165);
  list.Insert(&p9);
  list.Delete(1234);  // one element goes whatever the key
  EXPECT_EQ(list.GetCount(), 0);
  list.Insert(&p9);
  list.Insert(&p5);
  list.Insert(&p7);
  EXPECT_EQ(list.GetKey(0), 5);
  EXPECT_EQ(list.GetKey(2), 9);
  EXPECT_EQ(CodeOf([&] { list.Delete(6); }), 20166);
  list.Touch(&p9);
  EXPECT_EQ(list.FirstCandidate(), &p5);
  EXPECT_EQ(list.NextCandidate(), &p7);
  EXPECT_EQ(list.NextCandidate(), &p9);
  EXPECT_EQ(list.NextCandidate(), nullptr);
  TABSPage absent(&pm);
  absent.PageNo = 1;
  EXPECT_EQ(CodeOf([&] { list.Touch(&absent); }), 20167);
}

// Random adds, removals and touches against a model: page-number order,
// positions, lookups and the walk from the oldest use to the newest; the
// numbers spread over one byte up to all four, so that the order is made
// from every byte of them.
void CheckListAgainstModel(Integer Spread) {
  TFakePageManager pm(10);
  std::vector<std::unique_ptr<TABSPage>> pages;
  for (Integer n = 0; n < 60; ++n) {
    pages.push_back(std::make_unique<TABSPage>(&pm));
    pages.back()->PageNo = n * 7 % 60 * Spread;  // numbers not in creation order
  }
  TABSSortedPageList list;
  std::map<Integer, Int64> model;  // page number -> last use
  Int64 clock = 0;
  std::mt19937 rng(5);
  for (int step = 0; step < 4000; ++step) {
    TABSPage* p = pages[rng() % pages.size()].get();
    const bool held = model.count(p->PageNo) != 0;
    switch (rng() % 3) {
      case 0:
        if (!held) {
          list.Insert(p);
          model[p->PageNo] = ++clock;
        }
        break;
      case 1:
        if (held && model.size() > 1) {
          list.Delete(p->PageNo);
          model.erase(p->PageNo);
        }
        break;
      default:
        if (held) {
          list.Touch(p);
          model[p->PageNo] = ++clock;
        }
    }
    ASSERT_EQ(list.GetCount(), static_cast<Integer>(model.size()));
    Integer i = 0;
    for (const auto& [no, use] : model) {
      ASSERT_EQ(list.GetKey(i), no) << step;
      ASSERT_EQ(list.GetPage(i)->PageNo, no);
      ASSERT_EQ(list.IndexOf(no), i);
      ++i;
    }
    ASSERT_EQ(list.Find(p->PageNo) != nullptr, model.count(p->PageNo) != 0);
    std::vector<std::pair<Int64, Integer>> byUse;
    for (const auto& [no, use] : model) byUse.emplace_back(use, no);
    std::sort(byUse.begin(), byUse.end());
    TABSPage* c = list.FirstCandidate();
    for (const auto& [use, no] : byUse) {
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(c->PageNo, no) << step;
      c = list.NextCandidate();
    }
    ASSERT_EQ(c, nullptr);
  }
}

TEST(SortedPageListTest, MatchesAModelOfOrderAndUse) {
  for (Integer spread : {1, 257, 65537, 16777259}) {
    SCOPED_TRACE(spread);
    CheckListAgainstModel(spread);
  }
}

TEST(PageTest, ResizeKeepsThePageAndRefusesShrinking) {
  TFakePageManager pm(10);
  TABSPage page(&pm);
  EXPECT_EQ(CodeOf([&] { page.Resize(100); }), 20038);
  page.AllocBuffer();
  EXPECT_EQ(std::memcmp(page.PageBuffer, "ABSP", 4), 0);
  EXPECT_EQ(page.GetNextPageNo(), -1);
  EXPECT_EQ(page.GetOwnerId(), -1);
  page.GetPageData()[3] = 42;
  EXPECT_EQ(CodeOf([&] { page.Resize(63); }), 20039);
  page.Resize(200);
  EXPECT_EQ(page.GetPageData()[3], 42);
  EXPECT_EQ(std::memcmp(page.PageBuffer, "ABSP", 4), 0);
}

}  // namespace
