// Statements on the table store, the "MEMORY" database and a database file:
// scripts, live and static results, SELECT INTO, data changes, definitions,
// transactions and grouping rules.
#include "engine/components/abs_table.h"
#include "engine/components/sql_test_support.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/own_error_codes.h"

namespace {

using sql_test::TBackend;

// The fixture gives every test below a table t with the same five rows, and short names for the
// runner Sql that the base class sets up for the current backend. Tests change t freely, because
// each test builds its own fixture and SetUp fills the table again.
class SqlStatements : public sql_test::SqlBackendTest {
 protected:
  // The base SetUp has to come first, since the script already runs through Sql. The rows hold 1|x
  // and 2|y twice and 3|z once, and the two 1|x rows stand first and last. The counts in the tests
  // rest on this: a = 1 is two rows, a > 1 is three, the whole table is five.
  void SetUp() override {
    SqlBackendTest::SetUp();
    Sql->Exec(
        "create table t (a integer, b varchar(20));"
        "insert into t values (1, 'x'); insert into t values (2, 'y'); insert into t values (2, 'y');"
        "insert into t values (3, 'z'); insert into t values (1, 'x')");
  }
  // The result comes back as text for one comparison: fields joined by a bar, each row closed by a
  // newline, a null written as NULL, so no rows at all is the empty string. Live asks for an
  // editable result, and ReadOnly then tells whether the engine gave one.
  std::string Rows(const std::string& Text, bool Live = false) { return Sql->Rows(Text, Live); }
  // The number is the count of rows the statements changed, so a test can check the count and the
  // effect separately. Statements meant to fail go through Error or ExecError instead, which give
  // back the error code, 0 from ExecError meaning that nothing failed.
  Int64 Exec(const std::string& Text) { return Sql->Exec(Text); }
  Integer Error(const std::string& Text) { return Sql->Error(Text); }
  // The names belong to the result opened last, so a test calls Rows first and Columns after it,
  // before running anything else.
  std::vector<std::string> Columns() { return Sql->Columns(); }
  // The stored definition of a table of the queries' database.
  std::unique_ptr<TABSSQLTable> Stored(const std::string& Name, const std::string& Database = "") {
    // ADD_FAILURE marks the test as failed but does not leave the function, so a missing table
    // still comes back as a null pointer. The tests that read several properties therefore put
    // ASSERT_TRUE on the pointer before they use it. The caller owns the table object and decides
    // when it goes.
    auto t = Sql->Table(Database, Name);
    if (!t) ADD_FAILURE() << "no table " << Name;
    return t;
  }
};
// Every TEST_P of this fixture runs once for each backend the macro lists. A test that needs
// something a backend lacks asks Is(...) and skips itself, so a new test has to hold on all of
// them or do the same.
INSTANTIATE_SQL_BACKENDS(SqlStatements);

// The rows shown are those of the last statement, a SELECT, which must already see what the two
// inserts before it stored.
TEST_P(SqlStatements, ScriptRunsStatementsInOrderAndSumsRows) {
  // The second insert names only column a, so b is left null and the row prints as 8|NULL. The
  // ORDER BY puts 8 before 9 although 9 was inserted first.
  EXPECT_EQ("8|NULL\n9|n\n",
            Rows("insert into t values (9, 'n'); insert into t (a) values (8); select a, b from t where a > 7 order by a"));
  // Each insert adds one row to the sum, 1 + 1 = 2, and the SELECT that ends the script neither
  // resets the sum nor adds the two rows it returned.
  EXPECT_EQ(2, Sql->RowsAffected());
  EXPECT_TRUE(Sql->ReadOnly());
}

TEST_P(SqlStatements, FailedStatementStopsTheScriptKeepingEarlierWork) {
  // The unknown column makes the second statement fail. Both inserts use the mark 'q', so the
  // query after it shows at once which of them ran: 7 alone means that the first was kept and the
  // third was never reached.
  EXPECT_NE(0, Sql->ExecError("insert into t values (7, 'q'); select nothere from t; insert into t values (8, 'q')"));
  EXPECT_EQ("7\n", Rows("select a from t where b = 'q'"));
}

// Asking for a live result is a request, not a guarantee. Plain columns of one table can be edited
// through the result, while a computed column such as a + 1 has no field to write back to, so that
// result stays read-only even when a live one is asked for.
TEST_P(SqlStatements, ResultIsLiveOnlyForASingleTableAskedForIt) {
  Rows("select a, b from t where a > 1", true);
  EXPECT_FALSE(Sql->ReadOnly());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Columns());
  Rows("select a, b from t where a > 1", false);
  EXPECT_TRUE(Sql->ReadOnly());
  Rows("select a + 1 as n from t", true);
  EXPECT_TRUE(Sql->ReadOnly());
  EXPECT_EQ((std::vector<std::string>{"n"}), Columns());
}

TEST_P(SqlStatements, DistinctOverASingleTableDropsNonAdjacentDuplicatesEvenWhenLive) {
  // The two 1|x rows are the first and the last ones inserted, so comparing a row only with its
  // neighbour in stored order would let one of them through.
  EXPECT_EQ("1|x\n2|y\n3|z\n", Rows("select distinct a, b from t order by a", true));
  // A live result was asked for, but a row of a DISTINCT result may stand for several stored rows,
  // so the engine answers with a read-only one.
  EXPECT_TRUE(Sql->ReadOnly());
  EXPECT_EQ("x\ny\nz\n", Rows("select distinct b from t order by b"));
}

TEST_P(SqlStatements, SameNamedOutputFieldsGetNamesOfTheirOwn) {
  // Both extra tables have a single column named a like the one in t, so the joined result has
  // three fields that want the same name.
  Exec("create table u (a integer); insert into u values (1); create table v (a integer); insert into v values (1)");
  EXPECT_EQ("1|x|1|1\n1|x|1|1\n", Rows("select * from t, u, v where t.a = u.a and u.a = v.a and t.b = 'x'"));
  // The first field keeps its name and the later ones get a suffix. The third becomes a_12 and not
  // a_2, so code that looks fields up by name has to take the name from the result and not work it
  // out from the position.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "a_1", "a_12"}), Columns());
}

TEST_P(SqlStatements, TopTakesRowsFromTheOrderedResult) {
  EXPECT_EQ("", Rows("select top 0 a from t"));
  // With two numbers the first is how many rows to take and the second is the row to start from,
  // counted from one. The ordered values are 1, 1, 2, 2, 3, so three rows from the second are 1,
  // 2, 2.
  EXPECT_EQ("1\n2\n2\n", Rows("select top 3, 2 a from t order by a"));
  // The limit applies after sorting. Taking two rows first and ordering them afterwards would give
  // rows with a = 2 and a = 1 in stored order, and 3|z would be missing.
  EXPECT_EQ("3|z\n2|y\n", Rows("select top 2 a, b from t order by a desc"));
}

TEST_P(SqlStatements, SelectIntoCopiesIntoTheQueryDatabaseOrMemory) {
  // The alias names the field of the new table, so x has to be read by bb and not by b.
  Exec("select a, b as bb into x from t where a > 1");
  EXPECT_EQ("2|y\n2|y\n3|z\n", Rows("select a, bb from x order by a"));
  Exec("select * into memory m from t where a = 3");
  EXPECT_EQ("3|z\n", Rows("select a, b from memory m"));
  // The target exists by now, so the statement is refused with 10403. The count after it shows
  // that x still has its three rows and took none of the five from t.
  EXPECT_EQ(10403, Error("select * into x from t"));
  EXPECT_EQ("3\n", Rows("select count(*) from x"));
}

TEST_P(SqlStatements, InsertFillsFieldsInTableOrderOrByName) {
  Exec("create table w (a integer, b varchar(5), c float)");
  EXPECT_EQ(1, Exec("insert into w values (1, 'x')"));
  // The values follow the order of the named columns and not that of the table: 2.5 goes to c and
  // 7 to a. Column b is not named and stays null.
  EXPECT_EQ(1, Exec("insert into w (c, a) values (2.5, 7)"));
  EXPECT_EQ(2, Exec("insert into w (a, b) select a, b from t where a = 2"));
  // The rows come sorted by a, so the row inserted second, with a = 7, prints last. The float
  // column prints with three decimals, which is why 2.5 reads as 2.500.
  EXPECT_EQ("1|x|NULL\n2|y|NULL\n2|y|NULL\n7|NULL|2.500\n", Rows("select a, b, c from w order by a"));
  // Four values for three columns are refused as a whole. The extra value is not dropped.
  EXPECT_EQ(20259, Error("insert into w values (1, 'x', 1.0, 4)"));
  // Source and target are the same table. The statement must copy the five rows that were there
  // when it began and not go on to read the ones it is adding, so it reports 5 and the table ends
  // at 10.
  EXPECT_EQ(5, Exec("insert into t select * from t"));
  EXPECT_EQ("10\n", Rows("select count(*) from t"));
}

TEST_P(SqlStatements, UpdateAndDeleteCountAndChangeTheirRows) {
  // Two rows have a = 1. The update moves them to 11, out of reach of its own condition, and still
  // counts each of them.
  EXPECT_EQ(2, Exec("update t set b = 'w', a = a + 10 where a = 1"));
  EXPECT_EQ("2|y\n2|y\n3|z\n11|w\n11|w\n", Rows("select a, b from t order by a"));
  // A condition that no row passes is a success with the count 0, not an error.
  EXPECT_EQ(0, Exec("delete from t where 1 = 0"));
  // The rows with a of 2, 2 and 3 go, and the two updated rows with a = 11 stay.
  EXPECT_EQ(3, Exec("delete from t where a < 10"));
  EXPECT_EQ("11|w\n11|w\n", Rows("select a, b from t"));
  EXPECT_EQ(2, Exec("delete from t"));
  EXPECT_EQ("0\n", Rows("select count(*) from t"));
}

// An update that walks an index on the column it changes can meet its own rows again: a row going
// from 1 to 2 moves forward in the index, into the part still to be read. Here a > 0 would hold
// each time. The rows to change must therefore be settled apart from the moving index.
TEST_P(SqlStatements, UpdateOfTheIndexedWhereColumnChangesEachRowOnce) {
  Exec("create index ia on t (a)");
  EXPECT_EQ(5, Exec("update t set a = a + 1 where a > 0"));
  // One step each takes 1, 1, 2, 2, 3 to 2, 2, 3, 3, 4. A row visited twice would show a larger
  // value here, and the count above would exceed five.
  EXPECT_EQ("2\n2\n3\n3\n4\n", Rows("select a from t order by a"));
}

TEST_P(SqlStatements, UpdateExpressionsReadTheRowAsItWas) {
  Exec("create table p (x integer, y integer); insert into p values (1, 2)");
  // Both right-hand sides read the old row (1, 2), so the values change places. Assigning one
  // after the other would give y the new x and end at 2|2.
  Exec("update p set x = y, y = x");
  EXPECT_EQ("2|1\n", Rows("select x, y from p"));
}

