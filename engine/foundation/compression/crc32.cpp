#include "engine/foundation/compression/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

Cardinal CalcCRC32(Cardinal StartValue, const void* Buffer, Integer Size) {
  if (Buffer == nullptr || Size < 1) return StartValue;
  // zlib's CRC-32 is the same polynomial with the start value and the result
  // complemented: complementing both undoes that. Its routine folds several
  // bytes a step, and every journal record and compressed block goes
  // through here.
  const auto* p = static_cast<const Bytef*>(Buffer);
  uLong crc = ~StartValue & 0xFFFFFFFFu;
  for (size_t left = static_cast<size_t>(Size); left > 0;) {
    const uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<Cardinal>(~crc & 0xFFFFFFFFu);
}
