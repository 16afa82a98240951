/*
 * Exercises the database component together with tables, queries, sessions and the wait form, on
 * real database files in a scratch folder and on the in-memory database. The disk fixture creates
 * a new file for each test, and tables and queries reach it by the database name alone, so opening
 * one of them connects the component on its own. Two larger tests run the same SQL in SQLite and
 * compare the rows, so their expected values come from a second engine. Others step in from
 * outside: a write hook fails a commit, a timer types a password, and a manual clock drives the
 * wait form.
 */
#include "engine/components/abs_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <numeric>

#include "engine/components/abs_pass_dialog.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_session.h"
#include "engine/components/abs_table.h"
#include "engine/components/abs_wait_form.h"
#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/blob_page.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_test_support.h"
#include "platform/db/data_source.h"
#include "platform/os/test_support.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/file_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"

namespace {

// The message of what F raises ("" when nothing), with the engine's code.
std::string ErrorOf(const std::function<void()>& F, Integer* Code = nullptr) {
  try {
    F();
  } catch (const EABSException& e) {
    // Code is written in this branch alone. A call that raises nothing, or raises another kind of
    // exception, leaves the caller's value as it was, so a test that reuses one variable must
    // expect a different code each time for the check to prove anything.
    if (Code) *Code = e.NativeError;
    return e.Message;
  } catch (const Exception& e) {
    return e.Message;
  }
  return "";
}

// True for a folder as well as for a plain file, since stat answers for both.
bool FileExists(const std::string& Name) {
  struct stat st{};
  return ::stat(Name.c_str(), &st) == 0;
}

// A database file in a fresh folder, reached through a database component
// of the default session named Name.
struct DiskDatabase : ::testing::Test {
  // Numbers the database names (Fotbal1, Fotbal2, ...) because the tests of one process share the
  // default session. With one fixed name, a component left by one test could be found by the next.
  static inline int Counter = 0;
  os_test::TScratchDir Scratch{"abs_database"};
  AnsiString Dir = Scratch.Path, File, Name;
  std::unique_ptr<TABSDatabase> db;

  // Leaves an empty database file on disk and a component that tables can find by Name. The
  // headless backend comes first, so that a form shown later needs no display.
  void SetUp() override {
    ui::UseHeadlessBackend();
    File = Dir + "/fotbal.abs";
    Name = "Fotbal" + std::to_string(++Counter);
    db = MakeDatabase(Name, File);
    db->CreateDatabase();
  }
  void TearDown() override { db.reset(); }

  // Sets up the component without touching the disk: the caller goes on to CreateDatabase for a
  // new file or Open for an existing one. SilentMode keeps the password dialog and the wait form
  // away, which would otherwise hold up a test.
  static std::unique_ptr<TABSDatabase> MakeDatabase(const AnsiString& Name, const AnsiString& File) {
    auto d = std::make_unique<TABSDatabase>(nullptr);
    d->SetDatabaseName(Name);
    d->SetDatabaseFileName(File);
    d->SilentMode = true;
    return d;
  }
  // Ties the table to the database by name only, so the table can be made while the database is
  // disconnected and can outlive a disconnect. Opening it connects the database again.
  std::unique_ptr<TABSTable> Table(const AnsiString& TableName) {
    auto t = std::make_unique<TABSTable>(nullptr);
    t->SetDatabaseName(Name);
    t->SetTableName(TableName);
    return t;
  }
  // Table Results(Season, Home, Away, HG, AG) with Rows.
  struct TRow {
    Integer Season;
    const char* Home;
    const char* Away;
    Integer HG, AG;
  };
  // Works with no rows too, which gives an empty table. The BySeason index orders by Season, then
  // Home, so its first row can differ from the first one inserted; tests use that to tell whether
  // an index is really in use.
  void MakeResults(const std::vector<TRow>& Rows) {
    auto t = Table("Results");
    TFieldDefs* f = t->GetFieldDefs();
    f->Add("Season", ftInteger);
    f->Add("Home", ftString, 20);
    f->Add("Away", ftString, 20);
    f->Add("HG", ftInteger);
    f->Add("AG", ftInteger);
    t->GetIndexDefs()->Add("BySeason", "Season;Home", 0);
    t->CreateTable();
    t->Open();
    for (const TRow& r : Rows) AddRow(*t, r);
    t->Close();
  }
  // Needs an open table. The row is posted at once, so it belongs to whatever transaction is
  // running at the call, or stands by itself when there is none.
  static void AddRow(TABSTable& t, const TRow& r) {
    t.Append();
    t.FieldByName("Season")->SetAsInteger(r.Season);
    t.FieldByName("Home")->SetAsString(r.Home);
    t.FieldByName("Away")->SetAsString(r.Away);
    t.FieldByName("HG")->SetAsInteger(r.HG);
    t.FieldByName("AG")->SetAsInteger(r.AG);
    t.Post();
  }
  // Walks the whole dataset and leaves it at the end, so a caller that reads fields afterwards
  // must first move with First or Last. An empty dataset gives 0.
  static Integer Count(TDataSet& d) {
    Integer n = 0;
    for (d.First(); !d.Eof(); d.Next()) ++n;
    return n;
  }
};

// The expected numbers below rest on these rows: three of season 2023 and four of 2024, with no
// Season and Home pair twice, so an update by that pair changes one row. Sparta is inserted first
// but Plzen comes first in BySeason order, which separates index order from insertion order.
const std::vector<DiskDatabase::TRow> kResults = {
    {2023, "Sparta", "Slavia", 2, 1}, {2023, "Plzen", "Sparta", 0, 0},  {2023, "Slavia", "Plzen", 3, 2},
    {2024, "Sparta", "Plzen", 1, 3},  {2024, "Slavia", "Sparta", 4, 0}, {2024, "Plzen", "Slavia", 2, 2},
    {2024, "Bohemians", "Sparta", 1, 0}};

TEST_F(DiskDatabase, EditsCommitRollbackAndReconnect) {
  MakeResults({});
  auto t = Table("Results");
  t->Open();
  EXPECT_TRUE(db->GetConnected()) << "the dataset opened the database";
  EXPECT_EQ(db->GetDataSetCount(), 1);
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(ErrorOf([&] { db->StartTransaction(); }), "Database already in transaction");
  Integer code = 0;
  // The table is given no fields: the call has to fail because of the running transaction, before
  // its definition matters.
  ErrorOf([&] { Table("Other")->CreateTable(); }, &code);
  EXPECT_EQ(code, 20182) << "no table is made inside a transaction";
  AddRow(*t, kResults[0]);
  AddRow(*t, kResults[1]);
  db->Commit();
  // Rows 0 and 1 are committed by now. Row 2 goes into a transaction of its own that is undone, so
  // the count after reopening must be 2 and not 3.
  db->StartTransaction();
  AddRow(*t, kResults[2]);
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  ErrorOf([&] { db->Commit(); }, &code);
  EXPECT_EQ(code, 20229);
  t->Close();
  t->Open();
  EXPECT_EQ(Count(*t), 2);
  // The last row is Plzen against Sparta with HG 0, so the 7 read at the end can only come from
  // this edit. It is posted outside a transaction and must reach the file without a Commit.
  t->Last();
  t->Edit();
  t->FieldByName("HG")->SetAsInteger(7);
  t->Post();

  db->Close();
  EXPECT_FALSE(t->GetActive()) << "disconnecting closes the datasets";
  EXPECT_EQ(ErrorOf([&] { db->Rollback(); }), "Cannot perform this operation on a closed database");
  // Opening the dataset connects the closed database again by its name, so the values checked from
  // here on were read back from the file.
  t->Open();
  EXPECT_EQ(Count(*t), 2);
  t->Last();
  EXPECT_EQ(t->FieldByName("HG")->GetAsInteger(), 7);
  EXPECT_EQ(t->FieldByName("Home")->GetAsString(), "Plzen");
}

TEST_F(DiskDatabase, ConnectionRules) {
  MakeResults({});
  db->Close();
  TStringList names;
  db->GetTableNames(names);
  EXPECT_EQ(names.GetCount(), 1);
  EXPECT_FALSE(db->GetConnected()) << "GetTableNames connects for the call only";
  // The table was created as Results: the lookup disregards case.
  EXPECT_TRUE(db->TableExists("results"));
  EXPECT_TRUE(db->GetConnected()) << "TableExists stays connected";
  EXPECT_EQ(ErrorOf([&] { db->SetDatabaseName("Renamed"); }), "Cannot perform this operation on an open database");
  // The component has to be disconnected again here, as the TableExists call above left it open.
  db->Close();

  TABSDatabase unnamed(nullptr);
  unnamed.SetDatabaseFileName(File);
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), "Database name missing");

  // Two shared components of one name use one engine session.
  auto a = MakeDatabase("Shared" + Name, File);
  a->HandleShared = true;
  // This component gets no file name at all. It can connect only by borrowing the engine session
  // that a has already opened, which is why a must open first.
  auto b = std::make_unique<TABSDatabase>(nullptr);
  b->HandleShared = true;
  b->SetDatabaseName("Shared" + Name);
  a->Open();
  b->Open();
  EXPECT_EQ(a->GetHandle(), b->GetHandle());
  a->Close();
  EXPECT_FALSE(b->GetConnected()) << "a borrowed handle goes with its owner";
}

