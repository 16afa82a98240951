#pragma once
// TABSCompressedBLOBStream: one BLOB value as a seekable stream, kept inside
// another stream either as plain bytes (algorithm 0) or as a chain of
// independently compressed blocks, each behind a 20-byte header:
//
//   block header (little-endian)
//     0  u32 compressed size C (bytes after the header)
//     4  u32 uncompressed size U of this block
//     8  u32 CRC-32 of the U bytes (start value 0, no final complement)
//    12  i64 distance from this header to the next block's header (20 + C)
//
// Every block but the last holds exactly BlockSize bytes, the last 1 to
// BlockSize. Data is only appended: a value is rewritten by truncating
// (SetSize) and writing again.
//
// The 32-byte BLOB descriptor, kept by the storage engine, tells where the
// BLOB starts and how it is stored; the stream keeps its copy current, and
// the caller stores that copy back after writing.
//
// Headers read from the underlying stream are checked against what the
// stream holds (sizes, the block size, distances) before anything is
// allocated from them, so damaged data ends in an error, never in a huge
// allocation or a read outside a block.
//
// Not thread-safe: one thread per stream; the underlying stream belongs to
// the caller, who keeps it alive and unshared while this stream is in use.

#include <array>
#include <vector>

#include "engine/foundation/abs_stream.h"
#include "engine/foundation/compressed_block_headers_array.h"
#include "platform/rtl/types.h"

constexpr Integer BLOBDescriptorSize = 32;

struct TABSBLOBDescriptor {
  Integer BlockSize = 0;        // 0 in a new descriptor: the default by mode
  Int64 NumBlocks = 0;
  Int64 UncompressedSize = 0;
  Int64 StartPosition = 0;
  Byte CompressionAlgorithm = 0;
  Byte CompressionMode = 0;

  void Store(Byte* Dest) const;  // 32 bytes
  static TABSBLOBDescriptor Load(const Byte* Source);
};

struct TABSCompressedBlockHeader {
  Cardinal CompressedSize = 0;
  Cardinal UncompressedSize = 0;
  Cardinal CRC32 = 0;
  Int64 Distance = 0;

  TABSCompressedBlockHeaderBytes ToBytes() const;
  static TABSCompressedBlockHeader FromBytes(const TABSCompressedBlockHeaderBytes& Bytes);
};

// The block size a new BLOB takes when its descriptor gives 0.
Integer DefaultBLOBBlockSizeForMode(Byte Mode);

class TABSCompressedBLOBStream : public TABSStream {
 public:
  // Stream must outlive this object. Tolerant accepts an underlying stream
  // that ends early: an existing plain BLOB is not checked against it, and
  // a chain of blocks is read as far as it goes.
  TABSCompressedBLOBStream(TStream& Stream, const TABSBLOBDescriptor& Descriptor, bool NewBLOB, Byte Tolerant);

  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 GetSize() override { return FUncompressedSize; }
  void SetSize(Int64 NewSize) override;

  // The size of the underlying stream.
  Int64 GetCompressedStreamSize() { return FStream.GetSize(); }
  const TABSBLOBDescriptor& GetDescriptor() const { return FDescriptor; }
  Int64 GetCompressedSize() const { return FCompressedSize; }
  double GetCompressionRate() const { return FCompressionRate; }
  Int64 GetBlockCount() const { return FHeaders.GetCount(); }
  TABSCompressedBlockHeader GetBlockHeader(Int64 i) const;
  Int64 GetBlockPosition(Int64 i) const { return FHeaders.Position(i); }
  TStream& GetUnderlyingStream() const { return FStream; }

 private:
  bool IsCompressed() const { return FCompressionAlgorithm != 0; }
  void LoadHeaders();
  // The uncompressed bytes of block Index, checked against its size and CRC.
  std::vector<Byte> ReadBlock(Int64 Index);
  // Fills Header (U, CRC, C) and returns the compressed bytes (C heap).
  void* CompressBlock(const Byte* Buffer, Integer Count, TABSCompressedBlockHeader& Header);
  // Compresses Count bytes as block Index and writes it at its recorded
  // position.
  void WriteBlock(Int64 Index, const Byte* Buffer, Integer Count);
  // Appends Count zero bytes at the end.
  void Extend(Int64 Count);
  void UpdateCompressionRate();
  void UpdateDescriptor();
  [[noreturn]] void RaisePosition(Integer Code, Int64 Target);

  TStream& FStream;
  Byte FTolerant;
  TABSCompressedStreamBlockHeadersArray FHeaders;
  Int64 FUncompressedSize = 0;
  Int64 FCompressedSize = 0;
  Int64 FStartPosition = 0;
  Int64 FCurrentBlock = 0;
  Int64 FPosition = 0;
  Byte FCompressionMode = 0;
  Byte FCompressionAlgorithm = 0;
  double FCompressionRate = 0;
  TABSBLOBDescriptor FDescriptor;
};
