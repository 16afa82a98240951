/*
 * Keeps one growing run of bytes, first in memory chunks and then, for good, in a temporary
 * stream, with FStream being set deciding which of the two paths each call takes. Append adds at
 * FSize and moves everything over when the limit would be passed; from then on small values gather
 * in FPendingBytes and Flush writes them behind the file's last byte. Read copies from the chunks,
 * or goes through FReadBlock after flushing if the range reaches into the pending bytes. All
 * positions derive from FSize, so it is raised only once the bytes are stored.
 */
#include "engine/storage/temporary/temporary_blob_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"

namespace {

// The file is appended to and read in blocks of this many bytes.
constexpr Int64 BlobBlockBytes = 64 * 1024;

std::atomic<Int64> BlobMemoryBound{DefaultTemporaryBlobMemoryBound};

}  // namespace

Int64 GetTemporaryBlobMemoryBound() { return BlobMemoryBound.load(); }

void SetTemporaryBlobMemoryBound(Int64 Bytes) { BlobMemoryBound.store(std::max<Int64>(Bytes, 1)); }

// The limit is held between 0 and 1 GiB. At 0 the first byte appended already goes to the file,
// unless the store is memory-only, where the limit is not consulted.
TABSTemporaryBlobStore::TABSTemporaryBlobStore(bool MemoryOnly, Int64 MemoryLimit)
    : FMemoryOnly(MemoryOnly), FMemoryLimit(std::clamp<Int64>(MemoryLimit, 0, Int64{1} << 30)) {}

TABSTemporaryBlobStore::~TABSTemporaryBlobStore() { FreeChunks(true); }

bool TABSTemporaryBlobStore::Clear() {
  if (FStream) return false;
  // The first chunk stays for the values that come next, as a temporary
  // table's records keep theirs; the others go back.
  for (size_t i = 1; i < FChunks.size(); ++i) MemoryManager.FreeMem(FChunks[i]);
  // The guard matters for a store with no chunk yet: resizing to 1 would then add a null pointer
  // that AppendToChunks takes for a usable chunk.
  if (FChunks.size() > 1) FChunks.resize(1);
  FSize = 0;
  return true;
}

void TABSTemporaryBlobStore::FreeChunks(bool Keep) {
  for (Byte*& chunk : FChunks) {
    if (Keep)
      MemoryManager.FreeMem(chunk);
    else
      MemoryManager.ReleaseMem(chunk);
  }
  FChunks.clear();
}

// Fills the rest of the last chunk before taking a new one. FSize is left to the caller, so an
// allocation that throws midway leaves the store's size as it was.
void TABSTemporaryBlobStore::AppendToChunks(const Byte* Data, Int64 Size) {
  for (Int64 at = FSize; Size > 0;) {
    const size_t chunk = static_cast<size_t>(at / MemoryChunkSize);
    const Int64 offset = at % MemoryChunkSize;
    if (chunk == FChunks.size()) {
      // Room is made before the chunk is allocated, so that push_back cannot throw and lose the
      // new chunk.
      FChunks.reserve(chunk + 1);
      FChunks.push_back(static_cast<Byte*>(MemoryManager.GetMem(MemoryChunkSize)));
    }
    const Int64 part = std::min<Int64>(Size, MemoryChunkSize - offset);
    std::memcpy(FChunks[chunk] + offset, Data, static_cast<size_t>(part));
    Data += part;
    Size -= part;
    at += part;
  }
}

// Does no range check of its own: Read has to make sure that the range lies within FSize.
void TABSTemporaryBlobStore::ReadChunks(Int64 Position, Byte* Into, Int64 Size) const {
  while (Size > 0) {
    const Int64 offset = Position % MemoryChunkSize;
    const Int64 part = std::min<Int64>(Size, MemoryChunkSize - offset);
    std::memcpy(Into, FChunks[static_cast<size_t>(Position / MemoryChunkSize)] + offset, static_cast<size_t>(part));
    Into += part;
    Size -= part;
    Position += part;
  }
}

void TABSTemporaryBlobStore::MoveToFile(Integer WriteCode) {
  // A stream without memory of its own: its first write makes its file.
  // A failed move leaves every byte in memory, as it was.
  FStream = std::make_unique<TABSTemporaryStream>(false, 0);
  try {
    for (size_t i = 0; i < FChunks.size(); ++i) {
      const Int64 from = static_cast<Int64>(i) * MemoryChunkSize;
      // The last chunk is usually part full, so only its bytes up to FSize are written; a chunk
      // kept by Clear that holds none writes nothing.
      WriteAt(from, FChunks[i], std::min<Int64>(MemoryChunkSize, FSize - from), WriteCode);
    }
  } catch (...) {
    FStream.reset();
    throw;
  }
  // The store's bytes are in its file from now on: its chunks are not kept
  // resident for a later store.
  FreeChunks(false);
}

