/*
 * Encrypts and decrypts 16-byte AES blocks with 32-bit lookup tables that are computed at compile
 * time from the field arithmetic below. A block is handled as four big-endian words, one per
 * column. SetupKey must run first: it sets FRounds and writes an encryption and a decryption
 * schedule into the one buffer returned by Schedule(). EncodeBlock reads the first half and
 * DecodeBlock the second, and neither changes the object.
 */
#include "engine/foundation/crypto/cipher_rijndael.h"

#include <array>
#include <cstring>

#include "engine/foundation/crypto/crypto_util.h"

using namespace crypto;

namespace {

// 480 is the space for both schedules in bytes, 2 * 60 * 4, so it has to change together with
// kScheduleWords. 32 is the longest key and matches the local buffer in SetupKey.
const TCipherClassInfo kRijndaelClass{"TCipher_Rijndael", 16, 32, 480, [](const AnsiString& Password) {
                                        return std::unique_ptr<TCipher>(new TCipher_Rijndael(Password));
                                      }};

// Words of one schedule: up to 15 round keys of 4 words (encryption first,
// then the decryption schedule of the equivalent inverse cipher).
constexpr int kScheduleWords = 60;

// GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    // Doubles a; when the top bit falls out in the cast, 0x1B brings the value back into the
    // field. Mul(0x80, 2) gives 0x1B.
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return r;
}

// a^254, the multiplicative inverse (0 for 0), by square and multiply.
constexpr uint8_t Inverse(uint8_t a) {
  uint8_t r = 1;
  // 254 is 11111110 in binary, so r skips a^1 and collects a^2, a^4, up to a^128, whose exponents
  // add up to 254.
  for (int e = 254; e; e >>= 1, a = Mul(a, a))
    if (e & 1) r = Mul(r, a);
  return r;
}

// A Te entry combines the S-box with one byte's share of MixColumns, so a round column costs four
// lookups and xors. Td does the same with the inverse S-box and inverse mix.
struct TTables {
  uint8_t S[256]{}, InvS[256]{};
  uint32_t Te[4][256]{}, Td[4][256]{};
  constexpr TTables() {
    for (int x = 0; x < 256; ++x) {
      const uint8_t inv = Inverse(static_cast<uint8_t>(x));
      uint8_t s = inv;
      // Xors the inverse with its left rotations by 1 to 4 bits. For x = 1 this gives 01 ^ 02 ^ 04
      // ^ 08 ^ 10 = 1F, and the constant 63 turns it into S[1] = 7C.
      for (int k = 1; k < 5; ++k) s ^= static_cast<uint8_t>((inv << k) | (inv >> (8 - k)));
      s ^= 0x63;
      S[x] = s;
      InvS[s] = static_cast<uint8_t>(x);
    }
    // Needs its own loop, because InvS is filled in the order of the S-box outputs and is complete
    // only after the first loop ends.
    for (int x = 0; x < 256; ++x) {
      const uint8_t s = S[x], i = InvS[x];
      // The top byte belongs to row 0. For x = 0, s is 63, so the entry is C66363A5 (2s, s, s,
      // 3s).
      const uint32_t te = uint32_t{Mul(s, 2)} << 24 | uint32_t{s} << 16 | uint32_t{s} << 8 | Mul(s, 3);
      const uint32_t td = uint32_t{Mul(i, 14)} << 24 | uint32_t{Mul(i, 9)} << 16 | uint32_t{Mul(i, 13)} << 8 |
                          Mul(i, 11);
      for (int k = 0; k < 4; ++k) {
        // Table k is table 0 rotated right by k bytes, for an input byte in row k. k = 0 is kept
        // apart because a 32-bit shift by 32 is undefined.
        Te[k][x] = k ? (te >> (8 * k)) | (te << (32 - 8 * k)) : te;
        Td[k][x] = k ? (td >> (8 * k)) | (td << (32 - 8 * k)) : td;
      }
    }
  }
};

constexpr TTables kT;

inline uint32_t SubWord(uint32_t w) {
  return uint32_t{kT.S[w >> 24]} << 24 | uint32_t{kT.S[(w >> 16) & 255]} << 16 | uint32_t{kT.S[(w >> 8) & 255]} << 8 |
         kT.S[w & 255];
}

// Td applies the inverse S-box before it multiplies, so passing each byte through S first cancels
// that step and leaves the inverse column mix alone.
inline uint32_t InvMixColumn(uint32_t w) {
  return kT.Td[0][kT.S[w >> 24]] ^ kT.Td[1][kT.S[(w >> 16) & 255]] ^ kT.Td[2][kT.S[(w >> 8) & 255]] ^
         kT.Td[3][kT.S[w & 255]];
}

}  // namespace

TCipherClass TCipher_Rijndael::Class() { return &kRijndaelClass; }

TCipher_Rijndael::TCipher_Rijndael(const AnsiString& Password, std::shared_ptr<TProtection> Protection)
    : TCipher(Class(), std::move(Protection)) {
  // An empty password skips keying, so a key must be set before blocks are coded.
  if (!Password.empty()) InitKey(Password, nullptr);
}

