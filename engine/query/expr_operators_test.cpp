/*
 * Checks the operators mostly from the outside, by running SQL text through the lexer, the parser
 * and evaluation and comparing a short printed result. Eval does this for value expressions and
 * Cond for conditions; both turn exceptions into text, so expected failures sit in the same tables
 * as expected values. Each table is an array of Case rows walked by one loop. GetOperatorName,
 * MatchLike and GetCastToStringSize are also called directly, for inputs that expressions do not
 * reach or would turn into NULL.
 */
#include "engine/query/expr_operators.h"

#include <gtest/gtest.h>

#include "engine/foundation/abs_exception.h"
#include "engine/query/expression.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace {

std::string Show(const TABSVariant& v) {
  // The data type is printed for NULL as well, so a row can check that a NULL result still carries
  // a type, as in NULL/8 for 1 + NULL.
  if (v.IsNull()) return "NULL/" + std::to_string(v.GetDataType());
  return v.GetAsString() + "/" + std::to_string(v.GetDataType());
}

// Parses Text as a value expression and evaluates it: "value/base type",
// "NULL/base type", "E<code>" or "X:<platform message>"; "T=<engine type>"
// and "S=<size>" are appended when asked.
std::string Eval(const std::string& text, bool withType = false) {
  try {
    TABSLexer lexer(text, nullptr);
    // The lexer is moved to its first command before the parser reads from it.
    lexer.NextCommand();
    TABSExpression e;
    TABSExprNode* root = e.ParseValueExpression(nullptr, &lexer);
    if (!root) return "no expression";
    TToken rest;
    // A token still waiting means the parser stopped early. Without this check, a text parsed only
    // in part could pass on the value of its beginning.
    if (lexer.GetCurrentToken(rest)) return "left over: " + rest.Text;
    std::string out = Show(root->GetValue());
    // Type and size come from the node, not from the value, and use the engine's type numbers:
    // CAST(1 AS FLOAT) shows base type 13 but T=21.
    if (withType) out += " T=" + std::to_string(root->GetDataType()) + " S=" + std::to_string(root->GetDataSize());
    return out;
  } catch (const EABSException& e) {
    // Engine errors are told apart by their number, such as E30051 for a failed CAST; the
    // platform's errors, caught below, by their message.
    return "E" + std::to_string(e.NativeError);
  } catch (const Exception& e) {
    return "X:" + e.Message;
  }
}

// A condition over constants: "T", "F", "NULL" or an error code.
std::string Cond(const std::string& text) {
  try {
    TABSLexer lexer(text, nullptr);
    lexer.NextCommand();
    TABSExpression e;
    // The parsed condition stays inside the expression object, so the result is asked from e and
    // not from a returned node.
    e.ParseCondition(nullptr, &lexer);
    TToken rest;
    if (lexer.GetCurrentToken(rest)) return "left over: " + rest.Text;
    TABSVariant* v = e.GetValue(true);
    // NULL is tested before the Boolean is read, which keeps an unknown result distinct from F.
    return v->IsNull() ? "NULL" : v->GetAsBoolean() ? "T" : "F";
  } catch (const EABSException& e) {
    return "E" + std::to_string(e.NativeError);
  } catch (const Exception& e) {
    return "X:" + e.Message;
  }
}

struct Case {
  const char* text;
  const char* expected;
};

TEST(Operators, Names) {
  // Covers named codes, codes that exist without a name (eoIn, eoSqrt), the unused code 19, and
  // 200, which lies past the end of the table. eoSqrt is also the table's last index.
  EXPECT_EQ(GetOperatorName(eoEqual), "=");
  EXPECT_EQ(GetOperatorName(eoIn), "unknown");
  EXPECT_EQ(GetOperatorName(eoConcat), "||");
  EXPECT_EQ(GetOperatorName(eoCountAll), "COUNT(*)");
  EXPECT_EQ(GetOperatorName(19), "unknown");
  EXPECT_EQ(GetOperatorName(eoSqrt), "unknown");
  EXPECT_EQ(GetOperatorName(200), "unknown");
}

