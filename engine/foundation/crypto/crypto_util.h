#pragma once
// Byte-order and bit helpers shared by the ciphers and hashes. Words are
// always read and written byte by byte in a stated order, never by casting
// a byte pointer to a word pointer.

#include <bit>
#include <cstdint>
#include <cstring>

namespace crypto {

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t Rol(uint32_t x, int n) { return std::rotl(x, n); }
inline uint32_t Ror(uint32_t x, int n) { return std::rotr(x, n); }

// Dest := A xor B over Size bytes; any of them may be the same buffer.
inline void XorBuffers(const uint8_t* A, const uint8_t* B, uint8_t* Dest, size_t Size) {
  size_t i = 0;
  for (; i + 8 <= Size; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, A + i, 8);
    std::memcpy(&b, B + i, 8);
    a ^= b;
    std::memcpy(Dest + i, &a, 8);
  }
  for (; i < Size; ++i) Dest[i] = A[i] ^ B[i];
}

// Overwrites memory in a way the compiler may not drop as a dead store.
inline void SecureFill(void* p, int value, size_t n) {
  std::memset(p, value, n);
  asm volatile("" : : "r"(p) : "memory");
}

}  // namespace crypto
