/*
 * Checks the binary-to-text formats through their public entry points with GoogleTest:
 * StringFormat finds a class by id, BinToFormat encodes and FormatToBin decodes or raises
 * EStringFormat. Fixed expected strings pin the exact output, and round trips cover the lengths
 * and byte values that the fixed strings leave out. The tests share one process-wide registry
 * without a fixture, so a test that changes it has to restore it before it ends.
 */
#include "engine/foundation/crypto/string_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Deterministic test data: byte i is (i * mul + add) mod 256, so the defaults give 11, 48, 85 and
// so on. An odd mul yields 256 different values before the pattern repeats.
std::string Bytes(int n, int mul = 37, int add = 11) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((i * mul + add) & 255));
  return s;
}

TEST(StringFormatRegistry, FindsEachBuiltInClassByIdWithItsName) {
  // Ids are spelled out as numbers here, so the test pins the values themselves and not merely the
  // agreement between a constant and its class.
  struct Row {
    Integer id;
    const char* name;
    const char* className;
  };
  const Row rows[] = {{1, "copy Input to Output", "TStringFormat"},
                      {16, "Hexadecimal", "TStringFormat_HEX"},
                      {1016, "Hexadecimal lowercase", "TStringFormat_HEXL"},
                      {4196, "MIME Base 64", "TStringFormat_MIME64"},
                      {21845, "UU Coding", "TStringFormat_UU"},
                      {22616, "XX Coding", "TStringFormat_XX"}};
  for (const Row& row : rows) {
    TStringFormatClass cls = StringFormat(row.id);
    ASSERT_NE(cls, nullptr) << row.id;
    EXPECT_EQ(cls->GetFormat(), row.id);
    EXPECT_EQ(cls->GetName(), row.name);
    EXPECT_STREQ(cls->ClassName(), row.className);
  }
  EXPECT_EQ(StringFormat(fmtDEFAULT), TStringFormat::Class());
  EXPECT_EQ(StringFormat(17), nullptr);
}

TEST(StringFormatRegistry, UnknownIdRaisesWithTheId) {
  try {
    BinToFormat("abc", 3, 4711);
    FAIL() << "no exception";
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message, "String Format \"4711\" not exists.");
  }
  EXPECT_THROW(FormatToBin("abc", 3, 4711), EStringFormat);
}

TEST(StringFormatRegistry, RemovedClassIsNoLongerFound) {
  UnregisterStringFormat(TStringFormat_XX::Class());
  EXPECT_EQ(StringFormat(fmtXX), nullptr);
  // Puts the class back, because the registry outlives this test and the xxencoding tests look the
  // format up by its id.
  RegisterStringFormat(TStringFormat_XX::Class());
  EXPECT_EQ(StringFormat(fmtXX), TStringFormat_XX::Class());
}

TEST(StringFormatRegistry, EmptyOrNullInputGivesEmptyAndNegativeSizeReadsToTheZero) {
  EXPECT_EQ(BinToFormat(nullptr, 5, fmtHEX), "");
  EXPECT_EQ(BinToFormat("abc", 0, fmtHEX), "");
  EXPECT_EQ(FormatToBin(nullptr, -1, fmtMIME64), "");
  // With size -1 the input ends at the embedded zero, so just "foo" is encoded. The two copy
  // checks below go through the string_view overload, which passes the real length 3 and keeps the
  // zero.
  EXPECT_EQ(BinToFormat("foo\0bar", -1, fmtHEX), "666F6F");
  EXPECT_EQ(BinToFormat("a\0b"s, fmtCOPY), "a\0b"s);
  EXPECT_EQ(FormatToBin("a\0b"s, fmtCOPY), "a\0b"s);
}

