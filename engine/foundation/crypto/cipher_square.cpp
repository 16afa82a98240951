#include "engine/foundation/crypto/cipher_square.h"

#include <cstring>

#include "engine/foundation/crypto/crypto_util.h"

using namespace crypto;

// The cipher, with a[i][j] the byte of row i, column j:
//   theta: each row, as the polynomial a0 + a1 x + a2 x^2 + a3 x^3, times
//          c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1 (bytes in GF(2^8) modulo
//          x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1)
//   gamma: every byte through the S-box
//   pi:    transposition, a[i][j] := a[j][i]
//   sigma: xor with a round key
//   Square = rho[k8] ... rho[k1] sigma[k0] theta^-1, rho[k] = sigma[k] pi gamma theta.
// Round keys: k0 is the key; row 0 of k_t is row 0 of k_(t-1) xor its row 3
// rotated by one byte xor the constant x^(t-1) in its first byte; each
// further row is the row above it xor the same row of k_(t-1).
// Moving theta across the key additions gives table rounds of the form
// theta(pi(gamma(x))) xor theta(k_t), and the same for decryption with the
// inverse maps.

namespace {

const TCipherClassInfo kSquareClass{"TCipher_Square", 16, 16, 288, [](const AnsiString& Password) {
                                      return std::unique_ptr<TCipher>(new TCipher_Square(Password));
                                    }};

constexpr unsigned kPoly = 0x1F5;
constexpr int kRounds = 8;
constexpr int kRoundKeyWords = 4 * (kRounds + 1);

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= kPoly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t kC[4] = {2, 1, 1, 3};      // theta
constexpr uint8_t kD[4] = {14, 9, 13, 11};   // theta^-1

// The S-box is inversion in the field followed by an affine map: the images
// of the eight unit bytes under its linear part, and its constant.
constexpr uint8_t kAffineColumns[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr uint8_t kAffineConstant = 0xB1;

struct TSquareTables {
  uint8_t S[256]{}, InvS[256]{};
  uint32_t Te[4][256]{}, Td[4][256]{};
  constexpr TSquareTables() {
    for (int x = 0; x < 256; ++x) {
      // x^254, the inverse (0 for 0), by square and multiply.
      uint8_t inv = 1;
      uint8_t a = static_cast<uint8_t>(x);
      for (int e = 254; e; e >>= 1, a = Mul(a, a))
        if (e & 1) inv = Mul(inv, a);
      uint8_t s = kAffineConstant;
      for (int bit = 0; bit < 8; ++bit)
        if (inv & (1 << bit)) s ^= kAffineColumns[bit];
      S[x] = s;
      InvS[s] = static_cast<uint8_t>(x);
    }
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 256; ++x) {
        uint32_t e = 0, d = 0;
        for (int j = 0; j < 4; ++j) {
          e |= uint32_t{Mul(kC[(j - k) & 3], S[x])} << (8 * j);
          d |= uint32_t{Mul(kD[(j - k) & 3], InvS[x])} << (8 * j);
        }
        Te[k][x] = e;
        Td[k][x] = d;
      }
  }
};

constexpr TSquareTables kSq;

constexpr bool ThetaInverseHolds() {
  for (int n = 0; n < 4; ++n) {
    uint8_t v = 0;
    for (int i = 0; i < 4; ++i) v ^= Mul(kC[i], kD[(n - i) & 3]);
    if (v != (n == 0 ? 1 : 0)) return false;
  }
  return true;
}
static_assert(ThetaInverseHolds());

// theta (coefficients c) or theta^-1 (coefficients d) of one row word
// (byte j at bits 8j).
uint32_t ThetaRow(uint32_t row, const uint8_t* coeff) {
  uint32_t out = 0;
  for (int j = 0; j < 4; ++j) {
    uint8_t v = 0;
    for (int k = 0; k < 4; ++k) v ^= Mul(coeff[(j - k) & 3], static_cast<uint8_t>(row >> (8 * k)));
    out |= uint32_t{v} << (8 * j);
  }
  return out;
}

inline uint8_t B(uint32_t w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }

void Rounds(const uint32_t (&T)[4][256], const uint8_t* last, const uint32_t* rk, const void* Source,
            void* Dest) {
  const auto* in = static_cast<const Byte*>(Source);
  uint32_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = LoadLE32(in + 4 * i) ^ rk[i];
  for (int round = 1; round < kRounds; ++round) {
    rk += 4;
    uint32_t t[4];
    for (int i = 0; i < 4; ++i) t[i] = T[0][B(r[0], i)] ^ T[1][B(r[1], i)] ^ T[2][B(r[2], i)] ^ T[3][B(r[3], i)] ^ rk[i];
    std::memcpy(r, t, sizeof(r));
  }
  rk += 4;
  auto* out = static_cast<Byte*>(Dest);
  for (int i = 0; i < 4; ++i) {
    const uint32_t row = uint32_t{last[B(r[0], i)]} | uint32_t{last[B(r[1], i)]} << 8 |
                         uint32_t{last[B(r[2], i)]} << 16 | uint32_t{last[B(r[3], i)]} << 24;
    StoreLE32(out + 4 * i, row ^ rk[i]);
  }
}

}  // namespace

TCipherClass TCipher_Square::Class() { return &kSquareClass; }

TCipher_Square::TCipher_Square(const AnsiString& Password, std::shared_ptr<TProtection> Protection)
    : TCipher(Class(), std::move(Protection)) {
  if (!Password.empty()) InitKey(Password, nullptr);
}

void TCipher_Square::SetupKey(const Byte* Key, Integer Size) {
  Byte key[16] = {};
  std::memcpy(key, Key, static_cast<size_t>(Size));
  uint32_t k[kRounds + 1][4];
  for (int i = 0; i < 4; ++i) k[0][i] = LoadLE32(key + 4 * i);
  uint8_t constant = 1;
  for (int t = 1; t <= kRounds; ++t) {
    k[t][0] = k[t - 1][0] ^ Ror(k[t - 1][3], 8) ^ constant;
    for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
    constant = Mul(constant, 2);
  }
  uint32_t* ek = Schedule();
  uint32_t* dk = Schedule() + kRoundKeyWords;
  for (int t = 0; t <= kRounds; ++t)
    for (int i = 0; i < 4; ++i) {
      ek[4 * t + i] = t < kRounds ? ThetaRow(k[t][i], kC) : k[t][i];
      dk[4 * t + i] = t == kRounds ? ThetaRow(k[0][i], kC) : k[kRounds - t][i];
    }
  SecureFill(key, 0, sizeof(key));
  SecureFill(k, 0, sizeof(k));
}

void TCipher_Square::EncodeBlock(const void* Source, void* Dest) const {
  Rounds(kSq.Te, kSq.S, Schedule(), Source, Dest);
}

void TCipher_Square::DecodeBlock(const void* Source, void* Dest) const {
  Rounds(kSq.Td, kSq.InvS, Schedule() + kRoundKeyWords, Source, Dest);
}
