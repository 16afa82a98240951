/*
 * Puts a four-byte header in front of the range-coded body, so that the decoder can rebuild the
 * same model from the buffer alone. Compression checks its arguments, writes the header and hands
 * the remaining room to the body coder; decompression undoes these steps in turn. Both return 0 on
 * refusal or failure.
 */
#include "engine/foundation/compression/ppm_compression.h"

#include <cstdint>
#include <limits>

#include "engine/foundation/compression/ppm_model.h"

namespace {
constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kMegabyte = 1048576;
}  // namespace

Cardinal PPMCompress(const void* InBuf, Cardinal InSize, void* OutBuf, Byte Megabytes, Byte Order) {
  if (InBuf == nullptr || OutBuf == nullptr || Order < 1 || Order > 16 || Megabytes < 1) return 0;
  const size_t room = PPMOutputRoom(InSize);
  if (room > std::numeric_limits<uint32_t>::max()) return 0;
  auto* out = static_cast<uint8_t*>(OutBuf);
  const Cardinal word = PPMHeaderWord(Order, Megabytes);
  for (uint32_t i = 0; i < kHeaderSize; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
  const uint32_t body = compression::PPMEncodeBody(static_cast<const uint8_t*>(InBuf), InSize, out + kHeaderSize,
                                                   static_cast<uint32_t>(room) - kHeaderSize, Order,
                                                   Megabytes * kMegabyte);
  // Even empty input yields the four flush bytes, so a body of 0 can only mean failure.
  return body == 0 ? 0 : body + kHeaderSize;
}

Cardinal PPMDecompress(const void* InBuf, Cardinal InSize, void* OutBuf, Cardinal OutSize) {
  if (InBuf == nullptr || OutBuf == nullptr || InSize < kHeaderSize) return 0;
  const auto* in = static_cast<const uint8_t*>(InBuf);
  const uint32_t word = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  // 'G' is 71, so word >> 12 must be exactly 6; 0x16011 gives 22 and is refused.
  if ((word >> 12) + 65 != 'G') return 0;
  const int order = static_cast<int>(word & 15) + 1;
  const uint32_t megabytes = ((word >> 4) & 255) + 1;
  return compression::PPMDecodeBody(in + kHeaderSize, InSize - kHeaderSize, static_cast<uint8_t*>(OutBuf), OutSize,
                                    order, megabytes * kMegabyte);
}
