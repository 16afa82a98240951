#include "engine/storage/disk/disk_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_memory_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/btree_test_support.h"

namespace {

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

using foundation_test::CodeOf;

constexpr Cardinal S = 1;

struct TPhysicalOrder {
  bool operator()(const TABSRecordID& a, const TABSRecordID& b) const {
    return TABSDiskRecordManager::CompareRecordIds(a, b) < 0;
  }
};

// A table of an integer and a 20-character string on 256-byte pages: 7
// records per page, so that workloads cross many pages.
class DiskRecordManagerTest : public ::testing::Test {
 protected:
  DiskRecordManagerTest() : Pages(216) {
    Pages.MaxCachedPages = 16;
    Defs.AddCreated()->SetDataType(aftInteger, 0);
    Defs.AddCreated()->SetDataType(aftString, 20);
    Defs.GetFieldDef(0)->Name = "ID";
    Defs.GetFieldDef(1)->Name = "NAME";
    Defs.CalculateOffsets();
    Manager = std::make_unique<TABSDiskRecordManager>(Pages, Defs, 77);
    Manager->SetUp();
    Manager->CreatePageIndex();
    Pages.Commit(SystemSessionID);
  }

  std::vector<Byte> Record(Integer Value) {
    std::vector<Byte> r(static_cast<size_t>(Defs.GetRecordBufferSize()), 0);
    StoreLE<Integer>(r.data() + Defs.GetFieldDef(0)->BufferOffset, Value);
    std::string text = "row " + std::to_string(Value);
    std::memcpy(r.data() + Defs.GetFieldDef(1)->BufferOffset, text.data(), text.size());
    return r;
  }
  Integer ValueOf(const std::vector<Byte>& r) { return LoadLE<Integer>(r.data() + Defs.GetFieldDef(0)->BufferOffset); }

  // Every record in physical order, walking forward or backward.
  std::vector<std::pair<TABSRecordID, Integer>> Walk(bool Forward) {
    std::vector<std::pair<TABSRecordID, Integer>> out;
    std::vector<Byte> buf(static_cast<size_t>(Defs.GetRecordBufferSize()));
    TABSDiskNavigation nav;
    nav.Direction = Forward ? 1 : 2;
    nav.First = Forward;
    nav.Last = !Forward;
    nav.Buffer = buf.data();
    for (Manager->GetRecord(S, nav); nav.Result == 0; Manager->GetRecord(S, nav)) {
      out.push_back({nav.RecordId, ValueOf(buf)});
      if (out.size() > 100000) break;
    }
    if (!Forward) std::reverse(out.begin(), out.end());
    return out;
  }

