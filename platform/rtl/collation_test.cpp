#include "platform/rtl/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int Cmp(const std::string& a, const std::string& b, bool ignoreCase = false) {
  int r = CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0), a.data(),
                         static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
  EXPECT_NE(r, 0);
  return r - CSTR_EQUAL;
}

int Compare(const std::string& a, const std::string& b, bool ignoreCase) {
  return ignoreCase ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
}

// Czech words and letters in 1250, each list in ascending order.
TEST(Collation, CzechOrder) {
  const std::vector<std::vector<std::string>> chains = {
      {"c", "\xE8", "d"},                  // c < č < d
      {"h", "ch", "i"},                    // h < ch < i
      {"a", "\xE1", "b"},                  // a < á < b
      {"r", "\xF8", "s"},                  // r < ř < s
      {"s", "\x9A", "t"},                  // s < š < t
      {"z", "\x9E"},                       // z < ž
      {"e", "\xE9", "\xEC", "f"},          // e < é < ě < f
      {"u", "\xFA", "\xF9", "v"},          // u < ú < ů < v
      {"a", "A", "\xE1", "\xC1", "b"},     // case after diacritic
      {"ab", "Ab", "ac"},                  // case decides only after the letters
      {"hz", "ch", "cha", "chyba", "i"},   // ch is one letter after h
      {"cz", "cha"},                       // ... so "cz" comes before "cha"
      {"ch", "Ch", "CH"},
      {" ", "!", "-", ".", "0", "9", "a"}, // punctuation, digits, letters
      {"\x80", "0"},                       // symbols of the upper half before digits too
      {"", "a", "aa", "ab"},               // a prefix first
      {"10", "2"},                         // digits are characters, not numbers
      {"\xF8\xEDzek", "Ryba", "s"},        // base letters first: řízek < Ryba < s
      {"\xE8" "b", "cz"},                  // ... and čb < cz
  };
  for (const auto& chain : chains)
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      EXPECT_LT(Cmp(chain[i], chain[i + 1]), 0) << AnsiToUtf8(chain[i]) << " < " << AnsiToUtf8(chain[i + 1]);
      EXPECT_GT(Cmp(chain[i + 1], chain[i]), 0) << AnsiToUtf8(chain[i + 1]) << " > " << AnsiToUtf8(chain[i]);
    }
}

TEST(Collation, IgnoreCase) {
  EXPECT_EQ(Cmp("abc", "ABC", true), 0);
  EXPECT_EQ(Cmp("\x9Elu\x9Dou\xE8k\xFD", "\x8ELU\x8DOU\xC8K\xDD", true), 0);  // žluťoučký
  EXPECT_EQ(Cmp("cHyba", "CHYBA", true), 0);
  EXPECT_LT(Cmp("a", "\xC1", true), 0);  // a < Á: the diacritic still counts
  EXPECT_NE(Cmp("\xDF", "ss", true), 0);  // ß has no upper case of its own
  EXPECT_LT(Cmp("abc", "ABC"), 0);
}

TEST(Collation, LengthsAndFailures) {
  const Cardinal f = SORT_STRINGSORT;
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f, "abcX", 3, "abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f, "abcX", -1, "abcY", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f, "abc", -1, "ab", 2), CSTR_GREATER_THAN);
  // An explicit length never reads past a terminator.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f, "ab\0x", 4, "ab", 10), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f, "", 0, "", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(0x405, f | NORM_IGNORECASE, "A", 1, "a", 1), CSTR_EQUAL);  // Czech LCID
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0, "a", 1, "b", 1), CSTR_LESS_THAN);

  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f | 2, "a", 1, "b", 1), 0);   // unknown flag
  EXPECT_EQ(CompareStringA(0x10407, f, "a", 1, "b", 1), 0);                  // another sort order
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, f, nullptr, 0, "b", 1), 0);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, f, u"a", 1, nullptr, 0), 0);

  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, f, u"\u010D", -1, u"d", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, f | NORM_IGNORECASE, u"\u0416", -1, u"\u0436", -1), CSTR_EQUAL);
}

TEST(Collation, WideOrderBeyondTheCodePage) {
  // Latin letters 1250 lacks sort with their base letter; other scripts last.
  EXPECT_LT(WideCompareStr(u"a", u"\u00E0"), 0);        // a < à
  EXPECT_LT(WideCompareStr(u"\u00E0", u"b"), 0);        // à < b
  EXPECT_LT(WideCompareStr(u"\u017E", u"\u0430"), 0);   // ž < Cyrillic a
  EXPECT_LT(WideCompareStr(u"\u0430", u"\u0410"), 0);   // lower before upper
  EXPECT_LT(WideCompareStr(u"\u0410", u"\u0431"), 0);
  EXPECT_EQ(WideCompareText(u"\u00C0b", u"\u00E0B"), 0);
}

