#pragma once
// Whole-buffer compression with one of the engine's four algorithms, chosen by
// the algorithm id stored in table metadata and BLOB descriptors, and a mode
// 0-9. The compressed bytes carry no header of this layer: sizes and CRC-32
// are kept by the caller's own format.
//
// Thread-safety: every call keeps its whole state (including the PPM model)
// to itself, so any number of threads may compress and decompress at once.
//
// Output buffers are taken from the C heap (std::malloc) and belong to the
// caller afterwards, who releases them with std::free. A call that returns
// false leaves OutBuf nil and OutSize 0.

#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/types.h"

// Algorithm ids, in the order of their names.
constexpr Byte CompressionAlgorithmNone = 0;
constexpr Byte CompressionAlgorithmZLIB = 1;
constexpr Byte CompressionAlgorithmBZIP = 2;
constexpr Byte CompressionAlgorithmPPM = 3;
constexpr int CompressionAlgorithmCount = 4;
extern const std::string_view CompressionAlgorithmNames[CompressionAlgorithmCount];

// zlib refused the data or its parameters while compressing ("error").
VELTO_DECLARE_EXCEPTION(ECompressionError, Exception)
// bzip2 failures: "error %d" with the library's result code.
VELTO_DECLARE_EXCEPTION(EBZip2Error, Exception)
VELTO_DECLARE_EXCEPTION(EBZCompressionError, EBZip2Error)
VELTO_DECLARE_EXCEPTION(EBZDecompressionError, EBZip2Error)

// Compresses InSize bytes. ZLIB: Mode is the deflate level; BZIP: the block
// size in units of 100 000 bytes (1-9; 0 is refused by bzip2 and raises);
// PPM: the model order and memory of the PPM mode tables. Returns
// OutSize > 0; algorithm 0, an unknown algorithm and InSize < 1 return false.
// Raises ECompressionError / EBZCompressionError when the library fails.
bool CompressBuffer(Byte Alg, Byte Mode, const void* InBuf, Integer InSize, void*& OutBuf,
                    Integer& OutSize);

// Decompresses InSize bytes. On entry OutSize is the expected uncompressed
// size that the caller keeps beside the data; on return the size produced.
// Damaged, truncated or foreign data returns false (ZLIB, PPM, and a bzip2
// stream that ends early); data that bzip2 itself rejects raises
// EBZDecompressionError. A PPM stream carries no check of its own: damaged
// PPM data may decode to other bytes, never more than OutSize of them, so
// callers compare the size and CRC-32 they keep. A call never loops without
// progress and never grows its buffer without end.
bool DecompressBuffer(Byte Alg, const void* InBuf, Integer InSize, void*& OutBuf, Integer& OutSize);

// The id of Name among "NONE", "ZLIB", "BZIP", "PPM", ignoring case; any
// other name gives 0.
Byte GetCompressionAlgorithmByName(std::string_view Name);