TEST_P(SqlStatements, TransactionsCommitAndRollBack) {
  // Each query component on "MEMORY" has a session of its own, so a
  // transaction ends with the query that started it; no database component
  // holds one across queries there.
  if (Is(TBackend::Memory)) GTEST_SKIP() << "no database component holds MEMORY's transactions across queries";
  // Inside the transaction the statements see their own work: five rows, one added and the two
  // with a = 1 deleted leave four.
  Exec("start transaction; insert into t values (5, 'r'); delete from t where a = 1");
  EXPECT_EQ("4\n", Rows("select count(*) from t"));
  // The rollback undoes the insert and the delete together, which brings the count back to five.
  // With only one of them undone it would be six or three.
  Exec("rollback");
  EXPECT_EQ("5\n", Rows("select count(*) from t"));
  Exec("start transaction; insert into t values (5, 'r'); commit work");
  EXPECT_EQ("6\n", Rows("select count(*) from t"));
  // A transaction that changed nothing can still be committed, and the FLUSH form of the statement
  // is accepted as well.
  Exec("start transaction; commit flush");
  // The first START TRANSACTION of the script succeeds and only the second is refused, so a
  // transaction is still open after the error. The rollback that follows ends it.
  EXPECT_EQ(abs_error::kTransactionAlreadyActive, Error("start transaction; start transaction"));
  Exec("rollback");
}

TEST_P(SqlStatements, CreateTableDefinesColumnsAndIndexes) {
  // The definition mixes column and index clauses on purpose: the column note comes after three
  // index clauses, yet it must end up as the fourth field. Two of the three indexes have no name,
  // so the names the engine makes for them are checked as well.
  Exec(
      "create table d (id autoinc(largeint, increment 5, initialvalue 100), name varchar(30) not null default 'n', "
      "v integer default -1 minvalue -5 maxvalue 50, primary key (id), unique index Idx1 (name desc nocase), "
      "index (v), note memo blobblocksize 4096 blobcompressionalgorithm zlib blobcompressionmode 5)");
  auto d = Stored("d");
  ASSERT_TRUE(d);
  // These counts are asserted, not merely expected, because the lines after them index into the
  // vectors and must not run on a shorter one.
  ASSERT_EQ(4u, d->FieldDefs.size());
  EXPECT_EQ(4096, d->FieldDefs[3].BLOBBlockSize);
  // The algorithm is given by name in SQL and stored as a number, 1 for zlib. The block size and
  // the mode are stored as they were written.
  EXPECT_EQ(1, d->FieldDefs[3].BLOBCompressionAlgorithm);
  EXPECT_EQ(5, d->FieldDefs[3].BLOBCompressionMode);
  EXPECT_EQ(aftAutoIncLargeInt, d->FieldDefs[0].DataType);
  EXPECT_EQ(5, d->FieldDefs[0].AutoincIncrement);
  EXPECT_EQ(100, d->FieldDefs[0].AutoincInitialValue);
  EXPECT_EQ(aftString, d->FieldDefs[1].DataType);
  EXPECT_EQ(30, d->FieldDefs[1].Size);
  EXPECT_TRUE(d->FieldDefs[1].Required);
  EXPECT_EQ("n", d->FieldDefs[1].DefaultValue.Value.GetAsString());
  // The defaults and limits are read as large integers although the column is a plain integer. The
  // negative ones, -1 and -5, check that the sign in the definition is kept.
  EXPECT_EQ(-1, d->FieldDefs[2].DefaultValue.Value.GetAsLargeInt());
  EXPECT_EQ(-5, d->FieldDefs[2].MinValue.Value.GetAsLargeInt());
  EXPECT_EQ(50, d->FieldDefs[2].MaxValue.Value.GetAsLargeInt());
  ASSERT_EQ(3u, d->IndexDefs.size());
  // An index without a name gets one made from its kind and its columns, joined by a dollar sign:
  // C_PK$id for the primary key, i$v for the plain index. Other code may look indexes up by these
  // names, so a change of the pattern would be noticed here.
  EXPECT_EQ("C_PK$id", d->IndexDefs[0].Name);
  EXPECT_TRUE(d->IndexDefs[0].Primary);
  EXPECT_EQ("Idx1", d->IndexDefs[1].Name);
  EXPECT_TRUE(d->IndexDefs[1].Unique);
  // One column may be both descending and without regard to case. It is then listed in both
  // properties, each of which names the columns its option applies to.
  EXPECT_EQ("name", d->IndexDefs[1].DescFields);
  EXPECT_EQ("name", d->IndexDefs[1].CaseInsFields);
  EXPECT_EQ("i$v", d->IndexDefs[2].Name);
  // The table object is let go before the next definition statement runs, so that no table is held
  // open by the test while the database changes. The object e is released in the same way.
  d.reset();
  // A key can be declared on a column and again for the table, and both are kept as indexes of
  // their own, in the order in which they were written. The key over two columns has both names in
  // its index name, and its field list is separated by a semicolon.
  Exec("create table e (id integer primary key, k integer unique, name varchar(5), primary key (id, name))");
  auto e = Stored("e");
  ASSERT_TRUE(e);
  ASSERT_EQ(3u, e->IndexDefs.size());
  EXPECT_EQ("C_PK$id", e->IndexDefs[0].Name);
  EXPECT_EQ("C_Unique$k", e->IndexDefs[1].Name);
  EXPECT_EQ("C_PK$id$name", e->IndexDefs[2].Name);
  EXPECT_EQ("id;name", e->IndexDefs[2].Fields);
  e.reset();
  // The autoincrement counts from its initial value by its increment.
  Exec("insert into d (name) values ('a'); insert into d (name) values ('b')");
  // The initial value is where the counter starts and not the first value given: with 100 and a
  // step of 5 the first row gets 100 + 5 = 105 and the second 110.
  EXPECT_EQ("105|a\n110|b\n", Rows("select id, name from d order by id"));
}

TEST_P(SqlStatements, ConstraintsRefuseRowsThatBreakThem) {
  Exec("create table c (id integer primary key, u varchar(5) unique, n integer not null, r integer minvalue 1 "
       "maxvalue 9); insert into c values (1, 'a', 1, 5); insert into c values (2, 'b', 2, 6)");
  // Each case breaks exactly one rule, so its code points to that rule: 30319 a repeated primary
  // key, 30320 a repeated unique value, 30026 a null in a NOT NULL column, 30029 and 30030 a value
  // below the minimum or above the maximum. An update must meet the same rules as an insert.
  const struct {
    const char* Sql;
    Integer Code;
  } cases[] = {
      {"insert into c values (1, 'x', 1, 5)", 30319},
      {"insert into c values (3, 'a', 1, 5)", 30320},
      {"insert into c (id, u, r) values (3, 'x', 5)", 30026},
      {"insert into c values (3, 'x', 1, 0)", 30029},
      {"insert into c values (3, 'x', 1, 10)", 30030},
      {"update c set id = 1 where id = 2", 30319},
      {"update c set n = null where id = 2", 30026},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Code, Sql->ExecError(c.Sql)) << c.Sql;
  // Both rows read back as first inserted, including the row with id 2 that two of the refused
  // updates were aimed at.
  EXPECT_EQ("1|a|1|5\n2|b|2|6\n", Rows("select * from c order by id"));
}