// Query results on the disk database against SQLite over the same rows.
TEST_F(DiskDatabase, QueryParamsMatchSQLite) {
  MakeResults(kResults);
  sqlite3* lite = nullptr;
  sqlite3_open(":memory:", &lite);
  sqlite3_exec(lite, "CREATE TABLE Results(Season INTEGER, Home TEXT, Away TEXT, HG INTEGER, AG INTEGER)", nullptr,
               nullptr, nullptr);
  for (const TRow& r : kResults) {
    // Plain quotes are enough to build the literal, since no team name in kResults holds an
    // apostrophe.
    const std::string sql = "INSERT INTO Results VALUES(" + std::to_string(r.Season) + ",'" + r.Home + "','" +
                            r.Away + "'," + std::to_string(r.HG) + "," + std::to_string(r.AG) + ")";
    sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Both engines get this same text. SQLite numbers named parameters by first appearance, so
  // season is 1 and goals is 2 in the binds below. Within a season no Home and Away pair repeats,
  // so the ORDER BY leaves one possible order and the lists can be compared directly.
  const char* text = "SELECT Home, Away, HG FROM Results WHERE Season = :season AND HG >= :goals ORDER BY Home, Away";
  auto expected = [&](Integer season, Integer goals) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, text, -1, &st, nullptr);
    sqlite3_bind_int(st, 1, season);
    sqlite3_bind_int(st, 2, goals);
    while (sqlite3_step(st) == SQLITE_ROW)
      out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "-" +
                    reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + " " +
                    std::to_string(sqlite3_column_int(st, 2)));
    sqlite3_finalize(st);
    return out;
  };
  TABSQuery q(nullptr);
  q.SetDatabaseName(Name);
  q.SQL()->Add(text);
  ASSERT_EQ(q.GetParamCount(), 2);
  // Before anything has run, the count is -1, which keeps it apart from a statement that changed 0
  // rows.
  EXPECT_EQ(q.RowsAffected(), -1);
  // Traced over kResults: {2023, 0} gives all three matches, {2024, 1} all four, {2024, 2} only
  // the two with HG 4 and 2, and {2022, 0} none. The last case must stay last, because the check
  // after the loop expects season to hold 2022 still.
  struct Case {
    Integer Season, Goals;
  } cases[] = {{2023, 0}, {2024, 1}, {2024, 2}, {2022, 0}};
  for (const Case& c : cases) {
    q.ParamByName("season")->SetAsInteger(c.Season);
    // The text says :goals, so this also checks that parameter names are found in any case.
    q.ParamByName("GOALS")->SetAsInteger(c.Goals);
    q.Open();
    std::vector<std::string> got;
    for (q.First(); !q.Eof(); q.Next())
      got.push_back(q.FieldByName("Home")->GetAsString() + "-" + q.FieldByName("Away")->GetAsString() + " " +
                    q.FieldByName("HG")->GetAsString());
    EXPECT_EQ(got, expected(c.Season, c.Goals)) << c.Season << " " << c.Goals;
    q.Close();
  }
  sqlite3_close(lite);

  // A new text keeps the values of the parameters it names again.
  TStringList update;
  update.Add("UPDATE Results SET AG = AG + 1 WHERE Season = :season");
  q.SetSQL(&update);
  ASSERT_EQ(q.GetParamCount(), 1);
  EXPECT_EQ(q.ParamByName("season")->GetAsInteger(), 2022);
  q.ParamByName("season")->SetAsInteger(2024);
  q.ExecSQL();
  // Season 2024 has four rows. Had the new text kept 2022, the update would have changed none.
  EXPECT_EQ(q.RowsAffected(), 4);

  // A double-quoted colon is text, not a parameter.
  q.SQL()->Clear();
  q.SQL()->Add("SELECT * FROM Results WHERE Home <> \":\" AND Season = :s");
  ASSERT_EQ(q.GetParamCount(), 1);
  EXPECT_EQ(q.GetParams()->GetItem(0)->GetName(), "s");
}

