// The local cursor's BLOB streams, tables made for a cursor alone, tables
// of the temporary engine and cursors opened on a table object.
#include "engine/components/abs_local_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "engine/components/abs_engine_error.h"
#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/own_error_codes.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;

TEST(LocalCursor, OneWriterOfABlobFieldAndCancelledWritesGo) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE Notes (ID INTEGER, Body MEMO, Extra MEMO)");
  db.Exec("INSERT INTO Notes VALUES (1, 'prvni', 'x')");
  auto t = db.Table("Notes");
  t->Open();
  t->Edit();
  TField* body = t->FieldByName("Body");
  {
    std::unique_ptr<TStream> writer = t->CreateBlobStream(body, bmReadWrite);
    std::string message;
    EXPECT_EQ(CodeOf([&] { t->CreateBlobStream(body, bmWrite); }, &message), 10115);
    EXPECT_NE(message.find("BLOB field already opened. FieldNo = 1, FieldName = Body"), std::string::npos) << message;
    // Readers and writers of other fields may come along.
    std::unique_ptr<TStream> reader = t->CreateBlobStream(body, bmRead);
    EXPECT_EQ(reader->GetSize(), 5);
    std::unique_ptr<TStream> other = t->CreateBlobStream(t->FieldByName("Extra"), bmWrite);
  }
  // Once closed, the field may be written again.
  { std::unique_ptr<TStream> again = t->CreateBlobStream(body, bmWrite); }

  // A write still open when the edit is cancelled is dropped.
  std::unique_ptr<TStream> late = t->CreateBlobStream(body, bmWrite);
  late->WriteBuffer("zahozeno", 8);
  t->Cancel();
  late.reset();
  EXPECT_EQ(body->GetAsString(), "prvni");
  auto q = db.Query("SELECT Body FROM Notes");
  q->Open();
  EXPECT_EQ(q->FieldByName("Body")->GetAsString(), "prvni");
  q->Close();

  // The engine's read-only stream refuses writes.
  TABSLocalCursor& c = *t->GetCursor();
  auto read = c.OpenBlob(1, 1, false, false);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(CodeOf([&] { read->Write("a", 1); }), 10115);
  EXPECT_EQ(CodeOf([&] { read->SetSize(0); }), 10116);
  c.CloseBlob(std::move(read));
}

TEST(LocalCursor, AMissingTableMadeForTheCursorGoesWithIt) {
  TDiskDatabase db;
  auto t = db.Table("Scratch");
  t->SetDatabaseName("MEMORY");
  t->GetFieldDefs()->Add("A", ftInteger);
  t->CreateTable();  // makes the session's MEMORY database reachable
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());
  {
    auto hold = db.Table("Holder");
    hold->SetDatabaseName("MEMORY");
    hold->GetFieldDefs()->Add("A", ftInteger);
    hold->CreateTable();
    hold->Open();
    TABSLocalCursor c(hold->GetCursor()->GetLocalSession(), "Scratch");
    c.CreateMissingTable = true;
    TABSFieldDef* f = c.NewFieldDefs.AddCreated();
    f->Name = "A";
    f->SetDataType(aftInteger, 0);
    c.OpenTable();
    EXPECT_TRUE(t->Exists());
    c.CloseTable();
    EXPECT_FALSE(t->Exists());
    hold->Close();
    hold->DeleteTable();
  }
}

