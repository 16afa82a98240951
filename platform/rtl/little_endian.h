#pragma once
// Little-endian numbers in byte layouts (file formats): read and written a
// byte at a time, so no layout code casts pointers to structs.
// REQUIRES: P points at 2 (16-bit) or 4 (32-bit) readable bytes.

#include <cstdint>
#include <vector>

inline uint16_t GetLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
inline uint32_t GetLE32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
         static_cast<uint32_t>(P[3]) << 24;
}
inline void PutLE32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}
// Appends the low 16 or all 32 bits of V.
inline void AppendLE16(std::vector<uint8_t>& Out, uint32_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}
inline void AppendLE32(std::vector<uint8_t>& Out, uint32_t V) {
  AppendLE16(Out, V & 0xFFFF);
  AppendLE16(Out, V >> 16);
}
