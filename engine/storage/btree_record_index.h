#pragma once
// TABSBTreeRecordIndex: the index over a table's records kept as a B-tree
// of index pages, whose leaf entries are (key, record ID). It creates,
// drops, empties and rebuilds its tree, keeps it in step with record
// changes, navigates in key order, converts between record numbers and
// record IDs, walks key ranges, estimates their size and tests uniqueness.
//
// Pages come from the page manager that the index manager assigns to the
// index (the table's, or the temporary one for temporary indexes), taken
// for the session of each call; changes stay in that session's dirty pages
// until the table data commits them.
//
// Not thread-safe: used by its index manager under the database's lock.
// Invariant: the definition's root page number names the tree's root, or
// is -1 when the index has no storage.

#include <array>
#include <memory>
#include <vector>

#include "engine/storage/btree.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/page_manager.h"

class TABSBTreeRecordIndex : public TABSIndex {
 public:
  explicit TABSBTreeRecordIndex(TABSBaseIndexManager* Manager) : TABSIndex(Manager) {}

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
  bool FindFirstEqual(Cardinal SessionID, const TABSScanSearchCondition& Key, TABSRecordID& ID) override;
  Int64 EstimateRange(Cardinal SessionID, const TABSScanSearchCondition* Low,
                      const TABSScanSearchCondition* High) override;
  bool IsUniqueForInsert(Cardinal SessionID, const Byte* Record) override;
  bool IsUniqueForUpdate(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                         const TABSRecordID& ID) override;
  void InsertKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) override;
  void DeleteKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) override;
  void UpdateKey(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord, const TABSRecordID& ID) override;
  Integer GetEntrySize() const override { return FKeyRef->GetLeafEntrySize(); }
  Int64 GetEntryCount(Cardinal SessionID) override;
  // Checks the tree's integrity (20028-20034, 20194 at the first fault).
  void CheckIntegrity(Cardinal SessionID);

  const TABSRecordKeyRef& GetKeyRef() const { return *FKeyRef; }

 private:
  class TTree;
  class TScanState;
  void BuildKeyRef();
  void Fill(TTree& Tree);
  std::vector<Byte> KeyOf(const Byte* Record) const;
  // The path of the first entry after (Key, Ref) in key order; false when
  // there is none.
  bool PositionAfter(TTree& Tree, const Byte* Key, const Byte* Ref, TABSKeyPath& Path);
  // Raises 20028 unless the entry (Key, Ref) at Path, reached by a step
  // from (FromKey, FromRef), lies after it (Forward) or before it.
  void CheckStep(const TABSKeyPath& Path, const Byte* Key, const Byte* Ref, const Byte* FromKey, const Byte* FromRef,
                 bool Forward) const;
  bool SameFullKey(const Byte* RecordA, const TABSRecordID& IDB, Integer Columns);

  std::unique_ptr<TABSRecordKeyRef> FKeyRef;
  // Places in the tree remembered from one call to the next, good only for
  // the next call, in the same session and page generation with the same
  // root: any other use of the tree drops them. A uniqueness test for an
  // insert leaves where the new key goes (FSpotKey), so that the insert
  // puts it there without a second walk; an insert leaves its leaf, where
  // the next test looks first (keys loaded in order land in one leaf).
  struct THint {
    Cardinal Session = 0;
    Cardinal Generation = 0;
    Integer Root = -1;
    TABSBTree::TInsertSpot Spot;
  };
  THint FSpotHint;
  std::vector<Byte> FSpotKey;
  THint FLeafHint;
  // Where the last walk along the index stopped: the entry it gave last
  // (its record reference) and the table's change counter then. A walk
  // going on from that record starts there instead of searching from the
  // root (a dataset's steps each run a walk of their own).
  struct TStepHint {
    THint Tree;
    Integer ChangeCounter = 0;
    TABSKeyPath Path;
    Byte Ref[RecordIDSize] = {};
  };
  TStepHint FStepHint;
  // Notes the entry at Path (its reference Ref) as the one a walk gave last.
  void NoteStepGiven(Cardinal SessionID, const TABSKeyPath& Path, const Byte* Ref);
  // Scratch for the keys a walk going on from a record compares.
  std::array<std::vector<Byte>, 2> FStepKeys;
  // Scratch for the key of an inserted entry.
  std::vector<Byte> FKeyScratch;
  // The leaf inserts changed last, kept taken between them while it is the
  // session's own change: keys loaded in order go to it row after row.
  TABSPagePin FLeafPin;
  bool HintHolds(const THint& Hint, Cardinal SessionID) const;
  void SetHint(THint& Hint, Cardinal SessionID, const TABSBTree::TInsertSpot& Spot);
};
