/*
 * Exercises the common cipher base through its concrete classes: chaining, error reports, key
 * state, class sizes, the name registry and the linking of hashes to ciphers. Chaining is checked
 * both with plaintexts built around known ECB answers and against ReferenceMode0, a second
 * implementation that uses EncodeBlock alone. Coding moves a feedback value forward, so tests call
 * Done between runs that must start from the same vector. Some tests change process-wide settings
 * and put them back before they end.
 */
#include "engine/foundation/crypto/cipher.h"

#include <cstring>

#include "engine/foundation/crypto/cipher_blowfish.h"
#include "engine/foundation/crypto/cipher_des.h"
#include "engine/foundation/crypto/cipher_rijndael.h"
#include "engine/foundation/crypto/cipher_square.h"
#include "engine/foundation/crypto/cipher_twofish.h"
#include "engine/foundation/crypto/crypto_test_util.h"
#include "engine/foundation/crypto/page_cipher.h"
#include "platform/rtl/memory_stream.h"

namespace {

using namespace crypto_test;

// The result has the length of a, and b must be at least that long, because b is indexed with no
// check of its own.
std::string Xor(const std::string& a, const std::string& b) {
  std::string r(a.size(), '\0');
  for (size_t i = 0; i < a.size(); ++i) r[i] = static_cast<char>(a[i] ^ b[i]);
  return r;
}

// Chaining mode 0 written out from its definition over a cipher's block
// function (which the known-answer tests pin down).
std::string ReferenceMode0(const TCipher& cipher, const std::string& plain) {
  // The feedback F starts as all 0xFF, so the result matches a cipher only if its vector is all
  // 0xFF too; the test over the ids checks that first.
  const size_t B = static_cast<size_t>(cipher.BufSize());
  std::string f(B, '\xFF'), out, block(B, '\0');
  size_t i = 0;
  for (; i + B <= plain.size(); i += B) {
    cipher.EncodeBlock(Xor(plain.substr(i, B), f).data(), block.data());
    out += block;
    f = Xor(block, f);
  }
  // A rest shorter than a block is xored with the leading bytes of E(F), so the output keeps the
  // input's length: 20 bytes with 16-byte blocks give 16 + 4. Empty input gives empty output.
  if (i < plain.size()) {
    cipher.EncodeBlock(f.data(), block.data());
    out += Xor(plain.substr(i), block.substr(0, plain.size() - i));
  }
  return out;
}

// Block, one ECB known answer (key, plaintext, ciphertext) and the
// enciphered all-0xFF block under the same key (from the same reference
// implementations).
struct EcbAnswer {
  const char* name;
  std::unique_ptr<TCipher> (*make)();
  const char* key;
  const char* plain;
  const char* cipher;
  const char* allOnes;
};

template <class T>
std::unique_ptr<TCipher> Make() {
  return std::make_unique<T>();
}

const EcbAnswer kEcbAnswers[] = {
    {"Rijndael", Make<TCipher_Rijndael>, "000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
     "69C4E0D86A7B0430D8CDB78070B4C55A", "3C441F32CE07822364D7A2990E50BB13"},
    {"DES", Make<TCipher_1DES>, "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815", "59732356F36FDE06"},
    {"Blowfish", Make<TCipher_Blowfish>, "0000000000000000", "0000000000000000", "4EF997456198DD78",
     "014933E0CDAFF6E4"},
    {"Twofish", Make<TCipher_Twofish>, "00000000000000000000000000000000", "00000000000000000000000000000000",
     "9F589F5CF6122C32B6BFEC2F2AE8C35A", "72FE83874D481D0EDA30AFB9EB12CF45"},
    {"Square", Make<TCipher_Square>, "000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F",
     "7C3491D94994E70F0EC2E7A5CCB5A14F", "E57A48E137E0BC3CAB079B04361A58BA"},
};

TEST(CipherMode0, ChainsAndTailsAsBuiltFromEcbKnownAnswers) {
  // Each whole block is steered so that the block cipher sees the known
  // plaintext: S = P xor F gives D = C, then F := C xor F. The tail is S
  // xor E(F); after two such blocks F is all 0xFF again.
  for (const EcbAnswer& a : kEcbAnswers) {
    std::unique_ptr<TCipher> cipher = a.make();
    const std::string key = Unhex(a.key), p = Unhex(a.plain), c = Unhex(a.cipher);
    const size_t B = p.size();
    const std::string ones(B, '\xFF');
    // Passing the vector explicitly makes F start as these bytes; with nullptr it would start as
    // their encipherment.
    cipher->Init(key.data(), static_cast<Integer>(key.size()), ones.data());
    const std::string f1 = Xor(c, ones);
    const std::string tail = "tail";
    const std::string plain = Xor(p, ones) + Xor(p, f1) + tail;
    std::string coded(plain.size(), '\0');
    cipher->EncodeBuffer(plain.data(), coded.data(), static_cast<Integer>(plain.size()));
    // Both whole blocks come out as c, since the block cipher saw p both times, and the 4 tail
    // bytes meet the first 4 bytes of the enciphered 0xFF block.
    EXPECT_EQ(Hex(coded), Hex(c + c + Xor(tail, Unhex(a.allOnes).substr(0, 4)))) << a.name;
    cipher->Done();
    cipher->DecodeBuffer(coded.data(), coded.data(), static_cast<Integer>(coded.size()));
    EXPECT_EQ(coded, plain) << a.name;
  }
}

TEST(CipherMode0, EveryIdMatchesTheDefinitionOnTheLengthsThatMatter) {
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id) {
    std::unique_ptr<TCipher> cipher = CreateCryptoCipher(id, "Heslo");
    const size_t B = static_cast<size_t>(cipher->BufSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cipher->Vector()), B), std::string(B, '\xFF'));
    // The lengths cover no data, a bare tail, exact blocks and blocks with a tail. 4096 divides by
    // 8 and 16 but leaves 16 bytes with 24-byte blocks (170 * 24 = 4080); 4056 is 169 * 24 and
    // leaves 8 bytes with 16-byte blocks.
    for (size_t n : {size_t{0}, size_t{1}, B - 1, B, B + 1, size_t{4056}, size_t{4096}}) {
      const std::string plain = Pattern(n, 29, static_cast<unsigned>(n));
      std::string coded = plain;
      cipher->EncodeBuffer(coded.data(), coded.data(), static_cast<Integer>(n));
      cipher->Done();
      EXPECT_EQ(coded, ReferenceMode0(*cipher, plain)) << CryptoAlgorithmNames[id] << " " << n;
      cipher->DecodeBuffer(coded.data(), coded.data(), static_cast<Integer>(n));
      cipher->Done();
      EXPECT_EQ(coded, plain) << CryptoAlgorithmNames[id] << " " << n;
    }
  }
}

