#include "engine/storage/temporary/temporary_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <random>

#include "engine/foundation/memory_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

// The memory available is injected (about 3 MB), so that records spill
// after a few thousand rows.
struct TemporaryTableFixture : ::testing::Test {
  TABSTemporaryDatabaseData db;
  TTestSession session;
  std::unique_ptr<TTestCursor> cursor;
  Integer oldLimit = 0;

  void SetUp() override {
    oldLimit = MemoryManager.GetMemoryLimit();
    MemoryManager.SetMemoryLimit(static_cast<Integer>(MemoryManager.GetAllocatedSize()) + 6000000);
    db.ConnectSession(&session);
    cursor = std::make_unique<TTestCursor>(db, session, "R");
  }
  void TearDown() override {
    cursor.reset();
    db.DisconnectSession(&session);
    MemoryManager.SetMemoryLimit(oldLimit);
  }
  TABSTemporaryTableData& Table() { return static_cast<TABSTemporaryTableData&>(*cursor->TableData); }
  void Create(bool MemoryOnly, bool WithIndex = true) {
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 100);
    TABSFieldDef* memo = AddField(f, "Text", aftMemo);
    memo->BLOBCompressionAlgorithm = 1;
    memo->BLOBCompressionMode = 1;
    memo->BLOBBlockSize = 500;
    TABSIndexDefs i;
    if (WithIndex) AddIndex(i, "ByK", {{"K", false, false}});
    static_cast<TABSTemporaryTableData*>(db.GetTableData(cursor.get()))->MemoryOnly = MemoryOnly;
    cursor->Create(f, i, TABSConstraintDefs());
  }
  void AppendRow(Integer K, const std::string& Text) {
    cursor->BeginInsert();
    cursor->SetInt("K", K);
    cursor->SetStr("Name", ("n" + std::to_string(K)).c_str());
    if (!Text.empty()) {
      auto blob = cursor->OpenBlob(2, 0);
      blob->Write(Text.data(), static_cast<Integer>(Text.size()));
      cursor->CloseBlob(std::move(blob));
    }
    cursor->PostRecord();
  }
  std::string ReadText() {
    auto blob = cursor->OpenBlob(2, 1);
    std::string s(static_cast<size_t>(blob->GetSize()), '\0');
    blob->Read(s.data(), static_cast<Integer>(s.size()));
    return s;
  }
  static std::string TextOf(Integer K) { return K % 3 == 0 ? "" : std::string(static_cast<size_t>(K % 200), static_cast<char>('a' + K % 26)); }

  // Random keys appended; the physical order is the order of appending,
  // the index order the model's; every BLOB reads back.
  void RunWorkload(bool MemoryOnly) {
    Create(MemoryOnly);
    std::mt19937 rng(11);
    std::vector<Integer> keys;
    std::multimap<Integer, Integer> model;  // key -> append position
    for (Integer i = 0; i < 6000; ++i) {
      const Integer k = static_cast<Integer>(rng() % 100000);
      keys.push_back(k);
      model.emplace(k, i);
      AppendRow(k, TextOf(k));
    }
    ASSERT_EQ(cursor->GetRecordCount(), 6000);
    cursor->SetToBegin();
    for (Integer i = 0; i < 6000; ++i) {
      ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
      ASSERT_EQ(cursor->GetInt("K"), keys[static_cast<size_t>(i)]) << i;
      ASSERT_EQ(cursor->GetStr("Name"), "n" + std::to_string(keys[static_cast<size_t>(i)]));
      if (i % 37 == 0) {
        ASSERT_EQ(ReadText(), TextOf(keys[static_cast<size_t>(i)]));
      }
    }
    EXPECT_EQ(cursor->GetRecord(nullptr, grmNext), grEOF);
    cursor->SetIndexName("ByK");
    cursor->SetToBegin();
    for (const auto& [k, pos] : model) {
      ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
      ASSERT_EQ(cursor->GetInt("K"), k);
    }
    EXPECT_EQ(cursor->GetRecord(nullptr, grmNext), grEOF);
    // A rolled-back index change leaves the committed index as it was.
    session.StartTransaction();
    TABSIndexDef* byName = nullptr;
    TABSIndexDefs extra;
    byName = AddIndex(extra, "ByName", {{"Name", false, false}});
    cursor->AddIndex(*byName);
    Table().Rollback(static_cast<Integer>(CursorSessionID(cursor.get())), false);
    session.Rollback();
    cursor->SetIndexName("ByK");
    cursor->SetToBegin();
    Integer n = 0;
    while (cursor->GetRecord(nullptr, grmNext) == grOK) ++n;
    EXPECT_EQ(n, 6000);
  }
};

