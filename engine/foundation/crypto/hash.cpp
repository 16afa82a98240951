/*
 * Implements the hash base class and MD4, RIPEMD-128 and RIPEMD-256. The base class ties a hash
 * into a protection chain: CodeInit, CodeBuf and CodeDone lead to Init, Calc and Done when the
 * action is enabled. The RIPEMD classes reuse MD4's buffering and padding and bring their own
 * Transform, which folds one 64-byte block into FDigest. A message needs Init, then Calc calls in
 * any split, then Done, which writes FDigestBytes.
 */
#include "engine/foundation/crypto/hash.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/crypto/crypto_util.h"
#include "engine/foundation/crypto/string_format.h"

using namespace crypto;

// ---- THash ----

AnsiString THash::DigestStr(Integer Format) const {
  return BinToFormat(reinterpret_cast<const char*>(DigestKey()), DigestKeySize(), Format);
}

void THash::CalcBuffer(const void* Buffer, Integer Size) {
  // Init drops whatever was hashed before, so the digest covers this buffer alone.
  Init();
  Calc(Buffer, Size);
  Done();
}

void THash::CodeInit(TPAction Action) {
  if (ActionEnabled(Action)) Init();
  TProtection::CodeInit(Action);
}

void THash::CodeDone(TPAction Action) {
  TProtection::CodeDone(Action);
  if (ActionEnabled(Action)) Done();
}

void THash::CodeBuf(void* Buffer, Integer Size, TPAction Action) {
  // The base call comes first, so this hash reads the buffer as that call leaves it; Calc itself
  // does not change the bytes.
  TProtection::CodeBuf(Buffer, Size, Action);
  if (ActionEnabled(Action)) Calc(Buffer, Size);
}

// ---- MD4 ----

