// Tables dropped, made, emptied and renamed inside a transaction of a
// database file. A table's definition is stored at once, so changing it is
// refused there; emptying a table is part of the transaction. Whatever a
// sequence runs, the rows that stay are those SQLite keeps for the
// statements that ran, another program sees none of it before the commit,
// and the file is sound after a commit and after a rollback.
//
// Two database components of one program on a file no other program
// shares work under one engine session: while the first's transaction
// holds changes, the second's work that would commit or roll them back is
// refused, as SQLite refuses a second connection's write while the first
// holds its write lock, and what the second committed before stays.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sql_test_support.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/database_file.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;

const char* const kTable = "CREATE TABLE f (id INTEGER, name VARCHAR(20))";
const char* const kIndex = "CREATE INDEX ByKey ON f (id)";
const std::vector<std::string> kRows = {"INSERT INTO f VALUES (1, 'a')", "INSERT INTO f VALUES (2, 'b')"};
const char* const kSelect = "SELECT id, name FROM f ORDER BY id";

// One step inside the transaction: a statement, or a dataset call on f
// (see RunStep), with the code it must end with; what SQLite runs for it
// (the statement itself when empty, nothing for "-"); which component runs
// it where there are two (0 the first, 1 the second).
struct TStep {
  std::string Action;
  Integer Code;
  std::string Oracle;
  int Who = 0;
};

struct TCase {
  const char* Name;
  std::vector<TStep> Steps;
};

const std::vector<TCase> kCases = {
    {"insert, drop, create the same, insert",
     {{"INSERT INTO f VALUES (5, 'e')", 0, ""},
      {"DROP TABLE f", 20183, ""},
      {"CREATE TABLE f (id INTEGER PRIMARY KEY, name VARCHAR(20))", 30247, ""},
      {"INSERT INTO f VALUES (3, 'c')", 0, ""}}},
    {"drop, create another structure, insert",
     {{"DROP TABLE f", 20183, ""},
      {"CREATE TABLE f (code VARCHAR(5))", 30247, ""},
      {"INSERT INTO f VALUES (4, 'd')", 0, ""}}},
    {"create and drop a new table",
     {{"CREATE TABLE g (x INTEGER)", 20182, ""},
      {"DROP TABLE IF EXISTS g", 0, ""},
      {"INSERT INTO f VALUES (6, 'f')", 0, ""}}},
    {"truncate, insert", {{"TRUNCATE TABLE f", 0, "DELETE FROM f"}, {"INSERT INTO f VALUES (7, 'g')", 0, ""}}},
    {"empty through the dataset, insert",
     {{"table:empty", 0, "DELETE FROM f"}, {"INSERT INTO f VALUES (8, 'h')", 0, ""}}},
    {"rename, create under the old name",
     {{"RENAME TABLE f TO g", 20181, ""}, {"CREATE TABLE f (x INTEGER)", 30247, ""}, {"DELETE FROM f", 0, ""}}},
    {"alter, then change rows",
     {{"ALTER TABLE f ADD (x INTEGER)", 20180, ""}, {"UPDATE f SET name = 'z' WHERE id = 2", 0, ""}}},
    {"index made and dropped, row added",
     {{"CREATE INDEX ByName ON f (name)", 20175, ""},
      {"DROP INDEX f.ByKey", 20177, ""},
      {"INSERT INTO f VALUES (10, 'j')", 0, ""}}},
    {"delete and create through the dataset",
     {{"table:delete", 20183, ""}, {"table:create", 20182, ""}, {"INSERT INTO f VALUES (9, 'i')", 0, ""}}},
};

std::string Rows(const TDiskDatabase& Db, const std::string& Sql) {
  auto q = Db.Query(Sql);
  q->Open();
  return sql_test::RowsText(sql_test::QueryRows(*q));
}

// A statement, "start" (a transaction), or a dataset call on f: empty,
// delete, create, append a row, add an index, read it sorted by name.
void RunStep(const TDiskDatabase& Db, const std::string& Action) {
  auto t = Db.Table("f");
  if (Action == "start") {
    Db.Db->StartTransaction();
  } else if (Action == "table:empty") {
    t->Open();
    t->EmptyTable();
  } else if (Action == "table:delete") {
    t->DeleteTable();
  } else if (Action == "table:create") {
    t->GetFieldDefs()->Add("id", ftInteger);
    t->CreateTable();
  } else if (Action == "table:append") {
    t->Open();
    t->Append();
    t->FieldByName("id")->SetAsInteger(7);
    t->FieldByName("name")->SetAsString("g");
    t->Post();
  } else if (Action == "table:addindex") {
    t->AddIndex("ByName", "name", {});
  } else if (Action == "table:sorted") {
    t->SetIndexFieldNames("name");
    t->Open();
    for (t->First(); !t->Eof(); t->Next()) {
    }
  } else if (Action.rfind("SELECT", 0) == 0) {
    Rows(Db, Action);
  } else {
    Db.Exec(Action);
  }
}

