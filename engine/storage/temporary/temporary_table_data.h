#pragma once
// The temporary engine: TABSTemporaryDatabaseData ("TEMP") and its
// TABSTemporaryTableData, for query results and temporary tables. Records
// are only appended (update and delete report False); they and the index
// pages stay in memory up to one tenth of the memory available (records
// no more than the temporary table memory bound) and spill
// to temporary files beyond, unless the table is memory-only.
//
// BLOB values are appended to one BLOB store per table (in memory up to
// the temporary table memory bound, in a temporary file beyond, unless the
// table is memory-only): a header (the 32-byte descriptor and the 8-byte
// length of the stored bytes) followed by the stored bytes. The record
// field holds the header's position (8 bytes). Values lie in the order
// their records were appended; sorting the records of a table whose values
// reached the file writes the values again in the records' new order, so
// that the sorted rows read them in one pass. Emptying the table starts a
// fresh BLOB store, so BLOB writes keep working afterwards.
//
// Thread-safety: every operation takes the database's lock.

#include <memory>
#include <string>

#include "engine/foundation/abs_temporary_stream.h"
#include "engine/storage/database_data.h"
#include "engine/storage/record_key.h"
#include "engine/storage/table_data.h"
#include "engine/storage/temporary/temporary_blob_store.h"
#include "engine/storage/temporary/temporary_page_manager.h"
#include "engine/storage/temporary/temporary_record_manager.h"

class TABSTemporaryTableData : public TABSTableData {
 public:
  TABSTemporaryTableData(TABSDatabaseData* Database, Integer WriteBufferCapacity, Integer GrowthStep);
  ~TABSTemporaryTableData() override;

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
  Int64 RecordIDToRecordNo(const TABSRecordID& ID) override { return TemporaryRecordNo(ID); }
  TABSRecordID RecordNoToRecordID(Int64 RecNo) override { return TemporaryRecordID(RecNo); }
  void WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) override;
  std::unique_ptr<TABSCursorBLOBStream> OpenBlobStream(TABSCursor* Cursor, Integer FieldNo, Byte Mode) override;
  bool InsertRecord(TABSCursor* Cursor) override;
  bool DeleteRecord(TABSCursor*) override { return false; }
  bool UpdateRecord(TABSCursor*, const Byte* = nullptr) override { return false; }
  void SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) override;
  Int64 GetPhysicalRecNo(TABSCursor* Cursor) override;
  Int64 GetRecordCount() override;
  Int64 GetLastAutoincValue(Integer FieldNo, TABSBaseSession* Session) override;

  // Stored as it stands; false (nothing done) when the field asks for
  // compression.
  bool WriteBlobBytes(TABSCursor* Cursor, Integer FieldNo, const void* Data, Integer Size) override;
  bool ReadBlobBytes(TABSCursor* Cursor, Integer FieldNo, std::string& Bytes) override;

  // Puts the records in the order of Key (as an index with that key would
  // order them, equal keys in their order so far), in memory or through
  // the spill file. False, and nothing changed, when the table has indexes
  // (they hold record positions). A failing file raises, and the table is
  // left empty.
  bool SortRecords(const TABSRecordKeyComparer& Key);

  TABSTemporaryRecordManager& GetTemporaryRecordManager() const;
  TABSTemporaryPageManager* GetTemporaryPageManager() const { return FPageManager.get(); }
  // The store of the BLOB values written (nil without BLOB fields).
  const TABSTemporaryBlobStore* GetBlobStore() const { return FBlobStore.get(); }

  // Set by the creator before CreateTable: the table never touches a file.
  bool MemoryOnly = false;

 private:
  friend class TABSTemporaryBlobCarrier;
  // A store in memory up to the bound, or, InFile, in its file from the
  // first byte (in memory all the same for a memory-only table).
  std::unique_ptr<TABSTemporaryBlobStore> NewBlobStore(bool InFile = false) const;
  void CreateBlobStream();
  // Empties the BLOB store for the table's next records: in place while
  // its values are all in memory, a new store otherwise.
  void EmptyBlobStream();
  // Position of the header of a stored BLOB of field FieldNo in Record and
  // its stored length (10141 / 10142 when the store does not hold it).
  Int64 LocateBlob(const Byte* Record, Integer FieldNo, TABSBLOBDescriptor& Descriptor, Int64& Stored);
  // Appends the header and Stored bytes; the header's position.
  Int64 AppendBlob(const TABSBLOBDescriptor& Descriptor, const void* Data, Int64 Stored);

  std::unique_ptr<TABSTemporaryPageManager> FPageManager;
  std::unique_ptr<TABSTemporaryBlobStore> FBlobStore;
  // Whether the table has BLOB fields (its fields are set once, by
  // CreateTable).
  bool FHasBlobFields = false;
  Integer FWriteBufferCapacity;
  Integer FGrowthStep;
};

class TABSTemporaryDatabaseData : public TABSDatabaseData {
 public:
  TABSTemporaryDatabaseData() = default;
  ~TABSTemporaryDatabaseData() override;

  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
  Integer GetNextObjectID() override;

  const AnsiString DatabaseName = "TEMP";

 private:
  Integer FObjectIDCounter = 0;
};
