#include "engine/foundation/crypto/cipher_des.h"

#include <cstring>

#include "engine/foundation/crypto/crypto_util.h"

using namespace crypto;

namespace {

const TCipherClassInfo k1DESClass{"TCipher_1DES", 8, 8, 256, [](const AnsiString& Password) {
                                    return std::unique_ptr<TCipher>(new TCipher_1DES(Password));
                                  }};
const TCipherClassInfo k3DESClass{"TCipher_3DES", 8, 24, 768, [](const AnsiString& Password) {
                                    return std::unique_ptr<TCipher>(new TCipher_3DES(Password));
                                  }};
const TCipherClassInfo k3TDESClass{"TCipher_3TDES", 24, 24, 768, [](const AnsiString& Password) {
                                     return std::unique_ptr<TCipher>(new TCipher_3TDES(Password));
                                   }};

// One schedule: 16 round keys of eight 6-bit groups, as two words per round
// (groups 0, 2, 4, 6 and groups 1, 3, 5, 7, one group per byte, the first
// in the top byte), 128 bytes.
constexpr size_t kScheduleWords = 32;

// The tables of FIPS 46-3; bit 1 is the most significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9,  7,  2,  13, 12, 0, 5,  10, 3, 13, 4, 7,  15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5,  0,  14, 7,  11, 10, 4, 13, 1, 5, 8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4,  2,  11, 6,  7, 12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9, 3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1, 2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3,  0,  6, 9,  10, 1,  2,  8,  5,  11, 12, 4, 15, 13, 8, 11, 5,  6, 15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5, 0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9, 12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8, 0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2, 7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3, 8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0, 4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0, 11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8, 4,  6,  15, 11, 1, 10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0, 14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

struct TDESTables {
  // SP[i][b]: the S-box i output for the 6-bit group b, moved through P.
  uint32_t SP[8][64]{};
  constexpr TDESTables() {
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 64; ++b) {
        const int row = ((b >> 4) & 2) | (b & 1), col = (b >> 1) & 15;
        const uint32_t s = kS[i][row * 16 + col];
        // S-box i writes bits 4i+1..4i+4 of f's output before P.
        uint32_t pre = s << (28 - 4 * i), out = 0;
        for (int k = 0; k < 32; ++k)
          if (pre & (1u << (32 - kP[k]))) out |= 1u << (31 - k);
        SP[i][b] = out;
      }
  }
};

constexpr TDESTables kDES;

// Exchanges the bits of a selected by Mask << Shift with the bits of b
// selected by Mask.
constexpr void DeltaSwap(uint32_t& a, uint32_t& b, int Shift, uint32_t Mask) {
  const uint32_t t = ((a >> Shift) ^ b) & Mask;
  b ^= t;
  a ^= t << Shift;
}

// The initial permutation IP on the block's halves (l: bits 1-32), as five
// exchanges of bit groups; the final permutation runs them backwards.
constexpr void InitialPermutation(uint32_t& l, uint32_t& r) {
  DeltaSwap(l, r, 4, 0x0F0F0F0F);
  DeltaSwap(l, r, 16, 0x0000FFFF);
  DeltaSwap(r, l, 2, 0x33333333);
  DeltaSwap(r, l, 8, 0x00FF00FF);
  DeltaSwap(l, r, 1, 0x55555555);
}

constexpr void FinalPermutation(uint32_t& l, uint32_t& r) {
  DeltaSwap(l, r, 1, 0x55555555);
  DeltaSwap(r, l, 8, 0x00FF00FF);
  DeltaSwap(r, l, 2, 0x33333333);
  DeltaSwap(l, r, 16, 0x0000FFFF);
  DeltaSwap(l, r, 4, 0x0F0F0F0F);
}

// Builds the encryption and the decryption schedule of one 8-byte key.
void MakeSchedules(const Byte* key, uint32_t* encode, uint32_t* decode) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = k << 8 | key[i];
  uint32_t c = 0, d = 0;  // 28 bits each
  for (int i = 0; i < 28; ++i) {
    c = c << 1 | static_cast<uint32_t>((k >> (64 - kPC1[i])) & 1);
    d = d << 1 | static_cast<uint32_t>((k >> (64 - kPC1[i + 28])) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t cd = uint64_t{c} << 28 | d;  // bit 1 of CD at position 55
    uint32_t words[2] = {0, 0};
    for (int g = 0; g < 8; ++g) {
      uint32_t v = 0;
      for (int b = 0; b < 6; ++b) v = v << 1 | static_cast<uint32_t>((cd >> (56 - kPC2[6 * g + b])) & 1);
      words[g & 1] |= v << (24 - 8 * (g / 2));
    }
    encode[2 * round] = words[0];
    encode[2 * round + 1] = words[1];
  }
  for (int round = 0; round < 16; ++round) {
    decode[2 * round] = encode[2 * (15 - round)];
    decode[2 * round + 1] = encode[2 * (15 - round) + 1];
  }
}