TEST(Operators, Conditions) {
  // NULL is handled differently by operator: a comparison with NULL gives F, while IN, BETWEEN and
  // LIKE give NULL for a NULL left operand. A NULL inside an IN list is passed over, so 2 IN
  // (NULL, 1) is F. Letter case differs too: = and LIKE tell 'abc' from 'ABC', whereas IN and
  // BETWEEN do not. An empty string counts as NULL, hence the NULL for '' LIKE '%%'.
  const Case cases[] = {
      // comparisons 1-6; NULL is never equal in a condition
      {"1 = 1", "T"}, {"1 <> 1", "F"}, {"2 > 1", "T"}, {"2 < 1", "F"}, {"1 >= 1", "T"}, {"2 <= 1", "F"},
      {"NULL = NULL", "F"}, {"NULL <> 1", "F"}, {"1 < NULL", "F"},
      {"'abc' = 'ABC'", "F"}, {"'abc' < 'abd'", "T"}, {"1.5 > 1", "T"}, {"'10' = 10", "T"},
      // logic 7-9 with NULL
      {"NOT (1 = 1)", "F"}, {"1 = 1 AND 2 = 2", "T"}, {"1 = 1 AND 1 = 2", "F"}, {"1 = 1 OR 1 = 2", "T"},
      {"(1 = 1) IS UNKNOWN", "F"},
      // IN 10-11
      {"1 IN (NULL, 1)", "T"}, {"2 IN (NULL, 1)", "F"}, {"NULL IN (1)", "NULL"}, {"2 NOT IN (1, 3)", "T"},
      {"'a' IN ('A', 'b')", "T"}, {"NULL NOT IN (1)", "NULL"},
      // BETWEEN 13-14 (case-insensitive)
      {"2 BETWEEN 1 AND 3", "T"}, {"4 BETWEEN 1 AND 3", "F"}, {"4 NOT BETWEEN 1 AND 3", "T"},
      {"NULL BETWEEN 1 AND 3", "NULL"}, {"'b' BETWEEN 'A' AND 'C'", "T"}, {"2 BETWEEN NULL AND 3", "NULL"},
      // LIKE 15-16
      {"'abc' LIKE 'a%'", "T"}, {"'ABC' LIKE 'a%'", "F"}, {"'abc' LIKE 'a_c'", "T"}, {"'a' LIKE 'a%%'", "T"},
      {"'' LIKE '%%'", "NULL"}, {"'abc' LIKE '%b%'", "T"}, {"'abc' LIKE 'b%'", "F"}, {"'abc' NOT LIKE 'a%'", "F"},
      {"NULL LIKE 'a'", "NULL"}, {"'x%y' LIKE 'x_y'", "T"}, {"1 LIKE 1", "E30120"},
      // IS NULL 17-18
      {"NULL IS NULL", "T"}, {"1 IS NULL", "F"}, {"1 IS NOT NULL", "T"},
      // CASE as a value in a condition
      {"CASE WHEN NULL = NULL THEN 1 ELSE 2 END = 2", "T"},
  };
  // The expression is streamed into the failure message because all rows share this one line;
  // EXPECT_EQ lets the remaining rows run after a failure.
  for (const auto& k : cases) EXPECT_EQ(Cond(k.text), k.expected) << k.text;
}

TEST(Operators, LikeMatcher) {
  // Empty strings are Null values in the engine; the matcher itself takes them.
  EXPECT_TRUE(MatchLike(std::string_view(""), "%%", false));
  EXPECT_TRUE(MatchLike(std::string_view(""), "%", false));
  // '_' needs a character to consume, unlike '%', so an empty value fails.
  EXPECT_FALSE(MatchLike(std::string_view(""), "_", false));
  EXPECT_TRUE(MatchLike(std::string_view("a"), "a%%", false));
  EXPECT_TRUE(MatchLike(std::string_view("ABC"), "a%", true));
  // U+010D and U+010C are the small and capital form of one letter outside ASCII, so this pair
  // passes only through the wide-character folding; the next line shows that it stays unequal
  // without it.
  EXPECT_TRUE(MatchLike(std::u16string_view(u"\u010Dapek"), u"\u010C%", true));
  EXPECT_FALSE(MatchLike(std::u16string_view(u"\u010Dapek"), u"\u010C%", false));
  // Many '%' over a long value stay polynomial.
  std::string v(2000, 'a');
  // The eight a's of the pattern take one character each, then the last '%' swallows the remaining
  // 1992 one at a time looking for b. Earlier '%' are not tried again, so the failure takes about
  // 2000 steps and not a search over all ways to split the value.
  EXPECT_FALSE(MatchLike(v, "%a%a%a%a%a%a%a%a%b", false));
}

