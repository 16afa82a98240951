#include "engine/storage/btree_page_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/btree_test_support.h"

namespace {

using foundation_test::CodeOf;

constexpr Cardinal S = 1;

class PageIndexTest : public ::testing::Test {
 protected:
  // 110 data bytes: fifteen leaf entries per index page.
  btree_test::TMapPageManager Manager;
  TABSBTreeRecordPageIndex Records{Manager};
  TABSBTreeBlobPageIndex Blobs{Manager};
};

TEST_F(PageIndexTest, WithoutRootEveryOperationRaises) {
  Integer page = 0, index = 0;
  EXPECT_EQ(CodeOf([&] { Records.AddUsage(S, 1, 5); }), 20118);
  EXPECT_EQ(CodeOf([&] { Records.RemoveUsage(S, 1, 5); }), 20110);
  EXPECT_EQ(CodeOf([&] { Records.FirstPage(S, page); }), 20115);
  EXPECT_EQ(CodeOf([&] { Records.NextPage(S, 5, page); }), 20116);
  EXPECT_EQ(CodeOf([&] { Records.LocateRecNo(S, 0, page, index); }), 20117);
}

TEST_F(PageIndexTest, UsageFollowsAddAndRemoveAndAnEmptiedPageLeavesTheIndex) {
  Records.RecordsPerPage = 3;
  Records.Create(S);
  Records.AddUsage(S, 1, 40);
  Records.AddUsage(S, 1, 40);
  EXPECT_EQ(Records.GetUsage(S, 40), 2);
  Records.AddUsage(S, 1, 40);
  EXPECT_EQ(CodeOf([&] { Records.AddUsage(S, 1, 40); }), 20106);  // three slots, all used
  EXPECT_EQ(Records.GetUsage(S, 40), 3);
  for (int i = 0; i < 3; ++i) Records.RemoveUsage(S, 1, 40);
  EXPECT_EQ(Records.GetUsage(S, 40), -1);  // the entry went with the last record
  Integer page;
  EXPECT_FALSE(Records.FirstPage(S, page));
  EXPECT_EQ(CodeOf([&] { Records.RemoveUsage(S, 1, 40); }), 20111);
  Records.AddUsage(S, 1, 40);  // a new entry
  EXPECT_EQ(Records.GetUsage(S, 40), 1);
  EXPECT_EQ(CodeOf([&] { Records.RemoveUsage(S, 2, 40); }), 20112);  // more than is used
  EXPECT_EQ(Records.GetUsage(S, 40), 1);
}

TEST_F(PageIndexTest, BlobRoomIsBelowPageDataSizeLessTwo) {
  Blobs.Create(S);
  Blobs.AddUsage(S, 50, 7);
  EXPECT_TRUE(Blobs.HasRoom(50, 57));   // 107 < 108
  EXPECT_FALSE(Blobs.HasRoom(50, 58));  // 108 is not
  EXPECT_EQ(CodeOf([&] { Blobs.AddUsage(S, 58, 7); }), 20106);
  Blobs.AddUsage(S, 57, 7);
  EXPECT_EQ(Blobs.GetUsage(S, 7), 107);
  Integer page;
  EXPECT_FALSE(Blobs.FindPageWithRoom(S, 1, page));
}

// The index remembers where it last found room; a fresh index over the
// same tree, which remembers nothing, must give the same answer after any
// mix of searches, additions (onto the page found or a new one) and
// removals, with the room asked for changing as BLOBs do, on small and on
// large index pages.
TEST_F(PageIndexTest, RememberedRoomNeverChangesTheAnswer) {
  std::mt19937 rng(11);
  // Removals drop what the index remembers; loads that only add, onto new
  // pages numbered in order or taken anywhere from free space, keep it.
  struct TCase {
    unsigned RemoveOneIn;
    bool NewPagesAnywhere;
  };
  for (const TCase c : {TCase{4, false}, TCase{0, false}, TCase{0, true}, TCase{50, true}}) {
    SCOPED_TRACE(testing::Message() << c.RemoveOneIn << " " << c.NewPagesAnywhere);
    auto run = [&](TABSBTreePageIndex& Index, TABSBTreePageIndex& Fresh, auto NeededOf) {
      std::map<Integer, Integer> used;  // page -> usage
      Integer nextPage = 1;
      for (int step = 0; step < 3000; ++step) {
        const Integer needed = NeededOf();
        Integer page = -1, expected = -1;
        // The fresh index reads the leaves: a count still waiting goes there.
        Index.WritePendingUsage();
        Fresh.SetRoot(Index.GetRoot());
        const bool found = Index.FindPageWithRoom(S, needed, page);
        ASSERT_EQ(found, Fresh.FindPageWithRoom(S, needed, expected)) << step;
        if (found) {
          ASSERT_EQ(page, expected) << step;
        }
        if (c.RemoveOneIn == 0 || rng() % c.RemoveOneIn != 0 || used.empty()) {
          if (!found) {
            page = nextPage += 1 + static_cast<Integer>(rng() % 3);
            if (c.NewPagesAnywhere)
              do page = 1 + static_cast<Integer>(rng() % 100000);
              while (used.count(page) != 0);
          }
          Index.AddUsage(S, needed, page);
          used[page] += needed;
        } else {
          auto it = std::next(used.begin(), static_cast<long>(rng() % used.size()));
          const Integer amount = 1 + static_cast<Integer>(rng() % static_cast<unsigned>(it->second));
          Index.RemoveUsage(S, amount, it->first);
          if ((it->second -= amount) == 0) used.erase(it);
        }
      }
    };
    Records.RecordsPerPage = 4;
    Records.Create(S);
    TABSBTreeRecordPageIndex freshRecords{Manager};
    freshRecords.RecordsPerPage = 4;
    run(Records, freshRecords, [] { return 1; });
    Blobs.Create(S);
    TABSBTreeBlobPageIndex freshBlobs{Manager};
    run(Blobs, freshBlobs, [&] { return 1 + static_cast<Integer>(rng() % 40); });
    // Leaves of some 160 pages, which a search passes in runs.
    btree_test::TMapPageManager large(1000);
    TABSBTreeBlobPageIndex largeBlobs{large}, freshLarge{large};
    largeBlobs.Create(S);
    run(largeBlobs, freshLarge, [&] { return 1 + static_cast<Integer>(rng() % (rng() % 4 == 0 ? 600 : 60)); });
  }
}

// Pages in page-number order, numbering across pages, against a map.
TEST_F(PageIndexTest, NavigationAndRecordNumbersMatchAModel) {
  Records.RecordsPerPage = 20;
  Records.Create(S);
  std::map<Integer, Integer> model;
  std::mt19937 rng(3);
  for (int step = 0; step < 1500; ++step) {
    Integer page = static_cast<Integer>(rng() % 200) * 3 + 2;
    bool add = model.count(page) == 0 || (rng() % 2 == 0 && model[page] < 20);
    if (add) {
      Records.AddUsage(S, 1, page);
      ++model[page];
    } else {
      Records.RemoveUsage(S, 1, page);
      if (--model[page] == 0) model.erase(page);
    }
  }
  ASSERT_FALSE(model.empty());
  Integer page = -1, next = -1;
  ASSERT_TRUE(Records.FirstPage(S, page));
  EXPECT_EQ(page, model.begin()->first);
  ASSERT_TRUE(Records.LastPage(S, page));
  EXPECT_EQ(page, model.rbegin()->first);
  Integer recNo = 0;
  for (auto it = model.begin(); it != model.end(); ++it) {
    auto after = std::next(it);
    bool hasNext = Records.NextPage(S, it->first, next);
    ASSERT_EQ(hasNext, after != model.end());
    if (hasNext) {
      EXPECT_EQ(next, after->first);
      Integer prior;
      ASSERT_TRUE(Records.PriorPage(S, next, prior));
      EXPECT_EQ(prior, it->first);
    }
    EXPECT_EQ(Records.RecNoOf(S, it->first, 1), recNo + 1);
    Integer at, index;
    Records.LocateRecNo(S, recNo + it->second - 1, at, index);
    EXPECT_EQ(at, it->first);
    EXPECT_EQ(index, it->second - 1);
    recNo += it->second;
  }
  Integer at, index;
  EXPECT_EQ(CodeOf([&] { Records.LocateRecNo(S, recNo, at, index); }), 20113);
  EXPECT_EQ(CodeOf([&] { Records.NextPage(S, 1, next); }), 20104);
  EXPECT_EQ(CodeOf([&] { Records.PriorPage(S, 1, next); }), 20105);
  EXPECT_EQ(CodeOf([&] { Records.RecNoOf(S, 1, 0); }), 20114);
}

// Only the pages of the last and of the first leaf page are looked at.
TEST_F(PageIndexTest, FindPageWithRoomLooksAtTheLastAndFirstLeafOnly) {
  Records.RecordsPerPage = 1;
  Records.Create(S);
  for (Integer page = 0; page < 100; ++page) Records.AddUsage(S, 1, page);
  Integer found;
  EXPECT_FALSE(Records.FindPageWithRoom(S, 1, found));
  Records.RemoveUsage(S, 1, 50);  // a middle page gets room... and leaves the index
  Records.RecordsPerPage = 2;     // now every page has room; the last one is found first
  ASSERT_TRUE(Records.FindPageWithRoom(S, 1, found));
  EXPECT_EQ(found, 99);
  // Fill the pages of the last leaf: the first leaf's pages come next.
  Integer last;
  ASSERT_TRUE(Records.LastPage(S, last));
  for (Integer page = last;;) {
    Records.AddUsage(S, 1, page);
    Integer prior;
    ASSERT_TRUE(Records.PriorPage(S, page, prior));
    page = prior;
    if (!Records.FindPageWithRoom(S, 1, found) || found != page) break;
  }
  ASSERT_TRUE(Records.FindPageWithRoom(S, 1, found));
  EXPECT_EQ(found, 0);
  // A page in the middle with room while the first and last leaves are full
  // is not found.
  for (Integer page = 0; page < 30; ++page)
    if (Records.GetUsage(S, page) == 1) Records.AddUsage(S, 1, page);
  bool any = Records.FindPageWithRoom(S, 1, found);
  EXPECT_FALSE(any && found < 30);
  EXPECT_EQ(Records.GetUsage(S, 60), 1);  // room that is not looked at
}

// Counts raised on the page a search found wait in memory; whatever ends
// the transaction, the leaves it stores (read by an index that remembers
// nothing) hold what was committed, and the index goes on from there.
TEST(PageIndexWaitingCounts, ReachTheCommitAndNoRollbackKeepsThem) {
  constexpr Cardinal Other = 2;
  using TIndex = std::unique_ptr<TABSBTreeBlobPageIndex>;
  struct TCase {
    const char* Name;
    std::function<void(btree_test::TMapPageManager&, TIndex&)> End;
    Integer Stored;  // page 5's count once the transaction ended
  };
  const auto otherSession = [](btree_test::TMapPageManager& M, bool Commit) {
    M.PutPage(M.AddPage(Other, 1));
    if (Commit)
      M.Commit(Other);
    else
      M.Rollback(Other);
    M.Commit(S);
  };
  const TCase cases[] = {
      {"commit", [](auto& M, auto&) { M.Commit(S); }, 40},
      {"rollback", [](auto& M, auto&) { M.Rollback(S); }, 10},
      {"another session commits first", [&](auto& M, auto&) { otherSession(M, true); }, 40},
      {"another session rolls back first", [&](auto& M, auto&) { otherSession(M, false); }, 40},
      {"the index object goes, then commit",
       [](auto& M, auto& Index) {
         const Integer root = Index->GetRoot();
         Index = std::make_unique<TABSBTreeBlobPageIndex>(M);
         Index->SetRoot(root);
         M.Commit(S);
       },
       40},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    btree_test::TMapPageManager manager;
    TIndex blobs = std::make_unique<TABSBTreeBlobPageIndex>(manager);
    blobs->Create(S);
    blobs->AddUsage(S, 10, 5);
    manager.Commit(S);
    Integer found = -1;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(blobs->FindPageWithRoom(S, 10, found));
      ASSERT_EQ(found, 5);
      blobs->AddUsage(S, 10, 5);
    }
    c.End(manager, blobs);
    TABSBTreeBlobPageIndex fresh{manager};
    fresh.SetRoot(blobs->GetRoot());
    EXPECT_EQ(fresh.GetUsage(S, 5), c.Stored);
    // The index goes on from the stored count.
    ASSERT_TRUE(blobs->FindPageWithRoom(S, 10, found));
    blobs->AddUsage(S, 10, 5);
    manager.Commit(S);
    EXPECT_EQ(fresh.GetUsage(S, 5), c.Stored + 10);
  }
}

TEST_F(PageIndexTest, EmptyAndDrop) {
  Records.RecordsPerPage = 5;
  Records.Create(S);
  for (Integer page = 0; page < 60; ++page) Records.AddUsage(S, 1, page);
  Manager.Commit(S);
  Integer before = Manager.PageCount;
  EXPECT_GT(before, 3);
  Records.Empty(S);
  Manager.Commit(S);
  EXPECT_EQ(Manager.PageCount, 1);
  Integer page;
  EXPECT_FALSE(Records.FirstPage(S, page));
  Records.Drop(S);
  Manager.Commit(S);
  EXPECT_EQ(Manager.PageCount, 0);
  EXPECT_EQ(Records.GetRoot(), -1);
}

}  // namespace