// Expansion E makes group i of bits 4i..4i+5 of R (bit 0 standing for bit
// 32). R rotated right by 3 has groups 0, 2, 4, 6 in the low six bits of its
// four bytes; R rotated left by 1 has groups 1, 3, 5, 7 there.
inline uint32_t F(uint32_t r, const uint32_t* k) {
  const uint32_t even = Ror(r, 3) ^ k[0], odd = Rol(r, 1) ^ k[1];
  const auto& SP = kDES.SP;
  return SP[0][(even >> 24) & 63] ^ SP[2][(even >> 16) & 63] ^ SP[4][(even >> 8) & 63] ^ SP[6][even & 63] ^
         SP[1][(odd >> 24) & 63] ^ SP[3][(odd >> 16) & 63] ^ SP[5][(odd >> 8) & 63] ^ SP[7][odd & 63];
}

// The exchanges move every input bit kIP[k] to output bit k + 1, and the
// final permutation undoes them.
constexpr bool PermutationsMatchTheStandard() {
  for (int k = 0; k < 64; ++k) {
    const uint64_t in = uint64_t{1} << (64 - kIP[k]);
    uint32_t l = static_cast<uint32_t>(in >> 32), r = static_cast<uint32_t>(in);
    InitialPermutation(l, r);
    if ((uint64_t{l} << 32 | r) != uint64_t{1} << (63 - k)) return false;
    FinalPermutation(l, r);
    if ((uint64_t{l} << 32 | r) != in) return false;
  }
  return true;
}
static_assert(PermutationsMatchTheStandard());

uint64_t DESBlock(uint64_t block, const uint32_t* schedule) {
  uint32_t l = static_cast<uint32_t>(block >> 32), r = static_cast<uint32_t>(block);
  InitialPermutation(l, r);
  for (int round = 0; round < 16; round += 2) {
    l ^= F(r, schedule + 2 * round);
    r ^= F(l, schedule + 2 * round + 2);
  }
  // The output is R16 L16.
  FinalPermutation(r, l);
  return uint64_t{r} << 32 | l;
}

uint64_t Load64(const Byte* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

void Store64(Byte* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<Byte>(v);
}

// Offsets of the six schedules of the triple forms: K1, K2, K3 each with an
// encryption and a decryption schedule.
constexpr size_t Enc(int key) { return kScheduleWords * (2 * key); }
constexpr size_t Dec(int key) { return kScheduleWords * (2 * key + 1); }

}  // namespace

// ---- DES ----

TCipherClass TCipher_1DES::Class() { return &k1DESClass; }

TCipher_1DES::TCipher_1DES(const AnsiString& Password, std::shared_ptr<TProtection> Protection)
    : TCipher_1DES(Class(), std::move(Protection)) {
  if (!Password.empty()) InitKey(Password, nullptr);
}

TCipher_1DES::TCipher_1DES(TCipherClass Class, std::shared_ptr<TProtection> Protection)
    : TCipher(Class, std::move(Protection)) {}

void TCipher_1DES::SetupKey(const Byte* Key, Integer Size) {
  Byte key[8] = {};
  std::memcpy(key, Key, static_cast<size_t>(Size));
  MakeSchedules(key, Schedule(), Schedule() + kScheduleWords);
  SecureFill(key, 0, sizeof(key));
}

void TCipher_1DES::EncodeBlock(const void* Source, void* Dest) const {
  Store64(static_cast<Byte*>(Dest), DESBlock(Load64(static_cast<const Byte*>(Source)), Schedule()));
}

void TCipher_1DES::DecodeBlock(const void* Source, void* Dest) const {
  Store64(static_cast<Byte*>(Dest),
          DESBlock(Load64(static_cast<const Byte*>(Source)), Schedule() + kScheduleWords));
}

// ---- Triple DES, 8-byte blocks ----

