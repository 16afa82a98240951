// Statements run over the table store: scripts, live and static results,
// temporary tables, SELECT INTO, data changes, definitions, transactions
// and table locks.
#include "engine/query/relational_operator.h"
#include "engine/query/sql_select.h"
#include "engine/query/sql_test_fixture.h"

namespace {

using sql_test::RowsText;

class SqlStatements : public ::testing::Test, public sql_test::TSQLFixture {
 protected:
  void SetUp() override {
    Exec(
        "create table t (a integer, b varchar(20));"
        "insert into t values (1, 'x'); insert into t values (2, 'y'); insert into t values (2, 'y');"
        "insert into t values (3, 'z'); insert into t values (1, 'x')");
  }
  std::string Rows(const std::string& Sql, bool Live = false) { return RowsText(Query(Sql, Live)); }
  engine_query::TStoreTable& Stored(const char* Db, const char* Name) { return *Store.FindTable(Db, Name); }
};

TEST_F(SqlStatements, ScriptRunsStatementsInOrderAndSumsRows) {
  TABSSQLProcessor p(&Context);
  p.SetSQLText("insert into t values (9, 'n'); insert into t (a) values (8); select a, b from t where a > 7 order by a");
  bool readOnly = false;
  TABSSQLTable* cursor = p.OpenResultCursor(readOnly);
  EXPECT_EQ(2, p.RowsAffected);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ("8|NULL\n9|n\n", RowsText(sql_test::ReadRows(cursor)));
}

TEST_F(SqlStatements, FailedStatementStopsTheScriptKeepingEarlierWork) {
  EXPECT_THROW(Exec("insert into t values (7, 'q'); select nothere from t; insert into t values (8, 'q')"),
               EABSException);
  EXPECT_EQ("7\n", Rows("select a from t where b = 'q'"));
}

TEST_F(SqlStatements, SingleTableResultIsLiveOnlyWhenAskedFor) {
  Query("select a, b from t where a > 1", true);
  EXPECT_FALSE(ReadOnly);
  EXPECT_EQ("t", Cursor->TableName);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Columns());
  // Not asked to be live: read-only, and read from the table itself where
  // no copy is needed (a plain scan in the table's order).
  Query("select a, b from t where a > 1", false);
  EXPECT_TRUE(ReadOnly);
  EXPECT_EQ("t", Cursor->TableName);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Columns());
  Query("select a + 1 as n from t", true);
  EXPECT_TRUE(ReadOnly);
  EXPECT_EQ((std::vector<std::string>{"n"}), Columns());
}

TEST_F(SqlStatements, DistinctOverASingleTableDropsNonAdjacentDuplicatesEvenWhenLive) {
  EXPECT_EQ("1|x\n2|y\n3|z\n", Rows("select distinct a, b from t order by a", true));
  EXPECT_TRUE(ReadOnly);
  EXPECT_EQ("x\ny\nz\n", Rows("select distinct b from t order by b"));
}

TEST_F(SqlStatements, TemporaryTablesGoWithTheQuery) {
  Exec("create table u (a integer, c varchar(5)); insert into u values (1, 'p')");
  Query("select t.a, u.c from t, u where t.a = u.a order by c");
  EXPECT_GT(Store.TableCount("TEMP"), 0);
  Processor.reset();
  EXPECT_EQ(0, Store.TableCount("TEMP"));
}

TEST_F(SqlStatements, SameNamedOutputFieldsGetNamesOfTheirOwn) {
  Exec("create table u (a integer); insert into u values (1); create table v (a integer); insert into v values (1)");
  Query("select * from t, u, v where t.a = u.a and u.a = v.a and t.b = 'x'");
  ASSERT_TRUE(Cursor);
  std::vector<std::string> names;
  for (const auto& c : Cursor->FieldDefs) names.push_back(c.Name);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "a_1", "a_12"}), names);
}

TEST_F(SqlStatements, TopTakesRowsFromTheOrderedResult) {
  EXPECT_EQ("", Rows("select top 0 a from t"));
  EXPECT_EQ("1\n2\n2\n", Rows("select top 3, 2 a from t order by a"));
  EXPECT_EQ("3|z\n2|y\n", Rows("select top 2 a, b from t order by a desc"));
}

TEST_F(SqlStatements, SelectIntoCopiesIntoTheQueryDatabaseOrMemory) {
  Exec("select a, b as bb into x from t where a > 1");
  EXPECT_EQ("2|y\n2|y\n3|z\n", Rows("select a, bb from x order by a"));
  Exec("select * into memory m from t where a = 3");
  ASSERT_TRUE(Store.FindTable("MEMORY", "m"));
  EXPECT_EQ(1u, Stored("MEMORY", "m").Rows.size());
  EXPECT_EQ(10403, Error("select * into x from t"));
}