// A prepared INSERT loading many rows in a transaction, some refused by
// one of two unique keys, rows going in ascending, descending and mixed key
// order, then a second load rolled back: after every refused row the table
// holds what SQLite's does, no refused row uses up a counter value, a query
// through each key finds each row, and the file's counters, records and
// index trees agree (the file checker).
TEST_F(DiskDatabase, BulkInsertWithRefusedKeysAndRollbackMatchesSQLite) {
  sqlite3* lite = nullptr;
  sqlite3_open(":memory:", &lite);
  // The n column exists in the engine's table only. The comparison with SQLite therefore reads the
  // four shared columns, and the counter is checked by its own query after the commit.
  const char* schema =
      "create table bulk (id integer primary key, k integer unique, name varchar(20), note memo, n autoinc)";
  sqlite3_exec(lite, "create table bulk (id integer primary key, k integer unique, name text, note text)", nullptr,
               nullptr, nullptr);
  TABSQuery ddl(nullptr);
  ddl.SetDatabaseName(Name);
  ddl.SQL()->Add(schema);
  ddl.ExecSQL();
  const char* insert = "insert into bulk (id, k, name, note) values (:id, :k, :name, :note)";
  sqlite3_stmt* add = nullptr;
  sqlite3_prepare_v2(lite, insert, -1, &add, nullptr);
  TABSQuery q(nullptr);
  q.SetDatabaseName(Name);
  q.SQL()->Add(insert);
  TABSQuery read(nullptr);
  read.SetDatabaseName(Name);
  read.SQL()->Add("select id, k, name, note from bulk order by id");
  // Opens the query anew at each call, so the rows come from the table as it is now, including
  // those of a running transaction.
  auto ours = [&] {
    std::vector<std::string> rows;
    read.Open();
    for (read.First(); !read.Eof(); read.Next())
      rows.push_back(read.FieldByName("id")->GetAsString() + "|" + read.FieldByName("k")->GetAsString() + "|" +
                     read.FieldByName("name")->GetAsString() + "|" + read.FieldByName("note")->GetAsString());
    read.Close();
    return rows;
  };
  // No column may be NULL when this runs, because SQLite then returns a null text pointer that
  // cannot be appended to a string. The updates further down keep to that: the notes cleared by
  // the first are filled by the second before this is called again.
  auto theirs = [&] {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, "select id, k, name, note from bulk order by id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < 4; ++c)
        row += std::string(c ? "|" : "") + reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  };
  // Adds one row to both; whether SQLite refused it and ours did alike.
  auto put = [&](Integer id, Integer k) {
    // The note depends on both keys, so a refused row carries a note unlike the stored one and
    // would show up if it stayed. For id 97 the stored row has k 679 and note "zapas 3686" (97 *
    // 31 + 679), while the refused one with k 100097 has "zapas 103104".
    const std::string name = "tym" + std::to_string(id % 97), note = "zapas " + std::to_string(id * 31 + k);
    sqlite3_bind_int(add, 1, id);
    sqlite3_bind_int(add, 2, k);
    // SQLITE_TRANSIENT makes SQLite copy the text during the bind, so the statement, which lives
    // on between calls, holds no pointer into these local strings.
    sqlite3_bind_text(add, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(add, 4, note.c_str(), -1, SQLITE_TRANSIENT);
    const bool refused = sqlite3_step(add) != SQLITE_DONE;
    // The statement must be reset after a refused step as well as after a successful one, or the
    // binds of the next call would fail.
    sqlite3_reset(add);
    q.ParamByName("id")->SetAsInteger(id);
    q.ParamByName("k")->SetAsInteger(k);
    q.ParamByName("name")->SetAsString(name);
    q.ParamByName("note")->SetAsString(note);
    // Starts at 0, which stands for an accepted row, since ErrorOf leaves it alone when nothing is
    // raised. The engine refuses a duplicate with 30319 or 30320; the comparison folds them into
    // one, and any other code fails the test.
    Integer code = 0;
    ErrorOf([&] { q.ExecSQL(); }, &code);
    EXPECT_EQ(refused ? 30320 : 0, code == 30319 ? 30320 : code) << id << " " << k;
    return refused;
  };
  // The four loads cover ids 1 to 1500 once each, and their k ranges do not meet: 7 to 4900, 5000
  // to 8024, 16711 to 19989 and 29126 to 33000. So no plain row can be refused, and a changed
  // KBase or KStep must keep those ranges apart.
  struct TStep {
    Integer From, To, Step;  // ids From, From + Step, ... while not past To
    Integer KBase, KStep;    // k = KBase + KStep * (id mod 1009)
  } loads[] = {
      {1, 700, 1, 0, 7},          // ascending, through many leaf splits
      {1500, 1001, -1, 5000, 3},  // descending
      {701, 1000, 2, 9000, 11},   // between the rows already there
      {702, 1000, 2, 20000, 13},
  };
  // Both engines run the loads inside one transaction. A refused insert undoes only itself in
  // SQLite and leaves the transaction open, and the engine is held to the same.
  sqlite3_exec(lite, "begin", nullptr, nullptr, nullptr);
  db->StartTransaction();
  Integer refusals = 0;
  for (const TStep& l : loads) {
    // The sign of Step picks the end test, so one loop serves the ascending loads and the
    // descending one.
    for (Integer id = l.From; l.Step > 0 ? id <= l.To : id >= l.To; id += l.Step) {
      ASSERT_FALSE(put(id, l.KBase + l.KStep * (id % 1009)));
      // Every 97th row is followed by one refused by the first key, then one
      // refused by the second: nothing of either stays.
      if (id % 97 == 0) {
        // For id 97 this tries (97, 100097), whose id is taken and whose k is new, then (100097,
        // 679), whose id is new and whose k is taken. Each row thus breaks exactly one key, and
        // the second is refused only when the other key has already been found free.
        ASSERT_TRUE(put(id, 100000 + id));
        ASSERT_TRUE(put(100000 + id, l.KBase + l.KStep * (id % 1009)));
        refusals += 2;
        EXPECT_EQ(ours(), theirs()) << "after the refusals at " << id;
      }
    }
  }
  // Guards against the refusal branch being skipped. The ids 1 to 1500 hold 15 multiples of 97,
  // from 97 to 1455, which makes 30 refusals.
  EXPECT_GT(refusals, 20);
  db->Commit();
  sqlite3_exec(lite, "commit", nullptr, nullptr, nullptr);
  // A refused row used up no counter value.
  TABSQuery counters(nullptr);
  counters.SetDatabaseName(Name);
  counters.SQL()->Add("select count(*) as c, min(n) as lo, max(n) as hi from bulk");
  counters.Open();
  // With 1500 stored rows, n must run from 1 to 1500 without a gap. Had the 30 refused rows taken
  // values as well, the highest would lie above the count.
  EXPECT_EQ(counters.FieldByName("lo")->GetAsInteger(), 1);
  EXPECT_EQ(counters.FieldByName("hi")->GetAsInteger(), counters.FieldByName("c")->GetAsInteger());
  counters.Close();
  // Memos made NULL, then given new values, some over old ones.
  for (const char* sql : {"update bulk set note = null where id < 300", "update bulk set note = 'nova' where id < 500"}) {
    TABSQuery u(nullptr);
    u.SetDatabaseName(Name);
    u.SQL()->Add(sql);
    u.ExecSQL();
    sqlite3_exec(lite, sql, nullptr, nullptr, nullptr);
  }
  // Kept as the state to return to: the rollback below must bring the engine's table back to
  // exactly these rows.
  const std::vector<std::string> committed = theirs();
  EXPECT_EQ(ours(), committed);

  // A second load undone: its rows, its refusals and its counters go.
  db->StartTransaction();
  // The ids 3000 to 3399 take k 53000 to 53399, clear of the first loads. SQLite has no
  // transaction open here and keeps these rows at once, which is why a DELETE by id does the
  // undoing on its side.
  for (Integer id = 3000; id < 3400; ++id) put(id, 50000 + id);
  // Id 3100 is taken and k 1 is free, so the first key refuses this row. The next call turns it
  // round: id 3401 is free, but k 53100 belongs to row 3100.
  put(3100, 1);
  put(3401, 50000 + 3100);
  db->Rollback();
  sqlite3_exec(lite, "delete from bulk where id >= 3000", nullptr, nullptr, nullptr);
  EXPECT_EQ(ours(), committed);
  // After it, the keys it had taken are free again.
  put(3000, 53000);
  EXPECT_TRUE(put(3000, 53001));
  // Id 3001 was rolled back and is free, so only k 53000, just taken by row 3000, can refuse this
  // row.
  EXPECT_TRUE(put(3001, 53000));
  EXPECT_EQ(ours(), theirs());

  // Each key finds each row.
  TABSQuery byK(nullptr);
  byK.SetDatabaseName(Name);
  byK.SQL()->Add("select id from bulk where k = :k");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(lite, "select id, k from bulk", -1, &st, nullptr);
  Integer rows = 0;
  // SQLite supplies the list of rows, and the engine must find each one through k. The loop also
  // counts them for the file check: the 1500 committed rows and row 3000 make 1501.
  while (sqlite3_step(st) == SQLITE_ROW) {
    byK.ParamByName("k")->SetAsInteger(sqlite3_column_int(st, 1));
    byK.Open();
    ASSERT_EQ(Count(byK), 1);
    // Needed because Count has left the query past its last row.
    byK.First();
    EXPECT_EQ(byK.FieldByName("id")->GetAsInteger(), sqlite3_column_int(st, 0));
    byK.Close();
    ++rows;
  }
  sqlite3_finalize(st);
  sqlite3_finalize(add);
  sqlite3_close(lite);
  // The checker gets the file by its name, so the queries and the database let go of it first.
  q.Close();
  byK.Close();
  db->Close();

  const disk_test::TFileFacts facts = disk_test::CheckDatabaseContents(File);
  disk_test::ExpectNoLeaks(facts);
  bool seen = false;
  for (const disk_test::TTableFacts& t : facts.Tables)
    if (SameText(t.Name, "bulk")) {
      seen = true;
      // The counter kept for the table and the records actually found must both equal SQLite's row
      // count. The two indexes are those of the primary key and of the unique k.
      EXPECT_EQ(t.RecordCount, rows);
      EXPECT_EQ(t.StoredRecords, rows);
      EXPECT_EQ(t.Indexes.size(), 2u);
    }
  EXPECT_TRUE(seen);
}

// A query stays prepared when it closes, as long as its database does: the
// closed query holds none of the tables it read, and a new open follows the
// query's flags and the tables as they are then.
TEST_F(DiskDatabase, ClosedQueryStaysPreparedWhileItsDatabaseIsOpen) {
  MakeResults(kResults);
  TABSQuery q(nullptr);
  q.SetDatabaseName(Name);
  q.SQL()->Add("SELECT * FROM Results WHERE Season = :season ORDER BY Home");
  q.ParamByName("season")->SetAsInteger(2023);
  q.Open();
  EXPECT_EQ(Count(q), 3);
  EXPECT_FALSE(q.CanModify());
  q.Close();
  EXPECT_TRUE(q.GetPrepared());
  // The table goes and comes back with another shape.
  TABSQuery other(nullptr);
  other.SetDatabaseName(Name);
  // The DROP can work only if the closed query has let go of Results. The new table has one row
  // per season, so each season value picks exactly one, and three columns instead of five, which
  // shows whether the query still uses the old shape.
  other.SQL()->Add("DROP TABLE Results; CREATE TABLE Results (Season INTEGER, Home VARCHAR(20), Note VARCHAR(5));"
                   "INSERT INTO Results VALUES (2023, 'Zlin', 'a'); INSERT INTO Results VALUES (2024, 'Brno', 'b')");
  other.ExecSQL();
  q.RequestLive = true;
  q.Open();
  EXPECT_TRUE(q.CanModify()) << "the new open asks for a live result";
  ASSERT_EQ(Count(q), 1);
  q.First();
  EXPECT_EQ(q.FieldCount(), 3);
  EXPECT_EQ(q.FieldByName("Note")->GetAsString(), "a");
  q.Close();
  db->Close();
  EXPECT_FALSE(q.GetPrepared()) << "the processor works on the closed database's session";
  q.RequestLive = false;
  // Set while the query is unprepared. The Open that follows must connect the database, prepare
  // the text again and still use this value.
  q.ParamByName("season")->SetAsInteger(2024);
  q.Open();
  EXPECT_FALSE(q.CanModify());
  EXPECT_EQ(q.FieldByName("Home")->GetAsString(), "Brno");
}

TEST_F(DiskDatabase, DetailQueryFollowsItsMaster) {
  MakeResults(kResults);
  auto seasons = Table("Seasons");
  seasons->GetFieldDefs()->Add("Season", ftInteger);
  seasons->CreateTable();
  seasons->Open();
  for (Integer s : {2023, 2024}) {
    seasons->Append();
    seasons->FieldByName("Season")->SetAsInteger(s);
    seasons->Post();
  }
  TDataSource source(nullptr);
  source.SetDataSet(seasons.get());
  TABSQuery q(nullptr);
  q.SetDatabaseName(Name);
  // The parameter bears the name of the master's Season field and is not given a value here: it is
  // filled from the master's current record.
  q.SQL()->Add("SELECT Home FROM Results WHERE Season = :Season");
  q.SetDataSource(&source);
  // The source inside the lambda would make the query its own master. The refusal must also leave
  // the earlier source in place, since the steps after it still follow seasons.
  EXPECT_EQ(ErrorOf([&] {
              TDataSource own(nullptr);
              own.SetDataSet(&q);
              q.SetDataSource(&own);
            }),
            "Circular datalinks are not allowed");
  seasons->First();
  q.Open();
  EXPECT_EQ(Count(q), 3);
  // Moves from season 2023 with three matches to 2024 with four. The query is not reopened by the
  // test, so the new count shows that the move alone ran it again.
  seasons->Next();
  EXPECT_TRUE(q.GetActive());
  EXPECT_EQ(Count(q), 4) << "the query ran again for the master's new record";
  q.Close();
}

TEST_F(DiskDatabase, PasswordIsAskedUntilTheFileTakesIt) {
  db.reset();
  const AnsiString file = Dir + "/tajne.abs";
  auto enc = MakeDatabase("Enc" + Name, file);
  enc->Password = "heslo";
  enc->CreateDatabase();
  // The password went into the file when it was created. Blanking the property makes the next Open
  // start with one that the file refuses.
  enc->Password = "";
  Integer code = 0;
  ErrorOf([&] { enc->Open(); }, &code);
  EXPECT_EQ(code, 30445) << "silent and unanswered: the refusal stands";
  Integer asked = 0;
  // Answers wrongly once and correctly the second time, so asked ending at 2 shows that a refused
  // answer brings another question and that asking stops once the file opens.
  enc->OnPassword = [&](TObject*, bool& Continue) {
    ++asked;
    enc->Password = asked == 1 ? "spatne" : "heslo";
    Continue = true;
  };
  enc->Open();
  EXPECT_TRUE(enc->GetConnected());
  EXPECT_EQ(asked, 2);
  enc->Close();

  // The dialog, answered by typing.
  enc->OnPassword = TABSPasswordEvent();
  enc->SilentMode = false;
  enc->Password = "";
  // Open does not return while the dialog waits for an answer, so the typing has to come from a
  // timer started beforehand. It fires repeatedly and passes over other forms, and over the dialog
  // until it is visible.
  TTimer typist(nullptr);
  typist.SetInterval(10);
  typist.SetOnTimer([&](TObject*) {
    for (TCustomForm* f : Screen->FormsList()) {
      auto* dlg = dynamic_cast<TABSPassDialog*>(f);
      if (dlg == nullptr || !dlg->GetVisible()) continue;
      EXPECT_EQ(dlg->GetCaption(), "Database authentication");
      EXPECT_EQ(dlg->lbName->GetCaption(), "Enc" + Name);
      for (char c : std::string("heslo")) ui::TypeChar(c);
      ui::PressKey(VK_RETURN);  // OK is the default button
    }
  });
  enc->Open();
  EXPECT_TRUE(enc->GetConnected());
  // The typed password stays in the component, so it is at hand for the next connect.
  EXPECT_EQ(enc->Password, "heslo");
}

TEST_F(DiskDatabase, RepairCopiesEveryTableAndReportsProgress) {
  MakeResults(kResults);
  db->Close();
  std::vector<Integer> progress;
  Integer before = 0, after = 0;
  // With these events assigned, the repair reports to them and not to the wait form. The counters
  // show that the first and the last are raised once each.
  db->BeforeRepair = [&](TObject*) { ++before; };
  db->OnRepairProgress = [&](TObject*, Integer Percent, bool& Continue) {
    progress.push_back(Percent);
    Continue = true;
  };
  db->AfterRepair = [&](TObject*) { ++after; };
  AnsiString error;
  ASSERT_TRUE(db->Repair(error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Percentages may repeat but must not fall, although the copy goes through several stages.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(FileExists(File + ".tmp"));
  auto t = Table("Results");
  t->Open();
  EXPECT_EQ(Count(*t), static_cast<Integer>(kResults.size()));
  // In insertion order the first row would be Sparta. Plzen comes first only through the index on
  // Season and Home, so the repaired file must hold a working one.
  t->SetIndexName("BySeason");
  t->First();
  EXPECT_EQ(t->FieldByName("Home")->GetAsString(), "Plzen") << "the index came along";
}

TEST_F(DiskDatabase, FailedRepairLeavesTheFileAsItWas) {
  MakeResults(kResults);
  db->Close();
  // The copy cannot be made where a folder stands in its way.
  ASSERT_EQ(::mkdir((File + ".tmp").c_str(), 0700), 0);
  AnsiString error;
  EXPECT_FALSE(db->Repair(error));
  EXPECT_NE(error.find("Create database error"), std::string::npos) << error;
  // The failure comes before the copy could take the file's place, so the original must still open
  // and hold all seven rows.
  auto t = Table("Results");
  t->Open();
  EXPECT_EQ(Count(*t), static_cast<Integer>(kResults.size()));
}

TEST_F(DiskDatabase, CopyTableIntoAnotherFile) {
  MakeResults(kResults);
  auto t = Table("Results");
  AnsiString log;
  bool cont = true;
  Integer code = 0;
  // With no target file named, the copy would go into the same database under the source's own
  // name, which is refused with 30447.
  ErrorOf([&] { t->CopyTable("Results", log, 0, 100, true, false, false, "", "", cont); }, &code);
  EXPECT_EQ(code, 30447);
  const AnsiString other = Dir + "/kopie.abs";
  auto target = MakeDatabase("Copy" + Name, other);
  target->CreateDatabase();
  ASSERT_TRUE(t->CopyTable("Copied", log, 0, 100, true, false, false, "", other, cont)) << log;
  EXPECT_FALSE(t->GetActive()) << "a closed table stays closed";
  // The same call again now meets the table it has just made, and the refusal has its own code,
  // 30448.
  ErrorOf([&] { t->CopyTable("Copied", log, 0, 100, true, false, false, "", other, cont); }, &code);
  EXPECT_EQ(code, 30448);
  auto copied = std::make_unique<TABSTable>(nullptr);
  copied->SetDatabaseName("Copy" + Name);
  copied->SetTableName("Copied");
  // Selected before opening, so that the Plzen check below shows the index was copied along with
  // the rows.
  copied->SetIndexName("BySeason");
  copied->Open();
  EXPECT_EQ(Count(*copied), static_cast<Integer>(kResults.size()));
  copied->First();
  EXPECT_EQ(copied->FieldByName("Season")->GetAsInteger(), 2023);
  EXPECT_EQ(copied->FieldByName("Home")->GetAsString(), "Plzen");
}

// Progress of a copy of 1,000 rows from 0 to 100 % comes every 11 rows.
// The page cache of a database file grows with the file as far as its
// database components allow (the furthest any of them connected to it
// allows); a bound of nothing leaves the few pages every cache keeps.
TEST_F(DiskDatabase, PageCacheGrowsWithTheFileUpToItsBound) {
  // A file of some 2,600 pages: each note fills a page of its own.
  constexpr Integer Notes = 2500;
  {
    auto t = Table("Notes");
    t->GetFieldDefs()->Add("Id", ftInteger);
    t->GetFieldDefs()->Add("Note", ftMemo);
    t->CreateTable();
    t->Open();
    db->StartTransaction();
    // The database has pages of 4096 bytes, the default. One note of 3000 characters fits into a
    // page and two do not, which gives 2500 notes their 2500 pages.
    const std::string note(3000, 'n');
    for (Integer i = 0; i < Notes; ++i) {
      t->Append();
      t->FieldByName("Id")->SetAsInteger(i);
      t->FieldByName("Note")->SetAsString(note);
      t->Post();
    }
    db->Commit(false);
  }
  db->Close();
  // Call this only while db is connected, as it goes through the session handle. The -1 for data
  // that is not on disk lies below every AtLeast, so it fails each case instead of passing as an
  // empty cache.
  auto pages = [&] {
    auto* data = dynamic_cast<TABSDiskDatabaseData*>(db->GetHandle()->GetDatabaseData());
    return data == nullptr ? -1 : data->GetDiskPageManager()->GetCachedPageCount();
  };
  // The sizes are in kilobytes and the pages take 4, so 8000 allows 2000 pages and 2048 allows
  // 512. The lower bounds check that the cache really grows near its limit. In the last case the
  // component read through allows nothing, and the other one's bound must count.
  struct TCase {
    Integer Size, Other;  // kilobytes asked by the component read through and by another one (-1: none)
    Integer AtLeast, AtMost;
  } cases[] = {{DefaultPageCacheSize, -1, Notes, DefaultPageCacheSize / 4},
               {8000, -1, 1001, 2000},
               {2048, -1, 480, 512},
               {0, -1, 0, MinCachedPages},
               {0, DefaultPageCacheSize, Notes, DefaultPageCacheSize / 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + " " + std::to_string(c.Other));
    db->PageCacheSize = c.Size;
    db->Open();
    std::unique_ptr<TABSDatabase> other;
    if (c.Other >= 0) {
      // It needs a name of its own but shares the file. It connects before the reading starts and
      // lives until the pages are counted, so its bound holds throughout.
      other = MakeDatabase(Name + "b", File);
      other->PageCacheSize = c.Other;
      other->Open();
    }
    auto t = Table("Notes");
    t->Open();
    Integer read = 0;
    // Reading the notes is what brings their pages into the cache, and the sum counts those that
    // came back at full length.
    for (t->First(); !t->Eof(); t->Next()) read += t->FieldByName("Note")->GetAsString().size() == 3000;
    EXPECT_EQ(read, Notes);
    EXPECT_GE(pages(), c.AtLeast);
    EXPECT_LE(pages(), c.AtMost);
    if (c.Size == DefaultPageCacheSize && c.Other < 0) {
      // The whole file stays cached, and the cache tells what it holds:
      // each note's page and the rows' pages, every page counted once.
      const std::vector<Integer> types =
          dynamic_cast<TABSDiskDatabaseData*>(db->GetHandle()->GetDatabaseData())
              ->GetDiskPageManager()
              ->GetCachedPagesByType();
      EXPECT_EQ(types[BlobPageType], Notes);
      EXPECT_GE(types[RecordPageType], 1);
      EXPECT_EQ(std::accumulate(types.begin(), types.end(), 0), pages());
    }
    // The table goes first, then the second component, then the connection, so nothing holds the
    // file when the next case opens it with another bound.
    t.reset();
    other.reset();
    db->Close();
  }
}

// A transaction changes a row and commits; the next changes another row on
// the same page, and its commit fails at its last write, after every page
// reached the file. Undone, the file holds the first commit's change: the
// page goes back as the file held it when the second commit began, not as
// it was before the first.
TEST_F(DiskDatabase, AFailedCommitUndoneKeepsWhatTheCommitBeforeWroteToItsPages) {
  MakeResults(kResults);
  // Runs one update and insists on a single changed row, so that a condition that matches nothing
  // cannot let the test pass unnoticed.
  auto change = [&](const char* Sql) {
    TABSQuery q(nullptr);
    q.SetDatabaseName(Name);
    q.SQL()->Add(Sql);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1) << Sql;
  };
  db->StartTransaction();
  change("UPDATE Results SET HG = 9 WHERE Season = 2023 AND Home = 'Sparta'");
  db->Commit();
  db->StartTransaction();
  change("UPDATE Results SET AG = 7 WHERE Season = 2024 AND Home = 'Plzen'");
  // The second write of the header in the commit is its State 2.
  Integer headerWrites = 0;
  const std::string file = File;
  // Counts only short writes at the start of this one file. The first such write passes and the
  // second fails, by which time the commit has already written its pages. Writes to other places
  // and files go through untouched.
  SetFileWriteHook([&](const TABSDatabaseFile& F, TABSFileOperation Op, Int64 Position, Integer Count) {
    if (Op == TABSFileOperation::Write && F.FileName == file && Position == 0 && Count < 512 &&
        ++headerWrites == 2)
      return TABSFileFault{ERROR_WRITE_FAULT, 0};
    return TABSFileFault{};
  });
  EXPECT_NE(ErrorOf([&] { db->Commit(); }), "");
  // Removed before the rollback, which has to write to the file itself. The hook also refers to
  // local variables of this test and must not outlive them.
  SetFileWriteHook({});
  EXPECT_GE(headerWrites, 2) << "the commit wrote State 2";
  db->Rollback();
  // Disconnecting makes the query below read the file and not pages left in the cache.
  db->Close();
  db->Open();
  TABSQuery q(nullptr);
  q.SetDatabaseName(Name);
  q.SQL()->Add("SELECT Season, HG, AG FROM Results WHERE (Season = 2023 AND Home = 'Sparta') OR "
               "(Season = 2024 AND Home = 'Plzen') ORDER BY Season");
  q.Open();
  // HG was 2 and became 9 in the first commit, which must survive. AG of the other row became 7 in
  // the failed commit and must be back at 2.
  EXPECT_EQ(q.FieldByName("HG")->GetAsInteger(), 9);
  q.Next();
  EXPECT_EQ(q.FieldByName("AG")->GetAsInteger(), 2);
}

TEST(TableCopy, ProgressEveryElevenRowsAndStop) {
  TABSTable t(nullptr);
  t.SetDatabaseName("MEMORY");
  t.SetTableName("ThousandRows");
  t.GetFieldDefs()->Add("N", ftInteger);
  t.CreateTable();
  t.Open();
  for (Integer i = 0; i < 1000; ++i) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(i);
    t.Post();
  }
  t.Close();
  std::vector<Integer> calls;
  // The 50th call asks to stop. Calls come every 11 rows, so the copy ends after 550 of the 1000
  // rows, at 55 percent.
  t.OnCopyProgress = [&](TObject*, Integer Percent, bool& Continue) {
    calls.push_back(Percent);
    Continue = calls.size() < 50 || Percent < 0;
  };
  AnsiString log;
  bool cont = true;
  t.SetDatabaseName("MEMORY");
  EXPECT_FALSE(t.CopyTable("ThousandCopy", log, 0, 100, true, true, false, "", "", cont));
  EXPECT_FALSE(cont);
  EXPECT_EQ(log, "Terminated by User.\r\n");
  ASSERT_EQ(calls.size(), 50u);
  EXPECT_EQ(calls[0], 1) << "after 11 rows: round(11 * 100 / 1000)";
  EXPECT_EQ(calls[1], 2);
  calls.clear();
  // This handler leaves Continue alone, so the copy runs on to its end. The test sets cont back to
  // true as well, because the stopped copy left it false.
  t.OnCopyProgress = [&](TObject*, Integer Percent, bool&) { calls.push_back(Percent); };
  cont = true;
  EXPECT_TRUE(t.CopyTable("ThousandCopy", log, 0, 100, true, true, false, "", "", cont));
  // Integer division gives 90 calls, the last one after row 990. The remaining 10 rows bring no
  // call of their own.
  EXPECT_EQ(calls.size(), 1000u / 11);
  TABSTable copy(nullptr);
  copy.SetDatabaseName("MEMORY");
  copy.SetTableName("ThousandCopy");
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 1000);
  copy.Close();
  // The in-memory database is shared by the tests of the process, so both tables are removed, each
  // after it was closed.
  copy.DeleteTable();
  t.DeleteTable();
}

