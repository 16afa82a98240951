// Crash safety of disk databases. A workload of transactions (inserts,
// updates and deletes of rows with memos, some rolled back, some single
// changes committed on their own) is cut short: by killing the process at
// any write to the database or its journal, or by refusing a write in the
// middle of a commit. The file must then open without asking for a repair,
// hold every committed row and nothing of the change that did not finish,
// pass the independent format check, and take further changes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/crash_test_support.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_test_support.h"
#include "platform/os/test_support.h"
#include "platform/os/windows_error.h"

using namespace storage_test;
using namespace crash_test;

namespace {

// Counts the writes of every file object of the process, and acts at one.
class TWriteCounter {
 public:
  explicit TWriteCounter(std::function<void()> AtTarget = {}, Int64 Target = -1) {
    SetFileWriteHook([this, AtTarget, Target](const TABSDatabaseFile&, TABSFileOperation Op, Int64, Integer) {
      if (Op != TABSFileOperation::Flush && ++Count == Target && AtTarget) AtTarget();
      return TABSFileFault{};
    });
  }
  ~TWriteCounter() { SetFileWriteHook({}); }
  TWriteCounter(const TWriteCounter&) = delete;
  TWriteCounter& operator=(const TWriteCounter&) = delete;
  Int64 Count = 0;
};

class DiskCrashTest : public ::testing::Test {
 protected:
  os_test::TScratchDir Dir;
  std::string Base = Dir / "base.abs";
  std::string Work = Dir / "work.abs";

  // A database with table R holding the rows of Plan's first Populate
  // steps, all committed.
  void MakeBase(const TPlan& Plan, size_t Populate, Word PageSize = 4096) {
    {
      TABSDiskDatabaseData creator(Base);
      creator.MaxConnections = 8;
      creator.PageSize = PageSize;
      creator.CreateDatabase();
    }
    TConnection c(Base);
    c.CreateTable();
    for (size_t i = 0; i < Populate; ++i) c.Run(Plan.Steps[i]);
  }
  void CopyBaseToWork() {
    std::filesystem::copy_file(Base, Work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(Work + "-journal");
  }
  // The file as it must be: opening needs no repair, the rows are Model,
  // a further change is taken and kept, and the whole content checks out.
  // Nothing may be left over: a sole writer flags pages used in the file
  // only when it commits, so even a process killed inside a transaction
  // leaks none.
  void ExpectIntact(const TModel& Model) {
    {
      TConnection c(Work);
      EXPECT_FALSE(c.Db.RepairNeeded);
      c.Open();
      EXPECT_TRUE(c.ReadAll() == Model) << "rows after recovery";
      TStep more{false, false, {{TOp::Insert, 1000000, {"after", "recovered"}}}};
      c.Run(more);
    }
    TModel expected = Model;
    expected[1000000] = {"after", "recovered"};
    {
      TConnection c(Work);
      c.Open();
      EXPECT_TRUE(c.ReadAll() == expected) << "rows after a further change";
    }
    disk_test::TFileFacts facts = disk_test::CheckDatabaseContents(Work);
    EXPECT_EQ(facts.State, 2);
    disk_test::ExpectNoLeaks(facts);
  }
};

// The process is killed at write N of the workload, for N spread over all
// its writes (database and journal alike).
TEST_F(DiskCrashTest, AProcessKilledAtAnyWriteLosesNoCommittedRow) {
  constexpr size_t kPopulate = 10, kSteps = 50;
  const TPlan plan = MakePlan(20261212, kPopulate + kSteps);
  MakeBase(plan, kPopulate);

  // Steps committed so far go to the parent one byte each.
  auto runWorkload = [&](os_test::TChild& Parent, Int64 KillAt) {
    TWriteCounter counter([] { raise(SIGKILL); }, KillAt);
    TConnection c(Work);
    c.Open();
    // Transactions past a few pages spill: kills land there too.
    c.Db.PageManager->SetChangedPageLimit(1);
    for (size_t i = kPopulate; i < plan.Steps.size(); ++i) {
      c.Run(plan.Steps[i]);
      Parent.Send('s');
    }
    // The total, for the dry run.
    const std::string total = std::to_string(counter.Count) + ";";
    for (char ch : total) Parent.Send(ch);
    return 0;
  };

  CopyBaseToWork();
  Int64 totalWrites = 0;
  {
    os_test::TChild dry([&](os_test::TChild& Parent) { return runWorkload(Parent, -1); });
    std::string text;
    for (char ch = dry.Receive(); ch != ';' && ch != char(-1); ch = dry.Receive())
      if (ch != 's') text += ch;
    ASSERT_EQ(dry.Wait(), 0);
    totalWrites = std::stoll(text);
  }
  ASSERT_GT(totalWrites, 200);

  std::mt19937 rng(7);
  std::vector<Int64> points = {1, 2, 3, totalWrites / 2, totalWrites - 1, totalWrites};
  while (points.size() < 40) points.push_back(1 + static_cast<Int64>(rng() % static_cast<unsigned>(totalWrites)));
  for (Int64 killAt : points) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt) + " of " + std::to_string(totalWrites));
    CopyBaseToWork();
    size_t committed = kPopulate;
    {
      os_test::TChild child([&](os_test::TChild& Parent) { return runWorkload(Parent, killAt); });
      for (char ch = child.Receive(); ch == 's'; ch = child.Receive()) ++committed;
      ASSERT_EQ(child.Wait(), -1) << "the child was killed";
    }
    // The step in flight may have finished its commit before the kill;
    // either it is wholly there or not at all.
    TModel got;
    {
      TConnection c(Work);
      EXPECT_FALSE(c.Db.RepairNeeded);
      c.Open();
      got = c.ReadAll();
    }
    const bool before = got == plan.After[committed];
    const bool after = committed + 1 < plan.After.size() && got == plan.After[committed + 1];
    ASSERT_TRUE(before || after) << committed << " steps reported committed; " << got.size() << " rows found";
    ExpectIntact(got);
    if (HasFatalFailure()) return;
  }
}