TEST(CipherMode0, PartsEdgeCases) {
  // 20 bytes under id 0: one block and a 4-byte tail; the block codes as it
  // would alone, and the tail is the plain bytes xor the enciphered feedback.
  std::unique_ptr<TCipher> aes = CreateCryptoCipher(craRijndael_128, "secret");
  std::string twenty = Pattern(20), coded = twenty;
  aes->EncodeBuffer(coded.data(), coded.data(), 20);
  aes->Done();
  std::string block = twenty.substr(0, 16);
  aes->EncodeBuffer(block.data(), block.data(), 16);
  aes->Done();
  EXPECT_EQ(coded.substr(0, 16), block);
  // After one block F is C xor the 0xFF vector; block holds that C, because the 16-byte run above
  // gave the same first block.
  std::string feedback = Xor(block, std::string(16, '\xFF')), keystream(16, '\0');
  aes->EncodeBlock(feedback.data(), keystream.data());
  EXPECT_EQ(coded.substr(16), Xor(twenty.substr(16), keystream.substr(0, 4)));
  aes->DecodeBuffer(coded.data(), coded.data(), 20);
  EXPECT_EQ(coded, twenty);

  // Id 3 codes 4096 bytes as 170 blocks of 24 and a 16-byte tail: changing
  // byte 4079 (last of block 170) changes nothing after it.
  std::unique_ptr<TCipher> tdes = CreateCryptoCipher(craDES_Triple, "secret");
  EXPECT_EQ(tdes->BufSize(), 24);
  std::string page = Pattern(4096), a = page, b = page;
  b[4079] ^= 1;
  tdes->EncodeBuffer(a.data(), a.data(), 4096);
  tdes->Done();
  tdes->EncodeBuffer(b.data(), b.data(), 4096);
  EXPECT_NE(a.substr(4056, 24), b.substr(4056, 24));
  // The tail still depends on block 170 through F, but it takes just bytes 0-15 of E(F), and the
  // changed byte 23 of the block must not reach those.
  EXPECT_EQ(a.substr(4080), b.substr(4080));
}

