// A SELECT kept from open to open over a database file: between its runs
// the statement may stay on its table, which must neither let it show a
// result that changes while it is open nor keep anyone else from the
// table (another session of this program, or another program) - an
// exclusive open, a restructure, an index change or a drop goes ahead,
// and the next run answers what SQLite answers on the same changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/disk_test_support.h"
#include "platform/os/test_support.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;
using sqlite_reference::ReadRows;
using sqlite_reference::RowOf;
using sqlite_reference::TRows;

class KeptSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sqlite3_open(":memory:", &Lite) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    Both("create table z (id integer, d integer, s varchar(10), primary key (id))");
    for (int i = 1; i <= 30; ++i)
      Both("insert into z values (" + std::to_string(i) + ", " + std::to_string(i * 10) + ", 's" +
           std::to_string(i % 4) + "')");
  }
  void TearDown() override {
    Db.reset();
    Other.reset();
    if (Lite != nullptr) sqlite3_close(Lite);
    disk_test::CheckDatabaseContents(File);
  }
  // A statement run afresh here and on SQLite.
  void Both(const std::string& Sql) {
    Db->Exec(Sql);
    sqlite_reference::LiteExec(Lite, Sql);
  }
  TRows Theirs(const std::string& Sql) { return sqlite_reference::LiteRows(Lite, Sql); }
  // Rows of a query without ORDER BY, in an order both engines agree on.
  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  static TRows Run(TABSQuery& Q, const char* Name, int Value) {
    Q.ParamByName(Name)->SetAsInteger(Value);
    Q.Open();
    TRows rows = ReadRows(Q);
    Q.Close();
    return rows;
  }

  os_test::TScratchDir Scratch{"sql_kept_select"};
  std::string File = Scratch / "kept.abs";
  std::unique_ptr<TDiskDatabase> Db = std::make_unique<TDiskDatabase>(false, File, true);
  // A second database component on the same file: a session of its own.
  std::unique_ptr<TDiskDatabase> Other;
  sqlite3* Lite = nullptr;
};