TEST(LocalCursor, TemporaryEngineTablesTakeNewRowsOnly) {
  TDiskDatabase db;
  auto t = db.Table("Work");
  t->SetTemporary(true);
  EXPECT_EQ(t->GetDatabaseName(), "TEMP");
  t->GetFieldDefs()->Add("A", ftInteger);
  t->CreateTable();
  t->Open();
  t->AppendRecord({Variant(1)});
  t->AppendRecord({Variant(2)});
  EXPECT_EQ(t->RecordCount(), 2);
  std::string message;
  EXPECT_EQ(CodeOf([&] { t->Edit(); }, &message), -9);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(CodeOf([&] { t->Delete(); }), -10);
  EXPECT_EQ(t->RecordCount(), 2);
  t->Close();
  t->DeleteTable();
  // SQL still changes its own results: a grouped, ordered query over a
  // result table.
  db.Exec("CREATE TABLE S (G INTEGER, V INTEGER)");
  for (Integer i = 0; i < 20; ++i)
    db.Exec("INSERT INTO S VALUES (" + std::to_string(i % 3) + ", " + std::to_string(i) + ")");
  auto q = db.Query("SELECT G, SUM(V) AS T FROM S GROUP BY G ORDER BY T DESC");
  q->Open();
  Integer sums[3] = {0, 0, 0};
  for (Integer i = 0; i < 20; ++i) sums[i % 3] += i;
  EXPECT_EQ(q->FieldByName("T")->GetAsInteger(), std::max({sums[0], sums[1], sums[2]}));
}

TEST(LocalCursor, OpensOnATableObjectItIsGiven) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE R (A INTEGER)");
  for (Integer i = 1; i <= 5; ++i) db.Exec("INSERT INTO R VALUES (" + std::to_string(i * i) + ")");
  auto t = db.Table("R");
  t->Open();
  TABSLocalCursor c(t->GetCursor()->GetLocalSession(), "R");
  c.OpenOnTableData(t->GetCursor()->TableData);
  ASSERT_TRUE(c.IsOpen());
  EXPECT_EQ(c.GetRecordCount(), 5);
  Integer sum = 0;
  c.SetToBegin();
  while (c.GetRecord(nullptr, grmNext) == grOK) {
    TABSVariant v;
    c.GetFieldValue(0, v, true);
    sum += v.GetAsInteger();
  }
  EXPECT_EQ(sum, 1 + 4 + 9 + 16 + 25);
  c.CloseTable();
  // Changes made outside a transaction are committed on request.
  t->Edit();
  t->FieldByName("A")->SetAsInteger(100);
  t->Post();
  t->GetCursor()->MarkChanged();
  t->GetCursor()->CommitChanges();
  t->Close();
  db.Db->SetConnected(false);
  db.Db->SetConnected(true);
  auto q = db.Query("SELECT SUM(A) AS S FROM R");
  q->Open();
  EXPECT_EQ(q->FieldByName("S")->GetAsInteger(), 100 + 4 + 9 + 16 + 25);
}

// (Other programs are kept out by the exclusive table lock.)
TEST(LocalCursor, ATableOpensExclusivelyOnlyWhenNoCursorHasIt) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE R (A INTEGER)");
  auto second = db.Table("R");
  second->Open();
  auto first = db.Table("R");
  first->Exclusive = true;
  EXPECT_EQ(CodeOf([&] { first->Open(); }), 20242) << "another cursor has it";
  EXPECT_FALSE(first->GetActive());
  // A field is renamed only while no cursor has the table open.
  auto renamer = db.Table("R");
  EXPECT_EQ(CodeOf([&] { renamer->RenameField("A", "B"); }), 20242);
  second->Close();
  renamer->RenameField("A", "B");
  second->Open();
  EXPECT_NE(second->FindField("B"), nullptr);
}

