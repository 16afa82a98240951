#include "engine/storage/temporary/temporary_record_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/memory_manager.h"

TABSRecordID TemporaryRecordID(Int64 RecordNo) {
  const uint64_t n = static_cast<uint64_t>(RecordNo);
  return TABSRecordID{static_cast<Integer>(static_cast<Cardinal>(n)), static_cast<Word>(n >> 32)};
}

Int64 TemporaryRecordNo(const TABSRecordID& Id) {
  return static_cast<Int64>(static_cast<uint64_t>(static_cast<Cardinal>(Id.PageNo)) |
                            static_cast<uint64_t>(Id.SlotNo) << 32);
}

TABSTemporaryRecordManager::TABSTemporaryRecordManager(Integer RecordSize, bool MemoryOnly, Integer GrowthStep,
                                                       Integer WriteBufferCapacity)
    : FRecordSize(RecordSize), FMemoryOnly(MemoryOnly), FGrowthStep(std::max(GrowthStep, 1)),
      FWriteBufferCapacity(std::max(WriteBufferCapacity, 1)) {
  if (RecordSize <= 0) throw EABSException(10124, "Invalid record size = 0");
  FMemoryRecordLimit = MemoryManager.GetAvailableMemory() / 10 / RecordSize;
  FPerChunk = std::max<Integer>(1, MemoryChunkSize / RecordSize);
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() {
  if (FWriteBuffer) MemoryManager.FreeMem(FWriteBuffer);
  FreeChunks();
}

void TABSTemporaryRecordManager::FreeChunks() {
  for (Byte*& chunk : FChunks) MemoryManager.FreeMem(chunk);
  FChunks.clear();
  FFirstChunkCapacity = 0;
}

Int64 TABSTemporaryRecordManager::GetMemoryBytes() const {
  if (FChunks.empty()) return 0;
  return (static_cast<Int64>(FFirstChunkCapacity) + static_cast<Int64>(FChunks.size() - 1) * FPerChunk) * FRecordSize;
}

const AnsiString& TABSTemporaryRecordManager::GetSpillFileName() const {
  static const AnsiString none;
  return FSpillFile ? FSpillFile->GetFileName() : none;
}

void TABSTemporaryRecordManager::Empty() {
  RecordCount = 0;
  FMemoryCount = 0;
  FBufferedCount = 0;
  // The chunks stay for the rows that come next.
  FSpillFile.reset();
  ++ChangeCounter;
}

void TABSTemporaryRecordManager::CreateSpillFile() {
  if (!FSpillFile) FSpillFile = std::make_unique<TABSFileStream>(GetTempFileNameForEngine(), 1, ABSCreateFileMode);
  // Most tables never spill: the buffer is made for those that do.
  if (!FWriteBuffer) FWriteBuffer = static_cast<Byte*>(MemoryManager.AllocMem(FWriteBufferCapacity * FRecordSize));
}

bool TABSTemporaryRecordManager::SortRecords(const TABSRecordKeyComparer& Key) {
  if (FSpillFile || FBufferedCount > 0 || RecordCount != FMemoryCount) return false;
  if (FMemoryCount < 2) return true;
  std::vector<Cardinal> order =
      SortedRecordOrder(Key, FMemoryCount, [&](Int64 I) -> const Byte* { return MemoryRecord(I); });
  // The records follow the order in place, cycle by cycle: the record that
  // belongs at k is order[k]; each moves once, through one spare record.
  std::vector<Byte> spare(static_cast<size_t>(FRecordSize));
  const size_t size = static_cast<size_t>(FRecordSize);
  for (Cardinal start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    std::memcpy(spare.data(), MemoryRecord(start), size);
    Cardinal k = start;
    while (order[k] != start) {
      const Cardinal from = order[k];
      std::memcpy(MemoryRecord(k), MemoryRecord(from), size);
      order[k] = k;
      k = from;
    }
    std::memcpy(MemoryRecord(k), spare.data(), size);
    order[k] = k;
  }
  ++ChangeCounter;
  return true;
}

void TABSTemporaryRecordManager::FlushWriteBuffer() {
  if (FBufferedCount == 0) return;
  if (FBufferedCount > FWriteBufferCapacity)
    throw EABSException(10126, "Invalid record count = %d. Limit is %d", {FBufferedCount, FWriteBufferCapacity});
  CreateSpillFile();
  const Int64 position =
      (RecordCount - FMemoryRecordLimit - FBufferedCount) * static_cast<Int64>(FRecordSize);
  if (FSpillFile->Seek(position, soBeginning) != position)
    throw EABSException(10128, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FSpillFile->GetPosition(), FSpillFile->GetSize()});
  const Integer bytes = FBufferedCount * FRecordSize;
  if (FSpillFile->Write(FWriteBuffer, bytes) != bytes) throw EABSException(10125, "Error writing to stream");
  FBufferedCount = 0;
}

