/*
 * Checks the UTF-7 conversion against a table that holds this layer's form and Python's, then with
 * broken input, then with a round trip of the 16-bit units from 1 to FFFF. The last test covers
 * the conversions that choose their encoding by code page number, with UTF-7 as 65000.
 */
#include "unicode/utf7.h"

#include <gtest/gtest.h>

#include <string>

#include "unicode/code_page_text.h"
#include "unicode/tnt_exceptions.h"

using namespace std::string_literals;

namespace {

// Python3 is the oracle: Python[i] = Text[i].encode('utf-7'). Python closes
// every shifted run with "-" at the end of the text, which this layer does
// not (Ours), so both forms must decode to the text.
struct Utf7Case {
  std::u16string Text;
  std::string Ours;
  std::string Python;
};

// The s suffix keeps the zero character inside its text, which would otherwise end there. Three
// times U+00E9 makes 48 bits, exactly eight base64 characters, so that case needs no padding.
const Utf7Case kCases[] = {
    {u""s, "", ""},
    {u"A"s, "A", "A"},
    {u"A+B"s, "A+-B", "A+-B"},
    {u"+"s, "+-", "+-"},
    {u"++"s, "+-+-", "+-+-"},
    {u"-"s, "-", "-"},
    {u"+-"s, "+--", "+--"},
    {u"Hi Mom -\u263A-!"s, "Hi Mom -+Jjo--!", "Hi Mom -+Jjo--!"},
    {u"\u65E5\u672C\u8A9E"s, "+ZeVnLIqe", "+ZeVnLIqe-"},
    {u"A\u2262\u0391."s, "A+ImIDkQ.", "A+ImIDkQ."},
    {u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"s,
     "P+AVkA7Q-li+AWE +AX4-lu+AWU-ou+AQ0-k+AP0 k+AW8BSA",
     "P+AVkA7Q-li+AWE +AX4-lu+AWU-ou+AQ0-k+AP0 k+AW8BSA-"},
    {u"~\\"s, "+AH4AXA", "+AH4AXA-"},
    {u"a\0b"s, "a+AAA-b", "a+AAA-b"},
    {u"\u00E9-"s, "+AOk--", "+AOk--"},
    {u"\u00E9a"s, "+AOk-a", "+AOk-a"},
    {u"\u00E9."s, "+AOk.", "+AOk."},
    {u"x\U0001F600y"s, "x+2D3eAA-y", "x+2D3eAA-y"},
    {u"!\"#$%&*;<=>@[]^_`{|}"s, "!\"#$%&*;<=>@[]^_`{|}", "!\"#$%&*;<=>@[]^_`{|}"},
    {u"tab\there\r\nnew"s, "tab\there\r\nnew", "tab\there\r\nnew"},
    {u"\u00E9\u00E9\u00E9"s, "+AOkA6QDp", "+AOkA6QDp-"},
    {u"\u00E9+"s, "+AOkAKw", "+AOkAKw-"},
    {u"+\u00E9"s, "+-+AOk", "+-+AOk-"},
};

}  // namespace

TEST(Utf7, EncodesAsTheLayerWritesAndDecodesPythonsForm) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Ours);
    EXPECT_EQ(WideToUtf7(c.Text), c.Ours);
    EXPECT_EQ(Utf7ToWide(c.Ours), c.Text);
    // Python's closing "-" at the end of the text must be dropped and not read as a character.
    EXPECT_EQ(Utf7ToWide(c.Python), c.Text);
  }
}

TEST(Utf7, InvalidTextIsReadToTheEndThenRefused) {
  // A byte above 127, a run that yields nothing, a run with leftover bits.
  for (const std::string& bad : {"a\x80"s, "+"s, "+!"s, "+A-"s, "+AOl"s, "ok+AOl-more"s}) {
    // The last input has its fault in the middle with good text behind it, so the reader must
    // remember the fault to the end.
    SCOPED_TRACE(bad);
    try {
      Utf7ToWide(bad);
      // Reached only when the decoder did not raise.
      ADD_FAILURE() << "accepted";
    } catch (const ETntGeneralError& e) {
      EXPECT_EQ(e.Message, "Invalid UTF7");
    }
  }
  // Zero padding beyond a whole base64 character is still zero bits.
  EXPECT_EQ(Utf7ToWide("+AOkA"), u"\u00E9");
}

TEST(Utf7, EveryBmpUnitRoundTrips) {
  std::u16string all;
  // The counter is wider than a unit because a 16-bit one would wrap from FFFF to 0 and the loop
  // would never end. Lone surrogates are included, as the conversion works on single units.
  for (char32_t c = 1; c < 0x10000; ++c) all.push_back(static_cast<char16_t>(c));
  const std::string encoded = WideToUtf7(all);
  // An assertion stops at the first bad byte, where an expectation would report each one.
  for (char ch : encoded) ASSERT_LT(static_cast<unsigned char>(ch), 128);
  EXPECT_EQ(Utf7ToWide(encoded), all);
}

TEST(CodePageText, EmptyIsEmptyInEveryCodePageAndOthersAreRefused) {
  for (Cardinal cp : {0u, 3u, 1250u, 65000u, 65001u, 437u}) {
    // Empty text converts even for 437, which is refused below as soon as there is text to
    // convert.
    EXPECT_EQ(CodePageToWide("", cp), u"");
    EXPECT_EQ(WideToCodePage(u"", cp), "");
  }
  EXPECT_EQ(CodePageToWide("\x8A\xE8", 1250), u"\u0160\u010D");
  // Code page 0 stands for the system's, so these bytes are right where that is 1250.
  EXPECT_EQ(WideToCodePage(u"\u0160\u010D", 0), "\x8A\xE8");
  EXPECT_EQ(CodePageToWide("\xC5\xA1", 65001), u"\u0161");
  EXPECT_EQ(WideToCodePage(u"A+B", 65000), "A+-B");
  EXPECT_THROW(CodePageToWide("abc", 437), ETntGeneralError);
  // 1252 is an ordinary Windows code page, yet it is refused just as 437 is.
  EXPECT_THROW(WideToCodePage(u"abc", 1252), ETntGeneralError);
}