// A write refused at any point of a commit (a full disk, an I/O error)
// undoes the commit in the file at once; the session keeps its changes and
// can commit them again or roll them back. The same with most of the
// transaction's pages spilled to the temporary file before the commit.
TEST_F(DiskCrashTest, AWriteRefusedAnywhereInACommitLeavesTheFileAsBefore) {
  constexpr size_t kPopulate = 12;
  TPlan plan = MakePlan(4242, kPopulate + 1);
  // One large transaction of every kind of change, committed.
  TStep& big = plan.Steps.back();
  TWorkload w(99, 500000);
  TModel m = plan.After[kPopulate];
  big = {true, false, {}};
  for (Integer i = 0; i < 12; ++i) {
    TStep s = w.Next(m);
    big.Ops.insert(big.Ops.end(), s.Ops.begin(), s.Ops.end());
    TWorkload::Apply({true, false, s.Ops}, m);
  }
  TModel after = plan.After[kPopulate];
  TWorkload::Apply(big, after);
  const TModel& before = plan.After[kPopulate];
  MakeBase(plan, kPopulate);

  // Opens the work file and makes the big transaction's changes, uncommitted.
  auto prepare = [&](TConnection& C, bool Spill) {
    C.Open();
    if (Spill) C.Db.PageManager->SetChangedPageLimit(1);
    C.Session.StartTransaction();
    for (const TOp& op : big.Ops) C.Run({false, false, {op}});
    if (Spill) {
      ASSERT_GT(C.Db.PageManager->GetSpilledPageCount(C.Session.SessionID), 0);
    }
  };
  auto refuse = [] { throw EABSException(30999, "injected write failure"); };

  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "pages spilled" : "pages in memory");
    CopyBaseToWork();
    Int64 commitWrites = 0;
    {
      TConnection c(Work);
      prepare(c, spill);
      TWriteCounter counter;
      c.Commit();
      commitWrites = counter.Count;
      EXPECT_TRUE(c.ReadAll() == after);
    }
    ASSERT_GT(commitWrites, 20);

    for (Int64 failAt = 1; failAt <= commitWrites; ++failAt) {
      SCOPED_TRACE("write " + std::to_string(failAt) + " of " + std::to_string(commitWrites) + " refused");
      CopyBaseToWork();
      bool retry = failAt % 2 == 0;
      {
        TConnection c(Work);
        prepare(c, spill);
        Integer code;
        {
          TWriteCounter failing(refuse, failAt);
          code = CodeOf([&] { c.Commit(); });
        }
        if (code == 0) {
          // Emptying the journal comes after the commit is through, and a
          // journal left behind is harmless with State 2 on disk.
          // (And giving back the spill file's space, which loses nothing.)
        EXPECT_GE(failAt, commitWrites - (spill ? 1 : 0)) << "only the last writes may fail without failing the commit";
          retry = true;
        } else {
          ASSERT_EQ(code, 30999);
          EXPECT_EQ(disk_test::ReadAll(Work)[42], 2) << "the half-written commit was undone at once";
        }
        if (code == 0) {
          EXPECT_TRUE(c.ReadAll() == after);
        } else if (retry) {
          c.Commit();
          EXPECT_TRUE(c.ReadAll() == after) << "the commit again";
        } else {
          c.Db.Rollback(c.Session.SessionID);
          c.Session.Rollback();
          EXPECT_TRUE(c.ReadAll() == before) << "rolled back";
        }
      }
      ExpectIntact(retry ? after : before);
      if (HasFatalFailure()) return;
    }
  }
}

