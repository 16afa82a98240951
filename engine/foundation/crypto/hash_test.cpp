/*
 * Checks the MD4-family digests against fixed known answers, by feeding the same bytes in small
 * pieces, and through the protection interface. Results are compared as lowercase hex, so the
 * string format code is exercised along with the hashes. The known-answer test runs its messages
 * through the same hash objects one after another, so each run must start from fresh state.
 */
#include "engine/foundation/crypto/hash.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/crypto/string_format.h"

namespace {

// CalcBuffer runs Init first, so a hash that has already digested another message can be passed in
// again.
std::string Digest(THash& hash, const std::string& data) {
  hash.CalcBuffer(data.data(), static_cast<Integer>(data.size()));
  return hash.DigestStr(fmtHEXL);
}

struct Vector {
  std::string message;
  // Null where no MD4 value is listed; the test then skips that digest.
  const char* md4;
  const char* ripemd128;
  const char* ripemd256;
};

// MD4: RFC 1320 A.5. RIPEMD-128 and RIPEMD-256: the designers' published
// values.
const Vector kVectors[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "cdf26213a150dc3ecb610f18f6b38b46",
     "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "86be7afa339d0fc7cfc785e72f578d33",
     "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "c14a12199c66e4ba84636b0f69144c77",
     "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "9e327b3d6e523062afc1132d7df9d1b8",
     "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {std::string(1000000, 'a'), nullptr, "4a7f5723f954eba1216c9d8f6320431f",
     "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
};

TEST(HashKnownAnswers, MD4RipeMD128AndRipeMD256) {
  THash_MD4 md4;
  THash_RipeMD128 rmd128;
  THash_RipeMD256 rmd256;
  for (const Vector& v : kVectors) {
    if (v.md4) {
      EXPECT_EQ(Digest(md4, v.message), v.md4) << v.message.substr(0, 20);
    }
    EXPECT_EQ(Digest(rmd128, v.message), v.ripemd128) << v.message.substr(0, 20);
    EXPECT_EQ(Digest(rmd256, v.message), v.ripemd256) << v.message.substr(0, 20);
  }
}

TEST(HashKnownAnswers, DigestSizesAndClassNames) {
  EXPECT_EQ(THash_MD4().DigestKeySize(), 16);
  EXPECT_EQ(THash_RipeMD128().DigestKeySize(), 16);
  EXPECT_EQ(THash_RipeMD256().DigestKeySize(), 32);
  EXPECT_STREQ(THash_RipeMD256().ClassName(), "THash_RipeMD256");
  EXPECT_EQ(THash_RipeMD128::Class()->Create()->ClassType(), THash_RipeMD128::Class());
}

TEST(HashIncremental, PiecewiseCalcEqualsOneCallAcrossBlockAndPaddingBoundaries) {
  // Lengths around the 56-byte padding limit and the 64-byte block.
  std::string data;
  // 7 is odd, so the first 256 bytes are all different and a block hashed twice or out of place
  // shows in the digest.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 7 + 1));
  // Padding needs one 0x80 byte and 8 length bytes: 55 + 1 + 8 = 64 fills a block exactly, while
  // 56 spills into a second. 119 and 120 repeat that edge one block later.
  for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 128, 300}) {
    const std::string part = data.substr(0, static_cast<size_t>(n));
    THash_RipeMD256 whole;
    const std::string expected = Digest(whole, part);
    THash_RipeMD256 pieces;
    pieces.Init();
    // 13 does not divide 64, so pieces straddle block ends: the fifth covers bytes 52 to 64.
    for (size_t i = 0; i < part.size(); i += 13)
      pieces.Calc(part.data() + i, static_cast<Integer>(std::min<size_t>(13, part.size() - i)));
    pieces.Done();
    EXPECT_EQ(pieces.DigestStr(fmtHEXL), expected) << n;
  }
}

TEST(HashAsProtection, DigestsWhatPassesAndLeavesTheDataAlone) {
  THash_RipeMD128 hash;
  std::string data = "abc";
  hash.CodeBuffer(data.data(), 3, paCalc);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(hash.DigestStr(fmtHEXL), "c14a12199c66e4ba84636b0f69144c77");
}

}  // namespace
