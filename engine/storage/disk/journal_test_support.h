#pragma once
// Test support for rollback journals made by hand: the checksums of a
// journal's start and records, from the layout docs/file-format.md gives
// (section 3) and zlib's CRC-32, so that a journal edited by a test or a
// fuzzer is sound where it means to be. Used by the journal test and the
// fuzz target over journals; needs no GoogleTest.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace journal_test {

constexpr size_t StartSize = 120;
constexpr size_t StartCRCOffset = 116;
constexpr size_t HeaderCopyOffset = 40;

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The raw CRC-32 (start value Crc, no final complement), from zlib's.
inline uint32_t RawCRC(uint32_t Crc, const uint8_t* Data, size_t Size) {
  return Size == 0 ? Crc : ~static_cast<uint32_t>(crc32(~Crc, Data, static_cast<uInt>(Size)));
}

// The start's checksum again.
inline void SealStart(std::vector<uint8_t>& J) {
  if (J.size() >= StartSize) PutLe32(&J[StartCRCOffset], RawCRC(0, J.data(), StartCRCOffset));
}

// Every whole record's checksum again, for the salt the start holds:
// records of pages (page number, CRC, PageSize bytes of image) and of free
// pages (a negative number and the CRC only).
inline void SealRecords(std::vector<uint8_t>& J, uint32_t PageSize) {
  if (J.size() < StartSize) return;
  const uint32_t salt = Le32(&J[12]);
  for (size_t at = StartSize; at + 8 <= J.size();) {
    const auto page = static_cast<int32_t>(Le32(&J[at]));
    const size_t image = page < 0 ? 0 : PageSize;
    if (at + 8 + image > J.size()) break;
    uint8_t head[8];
    PutLe32(head, salt);
    PutLe32(head + 4, static_cast<uint32_t>(page));
    PutLe32(&J[at + 4], RawCRC(RawCRC(0, head, 8), &J[at + 8], image));
    at += 8 + image;
  }
}

}  // namespace journal_test
