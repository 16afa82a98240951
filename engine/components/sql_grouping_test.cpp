// Grouping, aggregates, LIKE and the joins that read their keys against
// SQLite on the same rows, on each back end (a database file through
// TABSDatabase and TABSQuery among them): integers of every width, dates,
// floats and text with Czech letters, NULLs in keys and arguments, groups
// whose arguments are all NULL, empty inputs, HAVING, DISTINCT aggregates,
// keys of different integer widths, and LIKE with '%', '_', case and
// letters outside ASCII. Text goes to SQLite as UTF-8 and to ours in the
// program's code page, so that '_' is one letter on both sides.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/components/sql_test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/date_time.h"

namespace {

using sql_test::TRows;

const char* const kSchema[] = {
    "create table r (id integer, season integer, home integer, hs smallint, big largeint, w word, c cardinal, "
    "si shortint, b byte, f float, name varchar(20), d date, primary key (id))",
    "create index rs on r (season)",
    "create table t (id integer, x integer, label varchar(10), primary key (id))",
    "create table p (id integer, name varchar(20), pat varchar(20))",
    "create table q (id integer, name widestring(20))",
};

// Team-like names (UTF-8 here): case variants, letters outside ASCII and
// the pattern characters themselves.
const char* const kNames[] = {"Sokol Brno", "sokol Brno", "Sokol Žďár", "SOKOL Kolín", "Slavia", "Baník",
                              "Sokol%",     "S_okol",     "Čáslav",     "Žatec",       "žatec",  "Sokolov",
                              "Ústí",       "Sokol Č",    "Sokol č"};

std::string Quoted(const std::string& Utf8) { return "'" + Utf8 + "'"; }

// The rows of r, t and p; Ours writes dates as ours reads them, else as
// SQLite's text (which orders as the dates do).
std::vector<std::string> Rows(bool Ours) {
  std::vector<std::string> rows;
  auto value = [](bool Null, long long V) { return Null ? std::string("NULL") : std::to_string(V); };
  for (int i = 1; i <= 240; ++i) {
    Word y, m, d;
    DecodeDate(EncodeDate(2020, 1, 1) + (i * 17 % 400), y, m, d);
    char date[64];
    if (Ours)
      std::snprintf(date, sizeof date, "todate('%02u.%02u.%04u', 'dd.mm.yyyy')", unsigned(d), unsigned(m),
                    unsigned(y));
    else
      std::snprintf(date, sizeof date, "'%04u-%02u-%02u'", unsigned(y), unsigned(m), unsigned(d));
    const int n = i * 7 % 17;
    rows.push_back("insert into r values (" + std::to_string(i) + ", " + value(i % 7 == 0, 1 + i % 5) + ", " +
                   value(i % 23 == 0, 1 + i * 7 % 9) + ", " + value(i % 9 == 0 || i % 5 == 4, i * 13 % 6) + ", " +
                   value(i % 8 == 0, i % 3 == 0 ? 5000000000LL + i : -i * 1000003LL) + ", " +
                   std::to_string(i * 2731 % 65536) + ", " +
                   value(i % 13 == 0, i % 5 == 0 ? 4000000000LL - i % 3 : i * 3LL) + ", " +
                   std::to_string(i * 29 % 256 - 128) + ", " + std::to_string(i * 37 % 256) + ", " +
                   (i % 6 == 0 ? std::string("NULL") : std::to_string(i % 10 * 0.25 - 1)) + ", " +
                   (n >= 15 ? std::string("NULL") : Quoted(kNames[n])) + ", " +
                   (i % 11 == 0 ? std::string("NULL") : std::string(date)) + ")");
  }
  const char* labels[] = {"nula", "alfa", "beta", "ab", "gama", "a", "delta", "azur", "b_a", "alef"};
  for (int id = 0; id <= 9; ++id)
    rows.push_back("insert into t values (" + std::to_string(id) + ", " + (id == 4 ? "NULL" : std::to_string(id * 10)) +
                   ", '" + labels[id] + "')");
  const char* patterns[] = {"Sokol%", "%ol%", "_okol%", "S%l", "%", "Čáslav", "%ž%", "%Ž%", "sokol%", "__",
                            "%a_",    "Sokol", "S_ok%", "%\\%%", "Sokol%%", "%č",  "_", "Ž%c",  "%_%_%"};
  int id = 0;
  for (const char* name : kNames)
    for (size_t k = 0; k < std::size(patterns); k += 3 + id % 2) {
      ++id;
      rows.push_back("insert into p values (" + std::to_string(id) + ", " + Quoted(name) + ", " +
                     Quoted(patterns[(k + id) % std::size(patterns)]) + ")");
    }
  for (size_t k = 0; k < std::size(kNames); ++k)
    rows.push_back("insert into q values (" + std::to_string(k) + ", " + Quoted(kNames[k]) + ")");
  rows.push_back("insert into p values (" + std::to_string(++id) + ", NULL, 'S%')");
  rows.push_back("insert into p values (" + std::to_string(++id) + ", 'Slavia', NULL)");
  return rows;
}

class SqlGrouping : public sql_test::SqlBackendTest {
 protected:
  void SetUp() override {
    SqlBackendTest::SetUp();
    for (const char* s : kSchema) Sql->Exec(s);
    std::string script;
    for (const std::string& s : Rows(true)) script += Utf8ToAnsi(s) + ";\n";
    Sql->Exec(script);
  }
  // Our rows of Query (UTF-8) as UTF-8 text, in order or sorted.
  std::string Ours(const std::string& Query, bool Ordered) {
    TRows rows = Sql->Query(Utf8ToAnsi(Query));
    for (auto& row : rows)
      for (auto& cell : row) cell = AnsiToUtf8(cell);
    if (!Ordered) std::sort(rows.begin(), rows.end());
    return sql_test::RowsText(rows);
  }
  std::string Theirs(const std::string& Query, bool Ordered) {
    TRows rows = Oracle.Query(Query);
    if (!Ordered) std::sort(rows.begin(), rows.end());
    return sql_test::RowsText(rows);
  }
  void ExpectSame(const std::vector<std::string>& Queries) {
    for (const std::string& q : Queries) {
      SCOPED_TRACE(q);
      const bool ordered = q.find("order by") != std::string::npos;
      try {
        EXPECT_EQ(Theirs(q, ordered), Ours(q, ordered));
      } catch (const Exception& e) {
        ADD_FAILURE() << e.Message;
      }
    }
  }
  sql_test::TSQLiteOracle Oracle{kSchema, Rows(false)};
};
INSTANTIATE_SQL_BACKENDS(SqlGrouping);

TEST_P(SqlGrouping, AggregatesOfGroupsMatchSQLite) {
  ExpectSame({
      // one integer key with NULLs, every aggregate over NULLs
      "select season, count(*), count(hs), sum(hs), avg(hs), min(hs), max(hs) from r group by season",
      "select season, count(*), sum(hs) from r group by season order by season",
      // integers of every width, dates, floats
      "select home, sum(big), min(big), max(big), sum(w), max(w), sum(c), min(c), max(c), avg(c) from r group by home",
      "select home, min(si), max(si), sum(si), sum(b), max(b), avg(b) from r group by home",
      "select season, min(d), max(d), count(d), sum(f), avg(f), min(f), max(f) from r group by season",
      // several keys, text keys (case and letters outside ASCII apart, NULLs one group)
      "select season, home, count(*), max(w), min(c), max(d) from r group by season, home",
      "select name, count(*), sum(hs), min(d), max(big) from r group by name",
      "select name, season, count(*) from r group by name, season",
      // arguments that are expressions, DISTINCT
      "select season, sum(hs + 1), max(hs * 2), min(w - si), avg(hs + big) from r group by season",
      "select season, count(distinct home), sum(distinct hs), avg(distinct hs), count(distinct name) from r "
      "group by season",
      // HAVING, with aggregates of its own
      "select season, count(*) as n from r group by season having count(*) > 40",
      "select home, sum(hs) from r group by home having sum(hs) > 20 and max(big) > 0",
      "select name, count(*) from r group by name having name like 'Sokol%'",
      "select home from r group by home having min(d) is not null and count(hs) < 25",
      // restricted input: through the season index, by a condition, empty
      "select home, count(*), sum(hs), max(d) from r where season = 3 group by home",
      "select season, count(*), min(big) from r where hs > 2 and big < 0 group by season",
      "select season, count(*), sum(hs) from r where id < 0 group by season",
      // groups whose arguments are all NULL
      "select season, sum(hs), avg(hs), min(hs), max(hs), count(hs), count(*) from r where hs is null group by season",
      // the whole input one group, also when empty
      "select count(*), count(hs), sum(hs), avg(hs), min(d), max(f) from r",
      "select count(*), count(hs), sum(hs), avg(hs), min(hs), max(d) from r where id < 0",
      // grouping a join
      "select r.season, count(*), sum(t.x), max(t.label), min(r.hs) from r, t where r.home = t.id group by r.season",
      "select t.label, count(*), avg(r.c) from r, t where r.home = t.id and r.season is not null group by t.label",
  });
}

// A sum that leaves the 64-bit range is an error, grouped or not, as it is
// for SQLite.
TEST_P(SqlGrouping, SumPastTheIntegerRangeFails) {
  for (const char* s : {"create table o (k integer, v largeint)", "insert into o values (1, 9000000000000000000)",
                        "insert into o values (1, 9000000000000000000)", "insert into o values (2, -5)"}) {
    Sql->Exec(s);
    Oracle.Exec(s);
  }
  for (const char* q : {"select sum(v) from o", "select k, sum(v) from o group by k"}) {
    SCOPED_TRACE(q);
    EXPECT_NE(0, Sql->Error(q));
    EXPECT_TRUE(Theirs(q, false).empty());  // SQLite stops with its overflow error
  }
  ExpectSame({"select k, sum(v) from o where k = 2 group by k", "select k, max(v), min(v) from o group by k"});
}

TEST_P(SqlGrouping, LikeMatchesSQLite) {
  ExpectSame({
      "select id, name, pat from p where name like pat",
      "select id, name, pat from p where name not like pat",
      "select id from p where name like 'Sokol%'",
      "select id from p where name like '%ol%' and name not like 'S%'",
      "select id from p where name like '_okol%' or name like '%ž%'",
      "select id from p where name like 'Sokol' or name like '%č' or name like '__' or name like 'Č%'",
      "select id from p where name like '%Sokol%%' or name like '_' or name like '%_%_%_%_%_%_%_%_%_%_%'",
      "select r.id, r.name from r where r.name like 'Sokol _%' or r.name like 'Ž%'",
      // wide text against ANSI patterns and values
      "select id from q where name like 'Sokol%' or name like '%ž%' or name like 'Čá_lav'",
      "select q.id, p.id from q, p where q.name like p.pat",
  });
}

TEST_P(SqlGrouping, JoinsOnKeysMatchSQLite) {
  ExpectSame({
      // the bench's shape: a key join and LIKE on the other side's names
      "select r.id, r.season, t.label from r, t where r.home = t.id and t.label like 'a%'",
      "select r.id, t.label from r, t where r.home = t.id and t.label like '_a%' and r.hs > 1",
      // keys of different integer widths, NULL keys, outer joins
      "select r.id, t.label from r, t where r.hs = t.id",
      "select t.id, r.id from t left join r on t.id = r.hs",
      "select r.id, t.x from r left join t on r.b = t.id",
      "select r.id, t.id from r right join t on r.si = t.id",
      "select r.id, t.id, t.label from r full join t on r.home = t.id where t.id is null or r.id is null",
      "select r.id, t.label from r inner join t on r.home = t.id and t.x > 30",
      // a text key; three tables, the first join feeding the next
      "select r.id, p.id from r, p where r.name = p.name and p.pat like 'S%'",
      "select r.id, t.label, u.label from r, t, t u where r.home = t.id and r.season = u.id and u.label like 'a%'",
  });
}

}  // namespace
