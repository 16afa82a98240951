// A join by equal keys shows each row of its second table as that table
// gave it while the join read it: the rows a dataset reads of such a join
// on a database file, with memos on both sides, a second table small and one
// larger than the join keeps in memory, inner and outer, must be SQLite's,
// read forward, backward, by bookmark and counted, after a read stopped
// early, and again after another session changed both tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"

namespace {

using components_test::TDiskDatabase;
using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;
using sqlite_reference::RowOf;
using sqlite_reference::TRows;

// Seasons of leagues, a league's name and report, and wide notes per league
// (about 1.3 MB of them, more than a join keeps of its second table).
const char* const kSchema[] = {
    "create table s (id integer, lg integer, name varchar(20), rep memo)",
    "create table l (id integer, name varchar(40), info memo)",
    "create table w (id integer, txt varchar(1500))",
};
constexpr int kSeasons = 60, kLeagues = 5, kNotes = 900;

std::string Wide(int I) { return std::string(1000 + I % 7, static_cast<char>('a' + I % 26)) + std::to_string(I); }

class SqlJoinRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sqlite3_open(":memory:", &FLite) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    for (const char* s : kSchema) Both(s);
    Both("begin");
    // League 5 has no season; seasons of league 0 have none.
    for (int i = 0; i < kLeagues; ++i)
      Both("insert into l values (" + std::to_string(i + 1) + ", 'league " + std::to_string(i + 1) + "', " +
           (i == 2 ? std::string("NULL") : "'report of league " + std::to_string(i + 1) + "'") + ")");
    for (int i = 0; i < kSeasons; ++i)
      Both("insert into s values (" + std::to_string(i + 1) + ", " + std::to_string(i % kLeagues) + ", '" +
           std::to_string(2000 + i) + "', " + (i % 3 == 0 ? std::string("NULL") : "'match " + std::to_string(i) + "'") +
           ")");
    for (int i = 0; i < kNotes; ++i)
      Both("insert into w values (" + std::to_string(i) + ", '" + Wide(i) + "')");
    Both("commit");
  }
  void TearDown() override { sqlite3_close(FLite); }

  void Both(const std::string& Sql) {
    if (Sql != "begin" && Sql != "commit") FDb.Exec(Sql);
    sqlite_reference::LiteExec(FLite, Sql);
  }

  // The query's rows every way a dataset reads them, against SQLite's.
  static void ExpectRead(TABSQuery& Q, const TRows& Expected, const std::string& Sql) {
    SCOPED_TRACE(Sql);
    TRows sorted = Expected;
    std::sort(sorted.begin(), sorted.end());
    TRows forward = ReadRows(Q);
    TRows ours = forward;
    std::sort(ours.begin(), ours.end());
    ASSERT_EQ(ours, sorted);
    EXPECT_EQ(Q.RecordCount(), static_cast<Integer>(Expected.size()));
    TRows backward;
    for (Q.Last(); !Q.Bof(); Q.Prior()) backward.push_back(RowOf(Q));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    if (forward.size() < 3) return;
    Q.First();
    Q.Next();
    const TBookmark mark = Q.GetBookmark();
    Q.Last();
    Q.GotoBookmark(mark);
    EXPECT_EQ(RowOf(Q), forward[1]);
  }
  TDiskDatabase FDb;
  sqlite3* FLite = nullptr;
};

TEST_F(SqlJoinRows, SecondTableRowsMatchSQLiteEveryWayRead) {
  struct TCase {
    const char* Ours;
    const char* Theirs;
  };
  const TCase cases[] = {
      // a small second table with a memo, its rows matched many times
      {"select s.id, l.name + ' ' + s.name as fo, l.info, s.rep from s, l where s.lg = l.id",
       "select s.id, l.name || ' ' || s.name as fo, l.info, s.rep from s, l where s.lg = l.id"},
      // a second table beyond what the join keeps of it
      {"select s.id, w.txt from s, w where s.id = w.id", nullptr},
      // a second table's rows without a match, and a first table's
      {"select s.id, l.name, l.info from s right join l on s.lg = l.id", nullptr},
      {"select s.id, l.name, w.txt from s full join l on s.lg = l.id left join w on w.id = l.id and w.id = 3",
       nullptr},
  };
  // Another session on the same file, as another part of the program.
  TDiskDatabase other(false, FDb.FileName);
  for (const TCase& c : cases) {
    const std::string theirs = c.Theirs ? c.Theirs : c.Ours;
    auto q = FDb.Query(c.Ours);
    q->Open();
    ExpectRead(*q, LiteRows(FLite, theirs), c.Ours);
    // A read stopped early, then the whole again.
    q->Close();
    q->Open();
    q->First();
    q->Next();
    q->Close();
    q->Open();
    ExpectRead(*q, LiteRows(FLite, theirs), c.Ours);
    q->Close();
  }
  // Both tables changed by the other session between the opens.
  const std::string changes[] = {
      "update l set name = 'renamed', info = 'new report' where id = 2",
      "insert into l values (0, 'league 0', 'report of league 0')",
      "delete from s where id = 7 or id = 12",
      "update s set lg = 4, rep = 'moved' where id = 20",
      "update w set txt = 'short' where id = 1",
  };
  for (const std::string& change : changes) {
    other.Exec(change);
    sqlite_reference::LiteExec(FLite, change);
  }
  for (const TCase& c : cases) {
    auto q = FDb.Query(c.Ours);
    q->Open();
    ExpectRead(*q, LiteRows(FLite, c.Theirs ? c.Theirs : c.Ours), c.Ours);
    q->Close();
  }
  // A refresh of an open query reads the tables as they are then.
  auto q = FDb.Query(cases[0].Ours);
  q->Open();
  const std::string change = "update l set name = 'again' where id = 1";
  other.Exec(change);
  sqlite_reference::LiteExec(FLite, change);
  q->Refresh();
  ExpectRead(*q, LiteRows(FLite, cases[0].Theirs), cases[0].Ours);
}

}  // namespace
