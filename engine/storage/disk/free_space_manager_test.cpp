#include "engine/storage/disk/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/page.h"
#include "platform/os/test_support.h"
#include "platform/rtl/random.h"

namespace {

using disk_test::CheckDatabaseFile;
using disk_test::TFileFacts;
using os_test::TChild;
using os_test::TScratchDir;

using foundation_test::CodeOf;

class FreeSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRetryWaitLimit(TRetryWaitLimit{4500, 1});
    SetRandSeed(777);
  }
  void TearDown() override { SetRetryWaitLimit(std::nullopt); }
  void Create(Word PageSize, Word PagesPerExtent) {
    pm = std::make_unique<TABSDiskPageManager>();
    pm->CreateDatabaseFile(name, {}, PagesPerExtent, PageSize);
  }
  Integer Allocate() {
    TABSPage* p = pm->AddPage(SystemSessionID, ptTableRecord);
    Integer no = p->PageNo;
    pm->PutPage(p);
    pm->Commit(SystemSessionID);
    return no;
  }
  void Free(Integer PageNo) {
    pm->RemovePage(SystemSessionID, PageNo);
    pm->Commit(SystemSessionID);
  }
  // In memory where the system has it: the maps are under test here, and
  // every page given out on its own is a flushed change of the file.
  TScratchDir dir{"velto_fsm", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::string()};
  std::string name = dir / "fs.abs";
  std::unique_ptr<TABSDiskPageManager> pm;
};

TEST(MapPageNumbers, FollowTheSpans) {
  // PageSize 4096: PFSSpan 32448; with 8 pages per extent EAMSpan 129792.
  const Int64 pfs = 4056 * 8, eam = 4056 * 4 * 8;
  struct Case {
    Int64 page;
    bool map;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{32447, false}, Case{32448, true},
                 Case{32449, false}, Case{129792, true}, Case{129793, true}, Case{129794, false},
                 Case{64896, true}, Case{64897, false}}) {
    EXPECT_EQ(IsMapPageNumber(c.page, pfs, eam), c.map) << c.page;
  }
  // PFSSpan 16 and EAMSpan 24 (3 pages per extent): EAM 1 sits at 24, EAM 2
  // behind PFS 3 at 49.
  for (Case c : {Case{16, true}, Case{17, false}, Case{24, true}, Case{25, false}, Case{48, true},
                 Case{49, true}, Case{50, false}}) {
    EXPECT_EQ(IsMapPageNumber(c.page, 16, 24), c.map) << c.page;
  }
}

TEST_F(FreeSpaceTest, TheFirstAllocationMakesTheMapsAndReturnsPageTwo) {
  Create(4096, 8);
  EXPECT_EQ(Allocate(), 2);
  TFileFacts f = CheckDatabaseFile(name);
  EXPECT_EQ(f.Total, 6);
  EXPECT_EQ(f.LastUsed, 2);
  EXPECT_EQ(pm->GetPageCount(), 6);
  TABSDatabaseFreeSpaceManager* fsm = pm->GetFreeSpaceManager();
  EXPECT_EQ(fsm->PFSSpan, 32448);
  EXPECT_EQ(fsm->EAMSpan, 129792);
  EXPECT_TRUE(fsm->IsPageUsed(2));
  EXPECT_FALSE(fsm->IsPageUsed(3));
}

