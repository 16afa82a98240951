// BLOB fields of every engine under one random workload of inserts,
// updates, deletes and cancelled edits, with commit, rollback, reopening and
// emptying, checked against a model after every phase. Each engine also
// accounts for its storage: after all rows are gone nothing of their values
// may stay behind (disk pages, memory blocks, TEMP stream bytes).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "engine/foundation/compression/compression.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "platform/os/test_support.h"

using namespace storage_test;

namespace {

enum class TEngine { Disk, Memory, Temp };

// The BLOB fields of the table: a memo and a blob, each with its own
// compression.
constexpr Integer MemoField = 1;
constexpr Integer DataField = 2;

struct TBlobCase {
  const char* Name;
  TEngine Engine;
  Byte MemoAlgorithm;
  Byte DataAlgorithm;
};

// One engine's database, and what the driver may ask of it.
class TEngineHarness {
 public:
  virtual ~TEngineHarness() = default;
  virtual TABSDatabaseData& Database() = 0;
  virtual void PrepareTable(TABSTableData&) {}
  // Update and delete; TEMP tables only take appended rows.
  virtual bool Changes() const { return true; }
  // A cancelled edit gives its written values back at once.
  virtual bool CleanEditCancel() const { return false; }
  virtual bool Transactions() const { return false; }
  virtual bool Reopens() const { return false; }
  virtual void Reopen() {}
  // The storage that the table's values take: compared with what it was
  // when the table was empty.
  virtual Int64 StorageInUse(TABSTableData& Table) = 0;
  // Values held in memory for edits that were neither stored nor dropped.
  virtual Integer PendingValues(TABSTableData&) { return 0; }
  // Checks what the engine keeps outside the process, while the database is
  // closed.
  virtual void CheckFile() {}
  TTestSession Session;
};

class TDiskHarness : public TEngineHarness {
 public:
  TDiskHarness() {
    {
      TABSDiskDatabaseData creator(FName);
      creator.MaxConnections = 8;
      creator.CreateDatabase();
    }
    Open();
  }
  ~TDiskHarness() override { FDatabase->DisconnectSession(&Session); }
  TABSDatabaseData& Database() override { return *FDatabase; }
  bool CleanEditCancel() const override { return true; }
  bool Transactions() const override { return true; }
  bool Reopens() const override { return true; }
  void Reopen() override { CheckFile(); }
  // Pages flagged used in the free-space map, map pages aside.
  Int64 StorageInUse(TABSTableData&) override {
    TABSDiskPageManager& pages = *FDatabase->GetDiskPageManager();
    TABSDatabaseFreeSpaceManager& map = *pages.GetFreeSpaceManager();
    Int64 used = 0;
    for (Integer n = 0; n < pages.GetPageCount(); ++n)
      if (!map.IsMapPage(n) && map.IsPageUsed(n)) ++used;
    return used;
  }
  Integer PendingValues(TABSTableData& Table) override {
    return static_cast<TABSDiskTableData&>(Table).GetBlobManager()->GetCacheCount();
  }
  // The file against its format, read independently: every page reached
  // once from the catalogue, every stored value whole, nothing leaked.
  void CheckFile() override {
    FDatabase->DisconnectSession(&Session);
    FDatabase.reset();
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(FName));
    Open();
  }

 private:
  void Open() {
    FDatabase = std::make_unique<TABSDiskDatabaseData>(FName);
    FDatabase->ConnectSession(&Session);
  }
  os_test::TScratchDir FDir;
  std::string FName = FDir / "blobs.abs";
  std::unique_ptr<TABSDiskDatabaseData> FDatabase;
};

class TMemoryHarness : public TEngineHarness {
 public:
  TMemoryHarness() { FDatabase.ConnectSession(&Session); }
  ~TMemoryHarness() override { FDatabase.DisconnectSession(&Session); }
  TABSDatabaseData& Database() override { return FDatabase; }
  Int64 StorageInUse(TABSTableData& Table) override {
    return static_cast<TABSMemoryTableData&>(Table).GetBlobBlockCount();
  }

 private:
  TABSMemoryDatabaseData FDatabase;
};

