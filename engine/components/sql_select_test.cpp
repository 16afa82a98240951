// SELECT results against SQLite on the same tables and rows, over the
// queries where the two dialects agree, on each back end.
#include <algorithm>
#include <functional>

#include "engine/components/sql_test_support.h"

namespace {

using sql_test::TRows;

// t3 gets no rows, which gives the aggregates and joins an empty table. Some rows fill the widths
// of t4 exactly, so s and t joined by a space reach 6 + 1 + 3 = 10 characters.
const char* const kSchema[] = {
    "create table t1 (a integer, b varchar(10), c float)",
    "create table t2 (a integer, d varchar(10))",
    "create table t3 (a integer, b varchar(10))",
    "create table t4 (a integer, s varchar(6), t varchar(3))",
};

// Repeated rows, such as (1, 'x', 1.5), and NULLs in each column of t1 are what DISTINCT, grouping
// and the set operations turn on. Keys 3, 5 and 6 of t1 have no partner in t2, and 7 of t2 has
// none in t1, so outer joins must fill up either side. The floats are exact in binary, so their
// sum does not depend on the order of adding.
const char* const kRows[] = {
    "insert into t1 values (1, 'x', 1.5)",    "insert into t1 values (2, 'y', 2.25)",
    "insert into t1 values (2, 'y', NULL)",   "insert into t1 values (3, NULL, 3.5)",
    "insert into t1 values (NULL, 'z', 0.5)", "insert into t1 values (4, 'x', 4.75)",
    "insert into t1 values (5, 'w', 1.5)",    "insert into t1 values (5, 'x', 2.0)",
    "insert into t1 values (6, NULL, NULL)",  "insert into t1 values (NULL, NULL, 9.0)",
    "insert into t1 values (3, 'y', 3.5)",    "insert into t1 values (1, 'x', 1.5)",
    "insert into t1 values (NULL, NULL, 9.0)",
    "insert into t2 values (1, 'one')",       "insert into t2 values (2, 'two')",
    "insert into t2 values (2, 'deux')",      "insert into t2 values (4, 'four')",
    "insert into t2 values (7, 'seven')",     "insert into t2 values (NULL, 'nil')",
    // texts that fill their columns, and joined lengths that rise and fall
    // from row to row
    "insert into t4 values (1, 'a', 'b')",    "insert into t4 values (2, 'abcdef', 'xyz')",
    "insert into t4 values (3, 'ab', 'c')",   "insert into t4 values (4, 'abcdef', 'x')",
    "insert into t4 values (5, 'q', 'xyz')",  "insert into t4 values (6, 'abcde', NULL)",
};

// GoogleTest builds a new fixture for each test, and with it an Oracle filled from the same two
// arrays as the engine's tables.
class SqlSelect : public sql_test::SqlBackendTest {
 protected:
  void SetUp() override {
    SqlBackendTest::SetUp();
    for (const char* s : kSchema) Sql->Exec(s);
    std::string script;
    // The rows go to the engine as one script, while the schema goes statement by statement, so
    // both ways of calling Exec are used before each test.
    for (const char* s : kRows) script += std::string(s) + ";\n";
    Sql->Exec(script);
  }
  sql_test::TSQLiteOracle Oracle{kSchema, kRows};
};
INSTANTIATE_SQL_BACKENDS(SqlSelect);

struct TCompareCase {
  const char* Ours;
  const char* Theirs;  // null: the same text
  // Set this only where ORDER BY settles the order down to rows that are equal in full. Where
  // different rows tie, the two engines are free to differ. An ordered case also compares where
  // NULLs are placed.
  bool Ordered;        // compare in order (else as sorted row sets)
};

TEST_P(SqlSelect, ResultsMatchSQLite) {
  // A second text stands where the dialects part: SQLite's + adds numbers, so joining texts takes
  // ||, and TOP becomes LIMIT. "top 2, 3" means two rows from the third on, hence "limit 2 offset
  // 2". By a, b the rows begin (NULL, NULL) twice, (NULL, 'z'), (1, 'x'), so the expected answer
  // is (NULL, 'z') and (1, 'x').
  const TCompareCase cases[] = {
      // scans, conditions, projection
      {"select a, b, c from t1", nullptr, false},
      {"select * from t1 where a > 2", nullptr, false},
      {"select a from t1 where b = 'x' and c >= 1.5", nullptr, false},
      {"select a, b from t1 where a in (1, 3, 5)", nullptr, false},
      {"select a from t1 where b is null", nullptr, false},
      {"select a, c from t1 where c between 1.5 and 3.5", nullptr, false},
      {"select a from t1 where a = 2 or c > 4", nullptr, false},
      {"select b as name, a from t1 where a < 3", nullptr, false},
      {"select t.a, t.b from t1 t where t.a >= 5", nullptr, false},
      // DISTINCT, aggregates, grouping
      {"select distinct b from t1", nullptr, false},
      {"select distinct a, b from t1", nullptr, false},
      {"select count(*) from t1", nullptr, false},
      {"select count(a), sum(a), min(a), max(a) from t1", nullptr, false},
      {"select avg(c) from t1", nullptr, false},
      {"select count(distinct b) from t1", nullptr, false},
      {"select b, count(*), sum(a) from t1 group by b", nullptr, false},
      {"select b, count(*) as n from t1 group by b having count(*) > 2", nullptr, false},
      {"select a, count(*) from t1 where c > 1 group by a", nullptr, false},
      {"select count(*), max(a) from t3", nullptr, false},
      {"select a, count(*) from t3 group by a", nullptr, false},
      {"select b, max(c) from t1 where a is not null group by b order by b", nullptr, true},
      {"select a * 2 + 1, c * 2 from t1 where a < 4", nullptr, false},
      // joins
      {"select t1.a, t1.b, t2.d from t1, t2 where t1.a = t2.a", nullptr, false},
      {"select t1.a, t2.d from t1 inner join t2 on t1.a = t2.a", nullptr, false},
      {"select t1.a, t2.d from t1 join t2 on t2.a = t1.a where t1.c > 2", nullptr, false},
      {"select t1.a, t2.d from t1 left join t2 on t1.a = t2.a", nullptr, false},
      {"select t1.a, t2.d from t1 left outer join t2 on t1.a = t2.a and t2.d = 'two'", nullptr, false},
      {"select t1.a, t2.d from t1 right join t2 on t1.a = t2.a", nullptr, false},
      {"select t1.a, t1.b, t2.d from t1 full join t2 on t1.a = t2.a", nullptr, false},
      {"select t1.b, t2.d from t1 cross join t2 where t1.a = 1", nullptr, false},
      {"select t1.b, t2.d from t1, t2 where t1.a < t2.a and t2.a < 3", nullptr, false},
      {"select x.d, y.d from t2 x, t2 y where x.a = y.a", nullptr, false},
      {"select t1.a, t2.d, t3.b from t1 left join t2 on t1.a = t2.a left join t3 on t3.a = t1.a", nullptr, false},
      {"select t2.d, count(*) from t1, t2 where t1.a = t2.a group by t2.d", nullptr, false},
      // a join's result holds the columns shown: ordered, a
      // concatenation of both sides, DISTINCT, a side standing on no row
      {"select t1.b, t2.d, t1.a from t1, t2 where t1.a = t2.a order by t1.a desc, t2.d, t1.b", nullptr, true},
      {"select t1.a, t2.d || ' ' || t1.b as s from t1, t2 where t1.a = t2.a and t1.b is not null", nullptr, false},
      {"select distinct t2.d from t1, t2 where t1.a = t2.a", nullptr, false},
      {"select t1.a, t2.d || '!' as s, t1.b from t1 left join t2 on t1.a = t2.a", nullptr, false},
      {"select t2.d || '?' as s, t1.c from t1 right join t2 on t1.a = t2.a", nullptr, false},
      // concatenations on their own, row after row, of texts that fill
      // their columns, with numbers and with a table's text on both sides
      {"select a, s + ' ' + t from t4 where t is not null order by a",
       "select a, s || ' ' || t from t4 where t is not null order by a", true},
      {"select a, t || s || t || s from t4 where t is not null order by a", nullptr, true},
      {"select a, s || '-' || a || t from t4 where t is not null order by a", nullptr, true},
      {"select x.s || y.t as j from t4 x, t4 y where y.t is not null", nullptr, false},
      // set operations
      {"select a from t1 union select a from t2", nullptr, false},
      {"select a from t1 union all select a from t2", nullptr, false},
      {"select a from t1 intersect select a from t2", nullptr, false},
      {"select a from t1 except select a from t2", nullptr, false},
      {"select a from t2 except select a from t1", nullptr, false},
      {"select a from t1 union select a from t2 order by a desc", nullptr, true},
      {"select a, b from t1 union select a, d from t2", nullptr, false},
      // subqueries
      {"select a from t1 where a in (select a from t2)", nullptr, false},
      {"select a, b from t1 where exists (select * from t2 where t2.a = t1.a)", nullptr, false},
      {"select a, (select count(*) from t2 where t2.a = t1.a) as n from t1", nullptr, false},
      {"select d from t2 where a = (select max(a) from t1)", nullptr, false},
      {"select x from (select a + 1 as x from t1) d where x > 3", nullptr, false},
      {"select d.b, d.n from (select b, count(*) as n from t1 group by b) d where d.n > 1", nullptr, false},
      // ORDER BY and TOP
      {"select a, b from t1 order by a desc, b", nullptr, true},
      {"select a, c from t1 order by c, a", nullptr, true},
      {"select top 3 a from t1 order by a", "select a from t1 order by a limit 3", true},
      {"select top 2, 3 a, b from t1 order by a, b", "select a, b from t1 order by a, b limit 2 offset 2", true},
      {"select top 2 b, count(*) as n from t1 group by b order by n desc, b",
       "select b, count(*) as n from t1 group by b order by n desc, b limit 2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ours);
    TRows ours;
    // An exception is recorded as the failure of this query alone, and the remaining cases still
    // run.
    try {
      ours = Sql->Query(c.Ours);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message;
      continue;
    }
    TRows theirs = Oracle.Query(c.Theirs ? c.Theirs : c.Ours);
    // Sorting keeps duplicates, so a UNION ALL that loses or repeats a row still fails.
    if (!c.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(sql_test::RowsText(theirs), sql_test::RowsText(ours));
  }
}

// Statements long in themselves, at sizes SQLite takes (its limits refuse
// more than 64 tables in a join, 2,000 columns, expressions nested deeper
// than 1,000): a comma join of many tables, many select items, a table of
// many columns, many ANDed conditions, a long concatenation. How the work
// grows with the length is measured by bench/sql_scaling_bench.
TEST_P(SqlSelect, LongStatementsMatchSQLite) {
  // Puts Separator between the N pieces and none before the first: three pieces "c" + i with ", "
  // give "c0, c1, c2". N 0 gives an empty text.
  auto list = [](int N, const std::function<std::string(int)>& Item, const char* Separator) {
    std::string out;
    for (int i = 0; i < N; ++i) out += (i ? Separator : "") + Item(i);
    return out;
  };
  // The table must keep to one row: 60 copies joined without a condition give 1^60 = 1 row, where
  // a second row would make it 2^60.
  for (const char* s : {"create table o (x integer, y varchar(5))", "insert into o values (7, 'q')"}) {
    Sql->Exec(s);
    Oracle.Exec(s);
  }
  // As many columns as a record of the disk file's page takes.
  const std::string columns = list(700, [](int i) { return "c" + std::to_string(i) + " integer"; }, ", ");
  // The insert names the first, a middle and the last of c0 to c699 and leaves the others NULL.
  // The query on w reads c698 as well, so a last value stored one column too early would show.
  for (const std::string& s :
       {"create table w (" + columns + ")", std::string("insert into w (c0, c377, c699) values (1, 2, 3)")}) {
    Sql->Exec(s);
    Oracle.Exec(s);
  }
  // Each query gives one row or orders its rows in full, because the comparison below does not
  // sort. The 500 conditions test a against 100 to 599 while a is at most 6, so they fail only
  // where a is NULL: 10 of the 13 rows of t1 remain. The concatenation alternates a quoted digit
  // with b, 250 of each, which makes 500 characters with one-letter values of b.
  const std::string queries[] = {
      "select x0.x, x30.y, x59.x from " + list(60, [](int i) { return "o x" + std::to_string(i); }, ", "),
      "select x0.x, x39.y from " + list(40, [](int i) { return "o x" + std::to_string(i); }, ", ") +
          " where " + list(39, [](int i) { return "x" + std::to_string(i) + ".x = x" + std::to_string(i + 1) + ".x"; },
                           " and "),
      "select " + list(1500, [](int i) { return std::string(i % 3 ? "a" : i % 2 ? "c" : "b"); }, ", ") +
          " from t1 order by a, b, c",
      "select c0, c377, c698, c699 from w",
      "select a, b from t1 where " + list(500, [](int i) { return "a <> " + std::to_string(100 + i); }, " and ") +
          " order by a, b",
      "select " +
          list(500, [](int i) { return i % 2 ? std::string("b") : "'" + std::to_string(i % 10) + "'"; }, " || ") +
          " as s from t1 where b is not null order by s",
  };
  for (const std::string& q : queries) {
    // Some of these texts run to thousands of characters; the first 80 are enough to tell the
    // queries apart.
    SCOPED_TRACE(q.substr(0, 80));
    TRows ours;
    try {
      ours = Sql->Query(q);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message;
      continue;
    }
    EXPECT_EQ(sql_test::RowsText(Oracle.Query(q)), sql_test::RowsText(ours));
  }
}

// A live result walks its table by the condition, in the order ORDER BY
// asks: an index range where one fits, integers of every width compared as
// numbers, NULLs, ORs and negations, constants on either side.
TEST_P(SqlSelect, LiveResultsOfConditionsMatchSQLiteInOrder) {
  // Only id and season are indexed, so the conditions below mix columns an index can serve with
  // columns it cannot.
  const std::string schema[] = {
      "create table m (id integer, season integer, home integer, away integer, hs smallint, gs smallint, "
      "big largeint, w word, b byte, c cardinal, si shortint, primary key (id))",
      "create index ms on m (season)",
  };
  std::vector<std::string> rows;
  // Each value follows from i, so a row can be worked out by hand: row 1 has season 2, home 2,
  // away 3, hs 3, gs 1, big -1000003, w 2731, b 37, c 3 and si -99. Multiples of 9, 11, 7 and 13
  // have NULL in hs, gs, big and c.
  for (Int64 i = 1; i <= 240; ++i) {
    auto value = [](bool Null, Int64 V) { return Null ? std::string("NULL") : std::to_string(V); };
    rows.push_back("insert into m values (" + std::to_string(i) + ", " + std::to_string(1 + i % 4) + ", " +
                   std::to_string(1 + i * 7 % 6) + ", " + std::to_string(1 + (i * 5 + 3) % 6) + ", " +
                   value(i % 9 == 0, i * 13 % 5) + ", " + value(i % 11 == 0, i * 17 % 4) + ", " +
                   value(i % 7 == 0, i % 3 == 0 ? 5000000000 + i % 4 : -i * 1000003) + ", " +
                   std::to_string(i * 2731 % 65536) + ", " + std::to_string(i * 37 % 256) + ", " +
                   value(i % 13 == 0, i % 5 == 0 ? 4000000000 - i % 3 : i * 3) + ", " +
                   std::to_string(i * 29 % 256 - 128) + ")");
  }
  for (const auto& s : schema) Sql->Exec(s);
  std::string script;
  for (const auto& r : rows) script += r + ";\n";
  Sql->Exec(script);
  sql_test::TSQLiteOracle oracle(schema, rows);
  // The constants sit at the edges of the data. Row 6 has big = 5000000002 and row 10 has c =
  // 3999999999; the range -20000000 < big <= -10000000 holds rows 10, 11, 13, 16, 17 and 19. The
  // last condition must give an empty result, as season runs from 1 to 4 and c is never negative.
  const char* conditions[] = {
      "(hs is not null) and m.season=2 and (home=3 or away=3)",
      "season = 4 and (home = 1 or home = 2 or away = 5) and gs is not null",
      "3 = home and season >= 3",
      "season < 2 and hs > gs",
      "hs <> gs and 2 <= season",
      "hs is null or gs < 1",
      "not (home = 2) and season = 1",
      "home = away",
      "big > 4000000000",
      "big < -100000000 or big = 5000000002",
      "-20000000 < big and big <= -10000000",
      "w >= 60000 or b < 10",
      "c > 3999999998 and season <> 3",
      "c = 3999999999 or si = -128",
      "si < 0 and si >= -50 and season = 2",
      "season in (1, 3) and hs >= 2",
      "hs + 1 > gs and season = 3",
      "hs = 2.0 and away = 4",
      "season = 9 or c = -1",
  };
  for (const char* c : conditions) {
    const std::string sql = std::string("select id, season, home, away, hs, gs, big, w, b, c, si from m where ") + c;
    // Both orders end in the unique id, so no ties are left and the rows can be compared in place.
    // The second begins with home, which has no index.
    for (const char* order : {" order by m.id", " order by home, id"}) {
      SCOPED_TRACE(sql + order);
      TRows ours;
      try {
        ours = Sql->Query(sql + order, true);
      } catch (const Exception& e) {
        ADD_FAILURE() << e.Message;
        continue;
      }
      // A read-only copy could hold the same rows, so comparing them would not show that the
      // result is live.
      EXPECT_FALSE(Sql->ReadOnly());
      EXPECT_EQ(sql_test::RowsText(oracle.Query(sql + order)), sql_test::RowsText(ours));
    }
  }
}

// The live result of a condition is the table itself: rows another query
// adds, changes or deletes, and changes made through the result, show when
// it is walked again, in its order.
TEST_P(SqlSelect, LiveResultOfAConditionFollowsTheTable) {
  if (Is(sql_test::TBackend::Store)) GTEST_SKIP() << "live results of the query component";
  const std::string schema[] = {"create table r (id integer, season integer, home integer, away integer, "
                                "hs smallint, primary key (id))",
                                "create index rs on r (season)"};
  // Season 2 falls to ids 1, 4, 7 and so on to 28. Of these, 13 and 28 have home 3, and 7 and 19
  // have away 3, so the result begins as 7, 13, 19, 28. hs is NULL only at multiples of 6, none of
  // which is in season 2.
  std::vector<std::string> rows;
  for (int i = 1; i <= 30; ++i)
    rows.push_back("insert into r values (" + std::to_string(i) + ", " + std::to_string(1 + i % 3) + ", " +
                   std::to_string(i % 5) + ", " + std::to_string(i % 4) + ", " +
                   (i % 6 == 0 ? std::string("NULL") : std::to_string(i % 3)) + ")");
  for (const auto& s : schema) Sql->Exec(s);
  for (const auto& r : rows) Sql->Exec(r);
  sql_test::TSQLiteOracle oracle(schema, rows);
  const std::string sql = "select id, home, away, hs from r where (hs is not null) and r.season = 2 and "
                          "(home = 3 or away = 3) order by r.id";
  // This query stays open to the end of the test, while Sql->Exec changes the same database from
  // outside it.
  TABSQuery live(nullptr);
  live.SetDatabaseName(Sql->DatabaseName());
  live.RequestLive = true;
  live.SQL()->SetText(sql);
  live.Open();
  ASSERT_TRUE(live.CanModify());
  EXPECT_EQ(sql_test::RowsText(oracle.Query(sql)), sql_test::RowsText(sql_test::QueryRows(live)));
  // 0 enters at the front and 99 at the end. 50 stays out while hs is NULL and enters with the
  // update after it. 4 stays out, as its home goes from 4 to 0. 3 enters, since home and away are
  // both 3 and only its season kept it out. 13 leaves. The result ends as 0, 3, 7, 19, 28, 50, 99.
  const char* changes[] = {
      "insert into r values (0, 2, 3, 1, 4)",      // first in order
      "insert into r values (99, 2, 1, 3, 0)",     // last in order
      "insert into r values (50, 2, 3, 3, NULL)",  // fails on hs
      "update r set hs = 1 where id = 50",
      "update r set away = 0, home = 0 where id = 4",
      "update r set season = 2 where id = 3",
      "delete from r where id = 13",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    Sql->Exec(change);
    oracle.Exec(change);
    // The comparison follows each change, so a failure names the statement that caused it. live is
    // walked again without being closed and opened, which would hide a stale result.
    EXPECT_EQ(sql_test::RowsText(oracle.Query(sql)), sql_test::RowsText(sql_test::QueryRows(live)));
  }
  // A row changed through the result leaves it when it no longer passes.
  live.First();
  // The id is read before the edit, because after Post the row no longer passes the condition and
  // the cursor may stand elsewhere. Here it is 0, the row added by the first insert.
  const Integer first = live.FieldByName("id")->GetAsInteger();
  live.Edit();
  live.FieldByName("home")->SetAsInteger(7);
  // Both columns change, because a 3 left in either would keep the row in the result.
  live.FieldByName("away")->SetAsInteger(7);
  live.Post();
  oracle.Exec("update r set home = 7, away = 7 where id = " + std::to_string(first));
  EXPECT_EQ(sql_test::RowsText(oracle.Query(sql)), sql_test::RowsText(sql_test::QueryRows(live)));
}

}  // namespace