// A value that does not fit its column is refused, never stored
// cut or wrapped; so is an integer result beyond its type.
TEST_P(SqlStatements, ValuesThatDoNotFitTheirColumnsAreRefused) {
  Exec("create table f (i integer, s smallint, b byte, l logical, v varchar(3), g largeint)");
  // The cases lie one step outside the range where that is possible, such as 2147483648 for an
  // integer or 32768 for a smallint. The product 65536 * 65536 is worked out in full as 4294967296
  // and only the column refuses it. The sum past the largest 64-bit integer fails in the
  // expression itself and so has another code, -1.
  constexpr Integer kNoFit = abs_error::kValueDoesNotFit;
  const struct {
    const char* Sql;
    Integer Code;
  } cases[] = {
      {"insert into f (i) values (2147483648)", kNoFit},  {"insert into f (i) values (9999999999)", kNoFit},
      {"insert into f (i) values (-2147483649)", kNoFit}, {"insert into f (s) values (32768)", kNoFit},
      {"insert into f (b) values (-1)", kNoFit},          {"insert into f (i) values (1e12)", kNoFit},
      {"insert into f (l) values ('maybe')", kNoFit},     {"insert into f (v) values ('abcd')", kNoFit},
      {"insert into f (v) values (1234)", kNoFit},        {"insert into f (i) values (65536 * 65536)", kNoFit},
      {"insert into f (g) values (9223372036854775807 + 1)", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Code, Sql->ExecError(c.Sql)) << c.Sql;
  EXPECT_EQ("0\n", Rows("select count(*) from f"));
  // Values that lie exactly on a limit must go in: the largest integer, the smallest smallint, 255
  // in a byte and three letters in varchar(3).
  Exec("insert into f values (2147483647, -32768, 255, 'true', 'abc', 9999999999)");
  // An empty string literal reads back as NULL from the varchar column, as the last-but-one field
  // of the first expected row shows. The logical column takes the number 0 as well as the word
  // 'true', and prints as 0 or 1.
  Exec("insert into f (i, l, v) values (-2147483648, 0, '')");
  EXPECT_EQ("-2147483648|NULL|NULL|0|NULL|NULL\n2147483647|-32768|255|1|abc|9999999999\n",
            Rows("select * from f order by i"));
  // The sum is worked out in a wider type than the column, so one above the largest integer is a
  // right answer here and does not wrap to -2147483648. Only storing it back in an integer column
  // would be refused.
  EXPECT_EQ("2147483648\n", Rows("select i + 1 from f where i > 0"));
  EXPECT_EQ("2147483648\n", Rows("select sum(i) + 1 from f where i > 0"));
}

// An AUTOINC counter stops where its column ends, at the value past which
// an INSERT is refused: it never wraps round to the other end of its type,
// also as a primary key.
TEST_P(SqlStatements, AutoincCountersStopWhereTheirColumnsEnd) {
  constexpr Integer kNoFit = abs_error::kValueDoesNotFit;
  const struct {
    const char* Type;
    const char* Last;    // the highest value the column holds
    const char* Beyond;  // the next one
    Integer Refused;     // what an INSERT of it raises
  } cases[] = {
      {"autoinc", "2147483647", "2147483648", kNoFit},
      {"autoincshortint", "127", "128", kNoFit},
      {"autoincsmallint", "32767", "32768", kNoFit},
      {"autoincinteger", "2147483647", "2147483648", kNoFit},
      // No integer of the language is beyond the largest one.
      {"autoinclargeint", "9223372036854775807", "9223372036854775808", 30062},
      {"autoincbyte", "255", "256", kNoFit},
      {"autoincword", "65535", "65536", kNoFit},
      {"autoinccardinal", "4294967295", "4294967296", kNoFit},
  };
  for (const auto& c : cases) {
    // A key column has an index that checks for repeated values, so a counter that wrapped or
    // stood still could be caught there with another error. Running each type with and without the
    // key shows that the counter itself refuses, with the same code in both.
    for (const bool key : {false, true}) {
      SCOPED_TRACE(std::string(c.Type) + (key ? " primary key" : ""));
      Exec(std::string("create table a (id ") + c.Type + ", v integer" + (key ? ", primary key (id))" : ")"));
      // The value beyond the end comes first, while the table is empty. Had it been stored or cut
      // to fit, the final comparison with a single row would fail.
      EXPECT_EQ(c.Refused, Sql->ExecError(std::string("insert into a (id, v) values (") + c.Beyond + ", 0)"));
      // An explicit value moves the counter along with it. For the byte type, after 255 the next
      // automatic value would be 256, which the column cannot hold, so the following insert is
      // refused with 20160.
      Exec(std::string("insert into a (id, v) values (") + c.Last + ", 1)");
      EXPECT_EQ(20160, Sql->ExecError("insert into a (v) values (2)"));
      EXPECT_EQ(20160, Sql->ExecError("insert into a (v) values (3)")) << "and stays stopped";
      EXPECT_EQ(std::string(c.Last) + "|1\n", Rows("select * from a"));
      // The table name is used again in the next round with another type, so it has to be free by
      // then.
      Exec("drop table a");
    }
  }
}

// Integer parameters of each column's own type, at both ends of the type
// and of other integer types, go in whole or are refused whole.
TEST_P(SqlStatements, IntegerParametersOfEachTypeGoInWholeOrAreRefused) {
  Exec("create table n (s smallint, i integer, g largeint, w word)");
  TParams params(nullptr);
  params.CreateParam(ftSmallint, "s", ptInput)->SetAsSmallInt(-32768);
  params.CreateParam(ftInteger, "i", ptInput)->SetAsInteger(2147483647);
  // The smallest 64-bit integer is written as a subtraction because C++ reads the minus sign apart
  // from the number, and 9223372036854775808 alone does not fit a signed 64-bit type. The smallest
  // 32-bit value below is written in the same way.
  params.CreateParam(ftLargeint, "g", ptInput)->SetAsLargeInt(-9223372036854775807LL - 1);
  params.CreateParam(ftWord, "w", ptInput)->SetAsWord(65535);
  const std::string insert = "insert into n values (:s, :i, :g, :w)";
  // ExecWith returns false where the backend cannot take parameters, and the test skips itself
  // there. Otherwise the first row is stored by this very call, so the condition must not be taken
  // for a mere check.
  if (!Sql->ExecWith(insert, params)) GTEST_SKIP() << "parameters need the query component";
  params.ParamByName("s")->SetAsSmallInt(32767);
  params.ParamByName("i")->SetAsInteger(-2147483647 - 1);
  params.ParamByName("g")->SetAsLargeInt(9223372036854775807LL);
  params.ParamByName("w")->SetAsWord(0);
  Sql->ExecWith(insert, params);
  EXPECT_EQ("-32768|2147483647|-9223372036854775808|65535\n32767|-2147483648|9223372036854775807|0\n",
            Rows("select * from n order by s"));
  // Integers into the smaller columns.
  params.ParamByName("s")->DataType = ftInteger;
  // The parameter is now a full integer, so 32768 reaches the statement unharmed and it is the
  // smallint column that has to refuse it.
  params.ParamByName("s")->SetAsInteger(32768);
  EXPECT_EQ(abs_error::kValueDoesNotFit, foundation_test::CodeOf([&] { Sql->ExecWith(insert, params); }));
  // The value of s is put right again so that w = -1 is the only thing wrong with the next row.
  // Otherwise the expected error could come from the wrong column.
  params.ParamByName("s")->SetAsInteger(1);
  params.ParamByName("w")->DataType = ftInteger;
  params.ParamByName("w")->SetAsInteger(-1);
  EXPECT_EQ(abs_error::kValueDoesNotFit, foundation_test::CodeOf([&] { Sql->ExecWith(insert, params); }));
  // Still the two rows from the start: neither refused insert left a row with some of its columns
  // filled.
  EXPECT_EQ("2\n", Rows("select count(*) from n"));
  // A value beyond its parameter's declared type is not wrapped into it:
  // refused by a column it does not fit, stored whole in one it fits.
  params.ParamByName("w")->DataType = ftWord;
  params.ParamByName("w")->SetAsWord(7);
  params.ParamByName("s")->DataType = ftSmallint;
  // The parameter says smallint but is given an integer one above that range. Cut to 16 bits it
  // would become -32768, a value the column would accept without a word, so the refusal shows that
  // the full number was carried.
  params.ParamByName("s")->SetAsInteger(32768);
  EXPECT_EQ(abs_error::kValueDoesNotFit, foundation_test::CodeOf([&] { Sql->ExecWith(insert, params); }));
  params.ParamByName("s")->SetAsSmallInt(5);
  params.ParamByName("g")->DataType = ftSmallint;
  // Here the column g is wide enough for the value, so 40000 must arrive as it is. Wrapped into
  // the declared smallint it would read 40000 - 65536 = -25536.
  params.ParamByName("g")->SetAsInteger(40000);
  Sql->ExecWith(insert, params);
  // The value of i was not set again since the second insert, so the row still carries the
  // smallest integer: a parameter keeps its value from run to run until it is changed.
  EXPECT_EQ("5|-2147483648|40000|7\n", Rows("select s, i, g, w from n where s = 5"));
}

// Memo fields take string literals, parameters of every kind and NULL
// parameters; a text in a memo field reads back whole.
TEST_P(SqlStatements, MemoFieldsTakeLiteralsAndParameters) {
  const std::string report(5000, 'x');
  Exec("create table m (id integer, note memo); insert into m values (1, '" + report + "')");
  TParams params(nullptr);
  // The text holds single bytes above 127, written as escapes so that they do not depend on the
  // encoding of the source. They must come back byte for byte in the comparison below.
  params.CreateParam(ftMemo, "note", ptInput)->SetAsMemo("P\xF8\xEDloha");
  params.CreateParam(ftInteger, "id", ptInput)->SetAsInteger(2);
  if (!Sql->ExecWith("insert into m values (:id, :note)", params)) GTEST_SKIP() << "parameters need the query component";
  params.ParamByName("id")->SetAsInteger(3);
  params.ParamByName("note")->SetAsString("text");
  Sql->ExecWith("insert into m (id, note) values (:id, :note)", params);
  params.ParamByName("id")->SetAsInteger(4);
  // Clear makes the parameter null, and the type is set after it, because a null carries no value
  // from which a type could be told and a parameter of unknown type is refused when the statement
  // runs.
  params.ParamByName("note")->Clear();
  params.ParamByName("note")->DataType = ftMemo;
  Sql->ExecWith("insert into m values (:id, :note)", params);
  params.ParamByName("note")->SetAsMemo("changed");
  // The row with id 4 was stored with a null memo, so this update has to create a text where there
  // was none, and not only replace an old one.
  Sql->ExecWith("update m set note = :note where id = :id", params);
  EXPECT_EQ("2|P\xF8\xEDloha\n3|text\n4|changed\n", Rows("select id, note from m where id > 1 order by id"));
  // The length is checked apart from the text, as one number that shows at a glance whether a long
  // memo was cut. The next line then compares all 5000 characters.
  EXPECT_EQ("5000\n", Rows("select length(note) from m where id = 1"));
  EXPECT_EQ(report, Sql->Query("select note from m where id = 1")[0][0]);
}

// BLOB parameters keep every byte, zero bytes among them, when inserted and
// when updated.
TEST_P(SqlStatements, BlobParametersKeepEveryByte) {
  Exec("create table b (id integer, data blob, picture graphic)");
  // The lengths 7 and 4 are given because a string built from a plain literal would end at the
  // first zero byte, which makes the first of them empty. The zeros stand at the start and in the
  // middle, so code that treats the data as a C string would lose bytes in either place.
  const std::string leading(std::string("\0\x01\xff\0abc", 7)), inner(std::string("\xff\0\0\x7f", 4));
  TParams params(nullptr);
  params.CreateParam(ftInteger, "id", ptInput)->SetAsInteger(1);
  params.CreateParam(ftBlob, "data", ptInput)->SetAsBlob(leading);
  params.CreateParam(ftBlob, "picture", ptInput)->SetAsBlob(inner);
  if (!Sql->ExecWith("insert into b values (:id, :data, :picture)", params))
    GTEST_SKIP() << "parameters need the query component";
  // The values are exchanged between the parameters and the UPDATE crosses the names as well, so
  // data takes :picture, which is leading, and picture takes :data, which is inner. Binding in the
  // order of appearance instead of by name would put them the other way round.
  params.ParamByName("data")->SetAsBlob(inner);
  params.ParamByName("picture")->SetAsBlob(leading);
  Sql->ExecWith("update b set data = :picture, picture = :data where id = :id", params);
  const auto rows = Sql->Query("select data, picture from b");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(leading, rows[0][0]);
  EXPECT_EQ(inner, rows[0][1]);
}

// One prepared query run again and again: each run takes the parameters'
// values as they are then, of whatever type and nullness, into the table as
// it is then (altered, dropped and made again between runs).
TEST_P(SqlStatements, PreparedInsertTakesEachRunsValuesAndTable) {
  if (Is(TBackend::Store)) GTEST_SKIP() << "parameters need the query component";
  Exec("create table r (id integer, name varchar(10))");
  TABSQuery q(nullptr);
  q.SetDatabaseName(Sql->DatabaseName());
  q.SQL()->SetText("insert into r (id, name) values (:id, :name)");
  q.Prepare();
  // The two pointers are fetched once and used for all runs of this statement, across the changes
  // of the table. After the text of the query is replaced further down, the parameters are looked
  // up by name again and these pointers are no longer used.
  TParam* id = q.ParamByName("id");
  TParam* name = q.ParamByName("name");
  // Each run gives one row to insert, and where Before is set the table is changed ahead of it.
  // The values come in several types on purpose: the text "4" goes into the integer column as 4,
  // and the number 5 into the varchar column as 5.
  struct Run {
    Variant Id, Name;    // an unassigned Variant: the parameter is NULL
    const char* Before;  // a statement run before this insert, or null
    const char* Rows;    // the table after it, or null
  } runs[] = {
      {Variant(1), Variant(AnsiString("Sparta")), nullptr, nullptr},
      {Variant(2), Variant(), nullptr, nullptr},
      {Variant(), Variant(AnsiString("nikdo")), nullptr, nullptr},
      {Variant(AnsiString("4")), Variant(5), nullptr, nullptr},
      {Variant(WideString(u"6")), Variant(WideString(u"Kladno")), nullptr, nullptr},
      {Variant(7), Variant(AnsiString("sloupec")), "alter table r add (extra integer)",
       "NULL|nikdo|NULL\n1|Sparta|NULL\n2|NULL|NULL\n4|5|NULL\n6|Kladno|NULL\n7|sloupec|NULL\n"},
      {Variant(8), Variant(AnsiString("znovu")), "drop table r; create table r (name varchar(10), id integer)",
       nullptr},
      {Variant(), Variant(AnsiString("bez")), nullptr, "bez|NULL\nznovu|8\n"},
  };
  for (const Run& r : runs) {
    if (r.Before != nullptr) Exec(r.Before);
    // Each parameter is cleared first so that nothing of the last run stays. For an empty Variant
    // it remains null and only gets a type. Otherwise SetValue takes the value, whatever its type
    // is.
    for (auto [param, value] : {std::pair{id, &r.Id}, std::pair{name, &r.Name}}) {
      param->Clear();
      if (VarIsEmpty(*value))
        param->DataType = param == id ? ftInteger : ftString;
      else
        param->SetValue(*value);
    }
    q.ExecSQL();
    EXPECT_EQ(1, q.RowsAffected());
    // The query must still count as prepared after a run for which the table was altered or
    // dropped and made again. The caller does not have to call Prepare a second time.
    EXPECT_TRUE(q.GetPrepared());
    if (r.Rows != nullptr) {
      // After the table is made again with its columns in the other order, the rows print as
      // name|id. The insert names its columns, so 8 must still reach id although id is now the
      // second field.
      EXPECT_EQ(r.Rows, Rows("select * from r order by id")) << r.Before;
    }
  }
  Exec("drop table r; create table r (id integer, name varchar(10))");
  // Parameters read inside expressions, values worked out by subqueries.
  q.SQL()->SetText("insert into r (id, name) values (:id * 10, upper(:name))");
  // The values pass through expressions on each run: 1, 2, 3 become 10, 20, 30, and t1 becomes T1.
  // An expression worked out once and kept would store the first row three times.
  for (Integer i = 1; i <= 3; ++i) {
    q.ParamByName("id")->SetAsInteger(i);
    q.ParamByName("name")->SetAsString("t" + std::to_string(i));
    q.ExecSQL();
  }
  // The subquery reads the table that the insert fills, so it has to be run anew each time: the
  // highest id is 30 before the first run and 31 before the second, which gives 31 and 32.
  q.SQL()->SetText("insert into r (id, name) values ((select max(id) from r) + 1, :name)");
  for (const char* n : {"a", "b"}) {
    q.ParamByName("name")->SetAsString(n);
    q.ExecSQL();
  }
  EXPECT_EQ("10|T1\n20|T2\n30|T3\n31|a\n32|b\n", Rows("select id, name from r order by id"));
  // A parameter without a type is refused by name on each run.
  q.SQL()->SetText("insert into r (id) values (:id)");
  q.ParamByName("id")->SetAsInteger(40);
  q.ExecSQL();
  q.ParamByName("id")->Clear();
  q.ParamByName("id")->DataType = ftUnknown;
  // The block checks the code and the text together. The message has to begin with the name of the
  // parameter, hence the comparison of its position with 0, and a run that raises nothing is
  // reported by ADD_FAILURE.
  try {
    q.ExecSQL();
    ADD_FAILURE() << "a parameter without a type ran";
  } catch (const EABSException& e) {
    EXPECT_EQ(20271, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Parameter \"id\" is of an unknown data type")) << e.Message;
  }
  // The refused run must not spoil the query: with a value set again, the same object stores the
  // next row without being prepared anew.
  q.ParamByName("id")->SetAsInteger(41);
  q.ExecSQL();
  EXPECT_EQ("40\n41\n", Rows("select id from r where id >= 40 order by id"));
}

