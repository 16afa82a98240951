/*
 * Moves bytes between streams in blocks and turns a short transfer or a failed seek into an
 * EABSException with the caller's code. Both copy directions follow one plan: note the two
 * positions, go to the start, pass blocks of at most BlockSize bytes through a single
 * engine-memory buffer, then put the positions back and report 100 percent. The positions come
 * back only when the copy succeeds; an exception leaves the streams where the copy stopped. The
 * Checked functions do one transfer or seek for callers that bring their own code.
 */
#include "engine/foundation/abs_stream.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"

namespace engine_foundation {

void RaiseReadError(Integer ErrorCode, Int64 Position, Int64 Size, Int64 Asked, Int64 Moved) {
  throw EABSException(ErrorCode,
                      "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                      {Position, Size, Asked, Moved});
}

void RaiseWriteError(Integer ErrorCode, Int64 Position, Int64 Size, Int64 Asked, Int64 Moved) {
  throw EABSException(ErrorCode,
                      "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                      {Position, Size, Asked, Moved});
}

namespace {

// The copy buffer: one engine-memory block, released on every way out.
class CopyBuffer {
 public:
  explicit CopyBuffer(Integer Size) : FData(MemoryManager.GetMem(Size)) {}
  ~CopyBuffer() { MemoryManager.FreeMem(FData); }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  void* Data() const { return FData; }

 private:
  void* FData;
};

// With a block size of 0 each pass would move nothing and the copy loops would not end, so both
// copies check this before they touch a stream.
void CheckBlockSize(Integer BlockSize, Integer ErrorCode) {
  if (BlockSize <= 0) throw EABSException(ErrorCode, "Stream block size = %d is not allowed", {BlockSize});
}

}  // namespace
}  // namespace engine_foundation

using namespace engine_foundation;

void TABSStream::SaveToStream(TStream& Dest) {
  CheckBlockSize(BlockSize, 10418);
  const Int64 savedPosition = GetPosition();
  const Int64 savedDestPosition = Dest.GetPosition();
  SetPosition(0);
  Int64 done = 0;
  DoProgress(0);
  const Int64 size = GetSize();
  if (size > 0) {
    CopyBuffer buffer(BlockSize);
    while (done < size) {
      // With BlockSize 102400 and a size of 250000 the passes move 102400, 102400 and 45200 bytes.
      // The minimum is taken in 64 bits, so the cast sees at most BlockSize.
      const Integer n = static_cast<Integer>(std::min<Int64>(BlockSize, size - done));
      const Int64 position = GetPosition();
      const Integer got = Read(buffer.Data(), n);
      if (got != n) RaiseReadError(10146, position, size, n, got);
      const Int64 destPosition = Dest.GetPosition();
      const Integer put = Dest.Write(buffer.Data(), n);
      if (put != n) RaiseWriteError(10147, destPosition, Dest.GetSize(), n, put);
      done += n;
      DoProgress(static_cast<double>(done) / static_cast<double>(size) * 100);
    }
  }
  SetPosition(savedPosition);
  Dest.SetPosition(savedDestPosition);
  DoProgress(100);
}

void TABSStream::LoadFromStream(TStream& Source) { LoadFromStreamRange(Source, Source.GetSize(), 0); }

void TABSStream::LoadFromStreamRange(TStream& Source, Int64 Count, Int64 Offset) {
  CheckBlockSize(BlockSize, 10419);
  const Int64 savedPosition = GetPosition();
  const Int64 savedSourcePosition = Source.GetPosition();
  Source.SetPosition(Offset);
  SetSize(0);
  SetPosition(0);
  DoProgress(0);
  const Int64 end = Offset + Count;
  if (Source.GetPosition() < end) {
    CopyBuffer buffer(BlockSize);
    Int64 sourcePosition;
    // The source's own position drives the loop. A range that reaches past the source's end runs
    // into a short read and code 10148, and by then SetSize(0) has already dropped the old
    // content.
    while ((sourcePosition = Source.GetPosition()) < end) {
      const Integer n = static_cast<Integer>(std::min<Int64>(BlockSize, end - sourcePosition));
      const Integer got = Source.Read(buffer.Data(), n);
      if (got != n) RaiseReadError(10148, sourcePosition, Source.GetSize(), n, got);
      const Int64 position = GetPosition();
      const Integer put = Write(buffer.Data(), n);
      if (put != n) RaiseWriteError(10149, position, GetSize(), n, put);
      if (OnProgress) {
        const Int64 sourceSize = Source.GetSize();
        // The percentage relates to the whole source, not to Count: loading bytes 100 to 200 of a
        // 400-byte source reports 50 at the end of the loop, before the final 100.
        DoProgress(sourceSize > 0 ? static_cast<double>(Source.GetPosition()) / static_cast<double>(sourceSize) * 100
                                  : 100.0);
      }
    }
  }
  SetPosition(savedPosition);
  Source.SetPosition(savedSourcePosition);
  DoProgress(100);
}

void WriteBufferChecked(const void* Buffer, Integer Count, TStream& Stream, Integer ErrorCode) {
  // Taken before the transfer, because the transfer itself moves the position that the message
  // reports.
  const Int64 position = Stream.GetPosition();
  const Integer put = Stream.Write(Buffer, Count);
  if (put != Count) RaiseWriteError(ErrorCode, position, Stream.GetSize(), Count, put);
}

void ReadBufferChecked(void* Buffer, Integer Count, TStream& Stream, Integer ErrorCode) {
  const Int64 position = Stream.GetPosition();
  const Integer got = Stream.Read(Buffer, Count);
  if (got != Count) RaiseReadError(ErrorCode, position, Stream.GetSize(), Count, got);
}

void SetStreamPositionChecked(TStream& Stream, Integer ErrorCode, Int64 Position) {
  const Int64 old = Stream.GetPosition();
  Stream.SetPosition(Position);
  if (Stream.GetPosition() != Position)
    throw EABSException(ErrorCode, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {Position, old, Stream.GetSize()});
}
