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

#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/os/test_support.h"

using namespace storage_test;

namespace {

struct TRowValue {
  std::string Name;
  std::string Memo;  // empty = NULL
  bool operator==(const TRowValue&) const = default;
};
using TModel = std::map<Integer, TRowValue>;

struct TOp {
  enum TKind { Insert, Update, Delete } Kind;
  Integer K;
  TRowValue Value;
};

// One unit of the workload: a transaction committed or rolled back, or a
// single change committed on its own.
struct TStep {
  bool Transaction = false;
  bool RollBack = false;
  std::vector<TOp> Ops;
};

// The same seed gives the same steps, so the parent can tell what each
// committed step left without running the engine.
class TWorkload {
 public:
  explicit TWorkload(unsigned Seed, Integer FirstKey = 1) : FRng(Seed), FNextKey(FirstKey) {}

  TStep Next(const TModel& Model) {
    TStep step;
    step.Transaction = FRng() % 4 != 0;
    step.RollBack = step.Transaction && FRng() % 6 == 0;
    TModel m = Model;
    const size_t ops = step.Transaction ? 1 + FRng() % 30 : 1;
    for (size_t i = 0; i < ops; ++i) {
      const unsigned kind = FRng() % 10;
      if (m.empty() || kind < 5) {
        TOp op{TOp::Insert, FNextKey++, Value()};
        m[op.K] = op.Value;
        step.Ops.push_back(op);
        continue;
      }
      auto it = m.begin();
      std::advance(it, static_cast<long>(FRng() % m.size()));
      if (kind < 8) {
        TOp op{TOp::Update, it->first, Value()};
        it->second = op.Value;
        step.Ops.push_back(op);
      } else {
        step.Ops.push_back({TOp::Delete, it->first, {}});
        m.erase(it);
      }
    }
    return step;
  }

  static void Apply(const TStep& Step, TModel& Model) {
    if (Step.RollBack) return;
    for (const TOp& op : Step.Ops) {
      if (op.Kind == TOp::Delete)
        Model.erase(op.K);
      else
        Model[op.K] = op.Value;
    }
  }

 private:
  TRowValue Value() {
    TRowValue v;
    v.Name = "n" + std::to_string(FRng() % 1000000);
    const unsigned size = FRng() % 8 == 0 ? 3000 + FRng() % 9000 : FRng() % 300;
    if (FRng() % 5 != 0)
      for (unsigned i = 0; i < size; ++i) v.Memo += static_cast<char>('a' + (i * 7 + FRng() % 3) % 26);
    return v;
  }

  std::mt19937 FRng;
  Integer FNextKey;
};

// The models after 0, 1, ... committed steps of the workload of Seed; the
// steps themselves too.
struct TPlan {
  std::vector<TStep> Steps;
  std::vector<TModel> After;
};

TPlan MakePlan(unsigned Seed, size_t StepCount) {
  TPlan plan;
  TWorkload w(Seed);
  TModel model;
  plan.After.push_back(model);
  for (size_t i = 0; i < StepCount; ++i) {
    plan.Steps.push_back(w.Next(model));
    TWorkload::Apply(plan.Steps.back(), model);
    plan.After.push_back(model);
  }
  return plan;
}

// One connection to the database file, with a cursor on table R.
class TConnection {
 public:
  explicit TConnection(const std::string& File, bool MultiUser = false) : Db(File) {
    Db.MultiUserRequest = MultiUser;
    Db.ConnectSession(&Session);
    Cursor = std::make_unique<TTestCursor>(Db, Session, "R");
  }
  ~TConnection() {
    Cursor.reset();
    Db.DisconnectSession(&Session);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  void CreateTable() {
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 20);
    TABSFieldDef* memo = AddField(f, "Memo", aftMemo);
    memo->BLOBCompressionAlgorithm = 1;
    memo->BLOBCompressionMode = 1;
    memo->BLOBBlockSize = 4000;
    TABSIndexDefs i;
    AddIndex(i, "ByK", {{"K", false, false}}, true);
    Cursor->Create(f, i, TABSConstraintDefs());
  }
  void Open() { Cursor->OpenTable(); }

  void Run(const TStep& Step) {
    if (Step.Transaction) Session.StartTransaction();
    for (const TOp& op : Step.Ops) Apply(op);
    if (!Step.Transaction) return;
    if (Step.RollBack) {
      Db.Rollback(Session.SessionID);
      Session.Rollback();
    } else {
      Commit();
    }
  }
  void Commit() {
    Db.Commit(Session.SessionID);
    Session.Commit(false);
  }

  // Every row, walked in key order; the physical walk must agree.
  TModel ReadAll() {
    TModel rows;
    Cursor->SetIndexName("ByK");
    Cursor->SetToBegin();
    while (Cursor->GetRecord(nullptr, grmNext) == grOK) rows[Cursor->GetInt("K")] = Current();
    Cursor->SetIndexName("");
    Cursor->SetToBegin();
    size_t physical = 0;
    while (Cursor->GetRecord(nullptr, grmNext) == grOK) {
      ++physical;
      auto it = rows.find(Cursor->GetInt("K"));
      EXPECT_TRUE(it != rows.end() && it->second == Current()) << "physical walk, key " << Cursor->GetInt("K");
    }
    EXPECT_EQ(physical, rows.size()) << "the physical walk and the index disagree";
    EXPECT_EQ(Cursor->TableData->GetRecordCount(), static_cast<Int64>(rows.size()));
    return rows;
  }

