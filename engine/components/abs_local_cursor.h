#pragma once
// TABSLocalCursor: the in-process engine's cursor over one table of the
// session's database. Record operations report the cursor result codes
// (0 success, -1 .. -13, see abs_engine_error.h) through the *Result
// methods; the abstract slots raise EABSEngineError for a failure.
//
// Thread-safety: one thread at a time; table work serialises on the
// database object's lock. Invariant: while open, TableData is connected
// and CurrentRecord is a buffer of RecordBufferSize bytes.

#include <atomic>
#include <functional>
#include <mutex>

#include "engine/components/abs_local_session.h"
#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/constraint_def.h"
#include "engine/storage/field_manager.h"

class TABSDiskTableData;
class TABSCursorBLOBStream;

// The stream a local cursor hands out for one BLOB field of one record: the
// storage engines' cursor BLOB stream (mode 0 a new value, 1 read only and
// refusing writes, 2 read and write).
using TABSLocalBLOBStream = TABSCursorBLOBStream;

class TABSLocalCursor : public TABSCursor {
 public:
  TABSLocalCursor(TABSLocalSession* Session, const AnsiString& TableName);
  ~TABSLocalCursor() override;

  void CreateTable() override;
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(const AnsiString& NewTableName) override;
  // Renames the column in the table itself (the cursor's copy follows).
  void RenameField(const AnsiString& OldName, const AnsiString& NewName) override;
  void InitFieldDefs() override;
  void OpenTable() override;
  // Opens the cursor on a table object the caller holds already.
  void OpenOnTableData(TABSTableData* Table);
  void CloseTable() override;
  void EnterTable() override;
  void LeaveTable() override;
  // A table lock of the session in a multi-user database file (true at
  // once elsewhere): Tries attempts DelayMs apart.
  bool LockTable(Integer LockType, Integer DelayMs, Integer Tries) override;
  void UnlockTable(Integer LockType, Integer Mode) override;
  TABSIndexDefs& GetIndexDefs() override;
  void AddIndex(const TABSIndexDef& Def) override;
  void DeleteIndex(const AnsiString& IndexName) override;
  void DeleteAllIndexes() override;
  AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                   const AnsiString& CaseInsFields) override;
  void InitRecord(Byte* Buffer, bool ApplyDefaults) override;
  Int64 GetRecordCount() override;
  Integer GetRecord(Byte* Buffer, Integer Mode) override;
  void SetRecNo(Int64 RecNo) override;
  Int64 GetRecNo() override;
  void SetToBegin() override;
  void SetToEnd() override;
  void BeginInsert() override {}
  void EditRecord() override;
  void CancelRecord() override;
  void PostRecord() override;
  void DeleteRecord() override;
  void SetIndexFieldNames(const AnsiString& FieldNames) override;
  void SetFilter(const AnsiString& FilterText) override;
  void ClearFilter() override;
  bool Locate(const AnsiString& KeyFields, const std::vector<const TABSVariant*>& KeyValues, bool CaseInsensitive,
              bool PartialKey) override;
  bool GotoKey(bool Nearest) override;
  bool LocateByFieldValue(Integer FieldNo, const TABSVariant& Value) override;
  // The current record is read again (unless inserted or edited) under the
  // table's read lock on a shared file; no stream, with LastResult -13 when
  // the lock is not had or -8 when the record cannot be read any more.
  std::unique_ptr<TABSCursorBLOBStream> OpenBlob(Integer FieldNo, Byte Mode, bool IsInsert, bool IsEdit) override;
  // The bytes of visible BLOB field FieldNo of the current record (read
  // again as OpenBlob does), as a stream opened to read gives them, without
  // one; false (nothing read) where the table gives that value only through
  // a stream (LastResult 0), or with LastResult as OpenBlob sets it.
  bool ReadBlobBytes(Integer FieldNo, bool IsInsert, bool IsEdit, std::string& Bytes);
  void CloseBlob(std::unique_ptr<TABSCursorBLOBStream> Stream) override;
  // The open BLOB streams (all of them, or those that write) are let go:
  // closing them afterwards writes nothing.
  void FreeBlobs(Byte* Buffer) override;
  void FreeOpenBlobs(bool WritableOnly);
  Int64 GetLastAutoIncValue(Integer FieldNo) override;
  void MarkChanged() override;
  void CommitChanges() override;
  void RollbackChanges() override;
  bool CheckConstraints(bool Insert) override;
  void ReadBlobFieldValue(Integer FieldNo, const Byte* Buffer, TABSVariant& Value) override;
  // The value of a text large object from its stored bytes: STRING for a
  // MEMO, WIDESTRING (from UTF-16) for a WIDEMEMO; Null when there are none.
  static void TextBlobValue(TABSBaseFieldType BaseType, const std::string& Bytes, TABSVariant& Value);

  // Record operations with result codes. Record is the dataset's buffer
  // (RecordBufferSize bytes of record, then the 6-byte record id): it is
  // written to the table, and an insert stores the new id into it.
  //
  // In a multi-user database file the edit, post and delete take the
  // session's table and record locks, so that every program re-reads a
  // record under them before it writes it: an edit locks the table (type 3
  // inside a transaction, 2 outside) and the record, and keeps both until
  // the post or cancel; a post and a delete hold the table for writing
  // (type 3 inside a transaction, kept until its end; type 4 outside, for
  // the write alone). A lock not had within its waits gives -13 (table) or
  // -12 (record) and nothing is written.
  Integer EditRecordResult(const Byte* Record);
  // An insert may post CurrentRecord itself: the new id is then in
  // CurrentRecordID alone.
  Integer PostRecordResult(Byte* Record, bool IsInsert);
  // Where an insert needs no checks (see StatementResult), inserts the
  // current buffer as it stands, Result as PostRecordResult gives it and
  // the new id in CurrentRecordID; false, and nothing done, elsewhere.
  bool InsertPlainRecord(Integer& Result);
  // Reads record Id into the current buffer, as stored, and makes it the
  // current record, without testing the cursor's restrictions; false when
  // it is gone. In a file no other program shares, an unrestricted cursor
  // reads it as its session sees it, and a post of that record that comes
  // before any other change of the table takes these bytes as the stored
  // record instead of reading it again.
  bool ReadRecordAt(const TABSRecordID& Id);
  // Stands on the record whose integer field FieldNo holds Key, found
  // through an index unique over that field alone (see
  // TABSTableData::FindByUniqueKey): 1, or 0 when none holds it; -1,
  // nothing done, where the table cannot find it so, or the cursor is
  // restricted or on a file other programs share. The record is read as
  // ReadRecordAt reads it, and a post of it that comes before any other
  // change of the table takes these bytes as the stored record.
  Integer FindByUniqueKey(Integer FieldNo, Int64 Key);
  // Stands on record Id with Record (RecordBufferSize bytes this cursor
  // read at Id before) as the current record, without reading it.
  void ShowRecord(const TABSRecordID& Id, const Byte* Record);
  Integer DeleteRecordResult(const Byte* Record);
  Integer CancelRecordResult(bool IsInsert);

  bool IsOpen() const { return FOpen; }
  TABSLocalSession* GetLocalSession() const { return FSession; }
  // A statement that runs again inside one transaction keeps its cursor on
  // the table between runs: parked, the cursor is closed at its session's
  // transaction end or disconnect, and before any cursor of the process
  // drops, empties, renames, restructures or opens exclusively its table.
  void Park();
  // Takes a parked cursor back for a run: false when it was closed since.
  bool Unpark();
  // Whether the open cursor's table lives in a file other programs share,
  // where an open cursor holds a lock they see.
  bool SharedWithOtherPrograms() const { return SharedDiskTable() != nullptr; }
  // Closes the parked cursors of Session.
  static void CloseParked(const TABSLocalSession* Session);
  // A missing table of the "MEMORY" or "TEMP" database is made from the
  // definitions handed to CreateTable instead of raising, and deleted when
  // the cursor closes.
  bool CreateMissingTable = false;
  // Open the table for this cursor alone (no other cursor of any program).
  bool Exclusive = false;
  // Set before opening on the result table a statement made for itself in
  // "TEMP": no other session writes it and nothing can share a transaction
  // on it, so where it has no constraints and no autoincrement field (told
  // once as it opens) an insert skips those checks.
  bool StatementResult = false;
  // The visible fields are a projection that reopening keeps.
  bool Projection = false;
  // Options SetFilter parses the text with.
  bool FilterCaseInsensitive = false;
  bool FilterPartialCompare = true;
  // Why the last OpenBlob gave no stream: a record result code (-13 the
  // read lock, -8 the record is gone, with LastResultText); 0 after a
  // stream.
  Integer LastResult = 0;
  AnsiString LastResultText;
  // The table's constraints as the cursor last read them.
  TABSConstraintDefs ConstraintDefs;
  // Counts the changes of FieldDefs, IndexDefs and ConstraintDefs: a cursor
  // opened again on a table that did not change keeps them, and so may
  // whoever converted them.
  Integer DefinitionsGeneration = 0;
  // The definitions CreateTable and a missing-table open use.
  TABSFieldDefs NewFieldDefs;
  TABSIndexDefs NewIndexDefs;
  TABSConstraintDefs NewConstraintDefs;

 private:
  // Runs Read(table field number of visible field FieldNo) under the locks
  // a BLOB read takes, on the current record read again first when Reread;
  // false, nothing run and LastResult set, when the read lock cannot be had
  // (-13) or the record cannot be read again (-8).
  template <class F>
  bool UnderBlobReadLock(Integer FieldNo, bool Reread, F&& Read);
  void CheckOpen() const;
  void RefreshIndexDefs();
  TABSDatabaseData& Database() const { return *FSession->GetDatabaseData(); }

  // The table data of a multi-user database file, else nil: only there
  // are locks taken.
  TABSDiskTableData* SharedDiskTable() const;
  Integer LockSlot() const;
  bool InTransaction() const;
  // Takes the table lock of a post or delete: Tries single attempts, the
  // table left for DelayMs between them.
  bool LockTableForWrite(TABSDiskTableData& Disk, Byte LockType, Integer Tries, Integer DelayMs);
  // Gives back what an edit took (record lock, and outside a transaction
  // the type-2 table lock).
  void ReleaseEditLocks();
  // Commits or rolls back what was changed outside a transaction.
  void FinishChanges(bool Commit);
  // Re-reads the stored record Id into Buffer as this session sees it now.
  bool ReadStoredRecord(const TABSRecordID& Id, Byte* Buffer);
  // Keeps the current record as the stored record a post of it takes while
  // nothing changes the table.
  void KeepStoredRecord();
  // Reads the current record into the current buffer again, the position
  // kept; false when it cannot be read (deleted, or none is current).
  bool RereadCurrentRecord();

  // Closes the other parked cursors on this cursor's table.
  void CloseParkedOnTable();
  static void CloseParkedWhere(const std::function<bool(const TABSLocalCursor&)>& Matches);
  // Leaves the parked list, taken back from a closer first.
  void Unlist();
  // CloseTable without leaving the list: for a closer that holds the cursor.
  void CloseTableNow();

  TABSLocalSession* FSession;
  bool FOpen = false;
  // On the parked list (set and cleared under the list's lock, by the owner
  // while it runs the cursor or by a closer that took it). FParkState says
  // whether others may close the cursor: running (its owner's), parked
  // (between runs), taken (a closer holds FParkClose while it decides and
  // closes).
  static constexpr Byte kParkRunning = 0, kParkParked = 1, kParkTaken = 2;
  bool FListed = false;
  std::atomic<Byte> FParkState{kParkRunning};
  std::mutex FParkClose;
  // The BLOB streams handed out and not closed yet (owned by the caller).
  std::vector<TABSCursorBLOBStream*> FBlobs;
  // Changes made outside a transaction that CommitChanges has to commit.
  bool FChanged = false;
  // The autoincrement state before the insert being posted, which a refused
  // record gets back; kept between posts so that its buffers are reused.
  TABSBaseFieldManager::TAutoincState FAutoincBefore;
  // The record as it was when the edit began, and the locks the edit holds.
  std::vector<Byte> FOldValues;
  // The stored record an edit or a post reads and the current buffer it
  // keeps meanwhile, kept between changes so that they allocate nothing.
  std::vector<Byte> FStored, FKeptCurrent;
  // The record RereadCurrentRecord reads, kept: a memo read rereads its record.
  std::vector<Byte> FReread;
  // FStored holds record FStoredId as ReadRecordAt read it while the
  // table's change counter was FStoredCounter (valid while FStoredRead).
  bool FStoredRead = false;
  TABSRecordID FStoredId;
  Integer FStoredCounter = 0;
  bool FEditLocked = false;
  Byte FEditLockType = 0;
  // An insert needs no checks: see StatementResult (set while open).
  bool FPlainInsert = false;
  TABSRecordID FEditRecord;
};
