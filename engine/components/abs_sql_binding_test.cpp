// SELECT through the query component on the two kinds of database a
// program opens (a database file on disk and the process's "MEMORY"
// database), against SQLite on the same rows; and what a query that only
// reads may leave behind: nothing in the user's file.
#include "engine/components/abs_sql_binding.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/components/sqlite_reference.h"
#include "engine/foundation/abs_exception.h"
#include "platform/os/test_support.h"
#include "platform/ui/headless_backend.h"

namespace {

std::string FileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;
using sqlite_reference::TRows;

// Two small tables, t1 (a, b) and t2 (c, d), with NULLs, duplicates and an
// index on t2.c, on the back end the parameter names.
struct SqlOnComponents : ::testing::TestWithParam<bool> {
  static inline int Counter = 0;
  bool OnDisk = GetParam();
  std::optional<os_test::TScratchDir> Scratch;
  std::string Dir, File, Name;
  std::unique_ptr<TABSDatabase> Db;
  sqlite3* Lite = nullptr;

  void SetUp() override {
    ui::UseHeadlessBackend();
    if (OnDisk) {
      Dir = Scratch.emplace("abs_sql_binding").Path;
      File = Dir + "/data.abs";
      Name = "SqlBinding" + std::to_string(++Counter);
      Db = std::make_unique<TABSDatabase>(nullptr);
      Db->SetDatabaseName(Name);
      Db->SetDatabaseFileName(File);
      Db->SilentMode = true;
      Db->CreateDatabase();
    } else {
      Name = "MEMORY";
    }
    sqlite3_open(":memory:", &Lite);
    Exec("CREATE TABLE t1 (a INTEGER, b VARCHAR(10))");
    Exec("CREATE TABLE t2 (c INTEGER, d VARCHAR(10))");
    Exec("CREATE INDEX t2c ON t2 (c)");
    const char* rows1[] = {"1, 'x'", "2, 'y'", "2, 'z'", "3, NULL", "NULL, 'x'", "5, 'y'", "1, 'x'"};
    const char* rows2[] = {"2, 'xa'", "3, 'yb'", "3, 'xc'", "4, NULL", "NULL, 'xd'", "2, 'ye'"};
    for (const char* r : rows1) Exec(std::string("INSERT INTO t1 VALUES (") + r + ")");
    for (const char* r : rows2) Exec(std::string("INSERT INTO t2 VALUES (") + r + ")");
  }
  void TearDown() override {
    for (const char* t : {"t1", "t2", "art", "x9"}) {
      if (OnDisk && std::string(t) != "x9") continue;
      TABSTable table(nullptr);
      table.SetDatabaseName("MEMORY");
      table.SetTableName(t);
      if (table.Exists()) table.DeleteTable();
    }
    Db.reset();
    sqlite3_close(Lite);
  }
  std::unique_ptr<TABSQuery> Query(const std::string& Sql) {
    auto q = std::make_unique<TABSQuery>(nullptr);
    q->SetDatabaseName(Name);
    q->SQL()->Add(Sql);
    return q;
  }
  // Runs a statement on both engines.
  void Exec(const std::string& Sql) {
    Query(Sql)->ExecSQL();
    char* err = nullptr;
    if (sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err;
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  TRows Ours(const std::string& Sql) {
    auto q = Query(Sql);
    q->Open();
    return ReadRows(*q);
  }
};

// Queries whose answers must be SQLite's, as a multiset unless ordered.
TEST_P(SqlOnComponents, AnswersAsSQLite) {
  struct Case {
    const char* Sql;
    bool Ordered;
  } cases[] = {
      // A table with its own condition in a comma join (every field used to
      // read NULL once its scan had ended).
      {"SELECT a, b, d FROM t1, t2 WHERE c = 3 AND a = 2", false},
      {"SELECT a, c FROM t1, t2 WHERE t1.a = t2.c AND t2.d LIKE 'x%'", false},
      {"SELECT a, d FROM t1, t2 WHERE t1.a = t2.c AND b = 'y'", false},
      {"SELECT a, c FROM t1, t2 WHERE a > 2 AND c < 3", false},
      // Set operations over filtered parts.
      {"SELECT a FROM t1 WHERE a > 1 UNION SELECT c FROM t2 WHERE c < 4", false},
      {"SELECT a FROM t1 WHERE a >= 2 UNION ALL SELECT c FROM t2 WHERE c = 3", false},
      {"SELECT a FROM t1 WHERE b = 'y' EXCEPT SELECT c FROM t2 WHERE d LIKE 'y%'", false},
      {"SELECT a FROM t1 WHERE b <> 'z' INTERSECT SELECT c FROM t2 WHERE c > 1", false},
      // Grouping: the last group keeps its key.
      {"SELECT b, COUNT(*), SUM(a) FROM t1 GROUP BY b", false},
      {"SELECT c, COUNT(d) FROM t2 WHERE c > 1 GROUP BY c", false},
      {"SELECT a, b FROM t1 WHERE a >= 2 ORDER BY a DESC", true},
      // Indexed fields by IN lists and ranges.
      {"SELECT c, d FROM t2 WHERE c IN (3, 4, 9)", false},
      {"SELECT c, d FROM t2 WHERE c BETWEEN 2 AND 3", false},
      {"SELECT c, d FROM t2 WHERE c > 2 AND c <= 4", false},
      // Joins by key, chained, with conditions across their sides and outer
      // rows that match nothing (NULL keys never match).
      {"SELECT x.a, y.c, z.b FROM t1 x, t2 y, t1 z WHERE x.a = y.c AND y.c = z.a AND x.b <> z.b", false},
      {"SELECT x.a, y.d, z.d FROM t1 x, t2 y, t2 z WHERE x.a = y.c AND y.c = z.c AND y.d < z.d", false},
      {"SELECT x.b, y.d, z.b FROM t1 x, t2 y, t1 z WHERE x.a = y.c AND y.c = z.a AND x.b < y.d", false},
      // Tables tied by equalities only to a later table join through it, in
      // any written order; SELECT * keeps the written order.
      {"SELECT * FROM t1 x, t1 y, t2 WHERE x.a = t2.c AND y.a = t2.c", false},
      {"SELECT x.b, y.b, z.d FROM t1 x, t1 y, t2 w, t2 z WHERE x.a = z.c AND y.a = w.c AND w.c = z.c", false},
      {"SELECT a, b, c, d FROM t1 LEFT JOIN t2 ON a = c", false},
      {"SELECT a, b, c, d FROM t1 RIGHT JOIN t2 ON a = c", false},
      {"SELECT a, b, c, d FROM t1 FULL JOIN t2 ON a = c", false},
      {"SELECT a, b, c, d FROM t1 LEFT JOIN t2 ON a = c AND d LIKE 'y%'", false},
      {"SELECT t1.a, d, z.b FROM t1 JOIN t2 ON t1.a = c LEFT JOIN t1 z ON z.a = c + 1", false},
  };
  for (const Case& c : cases) {
    TRows ours, lite = LiteRows(Lite, c.Sql);
    try {
      ours = Ours(c.Sql);
    } catch (const Exception& e) {
      ADD_FAILURE() << c.Sql << ": " << e.Message;
      continue;
    }
    if (!c.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(lite.begin(), lite.end());
    }
    EXPECT_EQ(ours, lite) << c.Sql;
  }
}

// A table with a BLOB column whose values hold every byte value.
std::string PictureOf(Integer Id) {
  std::string bytes;
  for (Integer i = 0; i < 300 + Id; ++i) bytes += static_cast<char>((i * 7 + Id) & 0xFF);
  return bytes;
}

// What a query that reads leaves in the user's database: nothing. Its
// result tables (also the one a BLOB column is copied into), ORDER BY,
// DISTINCT and grouping work, and a SELECT INTO MEMORY target, all live
// elsewhere; the file's tables open as before.
TEST_P(SqlOnComponents, ReadingLeavesTheDatabaseAsItWas) {
  TABSTable art(nullptr);
  art.SetDatabaseName(Name);
  art.SetTableName("art");
  art.GetFieldDefs()->Add("ID", ftInteger);
  art.GetFieldDefs()->Add("Picture", ftBlob);
  art.CreateTable();
  art.Open();
  for (Integer id = 8; id <= 12; ++id) {
    art.Append();
    art.FieldByName("ID")->SetAsInteger(id);
    art.FieldByName("Picture")->SetAsString(PictureOf(id));
    art.Post();
  }
  art.Close();
  TStringList before;
  if (Db) {
    Db->GetTableNames(before);
    Db->Close();
  }
  const std::string bytes = OnDisk ? FileBytes(File) : std::string();

  {
    auto q = Query("SELECT ID, Picture FROM art WHERE ID = 10");
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName("Picture")->GetAsString(), PictureOf(10));
  }
  for (const char* sql : {"SELECT a, d FROM t1, t2 WHERE a = c ORDER BY d", "SELECT DISTINCT b FROM t1",
                          "SELECT b, COUNT(*) FROM t1 GROUP BY b", "SELECT ID, Picture FROM art ORDER BY ID DESC"}) {
    for (bool live : {false, true}) {
      auto q = Query(sql);
      q->RequestLive = live;
      q->Open();
      EXPECT_GT(q->RecordCount(), 0) << sql;
    }
  }
  auto into = Query("SELECT a, b INTO MEMORY x9 FROM t1 WHERE a > 1");
  into->ExecSQL();
  TABSTable x9(nullptr);
  x9.SetDatabaseName("MEMORY");
  x9.SetTableName("x9");
  x9.Open();
  EXPECT_EQ(x9.RecordCount(), 4);
  x9.Close();
  into.reset();

  if (OnDisk) {
    if (Db) Db->Close();
    EXPECT_TRUE(FileBytes(File) == bytes) << "a query that reads changed the database file";
    TStringList after;
    Db->GetTableNames(after);
    EXPECT_EQ(after.Text(), before.Text());
  }
  EXPECT_EQ(Ours("SELECT COUNT(*) FROM art"), TRows{"5"});
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SqlOnComponents, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "DiskFile" : "Memory"; });

}  // namespace