// While a kept SELECT's result is open, the rows it shows stay as they were
// when it ran, whatever changes the table meanwhile (another statement,
// another table component, another session); the next open shows them.
TEST_F(KeptSelect, AnOpenResultStaysAsItRanAndTheNextOpenShowsTheChanges) {
  Other = std::make_unique<TDiskDatabase>(false, File);
  auto byKey = Db->Query("select * from z where id = :v");
  auto byRange = Db->Query("select id, d, s from z where d >= :v");
  const auto tableEdit = [&](int Id, int D) {
    auto t = Other->Table("z");
    t->Open();
    ASSERT_TRUE(t->Locate("id", Variant(Id), {}));
    t->Edit();
    t->FieldByName("d")->SetAsInteger(D);
    t->Post();
    sqlite_reference::LiteExec(Lite, "update z set d = " + std::to_string(D) + " where id = " + std::to_string(Id));
  };
  struct TCase {
    const char* What;
    int Key;    // the row byKey reads
    int Low;    // byRange's lower bound
    std::function<void()> Change;
  } const cases[] = {
      {"a row of both results changed by a statement", 5, 250,
       [&] { Both("update z set d = 260, s = 'u' where id = 5"); }},
      {"the row read deleted", 7, 200, [&] { Both("delete from z where id = 7"); }},
      {"rows added to the range", 31, 100,
       [&] {
         Both("insert into z values (31, 999, 'n')");
         Both("insert into z values (32, 150, 'n')");
       }},
      {"a key moved away and back", 12, 0,
       [&] {
         Both("update z set id = 40 where id = 12");
         Both("update z set id = 12, d = 1 where id = 40");
       }},
      {"another session's table component edits", 20, 190, [&] { tableEdit(20, 5); tableEdit(3, 500); }},
      {"another session empties and refills part of the table", 2, 50, [&] {
         Other->Exec("delete from z where id < 10");
         sqlite_reference::LiteExec(Lite, "delete from z where id < 10");
         Both("insert into z values (2, 75, 'r')");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each statement runs first to be kept, and again on the value tested.
    Run(*byKey, "v", c.Key == 1 ? 2 : 1);
    Run(*byRange, "v", c.Low + 1);
    const std::string key = std::to_string(c.Key), low = std::to_string(c.Low);
    const TRows keyBefore = Theirs("select * from z where id = " + key);
    const TRows rangeBefore = Sorted(Theirs("select id, d, s from z where d >= " + low));
    byKey->ParamByName("v")->SetAsInteger(c.Key);
    byKey->Open();
    byRange->ParamByName("v")->SetAsInteger(c.Low);
    byRange->Open();
    // One row read before the change, the rest after it.
    byRange->First();
    TRows range;
    if (!byRange->Eof()) range.push_back(RowOf(*byRange));
    c.Change();
    for (byRange->Next(); !byRange->Eof(); byRange->Next()) range.push_back(RowOf(*byRange));
    EXPECT_EQ(Sorted(range), rangeBefore);
    EXPECT_EQ(Sorted(ReadRows(*byRange)), rangeBefore);
    EXPECT_EQ(ReadRows(*byKey), keyBefore);
    byKey->Close();
    byRange->Close();
    EXPECT_EQ(Run(*byKey, "v", c.Key), Theirs("select * from z where id = " + key));
    EXPECT_EQ(Sorted(Run(*byRange, "v", c.Low)), Sorted(Theirs("select id, d, s from z where d >= " + low)));
  }
}

// Between its runs a kept SELECT keeps nobody from its table: another
// session opens it exclusively, adds and drops columns and indexes, drops
// and makes it again, each time while the statement is kept, and every run
// after answers as SQLite does on the table as it is then.
TEST_F(KeptSelect, BetweenItsRunsAKeptSelectLetsAnotherSessionHaveItsTable) {
  Other = std::make_unique<TDiskDatabase>(false, File);
  auto star = Db->Query("select * from z where id = :v");
  auto some = Db->Query("select id, s from z where d > :v");
  const auto expectAnswers = [&](int Key, int Low) {
    EXPECT_EQ(Run(*star, "v", Key), Theirs("select * from z where id = " + std::to_string(Key)));
    EXPECT_EQ(Sorted(Run(*some, "v", Low)), Sorted(Theirs("select id, s from z where d > " + std::to_string(Low))));
  };
  // A statement run by the other session, and its SQLite spelling.
  const auto elsewhere = [&](const std::string& Sql, const std::string& LiteSql = std::string()) {
    Other->Exec(Sql);
    sqlite_reference::LiteExec(Lite, LiteSql.empty() ? Sql : LiteSql);
  };
  struct TCase {
    const char* What;
    std::function<void()> Change;
  } const cases[] = {
      {"an exclusive open that changes a row", [&] {
         auto t = Other->Table("z");
         t->Exclusive = true;
         t->Open();
         ASSERT_TRUE(t->Locate("id", Variant(4), {}));
         t->Edit();
         t->FieldByName("s")->SetAsString("x");
         t->Post();
         t->Close();
         sqlite_reference::LiteExec(Lite, "update z set s = 'x' where id = 4");
       }},
      {"a column added",
       [&] {
         elsewhere("alter table z add (e integer)", "alter table z add column e integer");
         elsewhere("update z set e = id * 2 where id < 6");
       }},
      {"an index added", [&] { elsewhere("create index zd on z (d)"); }},
      {"the index dropped", [&] { elsewhere("drop index z.zd", "drop index zd"); }},
      {"a column dropped", [&] { elsewhere("alter table z drop e", "alter table z drop column e"); }},
      {"the table dropped and made again with other rows", [&] {
         elsewhere("drop table z");
         elsewhere("create table z (id integer, d integer, s varchar(10), primary key (id))");
         for (int i = 1; i <= 8; ++i)
           elsewhere("insert into z values (" + std::to_string(i) + ", " + std::to_string(100 - i) + ", 'w')");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    expectAnswers(3, 40);
    expectAnswers(4, 95);
    c.Change();
    if (HasFailure()) return;
    expectAnswers(4, 40);
    expectAnswers(5, 95);
  }
  // The table gone for good: a kept statement fails as a new one does,
  // and runs again once the table is back.
  Other->Exec("drop table z");
  star->ParamByName("v")->SetAsInteger(1);
  const Integer fresh = CodeOf([&] { Db->Query("select * from z where id = 1")->Open(); });
  EXPECT_NE(fresh, 0);
  EXPECT_EQ(CodeOf([&] { star->Open(); }), fresh);
  Other->Exec("create table z (id integer, d integer, s varchar(10), primary key (id))");
  Other->Exec("insert into z values (1, 2, 'b')");
  star->Open();
  EXPECT_EQ(ReadRows(*star), TRows{"1|2|b"});
  star->Close();
}

}  // namespace
