#include "engine/storage/disk/disk_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

struct DiskTableTest : ::testing::Test, TDiskTableFile {
  DiskTableTest() : TDiskTableFile("db.abs") {}

  void SetUp() override {
    {
      TABSDiskDatabaseData creator(name);
      creator.MaxConnections = 8;
      creator.CreateDatabase();
    }
    Open();
  }
  // Whatever a test did, the file it leaves is whole and leaks nothing.
  void TearDown() override {
    Close();
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(name));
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

// With several programs on the file, a session that disconnects inside a
// transaction takes its changes along: the next session given its slot does
// not commit them, and the file keeps no page of them (TearDown).
TEST_F(DiskTableTest, ASessionLeavingInsideATransactionTakesItsChangesAlong) {
  Create();
  Append(1, "kept");
  Close();
  db = std::make_unique<TABSDiskDatabaseData>(name);
  db->MultiUserRequest = true;
  TTestSession keeper;  // keeps the database open throughout
  db->ConnectSession(&keeper);
  db->ConnectSession(&session);
  const Integer slot = session.SessionID;
  cursor = std::make_unique<TTestCursor>(*db, session, "T");
  cursor->OpenTable();
  session.StartTransaction();
  for (Integer k = 100; k < 400; ++k) Append(k, "never committed");
  cursor.reset();
  db->DisconnectSession(&session);
  session.InTransaction = 0;

  TTestSession later;
  db->ConnectSession(&later);
  ASSERT_EQ(later.SessionID, slot);
  {
    TTestCursor c(*db, later, "T");
    c.OpenTable();
    c.Append([](TTestCursor& x) {
      x.SetInt("K", 2);
      x.SetStr("Name", "later");
    });
  }
  db->DisconnectSession(&later);
  db->DisconnectSession(&keeper);
  Open();
  cursor->OpenTable();
  ExpectContent({{1, "kept"}, {2, "later"}});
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

// Opening a table that a single-user database holds loaded reads nothing
// from the file, so it does not wait for another handle's tables lock; a
// table not yet loaded still reads its definitions under it.
TEST_F(DiskTableTest, ASingleUserTableOpenedAgainReadsNoCatalogue) {
  Create();
  Append(1, "one");
  cursor->CloseTable();
  TABSDatabaseFile other;
  other.OpenFile(name, 1, 1);
  ASSERT_TRUE(other.LockByte(3)) << "the tables lock is free";
  cursor->OpenTable();
  ExpectContent({{1, "one"}});
  cursor->CloseTable();
  ASSERT_TRUE(other.UnlockByte(3));
  // After the catalogue changed under its own tables lock, the next open sees it.
  db->GetTableData(cursor.get())->RenameTable("U", false);
  cursor = std::make_unique<TTestCursor>(*db, session, "U");
  cursor->OpenTable();
  ExpectContent({{1, "one"}});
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

// Rows loaded in key order keep the record page and the index leaf they go
// to taken from one insert to the next. What is kept must give way to every
// other change in the same transaction (deletes that empty the page and the
// leaf, walks, pages spilled to make room) and go with the transaction,
// committed or rolled back.
TEST_F(DiskTableTest, ALoadInKeyOrderKeepsUpWithOtherChangesAndEndsWithItsTransaction) {
  struct Case {
    const char* name;
    Integer changedPageLimit;  // 0: nothing spilled
    bool commit;
  };
  Create();
  std::map<Integer, std::string> model;
  Integer next = 0, low = 0;
  for (const Case& c : {Case{"committed", 0, true}, Case{"rolled back", 0, false},
                        Case{"committed, pages spilled", 1, true}, Case{"rolled back, pages spilled", 1, false}}) {
    SCOPED_TRACE(c.name);
    db->GetDiskPageManager()->SetChangedPageLimit(c.changedPageLimit);
    std::map<Integer, std::string> changed = model;
    const Integer first = next;
    session.StartTransaction();
    for (Integer round = 0; round < 6; ++round) {
      for (Integer i = 0; i < 400; ++i, ++next) {
        changed[next] = "r" + std::to_string(next);
        Append(next, changed[next]);
        // Now and then a key that goes before all the others.
        if (i % 97 == 96) {
          changed[--low] = "b";
          Append(low, "b");
        }
      }
      // The newest rows go again, emptying the page they were put on and
      // the index leaf's end; then a row of the transaction further back.
      cursor->SetIndexName("ByK");
      for (Integer k = next - 1; k >= next - 250; --k) {
        cursor->SetToEnd();
        ASSERT_EQ(cursor->GetRecord(nullptr, grmPrior), grOK);
        ASSERT_EQ(cursor->GetInt("K"), k);
        cursor->DeleteRecord();
        changed.erase(k);
      }
      const Integer back = first + round * 37;
      if (changed.erase(back) != 0) {
        cursor->SetToBegin();
        while (cursor->GetRecord(nullptr, grmNext) == grOK && cursor->GetInt("K") != back) {
        }
        ASSERT_EQ(cursor->GetInt("K"), back);
        cursor->DeleteRecord();
      }
      ExpectContent(changed);
    }
    if (c.commit) {
      db->Commit(session.SessionID);
      session.Commit(false);
      model = changed;
    } else {
      db->Rollback(session.SessionID);
      session.Rollback();
    }
    ExpectContent(model);
  }
  db->GetDiskPageManager()->SetChangedPageLimit(0);
  Close();
  Open();
  cursor->OpenTable();
  ExpectContent(model);
}

// Equal keys loaded in order (an index that allows them) go after the
// index's last entry too, a few dozen entries to a page so that leaves fill
// and split often; rows whose keys go between, and deletes of the greatest
// entry, come in between. The index stays in order and whole (TearDown
// checks the file) and lists the rows.
TEST_F(DiskTableTest, EqualKeysLoadedInOrderWithChangesBetweenKeepTheIndexWhole) {
  TABSFieldDefs f;
  AddField(f, "N", aftInteger);
  AddField(f, "G", aftString, 200);
  TABSIndexDefs i;
  AddIndex(i, "ByG", {{"G", false, false}});
  cursor->Create(f, i, TABSConstraintDefs());
  auto key = [](Integer G) {
    char b[16];
    std::snprintf(b, sizeof b, "g%05d", static_cast<int>(G));
    return std::string(b);
  };
  std::multiset<std::string> model;
  auto append = [&](Integer N, Integer G) {
    cursor->BeginInsert();
    cursor->SetInt("N", N);
    cursor->SetStr("G", key(G).c_str());
    cursor->PostRecord();
    model.insert(key(G));
  };
  auto expectIndex = [&] {
    cursor->SetIndexName("ByG");
    cursor->SetToBegin();
    std::vector<std::string> seen;
    while (cursor->GetRecord(nullptr, grmNext) == grOK) seen.push_back(cursor->GetStr("G"));
    EXPECT_EQ(seen, std::vector<std::string>(model.begin(), model.end()));
  };
  session.StartTransaction();
  for (Integer n = 0; n < 300; ++n) {
    append(n, 1000 + n / 3);
    if (n % 41 == 40) append(-n, 500 + n);
    if (n % 53 == 52) {
      cursor->SetIndexName("ByG");
      cursor->SetToEnd();
      ASSERT_EQ(cursor->GetRecord(nullptr, grmPrior), grOK);
      model.erase(model.find(cursor->GetStr("G")));
      cursor->DeleteRecord();
    }
  }
  expectIndex();
  db->Commit(session.SessionID);
  session.Commit(false);
  expectIndex();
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

// A temporary index built inside a transaction that is rolled back holds
// the discarded rows, and the change counter it was built for comes back
// with the next change: it is rebuilt all the same, whether the rollback
// goes through the database only (as a session's does) or the table too.
TEST_F(DiskTableTest, TemporaryIndexOfARolledBackTransactionIsRebuilt) {
  Create();
  std::map<Integer, std::string> model;
  for (Integer k = 0; k < 30; ++k) {
    model[k] = "n" + std::to_string(100 - k);
    Append(k, model[k]);
  }
  for (bool throughTable : {false, true}) {
    SCOPED_TRACE(throughTable);
    session.StartTransaction();
    Append(500, "a");
    const AnsiString byName = cursor->GetIndexNameForFields("Name", "", "");
    cursor->SetIndexName(byName);
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
    EXPECT_EQ(cursor->GetStr("Name"), "a");
    db->Rollback(session.SessionID);
    if (throughTable) cursor->TableData->Rollback(session.SessionID, false);
    session.Rollback();
    const Integer k = throughTable ? 41 : 40;
    model[k] = "z" + std::to_string(k);
    Append(k, model[k]);  // one change, as in the discarded transaction
    std::vector<std::string> want, got;
    for (const auto& [key, name] : model) want.push_back(name);
    std::sort(want.begin(), want.end());
    cursor->SetIndexName(byName);
    cursor->SetToBegin();
    while (cursor->GetRecord(nullptr, grmNext) == grOK) got.push_back(cursor->GetStr("Name"));
    EXPECT_EQ(got, want);
  }
}

// The same for a filtered cursor's record bitmap: counted inside a rolled
// back transaction, it is not taken for the table after one new change.
TEST_F(DiskTableTest, RecordBitmapOfARolledBackTransactionIsRebuilt) {
  Create();
  for (Integer k = 0; k < 30; ++k) Append(k, "n");
  TTestCursor filtered(*db, session, "T");
  filtered.OpenTable();
  auto filter = std::make_unique<TConjunction>();
  TABSVariant zero;
  zero.SetAsInteger(0);
  filter->Add(std::make_unique<TFieldCondition>(&filtered, "K", scoGreaterOrEqual, zero));
  filtered.SetFilterExpression(std::move(filter));
  ASSERT_EQ(filtered.GetRecordCount(), 30);
  session.StartTransaction();
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
  cursor->DeleteRecord();
  EXPECT_EQ(filtered.GetRecordCount(), 29);
  db->Rollback(session.SessionID);
  session.Rollback();
  Append(30, "n");
  EXPECT_EQ(filtered.GetRecordCount(), 31);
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
