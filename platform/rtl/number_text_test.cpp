/*
 * Checks the number and string routines mostly against literal inputs and expected outputs. In the
 * parsing tables a row says whether its text is accepted, and the value is compared only then, so
 * rejected rows carry a filler value. Floating-point results are also compared as raw bits and by
 * random round trips. Calls that pass neither settings nor a separator expect a decimal comma, so
 * these tests depend on the process settings having it.
 */
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/rtl/exceptions.h"

namespace {

TEST(IntegerText, Format) {
  EXPECT_EQ(IntToStr(0), "0");
  // Written as a subtraction because 2147483648 doesn't fit a 32-bit int, so a plain negated
  // literal would have a wider type and not test the 32-bit minimum as an int.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(std::numeric_limits<Int64>::min()), "-9223372036854775808");
  // A Cardinal widens to Int64 without a sign change, so the top bit of 4294967295 must not turn
  // the text into "-1".
  EXPECT_EQ(IntToStr(Cardinal{4294967295u}), "4294967295");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum and never cuts: -1 has eight digits as a 32-bit value and keeps
  // them all although 2 were asked for.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(Int64{-1}, 0), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(Cardinal{0xABCu}, 1), "ABC");
  EXPECT_EQ(IntToHex(uint64_t{0x1234567890ABCDEFull}, 20), "00001234567890ABCDEF");
}

// Parses each text in both widths, so a row shows where the 32-bit and 64-bit ranges part.
TEST(IntegerText, ParseTable) {
  struct Case {
    const char* text;
    bool ok32;
    Integer v32;
    bool ok64;
    Int64 v64;
  };
  // The hexadecimal rows depend on the target width: "$ffffffff" fills 32 bits and reads as -1,
  // but as 64 bits it is plain 4294967295. The sign applies to the finished number, so "-$10" is
  // -16. Leading spaces pass, while a trailing space, a tab or a space after the sign doesn't.
  const Case cases[] = {
      {"0", true, 0, true, 0},
      {"  42", true, 42, true, 42},
      {"+7", true, 7, true, 7},
      {"-2147483648", true, -2147483647 - 1, true, -2147483648LL},
      {"2147483647", true, 2147483647, true, 2147483647LL},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"$FF", true, 255, true, 255},
      {"$ffffffff", true, -1, true, 0xFFFFFFFFLL},
      {"0x10", true, 16, true, 16},
      {"x1A", true, 26, true, 26},
      {"-$10", true, -16, true, -16},
      {"$100000000", false, 0, true, 0x100000000LL},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"9223372036854775807", false, 0, true, 9223372036854775807LL},
      {"9223372036854775808", false, 0, false, 0},
      {"-9223372036854775808", false, 0, true, std::numeric_limits<Int64>::min()},
      {"", false, 0, false, 0},
      {"   ", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"12 ", false, 0, false, 0},
      {"1 2", false, 0, false, 0},
      {"12a", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"\t5", false, 0, false, 0},
      {"- 5", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    Integer v32 = 0;
    Int64 v64 = 0;
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
    // tells which row it was, since all rows share these lines.
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.text;
    }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
    if (c.ok64) {
      EXPECT_EQ(v64, c.v64) << c.text;
    }
  }
}

TEST(IntegerText, ErrorsAndDefaults) {
  try {
    StrToInt("12x");
    // Reached only when nothing was thrown; an exception of another type would pass the handler
    // and fail the test as well.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'12x' is not a valid integer value");
  }
  EXPECT_THROW(StrToInt64("99999999999999999999"), EConvertError);
  EXPECT_EQ(StrToInt(" -17"), -17);
  EXPECT_EQ(StrToInt64("$7FFFFFFFFFFFFFFF"), std::numeric_limits<Int64>::max());
  EXPECT_EQ(StrToIntDef("abc", 5), 5);
  EXPECT_EQ(StrToInt64Def("10", 5), 10);
}