class TTempHarness : public TEngineHarness {
 public:
  TTempHarness() { FDatabase.ConnectSession(&Session); }
  ~TTempHarness() override { FDatabase.DisconnectSession(&Session); }
  TABSDatabaseData& Database() override { return FDatabase; }
  void PrepareTable(TABSTableData& Table) override { static_cast<TABSTemporaryTableData&>(Table).MemoryOnly = true; }
  bool Changes() const override { return false; }
  Int64 StorageInUse(TABSTableData& Table) override {
    return static_cast<TABSTemporaryTableData&>(Table).GetBlobStore()->GetSize();
  }

 private:
  TABSTemporaryDatabaseData FDatabase;
};

std::unique_ptr<TEngineHarness> MakeHarness(TEngine Engine) {
  switch (Engine) {
    case TEngine::Disk: return std::make_unique<TDiskHarness>();
    case TEngine::Memory: return std::make_unique<TMemoryHarness>();
    default: return std::make_unique<TTempHarness>();
  }
}

// The two values of a row; empty = NULL.
struct TRow {
  std::string Memo;
  std::string Data;
  std::string& Field(Integer FieldNo) { return FieldNo == MemoField ? Memo : Data; }
};
using TModel = std::map<Integer, TRow>;

// Sizes that meet the placement edges of 4096-byte pages when stored
// uncompressed: 4031 shared / 4032 chained; 8080 fills a chain's last page
// (page list on a new page); 8077-8079 leave 1-3 bytes (list continues on
// a new page); 8076 leaves room for one list entry only.
constexpr Integer EdgeSizes[] = {0, 1, 22, 300, 2000, 4009, 4031, 4032, 4033, 8076, 8077, 8078, 8079, 8080, 8081, 12136, 30000};

// A table (K integer, Memo, Data) of one engine, with a cursor on it.
class BlobTable : public ::testing::Test {
 protected:
  void Start(const TBlobCase& Case) {
    Harness = MakeHarness(Case.Engine);
    Open();
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    SetBlobField(AddField(f, "Memo", aftMemo), Case.MemoAlgorithm);
    SetBlobField(AddField(f, "Data", aftBlob), Case.DataAlgorithm);
    Harness->PrepareTable(*Harness->Database().GetTableData(Cursor.get()));
    Cursor->Create(f, TABSIndexDefs(), TABSConstraintDefs());
    Baseline = Storage();
  }
  void TearDown() override {
    Cursor.reset();
    Harness.reset();
  }
  static void SetBlobField(TABSFieldDef* Field, Byte Algorithm) {
    Field->BLOBCompressionAlgorithm = Algorithm;
    Field->BLOBCompressionMode = 1;
    Field->BLOBBlockSize = 3000;
  }
  void Open() { Cursor = std::make_unique<TTestCursor>(Harness->Database(), Harness->Session, "B"); }
  TABSTableData& Table() { return *Cursor->TableData; }
  Int64 Storage() { return Harness->StorageInUse(Table()); }

  std::string NewValue(bool Text) {
    const Integer size = Rng() % 4 == 0 ? static_cast<Integer>(Rng() % 20000)
                                        : EdgeSizes[Rng() % std::size(EdgeSizes)];
    std::string v(static_cast<size_t>(size), '\0');
    // Runs of repeated bytes and random stretches, so that compressed
    // values come out at many sizes.
    for (size_t i = 0; i < v.size();) {
      const size_t run = std::min(v.size() - i, static_cast<size_t>(1 + Rng() % 400));
      const bool noise = Rng() % 2 == 0;
      const char c = static_cast<char>(Text ? 'a' + Rng() % 26 : Rng() % 256);
      for (size_t j = 0; j < run; ++j, ++i)
        v[i] = noise ? static_cast<char>(Text ? 'a' + Rng() % 26 : Rng() % 256) : c;
    }
    return v;
  }
  // Writes Value through a BLOB stream: a new value (mode 0) or the old
  // one cut and rewritten (mode 2).
  void WriteField(Integer FieldNo, const std::string& Value) { WriteField(*Cursor, FieldNo, Value, Rng() % 2 == 0); }
  static void WriteField(TTestCursor& C, Integer FieldNo, const std::string& Value, bool Rewrite) {
    auto s = C.OpenBlob(FieldNo, Rewrite ? 2 : 0);
    s->SetSize(0);
    if (!Value.empty()) s->WriteBuffer(Value.data(), static_cast<Integer>(Value.size()));
    C.CloseBlob(std::move(s));
  }
  std::string ReadField(Integer FieldNo) {
    auto s = Cursor->OpenBlob(FieldNo, 1);
    std::string v(static_cast<size_t>(s->GetSize()), '\0');
    if (!v.empty()) s->ReadBuffer(v.data(), static_cast<Integer>(v.size()));
    return v;
  }
  bool Seek(Integer K) { return Seek(*Cursor, K); }
  static bool Seek(TTestCursor& C, Integer K) {
    C.SetToBegin();
    while (C.GetRecord(nullptr, grmNext) == grOK)
      if (C.GetInt("K") == K) return true;
    return false;
  }
  // What the session layer's cursor does when an edit or insert is
  // cancelled.
  void Cancel(bool Insert) {
    if (auto* disk = dynamic_cast<TABSDiskTableData*>(&Table())) disk->CancelBlobChanges(Cursor->CurrentRecord);
    if (Insert) Table().DiscardRecordBlobs(Cursor->CurrentRecord);
  }

