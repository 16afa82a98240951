// Built-in values and integer arithmetic on the table store, the "MEMORY"
// database and a database file: INTEGER arithmetic whose results leave 32
// bits (against SQLite), MIMETOBIN's bytes in a result column, the date
// functions under a clock the test sets, and ROWNUM.
#include "engine/components/sql_test_support.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/date_time.h"

namespace {

using sql_test::TBackend;
using sql_test::TRows;

// Columns of every integer width, with values at and beyond 32 bits.
const std::vector<std::string> kSchema = {
    "create table t (k integer, a integer, b integer, s smallint, w word, c cardinal, l largeint)"};
const std::vector<std::string> kRows = {
    "insert into t values (1, 100000, -3, 30000, 65535, 4000000000, 5000000000)",
    "insert into t values (2, 2147483647, 2, -32768, 1, 1, -9000000000)",
    "insert into t values (3, -2147483648, -1, 1, 0, 3000000000, 3)",
    "insert into t values (4, 46341, NULL, NULL, NULL, NULL, NULL)"};

class SqlBuiltIns : public sql_test::SqlBackendTest {
 protected:
  void SetUp() override {
    SqlBackendTest::SetUp();
    for (const auto& s : kSchema) Sql->Exec(s);
    for (const auto& s : kRows) Sql->Exec(s);
  }
};
INSTANTIATE_SQL_BACKENDS(SqlBuiltIns);

// Sums, differences, products, quotients, negations, ABS and SQR of integer
// columns and literals are exact in 64 bits, in a select list and in a
// condition, and their column is LARGEINT.
TEST_P(SqlBuiltIns, IntegerArithmeticLeavingThirtyTwoBitsMatchesSQLite) {
  sql_test::TSQLiteOracle oracle(kSchema, kRows);
  struct TCase {
    std::string Ours, Theirs;
  };
  const std::vector<TCase> cases = {
      {"a * a", "a * a"},
      {"a + a + a", "a + a + a"},
      {"a - b", "a - b"},
      {"-a", "-a"},
      {"a * b", "a * b"},
      {"a / b", "a / b"},
      {"b - a * 2", "b - a * 2"},
      {"s * s + s", "s * s + s"},
      {"s - 32767 - s", "s - 32767 - s"},
      {"w * w * w", "w * w * w"},
      {"-w", "-w"},
      {"c + c", "c + c"},
      {"c * 2 - a", "c * 2 - a"},
      {"l * 100 + a", "l * 100 + a"},
      {"65536 * 65536", "65536 * 65536"},
      {"2147483647 + 1", "2147483647 + 1"},
      {"abs(a)", "abs(a)"},
      {"abs(a - 2147483647)", "abs(a - 2147483647)"},
      {"sqr(a)", "a * a"},
      {"sqr(a - 1)", "(a - 1) * (a - 1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ours);
    EXPECT_EQ(sql_test::RowsText(oracle.Query("select k, " + c.Theirs + " from t order by k")),
              Sql->Rows("select k, " + c.Ours + " as x from t order by k"));
    EXPECT_EQ(Sql->ColumnTypes().back(), "LARGEINT");
  }
  const std::vector<TCase> conditions = {
      {"null between null and a * a", "null between null and a * a"},
      {"a * a > 4294967296", "a * a > 4294967296"},
      {"a * b < -4294967290", "a * b < -4294967290"},
      {"-a = 2147483648", "-a = 2147483648"},
      {"s * s * s * s > 1000000000000", "s * s * s * s > 1000000000000"},
      {"a + 1 between 2147483648 and 2147483648", "a + 1 between 2147483648 and 2147483648"},
      {"a * a in (10000000000, 2147488281)", "a * a in (10000000000, 2147488281)"},
  };
  for (const TCase& c : conditions) {
    SCOPED_TRACE(c.Ours);
    EXPECT_EQ(sql_test::RowsText(oracle.Query("select k from t where " + c.Theirs + " order by k")),
              Sql->Rows("select k from t where " + c.Ours + " order by k"));
  }
  EXPECT_EQ("10000000000\n", Sql->Rows("select sum(a * a) from t where k = 1"));
}

// An index does not change what a condition finds when the number
// compared with is one the column's type cannot hold: cut to the column's
// type, 4294967296 would scan for 0, and -0.5 for 0.
TEST_P(SqlBuiltIns, IndexedConditionsOnNumbersTheColumnCannotHold) {
  const std::vector<std::string> schema = {"create table r (a integer, s smallint)"};
  std::vector<std::string> rows;
  for (int i = 0; i < 300; ++i)
    rows.push_back("insert into r values (" + std::to_string(i * 1000 - 150000) + ", " + std::to_string(i - 150) + ")");
  for (const auto& q : schema) Sql->Exec(q);
  for (const auto& q : rows) Sql->Exec(q);
  Sql->Exec("create index ra on r (a); create index rs on r (s)");
  sql_test::TSQLiteOracle oracle(schema, rows);
  for (const std::string condition :
       {"a < 4294967296", "a > 4294967296", "a >= -4294967296", "a > -0.5", "a <= 999.5", "a = 2147483648",
        "a = 46000.0", "a between -2147483649 and -149000", "s > 32768", "s < -32769", "s >= -0.5"}) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(sql_test::RowsText(oracle.Query("select count(*) from r where " + condition)),
              Sql->Rows("select count(*) from r where " + condition));
  }
}

// A value is refused where it must go into a narrower column, and a result
// beyond 64 bits is an error, never a wrapped number.
TEST_P(SqlBuiltIns, ValuesBeyondTheirColumnOrSixtyFourBitsAreRefused) {
  EXPECT_EQ(abs_error::kValueDoesNotFit, Sql->ExecError("insert into t (k, a) values (5, 65536 * 65536)"));
  EXPECT_EQ(abs_error::kValueDoesNotFit, Sql->ExecError("update t set a = a * a where k = 1"));
  EXPECT_EQ(abs_error::kValueDoesNotFit, Sql->ExecError("update t set s = s + s where k = 1"));
  EXPECT_EQ("100000\n", Sql->Rows("select a from t where k = 1"));
  Sql->Exec("update t set l = a * a where k = 1; insert into t (k, l) values (6, -2147483648 * 2147483648)");
  EXPECT_EQ("1|10000000000\n6|-4611686018427387904\n", Sql->Rows("select k, l from t where k in (1, 6) order by k"));
  for (const char* beyond : {"select l * l from t where k = 2", "select l * 1000000000 * 10 from t where k = 2",
                             "select l * 1000000000 - 300000000000000000 from t where k = 2"}) {
    SCOPED_TRACE(beyond);
    EXPECT_NE(0, Sql->Error(beyond));
  }
  EXPECT_EQ("-9000000000000000000\n", Sql->Rows("select l * 1000000000 from t where k = 2"));
  EXPECT_NE(0, Sql->Error("select a / (b - b) from t where k = 1"));
}

// MIMETOBIN's decoded bytes fill its column whole.
TEST_P(SqlBuiltIns, MimeToBinIsSizedByItsDecodedBytes) {
  EXPECT_EQ("hello|foobar|1\n",
            Sql->Rows("select mimetobin('aGVsbG8=') as m, mimetobin('Zm9vYmFy') as c, k from t where k = 1"));
  EXPECT_EQ(Sql->ColumnSizes(), (std::vector<Integer>{5, 6, 0}));
  EXPECT_EQ(Sql->ColumnTypes()[0], "STRING");
  EXPECT_EQ("1|hello\n2|hello\n", Sql->Rows("select k, mimetobin('aGVsbG8=') as m from t where k < 3 order by k"));
}

TDateTime gClock = 0;
TDateTime TestClock() { return gClock; }

// The date functions read the clock at each run, each with its own type,
// and compare with what TODATE makes of the same moment.
TEST_P(SqlBuiltIns, DateFunctionsReadTheClock) {
  gClock = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 15, 0);
  rtl::SetClockForTesting(TestClock);
  struct TRestore {
    ~TRestore() { rtl::SetClockForTesting(nullptr); }
  } restore;
  EXPECT_EQ("2024-03-05 14:30:15|2024-03-05 14:30:15|2024-03-05 14:30:15|05.03.2024|14:30:15\n",
            Sql->Rows("select tostring(sysdate, 'YYYY-MM-DD HH24:NN:SS'), tostring(now, 'YYYY-MM-DD HH24:NN:SS'),"
                      " tostring(current_timestamp, 'YYYY-MM-DD HH24:NN:SS'), tostring(current_date, 'DD.MM.YYYY'),"
                      " tostring(current_time, 'HH24:NN:SS') from t where k = 1"));
  Sql->Rows("select sysdate, now, current_timestamp, current_date, current_time from t where k = 1");
  EXPECT_EQ(Sql->ColumnTypes(), (std::vector<std::string>{"DATETIME", "DATETIME", "DATETIME", "DATE", "TIME"}));
  const std::string today =
      "select k from t where current_date = todate('05.03.2024', 'DD.MM.YYYY')"
      " and sysdate = todate('05.03.2024 14:30:15', 'DD.MM.YYYY HH24:NN:SS')"
      " and current_time = todate('14:30:15', 'HH24:NN:SS')"
      " and now > todate('05.03.2024 14:30:14', 'DD.MM.YYYY HH24:NN:SS')"
      " and current_timestamp < todate('05.03.2024 14:30:16', 'DD.MM.YYYY HH24:NN:SS') order by k";
  EXPECT_EQ("1\n2\n3\n4\n", Sql->Rows(today));
  gClock += 1;
  EXPECT_EQ("", Sql->Rows(today));
  EXPECT_EQ("1\n", Sql->Rows("select k from t where current_date = todate('06.03.2024', 'DD.MM.YYYY') and k = 1"));
}

// ROWNUM numbers the rows of a result from 1, as an INTEGER.
TEST_P(SqlBuiltIns, RowNumNumbersTheRowsFromOne) {
  EXPECT_EQ("1|1\n2|2\n3|3\n4|4\n", Sql->Rows("select rownum as r, k from t"));
  EXPECT_EQ(Sql->ColumnTypes()[0], "INTEGER");
  EXPECT_EQ("1|2\n2|3\n", Sql->Rows("select rownum, k from t where k between 2 and 3"));
}

}  // namespace
