#pragma once
// The engine's stream base and the checked transfer routines that turn a
// short read, write or seek into an engine error with the caller's code.
//
// TABSStream adds to the platform stream a block size for block-wise copies,
// a progress event and a lock of its own.
// Thread-safety: a stream is used by one thread at a time. Lock/Unlock let a
// caller that shares a stream hold the stream's own critical section around
// a series of calls; nothing inside the streams takes it.

#include <functional>

#include "platform/rtl/critical_section.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

class TABSStream;

// Progress of a block-wise copy, in percent.
using TABSProgressEvent = std::function<void(TABSStream& Sender, double Percent)>;

constexpr Integer DefaultStreamBlockSize = 102400;

class TABSStream : public TStream {
 public:
  TABSStream() = default;

  virtual void Lock() { FCSect.Enter(); }
  virtual void Unlock() { FCSect.Leave(); }

  // Copies the whole stream, from position 0, to Dest's current position;
  // both positions are restored afterwards.
  void SaveToStream(TStream& Dest);
  // Replaces the content with the whole of Source.
  void LoadFromStream(TStream& Source);
  // Replaces the content with Count bytes of Source starting at Offset; both
  // positions are restored afterwards.
  void LoadFromStreamRange(TStream& Source, Int64 Count, Int64 Offset);

  Integer BlockSize = DefaultStreamBlockSize;
  TABSProgressEvent OnProgress;

 protected:
  void DoProgress(double Percent) {
    if (OnProgress) OnProgress(*this, Percent);
  }

 private:
  TCriticalSection FCSect;
};

// Write or read exactly Count bytes, else raise ErrorCode with the stream's
// position before the transfer, its size, Count and the bytes moved.
void WriteBufferChecked(const void* Buffer, Integer Count, TStream& Stream, Integer ErrorCode);
void ReadBufferChecked(void* Buffer, Integer Count, TStream& Stream, Integer ErrorCode);
// Sets the position, else raises ErrorCode.
void SetStreamPositionChecked(TStream& Stream, Integer ErrorCode, Int64 Position);

namespace engine_foundation {
// The engine's texts for a short transfer (the codes are the caller's).
[[noreturn]] void RaiseReadError(Integer ErrorCode, Int64 Position, Int64 Size, Int64 Asked, Int64 Moved);
[[noreturn]] void RaiseWriteError(Integer ErrorCode, Int64 Position, Int64 Size, Int64 Asked, Int64 Moved);
}  // namespace engine_foundation