TEST_F(FreeSpaceTest, FreeingShrinksOnlyInWholeGrowthStepsAndRefusesMistakes) {
  Create(256, 4);
  std::vector<Integer> pages;
  for (int i = 0; i < 30; ++i) pages.push_back(Allocate());
  EXPECT_EQ(pages.front(), 2);
  TFileFacts before = CheckDatabaseFile(name);
  Free(pages[10]);  // in the middle: the size stays
  TFileFacts middle = CheckDatabaseFile(name);
  EXPECT_EQ(middle.Total, before.Total);
  EXPECT_EQ(CodeOf([&] { pm->GetFreeSpaceManager()->FreePage(pages[10]); }), 30427);
  EXPECT_EQ(Allocate(), pages[10]) << "a freed page is handed out again";
  for (int i = 29; i >= 0; --i) {
    Free(pages[i]);
    TFileFacts f = CheckDatabaseFile(name);
    Integer step = std::max<Integer>(static_cast<Integer>(f.Total) / 10, 4);
    EXPECT_LT(f.Total - 1 - f.LastUsed, std::max<Integer>(step, 6)) << "tail left after freeing " << pages[i];
  }
  EXPECT_EQ(CodeOf([&] { pm->RemovePage(SystemSessionID, 0); }), 30434);
  EXPECT_EQ(CodeOf([&] { pm->RemovePage(SystemSessionID, 1); }), 30434);
  EXPECT_EQ(CodeOf([&] { pm->GetPage(1, 1, AnyPageType); }), 30434);
  EXPECT_EQ(CodeOf([&] { pm->GetFreeSpaceManager()->SetPageUsed(1000000, true); }), 30430);
  EXPECT_EQ(pm->DatabaseLockCount, 0) << "no failure keeps the lock";
  EXPECT_EQ(disk_test::ReadAll(name)[42], 2) << "State";
  EXPECT_EQ(Allocate(), 2);
  // Refused alike when the map page is in the cache (the free-space manager
  // just used it) and when it is not.
  ASSERT_TRUE(pm->IsCached(0) && pm->IsCached(1));
  for (Integer mapPage : {0, 1}) EXPECT_EQ(CodeOf([&] { pm->GetPage(1, mapPage, AnyPageType); }), 30434);
  const Integer spanStart = static_cast<Integer>(pm->GetFreeSpaceManager()->PFSSpan);
  ASSERT_FALSE(pm->IsCached(spanStart));
  EXPECT_EQ(CodeOf([&] { pm->GetPage(1, spanStart, AnyPageType); }), 30434);
  CheckDatabaseFile(name);
}

TEST_F(FreeSpaceTest, RandomWorkOnTinyPagesKeepsTheMapsExactAtEverySpanBoundary) {
  struct Geometry {
    Word pageSize, perExtent;
  };
  // Data sizes of 2 and 3 bytes make spans of 16/24 pages, so the file
  // crosses many map boundaries; growth and truncation land on them.
  for (Geometry g : {Geometry{42, 2}, Geometry{42, 3}, Geometry{43, 1}, Geometry{48, 5}, Geometry{42, 1}}) {
    SCOPED_TRACE(testing::Message() << g.pageSize << "/" << g.perExtent);
    Create(g.pageSize, g.perExtent);
    std::set<int64_t> live;
    std::vector<Integer> order;
    for (int step = 0; step < 400; ++step) {
      bool grow = live.size() < 8 || (step / 100) % 2 == 0 ? Random(10) < 7 : Random(10) < 3;
      if (grow || live.empty()) {
        Integer no = Allocate();
        EXPECT_FALSE(pm->GetFreeSpaceManager()->IsMapPage(no)) << no;
        EXPECT_TRUE(live.insert(no).second) << "page " << no << " handed out twice";
      } else {
        auto it = live.begin();
        std::advance(it, Random(static_cast<Integer>(live.size())));
        Free(static_cast<Integer>(*it));
        live.erase(it);
      }
      if (step % 7 == 0 || live.size() < 3) {
        TFileFacts f = CheckDatabaseFile(name);
        ASSERT_EQ(f.UsedPages, live) << "step " << step;
        ASSERT_EQ(f.State, 2);
      }
    }
    while (!live.empty()) {
      Free(static_cast<Integer>(*live.rbegin()));
      live.erase(std::prev(live.end()));
      ASSERT_EQ(CheckDatabaseFile(name).UsedPages, live);
    }
    pm.reset();
  }
}

