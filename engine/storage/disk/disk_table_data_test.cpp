#include "engine/storage/disk/disk_table_data.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

struct DiskTableTest : ::testing::Test {
  os_test::TScratchDir dir;
  std::string name = dir / "db.abs";
  std::unique_ptr<TABSDiskDatabaseData> db;
  TTestSession session;
  std::unique_ptr<TTestCursor> cursor;

  void SetUp() override {
    {
      TABSDiskDatabaseData creator(name);
      creator.MaxConnections = 8;
      creator.CreateDatabase();
    }
    Open();
  }
  void TearDown() override { Close(); }
  void Open() {
    db = std::make_unique<TABSDiskDatabaseData>(name);
    db->ConnectSession(&session);
    cursor = std::make_unique<TTestCursor>(*db, session, "T");
  }
  void Close() {
    cursor.reset();
    if (db) db->DisconnectSession(&session);
    db.reset();
  }
  void Create() {
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 20);
    TABSIndexDefs i;
    AddIndex(i, "ByK", {{"K", false, false}});
    cursor->Create(f, i, TABSConstraintDefs());
  }
  void Append(Integer K, const std::string& Name) {
    cursor->BeginInsert();
    cursor->SetInt("K", K);
    cursor->SetStr("Name", Name.c_str());
    cursor->PostRecord();
  }
  // Every record in index order, against the model.
  void ExpectContent(const std::map<Integer, std::string>& Model) {
    ASSERT_EQ(cursor->TableData->GetRecordCount(), static_cast<Int64>(Model.size()));
    cursor->SetIndexName("ByK");
    cursor->SetToBegin();
    for (const auto& [k, v] : Model) {
      ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK) << k;
      ASSERT_EQ(cursor->GetInt("K"), k);
      ASSERT_EQ(cursor->GetStr("Name"), v);
    }
    EXPECT_EQ(cursor->GetRecord(nullptr, grmNext), grEOF);
    cursor->SetIndexName("");
    cursor->SetToBegin();
    size_t n = 0;
    while (cursor->GetRecord(nullptr, grmNext) == grOK) {
      ++n;
      ASSERT_EQ(Model.at(cursor->GetInt("K")), cursor->GetStr("Name"));
    }
    EXPECT_EQ(n, Model.size());
  }
  // Walks the table physically; every 5th record renamed, every 7th deleted.
  void Change(std::map<Integer, std::string>& Model, Integer Round) {
    cursor->SetIndexName("");
    cursor->SetToBegin();
    std::vector<TABSRecordID> ids;
    while (cursor->GetRecord(nullptr, grmNext) == grOK) ids.push_back(cursor->CurrentRecordID);
    for (size_t i = 0; i < ids.size(); ++i) {
      cursor->CurrentRecordID = ids[i];
      ASSERT_EQ(cursor->GetRecord(nullptr, grmCurrent), grOK);
      const Integer k = cursor->GetInt("K");
      if (i % 7 == 3) {
        cursor->DeleteRecord();
        Model.erase(k);
      } else if (i % 5 == 1) {
        const std::string v = "u" + std::to_string(Round) + "_" + std::to_string(k);
        cursor->SetStr("Name", v.c_str());
        ASSERT_TRUE(cursor->TableData->UpdateRecord(cursor.get()));
        Model[k] = v;
      }
    }
  }
};

TEST_F(DiskTableTest, WorkloadWithRollbackSurvivesReopening) {
  const Integer kRows = 400;
  Create();
  std::mt19937 rng(7);
  std::map<Integer, std::string> model;
  for (Integer i = 0; i < kRows; ++i) {
    Integer k = static_cast<Integer>(rng() % 100000);
    while (model.count(k) != 0) k = static_cast<Integer>(rng() % 100000);
    model[k] = "n" + std::to_string(k);
    Append(k, model[k]);
  }
  ExpectContent(model);
  Change(model, 1);
  ExpectContent(model);

  // Changes of a rolled-back transaction leave nothing behind.
  const std::map<Integer, std::string> committed = model;
  session.StartTransaction();
  for (Integer i = 0; i < 50; ++i) Append(200000 + i, "t");
  Change(model, 2);
  db->Rollback(session.SessionID);
  session.Rollback();
  model = committed;
  ExpectContent(model);

  // And a committed transaction stays.
  session.StartTransaction();
  for (Integer i = 0; i < 30; ++i) {
    Append(300000 + i, "c");
    model[300000 + i] = "c";
  }
  db->Commit(session.SessionID);
  session.Commit(false);
  ExpectContent(model);

  Close();
  Open();
  cursor->OpenTable();
  ExpectContent(model);
  Append(-5, "after");
  model[-5] = "after";
  ExpectContent(model);
}

