/*
 * Checks Blowfish encryption of single blocks against published known answers, first with varied
 * 8-byte keys and then with growing key lengths. Each test runs its keys through one cipher
 * object, so a key set-up that kept traces of the previous key would show up as a wrong answer.
 */
#include "engine/foundation/crypto/cipher_blowfish.h"

#include "engine/foundation/crypto/crypto_test_util.h"

namespace {

using namespace crypto_test;

// Two of the rows swap the same pair of values between key and plain text and expect different
// results, which catches mixed-up arguments.
TEST(BlowfishKnownAnswers, DesignersVectors) {
  struct Row {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Row rows[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
  };
  TCipher_Blowfish bf;
  for (const Row& row : rows) EXPECT_EQ(EncodeBlock(bf, Unhex(row.key), Unhex(row.plain)), row.cipher) << row.key;
}

TEST(BlowfishKnownAnswers, DesignersVariableKeyLengthVectors) {
  // Keys of 1 to 24 bytes taken from the front of one key.
  const char* const expected[24] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  const std::string key = Unhex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  TCipher_Blowfish bf;
  // Length n uses expected[n - 1]; n = 1 is the key F0 alone. At lengths that are not a multiple
  // of four the repeated key restarts inside a 32-bit subkey word, a case the 8-byte keys above
  // never reach.
  for (size_t n = 1; n <= 24; ++n)
    EXPECT_EQ(EncodeBlock(bf, key.substr(0, n), Unhex("FEDCBA9876543210")), expected[n - 1]) << n;
}

}  // namespace