// A prepared INSERT run again inside transactions stores on each run what
// a query made afresh with the same values stores in a twin table run the
// same way: across commits and rollbacks, a refused row, other statements
// reading and changing the table, and its definition changed or the table
// dropped between runs.
TEST_P(SqlStatements, PreparedInsertInTransactionsMatchesAFreshQueryOnEachRun) {
  if (!Is(TBackend::Disk)) GTEST_SKIP() << "transactions on a database file";
  // Both tables are in the same database file and have the same definition. The prepared query
  // fills k and a statement made each time fills f, so any difference between them comes from what
  // the prepared query keeps from run to run.
  Exec("create table k (id integer, name varchar(10), primary key (id)); "
       "create table f (id integer, name varchar(10), primary key (id))");
  TABSQuery q(nullptr);
  q.SetDatabaseName(Sql->DatabaseName());
  q.SQL()->SetText("insert into k (id, name) values (:id, :name)");
  q.Prepare();
  // One text serves both tables: each {t} is replaced by the table's name, also inside other
  // names, so {t}name becomes kname or fname. The search starts again from the front each time and
  // ends because the names put in do not contain {t}.
  auto on = [](std::string Text, const char* Table) {
    for (size_t at = Text.find("{t}"); at != std::string::npos; at = Text.find("{t}"))
      Text.replace(at, 3, Table);
    return Text;
  };
  // A step runs in a fixed order: Before on each table, then Control once, then the insert into
  // both. A commit or rollback in a step thus acts on the rows of earlier steps, and the row of
  // the step itself comes after it.
  struct Step {
    Integer Id;
    const char* Name;
    const char* Before;  // run before the insert on each table ({t}), or null
    const char* Control = nullptr;  // then run once, or null
    bool Refused = false;           // the row is refused
  } steps[] = {
      {1, "a", nullptr, "start transaction"},
      {2, "b", nullptr},
      {2, "dvakrat", nullptr, nullptr, true},            // by the key: nothing stays of it
      {20, "jmeno-moc-dlouhe", nullptr, nullptr, true},  // by the column's size
      {3, "c", nullptr},
      {4, "d", "update {t} set name = 'B' where id = 2"},
      {5, "e", nullptr, "commit"},
      {6, "f", nullptr, "start transaction"},
      {7, "g", nullptr, "rollback"},
      {8, "h", nullptr, "start transaction"},
      {9, "i", "delete from {t} where id = 1"},
      {10, "j", "create index {t}name on {t} (name)"},
      {11, "k", "alter table {t} add (extra integer)"},
      {12, "l", "truncate table {t}"},
      {13, "m", "rename table {t} to {t}2; rename table {t}2 to {t}"},
      {14, "n", nullptr, "commit"},
      {15, "o", "drop table {t}; create table {t} (name varchar(10), id integer)", "start transaction"},
      {16, "p", nullptr},
      {17, "q", nullptr, "rollback"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Id);
    if (s.Before != nullptr) {
      // Some of these statements may be refused inside a transaction. The test does not demand
      // that they work, only that both tables get the same answer, since otherwise the comparisons
      // after it would say nothing.
      const Integer kept = Sql->ExecError(on(s.Before, "k")), fresh = Sql->ExecError(on(s.Before, "f"));
      EXPECT_EQ(kept, fresh) << s.Before;
    }
    if (s.Control != nullptr) Exec(s.Control);
    q.ParamByName("id")->SetAsInteger(s.Id);
    q.ParamByName("name")->SetAsString(s.Name);
    // The code is 0 when the run went well. The two refused rows are id 2 a second time, caught by
    // the key, and a name of 16 characters for a column of 10, and both must fail alike in the
    // prepared query and in the fresh one.
    const Integer kept = sql_test::TSQLRunner::CodeOfRun([&] { q.ExecSQL(); });
    const Integer fresh = Sql->ExecError("insert into f (id, name) values (" + std::to_string(s.Id) + ", '" +
                                         s.Name + "')");
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(s.Refused, kept != 0);
    // The whole tables are compared after each step, not only the new row, so a row that a
    // rollback failed to remove, or one left over from a refused insert, shows at the step that
    // caused it.
    EXPECT_EQ(Rows("select * from f order by id"), Rows("select * from k order by id"));
    EXPECT_TRUE(q.GetPrepared());
  }
  // The last steps make the table anew, start a transaction, insert 15 and 16, then roll back and
  // insert 17. Only 17 comes after the rollback. It prints name first because the new table has
  // its columns in that order.
  EXPECT_EQ("q|17\n", Rows("select * from k order by id")) << "the rollback undid the rows before it";
}

// One prepared UPDATE or DELETE run again and again changes on each run
// what a query made afresh with the same values changes on a twin table:
// outside and inside transactions, across a commit and a rollback, after
// other statements and a table component changed the rows, and after the
// table was altered, indexed, or dropped and made again (with other
// columns, or with the same) between runs.
TEST_P(SqlStatements, PreparedChangesMatchAFreshQueryOnEachRun) {
  if (Is(TBackend::Store)) GTEST_SKIP() << "parameters need the query component";
  // The table k starts as an exact copy of t, duplicates included. The kept query works on t and
  // the fresh ones on k, and each other change is made to both, so they have to stay equal at each
  // step.
  Exec("create table k (a integer, b varchar(20)); insert into k select * from t");
  struct Step {
    const char* Text;  // {t} names the table
    Variant A, B;      // an unassigned Variant: the parameter is NULL
    const char* Before = nullptr;  // run on both tables before the step, after Control
    bool ByComponent = false;      // then a table component changes both tables
    const char* Control = nullptr;  // run once first (transactions: on a database file only)
  } steps[] = {
      {"update {t} set b = :b where a = :a", Variant(2), Variant(AnsiString("dva"))},
      {"update {t} set b = :b where a = :a", Variant(1), Variant(AnsiString("jedna"))},
      {"update {t} set b = :b where a = :a", Variant(9), Variant(AnsiString("nic"))},
      {"update {t} set b = :b where a = :a", Variant(), Variant(AnsiString("null"))},
      {"update {t} set b = :b where a = :a", Variant(3), Variant()},
      {"update {t} set b = :b where a = :a", Variant(2), Variant(AnsiString("v-transakci")), nullptr, false,
       "start transaction"},
      {"update {t} set b = :b where a = :a", Variant(7), Variant(AnsiString("od-tabulky")), nullptr, true},
      {"update {t} set b = :b where a = :a", Variant(8), Variant(AnsiString("vlozeny")), "insert into {t} values (8, 'x')"},
      {"update {t} set b = :b where a = :a", Variant(1), Variant(AnsiString("pred-rollbackem"))},
      {"update {t} set b = :b where a = :a", Variant(2), Variant(AnsiString("po-rollbacku")), nullptr, false, "rollback"},
      {"update {t} set b = :b where a = :a", Variant(3), Variant(AnsiString("t")), nullptr, false, "start transaction"},
      {"update {t} set b = :b where a = :a", Variant(1), Variant(AnsiString("c")), nullptr, true, "commit"},
      {"update {t} set b = :b where a = :a", Variant(1), Variant(AnsiString("po")), "alter table {t} add (c integer)"},
      {"update {t} set b = :b where a = :a", Variant(2), Variant(AnsiString("znovu")),
       "drop table {t}; create table {t} (b varchar(20), a integer); insert into {t} values ('x', 2);"
       "insert into {t} values ('y', 4); insert into {t} values ('z', 2)"},
      {"update {t} set b = :b where a = :a", Variant(4), Variant(AnsiString("stejne")),
       "drop table {t}; create table {t} (b varchar(20), a integer); insert into {t} values ('q', 4);"
       "insert into {t} values ('r', 2); insert into {t} values ('s', 4)"},
      {"update {t} set b = :b where a = :a", Variant(2), Variant(AnsiString("s-indexem")), "create index {t}a on {t} (a)"},
      {"update {t} set b = :b where a = :a", Variant(4), Variant(AnsiString("x")), nullptr, true, "start transaction"},
      {"update {t} set b = :b where a = :a", Variant(7), Variant(AnsiString("y"))},
      {"update {t} set b = :b where a = :a", Variant(2), Variant(AnsiString("bez-indexu")), "drop index {t}.{t}a",
       false, "commit"},
      {"update {t} set a = a + :a, b = upper(b) where b <> :b", Variant(10), Variant(AnsiString("znovu"))},
      {"update {t} set a = a + :a, b = upper(b) where b <> :b", Variant(5), Variant(AnsiString("Y"))},
      {"update {t} set b = :b where a = (select max(a) from {t} where a < :a)", Variant(15), Variant(AnsiString("s"))},
      {"update {t} set b = :b where a = (select max(a) from {t} where a < :a)", Variant(3), Variant(AnsiString("t"))},
      {"delete from {t} where a = :a or b = :b", Variant(2), Variant(AnsiString("s"))},
      {"delete from {t} where a = :a or b = :b", Variant(19), Variant(), nullptr, false, "start transaction"},
      {"delete from {t} where a = :a or b = :b", Variant(7), Variant(AnsiString("-")), nullptr, true},
      {"delete from {t} where a = :a or b = :b", Variant(14), Variant(AnsiString("-")), nullptr, false, "rollback"},
      {"delete from {t} where a = :a or b = :b", Variant(8), Variant(AnsiString("Y")),
       "insert into {t} (a, b) values (8, 'x')"},
      {"delete from {t} where a = :a or b = :b", Variant(14), Variant(AnsiString("-")),
       "drop table {t}; create table {t} (b varchar(20), a integer); insert into {t} values ('p', 14);"
       "insert into {t} values ('q', 15)"},
      {"delete from {t} where a = :a or b = :b", Variant(15), Variant(AnsiString("q"))},
  };
  // It fills in the table's name as the helper of the test before does, in index names too, so
  // that {t}a gives each table an index name of its own.
  auto named = [](std::string Text, const char* Table) {
    for (size_t at; (at = Text.find("{t}")) != std::string::npos;) Text.replace(at, 3, Table);
    return Text;
  };
  // Both queries get their values from this one helper, so they cannot differ in what they were
  // given. The type for a null is chosen by the first letter of the parameter's name: integer for
  // a, string for b.
  auto bind = [](TABSQuery& Q, const Step& S) {
    for (auto [name, value] : {std::pair{"a", &S.A}, std::pair{"b", &S.B}}) {
      TParam* p = Q.ParamByName(name);
      p->Clear();
      if (VarIsEmpty(*value))
        p->DataType = *name == 'a' ? ftInteger : ftString;
      else
        p->SetValue(*value);
    }
  };
  // A table component of its own: the rows with a = 2 take a mark, and a
  // row (7, 'od-tabulky') comes.
  auto byComponent = [&](const char* Table) {
    TABSTable c(nullptr);
    c.SetDatabaseName(Sql->DatabaseName());
    c.SetTableName(Table);
    c.Open();
    // A null is checked before the value is read, so a row without a number is passed over and not
    // compared as if it had one. Each row is edited and posted by itself, as a user of the
    // component would do it, and not through SQL.
    for (c.First(); !c.Eof(); c.Next()) {
      if (c.FieldByName("a")->IsNull() || c.FieldByName("a")->GetAsInteger() != 2) continue;
      c.Edit();
      c.FieldByName("b")->SetAsString(c.FieldByName("b")->GetAsString() + "+");
      c.Post();
    }
    c.Append();
    c.FieldByName("a")->SetAsInteger(7);
    c.FieldByName("b")->SetAsString("od-tabulky");
    c.Post();
  };
  TABSQuery kept(nullptr);
  kept.SetDatabaseName(Sql->DatabaseName());
  std::string text;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Text + std::string(" ") + VarToStr(step.A));
    // Only the database file runs the transaction statements. The memory backend goes through the
    // same steps without them and so reaches other rows, which is why the steps are compared with
    // the twin table and not with fixed text.
    if (step.Control != nullptr && Is(TBackend::Disk)) Exec(step.Control);
    if (step.Before != nullptr) {
      Exec(named(step.Before, "t"));
      Exec(named(step.Before, "k"));
    }
    if (step.ByComponent) {
      byComponent("t");
      byComponent("k");
    }
    // The text is set only when it differs from that of the step before, so a run of steps with
    // the same statement uses one prepared query. Setting it on each step would prepare it anew
    // each time, and the test would no longer check what it is for.
    if (step.Text != text) kept.SQL()->SetText(named(text = step.Text, "t"));
    bind(kept, step);
    kept.ExecSQL();
    EXPECT_TRUE(kept.GetPrepared());
    TABSQuery fresh(nullptr);
    fresh.SetDatabaseName(Sql->DatabaseName());
    fresh.SQL()->SetText(named(step.Text, "k"));
    bind(fresh, step);
    fresh.ExecSQL();
    // The count matters as much as the rows: a kept statement that missed a row, or changed one
    // twice to the same value, could leave equal tables but would report another number.
    EXPECT_EQ(fresh.RowsAffected(), kept.RowsAffected());
    // Both sides are sorted by both columns, so the comparison does not depend on the order in
    // which the rows are stored.
    EXPECT_EQ(Rows("select a, b from k order by a, b"), Rows("select a, b from t order by a, b"));
  }
  if (Is(TBackend::Disk)) {
    EXPECT_EQ("0\n", Rows("select count(*) from t where b in ('v-transakci', 'vlozeny', 'pred-rollbackem')"))
        << "the rollback kept nothing of the transaction";
  }
}

