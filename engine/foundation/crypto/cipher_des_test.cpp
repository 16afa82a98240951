/*
 * Checks the DES classes at three levels, each resting on the one before. Single DES is held
 * against published ciphertexts, and the 8-byte triple form against a published example and
 * against single DES when its three keys are equal. The 24-byte form is compared with a fixed
 * ciphertext and with a model built here from single DES calls. The tests pass blocks and keys as
 * raw byte strings and compare the results as upper-case hex text.
 */
#include "engine/foundation/crypto/cipher_des.h"

#include "engine/foundation/crypto/crypto_test_util.h"

namespace {

using namespace crypto_test;

// SP 800-20 Table 1 (variable plaintext, key 0101010101010101, plaintext
// with bit i set) and Table 2 (variable key with bit i set besides the
// parity bits, plaintext zero).
const char* const kVariablePlaintext[64] = {
    "95F8A5E5DD31D900", "DD7F121CA5015619", "2E8653104F3834EA", "4BD388FF6CD81D4F",
    "20B9E767B2FB1456", "55579380D77138EF", "6CC5DEFAAF04512F", "0D9F279BA5D87260",
    "D9031B0271BD5A0A", "424250B37C3DD951", "B8061B7ECD9A21E5", "F15D0F286B65BD28",
    "ADD0CC8D6E5DEBA1", "E6D5F82752AD63D1", "ECBFE3BD3F591A5E", "F356834379D165CD",
    "2B9F982F20037FA9", "889DE068A16F0BE6", "E19E275D846A1298", "329A8ED523D71AEC",
    "E7FCE22557D23C97", "12A9F5817FF2D65D", "A484C3AD38DC9C19", "FBE00A8A1EF8AD72",
    "750D079407521363", "64FEED9C724C2FAF", "F02B263B328E2B60", "9D64555A9A10B852",
    "D106FF0BED5255D7", "E1652C6B138C64A5", "E428581186EC8F46", "AEB5F5EDE22D1A36",
    "E943D7568AEC0C5C", "DF98C8276F54B04B", "B160E4680F6C696F", "FA0752B07D9C4AB8",
    "CA3A2B036DBC8502", "5E0905517BB59BCF", "814EEB3B91D90726", "4D49DB1532919C9F",
    "25EB5FC3F8CF0621", "AB6A20C0620D1C6F", "79E90DBC98F92CCA", "866ECEDD8072BB0E",
    "8B54536F2F3E64A8", "EA51D3975595B86B", "CAFFC6AC4542DE31", "8DD45A2DDF90796C",
    "1029D55E880EC2D0", "5D86CB23639DBEA9", "1D1CA853AE7C0C5F", "CE332329248F3228",
    "8405D1ABE24FB942", "E643D78090CA4207", "48221B9937748A23", "DD7C0BBD61FAFD54",
    "2FBC291A570DB5C4", "E07C30D7E4E26E12", "0953E2258E8E90A1", "5B711BC4CEEBF2EE",
    "CC083F1E6D9E85F6", "D2FD8867D50D2DFE", "06E7EA22CE92708F", "166B40B44ABA4BD6",
};
// Entries are packed without the parity positions, so the index is a running count and not the bit
// number: key bit 6 is entry 6, bit 7 has no entry, and bit 8 is entry 7.
const char* const kVariableKey[56] = {
    "95A8D72813DAA94D", "0EEC1487DD8C26D5", "7AD16FFB79C45926", "D3746294CA6A6CF3",
    "809F5F873C1FD761", "C02FAFFEC989D1FC", "4615AA1D33E72F10", "2055123350C00858",
    "DF3B99D6577397C8", "31FE17369B5288C9", "DFDD3CC64DAE1642", "178C83CE2B399D94",
    "50F636324A9B7F80", "A8468EE3BC18F06D", "A2DC9E92FD3CDE92", "CAC09F797D031287",
    "90BA680B22AEB525", "CE7A24F350E280B6", "882BFF0AA01A0B87", "25610288924511C2",
    "C71516C29C75D170", "5199C29A52C9F059", "C22F0A294A71F29F", "EE371483714C02EA",
    "A81FBD448F9E522F", "4F644C92E192DFED", "1AFA9A66A6DF92AE", "B3C1CC715CB879D8",
    "19D032E64AB0BD8B", "3CFAA7A7DC8720DC", "B7265F7F447AC6F3", "9DB73B3C0D163F54",
    "8181B65BABF4A975", "93C9B64042EAA240", "5570530829705592", "8638809E878787A0",
    "41B9A79AF79AC208", "7A9BE42F2009A892", "29038D56BA6D2745", "5495C6ABF1E5DF51",
    "AE13DBD561488933", "024D1FFA8904E389", "D1399712F99BF02E", "14C1D7C1CFFEC79E",
    "1DE5279DAE3BED6F", "E941A33F85501303", "DA99DBBC9A03F379", "B7FC92F91D8E92E9",
    "AE8E5CAA3CA04E85", "9CC62DF43B6EED74", "D863DBB5C59A91A0", "A1AB2190545B91D7",
    "0875041E64C570F7", "5A594528BEBEF1CC", "FCDB3291DE21F0C0", "869EFD7F9F265A09",
};

// Bits are numbered from the most significant bit of the first byte, as in the DES standard.
// Bit(0) is 80 00 ..., and Bit(9) puts 0x80 >> 1 = 40 in byte 1. The index must stay within 0 to
// 63.
std::string Bit(int i) {
  std::string b(8, '\0');
  b[i / 8] = static_cast<char>(0x80 >> (i % 8));
  return b;
}

// The three blocks are coded independently under the same key, so the order of the checks has no
// effect on the expected values.
TEST(DESKnownAnswers, Fips81Example) {
  TCipher_1DES des;
  const std::string key = Unhex("0123456789ABCDEF");
  EXPECT_EQ(EncodeBlock(des, key, "Now is t"), "3FA40E8A984D4815");
  EXPECT_EQ(EncodeBlock(des, key, "he time "), "6A271787AB8883F9");
  EXPECT_EQ(EncodeBlock(des, key, "for all "), "893D51EC4B563B53");
}

TEST(DESKnownAnswers, Sp80020VariablePlaintextAndVariableKey) {
  TCipher_1DES des;
  // The key 0101010101010101 has nothing but parity bits set, so DES sees 56 zero key bits and the
  // single plaintext bit alone decides the result.
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(EncodeBlock(des, Unhex("0101010101010101"), Bit(i)), kVariablePlaintext[i]) << "bit " << i;
  // i walks the 64 key positions while n advances on the 56 that carry key material, which keeps n
  // in step with the packed table.
  for (int i = 0, n = 0; i < 64; ++i) {
    if (i % 8 == 7) continue;  // parity bit
    std::string key = Unhex("0101010101010101");
    // The assignment replaces the whole byte, so for bit 0 the first key byte is 80 and not 81.
    // The ciphertext is the same, because DES ignores the lowest bit of a key byte.
    key[i / 8] = static_cast<char>(0x80 >> (i % 8));
    EXPECT_EQ(EncodeBlock(des, key, std::string(8, '\0')), kVariableKey[n++]) << "bit " << i;
  }
}

// With three different keys, exchanging two of them or coding a stage in the wrong direction
// changes the result. Equal keys make the middle decryption cancel the first encryption, which
// leaves one DES encryption.
TEST(TripleDESKnownAnswers, EdeWithThreeKeysSp80067Example) {
  TCipher_3DES des3;
  EXPECT_EQ(EncodeBlock(des3, Unhex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123"), "The qufc"),
            "A826FD8CE53B855F");
  // Equal keys reduce to single DES.
  EXPECT_EQ(EncodeBlock(des3, Unhex("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"), "Now is t"),
            "3FA40E8A984D4815");
}

TEST(TripleDESKnownAnswers, SixteenByteKeyLeavesTheThirdKeyZero) {
  // K1, K2 from the key; K3 = 0000000000000000, not K1.
  TCipher_3DES des3;
  const std::string k12 = Unhex("0123456789ABCDEF23456789ABCDEF01");
  EXPECT_EQ(EncodeBlock(des3, k12, "The qufc"), EncodeBlock(des3, k12 + std::string(8, '\0'), "The qufc"));
  // k12.substr(0, 8) is K1, so the right side is the two-key form K1, K2, K1. The inequality
  // catches a key setup that reuses K1 when the last eight bytes are absent.
  EXPECT_NE(EncodeBlock(des3, k12, "The qufc"), EncodeBlock(des3, k12 + k12.substr(0, 8), "The qufc"));
}

// The 24-byte block form, composed from single DES: each stage codes the
// three DES blocks, and bytes 4-7 and 8-11 change places after stages one
// and two.
std::string Compose3T(const std::string& k1, const std::string& k2, const std::string& k3, std::string block) {
  TCipher_1DES des;
  auto stage = [&](const std::string& key, bool encode) {
    // One DES object serves all three stages, so it must get the stage's key before its blocks are
    // coded.
    des.Init(key.data(), 8, nullptr);
    for (int i = 0; i < 3; ++i) {
      // Source and destination are the same address, so this also relies on the block methods
      // working in place.
      if (encode) des.EncodeBlock(block.data() + 8 * i, block.data() + 8 * i);
      else des.DecodeBlock(block.data() + 8 * i, block.data() + 8 * i);
    }
  };
  auto exchange = [&] {
    // The first word is saved because the next line overwrites it. Numbering the 4-byte words 0 to
    // 5, the order 0 1 2 3 4 5 becomes 0 2 1 3 4 5, which mixes the first two DES blocks.
    const std::string w1 = block.substr(4, 4);
    block.replace(4, 4, block.substr(8, 4));
    block.replace(8, 4, w1);
  };
  // The exchange stands between stages and does not follow the last one. Because of it, equal keys
  // do not collapse to single DES here, unlike in the 8-byte form.
  stage(k1, true);
  exchange();
  stage(k2, false);
  exchange();
  stage(k3, true);
  return block;
}

TEST(TripleDES24ByteBlock, IsComposedFromDesStagesWithTheWordExchanges) {
  const std::string k1 = Unhex("0123456789ABCDEF"), k2 = Unhex("23456789ABCDEF01"), zero(8, '\0');
  const std::string plain = "The quick brown fox jump";
  TCipher_3TDES des3t;
  EXPECT_EQ(des3t.BufSize(), 24);
  // Computed with an independent DES (OpenSSL), stage by stage.
  EXPECT_EQ(EncodeBlock(des3t, k1 + k2, plain), "279AC4DB69B90AB47395FEF0BFDFD9DD9F6B090720BC8B9C");
  // k1 + k2 is 16 bytes long, so the model takes an explicit zero third key to match the
  // zero-filled key buffer.
  EXPECT_EQ(EncodeBlock(des3t, k1 + k2, plain), Hex(Compose3T(k1, k2, zero, plain)));
  const std::string k3 = Unhex("456789ABCDEF0123");
  // A full 24-byte key makes the last stage depend on supplied key bytes, which the zero-key cases
  // above do not exercise.
  EXPECT_EQ(EncodeBlock(des3t, k1 + k2 + k3, plain), Hex(Compose3T(k1, k2, k3, plain)));
}

}  // namespace
