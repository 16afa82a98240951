/*
 * Checks the AES class against published vectors for all three key lengths, then the zero filling
 * of short keys and the first block of the chained buffer path. Only encryption is exercised here.
 */
#include "engine/foundation/crypto/cipher_rijndael.h"

#include "engine/foundation/crypto/crypto_test_util.h"

namespace {

using namespace crypto_test;

// One object is keyed with 16, 24 and 32 bytes in turn, so a round count or schedule left over
// from the previous key would show. Rounds() must be read after the matching call, since it
// reports the latest key.
TEST(RijndaelKnownAnswers, Fips197AppendixC) {
  TCipher_Rijndael aes;
  const std::string plain = Unhex("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(EncodeBlock(aes, Unhex("000102030405060708090A0B0C0D0E0F"), plain), "69C4E0D86A7B0430D8CDB78070B4C55A");
  EXPECT_EQ(aes.Rounds(), 10);
  EXPECT_EQ(EncodeBlock(aes, Unhex("000102030405060708090A0B0C0D0E0F1011121314151617"), plain),
            "DDA97CA4864CDFE06EAF70A0EC0D7191");
  EXPECT_EQ(aes.Rounds(), 12);
  EXPECT_EQ(EncodeBlock(aes, Unhex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"), plain),
            "8EA2B7CA516745BFEAFC49904B496089");
  EXPECT_EQ(aes.Rounds(), 14);
}

TEST(RijndaelKnownAnswers, Fips197AppendixBAndShortKeysArePaddedWithZeros) {
  TCipher_Rijndael aes;
  EXPECT_EQ(EncodeBlock(aes, Unhex("2B7E151628AED2A6ABF7158809CF4F3C"), Unhex("3243F6A8885A308D313198A2E0370734")),
            "3925841D02DC09FBDC118597196A0B32");
  // A 5-byte key is the 16-byte key with 11 zero bytes.
  EXPECT_EQ(EncodeBlock(aes, Unhex("0102030405"), Unhex("00112233445566778899AABBCCDDEEFF")),
            EncodeBlock(aes, Unhex("01020304050000000000000000000000"), Unhex("00112233445566778899AABBCCDDEEFF")));
}

TEST(RijndaelKnownAnswers, FirstChainedBlockIsCbcOfSp80038A) {
  // Mode 0 agrees with CBC on the first block (F.2.1 and F.2.5 of SP 800-38A).
  const std::string iv = Unhex("000102030405060708090A0B0C0D0E0F");
  const std::string p1 = Unhex("6BC1BEE22E409F96E93D7E117393172A");
  struct Row {
    const char* key;
    const char* c1;
  };
  for (const Row& row : {Row{"2B7E151628AED2A6ABF7158809CF4F3C", "7649ABAC8119B246CEE98E9B12E9197D"},
                         Row{"603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4",
                             "F58C4C04D6E5F1BA779EABFB5F7BFBD6"}}) {
    TCipher_Rijndael aes;
    const std::string key = Unhex(row.key);
    // Passes the vector along with the key, since chaining needs a starting value.
    aes.Init(key.data(), static_cast<Integer>(key.size()), iv.data());
    std::string out(16, '\0');
    // In CBC the first block is the plaintext xored with the vector and then encrypted, so 16
    // bytes are enough for the comparison. The output string is sized beforehand because the call
    // writes through a raw pointer.
    aes.EncodeBuffer(p1.data(), out.data(), 16);
    EXPECT_EQ(Hex(out), row.c1);
  }
}

}  // namespace
