#pragma once
// Test support for crash and power-loss tests of disk databases: a workload
// of transactions (inserts, updates and deletes of rows with memos, some
// rolled back, some single changes committed on their own) generated from a
// seed, the rows each committed step leaves, and a connection that runs the
// steps on a table and reads the rows back.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/storage_test_support.h"

namespace crash_test {

using storage_test::AddField;
using storage_test::AddIndex;
using storage_test::TTestCursor;
using storage_test::TTestSession;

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

inline TPlan MakePlan(unsigned Seed, size_t StepCount) {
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

// One connection to the database file, with a cursor on one table (R
// unless named).
class TConnection {
 public:
  explicit TConnection(const std::string& File, bool MultiUser = false, const char* Table = "R") : Db(File) {
    Db.MultiUserRequest = MultiUser;
    Db.ConnectSession(&Session);
    Cursor = std::make_unique<TTestCursor>(Db, Session, Table);
  }
  ~TConnection() {
    Cursor.reset();
    Db.DisconnectSession(&Session);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Memos deflated in blocks of 4000 bytes, or stored as they are.
  void CreateTable(bool CompressMemos = true) {
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 20);
    TABSFieldDef* memo = AddField(f, "Memo", aftMemo);
    memo->BLOBCompressionAlgorithm = CompressMemos ? 1 : 0;
    memo->BLOBCompressionMode = CompressMemos ? 1 : 0;
    memo->BLOBBlockSize = 4000;
    TABSIndexDefs i;
    AddIndex(i, "ByK", {{"K", false, false}}, true);
    Cursor->Create(f, i, TABSConstraintDefs());
  }
  void Open() { Cursor->OpenTable(); }
  // The cursor moves to another table of the database (not yet opened).
  void UseTable(const char* Table) { Cursor = std::make_unique<TTestCursor>(Db, Session, Table); }

  // A transaction is committed flushed when Flush is set.
  void Run(const TStep& Step, bool Flush = false) {
    RunBody(Step);
    Finish(Step, Flush);
  }
  // The step's changes, its transaction begun when it has one.
  void RunBody(const TStep& Step) {
    if (Step.Transaction) Session.StartTransaction();
    for (const TOp& op : Step.Ops) Apply(op);
  }
  // The step's transaction committed or rolled back, after RunBody.
  void Finish(const TStep& Step, bool Flush = false) {
    if (!Step.Transaction) return;
    if (Step.RollBack) {
      Db.Rollback(Session.SessionID);
      Session.Rollback();
    } else {
      Commit(Flush);
    }
  }
  void Commit(bool Flush = false) {
    Db.Commit(Session.SessionID, Flush);
    Session.Commit(Flush);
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

}  // namespace crash_test