  void Insert(Integer K, bool Post) {
    Cursor->BeginInsert();
    Cursor->SetInt("K", K);
    TRow row;
    for (Integer field : {MemoField, DataField}) {
      if (Rng() % 5 == 0) continue;  // left NULL
      row.Field(field) = NewValue(field == MemoField);
      WriteField(field, row.Field(field));
    }
    if (!Post) return Cancel(true);
    Cursor->PostRecord();
    Model[K] = row;
  }
  void Update(Integer K, bool Post) {
    ASSERT_TRUE(Seek(K));
    TRow row = Model[K];
    for (Integer field : {MemoField, DataField}) {
      switch (Rng() % 4) {
        case 0: break;  // kept
        case 1:         // cleared without a stream
          SetRecordFieldNull(Cursor->CurrentRecord, field, true);
          row.Field(field).clear();
          break;
        default:
          row.Field(field) = NewValue(field == MemoField);
          WriteField(field, row.Field(field));
          ASSERT_EQ(ReadField(field), row.Field(field)) << "the pending value is what the cursor reads";
      }
    }
    if (!Post) return Cancel(false);
    ASSERT_TRUE(Table().UpdateRecord(Cursor.get()));
    Model[K] = row;
  }
  void Delete(Integer K) {
    ASSERT_TRUE(Seek(K));
    Cursor->DeleteRecord();
    Model.erase(K);
  }

  // Random operations; every one leaves no pending value behind.
  void RandomOps(Integer Count) {
    for (Integer i = 0; i < Count; ++i) {
      const Integer op = static_cast<Integer>(Rng() % 10);
      const bool change = Harness->Changes() && !Model.empty();
      Integer k = 0;
      if (change) {
        auto it = Model.begin();
        std::advance(it, static_cast<long>(Rng() % Model.size()));
        k = it->first;
      }
      if (change && op < 2) {
        Update(k, true);
      } else if (change && op == 2) {
        Delete(k);
      } else if (change && op == 3 && Harness->CleanEditCancel()) {
        Update(k, false);
      } else if (op == 4) {
        Insert(NextKey++, false);
      } else {
        Insert(NextKey++, true);
      }
      if (HasFatalFailure()) return;
      ASSERT_EQ(Harness->PendingValues(Table()), 0) << "operation " << i;
    }
  }

  // Every row and value against the model.
  void ExpectContent(const char* Phase) {
    SCOPED_TRACE(Phase);
    Integer rows = 0;
    Cursor->SetToBegin();
    while (Cursor->GetRecord(nullptr, grmNext) == grOK) {
      ++rows;
      const Integer k = Cursor->GetInt("K");
      ASSERT_EQ(Model.count(k), 1u) << k;
      for (Integer field : {MemoField, DataField}) {
        const std::string& want = Model[k].Field(field);
        ASSERT_EQ(Cursor->IsNull(field == MemoField ? "Memo" : "Data"), want.empty()) << k;
        const std::string got = ReadField(field);
        ASSERT_EQ(got.size(), want.size()) << k;
        ASSERT_TRUE(got == want) << k << " field " << field;
      }
    }
    EXPECT_EQ(rows, static_cast<Integer>(Model.size()));
    EXPECT_EQ(Harness->PendingValues(Table()), 0);
  }
  void Commit() {
    Harness->Database().Commit(Harness->Session.SessionID);
    Harness->Session.Commit(false);
  }
  void Rollback() {
    Harness->Database().Rollback(Harness->Session.SessionID);
    Harness->Session.Rollback();
  }

