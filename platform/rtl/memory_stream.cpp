/*
 * Implements a seekable byte stream over one memory block: a base that reads, seeks and saves, and
 * a descendant that also writes and resizes. Both work on the same pointer, size and position,
 * while the descendant's vector holds the bytes. SetCapacity does the reallocating and must
 * refresh the pointer through SetPointer before the block is touched again. Growth raises the size
 * only after it succeeds, so a failed allocation leaves the old size in force.
 */
#include "platform/rtl/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/format.h"

namespace {
constexpr Int64 MemoryDelta = 0x2000;  // the block grows in steps of 8 KB
constexpr Int64 ChunkSize = 0x40000000;  // bytes per ReadBuffer/WriteBuffer call
}  // namespace

void TCustomMemoryStream::SetPointer(void* Ptr, Int64 Size) {
  FMemory = static_cast<Byte*>(Ptr);
  FSize = Size;
}

Integer TCustomMemoryStream::Read(void* Buffer, Integer Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  const Int64 n = std::min<Int64>(FSize - FPosition, Count);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<Integer>(n);
}

Int64 TCustomMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  Int64 base;
  switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = FSize; break;
    default: return FPosition;
  }
  // A sum that overflows sticks at the nearer end of the Int64 range instead of wrapping to the
  // other sign.
  Int64 pos;
  if (__builtin_add_overflow(base, Offset, &pos))
    pos = Offset > 0 ? std::numeric_limits<Int64>::max() : std::numeric_limits<Int64>::min();
  FPosition = pos;
  return FPosition;
}

// Saves from the first byte of the block, whatever the position; blocks over 1 GB take several
// calls because a count is a 32-bit Integer.
void TCustomMemoryStream::SaveToStream(TStream& Stream) {
  for (Int64 done = 0; done < FSize;) {
    const Integer n = static_cast<Integer>(std::min(FSize - done, ChunkSize));
    Stream.WriteBuffer(FMemory + done, n);
    done += n;
  }
}

void TCustomMemoryStream::SaveToFile(const AnsiString& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}

void TMemoryStream::SetCapacity(Int64 NewCapacity) {
  // Masking works because the step is a power of two: 50000 + 8191 = 58191, which rounds down to
  // 57344.
  if (NewCapacity > 0) NewCapacity = (NewCapacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
  if (NewCapacity == Capacity()) return;
  try {
    if (NewCapacity == 0) {
      // Resizing to zero would keep the allocation; swapping with an empty vector releases it.
      std::vector<Byte>().swap(FData);
    } else {
      FData.resize(static_cast<size_t>(NewCapacity));
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
  SetPointer(FData.empty() ? nullptr : FData.data(), FSize);
}

void TMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) throw EStreamError(Format("Invalid stream size (%d)", {NewSize}));
  const Int64 oldSize = FSize;
  SetCapacity(NewSize);
  FSize = NewSize;
  // Bytes past the old size may be left over from before a shrink, and the vector clears only
  // those it adds.
  if (NewSize > oldSize) std::memset(FMemory + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
  if (FPosition > NewSize) Seek(Int64{0}, soEnd);
}

Integer TMemoryStream::Write(const void* Buffer, Integer Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  // Compared by subtraction, so computing the end below cannot overflow.
  if (FPosition > std::numeric_limits<Int64>::max() - Count) return 0;
  const Int64 end = FPosition + Count;
  if (end > FSize) {
    const Int64 oldSize = FSize;
    if (end > Capacity()) SetCapacity(end);
    FSize = end;
    // A write past the end leaves no stale bytes in the gap.
    if (FPosition > oldSize) std::memset(FMemory + oldSize, 0, static_cast<size_t>(FPosition - oldSize));
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::Clear() {
  // SetCapacity passes FSize on to SetPointer, so the size has to be zero before the block goes.
  FSize = 0;
  FPosition = 0;
  SetCapacity(0);
}

// Moves the source to its start. This stream's own position is kept unless it lies past the new
// size, and the old contents are already gone if a read raises.
void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const Int64 count = Stream.GetSize();
  SetSize(count);
  for (Int64 done = 0; done < count;) {
    const Integer n = static_cast<Integer>(std::min(count - done, ChunkSize));
    Stream.ReadBuffer(FMemory + done, n);
    done += n;
  }
}

void TMemoryStream::LoadFromFile(const AnsiString& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}
