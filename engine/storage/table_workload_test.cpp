// A seeded random workload through the table-data and cursor interface,
// run on every engine and checked against a std::map model after every
// batch: inserts, updates, deletes, refused duplicates, emptying, walks in
// physical order and in the order of stored and temporary indexes (forward
// and backward, with changes made in the middle of a walk), the count of a
// filtered cursor, transactions committed and, where the engine keeps its
// changes in transactions, rolled back, and reopening of a disk file.
//
// The model knows each row's record ID, so it predicts the exact order of
// every walk: physical order is record-ID order, and equal index keys are
// ordered by record ID.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/btree_record_index.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "platform/os/test_support.h"

using namespace storage_test;

namespace {

// ------------------------------------------------------------------ engines

class TEngine {
 public:
  virtual ~TEngine() = default;
  virtual TABSDatabaseData& Database() = 0;
  // Update and delete work (TEMP only appends).
  virtual bool CanChange() const { return true; }
  // A rolled back transaction takes back record changes too.
  virtual bool CanRollBack() const { return false; }
  virtual bool CanReopen() const { return false; }
  // Closes and opens the database again; no session is connected.
  virtual void Reopen() {}
};

class TDiskEngine : public TEngine {
 public:
  explicit TDiskEngine(Word PageSize) {
    TABSDiskDatabaseData creator(FName);
    creator.MaxConnections = 8;
    creator.PageSize = PageSize;
    creator.CreateDatabase();
    Reopen();
  }
  TABSDatabaseData& Database() override { return *FDatabase; }
  bool CanRollBack() const override { return true; }
  bool CanReopen() const override { return true; }
  // The closed file is checked on the way, against its format read
  // independently: after creation, and after every round that reopens.
  void Reopen() override {
    FDatabase.reset();
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(FName));
    FDatabase = std::make_unique<TABSDiskDatabaseData>(FName);
  }

 private:
  os_test::TScratchDir FDir;
  std::string FName = FDir / "workload.abs";
  std::unique_ptr<TABSDiskDatabaseData> FDatabase;
};

class TMemoryEngine : public TEngine {
 public:
  TABSDatabaseData& Database() override { return FDatabase; }

 private:
  TABSMemoryDatabaseData FDatabase;
};

class TTemporaryEngine : public TEngine {
 public:
  TABSDatabaseData& Database() override { return FDatabase; }
  bool CanChange() const override { return false; }

 private:
  TABSTemporaryDatabaseData FDatabase;
};

struct TEngineCase {
  const char* Name;
  std::function<std::unique_ptr<TEngine>()> Make;
};
void PrintTo(const TEngineCase& Case, std::ostream* Out) { *Out << Case.Name; }

// -------------------------------------------------------------------- model

struct TRow {
  Integer Score = 0;
  std::string Name;
  TABSRecordID ID;
};
using TModel = std::map<Integer, TRow>;  // by the ID field

// The walk orders: physical, the three indexes of the table, and a
// temporary index on Score ascending (made on demand, rebuilt after changes).
enum TOrder { oPhysical, oByID, oByScore, oByName, oTemporary, OrderCount };

Integer CompareIDs(const TABSRecordID& A, const TABSRecordID& B) {
  if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
  if (A.SlotNo != B.SlotNo) return A.SlotNo < B.SlotNo ? -1 : 1;
  return 0;
}

