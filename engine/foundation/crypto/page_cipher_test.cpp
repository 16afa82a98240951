/*
 * Tests the page coding from its id table up to concurrent use. Fixed golden pages pin the output
 * bytes for each algorithm id, and round trips at several lengths show that decoding undoes
 * encoding without changing the size. Further tests cover wrong passwords and ids outside the
 * table. The last two compare results that go through the shared key cache with results from
 * freshly built ciphers and from a serial run, clearing the cache first because it outlives each
 * test.
 */
#include "engine/foundation/crypto/page_cipher.h"

#include <thread>

#include "engine/foundation/compression/crc32.h"
#include "engine/foundation/crypto/crypto_test_util.h"

namespace {

using namespace crypto_test;

// The engine's CRC-32: start value 0, no final complement.
uint32_t EngineCRC32(const std::string& data) {
  return CalcCRC32(0, data.data(), static_cast<Integer>(data.size()));
}

// The usual CRC-32 (as zlib and Python compute it), for the golden pages.
uint32_t StandardCRC32(const std::string& data) {
  // CalcCRC32 leaves the start value and the final complement to its caller, so both are supplied
  // here.
  return ~CalcCRC32(0xFFFFFFFFu, data.data(), static_cast<Integer>(data.size()));
}

// The data is taken by value because EncryptBuffer works in place: the caller's page stays plain
// and can be compared with the result.
std::string Encrypted(Byte id, std::string data, const AnsiString& password) {
  EncryptBuffer(id, data.data(), static_cast<Integer>(data.size()), password);
  return data;
}

std::string Decrypted(Byte id, std::string data, const AnsiString& password) {
  DecryptBuffer(id, data.data(), static_cast<Integer>(data.size()), password);
  return data;
}

TEST(CryptoAlgorithms, NamesCiphersAndHashesInIdOrder) {
  const char* const names[] = {"Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple",
                               "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
  const char* const ciphers[] = {"TCipher_Rijndael", "TCipher_Rijndael", "TCipher_1DES",    "TCipher_3TDES",
                                 "TCipher_Blowfish", "TCipher_Twofish",  "TCipher_Twofish", "TCipher_Square"};
  const char* const hashes[] = {"THash_RipeMD128", "THash_RipeMD256", "THash_RipeMD128", "THash_RipeMD128",
                                "THash_RipeMD256", "THash_RipeMD128", "THash_RipeMD256", "THash_RipeMD128"};
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id) {
    EXPECT_STREQ(CryptoAlgorithmNames[id], names[id]);
    EXPECT_STREQ(CryptoAlgorithmCipher(id)->ClassName, ciphers[id]);
    EXPECT_STREQ(CryptoAlgorithmHash(id)->ClassName, hashes[id]);
  }
  // 8 is the first id past the table, so this pins the bound as exclusive.
  EXPECT_EQ(CryptoAlgorithmCipher(8), nullptr);
  EXPECT_EQ(CreateCryptoCipher(8, "pw"), nullptr);
}

// A 4096-byte page (and its first 4056 bytes) enciphered with the password
// "abc", computed by independent implementations: OpenSSL's AES, DES and
// Blowfish block functions (triple DES composed from its DES stage by
// stage) and the Twofish and Square definitions, keyed with the published
// RIPEMD-128 and RIPEMD-256 digests of "abc", chained in mode 0 from the
// all-0xFF vector.
struct GoldenPage {
  // The cipher's block size in bytes, checked against its class record.
  int block;
  uint32_t crc4096;
  // CRC of the first 4056 bytes coded as a buffer of their own. The two lengths reach different
  // tail cases: 4056 leaves 8 bytes over with 16-byte blocks but is a whole number of 24-byte
  // blocks, while 4096 leaves 16 bytes over with 24-byte blocks.
  uint32_t crc4056;
  const char* head;
  const char* tail;
};
const GoldenPage kGolden[CryptoAlgorithmCount] = {
    {16, 0x1C4A3759u, 0xAA7927EEu, "0d986bdc6d3007bfcac097903d40268c81bffb04393a80db55d185fcd22d64b2",
     "18863b1be40dd60b56f7b9e584b86a8c19605d7e44b2d90edf68863dfa3d39a2"},
    {16, 0x1DF331ADu, 0xF4EEB273u, "4c423aaaad918d7d431d8887980d5b7b5848a77e5d9827df3d8d6bd8749612b7",
     "7e09334084c25c1134cba44085ba5fdda1a85ec5c797e833dc3f345d4287b6f1"},
    {8, 0xE84D589Bu, 0x4AAA8AA8u, "66cd842203aabd02f3aab9a948f583062c40d9b5f9e9d9734c29b3450029911f",
     "acd8ca98ca64460cbe0c85baee4d50a45ce512f0693cd8b18ddb916e533c4b02"},
    {24, 0xAC998206u, 0x2A286352u, "be0b70e62f3cf0b551e5da6eb7408cdff22adda637c00ff03096a9858194125c",
     "c0682f180696f7a8fa03f2d4659d117b0f9b6d35eb06fc73b0a1e329fc2256b2"},
    {8, 0xD182E486u, 0x43E39A84u, "21a8060b5cec9bd91c588e3775484d224cf29439eee7a1318891e314b184c28f",
     "db84526f9f4fbc72b46776498855388e8270658626a9777449b45ae39dca2266"},
    {16, 0x37346F74u, 0x422FC782u, "7306bcf44ce386195137370fa367bd6d6dfae3f097358a6507d0f972386ab817",
     "93fc988614436a917287e96fc872ab55ba7a6c6250bf667000e9ef1dcfecd8c9"},
    {16, 0x75EE2C7Bu, 0x1BA0E247u, "5e2701760a022c17960a1e0bc08069ebb0c5a24815cbf6ee5570357fe549c275",
     "5677cb641c3390e2e811ff21c01bd657cb700704457b8d31b20ecf877310453a"},
    {16, 0xC72014BCu, 0x9C3AB801u, "3d1df7d07dd8d9437fbfc52a626cef5f8cb00340054ef3eb25013437dc44e284",
     "fc56cfc78d53a63c86e021eb7e7a456fbfbedd53e20743e9a8e058423c4a6c7d"},
};

TEST(PageCoding, EveryIdMatchesIndependentlyComputedPages) {
  const std::string page = Pattern(4096);
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id) {
    const GoldenPage& g = kGolden[id];
    EXPECT_EQ(CryptoAlgorithmCipher(id)->BlockSize, g.block);
    const std::string coded = Encrypted(id, page, "abc");
    EXPECT_EQ(BinToFormat(coded.substr(0, 32), fmtHEXL), g.head) << CryptoAlgorithmNames[id];
    // 4064 is 4096 - 32, so this is the last 32 bytes. They depend on the handling of a short
    // final block, which the head cannot show.
    EXPECT_EQ(BinToFormat(coded.substr(4064), fmtHEXL), g.tail) << CryptoAlgorithmNames[id];
    EXPECT_EQ(StandardCRC32(coded), g.crc4096) << CryptoAlgorithmNames[id];
    EXPECT_EQ(StandardCRC32(Encrypted(id, page.substr(0, 4056), "abc")), g.crc4056) << CryptoAlgorithmNames[id];
  }
}