// One prepared SELECT opened again and again shows on each open the rows a
// query made afresh shows, in its order, live or not as asked, after the
// rows or the table's definition changed between opens; a closed query
// holds none of its tables.
TEST_P(SqlStatements, PreparedSelectMatchesAFreshQueryOnEachOpen) {
  if (Is(TBackend::Store)) GTEST_SKIP() << "parameters need the query component";
  // The steps go from a change of the value alone, through a filter and a live result, to changed
  // rows and a changed or new table. Several return to a value used before, so an answer kept from
  // an earlier open would show as a difference.
  struct Step {
    Variant A;                     // an unassigned Variant: the parameter is NULL
    bool Live;
    const char* Before = nullptr;  // run before the step
    const char* Filter = nullptr;  // the dataset's filter on the result
  } steps[] = {
      {Variant(2), false},
      {Variant(1), false},
      {Variant(1), false, nullptr, "b = 'y'"},
      {Variant(2), false, nullptr, "b <> 'y'"},
      {Variant(1), false},
      {Variant(9), false},
      {Variant(), false},
      {Variant(2), true},
      {Variant(3), false, "insert into t values (3, 'w'); update t set b = 'v' where a = 1"},
      {Variant(2), false, "alter table t add (c integer); update t set c = a * 10"},
      {Variant(AnsiString("2")), false},
      {Variant(1), false, "drop table t; create table t (b varchar(20), a integer); insert into t values ('p', 1);"
                          "insert into t values ('q', 4); insert into t values ('o', 1)"},
      {Variant(4), true},
  };
  const char* texts[] = {
      "select * from t where a <= :a and b > (select min(b) from t where a = :a) order by b desc",
      "select * from t where a = :a",
      "select b as x, a as x, b from t where a >= :a and b <> 'q' order by b",
  };
  // A null parameter is given the integer type by hand. One step passes the text "2" for the
  // integer column, so the kept query must also cope with a parameter whose type changes between
  // opens.
  auto bind = [](TABSQuery& Q, const Step& S) {
    TParam* p = Q.ParamByName("a");
    p->Clear();
    if (VarIsEmpty(S.A))
      p->DataType = ftInteger;
    else
      p->SetValue(S.A);
  };
  auto rows = [](TABSQuery& Q) { return sql_test::RowsText(sql_test::QueryRows(Q)); };
  auto columns = [](TABSQuery& Q) {
    std::vector<std::string> out;
    for (Integer i = 0; i < Q.FieldCount(); ++i) out.push_back(Q.GetFields()[i]->GetFieldName());
    return out;
  };
  // The number of temporary tables is taken before the test opens its first query, so whatever the
  // test finds above it later is held by its own queries.
  const Integer temporaryTables = GetTemporaryDatabaseData()->GetTableCount();
  for (const char* text : texts) {
    // Each text starts from the original table, because the steps of the round before added a
    // column and then made the table again with its columns in another order.
    Exec("drop table t; create table t (a integer, b varchar(20)); insert into t values (1, 'x');"
         "insert into t values (2, 'y'); insert into t values (2, 'y'); insert into t values (3, 'z');"
         "insert into t values (1, 'x')");
    TABSQuery kept(nullptr);
    kept.SetDatabaseName(Sql->DatabaseName());
    kept.SQL()->SetText(text);
    for (const Step& step : steps) {
      if (step.Before != nullptr) Exec(step.Before);
      TABSQuery fresh(nullptr);
      fresh.SetDatabaseName(Sql->DatabaseName());
      fresh.SQL()->SetText(text);
      // The live flag is set on both queries for each step. The kept one would otherwise go on
      // with the flag of an earlier step.
      fresh.RequestLive = kept.RequestLive = step.Live;
      bind(fresh, step);
      bind(kept, step);
      // The filter is set and switched off again just as explicitly. The kept query is the same
      // object in all steps, so a filter left on from one step would hide rows in the next.
      for (TABSQuery* q : {&fresh, &kept}) {
        q->SetFilter(step.Filter != nullptr ? step.Filter : "");
        q->SetFiltered(step.Filter != nullptr);
      }
      fresh.Open();
      kept.Open();
      EXPECT_EQ(rows(fresh), rows(kept)) << text << " " << VarToStr(step.A);
      EXPECT_EQ(columns(fresh), columns(kept)) << text << " " << VarToStr(step.A);
      // Comparing CanModify with the fresh query covers the live steps without saying which texts
      // can be live: the kept query has to come to the same decision, whatever that is.
      EXPECT_EQ(fresh.CanModify(), kept.CanModify()) << text << " " << VarToStr(step.A);
      // Both queries are closed before the next step, which may alter or drop the table they were
      // reading.
      fresh.Close();
      kept.Close();
      EXPECT_TRUE(kept.GetPrepared());
      // The fresh query is closed here but not yet destroyed, so both queries may still hold a
      // copy, and two tables above the starting number are allowed. A copy left behind on each
      // open would pass that limit after a few steps.
      EXPECT_LE(GetTemporaryDatabaseData()->GetTableCount(), temporaryTables + 2) << "the copies kept for the next open";
    }
    // Closing keeps what the next open can use, and UnPrepare gives it up. Only then must the
    // number be back where it began, the fresh queries being gone by now.
    kept.UnPrepare();
    EXPECT_EQ(GetTemporaryDatabaseData()->GetTableCount(), temporaryTables) << "the copy goes with the statement";
  }
}

// A prepared SELECT whose condition takes parameters of every kind shows,
// opened again on each run's values, what a query made afresh shows.
// A logical parameter compares as the literal of its value, in a query run
// once and in one kept from run to run.
TEST_P(SqlStatements, ALogicalParameterComparesAsItsLiteral) {
  if (Is(TBackend::Store)) GTEST_SKIP() << "parameters need the query component";
  Exec("create table b (i integer, l logical);"
       "insert into b values (1, true); insert into b values (2, false); insert into b values (3, null)");
  // A null pointer means that the text has no parameter and holds the literal instead. One helper
  // thus runs both forms of the question, and they differ in nothing else.
  auto rows = [&](const std::string& Text, const Variant* L) {
    TABSQuery q(nullptr);
    q.SetDatabaseName(Sql->DatabaseName());
    q.SQL()->SetText(Text);
    if (L) q.ParamByName("l")->SetValue(*L);
    q.Open();
    return sql_test::RowsText(sql_test::QueryRows(q));
  };
  TABSQuery kept(nullptr);
  kept.SetDatabaseName(Sql->DatabaseName());
  kept.SQL()->SetText("select i from b where l <> :l order by i");
  // The value goes from true to false and back. A kept query that held on to its first value would
  // fail in the second round, and one that missed the change back would fail in the third.
  for (bool value : {true, false, true}) {
    const Variant v(value);
    const std::string literal = value ? "true" : "false";
    EXPECT_EQ(rows("select i from b where l = :l order by i", &v),
              rows("select i from b where l = " + literal + " order by i", nullptr))
        << literal;
    kept.ParamByName("l")->SetValue(v);
    kept.Open();
    EXPECT_EQ(sql_test::RowsText(sql_test::QueryRows(kept)),
              rows("select i from b where l <> " + literal + " order by i", nullptr))
        << literal;
    kept.Close();
  }
}

