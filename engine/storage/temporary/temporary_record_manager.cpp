#include "engine/storage/temporary/temporary_record_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/own_error_codes.h"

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
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() {
  if (FWriteBuffer) MemoryManager.FreeMem(FWriteBuffer);
  if (FMemory) MemoryManager.FreeMem(FMemory);
}

const AnsiString& TABSTemporaryRecordManager::GetSpillFileName() const {
  static const AnsiString none;
  return FSpillFile ? FSpillFile->GetFileName() : none;
}

void TABSTemporaryRecordManager::Empty() {
  RecordCount = 0;
  FMemoryCount = 0;
  FMemoryCapacity = 0;
  FBufferedCount = 0;
  if (FMemory) MemoryManager.FreeMem(FMemory);
  FMemory = nullptr;
  FSpillFile.reset();
  ++ChangeCounter;
}

void TABSTemporaryRecordManager::CreateSpillFile() {
  if (!FSpillFile) FSpillFile = std::make_unique<TABSFileStream>(GetTempFileNameForEngine(), 1, ABSCreateFileMode);
  // Most tables never spill: the buffer is made for those that do.
  if (!FWriteBuffer) FWriteBuffer = static_cast<Byte*>(MemoryManager.AllocMem(FWriteBufferCapacity * FRecordSize));
}

bool TABSTemporaryRecordManager::SortRecords(const std::function<bool(const Byte*, const Byte*)>& Less) {
  if (FSpillFile || FBufferedCount > 0 || RecordCount != FMemoryCount) return false;
  if (FMemoryCount < 2) return true;
  std::vector<Integer> order(static_cast<size_t>(FMemoryCount));
  for (Integer i = 0; i < FMemoryCount; ++i) order[static_cast<size_t>(i)] = i;
  auto at = [&](Integer i) { return FMemory + static_cast<size_t>(i) * static_cast<size_t>(FRecordSize); };
  std::stable_sort(order.begin(), order.end(), [&](Integer a, Integer b) { return Less(at(a), at(b)); });
  auto* sorted = static_cast<Byte*>(MemoryManager.GetMem(FMemoryCapacity * FRecordSize));
  for (size_t k = 0; k < order.size(); ++k)
    std::memcpy(sorted + k * static_cast<size_t>(FRecordSize), at(order[k]), static_cast<size_t>(FRecordSize));
  void* old = FMemory;
  MemoryManager.FreeMem(old);
  FMemory = sorted;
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
  // Geometric growth: a long run of appends copies each record a bounded
  // number of times.
  Int64 capacity = static_cast<Int64>(FMemoryCapacity) + std::max(FGrowthStep, FMemoryCapacity / 2);
  if (!FMemoryOnly) capacity = std::min<Int64>(capacity, FMemoryRecordLimit);
  if (capacity * FRecordSize > 0x7FFFFFFF) throw EABSException(abs_error::kTemporaryTableTooLarge, "Out of memory");
  void* block = FMemory;
  if (block)
    MemoryManager.ReallocMem(block, static_cast<Integer>(capacity * FRecordSize));
  else
    block = MemoryManager.GetMem(static_cast<Integer>(capacity * FRecordSize));
  FMemory = static_cast<Byte*>(block);
  FMemoryCapacity = static_cast<Integer>(capacity);
}

TABSRecordID TABSTemporaryRecordManager::InsertRecord(const Byte* Buffer) {
  const bool atLimit = !FMemoryOnly && FMemoryRecordLimit <= FMemoryCapacity;
  if (FMemoryCount >= FMemoryCapacity && atLimit) {
    if (FBufferedCount >= FWriteBufferCapacity) FlushWriteBuffer();
    CreateSpillFile();
    std::memcpy(FWriteBuffer + static_cast<size_t>(FBufferedCount) * FRecordSize, Buffer,
                static_cast<size_t>(FRecordSize));
    ++FBufferedCount;
  } else {
    if (FMemoryCount >= FMemoryCapacity) GrowMemory();
    std::memcpy(FMemory + static_cast<size_t>(FMemoryCount) * FRecordSize, Buffer, static_cast<size_t>(FRecordSize));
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
  std::memcpy(Buffer, FMemory + static_cast<size_t>(RecordNo) * FRecordSize, static_cast<size_t>(FRecordSize));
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