TEST_F(SqlStatements, InsertFillsFieldsInTableOrderOrByName) {
  Exec("create table w (a integer, b varchar(5), c float)");
  EXPECT_EQ(1, Exec("insert into w values (1, 'x')"));
  EXPECT_EQ(1, Exec("insert into w (c, a) values (2.5, 7)"));
  EXPECT_EQ(2, Exec("insert into w (a, b) select a, b from t where a = 2"));
  EXPECT_EQ("1|x|NULL\n2|y|NULL\n2|y|NULL\n7|NULL|2.500\n", Rows("select a, b, c from w order by a"));
  EXPECT_EQ(20259, Error("insert into w values (1, 'x', 1.0, 4)"));
  EXPECT_EQ(5, Exec("insert into t select * from t"));
  EXPECT_EQ("10\n", Rows("select count(*) from t"));
}

TEST_F(SqlStatements, UpdateAndDeleteCountAndChangeTheirRows) {
  EXPECT_EQ(2, Exec("update t set b = 'w', a = a + 10 where a = 1"));
  EXPECT_EQ("2|y\n2|y\n3|z\n11|w\n11|w\n", Rows("select a, b from t order by a"));
  EXPECT_EQ(0, Exec("delete from t where 1 = 0"));
  EXPECT_EQ(3, Exec("delete from t where a < 10"));
  EXPECT_EQ("11|w\n11|w\n", Rows("select a, b from t"));
  EXPECT_EQ(2, Exec("delete from t"));
  EXPECT_EQ("0\n", Rows("select count(*) from t"));
}

TEST_F(SqlStatements, UpdateOfTheIndexedWhereColumnChangesEachRowOnce) {
  Exec("create index ia on t (a)");
  EXPECT_EQ(5, Exec("update t set a = a + 1 where a > 0"));
  EXPECT_EQ("2\n2\n3\n3\n4\n", Rows("select a from t order by a"));
}

TEST_F(SqlStatements, UpdateExpressionsReadTheRowAsItWas) {
  Exec("create table p (x integer, y integer); insert into p values (1, 2)");
  Exec("update p set x = y, y = x");
  EXPECT_EQ("2|1\n", Rows("select x, y from p"));
}

TEST_F(SqlStatements, TransactionsCommitAndRollBack) {
  Exec("start transaction; insert into t values (5, 'r'); delete from t where a = 1");
  EXPECT_EQ("4\n", Rows("select count(*) from t"));
  Exec("rollback");
  EXPECT_EQ("5\n", Rows("select count(*) from t"));
  Exec("start transaction; insert into t values (5, 'r'); commit work");
  EXPECT_FALSE(Context.LastCommitFlushed);
  EXPECT_EQ("6\n", Rows("select count(*) from t"));
  Exec("start transaction; commit flush");
  EXPECT_TRUE(Context.LastCommitFlushed);
  EXPECT_EQ(20230, Error("start transaction; start transaction"));
}

TEST_F(SqlStatements, CreateTableDefinesColumnsAndIndexes) {
  Exec(
      "create table d (id autoinc(largeint, increment 5, initialvalue 100), name varchar(30) not null default 'n', "
      "v integer default -1 minvalue -5 maxvalue 50, primary key (id), unique index Idx1 (name desc nocase), "
      "index (v))");
  auto& d = Stored("db", "d");
  ASSERT_EQ(3u, d.Fields.size());
  EXPECT_EQ(aftAutoIncLargeInt, d.Fields[0].DataType);
  EXPECT_EQ(5, d.Fields[0].AutoincIncrement);
  EXPECT_EQ(100, d.Fields[0].AutoincInitialValue);
  EXPECT_EQ(aftString, d.Fields[1].DataType);
  EXPECT_EQ(30, d.Fields[1].Size);
  EXPECT_TRUE(d.Fields[1].Required);
  EXPECT_EQ("n", d.Fields[1].DefaultValue.Value.GetAsString());
  EXPECT_EQ(-1, d.Fields[2].DefaultValue.Value.GetAsLargeInt());
  EXPECT_EQ(-5, d.Fields[2].MinValue.Value.GetAsLargeInt());
  ASSERT_EQ(3u, d.Indexes.size());
  EXPECT_EQ("C_PK$id", d.Indexes[0].Name);
  EXPECT_TRUE(d.Indexes[0].Primary);
  EXPECT_EQ("Idx1", d.Indexes[1].Name);
  EXPECT_TRUE(d.Indexes[1].Unique);
  EXPECT_EQ("name", d.Indexes[1].DescFields);
  EXPECT_EQ("name", d.Indexes[1].CaseInsFields);
  EXPECT_EQ("i$v", d.Indexes[2].Name);
  Exec("create table e (id integer primary key, k integer unique, name varchar(5), primary key (id, name))");
  auto& e = Stored("db", "e");
  ASSERT_EQ(3u, e.Indexes.size());
  EXPECT_EQ("C_PK$id", e.Indexes[0].Name);
  EXPECT_EQ("C_Unique$k", e.Indexes[1].Name);
  EXPECT_EQ("C_PK$id$name", e.Indexes[2].Name);
  EXPECT_EQ("id;name", e.Indexes[2].Fields);
  // The autoincrement counts from its initial value by its increment.
  Exec("insert into d (name) values ('a'); insert into d (name) values ('b')");
  EXPECT_EQ("105|a\n110|b\n", Rows("select id, name from d order by id"));
}