TEST_P(SqlStatements, PreparedSelectTakesEachRunsParameterValues) {
  if (Is(TBackend::Store)) GTEST_SKIP() << "parameters need the query component";
  Exec("create table p (i integer, s varchar(10), d date, f float);"
       "insert into p values (1, 'abc', todate('05.01.2024', 'dd.mm.yyyy'), 1.5);"
       "insert into p values (2, 'abd', todate('05.02.2024', 'dd.mm.yyyy'), 2.5);"
       "insert into p values (3, 'xyz', todate('05.03.2024', 'dd.mm.yyyy'), -1);"
       "insert into p values (7, 'ab', null, null)");
  // The parameters stand in lists, patterns, ranges, on either side of OR and inside expressions,
  // and one text uses :i twice. With the first values, i in (1, 7) and s like 'ab%' finds rows 1
  // and 7, because the pattern also matches 'ab' itself.
  const char* texts[] = {
      "select * from p where i in (:i, 7) and s like :s order by i",
      "select * from p where d between :d and :e or f > :f",
      "select * from p where i <> :i and (f < :f or s = :s)",
      "select i, s from p where i between :i and :i + 1 and upper(s) >= upper(:s)",
  };
  struct Values {
    Integer I;
    const char* S;
    Word Month;  // of 2024, the day :d names (:e a month later)
    double F;
  } runs[] = {{1, "ab%", 1, 2.0}, {2, "x%", 2, 0.0}, {3, "a_c", 3, -2.0}, {9, "", 12, 9.0}};
  // Not every text has all five parameters, so each is looked up with FindParam and left out when
  // it is not there. The end of the range is the first day of the next month: month 1 gives 1 % 12
  // + 1 = 2, and month 12 gives 1 in the year 2025.
  auto bind = [](TABSQuery& Q, const Values& V) {
    auto set = [&](const char* Name, auto&& Assign) {
      if (TParam* p = Q.GetParams()->FindParam(Name)) Assign(*p);
    };
    set("i", [&](TParam& P) { P.SetAsInteger(V.I); });
    set("s", [&](TParam& P) { P.SetAsString(V.S); });
    set("d", [&](TParam& P) { P.SetAsDate(EncodeDate(2024, V.Month, 1)); });
    set("e", [&](TParam& P) { P.SetAsDate(EncodeDate(V.Month == 12 ? 2025 : 2024, V.Month % 12 + 1, 1)); });
    set("f", [&](TParam& P) { P.SetAsFloat(V.F); });
  };
  auto rows = [](TABSQuery& Q) { return sql_test::RowsText(sql_test::QueryRows(Q)); };
  for (const char* text : texts) {
    TABSQuery kept(nullptr);
    kept.SetDatabaseName(Sql->DatabaseName());
    kept.SQL()->SetText(text);
    for (const Values& v : runs) {
      TABSQuery fresh(nullptr);
      fresh.SetDatabaseName(Sql->DatabaseName());
      fresh.SQL()->SetText(text);
      bind(fresh, v);
      bind(kept, v);
      fresh.Open();
      kept.Open();
      // The kept query is compared with a new one on each run, so the expected rows need not be
      // written out, and the dates and patterns can be changed without working the results out
      // again.
      EXPECT_EQ(rows(fresh), rows(kept)) << text << " " << v.I;
      kept.Close();
    }
  }
}

// A result that is not live is a copy of the rows as they were when it
// opened: a change made to the table while it is open shows only at the
// next open of the query, memo values included.
TEST_P(SqlStatements, AResultNotLiveKeepsTheRowsOfItsOpen) {
  if (Is(TBackend::Store)) GTEST_SKIP() << "parameters need the query component";
  // The index on a gives the engine a direct way to the rows asked for, and the memo column holds
  // text that could be fetched later than the rest of the row. Either could let a change show
  // through in a result that is already open.
  Exec("create table m (a integer, b varchar(20), n memo); create index ma on m (a);"
       "insert into m values (1, 'x', 'first'); insert into m values (2, 'y', 'second')");
  const struct {
    Integer A;
    const char* Change;
    const char* Open;   // the rows while the change is made
    const char* Again;  // the rows at the next open
  } steps[] = {
      {1, "update m set b = 'z', n = 'changed' where a = 1", "1|x|first\n", "1|z|changed\n"},
      {2, "update m set n = null where a = 2", "2|y|second\n", "2|y|NULL\n"},
      {2, "delete from m where a = 2", "2|y|NULL\n", ""},
      {1, "insert into m values (1, 'w', 'another')", "1|z|changed\n", "1|z|changed\n1|w|another\n"},
      {3, "insert into m values (3, 'v', 'third')", "", "3|v|third\n"},
      {3, "alter table m add (c integer)", "3|v|third\n", "3|v|third|NULL\n"},
  };
  auto rows = [](TABSQuery& Q) { return sql_test::RowsText(sql_test::QueryRows(Q)); };
  TABSQuery q(nullptr);
  q.SetDatabaseName(Sql->DatabaseName());
  q.SQL()->SetText("select * from m where a = :a order by b desc");
  // Each step opens the query, changes the table under it, and reads the rows only after that. The
  // second open has the same parameter value, so any difference between the two readings comes
  // from the change alone.
  for (const auto& step : steps) {
    q.ParamByName("a")->SetAsInteger(step.A);
    q.Open();
    Exec(step.Change);
    // This is the heart of the test: the rows are fetched after the change and must still be the
    // old ones. In the last step the open result even keeps its three columns while the table
    // already has four.
    EXPECT_EQ(step.Open, rows(q)) << step.Change;
    q.Close();
    q.Open();
    EXPECT_EQ(step.Again, rows(q)) << step.Change;
    q.Close();
  }
  Exec("drop table m");
  q.ParamByName("a")->SetAsInteger(1);
  // The query was prepared and opened many times before, and still has to notice that its table is
  // gone. Rows from a kept copy would be a wrong answer here.
  EXPECT_THROW(q.Open(), Exception) << "a table gone between opens";
}

TEST_P(SqlStatements, LastAutoincIsTheValueTheSessionLastGave) {
  // The function gives one value for the whole session and not one for each row: two rows were
  // stored, so the result is 2 even beside the row whose own id is 1.
  Exec("create table ai (id autoinc, name varchar(5))");
  EXPECT_EQ("2|a\n",
            Rows("insert into ai (name) values ('a'); insert into ai (name) values ('b');"
                 "select lastautoinc(ai, id), name from ai where id = 1"));
  // A column that the table does not have raises an error with a code of its own.
  EXPECT_EQ(30337, Error("select lastautoinc(ai, nothere) from ai"));
}

// A row refused by a constraint leaves no trace: the values it would have
// taken go to the next row that is stored, and the session's last value
// stays that of the last row it stored.
TEST_P(SqlStatements, RefusedInsertsUseUpNoAutoincValue) {
  // The table has both a NOT NULL column and a unique index, because the two can be checked at
  // different moments of an insert: before the row is stored or when its index entry is made. The
  // counter must stay untouched in either case.
  Exec("create table ai (id autoinc, name varchar(5) not null, unique index u (name))");
  EXPECT_EQ(30026, Sql->ExecError("insert into ai (name) values (null)")) << "refused before any row was stored";
  Exec("insert into ai (name) values ('a')");
  // The last case brings its own id of 50 and fails on the name. Had the counter followed that id,
  // the next row would get 51.
  const struct {
    const char* Sql;
    Integer Code;
  } refused[] = {
      {"insert into ai (name) values (null)", 30026},
      {"insert into ai (name) values ('a')", 30320},
      {"insert into ai (id, name) values (50, 'a')", 30320},
  };
  for (const auto& r : refused) EXPECT_EQ(r.Code, Sql->ExecError(r.Sql)) << r.Sql;
  // The value asked for is still 1, that of the only stored row, after three further inserts were
  // refused.
  EXPECT_EQ("1|a\n", Rows("select lastautoinc(ai, id), name from ai"));
  Exec("insert into ai (name) values ('b'); insert into ai (name) values ('c')");
  // The ids follow without a gap: 1 from before the refused rows, then 2 and 3. One used-up value
  // would already make b the row with id 3 or more.
  EXPECT_EQ("1|a\n2|b\n3|c\n", Rows("select id, name from ai order by id"));
}

// It builds the long statements of the tests below. With Times of 0 or less it returns an empty
// string.
std::string Repeat(const std::string& Text, int Times) {
  std::string out;
  for (int i = 0; i < Times; ++i) out += Text;
  return out;
}

// Nesting past a fixed depth is refused with an error of its own,
// never a stack overflow, whatever nests: parentheses, functions, CASE,
// subqueries, derived tables, long chains of products.
TEST_P(SqlStatements, NestingPastTheLimitIsRefused) {
  // The depth is far beyond the limit, so the cases need not know its exact value, and they keep
  // their meaning if the limit is moved within reason.
  const int deep = 10000;
  const std::string cases[] = {
      "select a from t where a = " + Repeat("(", deep) + "1" + Repeat(")", deep),
      "select a from t where " + Repeat("(", deep) + "a = 1" + Repeat(")", deep),
      "select " + Repeat("abs(", deep) + "a" + Repeat(")", deep) + " from t",
      "select " + Repeat("upper(", deep) + "b" + Repeat(")", deep) + " from t",
      "select " + Repeat("case when a > 0 then ", deep) + "a" + Repeat(" end", deep) + " from t",
      "select a from t where a = " + Repeat("(select ", deep) + "1" + Repeat(" from t where a = 1)", deep),
      "select a from t where exists " + Repeat("(select * from t where exists ", deep) + "(select * from t)" +
          Repeat(")", deep),
      "select * from " + Repeat("(select * from ", deep) + "t" + Repeat(") x", deep),
      Repeat("(", deep) + "select a from t" + Repeat(")", deep),
      "select a from t where a = 1" + Repeat(" * 1", deep),
  };
  // The statements are tens of thousands of characters long, so only their first 60 are added to a
  // failure message, enough to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(abs_error::kExpressionTooDeep, Error(c)) << c.substr(0, 60);
  // Within the limit nesting works.
  EXPECT_EQ("1\n", Rows("select a from t where a = " + Repeat("(", 100) + "1" + Repeat(")", 100) + " and b = 'x' "
                        "and a = " + Repeat("(select ", 8) + "1" + Repeat(" from t where b = 'z')", 8) + " and " +
                        Repeat("abs(", 100) + "a" + Repeat(")", 100) + " = 1 and a in (select a from t) and 0 = 1 "
                        "or a = 1 and b = 'x' and a = 1 + 0").substr(0, 2));
}