TEST_F(TemporaryTableFixture, SpillsRecordsBeyondTheMemoryLimit) {
  RunWorkload(false);
  TABSTemporaryRecordManager& rm = Table().GetTemporaryRecordManager();
  EXPECT_LT(rm.GetMemoryRecordLimit(), 6000);
  EXPECT_TRUE(rm.HasSpillFile());
  EXPECT_FALSE(Table().GetBlobStore()->GetMemoryOnly());
}

TEST_F(TemporaryTableFixture, MemoryOnlyNeverCreatesAFile) {
  RunWorkload(true);
  EXPECT_FALSE(Table().GetTemporaryRecordManager().HasSpillFile());
  EXPECT_FALSE(Table().GetTemporaryPageManager()->HasSpillFile());
  EXPECT_FALSE(Table().GetBlobStore()->InFile());
}

TEST_F(TemporaryTableFixture, EmptiedTableTakesBlobsAgainAndChangesAreRefused) {
  Create(false);
  AppendRow(1, "first");
  AppendRow(2, "");
  cursor->SetRecNo(2);
  EXPECT_TRUE(cursor->IsNull("Text")) << "no BLOB written: NULL";
  EXPECT_FALSE(Table().UpdateRecord(cursor.get()));
  EXPECT_FALSE(Table().DeleteRecord(cursor.get()));
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  AppendRow(3, "after emptying");
  cursor->SetRecNo(1);
  EXPECT_EQ(cursor->GetInt("K"), 3);
  EXPECT_EQ(ReadText(), "after emptying");
  cursor->SetIndexName("ByK");
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
  EXPECT_EQ(cursor->GetInt("K"), 3);
  EXPECT_EQ(cursor->GetRecord(nullptr, grmNext), grEOF);
}

// Pages beyond the memory page limit go to the file and read back; a
// memory-only manager keeps them all in memory.
TEST_F(TemporaryTableFixture, PageManagerSpillsUnlessMemoryOnly) {
  for (bool memoryOnly : {false, true}) {
    TABSTemporaryPageManager pm(memoryOnly);
    pm.MaxCachedPages = 4;  // pages are read back from where they are stored
    const Integer n = pm.GetMemoryPageLimit() + 20;
    std::vector<Integer> numbers;
    for (Integer i = 0; i < n; ++i) {
      TABSPage* p = pm.AddPage(5, 12);
      std::memset(p->PageBuffer, i % 251, 4096);
      p->IsDirty = true;
      numbers.push_back(p->PageNo);
      pm.PutPage(p);
    }
    pm.Commit(5);
    pm.RemovePage(5, numbers[3]);
    pm.Commit(5);
    for (Integer i = 0; i < n; ++i) {
      if (i == 3) continue;
      TABSPage* p = pm.GetPage(5, numbers[static_cast<size_t>(i)], 12);
      ASSERT_EQ(p->PageBuffer[4095], static_cast<Byte>(i % 251)) << i;
      pm.PutPage(p);
    }
    EXPECT_EQ(pm.HasSpillFile(), !memoryOnly);
    EXPECT_EQ(pm.PageCount, n - 1);
  }
}