TEST_F(SqlStatements, CreateTableInMemoryAndInAnotherFile) {
  Exec("create table memory m (a integer)");
  EXPECT_TRUE(Store.FindTable("MEMORY", "m"));
  Exec("create table 'other.abs'.o (a integer)");
  EXPECT_TRUE(Store.FindTable("other.abs", "o"));
  TABSSQLStoreTable o(Store);
  o.DatabaseName = "other.abs";
  o.TableName = "o";
  o.Open();
  o.Append();
  TABSVariant five;
  five.SetAsLargeInt(5);
  o.SetFieldValue(0, &five);
  o.Post();
  EXPECT_EQ("5\n", Rows("select x.a from 'other.abs'.o x"));
  EXPECT_FALSE(Store.IsKnownName("ExternalDb"));
  Exec("insert into memory m values (3)");
  EXPECT_EQ("3\n", Rows("select a from memory m"));
}

TEST_F(SqlStatements, AlterTableKeepsIndexesAndRows) {
  Exec("create table k (id integer, name varchar(10), primary key (id)); insert into k values (1, 'a')");
  Exec("alter table k add (extra integer default 7, index ix (name))");
  auto& k = Stored("db", "k");
  ASSERT_EQ(2u, k.Indexes.size());
  EXPECT_EQ("C_PK$id", k.Indexes[0].Name);
  EXPECT_EQ("ix", k.Indexes[1].Name);
  EXPECT_EQ("1|a|7\n", Rows("select id, name, extra from k"));
  Exec("alter table k modify (name varchar(40))");
  EXPECT_EQ(40, Stored("db", "k").Fields[1].Size);
  Exec("alter table k drop name");
  EXPECT_EQ(2u, Stored("db", "k").Fields.size());
  EXPECT_EQ(1u, Stored("db", "k").Indexes.size());
  Exec("alter table k rename column extra to more");
  EXPECT_EQ("1|7\n", Rows("select id, more from k"));
  Exec("alter table k rename to k2; rename table k2 to k3");
  EXPECT_EQ("1\n", Rows("select id from k3"));
  EXPECT_FALSE(Store.FindTable("db", "k"));
}

TEST_F(SqlStatements, IndexStatements) {
  Exec("create index i on t (a desc, b nocase)");
  auto& t = Stored("db", "t");
  ASSERT_EQ(1u, t.Indexes.size());
  EXPECT_EQ("a;b", t.Indexes[0].Fields);
  EXPECT_EQ("a", t.Indexes[0].DescFields);
  EXPECT_EQ("b", t.Indexes[0].CaseInsFields);
  EXPECT_NE(0, Error("create unique index j on t (a)"));  // a repeats
  Exec("drop index t.i");
  EXPECT_TRUE(Stored("db", "t").Indexes.empty());
}

TEST_F(SqlStatements, DropAndTruncate) {
  Exec("truncate t");
  EXPECT_EQ("0\n", Rows("select count(*) from t"));
  Exec("truncate table t; drop table t");
  EXPECT_FALSE(Store.FindTable("db", "t"));
  Exec("drop table if exists t");
}

TEST_F(SqlStatements, LockedTablesFailAfterTheRetries) {
  TABSSQLStoreTable other(Store);
  other.DatabaseName = "db";
  other.SessionName = "s2";
  other.TableName = "t";
  other.Open();
  ASSERT_TRUE(other.LockTable());
  EXPECT_EQ(20225, Error("select a from t"));
  EXPECT_EQ(20224, Error("insert into t values (5, 'q')"));
  other.UnlockTable();
  Exec("select a from t");
}

