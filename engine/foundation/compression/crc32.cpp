#include "engine/foundation/compression/crc32.h"

#include <array>
#include <cstdint>

namespace compression {
namespace {

// Table k holds the CRC of byte i followed by k zero bytes, so that four bytes
// are folded per step; table 0 is the usual one (0x00000000, 0x77073096, ...).
constexpr std::array<std::array<uint32_t, 256>, 4> MakeTables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 4; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr auto kTables = MakeTables();

}  // namespace
}  // namespace compression

Cardinal CalcCRC32(Cardinal StartValue, const void* Buffer, Integer Size) {
  using compression::kTables;
  if (Buffer == nullptr || Size < 1) return StartValue;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  size_t n = static_cast<size_t>(Size);
  uint32_t crc = StartValue;
  for (; n >= 4; n -= 4, p += 4) {
    crc ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    crc = kTables[3][crc & 0xFF] ^ kTables[2][(crc >> 8) & 0xFF] ^ kTables[1][(crc >> 16) & 0xFF] ^
          kTables[0][crc >> 24];
  }
  for (; n > 0; --n) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return crc;
}
