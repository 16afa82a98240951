#pragma once
// `TABSTemporaryRecordManager`: the records of a temporary table. Records
// are only appended and read by number; the first MemoryRecordLimit of them
// live in a memory block (one tenth of the memory available at creation),
// later ones in a spill file in the temporary folder, written through a
// write buffer. A memory-only table never spills, whatever its size.
//
// Thread-safety: none; the table data holds the database's critical
// section around every call.
// Invariants: (1) MemoryCount <= MemoryCapacity <= MemoryRecordLimit unless
// memory-only; (2) record n < MemoryCount is at n x RecordSize of the
// memory block, record n >= MemoryRecordLimit at (n - MemoryRecordLimit) x
// RecordSize of the spill file once the write buffer is flushed, and the
// last BufferedCount records wait in the write buffer; (3) the spill file
// exists only once a record spilled.

#include <memory>

#include "engine/foundation/abs_file_stream.h"
#include "engine/foundation/record_id.h"
#include "platform/rtl/types.h"

// A temporary record id holds the record's 0-based number in its 6 bytes.
TABSRecordID TemporaryRecordID(Int64 RecordNo);
Int64 TemporaryRecordNo(const TABSRecordID& Id);

class TABSTemporaryRecordManager {
 public:
  // 10124 for RecordSize 0.
  TABSTemporaryRecordManager(Integer RecordSize, bool MemoryOnly, Integer GrowthStep, Integer WriteBufferCapacity);
  ~TABSTemporaryRecordManager();
  TABSTemporaryRecordManager(const TABSTemporaryRecordManager&) = delete;
  TABSTemporaryRecordManager& operator=(const TABSTemporaryRecordManager&) = delete;

  // Counts 0; memory block and spill file released.
  void Empty();
  // Appends Buffer (RecordSize bytes); the new record's id.
  TABSRecordID InsertRecord(const Byte* Buffer);
  bool UpdateRecord(const TABSRecordID&, const Byte*) { return false; }
  bool DeleteRecord(const TABSRecordID&) { return false; }
  // Mode 0 current, 1 next, 2 prior from Id, or from before the first
  // (AtBeginning) or after the last record (AtEnd). Result 0 found (Id and
  // Buffer set, the flag used cleared), 1 beginning, 2 end, 3 not found.
  Integer GetRecord(Integer Mode, TABSRecordID& Id, bool& AtBeginning, bool& AtEnd, Byte* Buffer);
  // -1, 0 or 1 by record number.
  static Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B);
  // Number + 1, or -1 past the last record.
  Int64 GetRecordNo(const TABSRecordID& Id) const;
  // Reads record RecordNo into Buffer; false when it does not exist.
  bool ReadRecord(Int64 RecordNo, Byte* Buffer);

  uint64_t GetRecordCount() const { return FRecordCount; }
  Integer GetRecordSize() const { return FRecordSize; }
  Integer GetMemoryRecordLimit() const { return FMemoryRecordLimit; }
  bool HasSpillFile() const { return FSpillFile != nullptr; }
  const AnsiString& GetSpillFileName() const;
  Cardinal ChangeCounter = 0;

 private:
  void FlushWriteBuffer();
  void CreateSpillFile();
  void GrowMemory();

  Integer FRecordSize;
  bool FMemoryOnly;
  Integer FGrowthStep;
  Integer FWriteBufferCapacity;
  uint64_t FRecordCount = 0;
  Byte* FWriteBuffer = nullptr;
  Integer FBufferedCount = 0;
  Byte* FMemory = nullptr;
  Integer FMemoryCapacity = 0;
  Integer FMemoryCount = 0;
  Integer FMemoryRecordLimit = 0;
  std::unique_ptr<TABSFileStream> FSpillFile;
};