  std::unique_ptr<TEngineHarness> Harness;
  std::unique_ptr<TTestCursor> Cursor;
  std::mt19937 Rng{20261212};
  TModel Model;
  Integer NextKey = 1;
  Int64 Baseline = 0;
};

class BlobWorkload : public BlobTable, public ::testing::WithParamInterface<TBlobCase> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

TEST_P(BlobWorkload, MatchesTheModelAndLeavesNothingBehind) {
  RandomOps(60);
  ASSERT_NO_FATAL_FAILURE(ExpectContent("auto-commit"));

  if (Harness->Transactions()) {
    const TModel committed = Model;
    const Int64 before = Storage();
    Harness->Session.StartTransaction();
    RandomOps(40);
    ASSERT_NO_FATAL_FAILURE(ExpectContent("inside a transaction"));
    Rollback();
    Model = committed;
    ASSERT_NO_FATAL_FAILURE(ExpectContent("rolled back"));
    EXPECT_EQ(Storage(), before) << "pages of rolled-back values are free again";

    Harness->Session.StartTransaction();
    RandomOps(40);
    Commit();
    ASSERT_NO_FATAL_FAILURE(ExpectContent("committed"));
  }
  if (Harness->Reopens()) {
    Cursor.reset();
    Harness->Reopen();
    Open();
    Cursor->OpenTable();
    ASSERT_NO_FATAL_FAILURE(ExpectContent("reopened"));
    RandomOps(20);
    ASSERT_NO_FATAL_FAILURE(ExpectContent("changed after reopening"));
  }
  if (Harness->Changes()) {
    while (!Model.empty()) ASSERT_NO_FATAL_FAILURE(Delete(Model.begin()->first));
    ASSERT_NO_FATAL_FAILURE(ExpectContent("every row deleted"));
    EXPECT_EQ(Storage(), Baseline) << "deleting every row gives back every value's storage";
    RandomOps(30);
  }

  Table().EmptyTable(Cursor.get());
  Model.clear();
  ASSERT_NO_FATAL_FAILURE(ExpectContent("emptied"));
  EXPECT_EQ(Storage(), Baseline) << "emptying the table gives back every value's storage";
  // The emptied table takes values again.
  RandomOps(15);
  ASSERT_NO_FATAL_FAILURE(ExpectContent("refilled"));
  Cursor.reset();
  Harness->CheckFile();
}

INSTANTIATE_TEST_SUITE_P(
    Engines, BlobWorkload,
    ::testing::Values(TBlobCase{"DiskPlainMemoZlibBlob", TEngine::Disk, CompressionAlgorithmNone, CompressionAlgorithmZLIB},
                      TBlobCase{"DiskZlibMemoPlainBlob", TEngine::Disk, CompressionAlgorithmZLIB, CompressionAlgorithmNone},
                      TBlobCase{"DiskBzip2MemoPPMBlob", TEngine::Disk, CompressionAlgorithmBZIP, CompressionAlgorithmPPM},
                      TBlobCase{"MemoryPlainMemoZlibBlob", TEngine::Memory, CompressionAlgorithmNone, CompressionAlgorithmZLIB},
                      TBlobCase{"TempZlibMemoPlainBlob", TEngine::Temp, CompressionAlgorithmZLIB, CompressionAlgorithmNone}),
    [](const ::testing::TestParamInfo<TBlobCase>& Info) { return std::string(Info.param.Name); });

