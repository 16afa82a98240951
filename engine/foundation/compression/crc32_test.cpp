/*
 * Pins CalcCRC32 to fixed values, to zlib's crc32 and to its own chaining rule. The fixed seed
 * makes the random comparison repeat the same buffers, offsets and lengths on each run.
 */
#include "engine/foundation/compression/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(CalcCRC32, KnownValuesWithStartValueZero) {
  // Standard CRC-32 without the initial and final complement (check value
  // 0x2DFD2D88); the other rows were computed with Python's zlib.
  struct Case {
    std::string text;
    Cardinal crc;
  } cases[] = {
      {"123456789", 0x2DFD2D88u},
      {"a", 0x3AB551CEu},
      {"abc", 0xCA6598D0u},
      {"The quick brown fox jumps over the lazy dog", 0xB9C60808u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CalcCRC32(0, c.text.data(), static_cast<Integer>(c.text.size())), c.crc) << c.text;
}

TEST(CalcCRC32, NilBufferOrEmptySizeReturnsTheStartValue) {
  const char b[] = "x";
  EXPECT_EQ(CalcCRC32(0x12345678u, nullptr, 5), 0x12345678u);
  EXPECT_EQ(CalcCRC32(0x12345678u, b, 0), 0x12345678u);
  EXPECT_EQ(CalcCRC32(0x12345678u, b, -1), 0x12345678u);
}

TEST(CalcCRC32, AgreesWithSystemZlibOnRandomBuffers) {
  std::mt19937 rng(42);
  std::vector<uint8_t> buf(70000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  for (int round = 0; round < 200; ++round) {
    // The first 100 rounds take lengths 0 to 39, the rest up to 64999. With an offset of at most 7
    // the range ends by byte 65006, inside the 70000.
    const size_t off = rng() % 8, len = rng() % (round < 100 ? 40 : 65000);
    const Cardinal start = round % 3 == 0 ? 0u : static_cast<Cardinal>(rng());
    // zlib complements on entry and exit, so both are undone here to get the raw value.
    const uLong zl = crc32(~start & 0xFFFFFFFFu, buf.data() + off, static_cast<uInt>(len));
    EXPECT_EQ(CalcCRC32(start, buf.data() + off, static_cast<Integer>(len)), ~static_cast<Cardinal>(zl))
        << "offset " << off << " length " << len;
  }
}

// The result is the bare running state, so 10 bytes and then the other 21 give the value of all
// 31.
TEST(CalcCRC32, ChainsAcrossSplits) {
  const std::string s = "Sparta Praha - Slavia Praha 2:1";
  const Cardinal whole = CalcCRC32(0, s.data(), static_cast<Integer>(s.size()));
  const Cardinal first = CalcCRC32(0, s.data(), 10);
  EXPECT_EQ(CalcCRC32(first, s.data() + 10, static_cast<Integer>(s.size() - 10)), whole);
}

}  // namespace
