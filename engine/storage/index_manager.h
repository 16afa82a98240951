#pragma once
// TABSIndex, the abstract base of one index over a table's records, and
// TABSBaseIndexManager, which keeps a table's index definitions and open
// indexes, creates and drops their storage, keeps every index in step with
// record changes and makes temporary indexes on demand (for ORDER BY, joins
// and key lookups on fields that no index covers).
//
// An index orders its entries by (key, record ID); keys are taken from
// record buffers and compared as TABSRecordKeyComparer says. A scan
// condition (operator and key over its first K columns) selects a
// contiguous range of entries.
//
// Not thread-safe: everything is called by the owning table data under the
// database's lock. Invariants of the manager: every open index has a
// definition in IndexDefs with the same object ID; a temporary index's
// change stamp is the table change counter it was last built for.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/index_def.h"
#include "engine/foundation/index_position_cache.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/scan_search_condition.h"
#include "engine/storage/record_key.h"
#include "engine/storage/record_manager.h"
#include "platform/rtl/strings.h"

// Temporary indexes are numbered from here up, far above the numbers a
// database gives its stored objects.
constexpr Integer TemporaryIndexFirstID = 0x40000000;

class TABSBaseIndexManager;
class TABSCursor;
class TABSPageManager;
class TABSRecordBitmap;
class TABSTableData;

// A walk over a key range: made and freed by its index.
class TABSIndexScanState {
 public:
  virtual ~TABSIndexScanState() = default;
  Integer Direction = 0;  // 1 forward, -1 backward, once started
  bool Started = false;
};

class TABSIndex {
 public:
  explicit TABSIndex(TABSBaseIndexManager* Manager) : FManager(Manager) {}
  TABSIndex(const TABSIndex&) = delete;
  TABSIndex& operator=(const TABSIndex&) = delete;
  virtual ~TABSIndex() = default;

  // 0: makes the index's storage for Def and fills it from the table's
  // records; the base keeps a copy of Def.
  virtual void CreateIndex(Cardinal SessionID, const TABSIndexDef& Def);
  virtual void DropIndex(Cardinal SessionID) = 0;                            // 1
  virtual void EmptyIndex(Cardinal SessionID) = 0;                           // 2
  // 3: opens existing storage; the base keeps a copy of Def.
  virtual void OpenIndex(const TABSIndexDef& Def);
  virtual void RebuildIndex(Cardinal SessionID) = 0;                         // 4
  // 5: the next or prior record in index order (grmCurrent raises 20053),
  // read into Buffer through the record manager; the cache keeps the
  // position for the cursor's next step.
  virtual Integer GetRecord(Cardinal SessionID, TABSNavigationState& State, Byte* Buffer,
                            TABSIndexPositionCache* Cache, Integer CursorToken) = 0;
  // 6/10: 1-based position of the record's entry; -1 when it has none.
  virtual Int64 GetRecordNo(Cardinal SessionID, const TABSRecordID& ID, const Byte* Record) = 0;
  // 8: whether the record's entry is there.
  virtual bool FindRecord(Cardinal SessionID, const TABSRecordID& ID, const Byte* Record) = 0;
  // 11/25: the record at 1-based position RecNo (20074 on an empty index,
  // 20075 beyond the last).
  virtual TABSRecordID GetRecordIDByRecordNo(Cardinal SessionID, Int64 RecNo) = 0;
  // 12: excludes from Bitmap (positions = record numbers - 1 of the
  // physical order, through Table) every record whose first K key columns
  // equal those of the last kept one, in key order (20076 for nil).
  virtual void DistinctFilter(Cardinal SessionID, TABSRecordBitmap* Bitmap, Integer KeyColumns) = 0;
  virtual std::unique_ptr<TABSIndexScanState> CreateScanState() = 0;        // 13 (14: the unique_ptr)
  // 15: the next record ID of the range between Start (where the walk
  // begins in its direction) and End (where it stops), each nil for an open
  // end. With First, the walk starts at the range's beginning; otherwise,
  // for a state not yet started, after the record CurrentID / CurrentRecord
  // (nil: the beginning). False at the end of the range.
  virtual bool ScanStep(Cardinal SessionID, bool First, TABSIndexScanState* State, TABSRecordID& ID,
                        const TABSRecordID& CurrentID, const Byte* CurrentRecord,
                        const TABSScanSearchCondition* Start, const TABSScanSearchCondition* End, bool Forward) = 0;
  // The record of the first entry whose key equals Key's (an equality over
  // the index's leading columns), as the first step of a walk of that one
  // key gives it; false when no entry holds the key.
  virtual bool FindFirstEqual(Cardinal SessionID, const TABSScanSearchCondition& Key, TABSRecordID& ID);
  // 16: key order of two record buffers over the first K key columns.
  Integer CompareRecordKeys(const Byte* A, const Byte* B, Integer KeyColumns) const {
    return FKey.Compare(A, B, KeyColumns);
  }
  // 17: -1 for ">" and ">=", 1 for "<" and "<=", 0 otherwise.
  static Integer GetConditionDirection(Byte Operator);
  // 18: about how many entries lie between Low and High (nil: open).
  virtual Int64 EstimateRange(Cardinal SessionID, const TABSScanSearchCondition* Low,
                              const TABSScanSearchCondition* High) = 0;
  // 19: true when no entry has the record's key.
  virtual bool IsUniqueForInsert(Cardinal SessionID, const Byte* Record) = 0;
  // 20: true when the new key is the old one or no other record has it.
  virtual bool IsUniqueForUpdate(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                                 const TABSRecordID& ID) = 0;
  virtual void InsertKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) = 0;  // 21
  // 22: 20027 when the entry is missing.
  virtual void DeleteKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) = 0;
  // 23: nothing when the key did not change; 20250 when the old entry is
  // missing.
  virtual void UpdateKey(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                         const TABSRecordID& ID) = 0;
  // Bytes of one entry (cost estimates).
  virtual Integer GetEntrySize() const = 0;
  virtual Int64 GetEntryCount(Cardinal SessionID) = 0;

  const TABSIndexDef& GetDef() const { return *FDef; }
  TABSIndexDef& GetDef() { return *FDef; }
  TABSBaseIndexManager* GetManager() const { return FManager; }
  const TABSRecordKeyComparer& GetKey() const { return FKey; }

 protected:
  // Keeps a copy of Def and builds the key description.
  void TakeDef(const TABSIndexDef& Def);
  TABSTableData& Table() const;

  TABSBaseIndexManager* FManager;
  std::unique_ptr<TABSIndexDef> FDef;
  TABSRecordKeyComparer FKey;
};

