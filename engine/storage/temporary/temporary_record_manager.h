#pragma once
// `TABSTemporaryRecordManager`: the records of a temporary table. Records
// are only appended and read by number; the first MemoryRecordLimit of them
// live in memory (one tenth of the memory available at creation, and no
// more than the temporary table memory bound), later ones in a spill file
// in the temporary folder, written through a write buffer and read back a
// block at a time when walked. A memory-only table never spills, whatever
// its size.
//
// The records in memory lie in chunks of the engine memory manager's chunk
// size: a chunk once filled never moves, so appending copies each record
// once. The first chunk starts small and grows to that size (a table of a
// few rows takes little); emptying the table keeps its chunks for the rows
// that come next (a result table filled again by the next run of its
// statement), and chunks freed go back to the memory manager, which keeps
// them for other tables.
//
// Thread-safety: none; the table data holds the database's critical
// section around every call.
// Invariants: (1) MemoryCount <= MemoryRecordLimit unless memory-only;
// (2) record n < MemoryCount lies in chunk n / PerChunk at
// (n mod PerChunk) x RecordSize, record n >= MemoryRecordLimit at
// (n - MemoryRecordLimit) x RecordSize of the spill file once the write
// buffer is flushed, and the last BufferedCount records wait in the write
// buffer; (3) the spill file exists only once a record spilled; (4) the
// first chunk holds FirstChunkCapacity records, every other one PerChunk;
// (5) the read block holds spilled records ReadFirst .. ReadFirst +
// ReadCount - 1 as the spill file has them.

#include <memory>
#include <vector>

#include "engine/foundation/abs_file_stream.h"
#include "engine/foundation/record_id.h"
#include "engine/storage/record_key.h"
#include "engine/storage/record_manager.h"
#include "platform/rtl/types.h"

// The most bytes one temporary table that may use files keeps in memory
// for its records: rows of a result far larger than the bound live in a
// temporary file and cost the process about the bound.
constexpr Int64 DefaultTemporaryTableMemoryBound = 2 * 1024 * 1024;
// The bound for tables made from now on (at least 1 byte). Process-wide,
// read once by each table when it is made.
Int64 GetTemporaryTableMemoryBound();
void SetTemporaryTableMemoryBound(Int64 Bytes);

// The bytes the records of every temporary table of the process hold in
// memory now (their chunks, filled or not): the page caches of database
// files count them in their budget.
Int64 GetTemporaryRowBytesInMemory();

// A temporary record id holds the record's 0-based number in its 6 bytes.
TABSRecordID TemporaryRecordID(Int64 RecordNo);
Int64 TemporaryRecordNo(const TABSRecordID& Id);

// What a sort carries along with each record: bytes kept apart from it (a
// table's BLOB values), taken in the records' present order and handed
// back in their sorted order, one record after the other.
class TABSSortPayload {
 public:
  virtual ~TABSSortPayload() = default;
  // Appends the bytes that go with Record to Bytes.
  virtual void Take(const Byte* Record, std::vector<Byte>& Bytes) = 0;
  // Record (which may be changed) is the next one in the sorted order and
  // Size bytes at Bytes went with it.
  virtual void Place(Byte* Record, const Byte* Bytes, Int64 Size) = 0;
  // The bytes all records take together, about.
  virtual Int64 TotalBytes() const = 0;
};

class TABSTemporaryRecordManager : public TABSBaseRecordManager {
 public:
  // 10124 for RecordSize 0.
  TABSTemporaryRecordManager(Integer RecordSize, bool MemoryOnly, Integer GrowthStep, Integer WriteBufferCapacity);
  ~TABSTemporaryRecordManager() override;
  TABSTemporaryRecordManager(const TABSTemporaryRecordManager&) = delete;
  TABSTemporaryRecordManager& operator=(const TABSTemporaryRecordManager&) = delete;

