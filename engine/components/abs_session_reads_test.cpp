// Two sessions of one database file read its tables in turn while each
// changes them (a table emptied, one filled, one thinned): a table read
// through TABSTable both ways and counted, and a join read through
// TABSQuery (its rows written into the statement's own result), against
// SQLite running the same statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"

namespace {

using components_test::TDiskDatabase;
using sqlite_reference::LiteExec;
using sqlite_reference::LiteRows;
using sqlite_reference::TRows;

TRows Sorted(TRows Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// Every row of the table, forward and backward, and its count.
TRows TableRows(const TDiskDatabase& Db, const char* Name) {
  auto t = Db.Table(Name);
  t->Open();
  TRows forward = sqlite_reference::ReadRows(*t);
  TRows backward;
  for (t->Last(); !t->Bof(); t->Prior()) backward.push_back(sqlite_reference::RowOf(*t));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward) << Name;
  EXPECT_EQ(t->RecordCount(), static_cast<Integer>(forward.size())) << Name;
  t->Close();
  return Sorted(forward);
}

TRows QueryRows(const TDiskDatabase& Db, const char* Sql) {
  auto q = Db.Query(Sql);
  q->Open();
  TRows rows = sqlite_reference::ReadRows(*q);
  q->Close();
  return Sorted(rows);
}

TEST(SessionReads, EachSessionReadsWhatTheOtherChanged) {
  sqlite3* lite = nullptr;
  if (sqlite3_open(":memory:", &lite) != SQLITE_OK) throw std::runtime_error("no SQLite database");
  TDiskDatabase db;
  TDiskDatabase other(false, db.FileName);
  auto both = [&](const std::string& Sql, const TDiskDatabase& On) {
    On.Exec(Sql);
    LiteExec(lite, Sql);
  };
  both("create table season (id integer, league integer, name varchar(20))", db);
  both("create table league (id integer, name varchar(30))", db);
  both("create table note (id integer, txt varchar(20))", db);
  for (int i = 1; i <= 5; ++i) both("insert into note values (" + std::to_string(i) + ", 'note')", db);
  for (int i = 1; i <= 40; ++i)
    both("insert into season values (" + std::to_string(i) + ", " + std::to_string(i % 4) + ", '" +
             std::to_string(1990 + i) + "')",
         db);
  const char* const join = "select season.id, league.name + ' ' + season.name from season, league where "
                           "season.league = league.id";
  const char* const liteJoin = "select season.id, league.name || ' ' || season.name from season, league where "
                               "season.league = league.id";
  const char* const tables[] = {"season", "league", "note"};
  struct TView {
    TRows Tables[3];
    TRows Join;
  };
  auto liteView = [&] {
    TView v;
    for (int k = 0; k < 3; ++k) v.Tables[k] = Sorted(LiteRows(lite, std::string("select * from ") + tables[k]));
    v.Join = Sorted(LiteRows(lite, liteJoin));
    return v;
  };
  auto expectView = [&](const TDiskDatabase& On, const TView& Expected, const char* When) {
    SCOPED_TRACE(When);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(TableRows(On, tables[k]), Expected.Tables[k]) << tables[k];
    EXPECT_EQ(QueryRows(On, join), Expected.Join);
  };
  const TView before = liteView();
  ASSERT_EQ(before.Tables[0].size(), 40u);
  ASSERT_TRUE(before.Tables[1].empty());
  expectView(db, before, "before");
  expectView(other, before, "before, the other session");

  // The other session thins one table, fills another and empties the
  // third; each session reads in turn, the other having read last.
  both("delete from season where id > 10", other);
  for (int i = 0; i < 4; ++i)
    both("insert into league values (" + std::to_string(i) + ", 'league " + std::to_string(i) + "')", other);
  both("delete from note", other);
  const TView changed = liteView();
  ASSERT_EQ(changed.Join.size(), 10u);
  expectView(db, changed, "a session beside the changing one");
  expectView(other, changed, "the changing session");
  // And back: the first session fills the emptied table again.
  both("insert into note values (9, 'again')", db);
  const TView again = liteView();
  expectView(other, again, "the other session after the first changed");
  expectView(db, again, "the first session after its change");
  sqlite3_close(lite);
}

}  // namespace