TEST(FloatText, FormatGeneral) {
  const auto& inv = InvariantNumberSettings();
  EXPECT_EQ(FloatToStr(0.1), "0,1");
  EXPECT_EQ(FloatToStr(-2.5, inv), "-2.5");
  EXPECT_EQ(FloatToStr(1e20, inv), "1E20");
  // Fifteen digits is the last length printed in full. One more digit switches to the exponent
  // form and rounds: 1.234567890123456 becomes 1.23456789012346.
  EXPECT_EQ(FloatToStr(123456789012345.0, inv), "123456789012345");
  EXPECT_EQ(FloatToStr(1234567890123456.0, inv), "1.23456789012346E15");
  // The small side switches between these two rows: 0.00001 stays in fixed notation and 0.000001
  // becomes "1E-6".
  EXPECT_EQ(FloatToStr(0.00001, inv), "0.00001");
  EXPECT_EQ(FloatToStr(0.000001, inv), "1E-6");
  EXPECT_EQ(FloatToStr(0.0001, inv), "0.0001");
  EXPECT_EQ(FloatToStr(1.0 / 3.0, inv), "0.333333333333333");
  EXPECT_EQ(FloatToStr(0.0, inv), "0");
}

// python3: float(text) for texts with "," as decimal separator, as IEEE bits.
TEST(FloatText, ParseMatchesPython) {
  struct Case {
    const char* text;
    uint64_t bits;
  };
  // Several rows sit on the edges of the double format. 9007199254740993 is 2^53 + 1, halfway
  // between two doubles, and goes to the even one, 2^53. 2,2250738585072011e-308 gives the largest
  // subnormal, 4,9e-324 the smallest, and 1,7976931348623157e308 the largest finite value.
  const Case cases[] = {
      {"0,1", 0x3FB999999999999AULL},
      {"1e23", 0x44B52D02C7E14AF6ULL},
      {"9007199254740993", 0x4340000000000000ULL},
      {"2,2250738585072011e-308", 0x000FFFFFFFFFFFFFULL},
      {"8,98846567431158e307", 0x7FE0000000000000ULL},
      {"123456789012345678901234567890", 0x45F8EE90FF6C373EULL},
      {"0,000001", 0x3EB0C6F7A0B5ED8DULL},
      {"-7,5e-7", 0xBEA92A737110E454ULL},
      {"4,9e-324", 0x0000000000000001ULL},
      {"1,7976931348623157e308", 0x7FEFFFFFFFFFFFFFULL},
  };
  for (const auto& c : cases) {
    Double d = 0;
    // The Double argument selects the overload that parses straight to double; going through
    // Extended could round twice and miss the expected bits by one unit.
    ASSERT_TRUE(TryStrToFloat(c.text, d, ',')) << c.text;
    uint64_t bits;
    // Copying the bytes gives the exact bit pattern, so even a difference in the last bit shows,
    // which a comparison with a tolerance would hide.
    std::memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, c.bits) << c.text;
  }
}

