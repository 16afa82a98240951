/*
 * Builds size queries, exact transfers and copying on the descendant's Read, Write and 64-bit
 * Seek.
 */
#include "platform/rtl/stream.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/exceptions.h"

Integer TStream::Seek(Integer Offset, Word Origin) {
  // The cast selects the 64-bit overload; without it the call would not reach the descendant's
  // Seek.
  Int64 r = Seek(static_cast<Int64>(Offset), static_cast<TSeekOrigin>(Origin));
  return static_cast<Integer>(r);
}

Int64 TStream::GetSize() {
  // Measuring moves the position, so it is saved here and restored below.
  Int64 pos = Seek(Int64{0}, soCurrent);
  Int64 size = Seek(Int64{0}, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* Buffer, Integer Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, Integer Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

Int64 TStream::CopyFrom(TStream& Source, Int64 Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  const Int64 total = Count;
  // Larger copies go in pieces: 100000 bytes move as 61440 and 38560. If a piece fails, the
  // earlier ones stay written.
  std::vector<char> buf(static_cast<size_t>(std::min<Int64>(Count, 61440)));
  while (Count > 0) {
    Integer n = static_cast<Integer>(std::min<Int64>(Count, static_cast<Int64>(buf.size())));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= n;
  }
  return total;
}