TEST(Operators, Values) {
  // Results print with a decimal comma, so 3,5 is three and a half. Integer arithmetic yields base
  // type 8 and divides towards zero: -7 / 2 is -3. The lowest 64-bit integer is written as 0 -
  // 9223372036854775807 - 1; negating it or dividing it by -1 overflows, since 9223372036854775808
  // does not fit. ROUND takes halves to the even neighbour, 2.5 to 2 and 3.5 to 4. CEIL returns
  // the narrower type 7, so 3000000000.5 fails its range check. A CASE takes its type from all
  // branches: 1 beside 2.5 comes out as 13.
  const Case cases[] = {
      // arithmetic 21-24: integers in 64 bits, beyond them an overflow
      {"1 + 2", "3/8"}, {"1 - 2 - 3", "-4/8"}, {"7 / 2", "3/8"}, {"-7 / 2", "-3/8"}, {"7.0 / 2", "3,5/13"},
      {"2 * 3 + 1", "7/8"}, {"1 + NULL", "NULL/8"}, {"1 / 0", "X:Division by zero"},
      {"2147483646 + 2", "2147483648/8"}, {"65536 * 65536", "4294967296/8"}, {"-(0 - 2147483646 - 2)", "2147483648/8"},
      {"2147483647 + 1", "2147483648/8"}, {"2147483648", "2147483648/8"}, {"1 + 2.5", "3,5/13"},
      {"9223372036854775807 + 1", "X:Integer overflow"}, {"4294967296 * 4294967296", "X:Integer overflow"},
      {"-(0 - 9223372036854775807 - 1)", "X:Integer overflow"}, {"(0 - 9223372036854775807 - 1) / -1", "X:Integer overflow"},
      // concatenation 25
      {"'x' || NULL", "x/3"}, {"NULL || 'x'", "NULL/3"}, {"'ab' + 'cd'", "abcd/3"}, {"1 || 'x'", "1x/3"},
      // string functions 26-33
      {"UPPER('abc\xe8')", "ABC\xc8/3"}, {"LOWER('ABC')", "abc/3"}, {"UPPER(NULL)", "NULL/3"},
      {"TRIM('  a b  ')", "a b/3"}, {"LTRIM('  a ')", "a /3"}, {"RTRIM('  a ')", "  a/3"},
      {"LENGTH('abc')", "3/7"}, {"LENGTH(NULL)", "0/7"}, {"LENGTH(12345)", "5/7"},
      {"POSITION('c' IN 'abc')", "3/7"}, {"POS('x', 'abc')", "0/7"}, {"POS(NULL, 'abc')", "E30016"},
      {"SUBSTRING('abcdef' FROM 3)", "cdef/3"}, {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd/3"},
      {"SUBSTRING('abcdef', 0, 2)", "ab/3"}, {"SUBSTRING(NULL FROM 2)", "NULL/3"},
      // CAST 45
      {"CAST('abcdef' AS CHAR(3))", "abc/1"}, {"CAST(123 AS INTEGER)", "123/7"}, {"CAST('12' AS INTEGER) + 1", "13/8"},
      {"CAST(NULL AS INTEGER)", "NULL/7"}, {"CAST('x' AS INTEGER)", "E30051"}, {"CAST(2.75 AS INTEGER)", "2/7"},
      // mathematical functions 49-64
      {"ABS(-5)", "5/8"}, {"ABS(-2.5)", "2,5/13"}, {"SQR(3)", "9/8"}, {"SQRT(16)", "4/13"}, {"POWER(2, 10)", "1024/13"},
      {"CEIL(1.2)", "2/7"}, {"FLOOR(-1.2)", "-2/7"}, {"ROUND(2.5)", "2/7"}, {"ROUND(3.5)", "4/7"}, {"ROUND(-2.5)", "-2/7"},
      {"SIGN(-3)", "-1/7"}, {"SIGN(0)", "0/7"}, {"EXP(0)", "1/13"}, {"LOG(1)", "0/13"}, {"COS(0)", "1/13"},
      {"SIN(0)", "0/13"}, {"ATAN(0)", "0/13"}, {"ACOS(1)", "0/13"}, {"ASIN(0)", "0/13"}, {"RAND(1)", "0/7"},
      {"ABS(NULL)", "E30016"}, {"SQRT(-1)", "X:Invalid floating point operation"},
      {"CEIL(3000000000.5)", "X:Range check error"},
      // CASE
      {"CASE 1 WHEN 1 THEN NULL ELSE 'x' END", "NULL/3"}, {"CASE NULL WHEN NULL THEN 'n' ELSE 'x' END", "x/3"},
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "b/3"}, {"CASE 3 WHEN 1 THEN 'a' END", "NULL/3"},
      {"CASE 'A' WHEN 'a' THEN 1 ELSE 2 END", "1/7"}, {"CASE WHEN 1 IN (NULL) THEN 1 ELSE 2 END", "2/7"},
      {"CASE 1 WHEN 1 THEN 1 ELSE 2.5 END", "1/13"},
      // MIMETOBIN 47, RFC 4648 section 10 vectors
      {"MIMETOBIN('Zg==')", "f/3"}, {"MIMETOBIN('Zm8=')", "fo/3"}, {"MIMETOBIN('Zm9v')", "foo/3"},
      {"MIMETOBIN('Zm9vYg==')", "foob/3"}, {"MIMETOBIN('Zm9vYmE=')", "fooba/3"}, {"MIMETOBIN('Zm9vYmFy')", "foobar/3"},
      {"MIMETOBIN('')", "NULL/3"},
      // dates
      {"TOSTRING(TODATE('05.03.2004', 'DD.MM.YYYY'), 'YYYY-MM-DD')", "2004-03-05/3"},
      {"TOSTRING(TODATE('07:30', 'HH24:NN'), 'HH24.NN')", "07.30/3"},
      {"TODATE(NULL, 'DD.MM.YYYY')", "NULL/15"},
      {"TOSTRING(NULL, 'YYYY')", "NULL/3"},
  };
  // Without the type flag, Eval prints only the value and its base type, which is the form these
  // rows expect.
  for (const auto& k : cases) EXPECT_EQ(Eval(k.text), k.expected) << k.text;
}

