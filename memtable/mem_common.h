#pragma once
// `TzrkCommon`: the record store of an in-memory table. One store serves
// the table that created it (its owner, attach slot 0) and every table
// attached to it: they share rows, layout, locale and counters.
//
// Thread-safety: every public operation runs under the store's re-entrant
// critical section unless `Standalone` is set (single-threaded use). Tables
// that touch shared rows hold the lock (TGuard) for their whole operation.
//
// Invariants: (1) FRecords[id] is the stored row with record id `id`, or nil
// when `id` is on the free-slot list; (2) every record and value block lives
// in exactly one handle table entry, and handles are not reused while the
// store lives (a stale handle resolves to nil); (3) a value block belongs to
// exactly one record; (4) records allocated here have RecordSize() bytes as
// of their allocation, and the layout only changes while no table of the
// store is open.

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "memtable/mem_errors.h"
#include "memtable/mem_record.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/critical_section.h"

class TField;
class TzrkCustomMemTable;

enum TzrkPerformance : uint8_t { mtpfFast, mtpfBalanced, mtpfSmall };
enum TzrkVersioningMode : uint8_t { mtvm1SinceCheckPoint, mtvmAllSinceCheckPoint };
VELTO_REFLECT_ENUM(TzrkPerformance, mtpfFast, mtpfBalanced, mtpfSmall)
VELTO_REFLECT_ENUM(TzrkVersioningMode, mtvm1SinceCheckPoint, mtvmAllSinceCheckPoint)

// One field definition as the layout sees it (flat, in definition order).
struct TzrkLayoutField {
  AnsiString Name;
  AnsiString DisplayName;
  TFieldType DataType = ftUnknown;
  Integer Size = 0;
  TField* Field = nullptr;  // the bound field, when there is one
};

class TzrkCommon {
 public:
  using TSetupFieldProc = std::function<void(TField* Field, Byte& FieldFlags)>;

  explicit TzrkCommon(TzrkCustomMemTable* Owner);
  ~TzrkCommon();
  TzrkCommon(const TzrkCommon&) = delete;
  TzrkCommon& operator=(const TzrkCommon&) = delete;