class TABSBaseIndexManager {
 public:
  using TIndexFactory = std::function<std::unique_ptr<TABSIndex>(TABSBaseIndexManager*)>;

  TABSBaseIndexManager(TABSTableData* TableData, TABSPageManager* TemporaryPageManager);
  TABSBaseIndexManager(const TABSBaseIndexManager&) = delete;
  TABSBaseIndexManager& operator=(const TABSBaseIndexManager&) = delete;
  virtual ~TABSBaseIndexManager();

  virtual TABSIndexDef* IndexDefByNo(Integer No);                     // 0
  virtual TABSIndexDef* IndexDefByID(Integer ID);                     // 1
  virtual void SetIndexDefs(const TABSIndexDefs& Defs);               // 2

  // The open index, opened on first use (20018 without a definition).
  TABSIndex& GetIndex(Integer IndexID);
  void CloseIndex(Integer IndexID);
  TABSPageManager* PageManagerFor(const TABSIndexDef& Def) const;
  // A new object ID, appended and its storage made; the new ID.
  Integer CreateIndex(Cardinal SessionID, const TABSIndexDef& Def);
  void CreateIndexStorage(Cardinal SessionID, TABSIndexDef& Def);
  void CreateAllIndexes(Cardinal SessionID);
  void DeleteIndex(Cardinal SessionID, Integer IndexID);
  void EmptyAllIndexes(Cardinal SessionID);
  void InsertRecordKeys(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID);
  void UpdateRecordKeys(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord, const TABSRecordID& ID);
  void DeleteRecordKeys(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID);
  // Rebuilds every temporary index built for another table change counter,
  // or every one after InvalidateTemporaryIndexes.
  void RefreshTemporaryIndexes(Cardinal SessionID);
  // The change counter no longer tells whether a temporary index is up to
  // date (a rollback brought it back): each is rebuilt on its next use.
  void InvalidateTemporaryIndexes() { FTemporaryStale = true; }
  // Directions "ASC"/"DESC", case flags "CASE"/"NO_CASE"; -1 when none.
  Integer FindIndexForFields(const TStrings& Fields, const TStrings& Directions, const TStrings& CaseFlags,
                             Integer Owner) const;
  Integer FindOrCreateTemporaryIndex(Cardinal SessionID, Integer Owner, const TStrings& Fields,
                                     const TStrings& Directions, const TStrings& CaseFlags);
  Integer CreateTemporaryIndex(Cardinal SessionID, Integer Owner, const TStrings& Fields,
                               const TStrings& Directions, const TStrings& CaseFlags);
  void RenameIndexColumns(const AnsiString& OldName, const AnsiString& NewName);
  bool IsIndexOpen(Integer IndexID) const;
  // Changes whenever the set of indexes or a definition changes (and the
  // table's fields with them), to a value no manager of the process had
  // before: a scan plan kept between runs tells by it whether the indexes
  // it chose from are still those, even on a table data made anew.
  std::uint64_t GetDefinitionsStamp() const { return FDefinitionsStamp; }
  void DefinitionsChanged();

  TABSTableData* GetTableData() const { return FTableData; }
  // Storage that an index implementation keeps beyond the life of one
  // index object (by index object ID); freed with the manager.
  std::shared_ptr<void>& IndexStorage(Integer IndexID) { return FStorage[IndexID]; }
  void FreeIndexStorage(Integer IndexID) { FStorage.erase(IndexID); }

  TABSIndexDefs IndexDefs;
  TABSPageManager* PageManager = nullptr;
  TABSPageManager* TemporaryPageManager;
  // How new index objects are made: DefaultIndexFactory() when the manager
  // was made (the B-tree record index unless changed).
  TIndexFactory IndexFactory;
  static TIndexFactory& DefaultIndexFactory();

 private:
  TABSTableData* FTableData;
  std::vector<std::unique_ptr<TABSIndex>> FIndexes;
  std::map<Integer, std::shared_ptr<void>> FStorage;
  Byte FRefreshing = 0;
  bool FTemporaryStale = false;
  std::uint64_t FDefinitionsStamp = 0;
};

// Index positions of one index for the operations that need only the
// index definition: Direction/case lists from a ";"-separated text.
void SplitFieldList(const AnsiString& Text, TStrings& List);
