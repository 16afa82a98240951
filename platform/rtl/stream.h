#pragma once
// The platform's stream base. Descendants implement Read, Write, the 64-bit
// Seek and SetSize; everything else is built on those.
// Not thread-safe: one stream is used by one thread at a time.

#include <cstdint>

#include "platform/rtl/types.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The 32-bit Seek's origins.
constexpr Word soFromBeginning = 0;
constexpr Word soFromCurrent = 1;
constexpr Word soFromEnd = 2;

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads or writes up to Count bytes; returns how many were moved.
  virtual Integer Read(void* Buffer, Integer Count) = 0;
  virtual Integer Write(const void* Buffer, Integer Count) = 0;
  virtual Int64 Seek(Int64 Offset, TSeekOrigin Origin) = 0;
  // The 32-bit form, which calls the 64-bit one unless overridden.
  virtual Integer Seek(Integer Offset, Word Origin);

  virtual Int64 GetSize();
  virtual void SetSize(Int64 NewSize);
  Int64 GetPosition() { return Seek(Int64{0}, soCurrent); }
  void SetPosition(Int64 Pos) { Seek(Pos, soBeginning); }
  Int64 Size() { return GetSize(); }
  Int64 Position() { return GetPosition(); }

  // Move exactly Count bytes or raise EReadError/EWriteError.
  void ReadBuffer(void* Buffer, Integer Count);
  void WriteBuffer(const void* Buffer, Integer Count);
  // Copies Count bytes from Source (all of it from the start when Count is 0).
  Int64 CopyFrom(TStream& Source, Int64 Count);
};
