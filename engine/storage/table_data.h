#pragma once
// TABSTableData: the one object per open table that all cursors of the
// table share, whatever the engine. It owns the table's field, index and
// constraint managers and its record manager, lists the connected cursors,
// and turns a cursor's restrictions (range, key search, filter and WHERE
// conditions) into index scans. The engines (disk, temporary, in-memory)
// derive from it and supply record storage, BLOBs and physical positions.
//
// Thread-safety: every operation that walks records or indexes takes the
// owning database's lock (Lock/Unlock), so the cursors of all threads are
// serialised on it. Invariants: the managers exist once the Init* steps
// ran; every connected cursor's record layout is this table's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/constraint_def.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/scan_search_condition.h"
#include "engine/storage/scoped_lock.h"
#include "platform/rtl/critical_section.h"

class TABSBaseConstraintManager;
class TABSBaseFieldManager;
class TABSBaseIndexManager;
class TABSBaseRecordManager;
class TABSBaseSession;
class TABSCursorBLOBStream;
struct TABSBLOBDescriptor;
class TABSDatabaseData;
class TABSIndex;
class TABSPageManager;
class TABSRecordBitmap;

// The session ID a cursor's work runs under (-2 without a cursor or a
// session), in the page manager's form.
Cardinal CursorSessionID(const TABSCursor* Cursor);

class TABSTableData {
 public:
  explicit TABSTableData(TABSDatabaseData* Database);
  TABSTableData(const TABSTableData&) = delete;
  TABSTableData& operator=(const TABSTableData&) = delete;
  virtual ~TABSTableData();