std::string Folded(const std::string& S) {
  std::string f = S;
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

// An entry as an order sees it: the row's fields and record ID.
struct TEntry {
  Integer Key = 0;
  Integer Score = 0;
  std::string Name;
  TABSRecordID ID;
};

// Order of two entries in a walk order: index keys first (ByScore
// descending, ByName ignoring case), then record IDs.
Integer CompareEntries(TOrder Order, const TEntry& A, const TEntry& B) {
  Integer c = 0;
  switch (Order) {
    case oByID: c = A.Key == B.Key ? 0 : (A.Key < B.Key ? -1 : 1); break;
    case oByScore: c = A.Score == B.Score ? 0 : (A.Score > B.Score ? -1 : 1); break;
    case oByName: c = Folded(A.Name).compare(Folded(B.Name)); break;
    case oTemporary: c = A.Score == B.Score ? 0 : (A.Score < B.Score ? -1 : 1); break;
    default: break;
  }
  if (c != 0) return c < 0 ? -1 : 1;
  return CompareIDs(A.ID, B.ID);
}

std::vector<TEntry> Ordered(const TModel& Model, TOrder Order) {
  std::vector<TEntry> v;
  for (const auto& [key, row] : Model) v.push_back({key, row.Score, row.Name, row.ID});
  std::sort(v.begin(), v.end(), [Order](const TEntry& a, const TEntry& b) { return CompareEntries(Order, a, b) < 0; });
  return v;
}

std::string Describe(const std::vector<Integer>& Got, const std::vector<Integer>& Want) {
  size_t i = 0;
  while (i < Got.size() && i < Want.size() && Got[i] == Want[i]) ++i;
  std::ostringstream s;
  s << "got " << Got.size() << " rows, want " << Want.size() << "; first difference at " << i << ": got ";
  if (i < Got.size()) s << Got[i]; else s << "end";
  s << ", want ";
  if (i < Want.size()) s << Want[i]; else s << "end";
  return s.str();
}

// ----------------------------------------------------------------- workload

class TableWorkload : public ::testing::TestWithParam<TEngineCase> {
 protected:
  void SetUp() override {
    FEngine = GetParam().Make();
    Connect();
  }
  void TearDown() override { Disconnect(); }

  void Connect() {
    FEngine->Database().ConnectSession(&FSession);
    FChanger = std::make_unique<TTestCursor>(FEngine->Database(), FSession, "T");
    FWalker = std::make_unique<TTestCursor>(FEngine->Database(), FSession, "T");
    FFiltered = std::make_unique<TTestCursor>(FEngine->Database(), FSession, "T");
  }
  void OpenCursors() {
    FChanger->OpenTable();
    FWalker->OpenTable();
    FFiltered->OpenTable();
    // Temporary indexes live while the table is open.
    FIndexNames[oTemporary] = FWalker->GetIndexNameForFields("Score", "", "");
    auto filter = std::make_unique<TConjunction>();
    TABSVariant least;
    least.SetAsInteger(FilterLeast);
    filter->Add(std::make_unique<TFieldCondition>(FFiltered.get(), "Score", scoGreaterOrEqual, least));
    FFiltered->SetFilterExpression(std::move(filter));
  }
  void Disconnect() {
    FFiltered.reset();
    FWalker.reset();
    FChanger.reset();
    FEngine->Database().DisconnectSession(&FSession);
  }
  Cardinal SessionID() const { return CursorSessionID(FChanger.get()); }

  void CreateTable() {
    TABSFieldDefs f;
    AddField(f, "ID", aftInteger);
    AddField(f, "Name", aftString, 12);
    AddField(f, "Score", aftInteger);
    TABSIndexDefs i;
    AddIndex(i, "ByID", {{"ID", false, false}}, true);
    AddIndex(i, "ByScore", {{"Score", true, false}});
    AddIndex(i, "ByName", {{"Name", false, true}});
    TABSConstraintDefs c;
    CreateConstraintFromIndexDef(*i.GetItem(0), c);
    FChanger->Create(f, i, c);
    FChanger->CloseTable();
    OpenCursors();
  }

  // Few distinct scores and short names over few letters: many equal keys,
  // and names equal but for case.
  Integer RandomScore() { return static_cast<Integer>(FRng() % 40); }
  std::string RandomName() {
    static const char letters[] = "abcAB";
    std::string s(1 + FRng() % 3, 'a');
    for (char& c : s) c = letters[FRng() % 5];
    return s;
  }
  Integer FreshKey() {
    Integer k;
    do k = static_cast<Integer>(FRng() % 1000000) - 500000; while (FModel.count(k) != 0);
    return k;
  }
  Integer RandomExistingKey() {
    auto it = FModel.begin();
    std::advance(it, static_cast<long>(FRng() % FModel.size()));
    return it->first;
  }

  static void Fill(TTestCursor& C, Integer Key, const TRow& Row) {
    C.SetInt("ID", Key);
    C.SetStr("Name", Row.Name.c_str());
    C.SetInt("Score", Row.Score);
  }
  static TEntry EntryOf(TTestCursor& C) {
    return {C.GetInt("ID"), C.GetInt("Score"), C.GetStr("Name"), C.CurrentRecordID};
  }

  void Insert() {
    const Integer key = FreshKey();
    TRow row{RandomScore(), RandomName(), {}};
    FChanger->BeginInsert();
    Fill(*FChanger, key, row);
    FChanger->PostRecord();
    row.ID = FChanger->CurrentRecordID;
    FModel[key] = row;
  }
  // A second row with an existing ID is refused and changes nothing.
  void InsertDuplicate() {
    const Integer key = RandomExistingKey();
    TRow row{RandomScore(), RandomName(), {}};
    EXPECT_NE(CodeOf([&] {
                FChanger->BeginInsert();
                Fill(*FChanger, key, row);
                FChanger->PostRecord();
              }),
              0)
        << "duplicate ID " << key;
  }
  // Changes the row C is on: a new score and name, sometimes a new ID.
  void UpdateCurrent(TTestCursor& C) {
    const Integer old = C.GetInt("ID");
    TRow row = FModel.at(old);
    const Integer key = FRng() % 4 == 0 ? FreshKey() : old;
    row.Score = RandomScore();
    row.Name = RandomName();
    Fill(C, key, row);
    ASSERT_TRUE(C.TableData->UpdateRecord(&C));
    FModel.erase(old);
    FModel[key] = row;
  }
  void DeleteCurrent(TTestCursor& C) {
    const Integer key = C.GetInt("ID");
    C.DeleteRecord();
    FModel.erase(key);
  }
  void PositionChanger(Integer Key) {
    FChanger->CurrentRecordID = FModel.at(Key).ID;
    FChanger->Bof = FChanger->Eof = 0;
    ASSERT_EQ(FChanger->GetRecord(nullptr, grmCurrent), grOK) << Key;
    ASSERT_EQ(FChanger->GetInt("ID"), Key);
  }
  // One random change through the changer cursor.
  void RandomChange() {
    const unsigned r = FRng() % 100;
    if (FModel.empty() || !FEngine->CanChange() || r < 60) {
      if (!FModel.empty() && r % 25 == 0) return InsertDuplicate();
      return Insert();
    }
    PositionChanger(RandomExistingKey());
    if (r < 82)
      UpdateCurrent(*FChanger);
    else
      DeleteCurrent(*FChanger);
  }

  // Walks the whole table in Order and direction against the model.
  void CheckWalk(TOrder Order, bool Forward) {
    FWalker->SetIndexName(FIndexNames[Order]);
    if (Forward) FWalker->SetToBegin(); else FWalker->SetToEnd();
    std::vector<Integer> got, want;
    for (const TEntry& e : Ordered(FModel, Order)) want.push_back(e.Key);
    if (!Forward) std::reverse(want.begin(), want.end());
    while (got.size() <= want.size() && FWalker->GetRecord(nullptr, Forward ? grmNext : grmPrior) == grOK) {
      got.push_back(FWalker->GetInt("ID"));
      const TRow& row = FModel.count(got.back()) != 0 ? FModel.at(got.back()) : TRow{};
      ASSERT_EQ(FWalker->GetInt("Score"), row.Score) << "row " << got.back();
      ASSERT_EQ(FWalker->GetStr("Name"), row.Name) << "row " << got.back();
      ASSERT_EQ(CompareIDs(FWalker->CurrentRecordID, row.ID), 0) << "row " << got.back();
    }
    ASSERT_TRUE(got == want) << FIndexNames[Order] << (Forward ? " forward: " : " backward: ")
                             << Describe(got, want);
  }
  void CheckAll() {
    ASSERT_EQ(FChanger->TableData->GetRecordCount(), static_cast<Int64>(FModel.size()));
    // The filtered cursor counts through its record bitmap.
    ASSERT_EQ(FFiltered->GetRecordCount(),
              std::count_if(FModel.begin(), FModel.end(), [](const auto& r) { return r.second.Score >= FilterLeast; }));
    TABSBaseIndexManager& indexes = FChanger->TableData->GetIndexManager();
    for (Integer o = oByID; o <= oByName; ++o) {
      auto& index = dynamic_cast<TABSBTreeRecordIndex&>(
          indexes.GetIndex(indexes.IndexDefs.GetIndexDefByName(FIndexNames[o])->ObjectID));
      index.CheckIntegrity(SessionID());
      ASSERT_EQ(index.GetEntryCount(SessionID()), static_cast<Int64>(FModel.size())) << FIndexNames[o];
    }
    for (Integer o = 0; o < OrderCount; ++o)
      for (bool forward : {true, false}) {
        CheckWalk(static_cast<TOrder>(o), forward);
        if (HasFatalFailure()) return;
      }
  }

  // Steps the walker up to Steps times from where it is, expecting the
  // model's rows that follow From in the walk's order.
  void StepAndCompare(TOrder Order, bool Forward, const TEntry& From, Integer Steps, bool& AtEnd,
                      const char* Phase) {
    SCOPED_TRACE(Phase);
    std::vector<TEntry> order = Ordered(FModel, Order);
    if (!Forward) std::reverse(order.begin(), order.end());
    auto next = std::find_if(order.begin(), order.end(), [&](const TEntry& e) {
      Integer c = CompareEntries(Order, e, From);
      return Forward ? c > 0 : c < 0;
    });
    for (Integer i = 0; i < Steps; ++i, ++next) {
      const Integer r = FWalker->GetRecord(nullptr, Forward ? grmNext : grmPrior);
      if (next == order.end()) {
        ASSERT_EQ(r, Forward ? grEOF : grBOF) << FIndexNames[Order] << " after " << From.Key;
        AtEnd = true;
        return;
      }
      ASSERT_EQ(r, grOK) << FIndexNames[Order] << " step " << i << ", want " << next->Key;
      ASSERT_EQ(FWalker->GetInt("ID"), next->Key) << FIndexNames[Order] << (Forward ? " forward" : " backward")
                                                   << " step " << i;
    }
  }

  // A walk broken by a change: through the walker itself (its current row
  // updated or deleted) or through the other cursor; on engines that roll
  // back, sometimes after a rolled back transaction during which the walker
  // moved. The walk then goes on from the walker's current row.
  void InterruptedWalk() {
    const TOrder order = static_cast<TOrder>(FRng() % OrderCount);
    const bool forward = FRng() % 2 == 0;
    FWalker->SetIndexName(FIndexNames[order]);
    if (forward) FWalker->SetToBegin(); else FWalker->SetToEnd();
    const std::vector<TEntry> all = Ordered(FModel, order);
    if (all.empty()) return;
    ASSERT_EQ(FWalker->GetRecord(nullptr, forward ? grmNext : grmPrior), grOK);
    ASSERT_EQ(FWalker->GetInt("ID"), (forward ? all.front() : all.back()).Key) << FIndexNames[order];
    bool atEnd = false;
    StepAndCompare(order, forward, EntryOf(*FWalker), 1 + static_cast<Integer>(FRng() % 30), atEnd, "first steps");
    if (atEnd || HasFatalFailure()) return;

    if (FEngine->CanRollBack() && !FInTransaction && FRng() % 3 == 0) {
      const TModel committed = FModel;
      FSession.StartTransaction();
      RandomChange();
      StepAndCompare(order, forward, EntryOf(*FWalker), 1, atEnd, "step in a transaction");
      FEngine->Database().Rollback(static_cast<Integer>(SessionID()));
      FSession.Rollback();
      FModel = committed;
      if (atEnd || HasFatalFailure()) return;
      // The walker's row may be one the transaction made: go on from a row
      // that stays.
      const auto kept = FModel.find(FWalker->GetInt("ID"));
      if (kept == FModel.end() || CompareIDs(kept->second.ID, FWalker->CurrentRecordID) != 0 ||
          kept->second.Score != FWalker->GetInt("Score") || kept->second.Name != FWalker->GetStr("Name"))
        return;
    }

    const unsigned r = FRng() % 4;
    if (FEngine->CanChange() && r == 0)
      UpdateCurrent(*FWalker);
    else if (FEngine->CanChange() && r == 1)
      DeleteCurrent(*FWalker);
    else
      RandomChange();
    if (HasFatalFailure()) return;
    StepAndCompare(order, forward, EntryOf(*FWalker), 1 + static_cast<Integer>(FRng() % 30), atEnd,
                   "steps after the change");
  }

  void Commit() {
    FEngine->Database().Commit(static_cast<Integer>(SessionID()));
    FChanger->TableData->Commit(static_cast<Integer>(SessionID()), false);
    FSession.Commit(false);
  }
  void Rollback() {
    FEngine->Database().Rollback(static_cast<Integer>(SessionID()));
    FChanger->TableData->Rollback(static_cast<Integer>(SessionID()), false);
    FSession.Rollback();
  }
  void ReopenDatabase() {
    Disconnect();
    FEngine->Reopen();
    Connect();
    OpenCursors();
  }

  std::unique_ptr<TEngine> FEngine;
  TTestSession FSession;
  static constexpr Integer FilterLeast = 20;
  std::unique_ptr<TTestCursor> FChanger, FWalker, FFiltered;
  std::string FIndexNames[OrderCount] = {"", "ByID", "ByScore", "ByName", ""};
  TModel FModel;
  bool FInTransaction = false;
  std::mt19937 FRng{20261212};
};

TEST_P(TableWorkload, MatchesTheModel) {
  CreateTable();
  constexpr Integer Rounds = 12, BatchSize = 400;
  for (Integer round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Some rounds run in a transaction, committed or rolled back at the end.
    const bool transaction = round % 3 == 1;
    const bool rollBack = transaction && FEngine->CanRollBack() && round % 2 == 0;
    const TModel committed = FModel;
    if (transaction) FSession.StartTransaction();
    FInTransaction = transaction;
    for (Integer i = 0; i < BatchSize; ++i) {
      if (FRng() % 20 == 0)
        InterruptedWalk();
      else
        RandomChange();
      if (HasFatalFailure()) return;
    }
    CheckAll();
    if (HasFatalFailure()) return;
    if (transaction) {
      if (rollBack) {
        Rollback();
        FModel = committed;
      } else {
        Commit();
      }
      FInTransaction = false;
      CheckAll();
      if (HasFatalFailure()) return;
    }
    if (round == 2) {
      FChanger->TableData->EmptyTable(FChanger.get());
      FModel.clear();
      CheckAll();
      if (HasFatalFailure()) return;
    }
    if (FEngine->CanReopen() && round % 4 == 3) {
      ReopenDatabase();
      CheckAll();
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(FModel.size(), 300u) << "the workload keeps a table of several index pages";
}

INSTANTIATE_TEST_SUITE_P(
    Engines, TableWorkload,
    ::testing::Values(TEngineCase{"Disk4096", [] { return std::make_unique<TDiskEngine>(4096); }},
                      TEngineCase{"Disk512", [] { return std::make_unique<TDiskEngine>(512); }},
                      TEngineCase{"Memory", [] { return std::make_unique<TMemoryEngine>(); }},
                      TEngineCase{"Temporary", [] { return std::make_unique<TTemporaryEngine>(); }}),
    [](const ::testing::TestParamInfo<TEngineCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
