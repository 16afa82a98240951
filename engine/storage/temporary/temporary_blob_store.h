#pragma once
// `TABSTemporaryBlobStore`: the BLOB bytes of one temporary table, only ever
// appended and read at a position. The first MemoryLimit bytes stay in
// memory, in chunks of the engine memory manager's chunk size: appending
// never copies what is there to grow, and the chunks a store gives back are
// taken again by the next one instead of being faulted in afresh. Past the
// limit the bytes move to a temporary file of their own (deleted when the
// store goes), which is appended to through a write buffer and read through
// a read block, so that reading values one after the other in the order
// they lie costs one file read per block, not a seek and a read per value.
// A memory-only store never touches a file.
//
// Thread-safety: none; the table data holds the database's lock around
// every call.
// Invariants: (1) without a file, chunk i holds bytes i * MemoryChunkSize on
// of the size bytes (the first chunk may be kept holding none); (2) with one, the file holds bytes 0 .. size - pending
// - 1, the write buffer the last FPending bytes, and there are no chunks;
// (3) the read block holds bytes FReadFirst .. FReadFirst + FReadCount - 1 as
// the file has them, and bytes once appended never change.

#include <memory>
#include <vector>

#include "engine/foundation/abs_temporary_stream.h"
#include "platform/rtl/types.h"

// The most BLOB bytes one temporary table that may use files keeps in
// memory. A result's memos are read whole, sorted with their rows when they
// lie in a file, and read back: in a file they cross it several times each
// run, so they stay in memory up to the bytes a default page cache holds
// (the rows' own bound is smaller, as their memory comes out of the page
// caches' budget; these bytes do not).
constexpr Int64 DefaultTemporaryBlobMemoryBound = 16 * 1024 * 1024;
// The bound for tables made from now on (at least 1 byte). Process-wide,
// read once by each store when it is made.
Int64 GetTemporaryBlobMemoryBound();
void SetTemporaryBlobMemoryBound(Int64 Bytes);

class TABSTemporaryBlobStore {
 public:
  TABSTemporaryBlobStore(bool MemoryOnly, Int64 MemoryLimit);
  ~TABSTemporaryBlobStore();
  TABSTemporaryBlobStore(const TABSTemporaryBlobStore&) = delete;
  TABSTemporaryBlobStore& operator=(const TABSTemporaryBlobStore&) = delete;

  // Appends Size bytes; the position of the first. A file that takes no
  // more raises WriteCode.
  Int64 Append(const void* Data, Int64 Size, Integer WriteCode);
  // Reads Size bytes from Position on into Into; false (nothing read) when
  // the store does not hold them all. A failing file raises ReadCode.
  bool Read(Int64 Position, void* Into, Int64 Size, Integer ReadCode);
  // Starts the store afresh while its bytes are all in memory, with the
  // bound it was made with: its first chunk is kept for the next values,
  // the others go back to the memory manager as the destructor gives them.
  // False, and nothing done, once they have moved to the file (the caller
  // makes a new store then, which leaves the file with this one).
  bool Clear();
  // The Size bytes from Position on where they lie together in memory;
  // nil when they are not all held or lie in the file or across chunks
  // (Read gives them then). Good until the next Append or Clear.
  const Byte* Span(Int64 Position, Int64 Size) const;
  Int64 GetSize() const { return FSize; }
  bool GetMemoryOnly() const { return FMemoryOnly; }
  // The bytes are in the file: reading them in an order other than the one
  // they lie in costs a file read each.
  bool InFile() const { return FStream != nullptr; }

 private:
  void Flush(Integer WriteCode);
  void WriteAt(Int64 Position, const void* Data, Int64 Size, Integer WriteCode);
  // Copies between the chunks and Data, from Position on.
  void AppendToChunks(const Byte* Data, Int64 Size);
  void ReadChunks(Int64 Position, Byte* Into, Int64 Size) const;
  // Moves the bytes of the chunks to a new file and gives the chunks back.
  void MoveToFile(Integer WriteCode);
  // Keep: the memory manager may keep them for the next store.
  void FreeChunks(bool Keep);

  bool FMemoryOnly;
  Int64 FMemoryLimit;
  std::vector<Byte*> FChunks;
  // Nil while the bytes are in memory.
  std::unique_ptr<TABSTemporaryStream> FStream;
  Int64 FSize = 0;
  std::vector<Byte> FPendingBytes;
  Int64 FPending = 0;
  std::vector<Byte> FReadBlock;
  Int64 FReadFirst = 0;
  Int64 FReadCount = 0;
};