TEST(CatalogueTransaction, EachSequenceEndsAsSQLiteEndsItAndLeavesASoundFile) {
  for (const TCase& c : kCases) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (commit ? ", commit" : ", rollback"));
      TDiskDatabase db(true);
      db.Exec(kTable);
      db.Exec(kIndex);
      for (const std::string& r : kRows) db.Exec(r);
      const std::string before = Rows(db, kSelect);
      sql_test::TSQLiteOracle oracle(std::vector<std::string>{kTable, kIndex}, kRows);
      oracle.Exec("BEGIN");
      db.Db->StartTransaction();
      for (const TStep& s : c.Steps) {
        EXPECT_EQ(CodeOf([&] { RunStep(db, s.Action); }), s.Code) << s.Action;
        if (s.Code == 0) oracle.Exec(s.Oracle.empty() ? s.Action : s.Oracle);
      }
      {
        // Another program on the file sees the table as it stood.
        TDiskDatabase other(true, db.FileName);
        EXPECT_EQ(Rows(other, kSelect), before);
      }
      if (commit) {
        db.Db->Commit();
        oracle.Exec("COMMIT");
      } else {
        db.Db->Rollback();
        oracle.Exec("ROLLBACK");
      }
      const std::string expected = sql_test::RowsText(oracle.Query(kSelect));
      EXPECT_EQ(Rows(db, kSelect), expected);
      {
        TDiskDatabase other(true, db.FileName);
        EXPECT_EQ(Rows(other, kSelect), expected);
        TStringList names;
        other.Db->GetTableNames(names);
        EXPECT_EQ(names.GetCount(), 1);
      }
      db.Db->Close();
      file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(db.FileName));
    }
  }
}

// Another database component of this program drops and makes the table
// while a transaction holds changes of it: one file, one set of sessions
// when the file is not shared, separate sessions under table locks when
// it is. The drop is refused either way, and the transaction's rows land in
// the table they were made for.
TEST(CatalogueTransaction, AnotherComponentCannotDropATableUnderATransaction) {
  // A refused table lock is known after a few short tries.
  SetRetryWaitLimit(TRetryWaitLimit{20, 5});
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "shared file" : "file of one program");
    TDiskDatabase db(multiUser);
    db.Exec(kTable);
    for (const std::string& r : kRows) db.Exec(r);
    TDiskDatabase other(multiUser, db.FileName);
    sql_test::TSQLiteOracle oracle(std::vector<std::string>{kTable}, kRows);
    db.Db->StartTransaction();
    db.Exec("INSERT INTO f VALUES (5, 'e')");
    oracle.Exec("INSERT INTO f VALUES (5, 'e')");
    EXPECT_EQ(CodeOf([&] { other.Exec("DROP TABLE f"); }), multiUser ? 20208 : 20183);
    EXPECT_EQ(CodeOf([&] { other.Exec("CREATE TABLE f (id INTEGER PRIMARY KEY, name VARCHAR(20))"); }), 30247);
    db.Db->Commit();
    const std::string expected = sql_test::RowsText(oracle.Query(kSelect));
    EXPECT_EQ(Rows(db, kSelect), expected);
    EXPECT_EQ(Rows(other, kSelect), expected);
    other.Db->Close();
    db.Db->Close();
    file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(db.FileName));
  }
  SetRetryWaitLimit(std::nullopt);
}

const char* const kChange = "INSERT INTO f VALUES (5, 'e')";

// The refusals of the second component's work while the first's
// transaction holds changes.
constexpr Integer kShared = abs_error::kTransactionOfAnotherSession;
constexpr Integer kAlreadyInTransaction = abs_error::kDatabaseAlreadyInTransaction;

const TStep kStart{"start", 0, "BEGIN"};
const TStep kFirstChanges{kChange, 0, ""};

