// Statement parsers: text to error code, over a database with tables
// t (a, b) and u (a). A code of 0 means the script runs.
#include "engine/query/sql_select.h"
#include "engine/query/sql_test_fixture.h"
#include "engine/foundation/own_error_codes.h"

namespace {

// GoogleTest builds a new fixture object for each test. Exec, Error and Context come from
// TSQLFixture, so a statement run through Exec and one parsed by hand with Context work on the
// same tables.
class SqlParser : public ::testing::Test, public sql_test::TSQLFixture {
 protected:
  // Runs before each test. Table t gets one row and u stays empty, which is enough for the scripts
  // that must run and for errors that depend on a table or column being there.
  void SetUp() override {
    Exec("create table t (a integer, b varchar(20)); create table u (a integer); insert into t values (1, 'x')");
  }
};

// Code is the native error number expected from running Sql, with 0 standing for success.
struct TErrorCase {
  const char* Sql;
  Integer Code;
};

// All rows run one after another on the same database, so their order is harmless only while no
// row changes t or u. The rows that succeed keep to this: the DELETE has a condition that is false
// for every row, CREATE and ALTER say "if not exists" for things that exist, and DROP and TRUNCATE
// name a missing table. A new row with code 0 should leave both tables as it found them, or later
// rows may fail for another reason.
TEST_F(SqlParser, ErrorCodeTable) {
  const TErrorCase cases[] = {
      // the script processor
      {"", 30145},
      {"  -- only a comment", 30145},
      {"/* nothing */ ;", 30145},
      {"drop view x", 30149},
      {"drop", 30150},
      {"create", 30148},
      {"create view v as select * from t", 30147},
      {"alter", 30152},
      {"alter view v", 30151},
      {"rename", 30353},
      {"hello world", 30154},
      {"values (1)", 30153},
      {"(select a from t) union (select a from u)", 0},
      // SELECT
      {"select", 30161},
      {"select * t", 30184},
      {"select * from", 30183},
      {"select * from t,", 30180},
      {"select top x * from t", 30158},
      {"select top 1, x * from t", 30159},
      {"select , a from t", 30164},
      {"select from t", 30164},
      {"select 1 + from t", 30160},
      {"select - from t", 30160},
      {"select a, from t", 30163},
      {"select a as from t", 30162},
      {"select * into from t", 30165},
      {"select * into x. from t", 30166},
      {"select * from t as", 30177},
      {"select * from t password x", 30178},
      {"select * from ()", 30179},
      {"select * from (", 30059},  // the lexer checks the parentheses first
      {"select * from t cross u", 30168},
      {"select * from t natural u", 30169},
      {"select * from t inner u", 30170},
      {"select * from t left u", 30171},
      {"select * from t right u", 30172},
      {"select * from t full u", 30173},
      {"select * from t left outer u", 30174},
      {"select * from t inner where a = 1", 30175},
      {"select * from t join", 30176},
      {"select * from t join u using a", 30167},
      {"select * from t group a", 30185},
      {"select * from t order a", 30188},
      {"select * from t order by 1", 30187},
      {"select * from t order by select", 30187},
      {"select * from t order by t.", 30186},
      {"select * from t order by a,", 30189},
      {"select a from t where b > 1 x", 20260},
      {"select a from t order by b", 30195},
      {"select a into x from t union select a from u", 20272},
      {"select a from t union select a, b from t", 10338},
      {"select * from t left join u", 0},
      {"select a b from t", 0},
      // INSERT
      {"insert", 30205},
      {"insert t values (1)", 30206},
      {"insert into", 30209},
      {"insert into t password x values (1)", 30210},
      {"insert into t (1) values (1)", 2156},
      {"insert into t (a b) values (1)", 30212},
      {"insert into t values 1", 30214},
      {"insert into t (a, b) values (1)", 20259},
      {"insert into t values (1, 'x') junk", abs_error::kInsertEndExpected},
      // UPDATE and DELETE
      {"update", 30223},
      {"update t a = 1", 30220},
      {"update t set a 1", 30221},
      {"update t set a = 1 b = 2", 30222},
      {"update t password x set a = 1", 30219},
      {"delete from", 30224},
      {"delete from t where 1 = 0", 0},
      // CREATE TABLE
      {"create table", 30249},
      {"create table x n integer", 30226},
      {"create table x (n varchar)", 30233},
      {"create table x (n varchar(y))", 30235},
      {"create table x (n varchar(5 6))", 30236},
      {"create table x (n foo)", 30232},
      {"create table x (n integer default 5 default 6)", 30299},
      {"create table x (n integer not 5)", 2011},
      {"create table x (n integer default)", 30297},
      {"create table x (n integer) y", 30246},
      {"create table t (a integer)", 30247},
      {"create table if not exists t (a integer)", 0},
      {"create table if t (a integer)", 30486},
      {"create table if not t (a integer)", 30487},
      {"create table x (n if exists integer)", 30488},
      {"create table x (n if not integer)", 30489},
      {"create table x (n autoinc(foo))", 30293},
      {"create table x (n autoinc(float))", 30295},
      {"create table x (n autoinclargeint(integer))", 30294},
      {"create table x (n autoinc(increment x))", 30292},
      {"create table x (n integer, unique a (n))", 30267},
      {"create table x (n integer, index 5 (n))", 30269},
      {"create table x (n integer, primary key (5))", 30274},
      {"create table x (5 integer)", 30227},
      // DROP, TRUNCATE, ALTER, RENAME
      {"drop table", 30251},
      {"drop table if x", 30485},
      {"drop table nothere", 0},
      {"drop table if exists nothere", 0},
      {"truncate", 30490},
      {"truncate table nothere", 0},
      {"alter table", 30261},
      {"alter table t foo", 30253},
      {"alter table t select", 30252},
      {"alter table t rename a b", 30352},
      {"alter table t add (a integer)", 30351},
      {"alter table t add (a if not exists integer)", 0},
      {"alter table t modify (zz integer)", 30259},
      {"alter table t drop zz", 30349},
      {"rename table", 30354},
      {"rename table t", 30355},
      // indexes
      {"create index", 30266},
      {"create unique x", 30267},
      {"create index i t (a)", 30270},
      {"create index i select t (a)", 30271},
      {"create index i on t a", 30273},
      {"create index i on t (1)", 30274},
      {"create index i on t (a, password x)", 30275},
      {"create index i on t (a, password 'x' b)", 30276},
      {"drop index", 30278},
      {"drop index t", 30279},
      {"drop index t x", 30280},
      {"drop index t.", 30281},
      {"drop index t.i password x", 30282},
      // transactions
      {"start", 30459},
      {"start work", 30460},
      {"commit", 20229},
      {"rollback", 20229},
      // errors named in own_error_codes.h, beside the ones above whose codes
      // they once shared
      {"insert into t foo", abs_error::kInsertValuesExpected},
      {"update t set a = 1 where a = 1 junk", abs_error::kUpdateEndExpected},
      {"delete t", abs_error::kDeleteFromExpected},
      {"delete from t where a = 1 junk", abs_error::kDeleteEndExpected},
      {"select * from (t x y)", abs_error::kNestedTableEndExpected},
      {"select * from t join u using (a b)", abs_error::kUsingListEndExpected},
      {"(select a from t x y)", abs_error::kQueryExpressionEndExpected},
      {"select cast a as integer from t", abs_error::kCastLeftParenthesisExpected},
      {"select cast(a integer) from t", abs_error::kCastAsExpected},
      {"select cast(a as varchar()) from t", abs_error::kCastSizeExpected},
      {"select cast(a as integer x) from t", 30076},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, each with
  // its SQL and the message received.
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(c.Code, Error(c.Sql, &message)) << c.Sql << " -> " << message;
  }
}

TEST_F(SqlParser, MessagesCarryTheTextAndThePosition) {
  // A message about a wrong token gives the place where that token starts: in "drop view x" the
  // word view starts at column 6. When the command ends too early, the place is just behind the
  // last token: "drop" starts at column 1 and has 4 characters, giving column 5. A wrong number of
  // values is reported at the word VALUES, here column 22. The native error number is padded to
  // five places, hence the two blanks before 2156.
  const std::pair<const char*, const char*> cases[] = {
      {"drop", "Unexpected end of SQL command found at line 1, column 5 - Native error: 30150"},
      {"drop view x", "Object type keyword expected, but 'view' found at line 1, column 6 - Native error: 30149"},
      {"select *\n  t", "Token 'FROM' expected, but 't' found at line 2, column 3 - Native error: 30184"},
      {"insert into t (a, b) values (1)",
       "Number of field names doesn't equal to the number of field values: 2 <> 1. Found at line 1, column 22 - "
       "Native error: 20259"},
      {"insert into t (1) values (1)", "Field name expected, but '1' found at line 1, column 16 - Native error:  2156"},
      {"select a into x from t union select a from u",
       "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
       "instead - Native error: 20272"},
      {"select a from t order by b", "Column 'b' from ORDER BY clause not found - Native error: 30195"},
      {"", "Blank SQL command - Native error: 30145"},
  };
  // text is a plain C string and message a std::string, so the comparison below is by content and
  // not by address.
  for (const auto& [sql, text] : cases) {
    std::string message;
    Error(sql, &message);
    EXPECT_EQ(text, message) << sql;
  }
}

// The statement structures a parse leaves.
TEST_F(SqlParser, SelectStructure) {
  // One statement uses nearly every clause, so the checks also show that each clause stops where
  // the next one begins. The null argument means that the text has no parameters.
  TABSLexer lexer(
      "select distinct top 5, 2 a, t.b as x, a + 1 y, u.* into memory immediate db.r "
      "from memory t tt password 'pw' left outer join u on tt.a = u.a, (select a from u) d "
      "where a > 1 group by a, t.b having count(*) > 1 order by x desc, a",
      nullptr);
  // The statement's constructor parses from the lexer's current command, and there is none until
  // NextCommand has been called. The lexer is declared before the statement and therefore outlives
  // it.
  lexer.NextCommand();
  TABSSQLUnion u(&lexer, &Context);
  // Kind 0 is a leaf that holds a single SELECT; the set operations have other kinds, as
  // QueryExpressionShape shows.
  ASSERT_EQ(0, u.Root->Kind);
  TABSSQLSelect& s = *u.Root->Select;
  EXPECT_TRUE(s.Distinct);
  // In "top 5, 2" the first number is the row count and the second the number of the first row.
  EXPECT_EQ(5, s.TopRowCount);
  EXPECT_EQ(2, s.FirstRowNo);
  // The item u.* stays one entry, marked AllFields and carrying its table name. Parsing does not
  // expand it into columns, so the list has four entries.
  ASSERT_EQ(4u, s.SelectList.size());
  EXPECT_EQ("a", s.SelectList[0].FieldName);
  // A bare column is stored by name and is not an expression, while "a + 1" is one. Code that
  // reads FieldName has to tell the two apart.
  EXPECT_FALSE(s.SelectList[0].IsExpression);
  EXPECT_EQ("t", s.SelectList[1].TableName);
  EXPECT_EQ("x", s.SelectList[1].Alias);
  EXPECT_TRUE(s.SelectList[2].IsExpression);
  EXPECT_EQ("y", s.SelectList[2].Alias);
  EXPECT_TRUE(s.SelectList[3].AllFields);
  EXPECT_EQ("u", s.SelectList[3].TableName);
  // The INTO target is kept on the union object, not on the SELECT in which it was written, and so
  // is ORDER BY further down. Both concern the result of the whole query expression.
  EXPECT_TRUE(u.IntoMemory);
  EXPECT_TRUE(u.IntoImmediate);
  EXPECT_EQ("db", u.IntoDatabaseName);
  EXPECT_EQ("r", u.IntoTableName);
  // Only the comma starts a new table reference. The joined table u hangs below the first
  // reference in its Joins, so the list holds t and the subquery, two entries in all.
  ASSERT_EQ(2u, s.TableReferences.size());
  const TABSTableReference& r0 = *s.TableReferences[0];
  EXPECT_TRUE(r0.InMemory);
  EXPECT_EQ("t", r0.TableName);
  EXPECT_EQ("tt", r0.Pseudonym);
  EXPECT_EQ("pw", r0.Password);
  ASSERT_EQ(1u, r0.Joins.size());
  // Kind 2 is the left outer join, and its ON condition is stored with the join and not with
  // WHERE.
  EXPECT_EQ(2, r0.Joins[0]->Kind);
  EXPECT_TRUE(r0.Joins[0]->OnCondition != nullptr);
  EXPECT_TRUE(s.TableReferences[1]->IsSubquery);
  EXPECT_EQ("d", s.TableReferences[1]->Pseudonym);
  EXPECT_TRUE(s.WhereCondition != nullptr);
  // The second key is written t.b and keeps its qualifier in TableName.
  ASSERT_EQ(2, s.GroupBy.Count());
  EXPECT_EQ("t", s.GroupBy.Items[1].TableName);
  EXPECT_TRUE(s.HavingCondition != nullptr);
  ASSERT_EQ(2u, u.OrderBy.size());
  EXPECT_EQ("x", u.OrderBy[0].FieldName);
  // DESC applies only to the key it follows: x is descending, and a, which has no direction of its
  // own, is ascending.
  EXPECT_TRUE(u.OrderBy[0].Descending);
  EXPECT_FALSE(u.OrderBy[1].Descending);
}

TEST_F(SqlParser, QueryExpressionShape) {
  // INTERSECT binds tighter than UNION; EXCEPT and MINUS are one kind.
  TABSLexer lexer("select a from t union all select a from u intersect select a from t minus select a from u",
                  nullptr);
  lexer.NextCommand();
  TABSSQLUnion u(&lexer, &Context);
  // Operators of equal rank group from the left, so the last one written, MINUS, is the root. The
  // tree reads ((t UNION ALL (u INTERSECT t)) MINUS u), with kind 1 for UNION, 2 for MINUS and 3
  // for INTERSECT.
  ASSERT_EQ(2, u.Root->Kind);
  ASSERT_EQ(1, u.Root->Left->Kind);
  EXPECT_TRUE(u.Root->Left->All);
  EXPECT_EQ(3, u.Root->Left->Right->Kind);
  // ALL belongs to the one operator it follows, so the UNION node has it and the root does not.
  EXPECT_FALSE(u.Root->All);
}

}  // namespace