TEST_F(DiskTableTest, EmptyRenameAndDelete) {
  Create();
  for (Integer i = 0; i < 100; ++i) Append(i, "x");
  cursor->TableData->EmptyTable(cursor.get());
  ExpectContent({});
  Append(1, "one");
  ExpectContent({{1, "one"}});
  cursor->CloseTable();
  db->GetTableData(cursor.get())->RenameTable("U", false);
  TStringList names;
  db->GetTablesList(names);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(names.Get(0), "U");
  cursor = std::make_unique<TTestCursor>(*db, session, "U");
  cursor->OpenTable();
  ExpectContent({{1, "one"}});
  cursor->DeleteTable();
  db->GetTablesList(names);
  EXPECT_EQ(names.GetCount(), 0);
  // The name can be used again at once.
  cursor = std::make_unique<TTestCursor>(*db, session, "T");
  Create();
  ExpectContent({});
  Append(2, "two");
  ExpectContent({{2, "two"}});
}

TEST_F(DiskTableTest, TableWithoutFieldsIsRefused) {
  TABSTableData* t = db->GetTableData(cursor.get());
  EXPECT_EQ(CodeOf([&] { t->CreateTable(cursor.get(), TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs()); }),
            20128);
}

// Index order over several index pages (about 370 keys fit one).
TEST_F(DiskTableTest, IndexOrderOverManyPages) {
  Create();
  std::map<Integer, std::string> model;
  for (Integer i = 0; i < 1000; ++i) {
    model[i * 7 % 1009] = "n";
    Append(i * 7 % 1009, "n");
  }
  ExpectContent(model);
}

// A rolled back transaction brings the table's change counter back, so a
// later change repeats a counter value the cursor already saw: its position
// in the index must not be taken on trust for that value.
TEST_F(DiskTableTest, IndexWalkAfterARolledBackTransactionNeitherRepeatsNorSkips) {
  Create();
  for (Integer k = 0; k < 100; k += 10) Append(k, "n");
  TTestCursor walker(*db, session, "T");
  walker.OpenTable();
  walker.SetIndexName("ByK");
  walker.SetToBegin();
  for (Integer k : {0, 10}) {
    ASSERT_EQ(walker.GetRecord(nullptr, grmNext), grOK);
    ASSERT_EQ(walker.GetInt("K"), k);
  }
  session.StartTransaction();
  cursor->SetIndexName("ByK");
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
  cursor->DeleteRecord();  // 0 goes: 20 moves one place forward
  ASSERT_EQ(walker.GetRecord(nullptr, grmNext), grOK);
  ASSERT_EQ(walker.GetInt("K"), 20);
  db->Rollback(session.SessionID);
  session.Rollback();
  Append(95, "n");  // the same number of changes as the discarded ones
  for (Integer k : {30, 40, 50}) {
    ASSERT_EQ(walker.GetRecord(nullptr, grmNext), grOK);
    EXPECT_EQ(walker.GetInt("K"), k);
  }
  ASSERT_EQ(walker.GetRecord(nullptr, grmPrior), grOK);
  EXPECT_EQ(walker.GetInt("K"), 40);
}

// Every page a table owns goes back with the table: its record pages and
// their page index, each index tree, and its metadata, counters and lock
// files. The file then has the pages in use it had before the table.
TEST_F(DiskTableTest, DeleteTableFreesEveryPageItOwned) {
  const std::set<int64_t> before = disk_test::CheckDatabaseFile(name).UsedPages;
  TABSFieldDefs f;
  AddField(f, "K", aftInteger);
  AddField(f, "Name", aftString, 20);
  TABSIndexDefs i;
  AddIndex(i, "ByK", {{"K", false, false}}, true);
  AddIndex(i, "ByName", {{"Name", true, true}});
  cursor->Create(f, i, TABSConstraintDefs());
  for (Integer k = 0; k < 1500; ++k) Append(k, "n" + std::to_string(k * 7919 % 1500));
  cursor->SetIndexName("");
  cursor->SetToBegin();
  for (Integer n = 0; cursor->GetRecord(nullptr, grmNext) == grOK; ++n)
    if (n % 3 == 0) cursor->DeleteRecord();
  EXPECT_GT(disk_test::CheckDatabaseFile(name).UsedPages.size(), before.size() + 12) << "several pages of each kind";
  cursor->DeleteTable();
  EXPECT_EQ(disk_test::CheckDatabaseFile(name).UsedPages, before);
}

}  // namespace