  btree_test::TMapPageManager Pages;
  TABSFieldDefs Defs;
  std::unique_ptr<TABSDiskRecordManager> Manager;
};

TEST_F(DiskRecordManagerTest, GeometryAndTooLargeRecords) {
  EXPECT_EQ(Manager->GetRecordSize(), 1 + 4 + 21);
  EXPECT_EQ(Manager->GetRecordsPerPage(), RecordsPerPageFor(216, 26));
  TABSFieldDefs big;
  big.AddCreated()->SetDataType(aftBytes, 215);
  big.GetFieldDef(0)->Name = "B";
  big.CalculateOffsets();
  TABSDiskRecordManager tooLarge(Pages, big, 1);
  EXPECT_EQ(CodeOf([&] { tooLarge.SetUp(); }), 20174);
}

TEST_F(DiskRecordManagerTest, EmptiedPageIsFreedAndFreeSlotsAreReusedFirst) {
  const Integer n = Manager->GetRecordsPerPage();
  std::vector<TABSRecordID> ids(static_cast<size_t>(3 * n));
  for (Integer i = 0; i < 3 * n; ++i) Manager->InsertRecord(S, Record(i).data(), ids[static_cast<size_t>(i)]);
  Pages.Commit(S);
  const Integer middle = ids[static_cast<size_t>(n)].PageNo;
  for (Integer i = n; i < 2 * n; ++i) EXPECT_TRUE(Manager->DeleteRecord(S, ids[static_cast<size_t>(i)]));
  EXPECT_FALSE(Manager->DeleteRecord(S, ids[static_cast<size_t>(n)]));
  Manager->DeleteRecord(S, ids[2]);
  Pages.Commit(S);
  EXPECT_FALSE(Pages.Used.count(middle)) << "the emptied page was freed";
  EXPECT_EQ(Manager->RecordCount, 2 * n - 1);
  TABSRecordID id;
  Manager->InsertRecord(S, Record(1000).data(), id);
  EXPECT_EQ(id, ids[2]) << "the free slot of a listed page before a new page";
  Manager->InsertRecord(S, Record(1001).data(), id);
  EXPECT_NE(id.PageNo, ids[0].PageNo);
  // Physical numbers follow page order; the new page may have reused the
  // freed page's number.
  EXPECT_EQ(Manager->GetRecNo(S, ids[2 * n]), id.PageNo < ids[2 * n].PageNo ? n + 2 : n + 1);
}

// A page the page index lists that is not one of the table's record pages
// holding the records the index counts is a damaged file: a walk reaching
// it stops with kRecordPageCorrupted rather than lose or repeat rows without a word. A
// record named on such a page is not read. Without validation (old files,
// the free-space flag) every listed page is taken as it is.
TEST_F(DiskRecordManagerTest, ListedPagesOfAnotherOwnerOrCountStopTheWalk) {
  const Integer n = Manager->GetRecordsPerPage();
  std::vector<TABSRecordID> ids(static_cast<size_t>(3 * n));
  for (Integer i = 0; i < 3 * n; ++i) Manager->InsertRecord(S, Record(i).data(), ids[static_cast<size_t>(i)]);
  Pages.Commit(S);
  const Integer middle = ids[static_cast<size_t>(n)].PageNo;
  std::vector<Byte> buf(static_cast<size_t>(Defs.GetRecordBufferSize()));
  struct {
    const char* Damage;
    std::function<void(TABSPage*)> Make;
  } cases[] = {
      {"another owner", [](TABSPage* P) { P->SetOwnerId(78); }},
      {"another type", [](TABSPage* P) { P->SetPageType(11); }},
      {"fewer records than the index counts", [](TABSPage* P) { P->GetPageData()[0] &= 0xFE; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Damage);
    TABSPage* p = Pages.GetPage(S, middle, AnyPageType);
    std::vector<Byte> sound(p->PageBuffer, p->PageBuffer + Pages.PageSize);
    c.Make(p);
    p->IsDirty = true;
    Pages.PutPage(p);
    EXPECT_EQ(CodeOf([&] { Walk(true); }), abs_error::kRecordPageCorrupted);
    EXPECT_EQ(CodeOf([&] { Walk(false); }), abs_error::kRecordPageCorrupted);
    Manager->SkipPageValidation = true;
    EXPECT_GE(Walk(true).size(), static_cast<size_t>(3 * n - 1));
    Manager->SkipPageValidation = false;
    p = Pages.GetPage(S, middle, AnyPageType);
    std::memcpy(p->PageBuffer, sound.data(), sound.size());
    p->IsDirty = true;
    Pages.PutPage(p);
  }
  TABSPage* p = Pages.GetPage(S, middle, RecordPageType);
  p->SetOwnerId(78);
  p->IsDirty = true;
  Pages.PutPage(p);
  EXPECT_FALSE(Manager->ReadRecord(S, ids[static_cast<size_t>(n)], buf.data()));
}

// Random inserts, updates and deletes against a model, committed or rolled
// back (the counters travel as the counters file would carry them), with
// both walks, record numbers and reads checked after every round.
TEST_F(DiskRecordManagerTest, RandomWorkloadMatchesAModelAcrossCommitAndRollback) {
  std::mt19937 rng(5);
  std::map<TABSRecordID, Integer, TPhysicalOrder> committed, live;
  TABSMemoryStream counters;
  Manager->SaveCounters(counters);
  Integer next = 0;
  for (int round = 0; round < 60; ++round) {
    live = committed;
    const int steps = static_cast<int>(rng() % 40);
    for (int step = 0; step < steps; ++step) {
      const unsigned what = rng() % 10;
      if (what < 5 || live.empty()) {
        TABSRecordID id;
        Manager->InsertRecord(S, Record(next).data(), id);
        ASSERT_FALSE(live.count(id));
        live[id] = next++;
      } else {
        auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
        if (what < 8) {
          ASSERT_TRUE(Manager->DeleteRecord(S, it->first));
          live.erase(it);
        } else {
          ASSERT_TRUE(Manager->UpdateRecord(S, Record(next).data(), it->first));
          it->second = next++;
        }
      }
    }
    if (rng() % 4 == 0) {
      Pages.Rollback(S);
      counters.Seek(Int64{0}, soBeginning);
      Manager->LoadCounters(counters);
    } else {
      Pages.Commit(S);
      committed = live;
      counters.SetSize(0);
      Manager->SaveCounters(counters);
    }
    ASSERT_EQ(Manager->RecordCount, static_cast<Int64>(committed.size()));
    std::vector<std::pair<TABSRecordID, Integer>> expected(committed.begin(), committed.end());
    ASSERT_EQ(Walk(true), expected) << "round " << round;
    ASSERT_EQ(Walk(false), expected) << "round " << round;
    Int64 recNo = 1;
    for (auto& [id, value] : committed) {
      ASSERT_EQ(Manager->GetRecNo(S, id), recNo);
      TABSRecordID found;
      Manager->SetRecNo(S, found, recNo);
      ASSERT_EQ(found, id);
      ++recNo;
    }
  }
  // Emptying frees every record page.
  Manager->Empty(S);
  Pages.Commit(S);
  EXPECT_TRUE(Walk(true).empty());
  Integer page;
  EXPECT_FALSE(Manager->GetPageIndex().FirstPage(S, page));
  EXPECT_EQ(Pages.Used.size(), 1u) << "only the index root is left";
}

TEST_F(DiskRecordManagerTest, NavigationFromADeletedRecordAndAnEmptiedPage) {
  const Integer n = Manager->GetRecordsPerPage();
  std::vector<TABSRecordID> ids(static_cast<size_t>(2 * n));
  for (Integer i = 0; i < 2 * n; ++i) Manager->InsertRecord(S, Record(i).data(), ids[static_cast<size_t>(i)]);
  // The cursor stands on the last record of page 1, which then loses all.
  for (Integer i = 0; i < n; ++i) Manager->DeleteRecord(S, ids[static_cast<size_t>(i)]);
  std::vector<Byte> buf(static_cast<size_t>(Defs.GetRecordBufferSize()));
  TABSDiskNavigation nav;
  nav.RecordId = ids[static_cast<size_t>(n - 1)];
  nav.Buffer = buf.data();
  nav.Direction = 0;
  Manager->GetRecord(S, nav);
  EXPECT_EQ(nav.Result, 3);
  nav.Direction = 1;
  Manager->GetRecord(S, nav);
  ASSERT_EQ(nav.Result, 0);
  EXPECT_EQ(ValueOf(buf), n);
  nav.RecordId = ids[static_cast<size_t>(n - 1)];
  nav.Direction = 2;
  Manager->GetRecord(S, nav);
  EXPECT_EQ(nav.Result, 1);
}

// The shared record manager interface works for the session set on the
// manager: another session does not see uncommitted records.
TEST_F(DiskRecordManagerTest, SharedInterfaceWorksForTheSessionSet) {
  TABSBaseRecordManager& base = *Manager;
  Manager->SessionID = S;
  std::vector<TABSRecordID> ids;
  for (Integer i = 0; i < 20; ++i) ids.push_back(base.InsertRecord(Record(i).data()));
  EXPECT_EQ(base.GetRecordCount(), 20);
  EXPECT_TRUE(base.DeleteRecord(ids[3]));
  EXPECT_TRUE(base.UpdateRecord(ids[4], Record(104).data()));
  std::vector<Integer> seen;
  TABSNavigationState st;
  std::vector<Byte> buf(static_cast<size_t>(Defs.GetRecordBufferSize()));
  while (base.GetRecord(st, buf.data()) == 0) {
    seen.push_back(LoadLE<Integer>(buf.data() + Defs.GetFieldDef(0)->BufferOffset));
    EXPECT_LT(base.GetApproxRecordNo(st.RecordID), base.GetApproxRecordNo(ids.back()) + 1);
  }
  ASSERT_EQ(seen.size(), 19u);
  EXPECT_EQ(seen[3], 104);
  EXPECT_GT(base.CompareRecordIDs(ids[10], ids[2]), 0);
  Manager->SessionID = 2;
  TABSNavigationState other;
  EXPECT_NE(base.GetRecord(other, buf.data()), 0) << "session 2 sees no uncommitted record";
}

// A walk of session S stands on a record while a writer changes the next
// record on the same page and deletes the one after, then commits or rolls
// back: S sees its own uncommitted changes and nobody else's, and after
// the end of the writer's transaction what it committed.
TEST_F(DiskRecordManagerTest, AWalkSeesChangesOnItsPageAsItsSessionShouldAcrossCommitAndRollback) {
  const Integer n = Manager->GetRecordsPerPage();
  ASSERT_GE(n, 5);
  const struct {
    Cardinal Writer;
    bool Commit;
  } cases[] = {{S, true}, {S, false}, {2, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "writer " << c.Writer << (c.Commit ? ", commit" : ", rollback"));
    std::vector<TABSRecordID> ids(static_cast<size_t>(2 * n));
    for (Integer i = 0; i < 2 * n; ++i) Manager->InsertRecord(S, Record(i).data(), ids[static_cast<size_t>(i)]);
    Pages.Commit(S);
    std::vector<Byte> buf(static_cast<size_t>(Defs.GetRecordBufferSize()));
    TABSDiskNavigation nav;
    nav.Buffer = buf.data();
    auto step = [&](Integer Direction) {
      nav.Direction = Direction;
      Manager->GetRecord(S, nav);
      EXPECT_EQ(nav.Result, 0);
      return ValueOf(buf);
    };
    nav.First = true;
    EXPECT_EQ(step(1), 0);
    EXPECT_EQ(step(1), 1);
    ASSERT_TRUE(Manager->UpdateRecord(c.Writer, Record(1002).data(), ids[2]));
    ASSERT_TRUE(Manager->DeleteRecord(c.Writer, ids[3]));
    const bool own = c.Writer == S;
    EXPECT_EQ(step(1), own ? 1002 : 2);
    EXPECT_EQ(step(1), own ? 4 : 3);
    if (c.Commit)
      Pages.Commit(c.Writer);
    else
      Pages.Rollback(c.Writer);
    nav.RecordId = ids[2];
    EXPECT_EQ(step(0), c.Commit ? 1002 : 2);
    EXPECT_EQ(step(1), c.Commit ? 4 : 3);
    // The walk reads every record as committed, and the session commits
    // with nothing left taken.
    std::vector<Integer> expected;
    for (Integer i = 0; i < 2 * n; ++i)
      if (!c.Commit || i != 3) expected.push_back(i == 2 && c.Commit ? 1002 : i);
    std::vector<Integer> seen;
    for (const auto& [id, value] : Walk(true)) seen.push_back(value);
    EXPECT_EQ(seen, expected);
    Manager->Empty(S);
    Pages.Commit(S);
  }
}

}  // namespace