TEST(FloatText, ParseGrammar) {
  struct Case {
    const char* text;
    bool ok;
    long double value;
  };
  // A huge exponent is judged by the value it yields: "1e-99999" underflows to an accepted 0,
  // "0e99999" is 0 whatever its exponent, and "1e99999" overflows and is refused. Digits may be
  // missing on one side of the separator but not on both, so ",5" and "5," pass while "," fails.
  const Case cases[] = {
      {"1,5", true, 1.5L},       {" -1,5 ", true, -1.5L},   {"+2", true, 2.0L},     {",5", true, 0.5L},
      {"5,", true, 5.0L},        {"1E3", true, 1000.0L},    {"1e+3", true, 1000.0L}, {"25e-1", true, 2.5L},
      {"0", true, 0.0L},         {"1e-99999", true, 0.0L},  {"0e99999", true, 0.0L},
      {"", false, 0},            {" ", false, 0},           {",", false, 0},        {"1.5", false, 0},
      {"1 000", false, 0},       {"1e", false, 0},          {"1e+", false, 0},      {"e5", false, 0},
      {"1,5,", false, 0},        {"INF", false, 0},         {"NAN", false, 0},      {"1e99999", false, 0},
      {"--1", false, 0},         {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -123, so a parse that reports success without storing a result fails the
    // comparison below.
    Extended v = -123;
    EXPECT_EQ(TryStrToFloat(c.text, v, ','), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The next three calls reach the same value by the three ways of choosing a separator: a
  // character, a settings object and the process settings.
  EXPECT_EQ(StrToFloat("1.25", '.'), 1.25L);
  EXPECT_EQ(StrToFloat("1.25", InvariantNumberSettings()), 1.25L);
  EXPECT_EQ(StrToFloat("1,25"), 1.25L);  // the process settings use ","
  EXPECT_EQ(StrToFloatDef("x", 7.0L, '.'), 7.0L);
  // Extended holds what Double cannot.
  EXPECT_TRUE(std::isfinite(StrToFloat("1e400", '.')));
  // The text just accepted as Extended lies past the largest double, about 1.8e308, so the Double
  // overload must refuse it instead of returning infinity.
  Double d;
  EXPECT_FALSE(TryStrToFloat("1e400", d, '.'));
  try {
    StrToFloat("1.5x", '.');
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'1.5x' is not a valid floating point value");
  }
}

TEST(FloatText, RandomDoublesRoundTripAtFifteenDigits) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 rng(2024);
  const auto& inv = InvariantNumberSettings();
  for (int i = 0; i < 20000; ++i) {
    // Random bits rather than random numbers in a range spread the samples over all exponents,
    // from subnormals to the largest values.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Patterns whose exponent bits are all ones are NaN or infinity, which the parser doesn't
    // accept as text, so they are skipped.
    if (!std::isfinite(d)) continue;
    std::string text = FloatToStr(d, inv);
    Extended back = StrToFloat(text, inv);
    // Text -> value -> text is stable, and the value is within half a unit
    // of the 15th digit.
    ASSERT_EQ(FloatToStr(back, inv), text) << text;
    if (d != 0 && std::fpclassify(d) == FP_NORMAL) {
      // Half a unit of the 15th digit weighs most when the leading digits are 1,000...: 0.5e-14 /
      // 1 = 5e-15. The extra 0.1e-15 leaves room for the rounding of the Extended arithmetic.
      ASSERT_LE(std::fabs((back - d) / d), 5.1e-15L) << text;
    }
    // Values with at most 15 significant digits come back exactly as doubles.
    Double exact;
    ASSERT_TRUE(TryStrToFloat(text, exact, '.'));
    ASSERT_EQ(FloatToStr(exact, inv), text);
  }
}

// Currency values here are whole counts of 1/10,000, so 125000 stands for 12,5 and -1 for -0,0001,
// which keeps its sign although its integer part is zero.
TEST(CurrencyText, FormatAndParse) {
  EXPECT_EQ(CurrToStr(0), "0");
  EXPECT_EQ(CurrToStr(125000), "12,5");
  EXPECT_EQ(CurrToStr(-1), "-0,0001");
  EXPECT_EQ(CurrToStr(std::numeric_limits<Int64>::max(), InvariantNumberSettings()), "922337203685477.5807");
  EXPECT_EQ(CurrToStr(std::numeric_limits<Int64>::min(), InvariantNumberSettings()), "-922337203685477.5808");

  struct Case {
    const char* text;
    bool ok;
    Currency value;
  };
  // To follow a rounding row, multiply by 10,000: 0,00005 gives 0.5, a tie that goes to the even
  // 0; 0,00015 gives 1.5 and goes to 2; 0,000051 gives 0.51, which is no tie, and rounds up to 1.
  // The last digit 8 in 922337203685477,5808 fits only with a minus sign, because the negative
  // range is one step longer.
  const Case cases[] = {
      {"12,5", true, 125000},
      {" -0,0001 ", true, -1},
      {"0,00005", true, 0},        // half to even
      {"0,00015", true, 2},
      {"0,000051", true, 1},
      {"1,23456", true, 12346},
      {"1e2", true, 1000000},
      {"12345e-8", true, 1},       // 0.00012345
      {"5e-5", true, 0},
      {"922337203685477,5807", true, std::numeric_limits<Int64>::max()},
      {"-922337203685477,5808", true, std::numeric_limits<Int64>::min()},
      {"922337203685477,5808", false, 0},
      {"1e30", false, 0},
      {"1e-30", true, 0},
      {"abc", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    // A value no row expects, so a success that stores nothing is noticed.
    Currency v = -99;
    EXPECT_EQ(TryStrToCurr(c.text, v, ','), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(StrToCurr("3,25"), 32500);
  EXPECT_THROW(StrToCurr("x"), EConvertError);
  // Formatting and parsing must cancel out exactly, including for 100000, whose text drops all its
  // decimals.
  for (Currency c : {Currency{0}, Currency{1}, Currency{-123456789}, Currency{100000}, Currency{987654321012345}})
    EXPECT_EQ(StrToCurr(CurrToStr(c)), c);
}

TEST(StringRoutines, TrimAndQuotes) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  // The explicit length 3 is needed: built from the bare literal, the string would end at the
  // first zero byte and be empty.
  EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");  // zero bytes are below the space
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");        // the non-breaking space is text
  EXPECT_EQ(Trim(u"  \u010D  "), u"\u010D");
  // Trimming stops at the first character above code 32. The ideographic space U+3000 is such a
  // character, so it stays and shields the ordinary space before it.
  EXPECT_EQ(TrimRight(u"a \u3000"), u"a \u3000");

  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");

  // The view itself is the cursor: extraction shortens it from the front, so what follows the
  // closing quote can be read next.
  std::string_view src = "'it''s' rest";
  EXPECT_EQ(AnsiExtractQuotedStr(src, '\''), "it's");
  EXPECT_EQ(src, " rest");
  std::string_view unquoted = "abc";
  EXPECT_EQ(AnsiExtractQuotedStr(unquoted, '\''), "");
  EXPECT_EQ(unquoted, "abc");
  // With no closing quote the rest of the text counts as quoted and the view ends up empty.
  std::string_view open = "'abc";
  EXPECT_EQ(AnsiExtractQuotedStr(open, '\''), "abc");
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(AnsiDequotedStr("\"a\"\"b\"", '"'), "a\"b");
  EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  // Quoting and extracting are inverse.
  for (std::string s : {"", "'", "''x'", "a b", "\xE8\x9A"}) {
    std::string q = AnsiQuotedStr(s, '\'');
    // The view points into q, so q has to stay alive and unchanged while v is in use.
    std::string_view v = q;
    EXPECT_EQ(AnsiExtractQuotedStr(v, '\''), s);
    EXPECT_TRUE(v.empty());
  }
}

// The Czech literals are split after each hexadecimal escape because "e" and "c" are hexadecimal
// digits too and would otherwise be read as part of the escape.
TEST(StringRoutines, ReplaceAndPos) {
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", 0), "a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "", rfReplaceAll), "aXbc");
  EXPECT_EQ(StringReplace("aXbxc", "x", "", rfReplaceAll | rfIgnoreCase), "abc");
  // Czech letters match across case under the locale.
  EXPECT_EQ(StringReplace("\xC8" "ech \xE8" "ech", "\xE8" "ech", "X", rfReplaceAll | rfIgnoreCase), "X X");
  // Matches are taken from the left and don't overlap: the first two letters become "b" and the
  // single "a" left over can't match.
  EXPECT_EQ(StringReplace("aaa", "aa", "b", rfReplaceAll), "ba");
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(StringReplace("ab", "b", "bb", rfReplaceAll), "abb");  // no re-scan of replacements

  EXPECT_EQ(Pos("b", "abc"), 2);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
}

}  // namespace
