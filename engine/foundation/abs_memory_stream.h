#pragma once
// An engine stream over one block of the engine memory manager.
//
// Invariants: the block holds at least the stream's size (writes past the
// end grow it by half again, so that appending stays linear); no block is
// held when the size is 0; bytes added by growing the stream are zero. The position may lie beyond the end (a later Write grows
// the stream to it) but never reads or writes outside the block.
// Not thread-safe (see TABSStream).

#include "engine/foundation/abs_stream.h"

class TABSMemoryStream : public TABSStream {
 public:
  // Adopts Buffer, a block of the engine memory manager, as the content
  // (its size is the block's size); nil starts empty.
  explicit TABSMemoryStream(void* Buffer = nullptr);
  ~TABSMemoryStream() override;

  Integer Read(void* Buffer, Integer Count) override;
  // Raises EWriteError at a position below 0.
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 GetSize() override { return FSize; }
  void SetSize(Int64 NewSize) override;

  // The block (nil when empty); it stays owned by the stream.
  void* GetMemory() const { return FBuffer; }

 private:
  // Makes the block hold at least Size bytes (Size <= INT_MAX), by
  // Spare extra when it must grow.
  void Reserve(Integer Size, bool Spare);

  void* FBuffer = nullptr;
  Integer FSize = 0;
  Integer FCapacity = 0;
  Int64 FPosition = 0;
};
