/*
 * Pins the exact text that the formatting functions produce, in the default Czech settings and in
 * the invariant ones. The same directives run through the byte and the UTF-16 versions, and bad
 * directives or arguments must raise EConvertError.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace {


TEST(Format, DirectivesTable) {
  const auto& inv = InvariantNumberSettings();
  EXPECT_EQ(Format("%d", {42}), "42");
  EXPECT_EQ(Format("%.5d", {123}), "00123");
  EXPECT_EQ(Format("%5d", {5}), "    5");
  EXPECT_EQ(Format("%-5d|", {5}), "5    |");
  // Precision on an integer is a minimum digit count that leaves out the sign, so -12 gets three
  // zeros and six characters in all.
  EXPECT_EQ(Format("%.5d", {-12}), "-00012");
  // The lowest 64-bit value is written as a subtraction because its magnitude does not fit a
  // signed literal.
  EXPECT_EQ(Format("%d", {int64_t{-9223372036854775807LL - 1}}), "-9223372036854775808");
  // An int is printed as 32 unsigned bits, so -1 gives 2^32 - 1 and not the 64-bit value.
  EXPECT_EQ(Format("%u", {-1}), "4294967295");
  EXPECT_EQ(Format("%x", {255}), "FF");
  EXPECT_EQ(Format("%.4x", {255}), "00FF");
  EXPECT_EQ(Format("%s and %s", {"a", std::string("b")}), "a and b");
  EXPECT_EQ(Format("%.2s", {"abc"}), "ab");
  EXPECT_EQ(Format("%*d", {4, 7}), "   7");
  EXPECT_EQ(Format("%.*d", {3, 7}), "007");
  EXPECT_EQ(Format("%1:s %0:s", {"x", "y"}), "y x");
  EXPECT_EQ(Format("100%%", {}), "100%");
  EXPECT_EQ(Format("%f", {1.5}), "1,50");
  EXPECT_EQ(Format("%f", {1.5}, inv), "1.50");
  EXPECT_EQ(Format("%.3f", {-2.0}, inv), "-2.000");
  EXPECT_EQ(Format("%g", {0.1}, inv), "0.1");
  EXPECT_EQ(Format("%g", {1e20}, inv), "1E20");
  EXPECT_EQ(Format("%e", {1234.5}, inv), "1.23450000000000E+003");
  // For %e the precision counts significant digits, not decimals: 3 gives 1.20. The exponent keeps
  // its sign and at least three digits.
  EXPECT_EQ(Format("%.3e", {-0.00012}, inv), "-1.20E-004");
  EXPECT_EQ(Format("%n", {1234567.891}, inv), "1,234,567.89");
  EXPECT_EQ(Format("%s", {'c'}), "c");
}

TEST(Format, WideStringArgumentIsWrittenInTheAnsiCodePage) {
  // "Žluťoučký" with a character 1250 lacks (U+00E0) at the end.
  EXPECT_EQ(Format("%s", {std::u16string(u"\u017Dlu\u0165ou\u010Dk\u00FD\u00E0")}), "\x8Elu\x9Dou\xE8k\xFD?");
}

// Probes both limits of fixed notation at 15 digits. 0.00001 is still fixed while 0.000001 is not,
// and the 16-digit integer goes over the precision, so it is rounded and gets an exponent.
TEST(Format, GeneralFloatText) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},           {1, "1"},          {-1.5, "-1.5"},         {0.00001, "0.00001"},
      {0.000001, "1E-6"}, {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"}, {1.0 / 3, "0.333333333333333"},
      {100, "100"},       {2.5e300, "2.5E300"},
  };
  for (auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.v, 15, '.'), c.text) << c.v;
}

TEST(Format, MissingOrMismatchedArgumentRaises) {
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  EXPECT_THROW(Format("%s", {}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  // An integer is not converted for a floating-point directive; callers must pass 1.0.
  EXPECT_THROW(Format("%f", {1}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  // A lone percent sign at the end is an error, not literal text.
  EXPECT_THROW(Format("%", {1}), EConvertError);
}

// Expected texts are UTF-16 literals, so a pass through the code page, which lacks these letters,
// would show up as a mismatch.
TEST(Format, WideFormatKeepsEveryCharacterAndCountsUtf16Units) {
  // Russian and Chinese texts with the directives the program's texts use.
  EXPECT_EQ(WideFormat(u"\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0430 %d \u0438\u0437 %d", {2, 4}),
            u"\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0430 2 \u0438\u0437 4");
  EXPECT_EQ(WideFormat(u"\u9884\u8ba1\uff1a%d:%.2d:%.2d", {1, 2, 3}), u"\u9884\u8ba1\uff1a1:02:03");
  // Numbers in the settings' characters (a decimal comma, a 1250 no-break
  // thousand separator widened to U+00A0).
  EXPECT_EQ(WideFormat(u"%.1f Kb", {812.5}), u"812,5 Kb");
  EXPECT_EQ(WideFormat(u"%n", {1234.5}), u"1\u00A0234,50");
  // Text arguments: wide as they are, code page text widened.
  EXPECT_EQ(WideFormat(u"%s|%s|%s", {std::u16string(u"\u65e5\u672c"), "\xe8" "as", 'x'}), u"\u65e5\u672c|\u010das|x");
  // Widths and precisions count UTF-16 units, not bytes.
  EXPECT_EQ(WideFormat(u"[%4s][%.1s][%-3s]", {std::u16string(u"\u0416"), std::u16string(u"\u0416\u0416"),
                                              std::u16string(u"\u0416")}),
            u"[   \u0416][\u0416][\u0416  ]");
  EXPECT_EQ(WideFormat(u"%1:s %0:s 100%%", {"a", "b"}), u"b a 100%");
  EXPECT_THROW(WideFormat(u"%d", {"text"}), EConvertError);
  EXPECT_THROW(WideFormat(u"%d %d", {1}), EConvertError);
  EXPECT_THROW(WideFormat(u"%\u0416", {1}), EConvertError);
}

}  // namespace
