#pragma once
// An engine stream over one block of the engine memory manager.
//
// Invariants: the block's size is the stream's size (there is no spare
// capacity); no block is held when the size is 0; bytes added by growing the
// stream are zero. The position may lie beyond the end (a later Write grows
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
  void* FBuffer = nullptr;
  Integer FSize = 0;
  Int64 FPosition = 0;
};
