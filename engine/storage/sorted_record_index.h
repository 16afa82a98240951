#pragma once
// TABSSortedRecordIndex: a record index kept as a sorted array of (key,
// record ID) entries in memory, built from the table's records when it is
// opened. It gives every index operation the same results as the B-tree
// record index for indexes whose pages need not persist (the in-memory
// engine) and serves as the reference implementation in tests.
//
// Not thread-safe: used by its index manager under the database's lock.
// Invariant: the entries are strictly ascending by (key, record ID).

#include <vector>

#include "engine/storage/index_manager.h"

class TABSSortedRecordIndex : public TABSIndex {
 public:
  explicit TABSSortedRecordIndex(TABSBaseIndexManager* Manager) : TABSIndex(Manager) {}

  void CreateIndex(Cardinal SessionID, const TABSIndexDef& Def) override;
  void DropIndex(Cardinal SessionID) override;
  void EmptyIndex(Cardinal SessionID) override;
  void OpenIndex(const TABSIndexDef& Def) override;
  void RebuildIndex(Cardinal SessionID) override;
  Integer GetRecord(Cardinal SessionID, TABSNavigationState& State, Byte* Buffer, TABSIndexPositionCache* Cache,
                    Integer CursorToken) override;
  Int64 GetRecordNo(Cardinal SessionID, const TABSRecordID& ID, const Byte* Record) override;
  bool FindRecord(Cardinal SessionID, const TABSRecordID& ID, const Byte* Record) override;
  TABSRecordID GetRecordIDByRecordNo(Cardinal SessionID, Int64 RecNo) override;
  void DistinctFilter(Cardinal SessionID, TABSRecordBitmap* Bitmap, Integer KeyColumns) override;
  std::unique_ptr<TABSIndexScanState> CreateScanState() override;
  bool ScanStep(Cardinal SessionID, bool First, TABSIndexScanState* State, TABSRecordID& ID,
                const TABSRecordID& CurrentID, const Byte* CurrentRecord, const TABSScanSearchCondition* Start,
                const TABSScanSearchCondition* End, bool Forward) override;
  Int64 EstimateRange(Cardinal SessionID, const TABSScanSearchCondition* Low,
                      const TABSScanSearchCondition* High) override;
  bool IsUniqueForInsert(Cardinal SessionID, const Byte* Record) override;
  bool IsUniqueForUpdate(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                         const TABSRecordID& ID) override;
  void InsertKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) override;
  void DeleteKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) override;
  void UpdateKey(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord, const TABSRecordID& ID) override;
  Integer GetEntrySize() const override;
  Int64 GetEntryCount(Cardinal) override { return static_cast<Int64>(FStorage->size()); }

 private:
  struct TEntry {
    TABSRecordID ID;
    std::vector<Byte> Record;  // the record's key fields live here
  };
  // The entries live with the index manager, as pages would: they outlast
  // this object when the manager closes and reopens the index.
  void AttachStorage(bool Fresh);
  void Fill();
  // First entry not below (Record's key, ID) / not below the key over K
  // columns / above the key over K columns.
  Int64 LowerBound(const Byte* Record, const TABSRecordID& ID) const;
  Int64 KeyLowerBound(const Byte* Key, Integer K) const;
  Int64 KeyUpperBound(const Byte* Key, Integer K) const;
  // The entries [Lo, Hi) that satisfy the condition.
  void RangeOf(const TABSScanSearchCondition& Condition, Int64& Lo, Int64& Hi) const;
  Int64 FindExact(const Byte* Record, const TABSRecordID& ID) const;

  std::shared_ptr<std::vector<TEntry>> FStorage = std::make_shared<std::vector<TEntry>>();
};