// A transaction's body puts the images of the pages it changes into the
// journal, and a write of it is refused (a full disk): the change whose
// image could not be written raises the journal's error, its row
// unchanged; once the disk takes writes again the same change succeeds and
// the transaction goes on, and a commit refused half-way is undone
// (every page back, those whose images waited when the write failed too),
// after which the transaction commits whole or rolls back.
TEST_F(DiskCrashTest, ARefusedImageWriteRaisesAtTheChangeAndLosesNothing) {
  constexpr Integer kRows = 600;
  TPlan plan;
  plan.Steps.push_back({true, false, {}});
  TModel before;
  for (Integer k = 1; k <= kRows; ++k) {
    before[k] = {"n" + std::to_string(k), ""};
    plan.Steps.back().Ops.push_back({TOp::Insert, k, before[k]});
  }
  MakeBase(plan, 1, 512);  // some 40 record pages
  bool refuseJournal = false;
  Int64 databaseWrites = 0, refuseDatabaseAt = -1;
  struct THook {
    explicit THook(TABSFileWriteHook Hook) { SetFileWriteHook(std::move(Hook)); }
    ~THook() { SetFileWriteHook({}); }
  } hook([&](const TABSDatabaseFile& File, TABSFileOperation Op, Int64, Integer) {
    if (Op != TABSFileOperation::Write) return TABSFileFault{};
    if (refuseJournal && File.FileName == Work + "-journal") return TABSFileFault{ERROR_DISK_FULL, 0};
    if (File.FileName == Work && ++databaseWrites == refuseDatabaseAt)
      throw EABSException(30999, "injected write failure");
    return TABSFileFault{};
  });
  for (bool rollBack : {false, true}) {
    SCOPED_TRACE(rollBack ? "rolled back" : "committed");
    CopyBaseToWork();
    TModel after = before;
    {
      TConnection c(Work);
      c.Open();
      c.Db.PageManager->SetChangedPageLimit(1);
      c.Session.StartTransaction();
      Integer raised = 0;
      for (Integer k = 1; k <= kRows; ++k) {
        if (k == kRows / 2) refuseJournal = true;
        const TOp op{TOp::Update, k, {"u" + std::to_string(k), ""}};
        const Integer code = CodeOf([&] { c.Run({false, false, {op}}); });
        if (code != 0) {
          ASSERT_EQ(code, abs_error::kJournalWriteFailed);
          ++raised;
          refuseJournal = false;
          EXPECT_TRUE(c.ReadAll() == after) << "the refused change left its row as it was";
          c.Open();
          c.Run({false, false, {op}});
        }
        after[k] = op.Value;
      }
      ASSERT_EQ(raised, 1) << "the refused write raised at one change";
      ASSERT_TRUE(c.ReadAll() == after);
      databaseWrites = 0;
      refuseDatabaseAt = 3;
      ASSERT_EQ(CodeOf([&] { c.Commit(); }), 30999);
      refuseDatabaseAt = -1;
      EXPECT_EQ(disk_test::ReadAll(Work)[42], 2) << "the half-written commit was undone at once";
      if (rollBack) {
        c.Db.Rollback(c.Session.SessionID);
        c.Session.Rollback();
      } else {
        c.Commit();
      }
      EXPECT_TRUE(c.ReadAll() == (rollBack ? before : after));
    }
    ExpectIntact(rollBack ? before : after);
    if (HasFatalFailure()) return;
  }
}

