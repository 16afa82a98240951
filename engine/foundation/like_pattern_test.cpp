#include "engine/foundation/like_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct LikeCase {
  const char* value;
  const char* pattern;
  bool caseInsensitive;
  bool expected;
};

// Texts in Windows-1250: \xC8 "Č", \xE8 "č", \x8A "Š", \x9A "š", \xED "í".
const LikeCase kCases[] = {
    {"abc", "a%", false, true},
    {"abc", "%c", false, true},
    {"abc", "a_c", false, true},
    {"abc", "%", false, true},
    {"abc", "abc%", false, true},
    {"abc", "abc", false, true},
    {"abc", "ab", false, false},  // pattern used up, value left
    {"abc", "abcd", false, false},
    {"abc", "_", false, false},
    {"abc", "___", false, true},
    {"", "%", false, true},
    {"", "%%", false, false},  // only exactly "%" matches an exhausted value
    {"", "", false, true},
    {"", "_", false, false},
    {"a", "a%%", false, false},
    {"ab", "a%%", false, true},
    {"abc", "%%", false, true},
    {"abc", "%%%", false, true},
    {"abc", "a%%%c", false, true},
    {"abc", "%%%%d", false, false},
    {"ab", "a%b", false, true},
    {"axxb", "a%b", false, true},
    {"axxbc", "a%b", false, false},
    {"a", "a%b", false, false},
    {"a", "a_", false, false},
    {"abcabc", "%bc%bc", false, true},
    {"abcab", "%bc%bc", false, false},
    {"abc", "ABC", false, false},
    {"abc", "ABC", true, true},
    {"aBc", "A%C", true, true},
    {"\xC8" "e\x9Atina", "\xE8" "E\x8ATINA", true, true},
    {"\xC8" "e\x9Atina", "\xE8" "E\x8ATINA", false, false},
    {"\xE8", "c", true, false},  // a diacritic is never ignored
    {"\xE8" "a", "_a", false, true},
    {"\xED" "%", "\xED" "%%", false, true},  // "%" in the value is an ordinary character
};

TEST(MatchLikePattern, CaseTable) {
  for (const LikeCase& c : kCases)
    EXPECT_EQ(MatchLikePattern(c.value, c.pattern, c.caseInsensitive), c.expected)
        << "'" << c.value << "' LIKE '" << c.pattern << "' ci=" << c.caseInsensitive;
}

TEST(MatchLikePattern, WideFormFollowsTheSameRules) {
  for (const LikeCase& c : kCases) {
    // The ASCII cases carry over to UTF-16 unchanged.
    std::string v = c.value, p = c.pattern;
    bool ascii = true;
    for (char ch : v + p) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (!ascii) continue;
    std::u16string wv(v.begin(), v.end()), wp(p.begin(), p.end());
    EXPECT_EQ(MatchLikePatternWide(wv.c_str(), wp.c_str(), c.caseInsensitive), c.expected)
        << "'" << v << "' LIKE '" << p << "'";
  }
  EXPECT_TRUE(MatchLikePatternWide(u"\u017Dlu\u0165ou\u010Dk\u00FD", u"\u017E%\u00DD", true));
  EXPECT_FALSE(MatchLikePatternWide(u"\u017Dlu\u0165ou\u010Dk\u00FD", u"\u017E%\u00DD", false));
  EXPECT_TRUE(MatchLikePatternWide(u"\u65E5\u672C", u"\u65E5_", false));
}

TEST(MatchLikePattern, ManyPercentSignsStayTractable) {
  // Backtracking without memory would try about C(400, 40) ways here.
  std::string value(400, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "%a";
  pattern += "%b";
  EXPECT_FALSE(MatchLikePattern(value.c_str(), pattern.c_str(), false));
  value.back() = 'b';
  EXPECT_TRUE(MatchLikePattern(value.c_str(), pattern.c_str(), false));
}

// The matching rules walked literally, with no memory of failed states:
// exponential, but a faithful reference for short texts.
bool LiteralMatch(const char* v, const char* p) {
  if (p[0] == '%' && p[1] == 0) return true;
  if (*v == 0) return *p == 0;
  if (*p == '%') {
    for (const char* s = v; *s; ++s)
      if (LiteralMatch(s, p + 1)) return true;
    return false;
  }
  if (*p != '_' && *p != *v) return false;
  return LiteralMatch(v + 1, p + 1);
}

TEST(MatchLikePattern, AgreesWithTheLiteralRulesOnRandomTexts) {
  std::mt19937 rng(42);
  const char valueChars[] = "ab%";
  const char patternChars[] = "ab%%_";
  for (int n = 0; n < 20000; ++n) {
    std::string v, p;
    for (int i = rng() % 7; i > 0; --i) v += valueChars[rng() % 3];
    for (int i = rng() % 7; i > 0; --i) p += patternChars[rng() % 5];
    ASSERT_EQ(MatchLikePattern(v.c_str(), p.c_str(), false), LiteralMatch(v.c_str(), p.c_str()))
        << "'" << v << "' LIKE '" << p << "'";
  }
}

}  // namespace
