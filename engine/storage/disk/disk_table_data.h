#pragma once
// `TABSDiskTableData`: a table stored in a disk database. It owns the
// table's three internal files (lock file, metadata file of page type 8,
// counters file of page type 9), builds the field, index, constraint and
// record managers from them when the first cursor opens the table, writes
// the metadata back after every change of the structure and the counters
// after every change of a record.
//
// The metadata file holds, ZLIB-compressed: the field definitions, the
// stored index definitions, the constraint definitions, the record page
// index state and the BLOB page index root. The counters file holds the
// autoincrement counters, then the record manager's change counter and
// record count.
//
// BLOB values go through the BLOB manager: a written value waits in its
// cache until the record is inserted or updated, and a record's stored
// BLOBs are freed with it.
//
// Thread-safety: every operation takes the database's lock (Lock/Unlock).
// Invariants: the managers and file objects exist exactly while a cursor
// is connected (or during CreateTable/DeleteTable); the record manager
// works for the session set at the entry of each operation.

#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/abs_memory_stream.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/internal_db_file.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/table_data.h"
#include "engine/storage/temporary/temporary_page_manager.h"

class TABSDiskDatabaseData;

class TABSDiskTableData final : public TABSTableData {
 public:
  explicit TABSDiskTableData(TABSDiskDatabaseData* Database);
  ~TABSDiskTableData() override;