// Freed pages far into the maps, behind long stretches of used pages, on
// and off every byte and word boundary of the map data: each is handed out
// again, the lowest first, before the file grows.
TEST_F(FreeSpaceTest, TheLowestFreePageComesFirstBehindLongFullStretches) {
  Create(512, 4);
  std::set<Integer> given;
  std::vector<TABSPage*> held;
  for (int i = 0; i < 1200; ++i) held.push_back(pm->AddPage(SystemSessionID, ptTableRecord));
  for (TABSPage* p : held) {
    given.insert(p->PageNo);
    pm->PutPage(p);
  }
  pm->Commit(SystemSessionID);
  const std::vector<Integer> freed = {1100, 1037, 515, 512, 127, 64, 63, 9};
  for (Integer no : freed) {
    ASSERT_TRUE(given.count(no)) << no;
    Free(no);
  }
  std::vector<Integer> expected(freed.rbegin(), freed.rend());
  for (Integer no : expected) EXPECT_EQ(Allocate(), no);
  EXPECT_GT(Allocate(), *given.rbegin());
  CheckDatabaseFile(name);
}

TEST_F(FreeSpaceTest, AFreedPageAmongManyFullMapBytesIsHandedOutAgain) {
  // 88 data bytes and two pages an extent: one PFS and one EAM page cover
  // the same 704 pages, so the search passes whole words of full map bytes
  // and ends in the bytes after the last whole word.
  Create(128, 2);
  TABSDatabaseFreeSpaceManager* fsm = pm->GetFreeSpaceManager();
  ASSERT_EQ(fsm->PFSSpan, 704);
  ASSERT_EQ(fsm->EAMSpan, 704);
  // The file stays within the first span (a search looks at the last
  // span's maps first), with free pages after the last used one.
  Integer last = -1;
  while (last < 660) last = Allocate();
  ASSERT_LE(pm->GetPageCount(), 704);
  // Pages before, on and after word boundaries of both maps' bytes.
  for (Integer page : {2, 9, 63, 64, 65, 127, 128, 300, 511, 512, 639, 640, 650, 655}) {
    SCOPED_TRACE(page);
    Free(page);
    EXPECT_EQ(Allocate(), page) << "the only free page below the end is the one freed";
  }
  CheckDatabaseFile(name);
}

TEST_F(FreeSpaceTest, TruncateFileCutsEveryFreePageAtTheEnd) {
  Create(42, 2);
  std::vector<Integer> pages;
  for (int i = 0; i < 40; ++i) pages.push_back(Allocate());
  for (int i = 39; i >= 5; --i) {
    pm->RemovePage(SystemSessionID, pages[i]);
  }
  pm->Commit(SystemSessionID);
  pm->TruncateFile();
  TFileFacts f = CheckDatabaseFile(name);
  EXPECT_EQ(f.Total, f.LastUsed + 1);
  EXPECT_EQ(f.LastUsed, pages[4]);
}

// A sole writer's allocations reach the file with its next commit only: a
// rolled-back one never does, and a truncation is written at once.
TEST_F(FreeSpaceTest, DeferredMapChangesReachTheFileOnlyWithACommit) {
  Create(42, 2);
  pm->SetDeferMapWrites(true);
  const TFileFacts empty = CheckDatabaseFile(name);
  TABSPage* p = pm->AddPage(SystemSessionID, ptTableRecord);
  pm->PutPage(p);
  EXPECT_EQ(CheckDatabaseFile(name).UsedPages, empty.UsedPages);
  EXPECT_EQ(CheckDatabaseFile(name).Total, empty.Total);
  pm->Rollback(SystemSessionID);
  std::vector<Integer> pages;
  for (int i = 0; i < 40; ++i) pages.push_back(Allocate());
  TFileFacts f = CheckDatabaseFile(name);
  EXPECT_EQ(f.UsedPages, std::set<int64_t>(pages.begin(), pages.end()));
  for (int i = 39; i >= 5; --i) pm->RemovePage(SystemSessionID, pages[i]);
  pm->Commit(SystemSessionID);
  pm->TruncateFile();
  f = CheckDatabaseFile(name);
  EXPECT_EQ(f.Total, f.LastUsed + 1);
  EXPECT_EQ(f.LastUsed, pages[4]);
  EXPECT_EQ(pm->GetPageCount(), f.Total);
}