TEST(LocalCursor, AReopenedCursorKeepsItsDefinitionsOnlyWhileTheTableDoes) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE Kept (A INTEGER, B VARCHAR(10))");
  db.Exec("INSERT INTO Kept VALUES (1, 'jedna')");
  TABSLocalCursor c(db.Db->GetHandle(), "Kept");
  c.OpenTable();
  const Integer generation = c.DefinitionsGeneration;
  const Integer size = c.RecordBufferSize;
  c.CloseTable();
  c.OpenTable();
  EXPECT_EQ(c.DefinitionsGeneration, generation) << "nothing changed: nothing read again";
  ASSERT_EQ(c.GetRecord(nullptr, grmNext), grOK);
  TABSVariant v;
  c.GetFieldValue(1, v, true);
  EXPECT_EQ(v.GetAsString(), "jedna");
  c.CloseTable();

  // A changed table is read again: its new column, its new index.
  db.Exec("ALTER TABLE Kept ADD (C VARCHAR(40))");
  db.Exec("CREATE INDEX KeptB ON Kept (B)");
  c.OpenTable();
  EXPECT_NE(c.DefinitionsGeneration, generation);
  ASSERT_EQ(c.FieldDefs.GetCount(), 3);
  ASSERT_EQ(c.VisibleFieldDefs.GetCount(), 3);
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(2)->Name, "C");
  EXPECT_GT(c.RecordBufferSize, size);
  EXPECT_NE(c.IndexDefs.GetIndexDefByName("KeptB"), nullptr);
  ASSERT_EQ(c.GetRecord(nullptr, grmNext), grOK);
  c.GetFieldValue(1, v, true);
  EXPECT_EQ(v.GetAsString(), "jedna");
  c.GetFieldValue(2, v, true);
  EXPECT_TRUE(v.IsNull());
  c.CloseTable();
}

// Counts the rows of T and sums column A, read through a fresh query.
std::pair<Int64, Int64> CountAndSum(const TDiskDatabase& Db, const char* Table) {
  auto q = Db.Query(AnsiString("SELECT COUNT(*) AS n, SUM(A) AS s FROM ") + Table);
  q->Open();
  std::pair<Int64, Int64> r{q->FieldByName("n")->GetAsInteger(), q->FieldByName("s")->GetAsInteger()};
  q->Close();
  return r;
}

// A kept INSERT run inside a transaction keeps its cursor on the table
// between runs; work that needs the table without other cursors (emptying
// it, opening it for itself alone, the transaction's end) closes the kept
// cursor between two runs, and the next run opens the table again: every
// row goes in once, none is lost or doubled.
TEST(LocalCursor, AKeptInsertsCursorGivesWayBetweenRunsAndOpensAgain) {
  struct TCase {
    const char* Name;
    std::function<void(TDiskDatabase&)> Between;
    bool Emptied;  // the rows before are gone
  };
  const std::vector<TCase> cases = {
      {"nothing between runs", [](TDiskDatabase&) {}, false},
      {"the table emptied through a table object",
       [](TDiskDatabase& Db) {
         auto t = Db.Table("K");
         t->Open();
         t->EmptyTable();
         t->Close();
       },
       true},
      {"the table emptied by a statement", [](TDiskDatabase& Db) { Db.Exec("DELETE FROM K"); }, true},
      {"the parked cursors of the session closed",
       [](TDiskDatabase& Db) { TABSLocalCursor::CloseParked(Db.Db->GetHandle()); }, false},
      {"the transaction committed and begun again",
       [](TDiskDatabase& Db) {
         Db.Db->Commit();
         Db.Db->StartTransaction();
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDiskDatabase db;
    db.Exec("CREATE TABLE K (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
    auto insert = db.Query("INSERT INTO K (A, B) VALUES (:a, :b)");
    db.Db->StartTransaction();
    Int64 count = 0, sum = 0;
    for (Integer run = 1; run <= 40; ++run) {
      insert->ParamByName("a")->SetAsInteger(run);
      insert->ParamByName("b")->SetAsString("r" + std::to_string(run));
      insert->ExecSQL();
      ASSERT_EQ(insert->RowsAffected(), 1);
      ++count;
      sum += run;
      if (run % 10 == 5) {
        c.Between(db);
        if (c.Emptied) count = sum = 0;
        EXPECT_EQ(CountAndSum(db, "K"), std::make_pair(count, sum)) << "run " << run;
      }
    }
    // A duplicate key is still refused by the kept cursor, and the runs
    // after it go on.
    insert->ParamByName("a")->SetAsInteger(40);
    EXPECT_NE(CodeOf([&] { insert->ExecSQL(); }), 0);
    insert->ParamByName("a")->SetAsInteger(41);
    insert->ExecSQL();
    ++count;
    sum += 41;
    db.Db->Commit();
    EXPECT_EQ(CountAndSum(db, "K"), std::make_pair(count, sum));
    // The table opens for one cursor alone once the transaction ended: the
    // kept statement holds no cursor on it any more.
    auto alone = db.Table("K");
    alone->Exclusive = true;
    EXPECT_EQ(CodeOf([&] { alone->Open(); }), 0);
    alone->Close();
  }
}

// A thread closes the parked cursors of a session again and again while
// another thread runs a kept INSERT in that session's transaction: each
// close either finds the cursor between runs and closes it, or leaves it to
// the run that has it, and every run stores its row once.
TEST(LocalCursor, ParkedCursorsClosedFromAnotherThreadLoseNoRun) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE P (A INTEGER, PRIMARY KEY (A))");
  auto insert = db.Query("INSERT INTO P (A) VALUES (:a)");
  TABSLocalSession* session = db.Db->GetHandle();
  db.Db->StartTransaction();
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done.load()) TABSLocalCursor::CloseParked(session);
  });
  constexpr Integer kRuns = 3000;
  Integer failed = 0;
  for (Integer run = 1; run <= kRuns; ++run) {
    insert->ParamByName("a")->SetAsInteger(run);
    if (CodeOf([&] { insert->ExecSQL(); }) != 0) ++failed;
  }
  done = true;
  closer.join();
  db.Db->Commit();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(CountAndSum(db, "P"), std::make_pair(Int64{kRuns}, Int64{kRuns} * (kRuns + 1) / 2));
}