TEST(PageCoding, EveryIdRoundTripsAPageAndKeepsItsLength) {
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id)
    for (size_t n : {0, 1, 20, 4056, 4096}) {
      // The lengths cover an empty page, pages shorter than a block (1 byte for each cipher, 20
      // bytes for the 24-byte one) and 20 bytes as whole blocks plus 4 left over for the others.
      const std::string page = Pattern(n, 53, id);
      const std::string coded = Encrypted(id, page, "Tajn\xE9 heslo");  // 1250 bytes, hashed as they are
      ASSERT_EQ(coded.size(), n);
      // An empty page codes to itself, so only a page with bytes in it can be expected to change.
      if (n) {
        EXPECT_NE(coded, page) << CryptoAlgorithmNames[id];
      }
      EXPECT_EQ(Decrypted(id, coded, "Tajn\xE9 heslo"), page) << CryptoAlgorithmNames[id] << " " << n;
    }
}

TEST(PageCoding, WrongPasswordFailsTheCheckByteCrc) {
  // The password check of a database: 256 random bytes 0..254 stored
  // enciphered beside the CRC-32 of their plain form.
  std::string check(256, '\0');
  // 97 and 255 have no common factor, so the first 255 bytes take each value 0 to 254 once; the
  // last byte repeats the first, 13.
  for (size_t i = 0; i < check.size(); ++i) check[i] = static_cast<char>((i * 97 + 13) % 255);
  const uint32_t crc = EngineCRC32(check);
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id) {
    const std::string stored = Encrypted(id, check, "right");
    EXPECT_EQ(EngineCRC32(Decrypted(id, stored, "right")), crc) << CryptoAlgorithmNames[id];
    EXPECT_NE(EngineCRC32(Decrypted(id, stored, "wrong")), crc) << CryptoAlgorithmNames[id];
    // The password bytes are hashed as given, so a change of case alone gives another key.
    EXPECT_NE(EngineCRC32(Decrypted(id, stored, "Right")), crc) << CryptoAlgorithmNames[id];
    // The right password under the next id must fail too; the remainder wraps id 7 round to 0.
    // Neighbouring rows differ in cipher, in key hash or in both.
    EXPECT_NE(EngineCRC32(Decrypted((id + 1) % CryptoAlgorithmCount, stored, "right")), crc);
  }
}