TEST(CipherErrors, CodingBeforeKeySetUpRaisesNotInitialized) {
  TCipher_Rijndael aes;
  char buf[16] = {};
  try {
    aes.EncodeBuffer(buf, buf, 16);
    FAIL() << "no exception";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.Message, "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    EXPECT_EQ(e.ErrorCode, 3);
  }
  EXPECT_THROW(aes.DecodeBuffer(buf, buf, 16), ECipherException);
  EXPECT_THROW(aes.CodeBuffer(buf, 16, paEncode), ECipherException);
}

TEST(CipherErrors, OverlongKeyIsCutUnlessStrict) {
  const std::string longKey = Pattern(40);
  TCipher_Rijndael a, b;
  a.Init(longKey.data(), 40, nullptr);
  b.Init(longKey.data(), 32, nullptr);
  // With a null vector the cipher's vector is the 0xFF block enciphered under the key, so equal
  // vectors here mean that bytes 32 to 39 of the key had no effect.
  EXPECT_EQ(std::memcmp(a.Vector(), b.Vector(), 16), 0);

  // This flag is global, so it has to be cleared again below, or later tests in the process would
  // see strict checking.
  StrictCipherKeySize = true;
  try {
    a.Init(longKey.data(), 40, nullptr);
    // ADD_FAILURE records the failure and carries on, whereas FAIL would return here and leave the
    // strict flag set.
    ADD_FAILURE() << "no exception";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.Message, "Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Rijndael must be to 0-32 bytes");
    EXPECT_EQ(e.ErrorCode, 2);
  }
  StrictCipherKeySize = false;

  // A negative size counts as an empty key.
  TCipher_Blowfish c, d;
  c.Init(longKey.data(), -5, nullptr);
  d.Init(longKey.data(), 0, nullptr);
  EXPECT_EQ(std::memcmp(c.Vector(), d.Vector(), 8), 0);
}

TEST(CipherErrors, ChainingModesOtherThanZeroAreRefused) {
  TCipher_Rijndael aes("key");
  // Setting the mode raises nothing; the refusal comes when coding is attempted, so SetMode stays
  // outside the try block.
  aes.SetMode(1);
  char buf[16] = {};
  try {
    aes.EncodeBuffer(buf, buf, 16);
    FAIL() << "no exception";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode, errCipherMode);
  }
}

TEST(CipherState, WipeForgetsKeyAndVector) {
  TCipher_Twofish tf("password");
  EXPECT_TRUE(tf.Initialized());
  // The flags value is 3 once the password has been set up and 0 after Wipe; both buffers then
  // read as 0xFF bytes, not zeros.
  EXPECT_EQ(tf.GetFlags(), 3u);
  tf.Wipe();
  EXPECT_EQ(tf.GetFlags(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tf.Vector()), 16), std::string(16, '\xFF'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tf.Feedback()), 16), std::string(16, '\xFF'));
}

