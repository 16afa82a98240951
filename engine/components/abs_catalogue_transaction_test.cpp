// Tables dropped, made, emptied and renamed inside a transaction of a
// database file. A table's definition is stored at once, so changing it is
// refused there; emptying a table is part of the transaction. Whatever a
// sequence runs, the rows that stay are those SQLite keeps for the
// statements that ran, another program sees none of it before the commit,
// and the file is sound after a commit and after a rollback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sql_test_support.h"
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
// ("table:empty", "table:delete", "table:create"), with the code it must
// end with; what SQLite runs for it when it succeeds.
struct TStep {
  std::string Action;
  Integer Code;
  std::string Oracle;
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

void RunStep(const TDiskDatabase& Db, const std::string& Action) {
  auto t = Db.Table("f");
  if (Action == "table:empty") {
    t->Open();
    t->EmptyTable();
  } else if (Action == "table:delete") {
    t->DeleteTable();
  } else if (Action == "table:create") {
    t->GetFieldDefs()->Add("id", ftInteger);
    t->CreateTable();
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

}  // namespace
