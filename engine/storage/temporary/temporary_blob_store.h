#pragma once
// `TABSTemporaryBlobStore`: the BLOB bytes of one temporary table, only ever
// appended and read at a position. The first MemoryLimit bytes stay in
// memory; past them the bytes move to a temporary file of their own
// (deleted when the store goes), which is appended to through a write
// buffer and read through a read block, so that reading values one after
// the other in the order they lie costs one file read per block, not a
// seek and a read per value. A memory-only store never touches a file.
//
// Thread-safety: none; the table data holds the database's lock around
// every call.
// Invariants: (1) the stream holds bytes 0 .. size - pending - 1, the write
// buffer the last FPending bytes; (2) the read block holds bytes FReadFirst
// .. FReadFirst + FReadCount - 1 as the stream has them, and bytes once
// appended never change.

#include <memory>
#include <vector>

#include "engine/foundation/abs_temporary_stream.h"
#include "platform/rtl/types.h"

class TABSTemporaryBlobStore {
 public:
  TABSTemporaryBlobStore(bool MemoryOnly, Int64 MemoryLimit);
  TABSTemporaryBlobStore(const TABSTemporaryBlobStore&) = delete;
  TABSTemporaryBlobStore& operator=(const TABSTemporaryBlobStore&) = delete;

  // Appends Size bytes; the position of the first. A file that takes no
  // more raises WriteCode.
  Int64 Append(const void* Data, Int64 Size, Integer WriteCode);
  // Reads Size bytes from Position on into Into; false (nothing read) when
  // the store does not hold them all. A failing file raises ReadCode.
  bool Read(Int64 Position, void* Into, Int64 Size, Integer ReadCode);
  Int64 GetSize() const { return FSize; }
  // The bytes are (partly) in the file: reading them in an order other than
  // the one they lie in costs a file read each.
  bool InFile() const { return !FStream->GetInMemory(); }
  // The stream beneath, with every appended byte in it.
  TABSTemporaryStream& GetStream(Integer WriteCode);

 private:
  void Flush(Integer WriteCode);
  void WriteAt(Int64 Position, const void* Data, Int64 Size, Integer WriteCode);

  std::unique_ptr<TABSTemporaryStream> FStream;
  Int64 FSize = 0;
  std::vector<Byte> FPendingBytes;
  Int64 FPending = 0;
  std::vector<Byte> FReadBlock;
  Int64 FReadFirst = 0;
  Int64 FReadCount = 0;
};