void TABSTemporaryBlobStore::WriteAt(Int64 Position, const void* Data, Int64 Size, Integer WriteCode) {
  // Reads and writes share the one stream position, so every write sets it first.
  if (FStream->Seek(Position, soBeginning) != Position)
    throw EABSException(WriteCode, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {Position, FStream->GetSize(), Size, Int64{0}});
  const auto* from = static_cast<const Byte*>(Data);
  for (Int64 left = Size; left > 0;) {
    // Write takes an Integer count, so larger blocks go out in parts of at most 1 GiB.
    const Integer part = static_cast<Integer>(std::min<Int64>(left, Int64{1} << 30));
    const Integer written = FStream->Write(from, part);
    if (written != part)
      throw EABSException(WriteCode,
                          "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                          {Position, FStream->GetSize(), Size, Size - left + written});
    from += part;
    left -= part;
  }
}

void TABSTemporaryBlobStore::Flush(Integer WriteCode) {
  if (FPending == 0) return;
  const Int64 pending = FPending;
  // Dropped even when the write fails: the store is given up then.
  FPending = 0;
  // FSize does not yet count the value being appended, so this is the end of the file's bytes:
  // with FSize 200000 and 60000 pending, the write goes to 140000.
  WriteAt(FSize - pending, FPendingBytes.data(), pending, WriteCode);
}

Int64 TABSTemporaryBlobStore::Append(const void* Data, Int64 Size, Integer WriteCode) {
  const Int64 position = FSize;
  if (Size <= 0) return position;
  // A value that ends exactly at the limit still stays in memory.
  if (!FStream && (FMemoryOnly || FSize + Size <= FMemoryLimit)) {
    AppendToChunks(static_cast<const Byte*>(Data), Size);
    FSize += Size;
    return position;
  }
  if (!FStream) MoveToFile(WriteCode);
  // With 60000 bytes pending, a value of 10000 would make 70000, over 65536, so the pending bytes
  // go out first and the value starts the buffer anew. A value of a whole block or more finds the
  // buffer empty after this, so its direct write below lands right behind the file's last byte.
  if (FPending + Size > BlobBlockBytes) Flush(WriteCode);
  if (Size >= BlobBlockBytes) {
    WriteAt(position, Data, Size, WriteCode);
  } else {
    if (FPendingBytes.empty()) FPendingBytes.resize(static_cast<size_t>(BlobBlockBytes));
    std::memcpy(FPendingBytes.data() + FPending, Data, static_cast<size_t>(Size));
    FPending += Size;
  }
  FSize += Size;
  return position;
}

const Byte* TABSTemporaryBlobStore::Span(Int64 Position, Int64 Size) const {
  // Comparing Size with FSize - Position, once Position is known not to be negative, avoids the
  // overflow that Position + Size could run into.
  if (FStream || Position < 0 || Size < 0 || Size > FSize - Position) return nullptr;
  const Int64 offset = Position % MemoryChunkSize;
  if (offset + Size > MemoryChunkSize) return nullptr;
  const size_t chunk = static_cast<size_t>(Position / MemoryChunkSize);
  // The end of the last chunk's bytes: the chunk past them may not exist.
  if (chunk >= FChunks.size()) return nullptr;
  return FChunks[chunk] + offset;
}

bool TABSTemporaryBlobStore::Read(Int64 Position, void* Into, Int64 Size, Integer ReadCode) {
  if (Position < 0 || Size < 0 || Size > FSize - Position) return false;
  if (Size == 0) return true;
  auto* to = static_cast<Byte*>(Into);
  if (!FStream) {
    ReadChunks(Position, to, Size);
    return true;
  }
  // A block of 65536 bytes read from 100000 ends at 165536: 500 bytes at 165000 come from it,
  // while 500 at 165100 do not fit and load a new block. A count of 0 never matches, as Size is
  // above 0 here.
  if (Position >= FReadFirst && Position + Size <= FReadFirst + FReadCount) {
    std::memcpy(to, FReadBlock.data() + (Position - FReadFirst), static_cast<size_t>(Size));
    return true;
  }
  // Only a range that reaches past the file's bytes forces the write: with FSize 200000 and 60000
  // pending, a read ending at 140000 leaves the buffer alone, one ending at 140001 flushes it.
  if (Position + Size > FSize - FPending) Flush(ReadCode);
  auto readAt = [&](Int64 From, Byte* Target, Int64 Count) {
    if (FStream->Seek(From, soBeginning) != From)
      throw EABSException(ReadCode, "Cannot set stream position to %d. Position = %d, Size = %d",
                          {From, FStream->GetPosition(), FSize});
    for (Int64 left = Count; left > 0;) {
      const Integer part = static_cast<Integer>(std::min<Int64>(left, Int64{1} << 30));
      const Integer read = FStream->Read(Target, part);
      if (read != part)
        throw EABSException(
            ReadCode, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
            {From, FSize, Count, Count - left + read});
      Target += part;
      left -= part;
    }
  };
  // Large reads go straight to the caller's memory and leave the read block as it is.
  if (Size >= BlobBlockBytes) {
    readAt(Position, to, Size);
    return true;
  }
  // The block from Position on: the values that follow come from it.
  if (FReadBlock.empty()) FReadBlock.resize(static_cast<size_t>(BlobBlockBytes));
  // The block counts as empty while it is overwritten, so a read that throws midway cannot leave
  // mixed bytes to be served later.
  FReadCount = 0;
  // Stops at the file's end, short of pending bytes. It still covers Size, since the flush above
  // has put the whole range in the file.
  const Int64 count = std::min(BlobBlockBytes, FSize - FPending - Position);
  readAt(Position, FReadBlock.data(), count);
  FReadFirst = Position;
  FReadCount = count;
  std::memcpy(to, FReadBlock.data(), static_cast<size_t>(Size));
  return true;
}
