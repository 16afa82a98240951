/*
 * Keeps block headers and their stream positions in two parallel vectors whose capacity changes in
 * doubling steps, and finds a block by binary search. Blocks must be appended in rising position
 * order, since the search relies on it.
 */
#include "engine/foundation/compressed_block_headers_array.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace {
constexpr Int64 MaxStep = 10000;
}

void TABSCompressedStreamBlockHeadersArray::SetCount(Int64 NewCount) {
  if (NewCount < 0) throw ERangeError(Format("Invalid block count %d", {NewCount}));
  if (NewCount == 0) {
    std::vector<TABSCompressedBlockHeaderBytes>().swap(FHeaders);
    std::vector<Int64>().swap(FPositions);
    FCount = FCapacity = 0;
    return;
  }
  if (NewCount > FCapacity) {
    // The step doubles before it is used: the first Append gives capacity 20, and the twenty-first
    // gives 20 + 40 = 60.
    FGrowStep = std::min(FGrowStep * 2, MaxStep);
    FCapacity = std::max(FCapacity + FGrowStep, NewCount);
  } else if (NewCount < FCount && FCapacity - NewCount > FShrinkStep) {
    FShrinkStep = std::min(FShrinkStep * 2, MaxStep);
    FCapacity = NewCount;
  }
  FHeaders.resize(static_cast<size_t>(FCapacity));
  FPositions.resize(static_cast<size_t>(FCapacity));
  // Slots may still hold entries from before a shrink that kept the capacity, so they are cleared
  // on reuse.
  for (Int64 i = FCount; i < NewCount; ++i) {
    FHeaders[static_cast<size_t>(i)] = {};
    FPositions[static_cast<size_t>(i)] = 0;
  }
  FCount = NewCount;
}

void TABSCompressedStreamBlockHeadersArray::Append(const TABSCompressedBlockHeaderBytes& Header, Int64 Position) {
  SetCount(FCount + 1);
  FHeaders[static_cast<size_t>(FCount - 1)] = Header;
  FPositions[static_cast<size_t>(FCount - 1)] = Position;
}

Int64 TABSCompressedStreamBlockHeadersArray::FindBlock(Int64 Position) const {
  if (FCount == 0 || Position < FPositions[0]) return 0;
  // Largest i with FPositions[i] <= Position.
  auto it = std::upper_bound(FPositions.begin(), FPositions.begin() + FCount, Position);
  // For positions 0, 50 and 90, looking for 60 stops at index 2 and returns 1.
  return static_cast<Int64>(it - FPositions.begin()) - 1;
}