TCipherClass TCipher_3DES::Class() { return &k3DESClass; }

TCipher_3DES::TCipher_3DES(const AnsiString& Password, std::shared_ptr<TProtection> Protection)
    : TCipher_3DES(Class(), std::move(Protection)) {
  if (!Password.empty()) InitKey(Password, nullptr);
}

TCipher_3DES::TCipher_3DES(TCipherClass Class, std::shared_ptr<TProtection> Protection)
    : TCipher_1DES(Class, std::move(Protection)) {}

void TCipher_3DES::SetupKey(const Byte* Key, Integer Size) {
  // A 16-byte key leaves K3 all zero (not K1, as two-key triple DES would).
  Byte key[24] = {};
  std::memcpy(key, Key, static_cast<size_t>(Size));
  uint32_t* s = Schedule();
  for (int k = 0; k < 3; ++k) MakeSchedules(key + 8 * k, s + Enc(k), s + Dec(k));
  SecureFill(key, 0, sizeof(key));
}

void TCipher_3DES::EncodeBlock(const void* Source, void* Dest) const {
  const uint32_t* s = Schedule();
  uint64_t b = Load64(static_cast<const Byte*>(Source));
  b = DESBlock(DESBlock(DESBlock(b, s + Enc(0)), s + Dec(1)), s + Enc(2));
  Store64(static_cast<Byte*>(Dest), b);
}

void TCipher_3DES::DecodeBlock(const void* Source, void* Dest) const {
  const uint32_t* s = Schedule();
  uint64_t b = Load64(static_cast<const Byte*>(Source));
  b = DESBlock(DESBlock(DESBlock(b, s + Dec(2)), s + Enc(1)), s + Dec(0));
  Store64(static_cast<Byte*>(Dest), b);
}

// ---- Triple DES, 24-byte blocks ----
//
// The 24-byte block is three DES blocks, or six 32-bit words w0..w5 (w0-w1,
// w2-w3, w4-w5). Each stage (K1 encrypt, K2 decrypt, K3 encrypt) runs full
// DES over all three blocks; after the first and after the second stage the
// words w1 and w2 (bytes 4-7 and 8-11) exchange places, which carries half
// of the first block into the second. Decryption runs K3 decrypt, K2
// encrypt, K1 decrypt with the same exchanges between the stages.
// The exchange happens on the stored bytes between whole DES operations,
// never inside one (between the initial and final permutations).

TCipherClass TCipher_3TDES::Class() { return &k3TDESClass; }

TCipher_3TDES::TCipher_3TDES(const AnsiString& Password, std::shared_ptr<TProtection> Protection)
    : TCipher_3DES(Class(), std::move(Protection)) {
  if (!Password.empty()) InitKey(Password, nullptr);
}

namespace {

void ThreeBlockStage(uint64_t (&b)[3], const uint32_t* schedule) {
  for (auto& block : b) block = DESBlock(block, schedule);
}

// Words w1 (low half of block 0) and w2 (high half of block 1) trade places.
void ExchangeW1W2(uint64_t (&b)[3]) {
  const uint64_t w1 = b[0] & 0xFFFFFFFFu, w2 = b[1] >> 32;
  b[0] = (b[0] & 0xFFFFFFFF00000000u) | w2;
  b[1] = (w1 << 32) | (b[1] & 0xFFFFFFFFu);
}

void Code3T(const void* Source, void* Dest, const uint32_t* first, const uint32_t* second, const uint32_t* third) {
  const auto* in = static_cast<const Byte*>(Source);
  uint64_t b[3] = {Load64(in), Load64(in + 8), Load64(in + 16)};
  ThreeBlockStage(b, first);
  ExchangeW1W2(b);
  ThreeBlockStage(b, second);
  ExchangeW1W2(b);
  ThreeBlockStage(b, third);
  auto* out = static_cast<Byte*>(Dest);
  for (int i = 0; i < 3; ++i) Store64(out + 8 * i, b[i]);
}

}  // namespace

void TCipher_3TDES::EncodeBlock(const void* Source, void* Dest) const {
  const uint32_t* s = Schedule();
  Code3T(Source, Dest, s + Enc(0), s + Dec(1), s + Enc(2));
}

void TCipher_3TDES::DecodeBlock(const void* Source, void* Dest) const {
  const uint32_t* s = Schedule();
  Code3T(Source, Dest, s + Dec(2), s + Enc(1), s + Dec(0));
}