namespace {

const THashClassInfo kMD4Class{"THash_MD4", 16, [] { return std::unique_ptr<THash>(new THash_MD4); }};
const THashClassInfo kRipeMD128Class{"THash_RipeMD128", 16,
                                     [] { return std::unique_ptr<THash>(new THash_RipeMD128); }};
const THashClassInfo kRipeMD256Class{"THash_RipeMD256", 32,
                                     [] { return std::unique_ptr<THash>(new THash_RipeMD256); }};

constexpr uint32_t kMD4Init[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
// Start values of the right line's four words in RIPEMD-256; the left line uses kMD4Init.
constexpr uint32_t kRipeMD256InitHigh[4] = {0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};

inline uint32_t Xor3(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// Bit by bit, x picks y where it is 1 and z where it is 0; in SelectZ it is z that picks between x
// and y.
inline uint32_t Select(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t OrNot(uint32_t x, uint32_t y, uint32_t z) { return (x | ~y) ^ z; }
inline uint32_t SelectZ(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }

void LoadBlock(const Byte* Block, uint32_t X[16]) {
  for (int i = 0; i < 16; ++i) X[i] = LoadLE32(Block + 4 * i);
}

// RIPEMD message-word order and rotation amounts, left and right lines.
constexpr uint8_t kRL[64] = {0, 1,  2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1,  10, 6,
                             15, 3, 12, 0,  9,  5,  2,  14, 11, 8, 3,  10, 14, 4,  9,  15, 8, 1,  2,  7,  0,  6,
                             13, 11, 5, 12, 1,  9,  11, 10, 0, 8, 12, 4,  13, 3,  7,  15, 14, 5, 6,  2};
constexpr uint8_t kRR[64] = {5,  14, 7,  0, 9, 2,  11, 4, 13, 6, 15, 8,  1,  10, 3,  12, 6,  11, 3, 7, 0, 13,
                             5,  10, 14, 15, 8, 12, 4,  9, 1,  2, 15, 5,  1,  3,  7,  14, 6,  9, 11, 8, 12, 2,
                             10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0, 5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t kSL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,
                             7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,
                             5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kSR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,
                             9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14,
                             13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
// One constant per round; the zeros fall in the left line's first round and the right line's last.
constexpr uint32_t kKL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t kKR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline uint32_t RoundFunction(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return Xor3(x, y, z);
    case 1: return Select(x, y, z);
    case 2: return OrNot(x, y, z);
    default: return SelectZ(x, y, z);
  }
}

// One 16-step round of both lines. The right line runs the functions in the
// opposite order.
inline void RipeMDRound(int round, const uint32_t X[16], uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                        uint32_t& aa, uint32_t& bb, uint32_t& cc, uint32_t& dd) {
  // j indexes the 64-entry tables, 16 steps a round. At j = 0 the left line uses Xor3, X[0] and a
  // rotation by 11, the right line SelectZ, X[5] and a rotation by 8.
  for (int j = 16 * round; j < 16 * round + 16; ++j) {
    uint32_t t = Rol(a + RoundFunction(round, b, c, d) + X[kRL[j]] + kKL[round], kSL[j]);
    a = d;
    d = c;
    c = b;
    b = t;
    t = Rol(aa + RoundFunction(3 - round, bb, cc, dd) + X[kRR[j]] + kKR[round], kSR[j]);
    aa = dd;
    dd = cc;
    cc = bb;
    bb = t;
  }
}

}  // namespace

THashClass THash_MD4::Class() { return &kMD4Class; }
THashClass THash_RipeMD128::Class() { return &kRipeMD128Class; }
THashClass THash_RipeMD256::Class() { return &kRipeMD256Class; }

// A virtual call in a constructor would not reach a derived Init, so this one is named outright
// and THash_RipeMD256 runs its own.
THash_MD4::THash_MD4(std::shared_ptr<TProtection> Protection) : THash(std::move(Protection)) { THash_MD4::Init(); }

THash_MD4::~THash_MD4() {
  SecureFill(FBuffer, 0, sizeof(FBuffer));
  SecureFill(FDigest, 0, sizeof(FDigest));
  SecureFill(FDigestBytes, 0, sizeof(FDigestBytes));
}

void THash_MD4::Init() {
  std::memset(FBuffer, 0, sizeof(FBuffer));
  std::memset(FDigest, 0, sizeof(FDigest));
  std::memset(FDigestBytes, 0, sizeof(FDigestBytes));
  std::memcpy(FDigest, kMD4Init, sizeof(kMD4Init));
  FCount = 0;
}

void THash_MD4::Calc(const void* Buffer, Integer Size) {
  if (Size <= 0) return;
  const auto* p = static_cast<const Byte*>(Buffer);
  size_t left = static_cast<size_t>(Size);
  // FCount counts bytes, so FCount % 64 is the number waiting in FBuffer between calls. With 60
  // waiting and 10 new bytes, 4 complete the block and 6 remain for the next.
  size_t used = FCount % 64;
  FCount += left;
  if (used) {
    const size_t n = std::min(left, 64 - used);
    std::memcpy(FBuffer + used, p, n);
    p += n;
    left -= n;
    // A block still short of 64 bytes must wait; transforming it now would hash bytes that are not
    // part of the message.
    if (used + n < 64) return;
    Transform(FBuffer);
  }
  for (; left >= 64; left -= 64, p += 64) Transform(p);
  std::memcpy(FBuffer, p, left);
}

void THash_MD4::Done() {
  const uint64_t bits = FCount * 8;
  size_t used = FCount % 64;
  FBuffer[used++] = 0x80;
  // The last 8 bytes are kept for the bit length. A 55-byte message has used = 56 and fits in one
  // block; 56 bytes give 57 and need a second.
  if (used > 56) {
    std::memset(FBuffer + used, 0, 64 - used);
    Transform(FBuffer);
    used = 0;
  }
  std::memset(FBuffer + used, 0, 56 - used);
  StoreLE32(FBuffer + 56, static_cast<uint32_t>(bits));
  StoreLE32(FBuffer + 60, static_cast<uint32_t>(bits >> 32));
  Transform(FBuffer);
  for (int i = 0; i < DigestWords(); ++i) StoreLE32(FDigestBytes + 4 * i, FDigest[i]);
  // Neither FCount nor FDigest is reset here, so another message has to begin with Init.
  std::memset(FBuffer, 0, sizeof(FBuffer));
}

void THash_MD4::Transform(const Byte* Block) {
  uint32_t X[16];
  LoadBlock(Block, X);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  static constexpr int kS1[4] = {3, 7, 11, 19}, kS2[4] = {3, 5, 9, 13}, kS3[4] = {3, 9, 11, 15};
  static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Each step changes one register, and the calls pass a, d, c, b in turn, which replaces shifting
  // the four values along.
  auto step = [](uint32_t& w, uint32_t f, uint32_t x, uint32_t k, int s) { w = Rol(w + f + x + k, s); };
  for (int i = 0; i < 16; i += 4) {
    step(a, Select(b, c, d), X[i], 0, kS1[0]);
    step(d, Select(a, b, c), X[i + 1], 0, kS1[1]);
    step(c, Select(d, a, b), X[i + 2], 0, kS1[2]);
    step(b, Select(c, d, a), X[i + 3], 0, kS1[3]);
  }
  auto maj = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  // The second round takes the words by columns: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
  for (int i = 0; i < 4; ++i) {
    step(a, maj(b, c, d), X[i], 0x5A827999, kS2[0]);
    step(d, maj(a, b, c), X[i + 4], 0x5A827999, kS2[1]);
    step(c, maj(d, a, b), X[i + 8], 0x5A827999, kS2[2]);
    step(b, maj(c, d, a), X[i + 12], 0x5A827999, kS2[3]);
  }
  for (int i = 0; i < 16; i += 4) {
    step(a, Xor3(b, c, d), X[kOrder3[i]], 0x6ED9EBA1, kS3[0]);
    step(d, Xor3(a, b, c), X[kOrder3[i + 1]], 0x6ED9EBA1, kS3[1]);
    step(c, Xor3(d, a, b), X[kOrder3[i + 2]], 0x6ED9EBA1, kS3[2]);
    step(b, Xor3(c, d, a), X[kOrder3[i + 3]], 0x6ED9EBA1, kS3[3]);
  }
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
}

// ---- RIPEMD-128 ----

void THash_RipeMD128::Transform(const Byte* Block) {
  uint32_t X[16];
  LoadBlock(Block, X);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  // Both lines start from the same four words and separate through their different tables and
  // functions.
  uint32_t aa = a, bb = b, cc = c, dd = d;
  for (int round = 0; round < 4; ++round) RipeMDRound(round, X, a, b, c, d, aa, bb, cc, dd);
  // t holds the new word 0 until the end, because the new word 3 still needs the old FDigest[0].
  const uint32_t t = FDigest[1] + c + dd;
  FDigest[1] = FDigest[2] + d + aa;
  FDigest[2] = FDigest[3] + a + bb;
  FDigest[3] = FDigest[0] + b + cc;
  FDigest[0] = t;
}

// ---- RIPEMD-256 ----

THash_RipeMD256::THash_RipeMD256(std::shared_ptr<TProtection> Protection) : THash_MD4(std::move(Protection)) {
  // The base constructor ran MD4's Init and left words 4 to 7 zero, so the wider Init has to run
  // here.
  THash_RipeMD256::Init();
}

void THash_RipeMD256::Init() {
  THash_MD4::Init();
  std::memcpy(FDigest + 4, kRipeMD256InitHigh, sizeof(kRipeMD256InitHigh));
}

void THash_RipeMD256::Transform(const Byte* Block) {
  uint32_t X[16];
  LoadBlock(Block, X);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  uint32_t aa = FDigest[4], bb = FDigest[5], cc = FDigest[6], dd = FDigest[7];
  // The two lines exchange one chaining word after each round.
  RipeMDRound(0, X, a, b, c, d, aa, bb, cc, dd);
  std::swap(a, aa);
  RipeMDRound(1, X, a, b, c, d, aa, bb, cc, dd);
  std::swap(b, bb);
  RipeMDRound(2, X, a, b, c, d, aa, bb, cc, dd);
  std::swap(c, cc);
  RipeMDRound(3, X, a, b, c, d, aa, bb, cc, dd);
  std::swap(d, dd);
  // Each line is added back to its own half, with no cross sums as in RIPEMD-128, so the swaps
  // above are the one place where the halves mix.
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
  FDigest[4] += aa;
  FDigest[5] += bb;
  FDigest[6] += cc;
  FDigest[7] += dd;
}
