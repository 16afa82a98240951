#include "engine/foundation/abs_memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/rtl/format.h"

TABSMemoryStream::TABSMemoryStream(void* Buffer) : FBuffer(Buffer), FSize(MemoryManager.GetMemSize(Buffer)) {}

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

void TABSMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize <= 0) {
    if (FBuffer != nullptr) MemoryManager.FreeMem(FBuffer);
    FSize = 0;
  } else {
    if (NewSize > std::numeric_limits<Integer>::max())
      throw EABSException(30003, "Out of memory: cannot allocate %d bytes", {NewSize});
    const Integer n = static_cast<Integer>(NewSize);
    if (FBuffer == nullptr)
      FBuffer = MemoryManager.AllocMem(n);
    else
      MemoryManager.ReallocMem(FBuffer, n, true);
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
  if (FPosition + Count > FSize) SetSize(FPosition + Count);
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
