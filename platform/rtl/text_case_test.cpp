/*
 * Checks case mapping and character classification for the 1250 code page and for UTF-16 text. The
 * byte functions are compared with a table of lower/upper pairs, and the wide upper-case function
 * is then compared with the byte one through Cp1250ToWideChar, so the table anchors both. String,
 * buffer and CT_CTYPE1 results are checked on picked values, and the class bits are also held
 * against the byte mapping. The tests share only the constant table and need no order.
 */
#include "platform/rtl/text_case.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/rtl/code_page.h"

namespace {

// python3: every 1250 byte whose str.upper() is one 1250 character that
// lower-cases back to it, as (lower, upper).
const std::map<int, int> kPythonCasePairs = {
    {0x61, 0x41}, {0x62, 0x42}, {0x63, 0x43}, {0x64, 0x44}, {0x65, 0x45}, {0x66, 0x46}, {0x67, 0x47},
    {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x4A}, {0x6B, 0x4B}, {0x6C, 0x4C}, {0x6D, 0x4D}, {0x6E, 0x4E},
    {0x6F, 0x4F}, {0x70, 0x50}, {0x71, 0x51}, {0x72, 0x52}, {0x73, 0x53}, {0x74, 0x54}, {0x75, 0x55},
    {0x76, 0x56}, {0x77, 0x57}, {0x78, 0x58}, {0x79, 0x59}, {0x7A, 0x5A}, {0x9A, 0x8A}, {0x9C, 0x8C},
    {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xB3, 0xA3}, {0xB9, 0xA5}, {0xBA, 0xAA}, {0xBE, 0xBC},
    {0xBF, 0xAF}, {0xE0, 0xC0}, {0xE1, 0xC1}, {0xE2, 0xC2}, {0xE3, 0xC3}, {0xE4, 0xC4}, {0xE5, 0xC5},
    {0xE6, 0xC6}, {0xE7, 0xC7}, {0xE8, 0xC8}, {0xE9, 0xC9}, {0xEA, 0xCA}, {0xEB, 0xCB}, {0xEC, 0xCC},
    {0xED, 0xCD}, {0xEE, 0xCE}, {0xEF, 0xCF}, {0xF0, 0xD0}, {0xF1, 0xD1}, {0xF2, 0xD2}, {0xF3, 0xD3},
    {0xF4, 0xD4}, {0xF5, 0xD5}, {0xF6, 0xD6}, {0xF8, 0xD8}, {0xF9, 0xD9}, {0xFA, 0xDA}, {0xFB, 0xDB},
    {0xFC, 0xDC}, {0xFD, 0xDD}, {0xFE, 0xDE}};

TEST(TextCase, AnsiCaseMatchesPythonForEveryByte) {
  std::map<int, int> upperToLower;
  // Each upper-case byte occurs once in the table, so turning it round loses no pair.
  for (auto [lo, up] : kPythonCasePairs) upperToLower[up] = lo;
  for (int b = 0; b < 256; ++b) {
    auto u = kPythonCasePairs.find(b);
    auto l = upperToLower.find(b);
    // A byte without a pair must map to itself: 0xE8 becomes 0xC8, but 0xDF has no entry and must
    // come back as 0xDF.
    EXPECT_EQ(rtl::AnsiCharUpper(static_cast<uint8_t>(b)), u == kPythonCasePairs.end() ? b : u->second) << b;
    EXPECT_EQ(rtl::AnsiCharLower(static_cast<uint8_t>(b)), l == upperToLower.end() ? b : l->second) << b;
  }
}

TEST(TextCase, StringFunctions) {
  // "Příliš žluťoučký kůň" / "PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ" in 1250, with ß and µ that keep their form.
  std::string lower = "p\xF8\xEDli\x9A \x9Elu\x9Do\xE8k\xFD k\xF9\xF2 \xDF\xB5";
  std::string upper = "P\xD8\xCDLI\x8A \x8ELU\x8DO\xC8K\xDD K\xD9\xD2 \xDF\xB5";
  EXPECT_EQ(AnsiUpperCase(lower), upper);
  EXPECT_EQ(AnsiLowerCase(upper), lower);
  // Unlike AnsiUpperCase, only the ASCII letters change here; 0xF8 and the other high bytes stay
  // lower case.
  EXPECT_EQ(UpperCase(lower), "P\xF8\xEDLI\x9A \x9ELU\x9DO\xE8K\xFD K\xF9\xF2 \xDF\xB5");
  EXPECT_EQ(LowerCase("ABC \xC8"), "abc \xC8");

  // The literal is split because a hex escape swallows every hex digit after it, and b is one.
  std::string buf = "a\xE8" "b";
  // Only two of the three bytes are handed over, so the last b must keep its case.
  EXPECT_EQ(CharUpperBuffA(buf.data(), 2), 2u);
  EXPECT_EQ(buf, "A\xC8" "b");
  EXPECT_EQ(CharLowerBuffA(buf.data(), 3), 3u);
  EXPECT_EQ(buf, "a\xE8" "b");
  EXPECT_EQ(CharUpperBuffA(nullptr, 0), 0u);
}

TEST(TextCase, WideCaseAgreesWithAnsiAndCoversGreekAndCyrillic) {
  for (int b = 0; b < 256; ++b) {
    char16_t c = rtl::Cp1250ToWideChar(static_cast<uint8_t>(b));
    EXPECT_EQ(rtl::WideCharUpper(c), rtl::Cp1250ToWideChar(rtl::AnsiCharUpper(static_cast<uint8_t>(b))));
  }
  // U+03C2 stays as it is: its capital U+03A3 lower-cases to U+03C3, so the pair would not come
  // back.
  EXPECT_EQ(WideUpperCase(u"\u00E0\u00FF\u03B1\u03C2\u0436\u0451"), u"\u00C0\u0178\u0391\u03C2\u0416\u0401");
  EXPECT_EQ(WideLowerCase(u"\u0130I\u00C0\u0416\u0401"), u"\u0130i\u00E0\u0436\u0451");
}

TEST(TextCase, CaseMappingsAreInvolutionsOnPairs) {
  // The counter is an int because a char16_t would wrap to 0 after 0xFFFF and the loop would not
  // end.
  for (int c = 0; c < 0x10000; ++c) {
    char16_t w = static_cast<char16_t>(c);
    char16_t u = rtl::WideCharUpper(w), l = rtl::WideCharLower(w);
    if (u != w) {
      EXPECT_EQ(rtl::WideCharLower(u), w) << std::hex << c;
    }
    if (l != w) {
      EXPECT_EQ(rtl::WideCharUpper(l), w) << std::hex << c;
    }
  }
}

TEST(TextCase, CharacterClasses) {
  std::string all;
  // Starts at 1 because a zero byte would end the string that is passed with length -1; byte b
  // therefore sits at index b - 1.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  Word types[256] = {};
  ASSERT_TRUE(GetStringTypeExA(1024, CT_CTYPE1, all.c_str(), -1, types));
  auto type = [&](int b) { return types[b - 1]; };
  EXPECT_EQ(type('A'), C1_DEFINED | C1_ALPHA | C1_UPPER | C1_XDIGIT);
  EXPECT_EQ(type('g'), C1_DEFINED | C1_ALPHA | C1_LOWER);
  EXPECT_EQ(type('7'), C1_DEFINED | C1_DIGIT | C1_XDIGIT);
  EXPECT_EQ(type(' '), C1_DEFINED | C1_SPACE | C1_BLANK);
  EXPECT_EQ(type('\t'), C1_DEFINED | C1_CNTRL | C1_SPACE | C1_BLANK);
  EXPECT_EQ(type('\n'), C1_DEFINED | C1_CNTRL | C1_SPACE);
  EXPECT_EQ(type(0xA0), C1_DEFINED | C1_SPACE | C1_BLANK);
  EXPECT_EQ(type(0x81), C1_DEFINED | C1_CNTRL);
  EXPECT_EQ(type(0x8A), C1_DEFINED | C1_ALPHA | C1_UPPER);  // Š
  EXPECT_EQ(type(0xDF), C1_DEFINED | C1_ALPHA | C1_LOWER);  // ß
  EXPECT_EQ(type('!'), C1_DEFINED | C1_PUNCT);
  EXPECT_EQ(type(0x80), C1_DEFINED | C1_PUNCT);  // €
  EXPECT_EQ(type(0xD7), C1_DEFINED | C1_PUNCT);  // ×
  // Upper/lower bits agree with the case maps.
  for (int b = 1; b < 256; ++b) {
    // Checked in one direction only: 0xDF carries C1_LOWER although it has no upper-case partner.
    if (rtl::AnsiCharLower(static_cast<uint8_t>(b)) != b) {
      EXPECT_TRUE(type(b) & C1_UPPER) << b;
    }
    if (rtl::AnsiCharUpper(static_cast<uint8_t>(b)) != b) {
      EXPECT_TRUE(type(b) & C1_LOWER) << b;
    }
  }

  Word one = 0;
  EXPECT_FALSE(GetStringTypeExA(1024, 2, "a", 1, &one));            // CT_CTYPE2 is not served
  EXPECT_FALSE(GetStringTypeExA(0x10407, CT_CTYPE1, "a", 1, &one));  // another sort order
  EXPECT_TRUE(GetStringTypeExA(0x405, CT_CTYPE1, "a", 1, &one));     // Czech
  EXPECT_EQ(one, C1_DEFINED | C1_ALPHA | C1_LOWER | C1_XDIGIT);
}

}  // namespace