TEST(Sessions, DefaultSessionAndAutomaticNames) {
  TABSSessionList& list = engine_components::Sessions();
  // An empty name finds the default session, and names match in any case. FindSession is the
  // lookup by name, while GetSession raises 20002 for a name it does not know.
  ASSERT_NE(list.FindSession(""), nullptr);
  EXPECT_EQ(list.FindSession("")->GetSessionName(), "Default");
  EXPECT_EQ(list.FindSession("default"), list.FindSession(""));
  Integer code = 0;
  ErrorOf([&] { list.GetSession("NoSuchSession"); }, &code);
  EXPECT_EQ(code, 20002);

  // Three owners are needed because an owner whose session has AutoSessionName on accepts no
  // second session, as the check on formA shows.
  TComponent formA(nullptr), formB(nullptr), formC(nullptr);
  auto* a = new TABSSession(&formA);
  a->SetName("Sess");
  a->SetAutoSessionName(true);
  auto* b = new TABSSession(&formB);
  b->SetName("Sess");
  b->SetAutoSessionName(true);
  EXPECT_EQ(a->GetSessionName(), "Sess_1");
  EXPECT_EQ(b->GetSessionName(), "Sess_2");
  EXPECT_THAT(ErrorOf([&] { a->SetSessionName("X"); }),
              ::testing::HasSubstr("Cannot modify SessionName while AutoSessionName is enabled"));
  EXPECT_THAT(ErrorOf([&] { new TABSSession(&formA); }),
              ::testing::HasSubstr("Cannot add a session to the form or data-module while session 'Sess_1' has AutoSessionName enabled"));
  a->SetAutoSessionName(false);
  auto* c = new TABSSession(&formC);
  c->SetName("Other");
  c->SetAutoSessionName(true);
  EXPECT_EQ(c->GetSessionName(), "Other_1") << "the freed number is taken again";
  // Renaming the component renames the session, and its datasets follow.
  auto* q = new TABSQuery(&formC);
  c->SetName("Renamed");
  EXPECT_EQ(c->GetSessionName(), "Renamed_1");
  EXPECT_EQ(q->GetSessionName(), "Renamed_1");
  // The automatic name must be switched off first, or setting a name would be refused for that
  // reason and the duplicate check would not be reached.
  EXPECT_THAT(ErrorOf([&] { b->SetAutoSessionName(false), b->SetSessionName("Renamed_1"); }),
              ::testing::HasSubstr("Duplicate session name 'Renamed_1'"));
}