TEST(Collation, HelpersAgreeWithCompareString) {
  EXPECT_LT(AnsiCompareStr("h", "ch"), 0);
  EXPECT_EQ(AnsiCompareText("CH", "ch"), 0);
  EXPECT_GT(AnsiCompareStr("A", "a"), 0);
  EXPECT_TRUE(AnsiSameText("\x8A", "\x9A"));
  EXPECT_LT(AnsiCompareStr(std::string("a\0b", 3), std::string("a\0c", 3)), 0);  // zero is a character
  EXPECT_LT(CompareStr("B", "a"), 0);  // ordinal
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_NE(CompareText("\xC8", "\xE8"), 0);  // ASCII folding only
  EXPECT_LT(CompareText("a", "\xE8"), 0);
  EXPECT_TRUE(SameText("Memory", "MEMORY"));
  EXPECT_EQ(WideCompareOrdinalText(u"Abc", u"aBC"), 0);
  EXPECT_LT(WideCompareOrdinal(u"Z", u"a"), 0);
}

// Random strings over an alphabet that exercises every level: letters with
// and without marks in both cases, "c"/"h" for the contraction, digits,
// symbols, a zero byte and bytes of the C1 range.
std::vector<std::string> RandomStrings(size_t count, uint32_t seed) {
  const std::string alphabet = std::string("aAbcChHiz\xE1\xC1\xE8\xC8\xF8\xD8\xDF\xB5\x8A\x9A" "09 -.\x80\x81", 27) +
                               std::string(1, '\0') + "\xFF\xA0";
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    std::string s(rng() % 6, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    out.push_back(s);
  }
  return out;
}

TEST(Collation, TotalOrderConsistentWithEquality) {
  auto strings = RandomStrings(1500, 7);
  for (bool ic : {false, true})
    for (size_t i = 0; i < strings.size(); ++i)
      for (size_t j = 0; j < 40; ++j) {
        const std::string& a = strings[i];
        const std::string& b = strings[(i * 31 + j * 17) % strings.size()];
        int ab = Compare(a, b, ic), ba = Compare(b, a, ic);
        ASSERT_EQ(Sign(ab), -Sign(ba)) << "antisymmetry";
        bool same = ic ? AnsiLowerCase(a) == AnsiLowerCase(b) : a == b;
        ASSERT_EQ(ab == 0, same) << "equal only when identical: " << testing::PrintToString(a) << " "
                                 << testing::PrintToString(b) << " ic=" << ic;
        if (ic) {
          ASSERT_EQ(AnsiSameText(a, b), ab == 0);
          // The ordinal pair: SameText is CompareText's equality, lengths apart or not.
          ASSERT_EQ(SameText(a, b), CompareText(a, b) == 0);
          ASSERT_EQ(SameText(a, b), SameText(b, a));
          // Names kept by their key are found by any text SameText takes.
          ASSERT_EQ(SameText(a, b), SameTextKey(a) == SameTextKey(b));
        }
        // Ignoring case only merges; it never reverses an order.
        if (ic && ab != 0) {
          ASSERT_EQ(Sign(ab), Sign(Compare(a, b, false)));
        }
        // CompareStringA agrees where the strings hold no zero byte.
        if (a.find('\0') == std::string::npos && b.find('\0') == std::string::npos) {
          ASSERT_EQ(Sign(ab), Cmp(a, b, ic));
        }
        // The wide comparison orders the same strings the same way.
        ASSERT_EQ(Sign(ab), Sign(ic ? WideCompareText(AnsiToWide(a), AnsiToWide(b))
                                    : WideCompareStr(AnsiToWide(a), AnsiToWide(b))));
      }
}

TEST(Collation, Transitive) {
  auto strings = RandomStrings(60, 11);
  for (bool ic : {false, true})
    for (const auto& a : strings)
      for (const auto& b : strings)
        for (const auto& c : strings) {
          int ab = Compare(a, b, ic), bc = Compare(b, c, ic);
          if (ab <= 0 && bc <= 0) {
            ASSERT_LE(Compare(a, c, ic), 0);
          }
          if (ab == 0 && bc == 0) {
            ASSERT_EQ(Compare(a, c, ic), 0);
          }
        }
  // A sorted list of many strings is in order pair by pair.
  auto many = RandomStrings(400, 13);
  std::stable_sort(many.begin(), many.end(), [](const std::string& x, const std::string& y) {
    return AnsiCompareStr(x, y) < 0;
  });
  for (size_t i = 0; i < many.size(); ++i)
    for (size_t j = i + 1; j < many.size(); ++j) ASSERT_LE(AnsiCompareStr(many[i], many[j]), 0);
}

TEST(Collation, EveryByteHasItsOwnPlace) {
  // Single characters: a strict order over all 256 bytes, and ignoring case
  // merges exactly the case pairs.
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      ASSERT_EQ(AnsiCompareStr(a, b) == 0, x == y);
      ASSERT_EQ(AnsiCompareText(a, b) == 0, rtl::AnsiCharLower(static_cast<uint8_t>(x)) ==
                                                  rtl::AnsiCharLower(static_cast<uint8_t>(y)));
    }
}

}  // namespace