TEST(StringFormatCharTables, AreTheDocumentedAlphabetsAndExtras) {
  EXPECT_EQ(StringFormat(fmtHEX)->GetCharTable(), "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r");
  EXPECT_EQ(StringFormat(fmtHEXL)->GetCharTable(), "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r");
  EXPECT_EQ(StringFormat(fmtMIME64)->GetCharTable(),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r");
  // The alphabet is indexed by six-bit value: the backtick stands for 0 and the characters 0x21 to
  // 0x5F for 1 to 63. Space belongs to the extras behind it.
  std::string uu = "`";
  for (char c = 0x21; c <= 0x5F; ++c) uu.push_back(c);
  uu += " \t\n\r";
  EXPECT_EQ(StringFormat(fmtUU)->GetCharTable(), uu);
  EXPECT_EQ(StringFormat(fmtXX)->GetCharTable(),
            "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r");
}

// RFC 4648 section 10 test vectors.
struct Rfc4648Row {
  const char* plain;
  const char* base64;
  const char* base16;
};
const Rfc4648Row kRfc4648[] = {{"", "", ""},
                               {"f", "Zg==", "66"},
                               {"fo", "Zm8=", "666F"},
                               {"foo", "Zm9v", "666F6F"},
                               {"foob", "Zm9vYg==", "666F6F62"},
                               {"fooba", "Zm9vYmE=", "666F6F6261"},
                               {"foobar", "Zm9vYmFy", "666F6F626172"}};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(StringFormatHex, Rfc4648VectorsBothWaysInBothCases) {
  for (const auto& row : kRfc4648) {
    EXPECT_EQ(BinToFormat(row.plain, fmtHEX), row.base16);
    EXPECT_EQ(BinToFormat(row.plain, fmtHEXL), Lower(row.base16));
    EXPECT_EQ(FormatToBin(row.base16, fmtHEX), row.plain);
    EXPECT_EQ(FormatToBin(Lower(row.base16), fmtHEX), row.plain);
    EXPECT_EQ(FormatToBin(Lower(row.base16), fmtHEXL), row.plain);
  }
  // Holds every byte value from 0 to 255 once, so the round trip passes through all pairs of hex
  // digits.
  const std::string all = Bytes(256, 1, 0);
  EXPECT_EQ(FormatToBin(BinToFormat(all, fmtHEX), fmtHEX), all);
}

TEST(StringFormatHex, PrefixRestartsOnceAndSeparatorsAreSkipped) {
  // The "x" discards the "0" read before it. Without that restart the digits 0, 1, F would be an
  // odd number and the text would be rejected, as "1F2" is in the next test.
  EXPECT_EQ(FormatToBin("0x1F", fmtHEX), "\x1F");
  EXPECT_EQ(FormatToBin("1F 2E", fmtHEX), "\x1F\x2E");
  EXPECT_EQ(FormatToBin("$1F", fmtHEX), "\x1F");
  EXPECT_EQ(FormatToBin("{1F,2E}", fmtHEX), "\x1F\x2E");
  // Only the first prefix restarts; a second "x" is skipped like a separator.
  EXPECT_EQ(FormatToBin("0x1Fx2E", fmtHEX), "\x1F\x2E");
}

TEST(StringFormatHex, RejectsCharactersOutsideTheTableAndHalfBytes) {
  try {
    FormatToBin("1G", fmtHEX);
    FAIL() << "no exception";
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message, "Input is not an valid Hexadecimal Format.");
  }
  EXPECT_THROW(FormatToBin("1F2", fmtHEX), EStringFormat);
}

TEST(StringFormatMime64, Rfc4648VectorsBothWays) {
  for (const auto& row : kRfc4648) {
    EXPECT_EQ(BinToFormat(row.plain, fmtMIME64), row.base64);
    EXPECT_EQ(FormatToBin(row.base64, fmtMIME64), row.plain);
  }
}

TEST(StringFormatMime64, MissingTrailingPaddingReadsTheSame) {
  // Z is 25 and g is 32, together the bits 011001 100000: the first eight make 0x66, "f", and the
  // four left over are dropped.
  EXPECT_EQ(FormatToBin("Zg", fmtMIME64), "f");
  EXPECT_EQ(FormatToBin("Zm8", fmtMIME64), "fo");
  EXPECT_EQ(FormatToBin("Zm9vYg", fmtMIME64), "foob");
}

TEST(StringFormatMime64, LineWrappedTextDecodesWithoutCorruption) {
  // 100 bytes as Python's base64.encodebytes writes them: 76 columns, LF.
  const std::string wrapped =
      "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j\n"
      "SG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG6xA1Wg==\n";
  EXPECT_EQ(FormatToBin(wrapped, fmtMIME64), Bytes(100));
  // White space may fall between groups, inside a group or after an unpadded end, and must neither
  // shift the six-bit groups nor add a byte.
  EXPECT_EQ(FormatToBin("Zm9v\r\nYmFy", fmtMIME64), "foobar");
  EXPECT_EQ(FormatToBin(" Zm 9v\tYm Fy ", fmtMIME64), "foobar");
  EXPECT_EQ(FormatToBin("Zm8\r\n", fmtMIME64), "fo");
}

