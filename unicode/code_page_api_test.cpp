#include "unicode/code_page_api.h"

#include <gtest/gtest.h>

#include <string>

#include "unicode/wide_strings.h"

TEST(CodePageApi, LengthsAndBuffersFollowTheWindowsRules) {
  // -1 counts the terminator; size 0 asks for the length.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\x9A", -1, nullptr, 0), 4);
  char16_t wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(1250, 0, "ab\x9A", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"ab\u0161");
  // A short buffer fails and says why.
  EXPECT_EQ(MultiByteToWideChar(1250, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Empty input and unknown code pages are errors, not empty text.
  EXPECT_EQ(MultiByteToWideChar(1250, 0, "abc", 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(850, 0, "abc", 3, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u010D", -1, out, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(out), "\xC4\x8D");
}

TEST(CodePageApi, BestFitAndDefaultCharacter) {
  struct Case {
    std::u16string in;
    DWORD flags;
    std::string out;
    bool usedDefault;
  };
  const Case cases[] = {
      {u"\u010D\u0160", 0, "\xE8\x8A", false},       // in the code page
      {u"\u0101\u0108\u0113", 0, "aCe", false},       // best fit: base letters
      {u"\u0101", WC_NO_BEST_FIT_CHARS, "?", true},   // best fit off
      {u"\u20AC\u263A", 0, "\x80?", true},            // no form at all
      {u"x\U0001F600y", 0, "x?y", true},              // a pair is one character
      {u"\u00DF\u00E6", 0, "\xDF?", true},            // sharp s is 1250; ae has no base letter
  };
  for (const Case& c : cases) {
    char out[16] = {};
    BOOL used = 7;
    const int n = WideCharToMultiByte(1250, c.flags, c.in.data(), static_cast<int>(c.in.size()), out,
                                      sizeof out, nullptr, &used);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.out);
    EXPECT_EQ(used != 0, c.usedDefault);
  }
  char out[4] = {};
  EXPECT_EQ(WideCharToMultiByte(1250, 0, u"\u263A", 1, out, 4, "#", nullptr), 1);
  EXPECT_EQ(out[0], '#');
  EXPECT_TRUE(IsWideCharMappableToAnsi(u'\u0159'));
  EXPECT_FALSE(IsWideCharMappableToAnsi(u'\u263A'));
}

TEST(CodePageApi, StrictUtf8RefusesIllFormedInput) {
  char16_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3", 2, wide, 8), 2);
  EXPECT_EQ(wide[1], 0xFFFD);
}
