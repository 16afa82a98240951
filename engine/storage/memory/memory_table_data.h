#pragma once
// The in-memory engine: TABSMemoryDatabaseData ("MEMORY") and its
// TABSMemoryTableData. Whole tables, records, BLOBs and index pages live in
// process memory.
//
// A BLOB value is one block of the engine memory manager, held by the
// table: its 32-byte descriptor followed by the bytes of its compressed
// stream. The record field (10 bytes in the record buffer) holds the
// block's handle, a 32-bit number (0 = none), in its first 4 bytes, so that
// records stay the size the record layout gives them.
//
// Thread-safety: every operation takes the database's lock. Invariant:
// every handle stored in a record names a live block; blocks replaced by an
// update or freed by a delete are released then, blocks of edits that were
// cancelled when the table goes.

#include <memory>
#include <vector>

#include "engine/storage/database_data.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/memory/memory_record_manager.h"
#include "engine/storage/table_data.h"

class TABSMemoryTableData : public TABSTableData {
 public:
  TABSMemoryTableData(TABSDatabaseData* Database, Integer RecordGrowthStep);
  ~TABSMemoryTableData() override;

  void InitRecordManager() override;
  void CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs, const TABSIndexDefs& IndexDefs,
                   const TABSConstraintDefs& ConstraintDefs) override;
  // Frees the table (the object must not be used afterwards) unless Force
  // is set while cursors are connected.
  void DeleteTable(TABSCursor* Cursor, bool Force) override;
  void EmptyTable(TABSCursor* Cursor) override;
  void ConnectCursor(TABSCursor* Cursor) override;
  Integer CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor) override;
  void DeleteIndex(Integer IndexID, TABSCursor* Cursor) override;
  Int64 GetMaxRecordNo() override;
  Int64 RecordIDToRecordNo(const TABSRecordID& ID) override { return ID.PageNo; }
  TABSRecordID RecordNoToRecordID(Int64 RecNo) override { return {static_cast<Integer>(RecNo), 0}; }
  void WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) override;
  void FreeBlobData(Byte* Record, Integer FieldNo) override;
  std::unique_ptr<TABSCursorBLOBStream> OpenBlobStream(TABSCursor* Cursor, Integer FieldNo, Byte Mode) override;
  bool InsertRecord(TABSCursor* Cursor) override;
  bool DeleteRecord(TABSCursor* Cursor) override;
  bool UpdateRecord(TABSCursor* Cursor, const Byte* Stored = nullptr) override;
  void SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) override;
  Int64 GetPhysicalRecNo(TABSCursor* Cursor) override;
  Int64 GetRecordCount() override;
  Int64 GetLastAutoincValue(Integer FieldNo, TABSBaseSession* Session) override;

  TABSMemoryRecordManager& GetMemoryRecordManager() const;
  // The number of live BLOB blocks (tests).
  Integer GetBlobBlockCount() const;

  const Byte MemoryOnly = 1;

 private:
  Cardinal GetBlobHandle(const Byte* Record, Integer FieldNo) const;
  void SetBlobHandle(Byte* Record, Integer FieldNo, Cardinal Handle) const;
  void FreeBlobHandle(Cardinal Handle, Integer Code);
  // Frees the blocks that Old holds and New does not.
  void FreeReplacedBlobs(const Byte* Old, const Byte* New);

  std::unique_ptr<TABSMemoryPageManager> FPageManager;
  Integer FRecordGrowthStep;
  std::vector<void*> FBlobs;  // handle h is FBlobs[h - 1]
};

class TABSMemoryDatabaseData : public TABSDatabaseData {
 public:
  TABSMemoryDatabaseData() = default;
  ~TABSMemoryDatabaseData() override;

  void ConnectSession(TABSBaseSession* Session) override;
  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
  Integer GetNextObjectID() override;

  const AnsiString DatabaseName = "MEMORY";

 private:
  Integer FObjectIDCounter = 0;
};