  virtual void InitRecordManager() = 0;                                           // 0
  virtual void InitFieldManager(const TABSFieldDefs& FieldDefs);                  // 1
  virtual void InitIndexManager(const TABSIndexDefs& IndexDefs);                  // 2
  virtual void InitConstraintManager(const TABSConstraintDefs& ConstraintDefs);   // 3
  virtual void InitCursorRecordLayout(TABSCursor* Cursor);                        // 4
  virtual void Commit(Integer SessionID, bool InTransaction);                     // 5
  virtual void Rollback(Integer SessionID, bool InTransaction);                   // 6
  // Makes the table (named as the cursor's) from the definitions.
  virtual void CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs, const TABSIndexDefs& IndexDefs,
                           const TABSConstraintDefs& ConstraintDefs) = 0;        // 7
  // 20017 while a cursor is connected, unless Force.
  virtual void DeleteTable(TABSCursor* Cursor, bool Force);                       // 8
  virtual void EmptyTable(TABSCursor* Cursor);                                    // 9
  virtual void RenameTable(const AnsiString& NewName, bool Force);                // 10
  virtual void ConnectCursor(TABSCursor* Cursor);                                 // 11
  virtual void DisconnectCursor(TABSCursor* Cursor);                              // 12
  virtual void RenameField(const AnsiString& OldName, const AnsiString& NewName);  // 13
  // The new index's object ID.
  virtual Integer CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor);  // 14
  virtual void DeleteIndex(Integer IndexID, TABSCursor* Cursor);                  // 15
  // 16: the name of an index over the fields with the options, made as a
  // temporary index when none exists.
  virtual AnsiString GetIndexNameForFields(TABSCursor* Cursor, const TStrings& Fields, const TStrings& Directions,
                                           const TStrings& CaseFlags);
  virtual Int64 GetMaxRecordNo() = 0;                                             // 17
  virtual Int64 RecordIDToRecordNo(const TABSRecordID& ID) = 0;                   // 18
  virtual TABSRecordID RecordNoToRecordID(Int64 RecNo) = 0;                       // 19
  virtual void DiscardRecordBlobsLocked(Byte* /*Record*/) {}                      // 20
  virtual Integer GetRecord(TABSCursor* Cursor, Integer Mode);                    // 21
  // 10272 for nil conditions.
  virtual bool LocateRecord(TABSCursor* Cursor, TABSScanSearchConditionArray* Conditions);  // 22
  virtual bool FindKey(TABSCursor* Cursor, Byte Operator);                        // 23
  virtual void WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) = 0;  // 24
  // The value of BLOB field FieldNo of the record in the cursor's buffer
  // from its bytes, without a stream of its own. False (nothing done) where
  // the table takes values only through a stream.
  virtual bool WriteBlobBytes(TABSCursor* /*Cursor*/, Integer /*FieldNo*/, const void* /*Data*/, Integer /*Size*/) {
    return false;
  }
  // The bytes of BLOB field FieldNo of the record in the cursor's buffer
  // (empty for NULL), read without a stream. False (nothing read) where the
  // table gives values only through a stream, or the value is compressed.
  virtual bool ReadBlobBytes(TABSCursor* /*Cursor*/, Integer /*FieldNo*/, std::string& /*Bytes*/) { return false; }
  virtual void FreeBlobData(Byte* /*Record*/, Integer /*FieldNo*/) {}             // 25
  virtual void DiscardRecordBlobs(Byte* Record);                                  // 26
  virtual std::unique_ptr<TABSCursorBLOBStream> OpenBlobStream(TABSCursor* Cursor, Integer FieldNo,
                                                               Byte Mode) = 0;    // 27
  // 28-30: the cursor's current record buffer is the new content. Stored
  // is the record as it is stored now, read by the caller under the lock
  // that guards the change (nullptr: the update reads it itself).
  virtual bool InsertRecord(TABSCursor* Cursor) = 0;
  virtual bool DeleteRecord(TABSCursor* Cursor) = 0;
  virtual bool UpdateRecord(TABSCursor* Cursor, const Byte* Stored = nullptr) = 0;
  virtual void SetRecNo(TABSCursor* Cursor, Int64 RecNo);                         // 31
  virtual Int64 GetRecNo(TABSCursor* Cursor);                                     // 32
  virtual void SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) = 0;             // 33
  virtual Int64 GetPhysicalRecNo(TABSCursor* Cursor) = 0;                         // 34
  virtual Int64 GetRecordCount() = 0;                                             // 35
  virtual Int64 GetLastAutoincValue(Integer /*FieldNo*/, TABSBaseSession* /*Session*/) { return 0; }  // 36
  // The record whose integer field FieldNo holds Key, found through an
  // index that is unique over that field alone: read into the cursor's
  // buffer and made current, 1; 0 when no record holds the key (the cursor
  // then stands on none); -1, nothing done, where the table has no such
  // index or Key does not fit the field.
  virtual Integer FindByUniqueKey(TABSCursor* Cursor, Integer FieldNo, Int64 Key);
  virtual void RefreshTableHeader() {}                                            // 37

  // After a rollback the change counter comes back, and later changes
  // repeat values already seen: what cursors (index positions, record
  // bitmaps) and temporary indexes hold against the counter is dropped.
  void ForgetChangeStamps();

  void Lock();
  void Unlock();
  // 10131 for a table without fields (unless AllowTablesWithoutFields);
  // the record buffer size.
  Integer CheckFieldsAndGetRecordSize() const;
  // New object IDs for every definition.
  void AssignObjectIDs(TABSMetaObjectDefs& Defs);
  void DeleteAllIndexes(TABSCursor* Cursor);
  // The records the cursor sees: its bitmap's count when restricted.
  Int64 GetVisibleRecordCount(TABSCursor* Cursor);
  // Whether another record already has the record's key in the index.
  bool IsDuplicateKey(Cardinal SessionID, Integer IndexID, const Byte* Record, bool Insert, const Byte* OldRecord,
                      const TABSRecordID& RecordID);
  void RefreshRecordBitmap(TABSCursor* Cursor);
  // Checks the record in the cursor's buffer against the constraints; a
  // change compares with Stored, the record as stored (nullptr: read here).
  bool CheckConstraints(TABSCursor* Cursor, bool Insert, bool RaiseErrors, const Byte* Stored = nullptr);
  // The table's change counter (the record manager's).
  Integer GetChangeCounter() const;
  // Reads record ID into Buffer (physical); false when it is gone.
  bool ReadRecord(const TABSRecordID& ID, Byte* Buffer);
  // Stored when given, else record ID read into Scratch; nullptr when it
  // is gone.
  const Byte* StoredOrRead(const TABSRecordID& ID, const Byte* Stored, std::vector<Byte>& Scratch);

  // Scan conditions (see the source for the rules).
  void CollectScanConditions(TABSCursor* Cursor, TABSScanSearchConditionArray& Conditions,
                             const TABSScanSearchConditionArray* Extra, const TABSScanSearchCondition* KeyCondition);
  void OptimizeScanConditions(TABSScanSearchConditionArray& Conditions, bool& NoRecords);
  // Whether the choice was made by the kinds of the indexes and conditions
  // alone, whatever their values and the data.
  bool ChooseScanIndex(TABSCursor* Cursor, TABSScanSearchConditionArray& Conditions, Integer& First,
                       Integer& Second);
  // The scan driver: the first record in the direction, from the cursor's
  // position (or from the start of that direction when not FromCurrent),
  // that meets the cursor's conditions and those given; with Bitmap, every
  // such record is included in it instead. The cursor's record buffer is
  // scratch space during the scan; Loaded, when given, says whether it holds
  // the record found, as read, when the scan ends. RecordCount, when not
  // negative, is the table's record count as the cursor's session sees it
  // now (a caller that asked for it already).
  bool FindFirstByConditions(TABSCursor* Cursor, bool Forward, bool FromCurrent,
                             const TABSScanSearchConditionArray* Extra, const TABSScanSearchCondition* KeyCondition,
                             TABSRecordBitmap* Bitmap, TABSRecordID& Result, bool* Loaded = nullptr,
                             Int64 RecordCount = -1);

  TABSBaseFieldManager& GetFieldManager() const;
  TABSBaseIndexManager& GetIndexManager() const;
  TABSBaseConstraintManager& GetConstraintManager() const;
  TABSBaseRecordManager& GetRecordManager() const;
  bool HasRecordManager() const { return RecordManager != nullptr; }
  TABSDatabaseData& GetDatabase() const { return *FDatabase; }
  Integer GetCursorCount() const { return static_cast<Integer>(Cursors.size()); }
  Integer GetPageSize() const;

  TABSPageManager* PageManager = nullptr;
  AnsiString TableName;
  std::unique_ptr<TABSBaseFieldManager> FieldManager;
  std::unique_ptr<TABSBaseConstraintManager> ConstraintManager;
  std::unique_ptr<TABSBaseIndexManager> IndexManager;
  std::unique_ptr<TABSBaseRecordManager> RecordManager;
  std::vector<TABSCursor*> Cursors;
  Byte Flag = 0;

  // Engine-wide: tables without fields may be created.
  static bool AllowTablesWithoutFields;

 protected:
  // The record of the cursor's bitmap (made on demand).
  TABSRecordBitmap& CursorBitmap(TABSCursor* Cursor);
  // Position of a record in the bitmap's terms (physical number or index
  // position); -1 when unknown.
  Int64 BitmapPositionOf(TABSRecordBitmap& Bitmap, Cardinal SessionID, const TABSRecordID& ID, const Byte* Record);
  TABSRecordID BitmapRecordIDOf(TABSRecordBitmap& Bitmap, Cardinal SessionID, Int64 Pos);
  // Keeps the cursor's bitmap current after a change of one record.
  void UpdateCursorBitmap(TABSCursor* Cursor, const TABSRecordID& ID);
  // GetRecord's step, for a caller that holds the table's lock and knows
  // the table's record count as the cursor's session sees it (a table whose
  // count costs a check of its own asks for it once a step).
  Integer ReadStep(TABSCursor* Cursor, Integer Mode, Int64 RecordCount);
  // Commits the cursor's session unless it is in a transaction.
  void CommitIfNotInTransaction(TABSCursor* Cursor);
  // The descriptor a new value of a BLOB field starts with: the field's
  // compression algorithm, mode and block size. A block size of 0 raises
  // ErrorCode ("Stream block size = 0 is not allowed").
  TABSBLOBDescriptor NewBlobDescriptor(Integer FieldNo, Integer ErrorCode) const;

 private:
  struct TScan;
  class TScanPlan;
  // The cursor's scan plan when it was made for the cursor's restrictions
  // as they stand, else nil.
  TScanPlan* CurrentPlan(TABSCursor* Cursor);
  bool EvaluateCandidate(TScan& Scan, const TABSRecordID& ID);
  // The records that pass the scan's conditions, read in stored order and
  // put in the order of Order's keys: false, with nothing given, where that
  // order is not the index's own (a key that does not order as its bytes,
  // or two records of equal keys, whose order the index keeps its own way).
  bool PassingInKeyOrder(TScan& Scan, const TABSIndex& Order, std::vector<TABSRecordID>& Result);
  // Tests, where given, stand for the conditions' nodes (see TScan).
  bool RecordPassesConditions(TABSCursor* Cursor, const TABSScanSearchConditionArray& Conditions, Integer First,
                              Integer Second, const std::vector<TABSRecordTest>* Tests = nullptr);
  // Whether the record in the cursor's buffer meets the cursor's filters,
  // range and record filter.
  bool RecordMeetsRestrictions(TABSCursor* Cursor);
  bool NavigateBitmap(TABSCursor* Cursor, Integer Mode, TABSRecordID& Result);

  TCriticalSection FCSect;
  // The stored record a change replaces, read for the constraint checks.
  std::vector<Byte> FOldRecord;
  // The record-shaped key FindByUniqueKey searches with, kept between
  // calls so that a lookup allocates nothing.
  std::vector<Byte> FUniqueKey;
  // The index FindByUniqueKey last chose for a field, under the index
  // definitions' stamp then (0: none yet).
  struct TUniqueKeyIndex {
    std::uint64_t Stamp = 0;
    Integer FieldNo = -1;
    Integer IndexID = -1;
  };
  TUniqueKeyIndex FUniqueKeyIndex;
  // The cursor's record as it was before a find, which a find that fails
  // gives back; in use while a find runs.
  std::vector<Byte> FSavedRecord;
  bool FSavedRecordInUse = false;
  TABSDatabaseData* FDatabase;
};

using TABSTableLock = TABSScopedLock<TABSTableData>;