// Long statements cost in proportion to their length: a flat list of
// alternatives, many select items of one name, many UNION ALL branches,
// uncorrelated subqueries inside each other (each run once).
TEST_P(SqlStatements, LongStatementsCostInProportion) {
  // With the first condition this makes 100000 alternatives, from a = 0 to a = 99999, and all five
  // rows match one of them. A chain of OR must be kept as a flat list: if each one counted as a
  // level, the limit on nesting would refuse the statement.
  std::string alternatives = "select count(*) from t where a = 0";
  for (int i = 1; i < 100000; ++i) alternatives += " or a = " + std::to_string(i);
  EXPECT_EQ("5\n", Rows(alternatives));
  // The select list has 1000 items that all want the name a. Finding a free name for each must not
  // mean trying all earlier ones from the start again.
  std::string items = "select a";
  for (int i = 1; i < 1000; ++i) items += ", a";
  EXPECT_EQ(std::vector<std::string>(1000, "3"), Sql->Query(items + " from t where a = 3").at(0));
  // The first branch and 999 more make 1000, with five rows each, so 5000 rows come back.
  EXPECT_EQ(5000u, Sql->Query("select a from t" + Repeat(" union all select a from t", 999)).size());
  // Ten subqueries stand inside each other and none uses a column from outside, so each can be run
  // once. Run again for each of the five rows on each level, the innermost would be read 5 to the
  // tenth power times, nearly ten million.
  EXPECT_EQ("1\n1\n2\n2\n", Rows("select a from t where a in " + Repeat("(select a from t where a in ", 10) +
                                   "(1, 2)" + Repeat(")", 10) + " order by a"));
}

TEST_P(SqlStatements, TablesInMemoryAndInAnotherFile) {
  Exec("create table memory m (a integer)");
  // The table is looked up in the database "MEMORY" by itself, which shows that the word MEMORY in
  // the statement put it there and not in the database of the query.
  EXPECT_TRUE(Sql->Table("MEMORY", "m"));
  Exec("insert into memory m values (3)");
  EXPECT_EQ("3\n", Rows("select a from memory m"));
  // The file has to exist before a statement can name it. Its path, in single quotes and followed
  // by a dot, then stands where a database name would stand before the table's name.
  Sql->CreateDatabaseFile(Sql->ScratchPath("other.abs"));
  const std::string other = "'" + Sql->ScratchPath("other.abs") + "'";
  Exec("create table " + other + ".o (a integer)");
  EXPECT_EQ("0\n", Rows("select count(*) from " + other + ".o"));
  // One statement reads from memory and writes into the other file, so source and target are both
  // outside the query's own database. The value shows that the expression was worked out on the
  // way: 3 + 2 = 5.
  Exec("select a + 2 as a into " + other + ".p from memory m");
  EXPECT_EQ("5\n", Rows("select x.a from " + other + ".p x"));
}

TEST_P(SqlStatements, AlterTableKeepsIndexesAndRows) {
  Exec("create table k (id integer, name varchar(10), primary key (id)); insert into k values (1, 'a')");
  // One statement adds a column and an index. The row that is already there takes the default, so
  // extra reads 7 and not NULL.
  Exec("alter table k add (extra integer default 7, index ix (name))");
  {
    // The block limits the life of the table object, so it is gone before the next ALTER TABLE
    // changes the same table.
    auto k = Stored("k");
    ASSERT_TRUE(k);
    ASSERT_EQ(2u, k->IndexDefs.size());
    EXPECT_EQ("C_PK$id", k->IndexDefs[0].Name);
    EXPECT_EQ("ix", k->IndexDefs[1].Name);
  }
  EXPECT_EQ("1|a|7\n", Rows("select id, name, extra from k"));
  Exec("alter table k modify (name varchar(40))");
  EXPECT_EQ(40, Stored("k")->FieldDefs[1].Size);
  // Dropping the column also removes the index ix that was built on it, which brings the indexes
  // from two down to one, the primary key. The fields left are id and extra.
  Exec("alter table k drop name");
  EXPECT_EQ(2u, Stored("k")->FieldDefs.size());
  EXPECT_EQ(1u, Stored("k")->IndexDefs.size());
  // Only the name changes, and the value 7 stays in the row under its new name.
  Exec("alter table k rename column extra to more");
  EXPECT_EQ("1|7\n", Rows("select id, more from k"));
  // Both ways of writing a rename are used in turn, and the row is then read under the final name.
  // The first name must no longer lead to a table.
  Exec("alter table k rename to k2; rename table k2 to k3");
  EXPECT_EQ("1\n", Rows("select id from k3"));
  EXPECT_FALSE(Sql->Table("", "k"));
}

TEST_P(SqlStatements, IndexStatements) {
  // Each option belongs only to the column it follows: a is descending, b ignores case, and
  // neither list may pick up the other column.
  Exec("create index i on t (a desc, b nocase)");
  {
    auto t = Stored("t");
    ASSERT_TRUE(t);
    ASSERT_EQ(1u, t->IndexDefs.size());
    EXPECT_EQ("a;b", t->IndexDefs[0].Fields);
    EXPECT_EQ("a", t->IndexDefs[0].DescFields);
    EXPECT_EQ("b", t->IndexDefs[0].CaseInsFields);
  }
  EXPECT_NE(0, Sql->ExecError("create unique index j on t (a)"));  // a repeats
  Exec("drop index t.i");
  // The list is empty after one drop, so the unique index refused above did not stay behind as a
  // definition without contents.
  EXPECT_TRUE(Stored("t")->IndexDefs.empty());
}