TEST(Sessions, PrivateSessionOpensItsOwnDatabases) {
  TComponent form(nullptr);
  auto* s = new TABSSession(&form);
  s->SetSessionName("Private");
  TABSTable t(&form);
  t.SetSessionName("Private");
  // The test makes no database component for this name. The session has to create one when the
  // table needs it, which the CreatedBySession check below confirms.
  t.SetDatabaseName("memory");
  EXPECT_TRUE(t.GetInMemory()) << "MEMORY in any case is the in-memory database";
  t.SetTableName("PrivateTable");
  t.GetFieldDefs()->Add("A", ftInteger);
  t.CreateTable();
  t.Open();
  EXPECT_TRUE(s->GetActive());
  ASSERT_EQ(s->GetDatabaseCount(), 1);
  EXPECT_TRUE(s->GetDatabase(0)->CreatedBySession);
  t.Close();
  t.DeleteTable();
  TABSTable u(nullptr);
  // Naming an unknown session raises nothing here. The error comes from Open, when the session is
  // really looked up.
  u.SetSessionName("Missing");
  u.SetDatabaseName("MEMORY");
  u.SetTableName("X");
  Integer code = 0;
  ErrorOf([&] { u.Open(); }, &code);
  EXPECT_EQ(code, 20002);
}