TEST_F(SqlStatements, GroupingRules) {
  EXPECT_EQ(10342, Error("select a, b, count(*) from t group by a"));
  EXPECT_EQ(20269, Error("select a, b || 'q', count(*) from t group by a"));
  EXPECT_EQ(20245, Error("select a, count(*) as n from t group by n"));
  EXPECT_EQ("1|2\n2|2\n3|1\n", Rows("select a as k, count(*) from t group by k order by k"));
  EXPECT_EQ("2|2\n", Rows("select a + 1 as k, count(*) from t where a = 1 or a = 3 group by k having count(*) > 1"));
  EXPECT_EQ("", Rows("select b, count(*) from t where a > 5 group by b"));
  EXPECT_EQ("0|NULL\n", Rows("select count(*), max(b) from t where a > 5"));
}

TEST_F(SqlStatements, NullGroupValuesFormOneGroup) {
  Exec("insert into t (a) values (4); insert into t (a) values (5)");
  EXPECT_EQ("NULL|2\nx|2\ny|2\nz|1\n", Rows("select b, count(*) from t group by b order by b"));
}

TEST_F(SqlStatements, SetOperationsWithAllCountDuplicates) {
  Exec("create table u (a integer); insert into u values (1); insert into u values (2); insert into u values (2)");
  EXPECT_EQ("1\n2\n2\n", Rows("select a from t intersect all select a from u order by a"));
  EXPECT_EQ("1\n3\n", Rows("select a from t except all select a from u order by a"));
  EXPECT_EQ("3\n", Rows("select a from t except select a from u"));
  EXPECT_EQ("", Rows("select a from t intersect select a from u where a > 5"));
  EXPECT_EQ("a\n", Columns()[0] + "\n");
}

// The queries of the football data module and the league table, on a small
// data set.
TEST_F(SqlStatements, ApplicationQueries) {
  Exec(
      "create table tymy (idtymy integer, jmeno varchar(30));"
      "create table rocnik_tymy (idrocnik integer, idtymy integer);"
      "create table vysledek (idvysledek integer, idrocnik integer, kolo smallint, domaci integer, hoste integer,"
      " skoredom smallint, skorehos smallint, poldom smallint, polhos smallint, datum date, divaku integer,"
      " infozapas memo);"
      "insert into tymy values (1, 'Sparta'); insert into tymy values (2, 'Slavia'); insert into tymy values (3, 'Plzen');"
      "insert into rocnik_tymy values (1, 1); insert into rocnik_tymy values (1, 2);"
      "insert into rocnik_tymy values (1, 3); insert into rocnik_tymy values (2, 1);"
      "insert into vysledek (idvysledek, idrocnik, kolo, domaci, hoste, skoredom, skorehos, poldom, polhos, divaku)"
      " values (1, 1, 1, 1, 2, 2, 1, 1, 0, 15000);"
      "insert into vysledek (idvysledek, idrocnik, kolo, domaci, hoste, skoredom, skorehos, poldom, polhos, divaku)"
      " values (2, 1, 2, 3, 1, 0, 0, 0, 0, 9000);"
      "insert into vysledek (idvysledek, idrocnik, kolo, domaci, hoste) values (3, 1, 3, 2, 3)");
  EXPECT_EQ("3\n", Rows("select count(idrocnik)as tm from rocnik_tymy where idrocnik=1"));
  EXPECT_EQ((std::vector<std::string>{"tm"}), Columns());
  EXPECT_EQ("Plzen|3\nSlavia|2\nSparta|1\n",
            Rows("select jmeno,tymy.idtymy from rocnik_tymy inner join tymy on rocnik_tymy.idtymy=tymy.idtymy "
                 "where idrocnik=1 order by jmeno"));
  EXPECT_EQ("1|1|2|2|1\n2|3|1|0|0\n",
            Rows("select idvysledek,domaci,hoste,skoredom,skorehos from vysledek where (skoredom is not null) and "
                 "vysledek.idrocnik=1 and (domaci=1 or hoste=1) order by vysledek.idvysledek"));
  EXPECT_EQ(
      "Slavia|Plzen|NULL|3|NULL\nPlzen|Sparta|0 : 0|2|NULL\nSparta|Slavia|2 : 1|1|NULL\n",
      Rows("select tymy.jmeno as dom,tym1.jmeno as hos, \n"
           "vysledek.skoredom +\" : \"+ vysledek.skorehos as \"FT\",\n"
           "kolo,datum\n"
           "from vysledek,tymy, tymy AS tym1\n"
           "where (vysledek.hoste=tym1.idtymy) \n"
           "and (vysledek.domaci=tymy.idtymy)\n"
           " order by kolo desc, datum desc"));
  EXPECT_EQ((std::vector<std::string>{"dom", "hos", "FT", "kolo", "datum"}), Columns());
}

}  // namespace
