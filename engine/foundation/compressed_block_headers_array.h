#pragma once
// `TABSCompressedStreamBlockHeadersArray`: the block headers of a compressed
// BLOB stream (20 bytes each, in the stream's own header format, kept here
// as bytes) with the 64-bit stream position of each block, in position
// order, and a binary search for the block that holds a position.
//
// Not thread-safe. Invariant: Count <= capacity of both arrays.

#include <array>
#include <vector>

#include "platform/rtl/types.h"

constexpr Integer CompressedBlockHeaderSize = 20;
using TABSCompressedBlockHeaderBytes = std::array<Byte, CompressedBlockHeaderSize>;

class TABSCompressedStreamBlockHeadersArray {
 public:
  void Append(const TABSCompressedBlockHeaderBytes& Header, Int64 Position);
  // Growth and shrink steps start at 10 and double up to 10000; 0 releases
  // both arrays.
  void SetCount(Int64 NewCount);
  Int64 GetCount() const { return FCount; }
  Int64 GetCapacity() const { return FCapacity; }
  // The last block whose position is not above Position; 0 for an empty
  // array or a position before the first block.
  Int64 FindBlock(Int64 Position) const;

  TABSCompressedBlockHeaderBytes& Header(Int64 i) { return FHeaders[static_cast<size_t>(i)]; }
  Int64& Position(Int64 i) { return FPositions[static_cast<size_t>(i)]; }
  Int64 Position(Int64 i) const { return FPositions[static_cast<size_t>(i)]; }

 private:
  std::vector<TABSCompressedBlockHeaderBytes> FHeaders;
  std::vector<Int64> FPositions;
  Int64 FCount = 0;
  Int64 FCapacity = 0;
  Int64 FGrowStep = 10;
  Int64 FShrinkStep = 10;
};
