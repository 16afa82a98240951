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

#include <functional>
#include <memory>

#include "engine/foundation/abs_file_stream.h"
#include "engine/foundation/record_id.h"
#include "engine/storage/record_manager.h"
#include "platform/rtl/types.h"

// A temporary record id holds the record's 0-based number in its 6 bytes.
TABSRecordID TemporaryRecordID(Int64 RecordNo);
Int64 TemporaryRecordNo(const TABSRecordID& Id);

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
  // Puts the records in the order Less gives them (equal ones keep their
  // order); false, and nothing changed, when some lie in the spill file.
  bool SortRecords(const std::function<bool(const Byte*, const Byte*)>& Less);

  Integer GetRecordSize() const { return FRecordSize; }
  Integer GetMemoryRecordLimit() const { return FMemoryRecordLimit; }
  bool IsMemoryOnly() const { return FMemoryOnly; }
  bool HasSpillFile() const { return FSpillFile != nullptr; }
  const AnsiString& GetSpillFileName() const;

 private:
  void FlushWriteBuffer();
  void CreateSpillFile();
  void GrowMemory();

  Integer FRecordSize;
  bool FMemoryOnly;
  Integer FGrowthStep;
  Integer FWriteBufferCapacity;
  Byte* FWriteBuffer = nullptr;
  Integer FBufferedCount = 0;
  Byte* FMemory = nullptr;
  Integer FMemoryCapacity = 0;
  Integer FMemoryCount = 0;
  Integer FMemoryRecordLimit = 0;
  std::unique_ptr<TABSFileStream> FSpillFile;
};