  void Lock();
  void Unlock();
  class TGuard {
   public:
    explicit TGuard(TzrkCommon* Store) : FStore(Store) { FStore->Lock(); }
    ~TGuard() { FStore->Unlock(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TzrkCommon* FStore;
  };

  // --- layout
  // Lays the records out for Fields (raises EMemTableError for no field,
  // an unsupported type or more than 256 fields). Setup may change the
  // flags of a long non-BLOB field that went out of line.
  void LayOutRecords(const std::vector<TzrkLayoutField>& Fields, Integer CalcFieldsSize,
                     const TSetupFieldProc& Setup);
  Integer FieldCount() const { return FFieldCount; }
  // Offset within the data area of a field's flag byte (inline) or blob
  // slot (out of line); -1 for an unknown field number.
  Integer FieldOffset(Integer FieldNo) const;
  Byte FieldFlags(Integer FieldNo) const;
  void SetFieldFlags(Integer FieldNo, Byte Flags);
  bool FieldOutOfLine(Integer FieldNo) const { return (FieldFlags(FieldNo) & memtable::kFieldOutOfLine) != 0; }
  TFieldType FieldType(Integer FieldNo) const;
  Integer FieldValueSize(Integer FieldNo) const;
  void ClearChangedFlags();
  Integer CalcStart() const { return FCalcStart; }
  Integer CalcSize() const { return FCalcSize; }
  Integer BookmarkStart() const { return FBookmarkStart; }
  Integer BlobStart() const { return FBlobStart; }
  Integer BlobCount() const { return FBlobCount; }
  Integer DataSize() const { return FDataSize; }
  Integer RecordSize() const { return FDataSize + memtable::kHeaderSize; }

  // --- records
  memtable::PzrkRecord AllocRecord();
  void InitRecord(memtable::PzrkRecord Record);
  memtable::PzrkRecord CopyRecord(const Byte* Source, bool WithBlobs);
  void CopyData(const Byte* Source, memtable::PzrkRecord Target);
  void MoveData(memtable::PzrkRecord SourceBuffer, memtable::PzrkRecord TargetRow);
  void FreeRecord(memtable::PzrkRecord Record, bool FreeBlobs, bool FreeVersions);
  void FreeBlobs(memtable::PzrkRecord Record);
  memtable::PzrkRecord RecordOfHandle(uint32_t Handle) const;
  // Stores Record as a row (record id, unique id, stored flag).
  void AppendRow(memtable::PzrkRecord Record);
  // Empties the row's slot (the caller frees the record).
  void DeleteRow(memtable::PzrkRecord Record);
  // Puts Record into an existing slot (versions replacing their row).
  void ReplaceRow(Integer RecordId, memtable::PzrkRecord Record);
  void Empty();
  Integer RowCount() const { return static_cast<Integer>(FRecords.size()); }
  memtable::PzrkRecord Row(Integer RecordId) const;

  // --- value blocks: a 32-bit little-endian length, then the bytes
  uint32_t NewBlock(const Byte* Bytes, uint32_t Length);
  void FreeBlock(uint32_t Handle);
  // The bytes of a block and their length; nil for no block.
  const Byte* BlockBytes(uint32_t Handle, uint32_t& Length) const;
  // A record's blob slot for an out-of-line field.
  Byte* BlobSlot(memtable::PzrkRecord Record, Integer FieldNo) const;

  // --- settings and counters
  TzrkCustomMemTable* GetOwnerTable() const { return FOwner; }
  void SetOwnerTable(TzrkCustomMemTable* Value) { FOwner = Value; }
  bool GetStandalone() const { return FStandalone; }
  void SetStandalone(bool Value);
  Integer GetAttachMaxCount() const { return FAttachMaxCount; }
  void SetAttachMaxCount(Integer Value);
  TzrkPerformance GetPerformance() const { return FPerformance; }
  void SetPerformance(TzrkPerformance Value) { FPerformance = Value; }
  bool GetEnableVersioning() const { return FEnableVersioning; }
  void SetEnableVersioning(bool Value) { FEnableVersioning = Value; }
  TzrkVersioningMode GetVersioningMode() const { return FVersioningMode; }
  void SetVersioningMode(TzrkVersioningMode Value) { FVersioningMode = Value; }
  Integer GetAutoIncMinValue() const { return FAutoIncMinValue; }
  void SetAutoIncMinValue(Integer Value);
  Integer GetAutoIncMax() const { return FAutoIncMax; }
  void SetAutoIncMax(Integer Value) { FAutoIncMax = Value; }
  Integer GetLanguageID() const { return FLanguageID; }
  void SetLanguageID(Integer Value);
  Integer GetSubLanguageID() const { return FSubLanguageID; }
  void SetSubLanguageID(Integer Value);
  Integer GetSortID() const { return FSortID; }
  void SetSortID(Integer Value);
  Integer GetLocaleID() const { return FLocaleID; }
  void SetLocaleID(Integer Value);
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  Integer GetTransactionLevel() const { return FTransactionLevel; }
  void IncTransactionLevel() { ++FTransactionLevel; }
  void DecTransactionLevel() {
    if (FTransactionLevel > 0) --FTransactionLevel;
  }
  Integer GetDeletedCount() const { return FDeletedCount; }
  void SetDeletedCount(Integer Value) { FDeletedCount = Value; }
  uint32_t GetDataId() const { return FDataId; }
  Integer GetNextRecordId() const { return FNextRecordId; }
  Integer GetNextUniqueId() const { return FNextUniqueId; }
  // For tests of the counter limit.
  void SetNextUniqueId(Integer Value) { FNextUniqueId = Value; }
  bool GetUpdateLock() const { return FUpdateLock; }
  void SetUpdateLock(bool Value) { FUpdateLock = Value; }

  // --- attached tables (slot k: the table attached at k, or nil)
  const std::vector<TzrkCustomMemTable*>& AttachedTables() const { return FAttached; }
  Integer AttachTable(TzrkCustomMemTable* Table);
  void DetachTable(TzrkCustomMemTable* Table);
  Integer AttachedCount() const;
  bool AnyAttachedOpen() const;

 private:
  void NewDataId();
  uint32_t NewHandle(std::unordered_map<uint32_t, std::unique_ptr<Byte[]>>& Map);

  TCriticalSection FLock;
  bool FStandalone = false;
  TzrkCustomMemTable* FOwner;
  std::vector<memtable::PzrkRecord> FRecords;
  std::vector<Integer> FFreeSlots;
  std::unordered_map<uint32_t, std::unique_ptr<Byte[]>> FRecordMem;
  std::unordered_map<uint32_t, std::unique_ptr<Byte[]>> FBlockMem;
  uint32_t FNextHandle = 1;

  Integer FFieldCount = 0;
  Integer FFieldOffsets[memtable::kMaxFields + 1] = {};
  Byte FFieldFlags[memtable::kMaxFields + 1] = {};
  TFieldType FFieldTypes[memtable::kMaxFields + 1] = {};
  Integer FFieldSizes[memtable::kMaxFields + 1] = {};
  Integer FCalcStart = 0;
  Integer FCalcSize = 0;
  Integer FBookmarkStart = 0;
  Integer FBlobStart = 0;
  Integer FBlobCount = 0;
  Integer FDataSize = 0;

  Integer FLanguageID = 0;
  Integer FSubLanguageID = 1;
  Integer FSortID = 0;
  Integer FLocaleID = 1024;
  uint32_t FDataId = 0;
  bool FModified = false;
  Integer FAutoIncMinValue = 0;
  Integer FAutoIncMax = -1;
  Integer FDeletedCount = 0;
  Integer FNextRecordId = 0;
  Integer FNextUniqueId = 0;
  TzrkPerformance FPerformance = mtpfFast;
  bool FEnableVersioning = false;
  TzrkVersioningMode FVersioningMode = mtvm1SinceCheckPoint;
  Integer FTransactionLevel = 0;
  Integer FAttachMaxCount = 1;
  std::vector<TzrkCustomMemTable*> FAttached;
  bool FUpdateLock = false;
};