// A result table puts its rows in key order (equal keys keep their order,
// BLOB values stay with their rows), whether they lie in memory or partly
// or wholly in the spill file; an index holding positions leaves the order
// alone.
TEST_F(TemporaryTableFixture, SortingPutsRowsInKeyOrderInMemoryOrInTheSpillFile) {
  TABSIndexDef def;
  def.SetColumnCount(1);
  def.GetColumn(0).FieldName = "K";
  def.GetColumn(0).Descending = true;
  auto keys = [&] {
    std::vector<std::pair<Integer, std::string>> out;
    cursor->SetToBegin();
    while (cursor->GetRecord(nullptr, grmNext) == grOK) out.emplace_back(cursor->GetInt("K"), cursor->GetStr("Name"));
    return out;
  };
  Create(false, false);
  std::mt19937 rng(5);
  std::vector<std::pair<Integer, std::string>> expected;
  for (Integer i = 0; i < 300; ++i) {
    const Integer k = static_cast<Integer>(rng() % 40);
    AppendRow(k, TextOf(k));
    expected.emplace_back(k, "n" + std::to_string(k));
  }
  ASSERT_TRUE(Table().SortRecords(TABSRecordKeyComparer(def, Table().GetFieldManager().FieldDefs)));
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  EXPECT_EQ(keys(), expected);
  cursor->SetRecNo(17);
  EXPECT_EQ(ReadText(), TextOf(cursor->GetInt("K")));

  // Spilled: no record in memory (a bound of one byte), some in memory and
  // several runs of buckets, and the fixture's memory a tenth of which
  // holds 5,000 of the 6,000 rows.
  // The BLOB values take the same bound, so that the small ones go to the
  // file with their rows.
  const Int64 oldBound = GetTemporaryTableMemoryBound();
  const Int64 oldBlobBound = GetTemporaryBlobMemoryBound();
  for (const Int64 bound : {Int64{1}, Int64{40000}, oldBound}) {
    SCOPED_TRACE(bound);
    SetTemporaryTableMemoryBound(bound);
    SetTemporaryBlobMemoryBound(bound);
    cursor->DeleteTable();
    cursor = std::make_unique<TTestCursor>(db, session, "S");
    Create(false, false);
    SetTemporaryTableMemoryBound(oldBound);
    SetTemporaryBlobMemoryBound(oldBlobBound);
    expected.clear();
    for (Integer i = 0; i < 6000; ++i) {
      const Integer k = static_cast<Integer>(rng() % 700);
      AppendRow(k, i % 5 == 0 ? TextOf(k) : "");
      expected.emplace_back(k, "n" + std::to_string(k));
    }
    const TABSTemporaryRecordManager& records = Table().GetTemporaryRecordManager();
    ASSERT_TRUE(records.HasSpillFile());
    ASSERT_LT(records.GetMemoryRecordLimit(), 6000);
    ASSERT_TRUE(Table().SortRecords(TABSRecordKeyComparer(def, Table().GetFieldManager().FieldDefs)));
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    EXPECT_EQ(keys(), expected);
    // Backwards from the end, and by number on either side of the memory
    // limit, with the BLOB values of their rows.
    std::vector<std::pair<Integer, std::string>> backwards;
    cursor->SetToEnd();
    while (cursor->GetRecord(nullptr, grmPrior) == grOK)
      backwards.emplace_back(cursor->GetInt("K"), cursor->GetStr("Name"));
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expected);
    const Int64 limit = records.GetMemoryRecordLimit();
    for (const Int64 no : {Int64{1}, limit, limit + 1, limit + 2, Int64{3001}, Int64{6000}}) {
      if (no < 1) continue;
      cursor->SetRecNo(no);
      ASSERT_EQ(cursor->GetRecord(nullptr, grmCurrent), grOK) << no;
      const Integer k = cursor->GetInt("K");
      EXPECT_EQ(k, expected[static_cast<size_t>(no - 1)].first) << no;
      const std::string text = ReadText();
      EXPECT_TRUE(text.empty() || text == TextOf(k)) << no;
    }
  }

  cursor->DeleteTable();
  cursor = std::make_unique<TTestCursor>(db, session, "T");
  Create(false, true);
  AppendRow(2, "");
  AppendRow(1, "");
  EXPECT_FALSE(Table().SortRecords(TABSRecordKeyComparer(def, Table().GetFieldManager().FieldDefs)));
}

TEST_F(TemporaryTableFixture, TableWithoutFieldsIsRefused) {
  EXPECT_EQ(CodeOf([&] { cursor->Create(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs()); }), 10132);
}

}  // namespace