// The first component's transaction, then work of the second: refused,
// by SQLite as busy, while the transaction holds changes; a read commits
// nothing; what the second did before the first changed anything stays.
const std::vector<TCase> kComponentCases = {
    {"the second inserts", {kStart, kFirstChanges, {"INSERT INTO f VALUES (6, 'f')", kShared, "", 1}}},
    {"the second updates", {kStart, kFirstChanges, {"UPDATE f SET name = 'z' WHERE id = 1", kShared, "", 1}}},
    {"the second deletes", {kStart, kFirstChanges, {"DELETE FROM f WHERE id = 2", kShared, "", 1}}},
    {"the second truncates", {kStart, kFirstChanges, {"TRUNCATE TABLE f", kShared, "DELETE FROM f", 1}}},
    {"the second appends through a table",
     {kStart, kFirstChanges, {"table:append", kShared, "INSERT INTO f VALUES (7, 'g')", 1}}},
    {"the second empties through a table", {kStart, kFirstChanges, {"table:empty", kShared, "DELETE FROM f", 1}}},
    {"the second adds an index", {kStart, kFirstChanges, {"CREATE INDEX ByName ON f (name)", 20175, "", 1}}},
    {"the second adds an index through a table",
     {kStart, kFirstChanges, {"table:addindex", 20175, "CREATE INDEX ByName ON f (name)", 1}}},
    {"the second makes a table", {kStart, kFirstChanges, {"CREATE TABLE g (x INTEGER)", 20182, "", 1}}},
    {"the second drops the table", {kStart, kFirstChanges, {"DROP TABLE f", 20183, "", 1}}},
    {"the second reads in another order",
     {kStart, kFirstChanges, {"table:sorted", 0, "SELECT * FROM f ORDER BY name", 1}}},
    {"the second queries",
     {kStart, kFirstChanges, {"SELECT name, COUNT(*) AS n FROM f GROUP BY name ORDER BY name DESC", 0, "", 1}}},
    {"the second starts a transaction of its own",
     {kStart,
      kFirstChanges,
      {"start", kAlreadyInTransaction, "-", 1},
      {"INSERT INTO f VALUES (6, 'f')", kShared, "", 1}}},
    {"the second inserts before the first changes anything",
     {kStart, {"INSERT INTO f VALUES (6, 'f')", 0, "", 1}, kFirstChanges}},
};

// Two connections of SQLite on a file of their own, refusing at once what
// the other's lock keeps out.
class TSQLiteConnections {
 public:
  explicit TSQLiteConnections(const std::string& File) {
    for (sqlite3*& c : FConnections) {
      sqlite3_open(File.c_str(), &c);
      sqlite3_busy_timeout(c, 0);
    }
  }
  ~TSQLiteConnections() {
    for (sqlite3* c : FConnections) sqlite3_close(c);
  }
  TSQLiteConnections(const TSQLiteConnections&) = delete;
  TSQLiteConnections& operator=(const TSQLiteConnections&) = delete;
  // The result code of Sql on connection Who.
  int Exec(int Who, const std::string& Sql) {
    return sqlite3_exec(FConnections[Who], Sql.c_str(), nullptr, nullptr, nullptr);
  }
  std::string Rows() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(FConnections[0], kSelect, -1, &st, nullptr);
    sql_test::TRows rows;
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.push_back({std::to_string(sqlite3_column_int64(st, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1))});
    sqlite3_finalize(st);
    return sql_test::RowsText(rows);
  }

 private:
  sqlite3* FConnections[2] = {nullptr, nullptr};
};

// The component that holds the transaction is the one connected first, or
// the one connected second.
TEST(CatalogueTransaction, AnotherComponentOfTheProgramCannotCommitOrDropTheTransaction) {
  for (const TCase& c : kComponentCases) {
    for (const int end : {0, 1, 2, 3}) {
      const bool commit = end % 2 == 0, swapped = end >= 2;
      SCOPED_TRACE(std::string(c.Name) + (commit ? ", commit" : ", rollback") +
                   (swapped ? ", held by the component connected second" : ""));
      TDiskDatabase first;
      first.Exec(kTable);
      first.Exec(kIndex);
      for (const std::string& r : kRows) first.Exec(r);
      TSQLiteConnections sqlite(*first.Dir / "oracle.db");
      for (const std::string& s : std::vector<std::string>{kTable, kIndex})
        ASSERT_EQ(sqlite.Exec(0, s), SQLITE_OK);
      for (const std::string& r : kRows) ASSERT_EQ(sqlite.Exec(0, r), SQLITE_OK);
      {
        TDiskDatabase second(false, first.FileName);
        const TDiskDatabase* components[] = {swapped ? &second : &first, swapped ? &first : &second};
        for (const TStep& s : c.Steps) {
          EXPECT_EQ(CodeOf([&] { RunStep(*components[s.Who], s.Action); }), s.Code) << s.Who << ": " << s.Action;
          if (s.Oracle == "-") continue;
          EXPECT_EQ(sqlite.Exec(s.Who, s.Oracle.empty() ? s.Action : s.Oracle), s.Code == 0 ? SQLITE_OK : SQLITE_BUSY)
              << "SQLite: " << s.Action;
        }
        if (commit) {
          components[0]->Db->Commit();
          EXPECT_EQ(sqlite.Exec(0, "COMMIT"), SQLITE_OK);
        } else {
          components[0]->Db->Rollback();
          EXPECT_EQ(sqlite.Exec(0, "ROLLBACK"), SQLITE_OK);
        }
        const std::string expected = sqlite.Rows();
        EXPECT_EQ(Rows(first, kSelect), expected);
        EXPECT_EQ(Rows(second, kSelect), expected);
      }
      first.Db->Close();
      {
        // What reached the file, read afresh.
        TDiskDatabase again(false, first.FileName);
        EXPECT_EQ(Rows(again, kSelect), sqlite.Rows());
      }
      file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(first.FileName));
    }
  }
}

}  // namespace
