/*
 * Pins down the wide-string functions, the zero-terminated buffer helpers and the upper-casing
 * wrappers with small literal cases. The wrappers are run with the platform flag on and then off,
 * to cover both of their paths.
 */
#include "unicode/wide_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "unicode/tnt_windows.h"
#include "unicode/wide_buffer.h"

using namespace std::string_literals;

namespace {

// Runs a block with the ANSI fallbacks of the wrappers.
struct AnsiPlatform {
  // The destructor restores true, not the earlier value, so guards must not be nested; it runs on
  // an early exit from the test as well.
  AnsiPlatform() { IsUnicodePlatform = false; }
  ~AnsiPlatform() { IsUnicodePlatform = true; }
};

}  // namespace

TEST(WideBuffer, ZeroTerminatedOperations) {
  const char16_t text[] = u"abcabc";
  EXPECT_EQ(WStrLen(text), 6u);
  EXPECT_EQ(WStrEnd(text), text + 6);
  EXPECT_EQ(WStrScan(text, u'c'), text + 2);
  EXPECT_EQ(WStrScan(text, u'x'), nullptr);
  EXPECT_EQ(WStrScan(text, 0), text + 6);
  // Filled with x so a missing terminator would show in the copied text.
  char16_t copy[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(std::u16string(WStrLCopy(copy, text, 4)), u"abca");
  EXPECT_EQ(std::u16string(WStrLCopy(copy, u"ab", 4)), u"ab");
  char16_t moved[] = u"123456";
  // The ranges overlap; a plain forward copy would repeat the 1 and give 111156.
  WStrMove(moved + 1, moved, 3);
  EXPECT_EQ(std::u16string(moved), u"112356");

  char16_t* dup = WStrNew(u"\u0159ez");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(std::u16string(dup), u"\u0159ez");
  uint32_t prefix = 0;
  // The four bytes before the text hold the size of the block in bytes: 12 here.
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(dup) - 4, 4);
  EXPECT_EQ(prefix, 4u * 2 + 4);  // three characters and the zero, plus the prefix
  WStrDispose(dup);
  EXPECT_EQ(WStrNew(static_cast<const char16_t*>(nullptr)), nullptr);

  char16_t swapped[] = u"\u0102\u4100";
  // Each character swaps its two bytes: 4100 becomes 0041.
  SwapWideByteOrder(swapped);
  EXPECT_EQ(std::u16string(swapped), u"\u0201\u0041");
}

TEST(WideStrings, SearchAndFileNames) {
  // The match begins behind "v ", at 0-based index 2, and differs from the pattern in case.
  EXPECT_EQ(WideTextPos(u"\u010Cesk", u"v \u010Desk\u00E9m"), 3);
  EXPECT_EQ(WideTextPos(u"x", u"abc"), 0);
  EXPECT_EQ(WideTextPos(u"", u"abc"), 0);
  EXPECT_EQ(WideLastDelimiter(u".\\", u"a.b\\c.d"), 6);
  EXPECT_EQ(WideLastDelimiter(u"/", u"abc"), 0);
  EXPECT_EQ(WideExtractFileName(u"C:\\data\\z\u00E1pas.abs"), u"z\u00E1pas.abs");
  EXPECT_EQ(WideExtractFileName(u"C:texty.abs"), u"texty.abs");
  EXPECT_EQ(WideExtractFileName(u"/opt/velto/velto1.exe"), u"velto1.exe");
  EXPECT_EQ(Tnt_WideUpperCase(u"p\u0159\u00EDli\u0161 \u03B1"), u"P\u0158\u00CDLI\u0160 \u0391");
}

TEST(WideStrings, RichTextHeader) {
  EXPECT_TRUE(IsRichText(u"{\\rtf1\\ansi"));
  EXPECT_TRUE(IsRichText(u"{\\RTF1"));
  EXPECT_TRUE(IsRichText(u"{urtf1"));
  EXPECT_FALSE(IsRichText(u" {\\rtf1"));
  EXPECT_FALSE(IsRichText(u"{\\rt"));
  EXPECT_FALSE(IsRichText(u""));
}

TEST(WideStrings, LineBreaksBecomeOneBreakOfTheStyle) {
  // Four breaks: CR LF, CR, LF and U+2028; the last two are adjacent and must stay two.
  const std::u16string text = u"a\r\nb\rc\n\u2028"s;
  struct Case {
    TTntTextLineBreakStyle style;
    std::u16string out;
  };
  for (const Case& c : {Case{tlbsCRLF, u"a\r\nb\r\nc\r\n\r\n"}, Case{tlbsLF, u"a\nb\nc\n\n"},
                        Case{tlbsCR, u"a\rb\rc\r\r"}}) {
    EXPECT_EQ(AdjustWideLineBreaks(text, c.style), c.out);
    EXPECT_EQ(AdjustWideLineBreaksLength(text, c.style), c.out.size());
  }
  // LF CR is two breaks; U+2029 is none.
  EXPECT_EQ(AdjustWideLineBreaks(u"a\n\rb\u2029", tlbsCRLF), u"a\r\n\r\nb\u2029");
  EXPECT_EQ(AdjustWideLineBreaks(u"", tlbsCRLF), u"");
}

TEST(TntWindows, CharUpperOnBothPlatforms) {
  EXPECT_EQ(Tnt_CharUpperW(u'\u0159'), u'\u0158');
  EXPECT_EQ(Tnt_CharUpperW(u'\u0101'), u'\u0100');
  EXPECT_EQ(Tnt_CharUpperW(u'\u03B1'), u'\u0391');
  // From here to the end of the test the wrappers take the ANSI path.
  AnsiPlatform ansi;
  // Upper-cased through the ANSI code page when the character is in it...
  EXPECT_EQ(Tnt_CharUpperW(u'\u0159'), u'\u0158');
  // ...left alone otherwise (a best-fit "a" must not replace "a macron").
  EXPECT_EQ(Tnt_CharUpperW(u'\u0101'), u'\u0101');
  EXPECT_EQ(Tnt_CharUpperW(u'\u03B1'), u'\u03B1');
  char16_t buf[] = u"\u0161\u0101x";
  // A count of 2 leaves the x alone though it follows directly.
  EXPECT_EQ(Tnt_CharUpperBuffW(buf, 2), 2u);
  EXPECT_EQ(std::u16string(buf), u"\u0160\u0101x");
}