TEST(WaitForm, ShowsOnlyForLongWorkAndAborts) {
  ui::UseHeadlessBackend();
  TfrmWait* w = GetWaitForm();
  w->ShowProgress("Copy Table...");
  EXPECT_EQ(w->lMessage->GetCaption(), "Copy Table...");
  // The clock moves only when told to, so 499 ms and one more hit the 500 ms limit exactly, with
  // no real waiting.
  ui::AdvanceClock(499);
  EXPECT_FALSE(w->GetVisible());
  ui::AdvanceClock(1);
  EXPECT_TRUE(w->GetVisible()) << "still working after 500 ms";
  EXPECT_EQ(w->GetCaption(), "Please Wait...");
  ui::PressKey(VK_ESCAPE);  // Abort is the cancel button
  EXPECT_TRUE(w->GetAbortPressed());
  w->Finish();
  EXPECT_FALSE(w->GetVisible());
  // Work that is past half-way when the timer fires shows no window.
  w->ShowProgress("Repairing Database...");
  // The form was aborted in the first run. Starting new work must clear that mark, or the next
  // operation would count as aborted from the start.
  EXPECT_FALSE(w->GetAbortPressed());
  // The progress is set before the timer fires, as it is looked at only at that moment: 60 percent
  // is past half-way, so the form stays hidden.
  w->SetPercent(60);
  ui::AdvanceClock(500);
  EXPECT_FALSE(w->GetVisible());
  w->Finish();
}

}  // namespace
