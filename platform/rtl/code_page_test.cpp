/*
 * Checks the Windows-1250 and UTF-8 conversions in two ways: against tables taken from Python's
 * codecs, and against themselves by converting there and back. The 1250 tests work through the 256
 * byte values, singly or as one string from AllBytes, then turn to characters the code page lacks.
 * The UTF-8 tests go from hand-picked ill-formed input to every scalar value and finally to random
 * bytes. The tests share no mutable state, so they can run in any order.
 */
#include "platform/rtl/code_page.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// python3: bytes([b]).decode('cp1250') for every byte, -1 where the codec
// has no character.
constexpr int kPythonCp1250[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C,
    0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019,
    0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F, 0x20AC, -1,
    0x201A, -1,     0x201E, 0x2026, 0x2020, 0x2021, -1,     0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D,
    0x0179, -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, -1,     0x2122, 0x0161, 0x203A,
    0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8,
    0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5,
    0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2,
    0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC,
    0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9,
    0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6,
    0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Byte i of the result has the value i, and the zero byte is included, so the size is 256. The
// counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

TEST(CodePage1250, DefinedBytesMatchPythonCodec) {
  for (int b = 0; b < 256; ++b) {
    char16_t c = rtl::Cp1250ToWideChar(static_cast<uint8_t>(b));
    // For example, byte 0x80 has the entry 0x20AC and must give the euro sign, while 0x81 has -1
    // and must give U+0081.
    if (kPythonCp1250[b] >= 0)
      EXPECT_EQ(c, kPythonCp1250[b]) << "byte " << b;
    else
      EXPECT_EQ(c, b) << "undefined byte " << b << " maps to the C1 control of its value";
  }
}

TEST(CodePage1250, AllBytesRoundTripThroughWideAndUtf8) {
  std::string all = AllBytes();
  WideString w = AnsiToWide(all);
  // Each of the 256 characters lies below U+10000, so one byte gives exactly one UTF-16 unit.
  ASSERT_EQ(w.size(), 256u);
  EXPECT_EQ(WideToAnsi(w), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(AnsiToUtf8(all), WideToUtf8(w));
}

TEST(CodePage1250, MappingIsOneToOne) {
  for (int b = 0; b < 256; ++b) {
    uint8_t back = 0;
    // The assertion ends the test at the first byte with no way back, before the comparison below
    // could read a value that was not set.
    ASSERT_TRUE(rtl::WideCharToCp1250(rtl::Cp1250ToWideChar(static_cast<uint8_t>(b)), back));
    EXPECT_EQ(back, b);
  }
}

TEST(CodePage1250, UnmappableCharactersBecomeOneQuestionMarkEach) {
  // U+00E0 (a grave) and U+0080 are not in 1250; a surrogate pair is one character.
  std::u16string w = u"a\u00E0\u0080\u010D";
  // U+1F600 is the pair D83D DE00, so the seven units of the finished string must give six bytes.
  w += u"\U0001F600";
  w += u"z";
  EXPECT_EQ(WideToAnsi(w), "a??\xE8?z");
  // A lone surrogate is one unmappable character too.
  std::u16string lone = {0xD800, u'x', 0xDC00};
  // The unpaired D800 must not take the following 'x' with it as if that were its second half.
  EXPECT_EQ(WideToAnsi(lone), "?x?");
}

TEST(CodePage1250, CzechTextToUtf8) {
  // "Příliš žluťoučký kůň" in 1250 and in UTF-8.
  std::string ansi = "P\xF8\xEDli\x9A \x9Elu\x9Do\xE8k\xFD k\xF9\xF2";
  // A \x escape takes in every hex digit that follows it, so the character after each one must not
  // be 0-9 or a-f; otherwise the literal has to be split.
  std::string utf8 = "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5o\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
}

// python3: data.decode('utf-8', 'replace') as UTF-16 code units.
struct Utf8Case {
  std::string utf8;
  std::vector<char16_t> wide;
};

TEST(Utf8, DecodesLikePythonWithReplacement) {
  // E2 82 is a proper beginning of a three-byte form and counts as one error. E0 80 is not, since
  // E0 needs A0..BF next, so each byte of E0 80 AF is an error by itself. The same holds for ED A0
  // 80 (a surrogate) and F4 90 80 80 (beyond U+10FFFF).
  const std::vector<Utf8Case> cases = {
      {"\x61\x62\x63", {0x0061, 0x0062, 0x0063}},
      {"\xc3\xa9", {0x00E9}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
      {"\x80", {0xFFFD}},
      {"\xc0\xaf", {0xFFFD, 0xFFFD}},
      {"\xe0\x80\xaf", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xe2\x82", {0xFFFD}},
      {"\xe2\x82\x78", {0xFFFD, 0x0078}},
      {"\xf0\x9f\x98", {0xFFFD}},
      {"\x61\xff\x62", {0x0061, 0xFFFD, 0x0062}},
      {"\xf5\x80", {0xFFFD, 0xFFFD}},
      {"\xc3", {0xFFFD}},
      {"\xf0\x9f\x98\x80\xf0\x9f", {0xD83D, 0xDE00, 0xFFFD}},
  };
  for (const auto& c : cases) {
    WideString w = Utf8ToWide(c.utf8);
    EXPECT_EQ(std::vector<char16_t>(w.begin(), w.end()), c.wide) << "input " << testing::PrintToString(c.utf8);
  }
}

TEST(Utf8, LoneSurrogatesEncodeAsReplacement) {
  std::u16string w = {u'a', 0xDC00, 0xD800};
  // The low surrogate stands before the high one, so they form no pair and give two replacements,
  // each EF BF BD.
  EXPECT_EQ(WideToUtf8(w), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  // Every code point except the surrogates, in one string each way.
  std::u16string w;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates would come back as U+FFFD, and DBFF followed by DC00 would even be read as a
    // pair.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      w.push_back(static_cast<char16_t>(cp));
    } else {
      // The 20 bits left after subtracting 0x10000 are split in halves: U+1F600 leaves 0xF600,
      // giving D800 + 3D and DC00 + 200.
      w.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  std::string u8 = WideToUtf8(w);
  // 128 one-byte, 1920 two-byte, 61440 three-byte, 1048576 four-byte forms.
  EXPECT_EQ(u8.size(), 128u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
  EXPECT_EQ(Utf8ToWide(u8), w);
}

TEST(Utf8, RandomBytesNeverBreakTheDecoder) {
  // The fixed seed makes every run use the same strings, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string s(rng() % 12, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    WideString w = Utf8ToWide(s);
    // Re-encoding gives valid UTF-8 that decodes to the same thing.
    EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
    // No byte yields more than one unit: a four-byte form gives two, and an error uses up at least
    // one byte.
    EXPECT_LE(w.size(), s.size());
  }
}

}  // namespace
