/*
 * Checks the dataset filter language at three levels: the wildcard matcher alone, a dataset that
 * shows just the rows its filter accepts, and the parser and evaluator called directly. FilterTest
 * builds the same small table for each of its tests, and Rows turns a filter into the list of rows
 * left visible. The last test needs no dataset, as callbacks declare the fields and supply their
 * values.
 */
#include <gtest/gtest.h>

#include "platform/db/dataset_test_support.h"
#include "platform/db/expr_eval.h"
#include "platform/db/mask.h"
#include "platform/rtl/date_time.h"

using namespace dbtest;

namespace {

// In "abcbd" against "a*b?" the star cannot stop at the first b, which would leave "cbd" for a
// single ?; it grows to "bc" so that the second b and then d fit. The \xE8 literal is split in two
// because the hex escape would otherwise swallow the e and c after it.
TEST(Mask, Rules) {
  struct Case {
    const char* text;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"Sparta", "S*", true},       {"sparta", "S*", true},     {"Slavia", "S*a", true},
      {"Slavia", "S*i", false},     {"abc", "a?c", true},       {"ac", "a?c", false},
      {"", "*", true},              {"", "", true},             {"x", "", false},
      {"b5", "[a-c][0-9]", true},   {"d5", "[a-c][0-9]", false}, {"d5", "[!a-c]5", true},
      {"aXbXc", "a*b*c", true},     {"abcbd", "a*b?", true},    {"\xE8" "ech", "\xC8*", true},
      {"a*b", "a[*]b", true},       {"aab", "a*ab", true},      {"abab", "*ab", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
  // The set opens at the third character and is never closed; the message reports 3.
  try {
    MatchesMask("a", "ab[cd");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'ab[cd' is an invalid mask at (3)");
  }
}

// The league table's columns, with rows to filter.
class FilterTest : public ::testing::Test {
 protected:
  // Definitions come before Open, and each appended row gives its values in their order. The Null
  // cases rely on row 3 having no skore and row 4 having no bodu, datum or aktivni.
  void SetUp() override {
    ds = new TVectorDataSet(nullptr);
    auto& d = *ds->GetFieldDefs();
    d.Add("poradi", ftInteger);
    d.Add("tym", ftString, 50);
    d.Add("bodu", ftSmallint);
    d.Add("skore", ftFloat);
    d.Add("datum", ftDate);
    d.Add("aktivni", ftBoolean);
    ds->Open();
    const TDateTime d1 = EncodeDate(2024, 3, 1), d2 = EncodeDate(2024, 4, 15);
    ds->AppendRecord({Variant(1), Variant("Sparta"), Variant(25), Variant(2.5), VarFromDateTime(d1), Variant(true)});
    ds->AppendRecord({Variant(2), Variant("sparta B"), Variant(11), Variant(1.0), VarFromDateTime(d2), Variant(false)});
    ds->AppendRecord({Variant(3), Variant("Slavia"), Variant(10), Null(), VarFromDateTime(d2), Variant(true)});
    ds->AppendRecord({Variant(4), Variant("Bohemians 1905"), Null(), Variant(0.5), Null(), Null()});
    ds->AppendRecord({Variant(5), Variant("Zlin"), Variant(3), Variant(-1.0), VarFromDateTime(d1), Variant(false)});
  }
  void TearDown() override { delete ds; }
  // Joins the poradi of the visible rows without separators, so "13" means rows 1 and 3; this
  // works while the numbers have one digit. Filtering is off while options and text change, so
  // that a filter left on by an earlier call is not applied to half-changed settings.
  std::string Rows(const char* filter, TFilterOptions options = 0) {
    ds->SetFiltered(false);
    ds->SetFilterOptions(options);
    ds->SetFilter(filter);
    ds->SetFiltered(true);
    std::string out;
    for (ds->First(); !ds->Eof(); ds->Next()) out += std::to_string(ds->FieldByName("poradi")->GetAsInteger());
    return out;
  }
  TVectorDataSet* ds = nullptr;
};

TEST_F(FilterTest, CaseTable) {
  struct Case {
    const char* filter;
    TFilterOptions options;
    const char* rows;
  };
  // Precedence shows in the results: bodu + poradi * 2 gives 3 + 10 = 13 on row 5, which adding
  // first would not. Since "and" binds tighter than "or", the case without brackets keeps row 1
  // alone, row 2 having bodu 11 and not 10. A trailing * in a constant compared with = matches a
  // prefix, unless foNoPartialCompare is set.
  const Case cases[] = {
      {"bodu > 10", 0, "12"},  // a Null bodu is hidden
      {"bodu >= 10 and bodu < 25", 0, "23"},
      {"bodu < 5 or poradi = 1", 0, "15"},
      {"not (bodu > 10)", 0, "345"},  // a comparison with Null is False, not Null
      {"bodu is null", 0, "4"},
      {"bodu is not null", 0, "1235"},
      {"bodu = null", 0, "4"},
      {"bodu <> NULL", 0, "1235"},
      {"tym = 'Sparta'", 0, "1"},
      {"tym = 'sparta'", foCaseInsensitive, "1"},
      {"tym = 'Sp*'", 0, "1"},
      {"tym = 'sp*'", foCaseInsensitive, "12"},
      {"tym = 'Sp*'", foNoPartialCompare, ""},
      {"tym <> 'Sp*'", 0, "2345"},
      {"tym like 'S*'", 0, "123"},  // masks ignore case
      {"tym like '*a'", 0, "13"},
      {"tym not like 'S*'", 0, "45"},
      {"upper(tym) = 'SPARTA'", 0, "1"},
      {"lower(tym) = 'sparta b'", 0, "2"},
      {"poradi in (1, 3, 5)", 0, "135"},
      {"poradi not in (1, 3, 5)", 0, "24"},
      {"bodu + poradi * 2 = 13", 0, "5"},
      {"bodu - poradi = 9", 0, "2"},
      {"skore * 2 > 2", 0, "1"},
      {"-skore > 0", 0, "5"},
      {"poradi mod 2 = 0", 0, "24"},
      {"poradi / 2 = 1.5", 0, "3"},
      {"datum = '1.3.2024'", 0, "15"},
      {"datum > '1.3.2024'", 0, "23"},
      {"year(datum) = 2024 and month(datum) = 4", 0, "23"},
      {"day(datum) = 15", 0, "23"},
      {"aktivni = true", 0, "13"},
      {"aktivni", 0, "13"},
      {"substring(tym, 1, 3) = 'Spa'", 0, "1"},
      {"trim(' x ') = 'x' and poradi = 2", 0, "2"},
      {"[tym] = 'Zlin'", 0, "5"},
      {"\"poradi\" = 4", 0, "4"},
      {"tym = 'Bohemians 1905' or skore = 2.5", 0, "14"},
      {"poradi = 1 or poradi = 2 and bodu = 10", 0, "1"},
      {"(poradi = 1 or poradi = 2) and bodu = 11", 0, "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.filter, c.options), c.rows) << c.filter;
}

TEST_F(FilterTest, ParseErrors) {
  struct Case {
    const char* filter;
    const char* message;
  };
  const Case cases[] = {
      {"nope = 1", "Field 'nope' not found"},
      {"tym = 'open", "Unterminated string constant"},
      {"poradi = ", "Expression expected but end of expression found"},
      {"(poradi = 1", "')' expected but end of expression found"},
      {"poradi = 1 poradi", "Filter expression incorrectly terminated"},
      {"poradi # 1", "Invalid filter expression character: '#'"},
      {"poradi is 1", "NULL expected but '1' found"},
      {"[tym = 1", "Unterminated field name"},
  };
  for (const Case& c : cases) {
    // Constructing the parser is enough to raise, with no row read. ADD_FAILURE does not return as
    // FAIL does, so the remaining cases still run.
    try {
      TExprParser p(ds, c.filter, 0);
      ADD_FAILURE() << c.filter;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message) << c.filter;
    }
  }
}

TEST_F(FilterTest, UnknownFunctionFailsAtTheFirstRowTested) {
  ds->SetFilter("foo(tym) = 1");  // parses
  try {
    // Function names are looked up when the tree is evaluated, so the error waits until turning
    // the filter on tests a row.
    ds->SetFiltered(true);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Invalid function name FOO");
  }
}

TEST_F(FilterTest, TreeShapes) {
  TExprParser p(ds, "tym = 'Sp*' and upper(tym) like 'S%'", foCaseInsensitive);
  const TExprNode* root = p.Root();
  ASSERT_EQ(root->Kind, nodeBINARY);
  EXPECT_EQ(root->Operator, coAND);
  const TExprNode& cmp = *root->Args[0];
  EXPECT_EQ(cmp.Kind, nodeCOMPARE);
  EXPECT_EQ(cmp.Operator, coEQ);
  EXPECT_TRUE(cmp.CaseInsensitive);
  // The star is cut from the constant and the prefix length kept: 'Sp*' becomes "Sp" with
  // PartialLength 2.
  EXPECT_EQ(cmp.PartialLength, 2);
  EXPECT_EQ(cmp.Args[1]->Value.AsString(), "Sp");
  const TExprNode& like = *root->Args[1];
  EXPECT_EQ(like.Kind, nodeBINARY);  // no text field on either side
  EXPECT_EQ(like.Operator, coLIKE);
  EXPECT_EQ(like.Args[0]->Kind, nodeUNARY);
  EXPECT_EQ(like.Args[0]->Operator, coUPPER);

  TExprParser q(ds, "poradi in (1, 2) and substring(tym, 1, 2) = 'Sp'", 0);
  // IN takes the tested value as its first argument and one list node with the choices as its
  // second. A function also wraps its arguments in a single list node, so the three of substring
  // sit one level deeper.
  const TExprNode& in = *q.Root()->Args[0];
  EXPECT_EQ(in.Operator, coIN);
  EXPECT_EQ(in.Args[1]->Kind, nodeLISTELEM);
  EXPECT_EQ(in.Args[1]->Args.size(), 2u);
  const TExprNode& fn = *q.Root()->Args[1]->Args[0];
  EXPECT_EQ(fn.Kind, nodeFUNC);
  EXPECT_EQ(fn.FuncName, "SUBSTRING");
  EXPECT_EQ(fn.Args[0]->Kind, nodeLISTELEM);
  EXPECT_EQ(fn.Args[0]->Args.size(), 3u);

  TExprParser r(ds, "datum = '15.4.2024' and bodu = '11'", 0);
  // A text constant is typed by the field it is compared with: against datum it becomes a date,
  // read day first, and against the Smallint bodu it becomes ftFloat, not an integer type.
  EXPECT_EQ(r.Root()->Args[0]->Args[1]->DataType, ftDate);
  EXPECT_EQ(r.Root()->Args[0]->Args[1]->Value.AsDateTime(), EncodeDate(2024, 4, 15));
  EXPECT_EQ(r.Root()->Args[1]->Args[1]->DataType, ftFloat);
}

TEST(ExprEval, OperatorsAndNulls) {
  auto eval = [](const char* text) {
    TExprParser p(
        text,
        [](AnsiString& name, TFieldType& type) {
          type = name == "s" ? ftString : ftInteger;
          return name == "n" || name == "s" || name == "z";
        },
        0);
    return db::EvaluateExpr(*p.Root(), [](const TExprNode& f) {
      if (f.FieldName == "n") return Variant(7);
      if (f.FieldName == "s") return Variant(" Praha ");
      return Null();  // z
    });
  };
  EXPECT_TRUE(VarIsNull(eval("z + 1")));
  // A Null value does not equal even itself, although the word null in "bodu = null" does test for
  // Null.
  EXPECT_FALSE(eval("z = z").AsBoolean());
  EXPECT_TRUE(eval("z = 1 or n = 7").AsBoolean());  // the comparison is False, not Null
  EXPECT_FALSE(eval("z or n = 7").AsBoolean());     // a Null side makes OR false
  EXPECT_TRUE(eval("z is null and n = 7").AsBoolean());
  EXPECT_TRUE(VarIsNull(eval("upper(z)")));
  EXPECT_EQ(eval("n mod 4").AsInteger(), 3);
  EXPECT_EQ(eval("trimleft(s)").AsString(), "Praha ");
  EXPECT_EQ(eval("trimright(s)").AsString(), " Praha");
  // Positions count from 1, so three characters from position 2 are "bcd"; without a length the
  // rest of the text is taken.
  EXPECT_EQ(eval("substring('abcdef', 2, 3)").AsString(), "bcd");
  EXPECT_EQ(eval("substring('abcdef', 3)").AsString(), "cdef");
  EXPECT_EQ(eval("hour(time('10:20:30', 'h:n:s'))").AsInteger(), 10);
  EXPECT_EQ(eval("year(date('2024-05-06', 'yyyy-mm-dd'))").AsInteger(), 2024);
  EXPECT_FALSE(db::ExprAccepts(Null()));
  EXPECT_FALSE(db::ExprAccepts(Variant("abc")));
  EXPECT_TRUE(db::ExprAccepts(Variant(true)));
  // Errors go through the caller's raiser.
  std::string raised;
  try {
    // The expression names no field, so both field callbacks can be nil.
    TExprParser p("nosuch(1)", nullptr, 0);
    db::EvaluateExpr(*p.Root(), nullptr, [&](const std::string& m) {
      raised = m;
      throw std::runtime_error(m);
    });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(raised, "Invalid function name NOSUCH");
}

}  // namespace
