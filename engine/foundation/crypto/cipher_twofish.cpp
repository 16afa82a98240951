/*
 * Implements Twofish: SetupKey turns a key into one word array, and EncodeBlock and DecodeBlock
 * read that array through Schedule(). The fixed permutations and matrix products are built at
 * compile time into kTF; SetupKey runs them through HByte to get 40 subkeys followed by 4 * 256
 * S-box words. The block functions work from those words alone, so a key has to be set up before
 * either is called.
 */
#include "engine/foundation/crypto/cipher_twofish.h"

#include <cstring>

#include "engine/foundation/crypto/crypto_util.h"

using namespace crypto;

namespace {

const TCipherClassInfo kTwofishClass{"TCipher_Twofish", 16, 32, 4256, [](const AnsiString& Password) {
                                       return std::unique_ptr<TCipher>(new TCipher_Twofish(Password));
                                     }};

// The 4-bit tables t0..t3 from which the permutations q0 and q1 are built.
constexpr uint8_t kQT[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

constexpr uint8_t kMDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Multiplication in GF(2^8) modulo the given polynomial.
constexpr uint8_t Mul(uint8_t a, uint8_t b, unsigned poly) {
  unsigned r = 0, x = a;
  // Each set bit of b xors in x, which doubles per bit; when x reaches bit 8 the polynomial folds
  // it back under 256. Mul(0x80, 2, 0x169): 0x80 doubles to 0x100, and xor 0x169 leaves 0x69.
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

constexpr unsigned kMDSPoly = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned kRSPoly = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

struct TTwofishTables {
  uint8_t q[2][256]{};
  // MDS[j][y]: column j of the MDS matrix times byte y.
  uint32_t MDS[4][256]{};
  constexpr TTwofishTables() {
    for (int n = 0; n < 2; ++n)
      for (int x = 0; x < 256; ++x) {
        auto ror4 = [](int v) { return ((v >> 1) | (v << 3)) & 15; };
        int a = x >> 4, b = x & 15;
        // For n = 0, x = 0: a1 = b1 = 0, a2 = 8, b2 = 0xE, a3 = 6, b3 = 15, so q[0][0] = 16 * 0xA
        // + 9 = 0xA9.
        int a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
        int a2 = kQT[n][0][a1], b2 = kQT[n][1][b1];
        int a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
        q[n][x] = static_cast<uint8_t>(16 * kQT[n][3][b3] + kQT[n][2][a3]);
      }
    for (int j = 0; j < 4; ++j)
      for (int y = 0; y < 256; ++y) {
        uint32_t z = 0;
        // Row i lands in byte i, lowest first: MDS[0][1] is 0xEFEF5B01.
        for (int i = 0; i < 4; ++i) z |= uint32_t{Mul(static_cast<uint8_t>(y), kMDS[i][j], kMDSPoly)} << (8 * i);
        MDS[j][y] = z;
      }
  }
};

constexpr TTwofishTables kTF;

// The q permutation (0 or 1) of each byte position and layer: [0] is applied
// last, [1] before the xor with L0, [2] before L1, [3] before L2 (keys of
// 192 bits and more) and [4] before L3 (256-bit keys only), first.
constexpr int kQOrder[4][5] = {
    {1, 0, 0, 1, 1},
    {0, 0, 1, 1, 0},
    {1, 1, 0, 0, 0},
    {0, 1, 1, 0, 1}};

// The byte y of position j of h(X, L) before the MDS matrix.
uint8_t HByte(int j, uint8_t x, const uint8_t (*L)[4], int k) {
  // k is the key length in 8-byte units, 2 to 4; longer keys enter at an earlier layer, so L[2]
  // and L[3] are read only when the key supplies them.
  uint8_t y = x;
  if (k == 4) y = static_cast<uint8_t>(kTF.q[kQOrder[j][4]][y] ^ L[3][j]);
  if (k >= 3) y = static_cast<uint8_t>(kTF.q[kQOrder[j][3]][y] ^ L[2][j]);
  y = static_cast<uint8_t>(kTF.q[kQOrder[j][2]][y] ^ L[1][j]);
  y = static_cast<uint8_t>(kTF.q[kQOrder[j][1]][y] ^ L[0][j]);
  return kTF.q[kQOrder[j][0]][y];
}

uint32_t H(uint32_t X, const uint8_t (*L)[4], int k) {
  uint32_t z = 0;
  for (int j = 0; j < 4; ++j) z ^= kTF.MDS[j][HByte(j, static_cast<uint8_t>(X >> (8 * j)), L, k)];
  return z;
}

// K[0..3] whiten the input, K[4..7] the output, and K[8..39] serve the 16 rounds, two per round.
constexpr int kSubkeys = 40;

}  // namespace

TCipherClass TCipher_Twofish::Class() { return &kTwofishClass; }

TCipher_Twofish::TCipher_Twofish(const AnsiString& Password, std::shared_ptr<TProtection> Protection)
    : TCipher(Class(), std::move(Protection)) {
  if (!Password.empty()) InitKey(Password, nullptr);
}

void TCipher_Twofish::SetupKey(const Byte* Key, Integer Size) {
  // Size must be 0 to 32, since the copy goes into 32 zeroed bytes. A 20-byte key is treated as 24
  // bytes with four zeros, giving k = 3; an empty key as 16 zeros.
  const int keyBytes = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
  const int k = keyBytes / 8;
  Byte key[32] = {};
  std::memcpy(key, Key, static_cast<size_t>(Size));
  // Me: the even key words, Mo: the odd ones; S: the key's RS-code words in
  // reverse order.
  uint8_t me[4][4]{}, mo[4][4]{}, s[4][4]{};
  for (int i = 0; i < k; ++i) {
    std::memcpy(me[i], key + 8 * i, 4);
    std::memcpy(mo[i], key + 8 * i + 4, 4);
    for (int r = 0; r < 4; ++r) {
      uint8_t v = 0;
      for (int c = 0; c < 8; ++c) v ^= Mul(key[8 * i + c], kRS[r][c], kRSPoly);
      s[k - 1 - i][r] = v;
    }
  }
  uint32_t* K = Schedule();
  constexpr uint32_t rho = 0x01010101;
  for (int i = 0; i < kSubkeys / 2; ++i) {
    // Multiplying by rho repeats the index in all four bytes: i = 19 gives 0x26262626 for a and
    // 0x27272727 for b.
    const uint32_t a = H(2 * i * rho, me, k);
    const uint32_t b = Rol(H((2 * i + 1) * rho, mo, k), 8);
    K[2 * i] = a + b;
    K[2 * i + 1] = Rol(a + 2 * b, 9);
  }
  uint32_t* sbox = Schedule() + kSubkeys;
  // HByte runs here once per table entry, so that G0 needs just four lookups and three xors while
  // coding.
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x) sbox[256 * j + x] = kTF.MDS[j][HByte(j, static_cast<uint8_t>(x), s, k)];
  // These locals hold the key or words derived from it, so they are wiped before the stack space
  // is reused.
  SecureFill(key, 0, sizeof(key));
  SecureFill(me, 0, sizeof(me));
  SecureFill(mo, 0, sizeof(mo));
  SecureFill(s, 0, sizeof(s));
}

namespace {

inline uint32_t G0(const uint32_t* S, uint32_t x) {
  return S[x & 255] ^ S[256 + ((x >> 8) & 255)] ^ S[512 + ((x >> 16) & 255)] ^ S[768 + (x >> 24)];
}
// Rotating by 8 sends the top byte of x to the first S-box, byte 0 to the second and so on.
inline uint32_t G1(const uint32_t* S, uint32_t x) { return G0(S, Rol(x, 8)); }

}  // namespace

void TCipher_Twofish::EncodeBlock(const void* Source, void* Dest) const {
  const uint32_t* K = Schedule();
  const uint32_t* S = Schedule() + kSubkeys;
  const auto* in = static_cast<const Byte*>(Source);
  uint32_t r0 = LoadLE32(in) ^ K[0], r1 = LoadLE32(in + 4) ^ K[1], r2 = LoadLE32(in + 8) ^ K[2],
           r3 = LoadLE32(in + 12) ^ K[3];
  // A pass does two rounds, swapping the roles of r0, r1 and r2, r3 instead of moving the words;
  // subkeys run from K[8] to K[39].
  for (int round = 0; round < 16; round += 2) {
    uint32_t t0 = G0(S, r0), t1 = G1(S, r1);
    r2 = Ror(r2 ^ (t0 + t1 + K[2 * round + 8]), 1);
    r3 = Rol(r3, 1) ^ (t0 + 2 * t1 + K[2 * round + 9]);
    t0 = G0(S, r2);
    t1 = G1(S, r3);
    r0 = Ror(r0 ^ (t0 + t1 + K[2 * round + 10]), 1);
    r1 = Rol(r1, 1) ^ (t0 + 2 * t1 + K[2 * round + 11]);
  }
  auto* out = static_cast<Byte*>(Dest);
  // The halves are written crosswise, r2 and r3 first, and DecodeBlock loads them the same way.
  // Source has been fully read by now, so Dest may be the same buffer.
  StoreLE32(out, r2 ^ K[4]);
  StoreLE32(out + 4, r3 ^ K[5]);
  StoreLE32(out + 8, r0 ^ K[6]);
  StoreLE32(out + 12, r1 ^ K[7]);
}

void TCipher_Twofish::DecodeBlock(const void* Source, void* Dest) const {
  const uint32_t* K = Schedule();
  const uint32_t* S = Schedule() + kSubkeys;
  const auto* in = static_cast<const Byte*>(Source);
  uint32_t r2 = LoadLE32(in) ^ K[4], r3 = LoadLE32(in + 4) ^ K[5], r0 = LoadLE32(in + 8) ^ K[6],
           r1 = LoadLE32(in + 12) ^ K[7];
  // Undoes the rounds last to first: r2 and r3 still hold the values from which the final change
  // to r0 and r1 was computed. Where encoding did xor then Ror, this does Rol then xor, and the
  // reverse for the other word.
  for (int round = 14; round >= 0; round -= 2) {
    uint32_t t0 = G0(S, r2), t1 = G1(S, r3);
    r0 = Rol(r0, 1) ^ (t0 + t1 + K[2 * round + 10]);
    r1 = Ror(r1 ^ (t0 + 2 * t1 + K[2 * round + 11]), 1);
    t0 = G0(S, r0);
    t1 = G1(S, r1);
    r2 = Rol(r2, 1) ^ (t0 + t1 + K[2 * round + 8]);
    r3 = Ror(r3 ^ (t0 + 2 * t1 + K[2 * round + 9]), 1);
  }
  auto* out = static_cast<Byte*>(Dest);
  StoreLE32(out, r0 ^ K[0]);
  StoreLE32(out + 4, r1 ^ K[1]);
  StoreLE32(out + 8, r2 ^ K[2]);
  StoreLE32(out + 12, r3 ^ K[3]);
}
