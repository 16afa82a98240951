// What statements do to the table store itself: which table a result is,
// temporary tables, flushed commits, database objects for other files and
// table locks. The statements' results on every back end are tested with
// the dataset components (engine/components/sql_*_test.cpp).
#include "engine/query/relational_operator.h"
#include "engine/query/sql_select.h"
#include "engine/query/sql_test_fixture.h"

namespace {

using sql_test::RowsText;

// Each test starts with table t holding five rows, where (1, 'x') and (2, 'y') appear twice.
class SqlStatements : public ::testing::Test, public sql_test::TSQLFixture {
 protected:
  void SetUp() override {
    Exec(
        "create table t (a integer, b varchar(20));"
        "insert into t values (1, 'x'); insert into t values (2, 'y'); insert into t values (2, 'y');"
        "insert into t values (3, 'z'); insert into t values (1, 'x')");
  }
  std::string Rows(const std::string& Sql, bool Live = false) { return RowsText(Query(Sql, Live)); }
};

TEST_F(SqlStatements, SingleTableResultIsLiveOnlyWhenAskedFor) {
  Query("select a, b from t where a > 1", true);
  EXPECT_FALSE(ReadOnly);
  // A live result is the cursor of the table itself, so it carries the name t.
  EXPECT_EQ("t", Cursor->TableName);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Columns());
  Query("select a, b from t where a > 1", false);
  EXPECT_TRUE(ReadOnly);
  // rfind with position 0 gives 0 only when the name starts with this prefix, so the rows were put
  // in a temporary table.
  EXPECT_EQ(0u, Cursor->TableName.rfind("TEMPORARY_TABLE_", 0));
  // A computed column makes the result read-only even though a live one was requested.
  Query("select a + 1 as n from t", true);
  EXPECT_TRUE(ReadOnly);
  EXPECT_EQ((std::vector<std::string>{"n"}), Columns());
}

TEST_F(SqlStatements, TemporaryTablesGoWithTheQuery) {
  Exec("create table u (a integer, c varchar(5)); insert into u values (1, 'p')");
  Query("select t.a, u.c from t, u where t.a = u.a order by c");
  EXPECT_GT(Store.TableCount("TEMP"), 0);
  // The result's temporary table is expected to last as long as the processor, so the count is
  // positive before this reset and zero after it.
  Processor.reset();
  EXPECT_EQ(0, Store.TableCount("TEMP"));
}

TEST_F(SqlStatements, CommitFlushesOnlyWhenAsked) {
  Exec("start transaction; insert into t values (5, 'r'); commit work");
  EXPECT_FALSE(Context.LastCommitFlushed);
  // The first commit left the flag false, so true here can only come from COMMIT FLUSH.
  Exec("start transaction; commit flush");
  EXPECT_TRUE(Context.LastCommitFlushed);
}

TEST_F(SqlStatements, CreateTableInMemoryAndInAnotherFile) {
  Exec("create table memory m (a integer)");
  EXPECT_TRUE(Store.FindTable("MEMORY", "m"));
  Exec("create table 'other.abs'.o (a integer)");
  EXPECT_TRUE(Store.FindTable("other.abs", "o"));
  // The row is stored through a table object, not by SQL, so the SELECT below shows that the
  // quoted file name reaches the same table.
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
  // Querying a table of another file must leave no ExternalDb name known to the store.
  EXPECT_FALSE(Store.IsKnownName("ExternalDb"));
  Exec("insert into memory m values (3)");
  EXPECT_EQ("3\n", Rows("select a from memory m"));
}

TEST_F(SqlStatements, LockedTablesFailAfterTheRetries) {
  TABSSQLStoreTable other(Store);
  other.DatabaseName = "db";
  // The lock is held under session s2 by a separate table object, and it must be released before
  // the last SELECT can run.
  other.SessionName = "s2";
  other.TableName = "t";
  other.Open();
  ASSERT_TRUE(other.LockTable());
  // Reading and inserting report different codes for the same lock: 20225 for SELECT, 20224 for
  // INSERT.
  EXPECT_EQ(20225, Error("select a from t"));
  EXPECT_EQ(20224, Error("insert into t values (5, 'q')"));
  other.UnlockTable();
  Exec("select a from t");
}

}  // namespace
