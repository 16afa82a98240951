// The operator trees SELECT statements build, and operator behaviour seen
// through them: comma joins with equalities become equality joins, WHERE
// parts sit at the lowest operator that can take them, outer-join sides
// keep their Null-extended rows.
#include "engine/query/ao_join.h"
#include "engine/query/ao_table.h"
#include "engine/query/ao_table_expr.h"
#include "engine/query/sql_select.h"
#include "engine/query/sql_test_fixture.h"

namespace {

using sql_test::RowsText;

// Checks SQL queries against two small tables, either by the shape of the operator tree or by the
// rows that come back. Build parses one SELECT and stops at the tree, so a test can look at node
// types, join kinds and where a condition ended up; Rows runs the query and compares its text.
// SetUp fills l and r anew for each test with key 2 repeated on both sides, one key without a
// partner on each side (1 and 3) and a NULL key on each. The expected rows of the join tests
// follow from that mix.
class RelationalOperators : public ::testing::Test, public sql_test::TSQLFixture {
 protected:
  void SetUp() override {
    Exec(
        "create table l (k integer, v varchar(5)); create table r (k integer, w varchar(5));"
        "insert into l values (1, 'a'); insert into l values (2, 'b'); insert into l values (2, 'c');"
        "insert into l values (NULL, 'n'); insert into r values (2, 'p'); insert into r values (2, 'q');"
        "insert into r values (2, 's'); insert into r values (3, 't'); insert into r values (NULL, 'm')");
  }
  // The tree of a single SELECT, built but not run.
  std::unique_ptr<TABSAO> Build(const std::string& Sql, bool Live = false) {
    // Lexer and statement are members because the statement takes a raw lexer pointer and both
    // have to outlast this call. The next Build replaces them, so check one tree before building
    // another.
    Lexer = std::make_unique<TABSLexer>(Sql, nullptr);
    Lexer->NextCommand();
    Statement = std::make_unique<TABSSQLUnion>(Lexer.get(), &Context);
    return Statement->BuildAlgebra(Live, nullptr);
  }
  std::string Rows(const std::string& Sql) {
    auto rows = Query(Sql);
    // Join output has no promised order, so rows are compared sorted. Expected texts follow byte
    // order: digits, then NULL, then lower-case values. Row order itself cannot be tested through
    // this helper.
    std::sort(rows.begin(), rows.end());
    return RowsText(rows);
  }
  // Declared before Statement so that it is destroyed after it.
  std::unique_ptr<TABSLexer> Lexer;
  std::unique_ptr<TABSSQLUnion> Statement;
};

TEST_F(RelationalOperators, CommaJoinWithAnEqualityIsAnEqualityJoin) {
  auto root = Build("select l.v, r.w from l, r where l.k = r.k and r.w <> 'q'");
  auto* join = dynamic_cast<TABSAOJoin*>(root.get());
  ASSERT_TRUE(join);
  EXPECT_EQ(1, join->JoinKind);
  EXPECT_TRUE(join->HasJoinFields);
  // The equality was taken up as join fields, so no row condition remains on the join.
  EXPECT_FALSE(join->Condition);
  // The other part of WHERE went down to the right table.
  ASSERT_TRUE(join->Right->Condition);
  EXPECT_TRUE(join->Right->IsTableScan);
  auto cross = Build("select l.v, r.w from l, r where l.k < r.k");
  auto* c = dynamic_cast<TABSAOJoin*>(cross.get());
  ASSERT_TRUE(c);
  // A less-than reads both tables but gives no join fields, so it stays as the condition of a join
  // of kind 0.
  EXPECT_EQ(0, c->JoinKind);
  EXPECT_TRUE(c->Condition);
}

TEST_F(RelationalOperators, CommaJoinsFollowTheirEqualitiesInsteadOfCrossing) {
  // x and y are tied only through r: r joins in before y.
  auto root = Build("select * from l x, l y, r where x.k = r.k and y.k = r.k");
  auto* top = dynamic_cast<TABSAOJoin*>(root.get());
  ASSERT_TRUE(top);
  auto* below = dynamic_cast<TABSAOJoin*>(top->Left.get());
  ASSERT_TRUE(below);
  EXPECT_EQ(1, top->JoinKind);
  EXPECT_EQ(1, below->JoinKind);
  // x meets r first and y joins that result. In written order x and y would cross without any
  // equality, giving 4 * 4 = 16 pairs.
  EXPECT_EQ("r", below->Right->TableName);
  // SELECT * still lists the tables as written.
  EXPECT_EQ("2|b|2|b|2|p\n", Rows("select * from l x, l y, r where x.k = r.k and y.k = r.k and x.v = 'b' and "
                                  "y.v = 'b' and r.w = 'p'"));
}

TEST_F(RelationalOperators, StaticCopyUnlessLive) {
  auto live = Build("select v from l where k = 2", true);
  EXPECT_TRUE(dynamic_cast<TABSAOTable*>(live.get()));
  auto copy = Build("select v from l where k = 2", false);
  EXPECT_TRUE(dynamic_cast<TABSAOTableExpr*>(copy.get()));
}

TEST_F(RelationalOperators, AnAliasHidesTheTableName) {
  // Key 2 pairs b and c four ways; the inequality drops b|b, c|c and also a|a.
  EXPECT_EQ("b|c\nc|b\n", Rows("select l.v, x.v from l, l as x where l.k = x.k and l.v <> x.v"));
  EXPECT_NE(0, Error("select x.v from l x where l.k = 1"));
}

TEST_F(RelationalOperators, DuplicateKeysPairEveryCombination) {
  // Two left rows times three right rows with key 2 make six.
  EXPECT_EQ("b|p\nb|q\nb|s\nc|p\nc|q\nc|s\n", Rows("select v, w from l join r on l.k = r.k"));
}

TEST_F(RelationalOperators, NullKeysNeverMatch) {
  EXPECT_EQ("a|NULL\nb|p\nb|q\nb|s\nc|p\nc|q\nc|s\nn|NULL\n", Rows("select v, w from l left join r on l.k = r.k"));
  EXPECT_EQ("NULL|m\nNULL|t\nb|p\nb|q\nb|s\nc|p\nc|q\nc|s\n", Rows("select v, w from l right join r on l.k = r.k"));
  // Six matches plus two unmatched rows from each side. The NULL keys of n and m do not pair, so
  // there is no n|m row.
  EXPECT_EQ("NULL|m\nNULL|t\na|NULL\nb|p\nb|q\nb|s\nc|p\nc|q\nc|s\nn|NULL\n",
            Rows("select v, w from l full join r on l.k = r.k"));
}

TEST_F(RelationalOperators, LeftJoinWithAnEmptyTableKeepsEveryLeftRow) {
  Exec("create table e (k integer, z varchar(3))");
  EXPECT_EQ("1|NULL\n2|NULL\n2|NULL\nNULL|NULL\n", Rows("select l.k, z from l left join e on l.k = e.k"));
  EXPECT_EQ("", Rows("select l.k, z from l join e on l.k = e.k"));
}

// Row c has key 2 but fails l.v = 'b', so ON gives it a NULL w instead of dropping it.
TEST_F(RelationalOperators, OnConditionsOfOuterJoinsStayInTheJoin) {
  // A condition on the preserved side in ON must not remove its rows.
  EXPECT_EQ("a|NULL\nb|p\nb|q\nb|s\nc|NULL\nn|NULL\n",
            Rows("select v, w from l left join r on l.k = r.k and l.v = 'b'"));
  // In WHERE it does.
  EXPECT_EQ("b|p\nb|q\nb|s\n", Rows("select v, w from l left join r on l.k = r.k where l.v = 'b'"));
}

TEST_F(RelationalOperators, NaturalAndUsingJoins) {
  // k is the only column name the tables share, so NATURAL and USING (k) join alike.
  EXPECT_EQ("b|p\nb|q\nb|s\nc|p\nc|q\nc|s\n", Rows("select v, w from l natural join r"));
  EXPECT_EQ("b|p\nb|q\nb|s\nc|p\nc|q\nc|s\n", Rows("select v, w from l join r using (k)"));
}

TEST_F(RelationalOperators, DerivedTablesAndParenthesisedReferences) {
  // The groups of r count 3 for key 2 and 1 each for 3 and NULL; only the first passes n > 1.
  EXPECT_EQ("2|3\n", Rows("select d.k, d.n from (select k, count(*) as n from r group by k) d where d.n > 1"));
  EXPECT_EQ("b|p\n", Rows("select v, w from (l join r on l.k = r.k) where w = 'p' and v = 'b'"));
  EXPECT_EQ("b\nc\n", Rows("select j.v from (l join r on l.k = r.k) j where j.w = 'q'"));
}

TEST_F(RelationalOperators, QuantifiedAndCorrelatedSubqueries) {
  EXPECT_EQ("b\nc\n", Rows("select v from l where k = any (select k from r)"));
  // The subquery yields just 3. The NULL key compares as unknown, so n is left out.
  EXPECT_EQ("a\nb\nc\n", Rows("select v from l where k < all (select k from r where k > 2)"));
  EXPECT_EQ("a\nb\nc\nn\n", Rows("select v from l where not exists (select * from r where r.k = l.k and r.w = 'z')"));
  EXPECT_EQ("b|3\nc|3\n", Rows("select v, (select count(*) from r where r.k = l.k) from l where k = 2"));
  EXPECT_EQ("a|NULL\n", Rows("select v, (select w from r where r.k = l.k) from l where k = 1"));
  // Key 2 finds p, q and s, and a scalar subquery may return one row at most; with none, as above,
  // it gives NULL.
  EXPECT_EQ(20247, Error("select v, (select w from r where r.k = l.k) from l where k = 2"));
}

TEST_F(RelationalOperators, UnionTakesTheLargerSizeAndTheLeftName) {
  Exec("create table s1 (n varchar(3)); create table s2 (m varchar(9)); insert into s1 values ('ab');"
       "insert into s2 values ('abcdefgh')");
  EXPECT_EQ("ab\nabcdefgh\n", Rows("select n from s1 union select m from s2"));
  // The cursor still belongs to the union just run, so its columns are checked before the next
  // query.
  ASSERT_TRUE(Cursor);
  EXPECT_EQ("n", Cursor->GetVisibleFieldName(0));
  EXPECT_EQ(9, Cursor->FieldDefs[0].Size);
  EXPECT_EQ("ab\n", Rows("select n from s1 union corresponding select n from s1"));
}

TEST_F(RelationalOperators, ConditionsThatCannotBePlaced) {
  EXPECT_EQ(30144, Error("select v from l where zz = 1"));
  EXPECT_EQ(20270, Error("select v from l join r on l.k = zz.k"));
  // w is neither grouped nor aggregated, so HAVING cannot use it.
  EXPECT_EQ(20244, Error("select k, count(*) from r group by k having w = 'p'"));
  EXPECT_EQ("2|3\n", Rows("select k, count(*) as n from r group by k having n > 1 and k > 0"));
}

TEST_F(RelationalOperators, ParametersAreConstantsOfTheStatement) {
  TABSSQLProcessor p(&Context);
  TABSSQLParam* k = p.Params.AddParam("k");
  k->Clear(bftInteger);
  k->SetAsInteger(2);
  TABSSQLParam* w = p.Params.AddParam("w");
  w->Clear(bftString);
  w->SetAsString("q");
  // The parameter added as k is found as :K, and w is reached from inside the subquery. ORDER BY
  // is needed because these rows are not sorted by Rows.
  p.SetSQLText("select v from l where k = :K and exists (select * from r where r.k = l.k and r.w = :w) order by v");
  bool readOnly;
  EXPECT_EQ("b\nc\n", RowsText(sql_test::ReadRows(p.OpenResultCursor(readOnly))));
}

}  // namespace