// A sole writer's transaction is given pages past the stored ones and frees
// some or all of them before its commit: the file never grew to hold them,
// and their freed marks must not land past its page area (a file a few bytes
// longer than its pages is refused).
TEST_F(FreeSpaceTest, PagesGivenAndFreedInOneCommitLeaveNothingPastTheEnd) {
  struct Case {
    int added;
    bool keepLast;
  };
  for (Case c : {Case{1, false}, Case{6, false}, Case{6, true}}) {
    SCOPED_TRACE(std::to_string(c.added) + (c.keepLast ? " added, the last kept" : " added, all freed"));
    Create(42, 2);
    pm->SetDeferMapWrites(true);
    std::vector<Integer> kept;
    for (int i = 0; i < 5; ++i) kept.push_back(Allocate());
    const TFileFacts before = CheckDatabaseFile(name);
    // (The spare pages of the last growth first.)
    std::vector<Integer> added;
    for (int past = 0; past < c.added;) {
      TABSPage* p = pm->AddPage(SystemSessionID, ptTableRecord);
      added.push_back(p->PageNo);
      if (p->PageNo >= before.Total) ++past;
      pm->PutPage(p);
    }
    if (c.keepLast) {
      kept.push_back(added.back());
      added.pop_back();
    }
    for (Integer no : added) pm->RemovePage(SystemSessionID, no);
    pm->Commit(SystemSessionID);
    const TFileFacts after = CheckDatabaseFile(name);
    EXPECT_EQ(after.UsedPages, std::set<int64_t>(kept.begin(), kept.end()));
    if (!c.keepLast) {
      EXPECT_EQ(after.Total, before.Total);
    }
    EXPECT_EQ(pm->GetPageCount(), after.Total);
    pm.reset();
    std::filesystem::remove(name);
  }
}

// Two processes allocate and free pages of one file at the same time; a page
// is never held by both, and each kept page holds what its owner wrote.
TEST_F(FreeSpaceTest, TwoProcessesNeverGetTheSamePage) {
  {
    TABSDiskPageManager creator;
    creator.CreateDatabaseFile(name, {}, 2, 64);
  }
  auto work = [&](char who) {
    return [&, who](TChild& parent) {
      SetRandSeed(who);
      TABSDiskPageManager db;
      bool multiUser = true, repair = false, readOnly = false;
      db.OpenDatabaseFile(name, {}, multiUser, false, repair, readOnly);
      parent.Send('r');
      parent.Receive();  // start together
      std::vector<Integer> held;
      const Cardinal session = static_cast<Cardinal>(who);
      for (int i = 0; i < 150; ++i) {
        if (held.empty() || Random(10) < 6) {
          TABSPage* p = db.AddPage(session, ptTableRecord);
          std::snprintf(reinterpret_cast<char*>(p->GetPageData()), 16, "%c%05d", who, p->PageNo);
          held.push_back(p->PageNo);
          db.PutPage(p);
        } else {
          Integer k = Random(static_cast<Integer>(held.size()));
          db.RemovePage(session, held[k]);
          held.erase(held.begin() + k);
        }
        db.Commit(session);
      }
      std::ofstream out(dir / std::string(1, who));
      for (Integer no : held) out << no << "\n";
      return 0;
    };
  };
  TChild a(work('a')), b(work('b'));
  ASSERT_EQ(a.Receive(), 'r');
  ASSERT_EQ(b.Receive(), 'r');
  a.Send('g');
  b.Send('g');
  ASSERT_EQ(a.Wait(), 0);
  ASSERT_EQ(b.Wait(), 0);
  std::map<int64_t, char> owner;
  for (char who : {'a', 'b'}) {
    std::ifstream in(dir / std::string(1, who));
    for (int64_t no; in >> no;) EXPECT_TRUE(owner.emplace(no, who).second) << "page " << no << " held twice";
  }
  TFileFacts f = CheckDatabaseFile(name);
  EXPECT_EQ(f.State, 2);
  std::set<int64_t> kept;
  for (auto& [no, who] : owner) kept.insert(no);
  EXPECT_EQ(f.UsedPages, kept);
  std::vector<uint8_t> file = disk_test::ReadAll(name);
  for (auto& [no, who] : owner) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%c%05d", who, static_cast<int>(no));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&file[f.PageArea + no * 64 + 40]), 6), expected);
  }
}

}  // namespace
