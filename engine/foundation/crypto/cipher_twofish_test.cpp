#include "engine/foundation/crypto/cipher_twofish.h"

#include "engine/foundation/crypto/crypto_test_util.h"

namespace {

using namespace crypto_test;

// The Twofish paper's ECB table: starting from a zero key and plaintext,
// each step's plaintext is the previous ciphertext and its key the previous
// plaintext followed by the previous key, cut to the key size.
std::vector<std::string> EcbTable(size_t keyBytes, int steps) {
  TCipher_Twofish tf;
  std::string key(keyBytes, '\0'), plain(16, '\0');
  std::vector<std::string> out;
  for (int i = 0; i < steps; ++i) {
    const std::string c = Unhex(EncodeBlock(tf, key, plain));
    key = (plain + key).substr(0, keyBytes);
    plain = c;
    out.push_back(Hex(c));
  }
  return out;
}

TEST(TwofishKnownAnswers, EcbTable128) {
  const auto table = EcbTable(16, 49);
  EXPECT_EQ(table[0], "9F589F5CF6122C32B6BFEC2F2AE8C35A");
  EXPECT_EQ(table[1], "D491DB16E7B1C39E86CB086B789F5419");
  EXPECT_EQ(table[2], "019F9809DE1711858FAAC3A3BA20FBC3");
  EXPECT_EQ(table[48], "5D9D4EEFFA9151575524F115815A12E0");
}

TEST(TwofishKnownAnswers, EcbTable256) {
  const auto table = EcbTable(32, 49);
  EXPECT_EQ(table[0], "57FF739D4DC92C1BD7FC01700CC8216F");
  EXPECT_EQ(table[1], "D43BB7556EA32E46F2A282B7D45B4E0D");
  EXPECT_EQ(table[2], "90AFE91BB288544F2C32DC239B2635E6");
  EXPECT_EQ(table[48], "37FE26FF1CF66175F5DDF4C33B97A205");
}

TEST(TwofishKnownAnswers, PaperVectorsFor192And256BitKeys) {
  TCipher_Twofish tf;
  EXPECT_EQ(EncodeBlock(tf, Unhex("0123456789ABCDEFFEDCBA98765432100011223344556677"), std::string(16, '\0')),
            "CFD1D2E5A9BE9CDF501F13B892BD2248");
  EXPECT_EQ(EncodeBlock(tf, Unhex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF"),
                        std::string(16, '\0')),
            "37527BE0052334B89F0CFCCAE87CFA20");
}

}  // namespace
