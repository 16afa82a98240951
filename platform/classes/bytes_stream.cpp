/*
 * Reads and writes at one shared position over a byte vector. Reads stop at the end and return the
 * count actually copied, while writes overwrite in place and grow the vector when they pass its
 * end.
 */
#include "platform/classes/bytes_stream.h"

#include <cstring>

namespace classes {

Integer BytesStream::Read(void* Buffer, Integer Count) {
  const Int64 size = static_cast<Int64>(FBytes.size());
  if (Count <= 0 || FPos >= size) return 0;
  const Int64 n = Count < size - FPos ? Count : size - FPos;
  std::memcpy(Buffer, FBytes.data() + FPos, static_cast<std::size_t>(n));
  FPos += n;
  return static_cast<Integer>(n);
}

Integer BytesStream::Write(const void* Buffer, Integer Count) {
  if (Count <= 0) return 0;
  const Int64 end = FPos + Count;
  if (end > static_cast<Int64>(FBytes.size())) FBytes.resize(static_cast<std::size_t>(end));
  std::memcpy(FBytes.data() + FPos, Buffer, static_cast<std::size_t>(Count));
  FPos = end;
  return Count;
}

// A negative target leaves the position unchanged, but one past the end is accepted. With 4 bytes
// stored, seeking to 10 and writing 2 gives 12, bytes 4 to 9 being zero.
Int64 BytesStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  Int64 base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPos : static_cast<Int64>(FBytes.size());
  const Int64 target = base + Offset;
  if (target >= 0) FPos = target;
  return FPos;
}

void BytesStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) NewSize = 0;
  FBytes.resize(static_cast<std::size_t>(NewSize));
  if (FPos > NewSize) FPos = NewSize;
}

}  // namespace classes
