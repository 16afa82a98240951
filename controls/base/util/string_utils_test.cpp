/*
 * Pins down the string helpers by exact results: replacing, case mapping, searching, cutting,
 * splitting and joining. The cases share no state, so they can run in any order. Most expectations
 * sit at the edges, such as empty arguments, positions outside the text and separators at either
 * end. Bytes above 127 are written as escapes, so the results don't depend on the encoding of the
 * source.
 */
#include "controls/base/util/string_utils.h"

#include <gtest/gtest.h>

#include "platform/rtl/text_case.h"

namespace {

// Takes the text by value because ReplaceString edits its argument in place; the copy lets a case
// pass a literal and compare the result in one expression.
std::string Replaced(std::string s, std::string_view search, std::string_view replace, TReplaceFlags flags) {
  ReplaceString(s, search, replace, flags);
  return s;
}

TEST(StringUtils, ReplaceString) {
  const TReplaceFlags both{rfReplaceAll, rfIgnoreCase};
  EXPECT_EQ(Replaced("aXbXc", "x", "--", both), "a--b--c");
  EXPECT_EQ(Replaced("aXbXc", "x", "--", {rfReplaceAll}), "aXbXc");
  EXPECT_EQ(Replaced("aXbXc", "X", "--", {}), "a--bXc");
  // The result is not scanned again: two matches give "aa", where a rescan would shrink it to "a".
  EXPECT_EQ(Replaced("aaaa", "aa", "a", {rfReplaceAll}), "aa");  // matches do not overlap
  EXPECT_EQ(Replaced("abc", "abc", "", {rfReplaceAll}), "");
  EXPECT_EQ(Replaced("ab", "abc", "x", both), "ab");
  // Longer replacements than the text itself.
  EXPECT_EQ(Replaced("x.x.x", ".", "<--->", {rfReplaceAll}), "x<--->x<--->x");
  // Czech letters fold through the 1250 case tables.
  EXPECT_EQ(Replaced("\x8e" "LU\x8dOU\xc8K\xdd", "\x9dou\xe8", "-", both), "\x8e" "LU-K\xdd");
  // An empty search: an error for a text, the replacement for nothing.
  EXPECT_EQ(Replaced("", "", "new", {}), "new");
  try {
    Replaced("text", "", "x", {});
    // Reached only when nothing was thrown; without it a missing exception would pass unnoticed.
    ADD_FAILURE();
  } catch (const EJclError& e) {
    EXPECT_EQ(e.Message, "Search string cannot be blank");
  }
}

TEST(StringUtils, CaseTablesUseTheLocale) {
  EXPECT_EQ(CharUpperMap('\xe8'), '\xc8');  // c caron
  EXPECT_EQ(CharLowerMap('\x8a'), '\x9a');  // S caron
  EXPECT_EQ(CharToggleCaseMap('\x9e'), '\x8e');
  EXPECT_EQ(CharToggleCaseMap('Q'), 'q');
  EXPECT_EQ(CharToggleCaseMap('7'), '7');
  EXPECT_TRUE(CharTypeMap('\xe1') & C1_LOWER);
  EXPECT_TRUE(CharTypeMap('5') & C1_DIGIT);
}

TEST(StringUtils, FindTextFrom) {
  struct Case {
    const char* sub;
    const char* s;
    Integer index, expected;
  };
  // Positions count from 1 and 0 means no match. Searching "abcABC" for "bc" from 3 skips the
  // match at 2 and finds the one at 5, ignoring case.
  const Case cases[] = {
      {"bc", "abcABC", 1, 2}, {"bc", "abcABC", 3, 5}, {"BC", "abcABC", 1, 2}, {"\xe8" "a", "x\xc8" "A", 1, 2},
      {"bC", "abcABC", 6, 0}, {"", "abc", 1, 0},      {"a", "", 1, 0},         {"a", "abc", 0, 0},
      {"abcd", "abc", 1, 0},  {"c", "abc", 4, 0},     {"c", "abc", 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(FindTextFrom(c.sub, c.s, c.index), c.expected) << c.sub << " in " << c.s;
}

TEST(StringUtils, SmallRoutines) {
  EXPECT_EQ(StringLength("abc\0def"), 3u);
  EXPECT_EQ(StringLength(nullptr), 0u);
  // The explicit length keeps the zero byte and the "cd" behind it; a plain literal would already
  // end at "ab".
  std::string s("ab\0cd", 5);
  CutAtZero(s);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(CountChar("a,b,,c", ','), 3);
  EXPECT_EQ(LeftPart("abcdef", 3), "abc");
  EXPECT_EQ(LeftPart("abc", 10), "abc");
  EXPECT_EQ(LeftPart("abc", -1), "");
  EXPECT_EQ(RestFrom("abcdef", 3), "cdef");
  EXPECT_EQ(RestFrom("abc", 0), "abc");
  EXPECT_EQ(RestFrom("abc", 4), "");
}

TEST(StringUtils, SplitAndJoin) {
  TStringList list;
  SplitToStrings(",a,,b,", ",", list, false);
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
  // Keeping empty parts gives "", "a", "" and "b": the separator at the end adds no fifth part.
  SplitToStrings(",a,,b,", ",", list, true);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), "\r\na\r\n\r\nb\r\n");
  SplitToStrings("a::b", "::", list, false);
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
  SplitToStrings("a,b", "", list, false);
  EXPECT_EQ(list.Text(), "a,b\r\n");
  SplitToStrings("", ",", list, true);
  EXPECT_EQ(list.Count(), 0);

  list.SetText("a\r\n\r\nb\r\n\r\n");
  EXPECT_EQ(JoinStrings(list, ", ", false), "a, b");
  EXPECT_EQ(JoinStrings(list, ", ", true), "a, , b, ");
  list.Clear();
  EXPECT_EQ(JoinStrings(list, ", ", true), "");
}

}  // namespace