  void InitRecordManager() override;
  void InitFieldManager(const TABSFieldDefs& FieldDefs) override;
  void InitIndexManager(const TABSIndexDefs& IndexDefs) override;
  void InitConstraintManager(const TABSConstraintDefs& ConstraintDefs) override;
  void Commit(Integer SessionID, bool InTransaction) override;
  void Rollback(Integer SessionID, bool InTransaction) override;
  // Writes the counters a transaction of the session kept in memory, before
  // its commit; DropPendingCounters forgets them (the session rolls back).
  void WritePendingCounters(Cardinal SessionID);
  void DropPendingCounters(Cardinal SessionID);
  void CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs, const TABSIndexDefs& IndexDefs,
                   const TABSConstraintDefs& ConstraintDefs) override;
  // Frees the table object (it must not be used afterwards).
  void DeleteTable(TABSCursor* Cursor, bool Force) override;
  void EmptyTable(TABSCursor* Cursor) override;
  void RenameTable(const AnsiString& NewName, bool Force) override;
  void ConnectCursor(TABSCursor* Cursor) override;
  void DisconnectCursor(TABSCursor* Cursor) override;
  void RenameField(const AnsiString& OldName, const AnsiString& NewName) override;
  Integer CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor) override;
  void DeleteIndex(Integer IndexID, TABSCursor* Cursor) override;
  AnsiString GetIndexNameForFields(TABSCursor* Cursor, const TStrings& Fields, const TStrings& Directions,
                                   const TStrings& CaseFlags) override;
  Int64 GetMaxRecordNo() override;
  Int64 RecordIDToRecordNo(const TABSRecordID& ID) override;
  TABSRecordID RecordNoToRecordID(Int64 RecNo) override;
  Integer GetRecord(TABSCursor* Cursor, Integer Mode) override;
  bool LocateRecord(TABSCursor* Cursor, TABSScanSearchConditionArray* Conditions) override;
  bool FindKey(TABSCursor* Cursor, Byte Operator) override;
  Integer FindByUniqueKey(TABSCursor* Cursor, Integer FieldNo, Int64 Key) override;
  void WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) override;
  // A new value of a field that is NULL in the cursor's buffer and asks for
  // no compression; false (nothing done) otherwise.
  bool WriteBlobBytes(TABSCursor* Cursor, Integer FieldNo, const void* Data, Integer Size) override;
  bool ReadBlobBytes(TABSCursor* Cursor, Integer FieldNo, std::string& Bytes) override;
  // Drops the field's cached value unless it is a pending written one.
  void FreeBlobData(Byte* Record, Integer FieldNo) override;
  // Mode 2 starts an empty value; 0 and 1 start from the field's value.
  std::unique_ptr<TABSCursorBLOBStream> OpenBlobStream(TABSCursor* Cursor, Integer FieldNo, Byte Mode) override;
  bool InsertRecord(TABSCursor* Cursor) override;
  bool DeleteRecord(TABSCursor* Cursor) override;
  bool UpdateRecord(TABSCursor* Cursor, const Byte* Stored = nullptr) override;
  void SetRecNo(TABSCursor* Cursor, Int64 RecNo) override;
  Int64 GetRecNo(TABSCursor* Cursor) override;
  void SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) override;
  Int64 GetPhysicalRecNo(TABSCursor* Cursor) override;
  Int64 GetRecordCount() override;
  Int64 GetLastAutoincValue(Integer FieldNo, TABSBaseSession* Session) override;
  void RefreshTableHeader() override;

  // Table and record locks of the session in Slot on this table, through
  // the database's lock manager; true at once when the database is not
  // multi-user. The table must be open (20176 otherwise). A session holds
  // one record lock per table: a second LockRecord answers false.
  bool LockTable(Integer Slot, Byte LockType, Integer Tries, Integer DelayMs);
  bool UnlockTable(Integer Slot, Byte LockType);
  bool LockRecord(Integer Slot, const TABSRecordID& RecordId, Integer Tries, Integer DelayMs);
  bool UnlockRecord(Integer Slot, const TABSRecordID& RecordId);

  // Drops every cached value of the record's BLOB fields, pending written
  // ones too: the edit or insert of the record is cancelled.
  void CancelBlobChanges(Byte* Record);

  TABSDiskDatabaseData& GetDiskDatabase() const { return *FDiskDatabase; }
  TABSDiskRecordManager& GetDiskRecordManager() const;
  // Nil while the table is not loaded.
  TABSDiskBlobManager* GetBlobManager() const { return FBlobManager.get(); }
  bool IsLoaded() const { return FMetadataFile != nullptr; }

  // Set by the opening caller before ConnectCursor: the cursor wants the
  // table to itself (lock type 6).
  bool ExclusiveRequest = false;
  Cardinal TableObjectID = 0;
  bool OpenedExclusive = false;
  bool InCatalogueOperation = false;
  Integer LastChangeCounter = 0;

 private:
  // Opens the three files named in the table list and loads the managers.
  void Load();
  // Frees the managers and the file objects.
  void Unload();
  // A table loaded on a shared file and no longer open: unloaded when a
  // change of the file completed since it was loaded (another program may
  // have changed its definitions), kept otherwise.
  void UnloadIfFileChanged();
  // Makes the BLOB manager over the loaded record manager.
  void InitBlobManager();
  void WriteMetadata(Cardinal SessionID);
  // Bytes: the metadata file's content (decompressed) when Known, else
  // read from the file into it.
  void ReadMetadata(Cardinal SessionID, std::vector<Byte>& Bytes, bool Known);
  void WriteCounters(Cardinal SessionID);
  // After a change of a record: the counters are written now, or, inside a
  // transaction on a file only this program uses, kept in memory until the
  // transaction's commit (or until another session asks for them), so that
  // a transaction writes them once.
  void CountersChanged(const TABSCursor* Cursor, Cardinal SessionID);
  // Re-reads the counters file as the session sees it. Autoincrement
  // counters only grow here: a value already handed out (to an insert
  // under way, or uncommitted in another session) is never handed out
  // again. Discard replaces them (after a rollback).
  void ReadCounters(Cardinal SessionID, bool Discard = false);
  // Sets the session the record manager works for and re-reads the
  // counters, so that committed changes of other sessions are seen.
  void EnterSession(Cardinal SessionID);
  // EnterSession for an operation that changes the counters: until it
  // writes them, the counters in memory are not the file's.
  void EnterSessionToChange(Cardinal SessionID);
  // Whether the counters in memory are the session's view of the file: it
  // read or wrote them last, and nothing was committed or rolled back
  // since (another program may have, so multi-user files are always read).
  bool CountersCurrentFor(Cardinal SessionID) const;
  // The counters in memory are the session's view now (just read or written).
  void NoteCountersCurrent(Cardinal SessionID);
  // Takes the type-1 read lock in multi-user mode (false when refused),
  // then enters the cursor's session.
  bool BeginRead(TABSCursor* Cursor);
  void EndRead(TABSCursor* Cursor);
  Integer CursorSlot(const TABSCursor* Cursor) const;
  TABSTableLocksFile& GetLockFile() const;

  TABSDiskDatabaseData* FDiskDatabase;
  std::unique_ptr<TABSTemporaryPageManager> FTemporaryPageManager;
  // Opened by GetLockFile when first needed, at FLockFileStart.
  mutable std::unique_ptr<TABSTableLocksFile> FLockFile;
  Cardinal FLockFileStart = 0;
  // The file's change counter just before the table was loaded (shared
  // files).
  Cardinal FLoadedAtChange = 0;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FMetadataFile;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FCountersFile;
  Cardinal FCountersSession = InvalidSessionID;
  // The session whose changed counters are in memory only, or
  // InvalidSessionID.
  Cardinal FCountersPending = InvalidSessionID;
  // The counters as written, kept from one change to the next: they are
  // written on every change of a record.
  std::vector<Byte> FCountersBuffer;
  TABSMemoryStream FCountersStream;
  Cardinal FCountersGeneration = 0;
  std::unique_ptr<TABSDiskBlobManager> FBlobManager;
  // The connected cursors with the table lock type each took.
  std::vector<std::pair<TABSCursor*, Byte>> FLockHolders;
};