TEST(CipherState, InitKeyWithoutVectorEnciphersTheAllOnesVector) {
  // The constructor keys with RIPEMD-256 of the password and no vector.
  TCipher_Rijndael byPassword("abc");
  THash_RipeMD256 hash;
  hash.CalcBuffer("abc", 3);
  TCipher_Rijndael byKey;
  byKey.Init(hash.DigestKey(), 32, nullptr);
  const std::string ones(16, '\xFF');
  std::string expected(16, '\0');
  byKey.EncodeBlock(ones.data(), expected.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(byPassword.Vector()), 16), expected);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(byPassword.Feedback()), 16), expected);
}

TEST(CipherState, DoneRestartsTheChain) {
  TCipher_1DES des("pw");
  std::string a = Pattern(16), b = Pattern(16);
  des.EncodeBuffer(a.data(), a.data(), 16);
  des.Done();
  des.EncodeBuffer(b.data(), b.data(), 16);
  // Both runs start from the vector and see the same bytes, so equality shows that Done dropped
  // the feedback of the first run.
  EXPECT_EQ(a, b);
  std::string c = Pattern(16);
  des.EncodeBuffer(c.data(), c.data(), 16);  // no Done: continues the chain
  EXPECT_NE(c, b);
}

TEST(CipherState, HashClassIsReplacedOnlyWhenItDiffers) {
  TCipher_Square sq;
  EXPECT_EQ(sq.GetHashClass(), THash_RipeMD256::Class());
  THash* first = &sq.Hash();
  sq.SetHashClass(THash_RipeMD256::Class());
  // Object identity is compared, not just the class: setting the class already in use must keep
  // the existing hash object.
  EXPECT_EQ(&sq.Hash(), first);
  sq.SetHashClass(THash_RipeMD128::Class());
  EXPECT_EQ(sq.Hash().ClassType(), THash_RipeMD128::Class());
  sq.SetHashClass(nullptr);
  EXPECT_EQ(sq.GetHashClass(), THash_RipeMD256::Class());
}

TEST(CipherClasses, SizesOfEveryClass) {
  struct Row {
    TCipherClass cls;
    Integer block, key, schedule;
  };
  // Sizes are in bytes. Twofish's 4256 is 40 subkeys plus 4 * 256 S-box words of 4 bytes, 160 +
  // 4096. TCipher_3DES and TCipher_3TDES share key and schedule sizes and differ in the block, 8
  // against 24.
  for (const Row& r : {Row{TCipher_Rijndael::Class(), 16, 32, 480}, Row{TCipher_Blowfish::Class(), 8, 56, 4168},
                       Row{TCipher_1DES::Class(), 8, 8, 256}, Row{TCipher_3DES::Class(), 8, 24, 768},
                       Row{TCipher_3TDES::Class(), 24, 24, 768}, Row{TCipher_Twofish::Class(), 16, 32, 4256},
                       Row{TCipher_Square::Class(), 16, 16, 288}}) {
    std::unique_ptr<TCipher> c = r.cls->Create("");
    EXPECT_EQ(c->ClassType(), r.cls);
    EXPECT_EQ(c->BufSize(), r.block) << r.cls->ClassName;
    EXPECT_EQ(c->KeySize(), r.key) << r.cls->ClassName;
    EXPECT_EQ(c->UserSize(), r.schedule) << r.cls->ClassName;
    EXPECT_FALSE(c->Initialized());
  }
}