TEST(StringFormatMime64, RoundTripsEveryLengthUpTo70) {
  // The lengths run through all three remainders modulo 3, hence both padding forms and none;
  // passing n as the offset also changes the contents with the length.
  for (int n = 0; n <= 70; ++n) {
    const std::string data = Bytes(n, 91, n);
    EXPECT_EQ(FormatToBin(BinToFormat(data, fmtMIME64), fmtMIME64), data) << n;
  }
}

TEST(StringFormatUU, MatchesTheHistoricalUuencodeBody) {
  // Python's binascii.b2a_uu(..., backtick=True), lines joined without breaks.
  EXPECT_EQ(BinToFormat("Cat", fmtUU), "#0V%T");
  // The count character is 0x20 plus the number of bytes, so "!" means 1. 0x41 splits into 16 and
  // 16, both written "0", and the unused rest of the group is filled with zeros, written as
  // backticks.
  EXPECT_EQ(BinToFormat("A", fmtUU), "!00``");
  EXPECT_EQ(BinToFormat(std::string(3, '\0'), fmtUU), "#````");
  EXPECT_EQ(BinToFormat(Bytes(46, 1, 0), fmtUU),
            "M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL!+0``");
  EXPECT_EQ(FormatToBin("#0V%T", fmtUU), "Cat");
}

TEST(StringFormatUU, RoundTripsAcrossLineBoundaries) {
  // A full line holds 45 bytes, so the lengths lie just below, at and just above one and two
  // lines. 200 gives four full lines and one of 20 bytes, whose last group holds two.
  for (int n : {1, 2, 3, 44, 45, 46, 89, 90, 91, 200}) {
    const std::string data = Bytes(n);
    EXPECT_EQ(FormatToBin(BinToFormat(data, fmtUU), fmtUU), data) << n;
    EXPECT_EQ(FormatToBin(BinToFormat(data, fmtXX), fmtXX), data) << n;
  }
}

TEST(StringFormatUU, ReadsLineBreaksSpaceZerosAndTheShortLastGroup) {
  // Line separators between lines, as uuencode writes them.
  const std::string data = Bytes(46, 1, 0);
  std::string lines = BinToFormat(data, fmtUU);
  // Position 61 is the end of the first line: one count character plus 60 characters for 45 bytes.
  lines.insert(61, "\r\n");
  EXPECT_EQ(FormatToBin(lines + "\n", fmtUU), data);
  // Older encoders write a space for the zero character.
  EXPECT_EQ(FormatToBin("$     0  ", fmtUU), "\0\0\0\1"s);
  // A line may end before the unused characters of its last group.
  EXPECT_EQ(FormatToBin("!00\n", fmtUU), "A");
}

TEST(StringFormatUU, RejectsBadCountsAndTruncatedLines) {
  try {
    // "N" is 0x4E, which is 0x20 + 46, one more than a line may hold.
    FormatToBin("N0V%T", fmtUU);  // 46 bytes announced
    FAIL() << "no exception";
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message, "Input is not an valid UU Coding Format.");
  }
  // Three bytes are announced, which takes four characters, but two follow.
  EXPECT_THROW(FormatToBin("#0V", fmtUU), EStringFormat);
  EXPECT_THROW(FormatToBin("#0v%T", fmtUU), EStringFormat);  // lower case is outside the table
}

TEST(StringFormatXX, UsesTheXxAlphabetOverTheUuLayout) {
  // The same six-bit values as for uuencoding, looked up in the other alphabet: count 3 is "1",
  // and 16, 54, 5, 52 become "E", "q", "3", "o".
  EXPECT_EQ(BinToFormat("Cat", fmtXX), "1Eq3o");
  EXPECT_EQ(BinToFormat("A", fmtXX), "-EE++");
  EXPECT_EQ(BinToFormat(std::string(3, '\0'), fmtXX), "1++++");
  EXPECT_EQ(FormatToBin("1Eq3o", fmtXX), "Cat");
  try {
    // "!" is valid in the uuencode table but not in this one, so the check shows that the derived
    // class decodes with its own table and reports its own name.
    FormatToBin("1Eq3!", fmtXX);
    FAIL() << "no exception";
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message, "Input is not an valid XX Coding Format.");
  }
}

}  // namespace
