#include "engine/storage/temporary/temporary_record_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/memory_manager.h"

namespace {

std::atomic<Int64> TableMemoryBound{DefaultTemporaryTableMemoryBound};
std::atomic<Int64> RowBytesInMemory{0};

// Spilled records are read in runs of about this many bytes.
constexpr Integer SpillRunBytes = 64 * 1024;
// A spilled sort deals records to at most this many buckets, in runs of
// about DealRunBytes each.
constexpr Int64 MaxSortBuckets = 64;
constexpr Integer DealRunBytes = 16 * 1024;

void SeekSpill(TABSFileStream& File, Int64 Position, Integer Code) {
  if (File.Seek(Position, soBeginning) != Position)
    throw EABSException(Code, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {Position, File.GetPosition(), File.GetSize()});
}

void WriteSpill(TABSFileStream& File, Int64 Position, const Byte* Data, Int64 Bytes) {
  SeekSpill(File, Position, 10128);
  while (Bytes > 0) {
    const Integer part = static_cast<Integer>(std::min<Int64>(Bytes, 1 << 30));
    if (File.Write(Data, part) != part) throw EABSException(10125, "Error writing to stream");
    Data += part;
    Bytes -= part;
  }
}

void ReadSpill(TABSFileStream& File, Int64 Position, Byte* Into, Int64 Bytes) {
  SeekSpill(File, Position, 10129);
  while (Bytes > 0) {
    const Integer part = static_cast<Integer>(std::min<Int64>(Bytes, 1 << 30));
    const Integer read = File.Read(Into, part);
    if (read != part)
      throw EABSException(10130,
                          "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                          {File.GetPosition(), File.GetSize(), part, read});
    Into += part;
    Bytes -= part;
  }
}

}  // namespace

Int64 GetTemporaryTableMemoryBound() { return TableMemoryBound.load(); }

Int64 GetTemporaryRowBytesInMemory() { return RowBytesInMemory.load(std::memory_order_relaxed); }

void SetTemporaryTableMemoryBound(Int64 Bytes) { TableMemoryBound.store(std::max<Int64>(Bytes, 1)); }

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
  FMemoryBound = std::min<Int64>(MemoryManager.GetAvailableMemory() / 10, GetTemporaryTableMemoryBound());
  FMemoryRecordLimit = FMemoryBound / RecordSize;
  FPerChunk = std::max<Integer>(1, MemoryChunkSize / RecordSize);
  FReadBlockCapacity = std::max<Integer>(1, SpillRunBytes / RecordSize);
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() {
  if (FWriteBuffer) MemoryManager.FreeMem(FWriteBuffer);
  if (FReadBlock) MemoryManager.FreeMem(FReadBlock);
  FreeChunks();
}

void TABSTemporaryRecordManager::FreeChunks() {
  for (Byte*& chunk : FChunks) MemoryManager.FreeMem(chunk);
  FChunks.clear();
  FFirstChunkCapacity = 0;
  CountMemory();
}

void TABSTemporaryRecordManager::CountMemory() {
  const Int64 bytes = GetMemoryBytes();
  RowBytesInMemory.fetch_add(bytes - FCountedBytes, std::memory_order_relaxed);
  FCountedBytes = bytes;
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
  FReadFirst = -1;
  FReadCount = 0;
  // The chunks stay for the rows that come next.
  FSpillFile.reset();
  ++ChangeCounter;
}

void TABSTemporaryRecordManager::CreateSpillFile() {
  if (!FSpillFile) FSpillFile = std::make_unique<TABSFileStream>(GetTempFileNameForEngine(), 1, ABSCreateFileMode);
  // Most tables never spill: the buffer is made for those that do.
  if (!FWriteBuffer) FWriteBuffer = static_cast<Byte*>(MemoryManager.AllocMem(FWriteBufferCapacity * FRecordSize));
}

bool TABSTemporaryRecordManager::SortRecords(const TABSRecordKeyComparer& Key, TABSSortPayload* Payload) {
  if (FSpillFile || FBufferedCount > 0 || (Payload && RecordCount > 1)) {
    try {
      SortSpilledRecords(Key, Payload);
    } catch (...) {
      // Nothing half sorted is ever read: the table is given up.
      Empty();
      throw;
    }
    ++ChangeCounter;
    return true;
  }
  if (RecordCount != FMemoryCount) return false;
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

void TABSTemporaryRecordManager::ReadSpilledRecords(Int64 First, Int64 Count, Byte* Into) {
  ReadSpill(*FSpillFile, (First - FMemoryRecordLimit) * FRecordSize, Into, Count * FRecordSize);
}

void TABSTemporaryRecordManager::SortSpilledRecords(const TABSRecordKeyComparer& Key, TABSSortPayload* Payload) {
  FlushWriteBuffer();
  FReadFirst = -1;
  FReadCount = 0;
  const Int64 n = RecordCount;
  const Int64 inMemory = FMemoryCount;
  const size_t size = static_cast<size_t>(FRecordSize);
  // The records in their present order, those in the file a run at a time.
  std::vector<Byte> run(static_cast<size_t>(FReadBlockCapacity) * size);
  Int64 runFirst = -1, runCount = 0;
  auto record = [&](Int64 I) -> const Byte* {
    if (I < inMemory) return MemoryRecord(I);
    if (I < runFirst || I >= runFirst + runCount) {
      runFirst = I;
      runCount = std::min<Int64>(FReadBlockCapacity, n - I);
      ReadSpilledRecords(runFirst, runCount, run.data());
    }
    return run.data() + static_cast<size_t>(I - runFirst) * size;
  };
  // rank[i]: where record i belongs.
  std::vector<Cardinal> rank(static_cast<size_t>(n));
  {
    const std::vector<Cardinal> order = SortedRecordOrder(Key, n, record);
    for (size_t k = 0; k < order.size(); ++k) rank[order[k]] = static_cast<Cardinal>(k);
  }
  // The places are cut into buckets of consecutive places. One pass deals
  // every record (with its payload's length and bytes after it) to its
  // bucket, in runs appended to a scratch file; then each bucket in turn
  // is read, put in order in memory and written where its places are: the
  // front ones into the memory chunks (all read by then), the rest into
  // the spill file (read by then as well). A bucket takes about a quarter
  // of the bound; a large result has at most MaxSortBuckets buckets (each
  // then larger), so that dealing keeps a small run for each and the
  // records of every bucket are found in few passes over rank.
  const Int64 itemBytes =
      FRecordSize + (Payload ? 8 + Payload->TotalBytes() / std::max<Int64>(n, 1) : 0);
  const Int64 bucketSize =
      std::max<Int64>({1, FMemoryBound / 4 / itemBytes, (n + MaxSortBuckets - 1) / MaxSortBuckets});
  const size_t buckets = static_cast<size_t>((n + bucketSize - 1) / bucketSize);
  TABSFileStream scratch(GetTempFileNameForEngine(), 1, ABSCreateFileMode);
  // runs[b]: where bucket b's runs lie in the scratch file, and their bytes.
  std::vector<std::vector<std::pair<Int64, Int64>>> runs(buckets);
  {
    Int64 scratchEnd = 0;
    std::vector<std::vector<Byte>> dealt(buckets);
    auto flush = [&](size_t B) {
      const Int64 bytes = static_cast<Int64>(dealt[B].size());
      WriteSpill(scratch, scratchEnd, dealt[B].data(), bytes);
      runs[B].emplace_back(scratchEnd, bytes);
      scratchEnd += bytes;
      dealt[B].clear();
    };
    for (Int64 i = 0; i < n; ++i) {
      const size_t b = static_cast<size_t>(rank[static_cast<size_t>(i)] / bucketSize);
      std::vector<Byte>& d = dealt[b];
      const Byte* r = record(i);
      d.insert(d.end(), r, r + size);
      if (Payload) {
        const size_t at = d.size();
        d.resize(at + 8);
        Payload->Take(r, d);
        engine_foundation::StoreLE<Int64>(d.data() + at, static_cast<Int64>(d.size() - at - 8));
      }
      if (d.size() >= static_cast<size_t>(DealRunBytes)) flush(b);
    }
    for (size_t b = 0; b < buckets; ++b)
      if (!dealt[b].empty()) flush(b);
  }
  std::vector<Byte> dealt;
  std::vector<Byte> sorted(static_cast<size_t>(std::min(bucketSize, n)) * size);
  std::vector<const Byte*> items;  // the item of each of the bucket's places
  for (size_t b = 0; b < buckets; ++b) {
    const Int64 first = static_cast<Int64>(b) * bucketSize;
    const Int64 count = std::min(bucketSize, n - first);
    Int64 bytes = 0;
    for (const auto& r : runs[b]) bytes += r.second;
    dealt.resize(static_cast<size_t>(bytes));
    bytes = 0;
    for (const auto& r : runs[b]) {
      ReadSpill(scratch, r.first, dealt.data() + bytes, r.second);
      bytes += r.second;
    }
    items.assign(static_cast<size_t>(count), nullptr);
    const Byte* from = dealt.data();
    for (Int64 i = 0; i < n; ++i) {
      const Int64 place = rank[static_cast<size_t>(i)];
      if (place < first || place >= first + count) continue;
      items[static_cast<size_t>(place - first)] = from;
      from += size;
      if (Payload) from += 8 + engine_foundation::LoadLE<Int64>(from);
    }
    const Int64 fileFirst = std::max(first, inMemory);  // the bucket's first place in the file
    for (Int64 k = 0; k < count; ++k) {
      const Int64 place = first + k;
      Byte* to = place < inMemory ? MemoryRecord(place) : sorted.data() + static_cast<size_t>(place - fileFirst) * size;
      const Byte* item = items[static_cast<size_t>(k)];
      std::memcpy(to, item, size);
      if (Payload) Payload->Place(to, item + size + 8, engine_foundation::LoadLE<Int64>(item + size));
    }
    if (first + count > inMemory)
      WriteSpill(*FSpillFile, (fileFirst - FMemoryRecordLimit) * FRecordSize, sorted.data(),
                 (first + count - fileFirst) * FRecordSize);
  }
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
    CountMemory();
    return;
  }
  // A full chunk of the memory manager's size, so that it can be kept and
  // used again when freed; its tail may lie beyond the memory limit unused.
  const Integer bytes = std::max(MemoryChunkSize, FRecordSize);
  FChunks.push_back(static_cast<Byte*>(MemoryManager.GetMem(room < FPerChunk && !FMemoryOnly
                                                                ? static_cast<Integer>(room * FRecordSize)
                                                                : bytes)));
  CountMemory();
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
    // A walk over spilled records (the next or the prior of the record
    // read last) reads the file a block at a time, not once per record; a
    // jump (an index's order) reads the one record.
    const bool walking = RecordNo == FLastRead + 1 || RecordNo == FLastRead - 1;
    FLastRead = RecordNo;
    if (RecordNo < FReadFirst || RecordNo >= FReadFirst + FReadCount) {
      if (!FReadBlock)
        FReadBlock = static_cast<Byte*>(MemoryManager.GetMem(FReadBlockCapacity * FRecordSize));
      FReadFirst = -1;
      Int64 first = RecordNo, count = 1;
      if (walking) {
        first = FMemoryRecordLimit + (RecordNo - FMemoryRecordLimit) / FReadBlockCapacity * FReadBlockCapacity;
        count = std::min<Int64>(FReadBlockCapacity, RecordCount - first);
      }
      ReadSpilledRecords(first, count, FReadBlock);
      FReadFirst = first;
      FReadCount = count;
    }
    std::memcpy(Buffer, FReadBlock + static_cast<size_t>(RecordNo - FReadFirst) * FRecordSize,
                static_cast<size_t>(FRecordSize));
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