TEST(CipherRegistry, FindsRijndaelByItsShortName) {
  EXPECT_EQ(CipherRegistryName(TCipher_Rijndael::Class()), "Rijndael");
  EXPECT_EQ(CipherByName("Rijndael"), TCipher_Rijndael::Class());
  // Blowfish must be absent at this point, so the check fails if another test in the process
  // leaves it registered.
  EXPECT_EQ(CipherByName("Blowfish"), nullptr);
  RegisterCipher(TCipher_Blowfish::Class());
  EXPECT_EQ(CipherByName("Blowfish"), TCipher_Blowfish::Class());
  UnregisterCipher(TCipher_Blowfish::Class());
  EXPECT_EQ(CipherByName("Blowfish"), nullptr);
}

TEST(Protection, CircularChainIsRefusedAndTheOldChainKept) {
  auto a = std::make_shared<THash_MD4>();
  auto b = std::make_shared<THash_MD4>(a);
  try {
    // b already points at a, so linking a to b would close the loop a, b, a.
    a->SetProtection(b);
    FAIL() << "no exception";
  } catch (const EProtection& e) {
    EXPECT_EQ(e.Message, "Circular Protection detected, Protection Object is invalid.");
  }
  EXPECT_EQ(a->GetProtection(), nullptr);
  EXPECT_THROW(a->SetProtection(a), EProtection);
}

TEST(Protection, ChainedHashSeesThePlainBytesBothWays) {
  // Encoding: the chained hash runs first, on the plain bytes. Decoding: the
  // cipher first, so the hash again sees plain bytes.
  auto hash = std::make_shared<THash_RipeMD128>();
  TCipher_Blowfish bf("pw", hash);
  std::string data = "abc";
  bf.CodeBuffer(data.data(), 3, paEncode);
  EXPECT_NE(data, "abc");
  EXPECT_EQ(hash->DigestStr(fmtHEXL), "c14a12199c66e4ba84636b0f69144c77");
  bf.CodeBuffer(data.data(), 3, paDecode);
  EXPECT_EQ(data, "abc");
  // The digest is the same as after encoding because each CodeBuffer call restarts the hash;
  // otherwise it would cover six bytes.
  EXPECT_EQ(hash->DigestStr(fmtHEXL), "c14a12199c66e4ba84636b0f69144c77");
}

TEST(Protection, CodeStringUsesTheStringFormat) {
  TCipher_Rijndael aes("pw");
  const AnsiString coded = aes.CodeString("plain text", paEncode, fmtMIME64);
  // The binary form has the same 10 bytes as the input, so coding added no padding.
  EXPECT_EQ(FormatToBin(coded, fmtMIME64).size(), 10u);
  EXPECT_EQ(aes.CodeString(coded, paDecode, fmtMIME64), "plain text");
}

TEST(Protection, StreamCodingEqualsOneBufferAcrossChunks) {
  // 60,000 bytes cross the stream's chunk boundaries; every chunk must end
  // on a block boundary of the 24-byte cipher, or the output would change.
  const std::string plain = Pattern(60000);
  std::unique_ptr<TCipher> cipher = CreateCryptoCipher(craDES_Triple, "pw");
  std::string expected = plain;
  // 60,000 is 2500 blocks of 24, so the expected result has no tail; a chunk cut inside a block
  // would make one in the middle.
  cipher->EncodeBuffer(expected.data(), expected.data(), 60000);
  cipher->Done();
  TMemoryStream source, dest;
  source.WriteBuffer(plain.data(), 60000);
  source.SetPosition(0);
  Int64 lastProgress = 0;
  SetProtectionProgress([&](Int64 position, Int64 total) {
    EXPECT_EQ(total, 60000);
    lastProgress = position;
  });
  // The size -1 stands for all the data in source, as the checks on progress and on dest's size
  // show.
  cipher->CodeStream(source, dest, -1, paEncode);
  // The callback holds a reference to the local lastProgress, so it must be removed before the
  // test returns.
  SetProtectionProgress(nullptr);
  EXPECT_EQ(lastProgress, 60000);
  ASSERT_EQ(dest.GetSize(), 60000);
  EXPECT_EQ(std::string(static_cast<const char*>(dest.Memory()), 60000), expected);
}

}  // namespace
