#pragma once
// Streams over a block of memory.
//
// TCustomMemoryStream reads from a block that a descendant provides;
// TMemoryStream owns its block and grows it on writes.
// Not thread-safe: one stream per thread.
// Invariants: 0 <= Size <= Capacity; the Position may be anywhere (a Seek
// is not clamped), but reading or writing at a negative position moves
// nothing; bytes between the old end and a later write, and bytes added by
// SetSize, are zero.

#include <string>
#include <vector>

#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

class TCustomMemoryStream : public TStream {
 public:
  Integer Read(void* Buffer, Integer Count) override;
  using TStream::Seek;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 GetSize() override { return FSize; }

  void SaveToStream(TStream& Stream);
  void SaveToFile(const AnsiString& FileName);

  // The first byte of the block (valid until the stream next grows).
  void* Memory() const { return FMemory; }

 protected:
  // Points the stream at Size bytes at Ptr, which must stay valid while
  // the stream uses them.
  void SetPointer(void* Ptr, Int64 Size);

  Byte* FMemory = nullptr;
  Int64 FSize = 0;
  Int64 FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  Integer Write(const void* Buffer, Integer Count) override;
  // Raises EOutOfMemory "Out of memory while expanding memory stream" when
  // the block cannot grow, and EStreamError for a negative size.
  void SetSize(Int64 NewSize) override;

  // Empties the stream and frees the block.
  void Clear();
  // Replaces the contents with the whole of Stream (read from its start).
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const AnsiString& FileName);

  Int64 Capacity() const { return static_cast<Int64>(FData.size()); }

 protected:
  // Grows or shrinks the block to at least NewCapacity bytes (rounded up
  // to a multiple of 8 KB), keeping the contents up to Size.
  virtual void SetCapacity(Int64 NewCapacity);

 private:
  std::vector<Byte> FData;
};
