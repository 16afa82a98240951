#pragma once
// Compression algorithm 3, "PPM": a PPMd variant G coder over one memory
// buffer. Each compressed buffer stands alone:
//
//   offset 0, 4 bytes (LE): header word (order - 1) | (megabytes - 1) << 4 | 0x6000
//   offset 4:               range-coder bytes, ending with the 4 flush bytes
//
// The uncompressed size is not stored; the end of the data is coded as an
// escape below the order-0 context, and the caller keeps the size.
//
// Thread-safety: each call builds and frees its own model, so calls may run
// in parallel (each takes the model memory of its mode, up to 100 MB).

#include <cstddef>

#include "platform/rtl/types.h"

// Model order and model memory (in megabytes) by compression mode 0-9.
constexpr Byte PPMModelOrders[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr Byte PPMModelMegabytes[10] = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};

// The output room PPMCompress needs: InSize + InSize div 20 + 50.
inline size_t PPMOutputRoom(Cardinal InSize) { return size_t(InSize) + InSize / 20 + 50; }

// The header word for an order and a model size.
inline Cardinal PPMHeaderWord(Byte Order, Byte Megabytes) {
  return (Cardinal(Order) - 1) | (Cardinal(Megabytes) - 1) << 4 | 0x6000;
}

// Writes the header and the coded bytes into OutBuf and returns their count.
// REQUIRES: OutBuf holds PPMOutputRoom(InSize) bytes; nothing beyond is
// written. Returns 0 when the data would not fit there, when the model memory
// cannot be had, or for order 0 / 0 MB (mode 0), which the decoder refuses.
Cardinal PPMCompress(const void* InBuf, Cardinal InSize, void* OutBuf, Byte Megabytes, Byte Order);

// Decodes InBuf into OutBuf, which holds OutSize bytes (the size the caller
// expects). Returns the number of bytes decoded; 0 for a header that does
// not carry the variant letter "G" ((word shr 12) = 6), when the model memory
// cannot be had, or when the data would run past OutSize. Input bytes past
// InSize read as 0xFF.
Cardinal PPMDecompress(const void* InBuf, Cardinal InSize, void* OutBuf, Cardinal OutSize);