class DiskBlobTable : public BlobTable {
 protected:
  void SetUp() override { Start({"", TEngine::Disk, CompressionAlgorithmNone, CompressionAlgorithmNone}); }
  void TearDown() override {
    Cursor.reset();
    Harness->CheckFile();
    BlobTable::TearDown();
  }
  void InsertData(Integer K, const std::string& Value) {
    Cursor->BeginInsert();
    Cursor->SetInt("K", K);
    if (!Value.empty()) WriteField(*Cursor, DataField, Value, false);
    Cursor->PostRecord();
  }
  TABSBlobRef StoredRef() {
    return TABSBlobRef::Load(Cursor->CurrentRecord + Cursor->FieldDefs.GetFieldDef(DataField)->BufferOffset);
  }
};

// Uncompressed values are stored as written, so their lengths meet the
// placement edges of 4096-byte pages (4056 bytes of data, 4024 on a chain's
// first page).
TEST_F(DiskBlobTable, PlacementEdgesThroughTheTable) {
  InsertData(0, "");  // keeps the record page
  const Int64 before = Storage();
  struct {
    Integer Length;
    bool Chain;
    Int64 Pages;
  } cases[] = {
      {4031, false, 1},   // the largest shared value
      {4032, true, 2},    // 4024 + 8 bytes, the list behind them
      {8072, true, 2},    // 8 bytes left on the last page: the whole list
      {8076, true, 3},    // 4 bytes left: one entry there, one on a new page
      {8079, true, 3},    // 1 byte left: the list goes on on a new page
      {8080, true, 3},    // the last page full: the list on a new page
      {12136, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::string value = NewValue(false).append(static_cast<size_t>(c.Length), 'x').substr(0, static_cast<size_t>(c.Length));
    InsertData(c.Length, value);
    ASSERT_TRUE(Seek(c.Length));
    EXPECT_EQ(StoredRef().BlobID == ChainBlobID, c.Chain);
    EXPECT_EQ(Storage() - before, c.Pages);
    EXPECT_EQ(ReadField(DataField), value);
    Cursor->DeleteRecord();
    EXPECT_EQ(Storage(), before);
  }
}

// A second session still holds the record as it was before the first one
// replaced its value: its update must free the value now stored, not the
// one its copy names (whose pages are gone and may be reused).
TEST_F(DiskBlobTable, AnUpdateFromAnOlderCopyReplacesTheStoredValue) {
  InsertData(1, std::string(9000, 'a'));
  TTestSession second;
  Harness->Database().ConnectSession(&second);
  {
    TTestCursor other(Harness->Database(), second, "B");
    other.OpenTable();
    ASSERT_TRUE(Seek(other, 1));
    ASSERT_TRUE(Seek(1));
    WriteField(*Cursor, DataField, std::string(100, 'b'), false);
    ASSERT_TRUE(Table().UpdateRecord(Cursor.get()));
    InsertData(2, std::string(200, 'c'));  // takes the freed pages' place
    WriteField(other, DataField, std::string(5000, 'd'), false);
    ASSERT_TRUE(Table().UpdateRecord(&other));
  }
  Harness->Database().DisconnectSession(&second);
  ASSERT_TRUE(Seek(1));
  EXPECT_EQ(ReadField(DataField), std::string(5000, 'd'));
  ASSERT_TRUE(Seek(2));
  EXPECT_EQ(ReadField(DataField), std::string(200, 'c'));
  Table().EmptyTable(Cursor.get());
  EXPECT_EQ(Storage(), Baseline);
}

// Deleting a table gives back every page it had: BLOB pages, records and
// both page indexes.
TEST_F(DiskBlobTable, DeletingATableFreesAllItsPages) {
  InsertData(1, std::string(20000, 'a'));
  const Int64 before = Storage();
  TABSFieldDefs f;
  AddField(f, "K", aftInteger);
  SetBlobField(AddField(f, "Data", aftBlob), CompressionAlgorithmNone);
  {
    TTestCursor other(Harness->Database(), Harness->Session, "C");
    other.Create(f, TABSIndexDefs(), TABSConstraintDefs());
    for (Integer k = 0; k < 20; ++k) {
      other.BeginInsert();
      other.SetInt("K", k);
      WriteField(other, 1, std::string(static_cast<size_t>(k * 1000), 'x'), false);
      other.PostRecord();
    }
    EXPECT_GT(Storage(), before + 20);
    other.DeleteTable();
  }
  EXPECT_EQ(Storage(), before);
}

}  // namespace
