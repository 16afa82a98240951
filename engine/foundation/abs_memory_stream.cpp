#include "engine/foundation/abs_memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/format.h"

TABSMemoryStream::TABSMemoryStream(void* Buffer)
    : FBuffer(Buffer), FSize(MemoryManager.GetMemSize(Buffer)), FCapacity(FSize) {}

TABSMemoryStream::~TABSMemoryStream() {
  if (FBuffer != nullptr) {
    try {
      MemoryManager.FreeMem(FBuffer);
    } catch (const EABSException&) {
      // An overrun of the block is reported by the manager; a destructor
      // cannot pass it on.
    }
  }
}

void TABSMemoryStream::Reserve(Integer Size, bool Spare) {
  if (Size <= FCapacity) return;
  Integer capacity = Size;
  if (Spare) capacity = static_cast<Integer>(std::min<Int64>(std::numeric_limits<Integer>::max(),
                                                             std::max<Int64>(Size, Int64{FCapacity} * 3 / 2)));
  // The spare part is not zeroed here: no read reaches past the size, and
  // SetSize and Write zero what they expose of it. An appended stream would
  // otherwise clear every byte once more before writing it.
  if (FBuffer == nullptr)
    FBuffer = MemoryManager.GetMem(capacity);
  else
    MemoryManager.ReallocMem(FBuffer, capacity, false);
  FCapacity = capacity;
}

void TABSMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize <= 0) {
    if (FBuffer != nullptr) MemoryManager.FreeMem(FBuffer);
    FSize = FCapacity = 0;
  } else {
    if (NewSize > std::numeric_limits<Integer>::max())
      throw EABSException(abs_error::kOutOfMemory, "Out of memory: cannot allocate %d bytes", {NewSize});
    const Integer n = static_cast<Integer>(NewSize);
    Reserve(n, false);
    // The spare part may hold bytes of an earlier, longer content.
    if (n > FSize) std::memset(static_cast<Byte*>(FBuffer) + FSize, 0, static_cast<size_t>(n - FSize));
    FSize = n;
  }
  if (FPosition > FSize) FPosition = FSize;
}

Integer TABSMemoryStream::Read(void* Buffer, Integer Count) {
  if (FPosition < 0 || FPosition >= FSize || Count < 1) return 0;
  const Integer n = static_cast<Integer>(std::min<Int64>(Count, FSize - FPosition));
  std::memcpy(Buffer, static_cast<const Byte*>(FBuffer) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

Integer TABSMemoryStream::Write(const void* Buffer, Integer Count) {
  if (Count < 1) return 0;
  if (FPosition < 0)
    throw EWriteError(Format("Cannot write to stream at position %d", {FPosition}));
  if (FPosition + Count > FSize) {
    const Int64 end = FPosition + Count;
    if (end > std::numeric_limits<Integer>::max())
      throw EABSException(abs_error::kOutOfMemory, "Out of memory: cannot allocate %d bytes", {end});
    Reserve(static_cast<Integer>(end), true);
    if (FPosition > FSize)
      std::memset(static_cast<Byte*>(FBuffer) + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = static_cast<Integer>(end);
  }
  std::memcpy(static_cast<Byte*>(FBuffer) + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

Int64 TABSMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  Int64 base;
  switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = FSize; break;
    default: return FPosition;
  }
  Int64 target;
  if (__builtin_add_overflow(base, Offset, &target)) throw EIntOverflow("Arithmetic overflow");
  FPosition = target;
  return FPosition;
}