// A table that is not there is dropped or emptied already: the statement
// does nothing, with or without IF EXISTS, and the script goes on.
TEST_P(SqlStatements, DropAndTruncate) {
  // The word TABLE may be left out after TRUNCATE. The table itself stays and takes a new row
  // straight afterwards.
  Exec("truncate t");
  EXPECT_EQ("0\n", Rows("select count(*) from t"));
  Exec("insert into t values (4, 'w')");
  Exec("truncate table t; drop table t");
  EXPECT_FALSE(Sql->Table("", "t"));
  // All four forms are tried on a table that is already gone. Each must report success, and none
  // may bring the table back as a side effect.
  for (const char* missing : {"drop table t", "drop table if exists t", "truncate t", "truncate table t"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(0, Sql->ExecError(missing));
    EXPECT_FALSE(Sql->Table("", "t"));
  }
  Exec("drop table t; truncate nothere; create table t (a integer); insert into t values (5)");
  EXPECT_EQ("5\n", Rows("select a from t"));
}

TEST_P(SqlStatements, GroupingRules) {
  // A column outside the groups has no single value for its group. It is refused with one code
  // when it stands alone in the select list and with another when it is part of an expression, as
  // in the next line.
  EXPECT_EQ(10342, Error("select a, b, count(*) from t group by a"));
  EXPECT_EQ(20269, Error("select a, b || 'q', count(*) from t group by a"));
  // The alias n stands for a count, and a count is known only once the groups are formed, so
  // grouping by it is refused. An alias of a plain column or of an expression on columns is
  // accepted in the lines below.
  EXPECT_EQ(20245, Error("select a, count(*) as n from t group by n"));
  EXPECT_EQ("1|2\n2|2\n3|1\n", Rows("select a as k, count(*) from t group by k order by k"));
  // The condition keeps two rows with a = 1 and one with a = 3, which gives the groups 2 with two
  // rows and 4 with one. HAVING then removes the second group.
  EXPECT_EQ("2|2\n", Rows("select a + 1 as k, count(*) from t where a = 1 or a = 3 group by k having count(*) > 1"));
  // Grouping an empty set gives no groups and so no rows. Without GROUP BY, in the next line, the
  // whole set is one group even when it is empty, and one row comes back with a count of 0 and a
  // null maximum.
  EXPECT_EQ("", Rows("select b, count(*) from t where a > 5 group by b"));
  EXPECT_EQ("0|NULL\n", Rows("select count(*), max(b) from t where a > 5"));
  // Aggregates over a filter no row passes.
  EXPECT_EQ("NULL|NULL|NULL|0\n", Rows("select min(a), sum(a), avg(a), count(b) from t where a > null"));
}

TEST_P(SqlStatements, NullGroupValuesFormOneGroup) {
  // Neither insert names b, so there are two rows with a null there. A comparison of null with
  // null does not hold in a condition, yet GROUP BY must put them together, which gives NULL|2 and
  // not two groups of one.
  Exec("insert into t (a) values (4); insert into t (a) values (5)");
  EXPECT_EQ("NULL|2\nx|2\ny|2\nz|1\n", Rows("select b, count(*) from t group by b order by b"));
}

TEST_P(SqlStatements, SetOperationsWithAllCountDuplicates) {
  // The values are 1, 1, 2, 2, 3 in t and 1, 2, 2 in u. INTERSECT ALL keeps each value as often as
  // the side with fewer of it, so 1 once and 2 twice. EXCEPT ALL takes away one for one, so one 1
  // and the 3 are left.
  Exec("create table u (a integer); insert into u values (1); insert into u values (2); insert into u values (2)");
  EXPECT_EQ("1\n2\n2\n", Rows("select a from t intersect all select a from u order by a"));
  EXPECT_EQ("1\n3\n", Rows("select a from t except all select a from u order by a"));
  // Without ALL a value found in u is removed altogether, however often it stands in t, so the
  // second 1 goes as well.
  EXPECT_EQ("3\n", Rows("select a from t except select a from u"));
  EXPECT_EQ("", Rows("select a from t intersect select a from u where a > 5"));
  // The last result had no rows, but it still has its column, named after the first SELECT.
  EXPECT_EQ("a\n", Columns()[0] + "\n");
}

// Names the way a user writes them: a grouping column named twice, a
// column of a later joined table named like an earlier one's, a joined
// table none of whose columns is used, an outer column only a correlated
// subquery uses, a WHERE name standing for a select-list expression.
TEST_P(SqlStatements, NamesResolveWhereverTheyStand) {
  // The table e stays empty, so that joins with it must give no rows, or a count of 0, even when
  // none of its columns is used in the query.
  Exec("create table u (a integer, c varchar(5)); insert into u values (1, 'p'); insert into u values (3, 'q');"
       "create table e (a integer)");
  // The results can be worked out by hand from the two small tables. For u.a * 10 + count(*), the
  // group with u.a = 1 joins two rows of t and gives 12, and the group with u.a = 3 joins one and
  // gives 31. The bare joins count 5 * 2 = 10 and 5 * 2 * 2 = 20.
  const struct {
    const char* Sql;
    const char* Rows;
  } cases[] = {
      {"select a, count(*) from t group by a, a order by a", "1|2\n2|2\n3|1\n"},
      {"select t.a, count(*) from t group by a, t.a order by a", "1|2\n2|2\n3|1\n"},
      {"select u.a, count(*) from t, u where t.a = u.a group by u.a order by u.a", "1|2\n3|1\n"},
      {"select u.a, u.c, count(*) from t, u group by u.a, u.c order by u.a", "1|p|5\n3|q|5\n"},
      {"select u.a + 1 as k, count(*) from t, u where t.a = u.a group by u.a order by k", "2|2\n4|1\n"},
      {"select u.a * 10 + count(*) as k from t, u where t.a = u.a group by u.a having u.a > 0 order by k",
       "12\n31\n"},
      {"select b, (select count(*) from u where u.a = t.a) from t, e where t.a = e.a", ""},
      {"select t.b, (select max(c) from u where u.a < t.a) as m from t, u where t.a = u.a order by t.b", "x|NULL\nx|NULL\nz|p\n"},
      {"select t.b from t, u where t.a = u.a and exists (select * from u where u.a > t.a) order by t.b", "x\nx\n"},
      {"select x.b from t x where x.a < (select max(a) from u where u.c <> x.b) order by x.b", "x\nx\ny\ny\n"},
      {"select count(*) from t, u", "10\n"},
      {"select count(*) from t, u as u0, u as u1", "20\n"},
      {"select 7 from t, u where t.a = 1", "7\n7\n7\n7\n"},
      {"select count(*) from t, e", "0\n"},
      {"select b from t where exists (select * from u where u.a = t.a) order by b", "x\nx\nz\n"},
      {"select b, (select c from u where u.a = t.a) from t where a <> 2 order by b", "x|p\nx|p\nz|q\n"},
      {"select b, (select c from u where u.a = t.a) as c from t order by b", "x|p\nx|p\ny|NULL\ny|NULL\nz|q\n"},
      {"select (select count(*) from u where u.a < t.a) as n, b from t order by b", "0|x\n0|x\n1|y\n1|y\n1|z\n"},
      {"select t.b, (select count(*) from u x where x.c < u.c) as n from t, u where t.a = u.a order by t.b",
       "x|0\nx|0\nz|1\n"},
      {"select t.b from t, u where t.a = u.a and (select count(*) from u x where x.c < u.c) > 0", "z\n"},
      {"select t.b, count(*) from t, u where t.a = u.a group by t.b having max(u.a) > "
       "(select count(*) from u x where x.c < t.b) order by t.b", "z|1\n"},
      {"select a + 1 as k from t where k > 2 order by k", "3\n3\n4\n"},
      {"select a * 2 as k, b from t where k = 4 and b = 'y'", "4|y\n4|y\n"},
      {"select t.a + u.a as k from t join u on k = 2 order by k", "2\n2\n"},
  };
  for (const auto& c : cases) {
    std::string rows;
    // An error is turned into text and compared like a result, so a name that is not resolved
    // fails its own case with the engine's message, and the cases after it still run.
    try {
      rows = Rows(c.Sql);
    } catch (const Exception& e) {
      rows = e.Message;
    }
    EXPECT_EQ(c.Rows, rows) << c.Sql;
  }
}

// The queries of the application's data modules and of the league table,
// on a small football file with match reports in its memo column.
TEST_P(SqlStatements, ApplicationQueries) {
  // The data covers the cases the program meets: a match with all its fields, one with a score but
  // no date or report, and one not yet played, with no score at all. The second season has a team
  // too, so a query that forgets its condition counts one too many.
  Exec(
      "create table liga (idliga autoinc, jmenoliga varchar(50));"
      "create table rocnik (idrocnik integer, idliga integer, jmenorocnik varchar(20));"
      "create table tymy (idtymy integer, jmeno varchar(30));"
      "create table rocnik_tymy (idrocnik integer, idtymy integer);"
      "create table vysledek (idvysledek integer, idrocnik integer, kolo smallint, domaci integer, hoste integer,"
      " skoredom smallint, skorehos smallint, poldom smallint, polhos smallint, datum date, divaku integer,"
      " infozapas memo);"
      "insert into liga (jmenoliga) values ('Gambrinus liga');"
      "insert into rocnik values (1, 1, '2005/2006');"
      "insert into tymy values (1, 'Sparta'); insert into tymy values (2, 'Slavia'); insert into tymy values (3, 'Plzen');"
      "insert into rocnik_tymy values (1, 1); insert into rocnik_tymy values (1, 2);"
      "insert into rocnik_tymy values (1, 3); insert into rocnik_tymy values (2, 1);"
      "insert into vysledek values (1, 1, 1, 1, 2, 2, 1, 1, 0, todate('12.08.2005', 'dd.mm.yyyy'), 15000,"
      " 'Derby rozhodl v z\xE1v\xEConu hlavi\xE8kou.');"
      "insert into vysledek (idvysledek, idrocnik, kolo, domaci, hoste, skoredom, skorehos, poldom, polhos, divaku)"
      " values (2, 1, 2, 3, 1, 0, 0, 0, 0, 9000);"
      "insert into vysledek (idvysledek, idrocnik, kolo, domaci, hoste) values (3, 1, 3, 2, 3)");
  // There is no space between the closing bracket and AS. The statement has to be read this way,
  // because it is used in this form.
  EXPECT_EQ("3\n", Rows("select count(idrocnik)as tm from rocnik_tymy where idrocnik=1"));
  EXPECT_EQ((std::vector<std::string>{"tm"}), Columns());
  EXPECT_EQ("Plzen|3\nSlavia|2\nSparta|1\n",
            Rows("select jmeno,tymy.idtymy from rocnik_tymy inner join tymy on rocnik_tymy.idtymy=tymy.idtymy "
                 "where idrocnik=1 order by jmeno"));
  // The team with number 1 plays at home in the first match and away in the second. The third
  // match is left out for two reasons, its missing score and its other teams.
  EXPECT_EQ("1|1|2|2|1\n2|3|1|0|0\n",
            Rows("select idvysledek,domaci,hoste,skoredom,skorehos from vysledek where (skoredom is not null) and "
                 "vysledek.idrocnik=1 and (domaci=1 or hoste=1) order by vysledek.idvysledek"));
  // The league was inserted without an id and took 1 from its counter, which is the value the
  // season refers to. The two texts are joined with a plus sign and a space between them.
  EXPECT_EQ("1|Gambrinus liga 2005/2006\n",
            Rows("select rocnik.idrocnik,liga.jmenoliga+' '+rocnik.jmenorocnik as fo from rocnik,liga where "
                 "rocnik.idliga=liga.idliga"));
  // The results of the football module, word for word: a score added to a
  // string is its text, a NULL first operand makes the text NULL and a
  // later one is left out.
  EXPECT_EQ(
      "Slavia|Plzen|NULL|( : )|3|NULL|NULL|NULL|NULL|NULL|1\n"
      "Plzen|Sparta|0 : 0|(0 : 0)|2|0|0|NULL|NULL|9000|1\n"
      "Sparta|Slavia|2 : 1|(1 : 0)|1|2|1|Derby rozhodl v z\xE1v\xEConu hlavi\xE8kou.|2005-08-12|15000|1\n",
      Rows("select tymy.jmeno as dom,tym1.jmeno as hos, \n"
           "vysledek.skoredom +\" : \"+ vysledek.skorehos as \"FT\",\n"
           "\"(\"+vysledek.poldom +\" : \"+ vysledek.polhos+\")\" as \"HT\",\n"
           "kolo,vysledek.skoredom,vysledek.skorehos,vysledek.infozapas,\n"
           "datum,divaku,idrocnik\n"
           "from vysledek,tymy, tymy AS tym1\n"
           "where (vysledek.hoste=tym1.idtymy) \n"
           "and (vysledek.domaci=tymy.idtymy)\n"
           " order by kolo desc, datum desc"));
  // A name in double quotes after AS keeps its capital letters, while the columns without an alias
  // carry the bare column name without the table before it.
  EXPECT_EQ((std::vector<std::string>{"dom", "hos", "FT", "HT", "kolo", "skoredom", "skorehos", "infozapas", "datum",
                                      "divaku", "idrocnik"}),
            Columns());
  // The columns are wide enough for every score the columns can hold.
  for (size_t i : {2u, 3u}) EXPECT_GE(Sql->ColumnSizes()[i], 11) << Columns()[i];
  // Two matches were stored without a report, so both are found by IS NULL. The condition also
  // asks for the empty text, as the program does, and must not count a match twice for it.
  EXPECT_EQ("2\n", Rows("select count(*) from vysledek where infozapas is null or infozapas = ''"));
  EXPECT_EQ(3u, Sql->Query("select * from vysledek").size());
}

// The results queries of the ice-hockey and NBA modules, word for word.
TEST_P(SqlStatements, HockeyAndBasketballQueries) {
  // The thirds of the ice-hockey match add up to its score, 1 + 0 + 1 = 2 and 0 + 2 + 1 = 3, so a
  // third put in the wrong place is easy to see. The dates are given without leading zeros, to
  // match the pattern d.m.yyyy.
  Exec(
      "create table tymy (idtymy integer, jmeno varchar(50));"
      "create table vysledek (idrocnik integer, kolo smallint, domaci integer, hoste integer, skoredom smallint,"
      " skorehos smallint, tre1dom smallint, tre1hos smallint, tre2dom smallint, tre2hos smallint, tre3dom smallint,"
      " tre3hos smallint, datum date, divaku integer);"
      "insert into tymy values (1, 'Litv\xEDnov'); insert into tymy values (2, 'Kladno');"
      "insert into vysledek values (1, 1, 1, 2, 2, 3, 1, 0, 0, 2, 1, 1, todate('2.10.2005', 'd.m.yyyy'), 4500);"
      "create table tymynba (idtymynba integer, jmeno varchar(30));"
      "create table zapasynba (domaci integer, hoste integer, skdom smallint, skhos smallint, infozapas memo,"
      " datum date, idrocnik integer);"
      "insert into tymynba values (1, 'Boston'); insert into tymynba values (2, 'Utah');"
      "insert into zapasynba values (2, 1, 101, 99, 'Prodlou\x9E" "en\xED.', todate('5.1.2006', 'd.m.yyyy'), 3)");
  // Double quotes have two meanings in these statements: between plus signs they hold a text, such
  // as the colon of the score, and after AS they hold the name of a column. The parser has to tell
  // them apart by their place.
  EXPECT_EQ("Litv\xEDnov|Kladno|2 : 3|2|3|(1:0, 0:2, 1:1)|1|2005-10-02|4500|1\n",
            Rows("select tymy.jmeno as dom,tym1.jmeno as hos, \n"
                 "vysledek.skoredom +\" : \"+ vysledek.skorehos as \"FT\",\n"
                 "vysledek.skoredom,vysledek.skorehos,\n"
                 "\"(\"+vysledek.tre1dom +\":\"+ vysledek.tre1hos+\n"
                 "\", \"+vysledek.tre2dom +\":\"+ vysledek.tre2hos+\n"
                 "\", \"+vysledek.tre3dom +\":\"+ vysledek.tre3hos+\")\" as \"T\xF8" "etiny\",\n"
                 "kolo,datum,divaku,idrocnik\n"
                 "from vysledek,tymy, tymy AS tym1\n"
                 "where (vysledek.hoste=tym1.idtymy) \n"
                 "and (vysledek.domaci=tymy.idtymy)\n"
                 " order by kolo desc, datum desc\n"));
  // The literal is split in two because a hexadecimal escape in C++ takes in all the hex digits
  // that follow it, and the letter e is one of them. The two parts are joined again by the
  // compiler.
  EXPECT_EQ("T\xF8" "etiny", Columns()[5]);
  // The home team is the one with number 2, so Utah comes first although Boston was inserted
  // first. Both names come from the same table, once under its own name and once as tym1, and the
  // two must not be confused.
  EXPECT_EQ("Utah|Boston|101 : 99|Prodlou\x9E" "en\xED.|2006-01-05|3\n",
            Rows("select tymynba.jmeno as dom,tym1.jmeno as hos, \n"
                 "zapasynba.skdom +\" : \"+ zapasynba.skhos as \"FT\",\n"
                 "zapasynba.infozapas,datum,idrocnik\n"
                 "from zapasynba,tymynba, tymynba AS tym1\n"
                 "where (zapasynba.hoste=tym1.idtymynba) \n"
                 "and (zapasynba.domaci=tymynba.idtymynba)\n"
                 " order by  datum desc\n"
                 " "));
}

}  // namespace