  // Counts 0; memory block and spill file released.
  void Empty() override;
  // Appends Buffer (RecordSize bytes); the new record's id.
  TABSRecordID InsertRecord(const Byte* Buffer) override;
  bool UpdateRecord(const TABSRecordID&, const Byte*) override { return false; }
  bool DeleteRecord(const TABSRecordID&) override { return false; }
  // Mode 0 current, 1 next, 2 prior from Id, or from before the first
  // (AtBeginning) or after the last record (AtEnd). Result 0 found (Id and
  // Buffer set, the flag used cleared), 1 beginning, 2 end, 3 not found.
  Integer GetRecord(Integer Mode, TABSRecordID& Id, bool& AtBeginning, bool& AtEnd, Byte* Buffer);
  Integer GetRecord(TABSNavigationState& State, Byte* Buffer) override {
    return GetRecord(State.Mode, State.RecordID, State.AtBeginning, State.AtEnd, Buffer);
  }
  // -1, 0 or 1 by record number.
  Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) const override;
  // Number + 1, or -1 past the last record.
  Int64 GetRecordNo(const TABSRecordID& Id) const;
  Int64 GetApproxRecordNo(const TABSRecordID& Id) override { return GetRecordNo(Id); }
  // Reads record RecordNo into Buffer; false when it does not exist.
  bool ReadRecord(Int64 RecordNo, Byte* Buffer);
  // Puts the records in the order Key gives them (equal ones keep their
  // order). Records all in memory move once, in place; spilled ones are
  // sorted by their compact keys and laid out again through a scratch file,
  // each read and written twice in long runs, in memory of about the
  // bound. A failing file raises, and the table is left empty, never half
  // sorted. With a Payload the records go through the scratch file however
  // few they are, each with its payload.
  bool SortRecords(const TABSRecordKeyComparer& Key, TABSSortPayload* Payload = nullptr);

  Integer GetRecordSize() const { return FRecordSize; }
  // The bytes held for records in memory (chunks, filled or not).
  Int64 GetMemoryBytes() const;
  Int64 GetMemoryRecordLimit() const { return FMemoryRecordLimit; }
  bool IsMemoryOnly() const { return FMemoryOnly; }
  bool HasSpillFile() const { return FSpillFile != nullptr; }
  const AnsiString& GetSpillFileName() const;

 private:
  void FlushWriteBuffer();
  void CreateSpillFile();
  // Count spilled records from record First on into Into (10129, 10130
  // when the file does not give them).
  void ReadSpilledRecords(Int64 First, Int64 Count, Byte* Into);
  void SortSpilledRecords(const TABSRecordKeyComparer& Key, TABSSortPayload* Payload);
  // Makes room in memory for record FMemoryCount.
  void GrowMemory();
  void FreeChunks();
  // Brings the process's count of bytes in memory up to date with this
  // table's chunks.
  void CountMemory();
  Byte* MemoryRecord(Int64 RecordNo) const {
    const Int64 chunk = RecordNo / FPerChunk;
    return FChunks[static_cast<size_t>(chunk)] + static_cast<size_t>(RecordNo - chunk * FPerChunk) * FRecordSize;
  }

  Integer FRecordSize;
  bool FMemoryOnly;
  Integer FGrowthStep;
  Integer FWriteBufferCapacity;
  Byte* FWriteBuffer = nullptr;
  Integer FBufferedCount = 0;
  std::vector<Byte*> FChunks;
  Integer FPerChunk = 1;            // records in a full chunk
  Integer FFirstChunkCapacity = 0;  // records the first chunk holds now
  Int64 FMemoryCount = 0;
  Int64 FCountedBytes = 0;  // this table's part of GetTemporaryRowBytesInMemory
  Int64 FMemoryBound = 0;  // bytes of records kept in memory
  Int64 FMemoryRecordLimit = 0;
  std::unique_ptr<TABSFileStream> FSpillFile;
  Byte* FReadBlock = nullptr;
  Integer FReadBlockCapacity = 1;  // records
  Int64 FReadFirst = -1;
  Int64 FReadCount = 0;
  Int64 FLastRead = -2;  // the spilled record read last
};