// A program killed inside a commit of a shared database: the next program
// to change the file undoes the half-written commit first, even one that
// had the file open all along.
TEST_F(DiskCrashTest, AnotherProgramUndoesTheCommitOfOneThatDied) {
  const TPlan plan = MakePlan(77, 12);
  MakeBase(plan, 10);
  CopyBaseToWork();
  TConnection survivor(Work, true);
  survivor.Open();
  {
    os_test::TChild child([&](os_test::TChild& Parent) {
      TConnection c(Work, true);
      c.Open();
      c.Session.StartTransaction();
      for (const TOp& op : plan.Steps[10].Ops) c.Run({false, false, {op}});
      for (const TOp& op : plan.Steps[11].Ops) c.Run({false, false, {op}});
      // Dies after the commit's third write to the database file itself.
      Int64 databaseWrites = 0;
      SetFileWriteHook([&](const TABSDatabaseFile& File, TABSFileOperation Op, Int64, Integer) {
        if (Op != TABSFileOperation::Flush && File.FileName == Work && ++databaseWrites == 3) raise(SIGKILL);
        return TABSFileFault{};
      });
      Parent.Send('c');
      c.Commit();
      return 0;
    });
    ASSERT_EQ(child.Receive(), 'c');
    ASSERT_EQ(child.Wait(), -1) << "the child was killed";
  }
  EXPECT_EQ(disk_test::ReadAll(Work)[42], 1) << "the dead program's commit is half-written";
  TStep mine{false, false, {{TOp::Insert, 2000000, {"survivor", ""}}}};
  survivor.Run(mine);
  EXPECT_EQ(disk_test::ReadAll(Work)[42], 2);
  TModel expected = plan.After[10];
  expected[2000000] = {"survivor", ""};
  EXPECT_TRUE(survivor.ReadAll() == expected);
}

// A transaction that changes many more pages than its limit keeps no more
// than about the limit in memory, and is still one change: inside it the
// session reads its own rows, another program (a shared file) reads the
// rows before it, and a rollback leaves exactly those, a commit exactly the
// rows after it, in the session and in the file opened again.
TEST_F(DiskCrashTest, ATransactionBeyondItsChangedPageLimitIsStillOneChange) {
  const TPlan plan = MakePlan(4711, 8);
  MakeBase(plan, 8);
  const TModel& before = plan.After[8];
  TStep big{true, false, {}};
  TModel after = before;
  TWorkload w(123, 700000);
  for (Integer i = 0; i < 40; ++i) {
    TStep s = w.Next(after);
    big.Ops.insert(big.Ops.end(), s.Ops.begin(), s.Ops.end());
    TWorkload::Apply({true, false, s.Ops}, after);
  }
  // Every row changed once more: pages all over the table.
  for (auto& [k, v] : after) {
    v.Name = "u" + std::to_string(k);
    big.Ops.push_back({TOp::Update, k, v});
  }
  struct {
    bool MultiUser, RollBack;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(std::string(cs.MultiUser ? "multi-user, " : "single-user, ") +
                 (cs.RollBack ? "rolled back" : "committed"));
    CopyBaseToWork();
    {
      TConnection c(Work, cs.MultiUser);
      c.Open();
      TABSPageManager& pm = *c.Db.PageManager;
      pm.SetChangedPageLimit(1);
      const Integer limit = pm.GetChangedPageLimit();
      c.Session.StartTransaction();
      Integer mostInMemory = 0;
      for (const TOp& op : big.Ops) {
        c.Run({false, false, {op}});
        const Cardinal id = c.Session.SessionID;
        mostInMemory = std::max(mostInMemory, pm.GetChangedPageCount(id) - pm.GetSpilledPageCount(id));
      }
      EXPECT_GT(pm.GetChangedPageCount(c.Session.SessionID), 4 * limit);
      EXPECT_GE(pm.GetSpilledPageCount(c.Session.SessionID), pm.GetChangedPageCount(c.Session.SessionID) - limit);
      EXPECT_LE(mostInMemory, limit + 8);
      EXPECT_TRUE(c.ReadAll() == after) << "the session's own rows, spilled pages read back";
      if (cs.MultiUser) {
        TConnection other(Work, true);
        other.Open();
        EXPECT_TRUE(other.ReadAll() == before) << "another program sees nothing uncommitted";
      }
      if (cs.RollBack) {
        c.Db.Rollback(c.Session.SessionID);
        c.Session.Rollback();
      } else {
        c.Commit(true);
      }
      EXPECT_EQ(pm.GetChangedPageCount(c.Session.SessionID), 0);
      EXPECT_TRUE(c.ReadAll() == (cs.RollBack ? before : after));
    }
    ExpectIntact(cs.RollBack ? before : after);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
