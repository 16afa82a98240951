#pragma once
// THandleStream: a stream over a file handle that someone else owns (the
// handle is not closed by the stream).
// Not thread-safe: one stream, and one handle position, per thread.

#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

class THandleStream : public TStream {
 public:
  explicit THandleStream(THandle AHandle) : FHandle(AHandle) {}

  // Return the bytes moved; 0 when the handle fails.
  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  using TStream::Seek;
  // Returns the new position, or -1 when the handle refuses it.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  // Moves to NewSize and ends the file there; raises EOSError on failure.
  void SetSize(Int64 NewSize) override;

  THandle Handle() const { return FHandle; }

 protected:
  THandle FHandle;
};
