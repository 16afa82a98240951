// SELECT results against SQLite on the same tables and rows, over the
// queries where the two dialects agree, on each back end.
#include <algorithm>

#include "engine/components/sql_test_support.h"

namespace {

using sql_test::TRows;

const char* const kSchema[] = {
    "create table t1 (a integer, b varchar(10), c float)",
    "create table t2 (a integer, d varchar(10))",
    "create table t3 (a integer, b varchar(10))",
};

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
};

class SqlSelect : public sql_test::SqlBackendTest {
 protected:
  void SetUp() override {
    SqlBackendTest::SetUp();
    for (const char* s : kSchema) Sql->Exec(s);
    std::string script;
    for (const char* s : kRows) script += std::string(s) + ";\n";
    Sql->Exec(script);
  }
  sql_test::TSQLiteOracle Oracle{kSchema, kRows};
};
INSTANTIATE_SQL_BACKENDS(SqlSelect);

struct TCompareCase {
  const char* Ours;
  const char* Theirs;  // null: the same text
  bool Ordered;        // compare in order (else as sorted row sets)
};

TEST_P(SqlSelect, ResultsMatchSQLite) {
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
    try {
      ours = Sql->Query(c.Ours);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message;
      continue;
    }
    TRows theirs = Oracle.Query(c.Theirs ? c.Theirs : c.Ours);
    if (!c.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(sql_test::RowsText(theirs), sql_test::RowsText(ours));
  }
}

}  // namespace