void TCipher_Rijndael::SetupKey(const Byte* Key, Integer Size) {
  // Rounds the size up to a standard key length: 5 becomes 16, 17 becomes 24 and 25 becomes 32.
  // That gives 10, 12 or 14 rounds. Size must not exceed 32, the length of the copy below.
  const int keyBytes = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
  const int nk = keyBytes / 4;
  FRounds = nk + 6;
  Byte key[32] = {};
  std::memcpy(key, Key, static_cast<size_t>(Size));
  uint32_t* ek = Schedule();
  // The offset is fixed at 60 words even for shorter keys, so DecodeBlock finds its schedule
  // without knowing the key length.
  uint32_t* dk = Schedule() + kScheduleWords;
  const int total = 4 * (FRounds + 1);
  for (int i = 0; i < nk; ++i) ek[i] = LoadBE32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t t = ek[i - 1];
    if (i % nk == 0) {
      t = SubWord(Rol(t, 8)) ^ (uint32_t{rcon} << 24);
      // The constant doubles in the field, not as an integer: after 80 come 1B and 36, the last
      // two that a 128-bit key uses.
      rcon = Mul(rcon, 2);
    } else if (nk > 6 && i % nk == 4) {
      // Reached only with 256-bit keys, where nk is 8 and the middle word of each group gets an
      // extra substitution.
      t = SubWord(t);
    }
    ek[i] = ek[i - nk] ^ t;
  }
  // Decryption: round keys in reverse order, the inner ones through
  // InvMixColumns.
  for (int r = 0; r <= FRounds; ++r)
    for (int c = 0; c < 4; ++c) {
      const uint32_t w = ek[4 * (FRounds - r) + c];
      // The decryption rounds mix the state before adding the key, so the inner keys must be mixed
      // too. The first and last keys are added without a mix and stay as they are.
      dk[4 * r + c] = (r == 0 || r == FRounds) ? w : InvMixColumn(w);
    }
  SecureFill(key, 0, sizeof(key));
}

void TCipher_Rijndael::EncodeBlock(const void* Source, void* Dest) const {
  const auto* in = static_cast<const Byte*>(Source);
  const uint32_t* rk = Schedule();
  // All input is read before any output is written, so Source and Dest may be the same block.
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1], s2 = LoadBE32(in + 8) ^ rk[2],
           s3 = LoadBE32(in + 12) ^ rk[3];
  const auto& T = kT.Te;
  for (int r = 1; r < FRounds; ++r) {
    rk += 4;
    // The shifting word index performs ShiftRows: row r of column c comes from column c + r modulo
    // 4. The four results go to temporaries because each needs all the old columns.
    const uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 255] ^ T[2][(s2 >> 8) & 255] ^ T[3][s3 & 255] ^ rk[0];
    const uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 255] ^ T[2][(s3 >> 8) & 255] ^ T[3][s0 & 255] ^ rk[1];
    const uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 255] ^ T[2][(s0 >> 8) & 255] ^ T[3][s1 & 255] ^ rk[2];
    const uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 255] ^ T[2][(s1 >> 8) & 255] ^ T[3][s2 & 255] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const auto* S = kT.S;
  // The final round has no MixColumns, so it uses the plain S-box instead of Te.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t{S[a >> 24]} << 24 | uint32_t{S[(b >> 16) & 255]} << 16 | uint32_t{S[(c >> 8) & 255]} << 8 |
            S[d & 255]) ^
           k;
  };
  auto* out = static_cast<Byte*>(Dest);
  const uint32_t o0 = last(s0, s1, s2, s3, rk[0]), o1 = last(s1, s2, s3, s0, rk[1]),
                 o2 = last(s2, s3, s0, s1, rk[2]), o3 = last(s3, s0, s1, s2, rk[3]);
  StoreBE32(out, o0);
  StoreBE32(out + 4, o1);
  StoreBE32(out + 8, o2);
  StoreBE32(out + 12, o3);
}

void TCipher_Rijndael::DecodeBlock(const void* Source, void* Dest) const {
  const auto* in = static_cast<const Byte*>(Source);
  const uint32_t* rk = Schedule() + kScheduleWords;
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1], s2 = LoadBE32(in + 8) ^ rk[2],
           s3 = LoadBE32(in + 12) ^ rk[3];
  const auto& T = kT.Td;
  for (int r = 1; r < FRounds; ++r) {
    rk += 4;
    // Rows shift the other way than in EncodeBlock: row r of column c comes from column c - r
    // modulo 4, hence the order s0, s3, s2, s1.
    const uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 255] ^ T[2][(s2 >> 8) & 255] ^ T[3][s1 & 255] ^ rk[0];
    const uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 255] ^ T[2][(s3 >> 8) & 255] ^ T[3][s2 & 255] ^ rk[1];
    const uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 255] ^ T[2][(s0 >> 8) & 255] ^ T[3][s3 & 255] ^ rk[2];
    const uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 255] ^ T[2][(s1 >> 8) & 255] ^ T[3][s0 & 255] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const auto* S = kT.InvS;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t{S[a >> 24]} << 24 | uint32_t{S[(b >> 16) & 255]} << 16 | uint32_t{S[(c >> 8) & 255]} << 8 |
            S[d & 255]) ^
           k;
  };
  auto* out = static_cast<Byte*>(Dest);
  // Keeps the same reversed column order as the rounds above, now with the inverse S-box alone.
  const uint32_t o0 = last(s0, s3, s2, s1, rk[0]), o1 = last(s1, s0, s3, s2, rk[1]),
                 o2 = last(s2, s1, s0, s3, rk[2]), o3 = last(s3, s2, s1, s0, rk[3]);
  StoreBE32(out, o0);
  StoreBE32(out + 4, o1);
  StoreBE32(out + 8, o2);
  StoreBE32(out + 12, o3);
}
