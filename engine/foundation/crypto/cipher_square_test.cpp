/*
 * Pins the Square cipher to one fixed ciphertext, then runs 32 patterned keys and blocks through
 * the shared EncodeBlock helper, which itself checks that decoding gives the block back.
 */
#include "engine/foundation/crypto/cipher_square.h"

#include "engine/foundation/crypto/crypto_test_util.h"

namespace {

using namespace crypto_test;

TEST(SquareKnownAnswers, DesignersReferenceValue) {
  TCipher_Square sq;
  const std::string counting = Unhex("000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(EncodeBlock(sq, counting, counting), "7C3491D94994E70F0EC2E7A5CCB5A14F");
}

TEST(SquareKnownAnswers, DecodeInvertsEncodeForManyKeys) {
  TCipher_Square sq;
  for (unsigned k = 0; k < 32; ++k) EncodeBlock(sq, Pattern(16, 13 + 2 * k, k), Pattern(16, 7, k * 3));
}

}  // namespace