  TABSDiskDatabaseData Db;
  TTestSession Session;
  std::unique_ptr<TTestCursor> Cursor;

 private:
  void Apply(const TOp& Op) {
    if (Op.Kind == TOp::Insert) {
      Cursor->BeginInsert();
      Cursor->SetInt("K", Op.K);
      Fill(Op.Value);
      Cursor->PostRecord();
      return;
    }
    if (!Seek(Op.K)) throw std::runtime_error("key " + std::to_string(Op.K) + " not found");
    if (Op.Kind == TOp::Delete) {
      Cursor->DeleteRecord();
    } else {
      Fill(Op.Value);
      if (!Cursor->TableData->UpdateRecord(Cursor.get())) throw std::runtime_error("update refused");
    }
  }
  bool Seek(Integer K) {
    Cursor->SetIndexName("ByK");
    Cursor->InitKeyBuffer(Cursor->KeyBuffer);
    TABSVariant v;
    v.SetAsInteger(K);
    Cursor->SetFieldValue(Cursor->FieldDefs.IndexOf("K"), v, Cursor->KeyBuffer, true);
    Cursor->KeyFieldCount = 1;
    return Cursor->GotoKey(false);
  }
  void Fill(const TRowValue& V) {
    Cursor->SetStr("Name", V.Name.c_str());
    const Integer memo = Cursor->FieldDefs.IndexOf("Memo");
    if (V.Memo.empty()) {
      SetRecordFieldNull(Cursor->CurrentRecord, memo, true);
      return;
    }
    auto s = Cursor->OpenBlob(memo, 2);
    s->SetSize(0);
    s->WriteBuffer(V.Memo.data(), static_cast<Integer>(V.Memo.size()));
    Cursor->CloseBlob(std::move(s));
  }
  TRowValue Current() {
    TRowValue v;
    v.Name = Cursor->GetStr("Name");
    if (!Cursor->IsNull("Memo")) {
      auto s = Cursor->OpenBlob(Cursor->FieldDefs.IndexOf("Memo"), 1);
      v.Memo.resize(static_cast<size_t>(s->GetSize()));
      if (!v.Memo.empty()) s->ReadBuffer(v.Memo.data(), static_cast<Integer>(v.Memo.size()));
    }
    return v;
  }
};

// Counts the writes of every file object of the process, and acts at one.
class TWriteCounter {
 public:
  explicit TWriteCounter(std::function<void()> AtTarget = {}, Int64 Target = -1) {
    SetFileWriteHook([this, AtTarget, Target](const TABSDatabaseFile&, Int64, Integer) {
      if (++Count == Target && AtTarget) AtTarget();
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
  void MakeBase(const TPlan& Plan, size_t Populate) {
    {
      TABSDiskDatabaseData creator(Base);
      creator.MaxConnections = 8;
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
// can commit them again or roll them back.
TEST_F(DiskCrashTest, AWriteRefusedAnywhereInACommitLeavesTheFileAsBefore) {
  constexpr size_t kPopulate = 12;
  TPlan plan = MakePlan(4242, kPopulate + 1);
  // One large transaction of every kind of change, committed.
  TStep& big = plan.Steps.back();
  TWorkload w(99, 500000);
  TModel m = plan.After[kPopulate];
  big = {true, false, {}};
  for (Integer i = 0; i < 6; ++i) {
    TStep s = w.Next(m);
    big.Ops.insert(big.Ops.end(), s.Ops.begin(), s.Ops.end());
    TWorkload::Apply({true, false, s.Ops}, m);
  }
  TModel after = plan.After[kPopulate];
  TWorkload::Apply(big, after);
  const TModel& before = plan.After[kPopulate];
  MakeBase(plan, kPopulate);

  // Opens the work file and makes the big transaction's changes, uncommitted.
  auto prepare = [&](TConnection& C) {
    C.Open();
    C.Session.StartTransaction();
    for (const TOp& op : big.Ops) C.Run({false, false, {op}});
  };
  auto refuse = [] { throw EABSException(30999, "injected write failure"); };

  CopyBaseToWork();
  Int64 commitWrites = 0;
  {
    TConnection c(Work);
    prepare(c);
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
      prepare(c);
      Integer code;
      {
        TWriteCounter failing(refuse, failAt);
        code = CodeOf([&] { c.Commit(); });
      }
      if (code == 0) {
        // Emptying the journal comes after the commit is through, and a
        // journal left behind is harmless with State 2 on disk.
        EXPECT_EQ(failAt, commitWrites) << "only the last write may fail without failing the commit";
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
      SetFileWriteHook([&](const TABSDatabaseFile& File, Int64, Integer) {
        if (File.FileName == Work && ++databaseWrites == 3) raise(SIGKILL);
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

}  // namespace
