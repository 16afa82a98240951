/*
 * Checks the base64 coder in both directions against published vectors, a long independent sample,
 * a table of lengths around the line boundaries, and untidy input. Encoded sizes are compared with
 * MimeEncodedSize as well as with literal numbers, so the size formula and the encoder have to
 * change together. The tests share no state and can run in any order.
 */
#include "controls/base/util/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 4648, section 10.
TEST(Mime, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(MimeEncodeString(plain), encoded) << plain;
    EXPECT_EQ(MimeDecodeString(encoded), plain) << encoded;
  }
}

// 200 bytes, (i*37+11) mod 256, as python's base64.b64encode gives them on
// one line; ours breaks it every 76 characters with CR LF.
TEST(Mime, LongInputMatchesPythonWithCrLfLines) {
  std::string data;
  for (int i = 0; i < 200; ++i) data += static_cast<char>((i * 37 + 11) % 256);
  const std::string oneLine =
      "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4jSG2St9wBJktwlbrf"
      "BClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG6xA1Wn+kye4TOF2Cp8zxFjtgharP9Bk+Y4it0vccQWaLsNX6H0Rpjr"
      "PY/SJHbJG22wAlSm+Uud4DKE1yl7zhBitQdZq/5AkuU3idwucMMVZ7oMXqDzRZfqPI7RI3XIGmy/AVOl+Eqc4=";
  std::string expected;
  // The 268 characters split into three full lines and one of 40, so three line ends are inserted
  // and the expected size is 268 + 6 = 274.
  for (std::size_t i = 0; i < oneLine.size(); i += 76) {
    if (i) expected += "\r\n";
    expected += oneLine.substr(i, 76);
  }
  const std::string encoded = MimeEncodeString(data);
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(encoded.size(), MimeEncodedSize(data.size()));
  EXPECT_EQ(MimeDecodeString(encoded), data);
}

TEST(Mime, LineBreaksOnlyBetweenFullLines) {
  struct Case {
    std::size_t bytes, chars, lineEnds;
  };
  // Lengths on each side of the 57-byte line: 57 bytes fill a line without ending it, while 58
  // need 20 groups (80 characters) plus one CR LF, giving 82.
  const Case cases[] = {{1, 4, 0}, {56, 76, 0}, {57, 76, 0}, {58, 82, 1}, {114, 154, 1}, {115, 160, 2}};
  for (const Case& c : cases) {
    const std::string encoded = MimeEncodeString(std::string(c.bytes, '\xA5'));
    EXPECT_EQ(encoded.size(), c.chars) << c.bytes;
    EXPECT_EQ(MimeEncodedSize(c.bytes), c.chars) << c.bytes;
    std::size_t crlf = 0;
    for (std::size_t p = encoded.find("\r\n"); p != std::string::npos; p = encoded.find("\r\n", p + 1)) {
      // A full line and its line end take 78 characters, so the CR LFs must start at 76, 154 and
      // so on.
      EXPECT_EQ((p + 2) % 78, 0u) << "line end inside a line at " << p;
      ++crlf;
    }
    EXPECT_EQ(crlf, c.lineEnds) << c.bytes;
    EXPECT_NE(encoded.substr(encoded.size() - 2), "\r\n");
  }
  EXPECT_EQ(MimeEncodedSize(0), 0u);
  EXPECT_EQ(MimeDecodedSize(0), 0u);
  EXPECT_EQ(MimeDecodedSize(1), 3u);
  EXPECT_EQ(MimeDecodedSize(4), 3u);
  EXPECT_EQ(MimeDecodedSize(5), 6u);
}

TEST(Mime, DecodingSkipsForeignCharactersAndShortTails) {
  EXPECT_EQ(MimeDecodeString("Zm9v\r\nYm Fy\t"), "foobar");
  // Padding in mid-text does not end decoding: the seven alphabet characters left are Zm9vYmE, a
  // full group and a three-character tail.
  EXPECT_EQ(MimeDecodeString(" Z=m=9 v Y\nmE"), "fooba");
  EXPECT_EQ(MimeDecodeString("Zg"), "f");      // two characters, no padding
  EXPECT_EQ(MimeDecodeString("Zm8"), "fo");    // three characters
  EXPECT_EQ(MimeDecodeString("Zm9vY"), "foo");  // a lone character is dropped
  EXPECT_EQ(MimeDecodeString("Z"), "");
  EXPECT_EQ(MimeDecodeString("\xFF\x80*!"), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(MimeDecodeString(MimeEncodeString(all)), all);
}

}  // namespace