void TABSTemporaryRecordManager::GrowMemory() {
  const Int64 capacity =
      FChunks.empty() ? 0 : FFirstChunkCapacity + static_cast<Int64>(FChunks.size() - 1) * FPerChunk;
  if (FMemoryCount < capacity) return;
  // Room for at most the records memory may hold.
  const Int64 room = FMemoryOnly ? FPerChunk : std::min<Int64>(FPerChunk, FMemoryRecordLimit - FMemoryCount);
  if (FChunks.empty() || FFirstChunkCapacity < FPerChunk) {
    // The first chunk grows geometrically, in place where the heap can,
    // until it is a full chunk.
    Int64 grown = std::max<Int64>(FGrowthStep, FFirstChunkCapacity * 2);
    grown = std::min<Int64>({grown, static_cast<Int64>(FPerChunk), FFirstChunkCapacity + room});
    if (FChunks.empty()) {
      FChunks.push_back(static_cast<Byte*>(MemoryManager.GetMem(static_cast<Integer>(grown * FRecordSize))));
    } else {
      void* block = FChunks[0];
      MemoryManager.ReallocMem(block, static_cast<Integer>(grown * FRecordSize));
      FChunks[0] = static_cast<Byte*>(block);
    }
    FFirstChunkCapacity = static_cast<Integer>(grown);
    return;
  }
  // A full chunk of the memory manager's size, so that it can be kept and
  // used again when freed; its tail may lie beyond the memory limit unused.
  const Integer bytes = std::max(MemoryChunkSize, FRecordSize);
  FChunks.push_back(static_cast<Byte*>(MemoryManager.GetMem(room < FPerChunk && !FMemoryOnly
                                                                ? static_cast<Integer>(room * FRecordSize)
                                                                : bytes)));
}

TABSRecordID TABSTemporaryRecordManager::InsertRecord(const Byte* Buffer) {
  if (!FMemoryOnly && FMemoryCount >= FMemoryRecordLimit) {
    if (FBufferedCount >= FWriteBufferCapacity) FlushWriteBuffer();
    CreateSpillFile();
    std::memcpy(FWriteBuffer + static_cast<size_t>(FBufferedCount) * FRecordSize, Buffer,
                static_cast<size_t>(FRecordSize));
    ++FBufferedCount;
  } else {
    GrowMemory();
    std::memcpy(MemoryRecord(FMemoryCount), Buffer, static_cast<size_t>(FRecordSize));
    ++FMemoryCount;
  }
  const TABSRecordID id = TemporaryRecordID(RecordCount);
  ++RecordCount;
  ++ChangeCounter;
  return id;
}

bool TABSTemporaryRecordManager::ReadRecord(Int64 RecordNo, Byte* Buffer) {
  if (RecordNo < 0 || RecordNo >= RecordCount) return false;
  if (!FMemoryOnly && RecordNo >= FMemoryRecordLimit) {
    FlushWriteBuffer();
    if (!FSpillFile) return false;
    const Int64 position = (RecordNo - FMemoryRecordLimit) * FRecordSize;
    if (FSpillFile->Seek(position, soBeginning) != position)
      throw EABSException(10129, "Cannot set stream position to %d. Position = %d, Size = %d",
                          {position, FSpillFile->GetPosition(), FSpillFile->GetSize()});
    const Integer read = FSpillFile->Read(Buffer, FRecordSize);
    if (read != FRecordSize)
      throw EABSException(10130,
                          "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                          {FSpillFile->GetPosition(), FSpillFile->GetSize(), FRecordSize, read});
    return true;
  }
  if (RecordNo >= FMemoryCount) return false;
  std::memcpy(Buffer, MemoryRecord(RecordNo), static_cast<size_t>(FRecordSize));
  return true;
}

Integer TABSTemporaryRecordManager::GetRecord(Integer Mode, TABSRecordID& Id, bool& AtBeginning, bool& AtEnd,
                                              Byte* Buffer) {
  const Int64 count = RecordCount;
  if (count == 0) return 2;
  Int64 target;
  if (AtBeginning) {
    if (Mode == 2) return 1;
    if (Mode == 0) return 3;
    target = 0;
  } else if (AtEnd) {
    if (Mode == 1) return 2;
    if (Mode == 0) return 3;
    target = count - 1;
  } else {
    const Int64 n = TemporaryRecordNo(Id);
    if (Mode == 0) {
      if (n >= count) return 3;
      target = n;
    } else if (Mode == 1) {
      if (n >= count - 1) return 2;
      target = n + 1;
    } else {
      if (n <= 0) return 1;
      target = std::min(n, count) - 1;
    }
  }
  if (Buffer) {
    try {
      if (!ReadRecord(target, Buffer)) return 3;
    } catch (const EABSException&) {
      return 3;
    }
  }
  Id = TemporaryRecordID(target);
  AtBeginning = false;
  AtEnd = false;
  return 0;
}

Integer TABSTemporaryRecordManager::CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) const {
  const Int64 a = TemporaryRecordNo(A), b = TemporaryRecordNo(B);
  return a < b ? -1 : a > b ? 1 : 0;
}

Int64 TABSTemporaryRecordManager::GetRecordNo(const TABSRecordID& Id) const {
  const Int64 n = TemporaryRecordNo(Id);
  return n >= RecordCount ? -1 : n + 1;
}