// The same for a kept SELECT, which parks its table's cursor between runs
// outside a transaction too: every run finds its row whether or not the
// cursor was closed meanwhile, and statements dropped while the closer
// runs let their cursors go whole.
TEST(LocalCursor, AKeptSelectsParkedCursorClosedFromAnotherThreadLosesNoRun) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE P (A INTEGER, B INTEGER, PRIMARY KEY (A))");
  for (Integer a = 1; a <= 50; ++a)
    db.Exec("INSERT INTO P (A, B) VALUES (" + std::to_string(a) + ", " + std::to_string(a * 3) + ")");
  TABSLocalSession* session = db.Db->GetHandle();
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done.load()) TABSLocalCursor::CloseParked(session);
  });
  Integer wrong = 0;
  for (Integer statement = 0; statement < 30; ++statement) {
    auto select = db.Query("SELECT B FROM P WHERE A = :a");
    for (Integer run = 1; run <= 100; ++run) {
      const Integer a = (run * 7 + statement) % 60;
      select->ParamByName("a")->SetAsInteger(a);
      if (CodeOf([&] { select->Open(); }) != 0) {
        ++wrong;
        continue;
      }
      const Integer expected = a >= 1 && a <= 50 ? a * 3 : -1;
      if ((select->IsEmpty() ? -1 : select->FieldByName("B")->GetAsInteger()) != expected) ++wrong;
      select->Close();
    }
  }
  done = true;
  closer.join();
  EXPECT_EQ(wrong, 0);
  // Nothing stays open on the table: it opens for one cursor alone.
  auto t = db.Table("P");
  t->Exclusive = true;
  t->Open();
  EXPECT_EQ(t->RecordCount(), 50);
}

// A session whose transaction began alone under its session ID writes
// without asking about other transactions each time; a session that
// connects meanwhile with a transaction of its own under the same ID makes
// it ask again, and its changes are refused as they were before.
TEST(LocalCursor, ASessionConnectingInATransactionIsSeenByTheWritesAfter) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE S (A INTEGER)");
  auto insert = db.Query("INSERT INTO S (A) VALUES (:a)");
  db.Db->StartTransaction();
  insert->ParamByName("a")->SetAsInteger(1);
  insert->ExecSQL();
  TABSLocalSession late;
  late.DatabaseFileName = db.FileName;
  late.StartTransaction();
  late.SetConnected(true);
  insert->ParamByName("a")->SetAsInteger(2);
  EXPECT_EQ(CodeOf([&] { insert->ExecSQL(); }), abs_error::kTransactionOfAnotherSession);
  late.Rollback();
  late.SetConnected(false);
  db.Db->Commit();
}

}  // namespace