TEST(PageCoding, IdsPastTheTableLeaveTheBufferAlone) {
  const std::string page = Pattern(100);
  for (int id : {8, 9, 255}) {
    EXPECT_EQ(Encrypted(static_cast<Byte>(id), page, "pw"), page);
    EXPECT_EQ(Decrypted(static_cast<Byte>(id), page, "pw"), page);
  }
}

TEST(PageCoding, Ids0And1DifferForTheSamePassword) {
  const std::string page = Pattern(64);
  // Both ids of a pair use the same cipher class and differ only in the key hash, 16 bytes against
  // 32. Equal output would mean that the row's hash was not applied.
  EXPECT_NE(Encrypted(craRijndael_128, page, "pw"), Encrypted(craRijndael_256, page, "pw"));
  EXPECT_NE(Encrypted(craTwofish_128, page, "pw"), Encrypted(craTwofish_256, page, "pw"));
}

TEST(PageCoding, CachedKeysGiveTheSameBytesAsAFreshCipherPerPage) {
  // Many passwords (more than the cache holds) and repeated pages: every
  // page must equal coding it with a cipher built afresh from the password.
  ClearCryptoKeyCache();
  const std::string page = Pattern(4096);
  // 20 passwords times 8 ids make 160 different keys against a cache of 16 entries, so entries are
  // evicted throughout both rounds and must not disturb later results.
  for (int round = 0; round < 2; ++round)
    for (int p = 0; p < 20; ++p)
      for (Byte id = 0; id < CryptoAlgorithmCount; ++id) {
        const AnsiString password = "pw" + std::to_string(p);
        // CreateCryptoCipher does not go through the cache, which makes this cipher an independent
        // reference.
        std::unique_ptr<TCipher> fresh = CreateCryptoCipher(id, password);
        std::string expected = page;
        fresh->EncodeBuffer(expected.data(), expected.data(), 4096);
        ASSERT_EQ(Encrypted(id, page, password), expected) << CryptoAlgorithmNames[id] << " " << password;
      }
}

TEST(PageCoding, ConcurrentCallersGetTheSerialResult) {
  ClearCryptoKeyCache();
  const std::string page = Pattern(4096);
  std::string expected[CryptoAlgorithmCount];
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id) expected[id] = Encrypted(id, page, "shared");
  // Computing the expected pages filled the cache. Emptying it again makes the threads build keys
  // while others are looking them up.
  ClearCryptoKeyCache();
  std::vector<std::thread> threads;
  // The threads only count differences; the one assertion on the count runs after all of them have
  // been joined.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Offsetting by t starts the eight threads on eight different ids, and 40 steps take each
        // thread through the table five times.
        const Byte id = static_cast<Byte>((t + i) % CryptoAlgorithmCount);
        const std::string coded = Encrypted(id, page, "shared");
        if (coded != expected[id] || Decrypted(id, coded, "shared") != page) ++mismatches;
        // Clears at steps 0, 16 and 32, while other threads may be coding. A cipher in use must
        // survive this, which it does because each call holds its own shared pointer to it.
        if (i % 16 == 0) ClearCryptoKeyCache();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