TEST(Operators, ResultTypesAndSizes) {
  // Sizes follow the operands, not the actual result: SUBSTRING of a six-character text FOR 3
  // keeps S=6, and concatenation adds 2 and 3 to 5. CAST to a string without a size takes the
  // operand type's size, 11 for an INTEGER. The CASE row also reports 11, since its integer branch
  // needs more room than 'abc'. Small integer types widen before arithmetic, so 200 + 100 as BYTE
  // operands gives 300 with T=8.
  const Case cases[] = {
      {"CAST(123 AS VARCHAR)", "123/3 T=2 S=11"},
      {"CAST(1.5 AS STRING)", "1,5/3 T=2 S=26"},
      {"CAST(CAST(1 AS SMALLINT) AS CHAR)", "1/1 T=1 S=6"},
      {"CAST('abc' AS VARCHAR(2))", "ab/3 T=2 S=2"},
      {"CAST(1 AS FLOAT)", "1/13 T=21 S=0"},
      {"'ab' || 'cde'", "abcde/3 T=2 S=5"},
      {"UPPER('abc')", "ABC/3 T=2 S=3"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd/3 T=2 S=6"},
      {"LENGTH('x')", "1/7 T=7 S=0"},
      {"1 + 2.5", "3,5/13 T=21 S=0"},
      {"CEIL(2.5)", "3/7 T=7 S=0"},
      {"SQRT(4)", "2/13 T=21 S=0"},
      {"ABS(CAST(-1 AS SMALLINT))", "1/8 T=8 S=0"},
      {"CAST(1 AS SMALLINT) * 2", "2/8 T=8 S=0"},
      {"CAST(200 AS BYTE) + CAST(100 AS BYTE)", "300/8 T=8 S=0"},
      {"TOSTRING(TODATE('01.01.2000', 'DD.MM.YYYY'), 'DD.MM.YYYY')", "01.01.2000/3 T=2 S=10"},
      {"CASE 1 WHEN 1 THEN 'abc' ELSE 12 END", "abc/3 T=2 S=11"},
  };
  for (const auto& k : cases) EXPECT_EQ(Eval(k.text, true), k.expected) << k.text;
  // Called directly with an operand size of 0, which these types ignore: the result depends on the
  // type alone.
  EXPECT_EQ(GetCastToStringSize(aftGuid, 0), 38);
  EXPECT_EQ(GetCastToStringSize(aftCurrency, 0), 21);
  EXPECT_EQ(GetCastToStringSize(aftWideMemo, 0), 4096);
  EXPECT_EQ(GetCastToStringSize(aftAutoIncCardinal, 0), 10);
  // aftUnknown is not listed in the switch and so reaches its default branch, which throws.
  EXPECT_THROW(GetCastToStringSize(aftUnknown, 0), EABSException);
}

}  // namespace
