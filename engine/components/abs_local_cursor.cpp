/*
 * Carries out a table cursor's work on the engine's table data: creating, opening and altering
 * tables, reading, posting and deleting rows, searching, and reading and writing BLOBs. A row
 * travels through CurrentRecord and CurrentRecordID: reads fill them, and the table's insert,
 * update and delete work from them, so helpers that look at another row must put both back. On a
 * disk file open to several programs, changes run under table and record locks held in the
 * session's name; elsewhere those steps fall away. An edit spans calls: EditRecordResult takes
 * locks and keeps the old bytes, then a post or cancel ends it. Idle cursors can be parked open,
 * and other threads may then close them.
 */
#include "engine/components/abs_local_cursor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/components/abs_engine_error.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/exact_cast.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/record_buffer.h"
#include "engine/query/expression.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/table_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"
#include "platform/rtl/thread.h"

namespace {
// The waits of the record operations' locks (tries, milliseconds apart).
// Tests shorten them through the engine's retry-wait setting.
constexpr Integer kEditTableTries = 100, kEditTableDelayMs = 900;
// Tries times delay bounds a wait. The table waits all come to about 90 seconds (2250 × 40 ms, 900
// × 100 ms, 40 × 2250 ms), while a record lock gives up after 100 × 15 ms, or 1.5 seconds.
constexpr Integer kRecordTries = 100, kRecordDelayMs = 15;
constexpr Integer kPostTries = 2250, kPostDelayMs = 40;
constexpr Integer kDeleteTries = 900, kDeleteDelayMs = 100;
constexpr Integer kBlobTries = 40, kBlobDelayMs = 2250;
// A record change, or emptying the table, refused because another
// session's transaction holds changes under this cursor's session ID.
constexpr Integer kSharedTransactionCode = abs_error::kTransactionOfAnotherSession;

// The parked cursors of the process, and the lock of the list and of
// each cursor's parked flag.
std::mutex& ParkedLock() {
  // A function-local static is built on first use, under the language's own guard, so the lock
  // exists whichever thread or static object asks first.
  static std::mutex lock;
  return lock;
}
std::vector<TABSLocalCursor*>& ParkedCursors() {
  static std::vector<TABSLocalCursor*> cursors;
  return cursors;
}
}  // namespace

// Leaves the cursor open but lets closers in other threads take it. After this the owner must call
// Unpark before touching the cursor again, and must heed its answer.
void TABSLocalCursor::Park() {
  CheckOpen();
  // Listed once while open: a statement run again and again inside a
  // transaction only flips its state, with no lock of the list for each run.
  // Only a running owner or a closer holding the cursor touches FListed.
  if (!FListed) {
    std::lock_guard<std::mutex> guard(ParkedLock());
    ParkedCursors().push_back(this);
    FListed = true;
  }
  // This store comes last, because from here another thread may own the cursor. The release pairs
  // with the acquire in CloseParkedWhere, so a closer sees what the owner wrote before parking.
  FParkState.store(kParkParked, std::memory_order_release);
}

void TABSLocalCursor::Unlist() {
  // A closer that took the cursor finishes first; then it is the owner's.
  if (FParkState.load(std::memory_order_acquire) != kParkRunning) Unpark();
  // Once Unpark has returned, no closer holds the cursor, so the flag can be read without the
  // list's lock. It is already false when a closer took the cursor off the list.
  if (!FListed) return;
  std::lock_guard<std::mutex> guard(ParkedLock());
  if (FListed) std::erase(ParkedCursors(), this);
  FListed = false;
}

// Takes the cursor back for its owner and tells whether it is still open. False means that it was
// closed while parked, or was never open, and has to be opened again.
bool TABSLocalCursor::Unpark() {
  Byte parked = kParkParked;
  if (FParkState.compare_exchange_strong(parked, kParkRunning, std::memory_order_acquire)) return FOpen;
  // On failure the exchange has written the state it found into the local variable, so this tells
  // a cursor already running from one a closer has taken.
  if (parked == kParkRunning) return FOpen;
  // A closer holds the cursor: it either closes it or, the cursor not being
  // one it closes, gives it back, and lets go of the cursor's lock after.
  std::lock_guard<std::mutex> closed(FParkClose);
  // Relaxed is enough, since taking FParkClose already made the closer's writes visible. The store
  // is made with that lock held: closers take it before they test the state, so none can seize the
  // cursor in between.
  FParkState.store(kParkRunning, std::memory_order_relaxed);
  return FOpen;
}

void TABSLocalCursor::CloseParkedWhere(const std::function<bool(const TABSLocalCursor&)>& Matches) {
  // Taken off the list under its lock, closed outside it: a close takes
  // database locks, which a thread changing definitions may hold while it
  // asks for the list. Each cursor's own lock keeps its owner waiting. A
  // cursor its owner runs is left alone, as is one that does not match.
  std::vector<TABSLocalCursor*> closing;
  // These locks outlive the closing loop below and are released when the function returns. An
  // owner waiting in Unpark therefore wakes to a cursor that is fully closed.
  std::vector<std::unique_lock<std::mutex>> holds;
  {
    std::lock_guard<std::mutex> guard(ParkedLock());
    std::erase_if(ParkedCursors(), [&](TABSLocalCursor* c) {
      // The order is the list's lock first, then the cursor's. Unpark takes the cursor's lock
      // alone, so the two cannot wait on each other in a ring.
      std::unique_lock<std::mutex> hold(c->FParkClose);
      Byte parked = kParkParked;
      if (!c->FParkState.compare_exchange_strong(parked, kParkTaken, std::memory_order_acquire)) return false;
      // Asked only after the cursor is taken, so that its owner cannot be changing the fields the
      // condition reads. A cursor given back stays on the list.
      if (!Matches(*c)) {
        c->FParkState.store(kParkParked, std::memory_order_release);
        return false;
      }
      c->FListed = false;
      closing.push_back(c);
      holds.push_back(std::move(hold));
      return true;
    });
  }
  for (TABSLocalCursor* c : closing) {
    try {
      // CloseTable would not do here: it goes through Unlist to Unpark, which would wait for the
      // FParkClose this very thread is holding.
      c->CloseTableNow();
    } catch (...) {
      // A parked cursor holds no edit: closing it fails only with its
      // database, which goes anyway.
    }
  }
}

void TABSLocalCursor::CloseParked(const TABSLocalSession* Session) {
  CloseParkedWhere([&](const TABSLocalCursor& c) { return c.FSession == Session; });
}

// Closes the other parked cursors on this table, of whichever session, as long as they share the
// same database object. Names are compared without regard to case. Operations that alter the table
// call this first, so that idle cursors do not count as users of it.
void TABSLocalCursor::CloseParkedOnTable() {
  TABSDatabaseData* database = FSession->GetDatabaseData();
  CloseParkedWhere([&](const TABSLocalCursor& c) {
    return &c != this && c.FSession->GetDatabaseData() == database && AnsiSameText(c.TableName, TableName);
  });
}

TABSLocalCursor::TABSLocalCursor(TABSLocalSession* S, const AnsiString& Name) : FSession(S) {
  if (S == nullptr) throw EABSException(abs_error::kCursorWithoutSession, "Pointer is nil");
  Session = S;
  TableName = Name;
}

TABSLocalCursor::~TABSLocalCursor() {
  try {
    // Waits out a closer that is in the middle of closing this cursor, so that the object is not
    // destroyed under it.
    Unpark();
    CloseTable();
  } catch (...) {
  }
  // Closing keeps the two buffers for the next open, so they are freed here, or in OpenOnTableData
  // when the record size changes.
  FreeRecordBuffer(CurrentRecord);
  if (KeyBuffer != nullptr) MemoryManager.FreeMem(KeyBuffer);
}

// Both are tested because an open sets TableData early and FOpen last: a cursor still being opened
// does not pass.
void TABSLocalCursor::CheckOpen() const {
  if (!FOpen || TableData == nullptr) throw EABSException(20151, "Pointer is nil");
}

// Replaces a table of the same name, rows included, and leaves the cursor closed, so a caller who
// wants the rows must open it afterwards.
void TABSLocalCursor::CreateTable() {
  CloseParkedOnTable();
  // The lock is taken again by CloseTable and DeleteTable while held here, so it has to be one
  // that the same thread can enter more than once.
  TABSDatabaseLock lock(Database());
  CloseTable();
  if (Database().TableExists(TableName)) DeleteTable();
  TABSTableData* t = Database().GetTableData(this);
  if (t == nullptr) throw EABSException(20151, "Pointer is nil");
  t->CreateTable(this, NewFieldDefs, NewIndexDefs, NewConstraintDefs);
  CloseTable();
}

void TABSLocalCursor::DeleteTable() {
  CloseParkedOnTable();
  TABSDatabaseLock lock(Database());
  // Tested before the close, so that a delete refused for a missing table does not close the
  // cursor.
  if (!Database().TableExists(TableName)) throw EABSException(20132, "Table '%s' not found", {TableName});
  CloseTable();
  TABSTableData* t = Database().GetTableData(this);
  if (t == nullptr) throw EABSException(10027, "Table not found, table name = %s", {TableName});
  t->DeleteTable(this, false);
}

// Leaves the cursor as it found it: an open one stays open, placed before the first row, and a
// closed one is opened just for the emptying and closed again, also on a failure.
void TABSLocalCursor::EmptyTable() {
  if (FOpen && StatementResult) {
    // A statement's own result table, emptied for its next run through the
    // cursor on it: nobody else has it open, parks on it or shares a
    // transaction on it, and it is there while the cursor is.
    TableData->EmptyTable(this);
    ResetRecordBitmap();
    SetToBegin();
    return;
  }
  FSession->CheckSharedTransaction(kSharedTransactionCode, "EmptyTable");
  CloseParkedOnTable();
  TABSDatabaseLock lock(Database());
  if (!Database().TableExists(TableName)) throw EABSException(20133, "Table '%s' not found", {TableName});
  if (FOpen) {
    TableData->EmptyTable(this);
    // The bitmap of passing rows describes rows that are gone, so it must be rebuilt before counts
    // or record numbers are taken from it.
    ResetRecordBitmap();
    SetToBegin();
    return;
  }
  if (Database().GetTableData(this) == nullptr)
    throw EABSException(10073, "Table not found, table name = %s", {TableName});
  // The table's managers exist only while a cursor is connected.
  OpenTable();
  try {
    TableData->EmptyTable(this);
  } catch (...) {
    CloseTable();
    throw;
  }
  CloseTable();
}

void TABSLocalCursor::RenameTable(const AnsiString& NewName) {
  CloseParkedOnTable();
  TABSDatabaseLock lock(Database());
  if (!Database().TableExists(TableName)) throw EABSException(20134, "Table '%s' not found", {TableName});
  // A change of letter case alone is allowed: "orders" to "Orders" skips the existence test, which
  // might find the table itself. Only an identical name is refused, by the next test.
  if (AnsiUpperCase(NewName) != AnsiUpperCase(TableName) && Database().TableExists(NewName))
    throw EABSException(30451, "Table %s already exists", {NewName});
  if (NewName == TableName) throw EABSException(30452, "Cannot rename table '%s' into itself", {TableName});
  const bool wasOpen = FOpen;
  TABSTableData* t = FOpen ? TableData : Database().GetTableData(this);
  if (t == nullptr) throw EABSException(10151, "Table not found, table name = %s", {TableName});
  t->RenameTable(NewName, false);
  // Closed while TableName still holds the old name. With the new one already set, the close of a
  // cursor that made its missing table would find the renamed table and delete it.
  CloseTable();
  TableName = NewName;
  if (wasOpen) OpenTable();
}

void TABSLocalCursor::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  CloseParkedOnTable();
  CheckOpen();
  TABSDatabaseLock lock(Database());
  TableData->RenameField(OldName, NewName);
  InitFieldDefs();
  RefreshIndexDefs();
}

// Brings the cursor's copies of the field and constraint definitions up to the table's, then has
// the table set the record layout. It runs during an open, before FOpen is set, so it must not
// call anything that checks for an open cursor.
void TABSLocalCursor::InitFieldDefs() {
  // Reopened on a table whose definitions are those it holds, the cursor
  // keeps its copies: comparing costs a fraction of copying.
  const TABSFieldDefs& fields = TableData->GetFieldManager().FieldDefs;
  // A cursor that holds no fields yet is never taken as up to date, so its first open goes through
  // the full copy.
  const bool same = FieldDefs.GetCount() > 0 && FieldDefs.SameAs(fields);
  if (!same) {
    FieldDefs.Assign(fields);
    FieldDefs.CalculateOffsets();
    // The generation moves only when a copy really changed, so reopening on an unchanged table
    // leaves it alone.
    ++DefinitionsGeneration;
  }
  // A projection the user has set is kept. Otherwise the visible fields are rebuilt, unless the
  // definitions stayed the same and all fields are already visible.
  if (!Projection && !(same && AllFieldsVisible)) ResetProjection();
  if (TableData->ConstraintManager && !ConstraintDefs.SameAs(TableData->ConstraintManager->ConstraintDefs)) {
    ConstraintDefs.Assign(TableData->ConstraintManager->ConstraintDefs);
    ++DefinitionsGeneration;
  }
  TableData->InitCursorRecordLayout(this);
}

void TABSLocalCursor::RefreshIndexDefs() {
  const TABSIndexDefs& indexes = TableData->GetIndexManager().IndexDefs;
  if (!IndexDefs.SameAs(indexes)) {
    IndexDefs.Assign(indexes);
    ++DefinitionsGeneration;
  }
  // The index is selected again by name, so that the choice rests on the definitions just copied
  // and not on the former ones.
  if (!IndexName.empty()) SetIndexName(IndexName);
}

// Does nothing on an open cursor. The table's existence is asked only when FindTableData has
// nothing for it, and a missing table is an error unless CreateMissingTable is set, in which case
// it is made from the New definitions.
void TABSLocalCursor::OpenTable() {
  if (FOpen) return;
  if (Exclusive) CloseParkedOnTable();
  TABSDatabaseLock lock(Database());
  TABSTableData* t = Database().FindTableData(this);
  if (t == nullptr && !Database().TableExists(TableName)) {
    if (!CreateMissingTable) throw EABSException(10028, "Table not found, table name = %s", {TableName});
    t = Database().GetTableData(this);
    t->CreateTable(this, NewFieldDefs, NewIndexDefs, NewConstraintDefs);
  }
  if (t == nullptr) t = Database().GetTableData(this);
  if (t == nullptr) throw EABSException(10028, "Table not found, table name = %s", {TableName});
  OpenOnTableData(t);
}

void TABSLocalCursor::OpenOnTableData(TABSTableData* Table) {
  if (FOpen) return;
  if (Table == nullptr) throw EABSException(20151, "Pointer is nil");
  TABSDatabaseLock lock(Database());
  TableData = Table;
  // Set before ConnectCursor, which is the step that the request has to reach.
  if (auto* disk = ExactCast<TABSDiskTableData>(Table); disk != nullptr && Exclusive) disk->ExclusiveRequest = true;
  try {
    TableData->ConnectCursor(this);
  } catch (...) {
    // A refused connection must leave the cursor closed: CloseTableNow takes a set TableData as a
    // sign that there is something to disconnect.
    TableData = nullptr;
    throw;
  }
  FBlobs.clear();
  FChanged = false;
  // Without a buffer the old size counts as -1, which no real size equals, so a first open
  // allocates. InitFieldDefs may change RecordBufferSize, hence the value is taken before it.
  const Integer oldSize = CurrentRecord != nullptr ? RecordBufferSize : -1;
  InitFieldDefs();
  RefreshIndexDefs();
  if (RecordBufferSize != oldSize) {
    FreeRecordBuffer(CurrentRecord);
    CurrentRecord = AllocRecordBuffer();
    // The key buffer has the layout of a whole record, so both are replaced together or cleared
    // together.
    KeyBufferSize = RecordBufferSize;
    if (KeyBuffer != nullptr) MemoryManager.FreeMem(KeyBuffer);
    KeyBuffer = AllocKeyBuffer();
  } else {
    std::memset(CurrentRecord, 0, static_cast<size_t>(RecordBufferSize));
    std::memset(KeyBuffer, 0, static_cast<size_t>(KeyBufferSize));
  }
  InitRecord(CurrentRecord, false);
  RecordBitmap = std::make_unique<TABSRecordBitmap>(TableData);
  SetToBegin();
  // Worked out once for each open, so that InsertPlainRecord tests a single flag for each row. It
  // holds only for a statement's temporary result table with no counters to advance and no
  // constraints to check.
  FPlainInsert = StatementResult && dynamic_cast<TABSTemporaryTableData*>(TableData) != nullptr &&
                 !TableData->GetFieldManager().HasAutoincFields() &&
                 TableData->GetConstraintManager().ConstraintDefs.GetCount() == 0;
  FOpen = true;
}

// The owner's way to close: it first takes the cursor back from any closer and off the parked
// list. Closers, who have done that already, call CloseTableNow.
void TABSLocalCursor::CloseTable() {
  Unlist();
  CloseTableNow();
}

void TABSLocalCursor::CloseTableNow() {
  if (TableData == nullptr) {
    FOpen = false;
    return;
  }
  // Must come while TableData is still set, since the release finds the disk table through it.
  ReleaseEditLocks();
  FOldValues.clear();
  TABSDatabaseLock lock(Database());
  // The filter, range and bitmap go before the disconnect, while the table they were made for is
  // still attached.
  SetFilterExpression(nullptr);
  OnFilterRecord = nullptr;
  CancelRange();
  RecordBitmap.reset();
  FreeOpenBlobs(false);
  TABSTableData* table = TableData;
  table->DisconnectCursor(this);
  TableData = nullptr;
  FOpen = false;
  FPlainInsert = false;
  // A table made because it was missing lives as long as the cursor that
  // made it, where tables are not kept in a file.
  if (CreateMissingTable && ExactCast<TABSDiskTableData>(table) == nullptr && Database().TableExists(TableName)) {
    if (TABSTableData* t = Database().GetTableData(this)) t->DeleteTable(this, true);
  }
}

// Each call needs a matching LeaveTable. Nothing releases the lock on an exception, so callers
// catch, leave and rethrow, as ReadRecordAt does.
void TABSLocalCursor::EnterTable() {
  if (TableData == nullptr) throw EABSException(10260, "Nil pointer occured");
  TableData->Lock();
}

void TABSLocalCursor::LeaveTable() {
  if (TableData == nullptr) throw EABSException(10261, "Nil pointer occured");
  TableData->Unlock();
}

// The in-process engines other than the disk one take no table locks, nor
// does a database file that one program has to itself.
bool TABSLocalCursor::LockTable(Integer LockType, Integer DelayMs, Integer Tries) {
  if (TableData == nullptr) throw EABSException(20221, "Pointer is nil");
  TABSDiskTableData* disk = SharedDiskTable();
  // Reported as locked, so callers need no case of their own. UnlockTable makes the same test and
  // then does nothing.
  if (disk == nullptr) return true;
  return disk->LockTable(LockSlot(), static_cast<Byte>(LockType), Tries, DelayMs);
}

void TABSLocalCursor::UnlockTable(Integer LockType, Integer) {
  if (TableData == nullptr) throw EABSException(20222, "Pointer is nil");
  if (TABSDiskTableData* disk = SharedDiskTable()) disk->UnlockTable(LockSlot(), static_cast<Byte>(LockType));
}

// Null means that no other program can have the table open, and the record operations then skip
// locking and unlocking alike.
TABSDiskTableData* TABSLocalCursor::SharedDiskTable() const {
  auto* disk = ExactCast<TABSDiskTableData>(TableData);
  return disk != nullptr && disk->GetDiskDatabase().MultiUser ? disk : nullptr;
}

// Locks are held in the session's name and not the cursor's, so cursors of one session share a
// slot.
Integer TABSLocalCursor::LockSlot() const { return static_cast<Integer>(FSession->SessionID); }

bool TABSLocalCursor::InTransaction() const { return FSession->InTransaction != 0; }

// Makes one attempt at a time and drops the database lock between attempts. Callers must not hold
// that lock themselves, or the other threads would stay shut out during the sleeps. With 2250
// tries of 40 ms there are 2249 sleeps, none after the last attempt.
bool TABSLocalCursor::LockTableForWrite(TABSDiskTableData& Disk, Byte LockType, Integer Tries, Integer DelayMs) {
  const Integer tries = EffectiveRetryTries(Tries);
  const Integer delay = EffectiveRetryDelay(DelayMs);
  for (Integer i = 0; i < tries; ++i) {
    {
      TABSDatabaseLock lock(Database());
      if (Disk.LockTable(LockSlot(), LockType, 1, delay)) return true;
    }
    // Other threads of this program may finish their work on the table
    // meanwhile.
    if (i + 1 < tries) Sleep(static_cast<Cardinal>(delay));
  }
  return false;
}

void TABSLocalCursor::ReleaseEditLocks() {
  if (!FEditLocked) return;
  // Cleared before the unlocking, so a second call, or one made after a throw in here, does not
  // give the same locks back twice.
  FEditLocked = false;
  TABSDiskTableData* disk = SharedDiskTable();
  if (disk == nullptr) return;
  TABSDatabaseLock lock(Database());
  disk->UnlockRecord(LockSlot(), FEditRecord);
  // Inside a transaction the type-3 lock stays until it ends.
  if (FEditLockType == ltRecordHold) disk->UnlockTable(LockSlot(), ltRecordHold);
}

// Reads the row as stored now into Buffer without moving the cursor, and returns false when it
// cannot be had. GetRecord works through the current position and CurrentRecord, so both are set
// aside and put back. Buffer must not be CurrentRecord, or the restoring would overwrite what was
// read.
bool TABSLocalCursor::ReadStoredRecord(const TABSRecordID& Id, Byte* Buffer) {
  // Through the table's read, which takes the read lock and sees what
  // other programs committed.
  const TABSCursorPosition saved = SavePosition();
  CurrentRecordID = Id;
  Bof = Eof = 0;
  std::vector<Byte>& current = FKeptCurrent;
  current.assign(CurrentRecord, CurrentRecord + RecordBufferSize);
  Integer r;
  try {
    r = GetRecord(Buffer, grmCurrent);
  } catch (...) {
    std::memcpy(CurrentRecord, current.data(), current.size());
    RestorePosition(saved);
    throw;
  }
  std::memcpy(CurrentRecord, current.data(), current.size());
  RestorePosition(saved);
  return r == grOK;
}

TABSIndexDefs& TABSLocalCursor::GetIndexDefs() {
  if (TableData != nullptr) RefreshIndexDefs();
  return TABSCursor::GetIndexDefs();
}

void TABSLocalCursor::AddIndex(const TABSIndexDef& Def) {
  CheckOpen();
  CloseParkedOnTable();
  if (TableData->GetIndexManager().IndexDefs.GetIndexDefByName(Def.Name) != nullptr)
    throw EABSException(20022, "Cannot create index '%s'. Index already exists", {Def.Name});
  TableData->CreateIndex(Def, this);
  RefreshIndexDefs();
}

void TABSLocalCursor::DeleteIndex(const AnsiString& Name) {
  CheckOpen();
  CloseParkedOnTable();
  TABSIndexDef* d = TableData->GetIndexManager().IndexDefs.GetIndexDefByName(Name);
  if (d == nullptr) throw EABSException(20021, "Cannot delete index '%s'. Index not found", {Name});
  TableData->DeleteIndex(d->ObjectID, this);
  // The selection is dropped before the refresh, which would otherwise select the deleted index
  // again by its name.
  if (AnsiUpperCase(IndexName) == AnsiUpperCase(Name)) IndexName.clear();
  RefreshIndexDefs();
}

void TABSLocalCursor::DeleteAllIndexes() {
  CheckOpen();
  CloseParkedOnTable();
  TableData->DeleteAllIndexes(this);
  IndexName.clear();
  RefreshIndexDefs();
}

// Builds one direction and one case mark for each field, in field order. For fields A and B with B
// in Desc and A in CaseIns the lists are ASC, DESC and NO_CASE, CASE.
AnsiString TABSLocalCursor::GetIndexNameForFields(const AnsiString& Fields, const AnsiString& Desc,
                                                  const AnsiString& CaseIns) {
  CheckOpen();
  TStringList f, d, c, descs, cases;
  SplitFieldList(Fields, f);
  SplitFieldList(Desc, descs);
  SplitFieldList(CaseIns, cases);
  for (Integer i = 0; i < f.GetCount(); ++i) {
    // A projected name stands for its table field.
    TABSFieldDef* vis = VisibleFieldDefs.GetFieldDefByName(f.Get(i));
    // Kept before the field is replaced by its table name, because Desc and CaseIns name the
    // fields as the caller sees them.
    const AnsiString name = f.Get(i);
    if (vis != nullptr && vis->BaseFieldNo >= 0 && vis->BaseFieldNo < FieldDefs.GetCount())
      f.Put(i, FieldDefs.GetFieldDef(vis->BaseFieldNo)->Name);
    d.Add(descs.IndexOf(name) >= 0 ? "DESC" : "ASC");
    c.Add(cases.IndexOf(name) >= 0 ? "NO_CASE" : "CASE");
  }
  AnsiString name = TableData->GetIndexNameForFields(this, f, d, c);
  RefreshIndexDefs();
  return name;
}

void TABSLocalCursor::InitRecord(Byte* Buffer, bool ApplyDefaults) {
  std::memset(Buffer, 0, static_cast<size_t>(RecordBufferSize > 0 ? RecordBufferSize : 1));
  // Every field null: the bitmap's bits of all fields set, whole bytes at once.
  const Integer fields = FieldDefs.GetCount();
  std::memset(Buffer, 0xFF, static_cast<size_t>(fields / 8));
  // The remaining fields get their bits one by one. With 10 fields, one whole byte is 0xFF and the
  // next gets (1 << 2) - 1 = 3, leaving the bits past the last field at zero.
  if (fields % 8 != 0) Buffer[fields / 8] = static_cast<Byte>(Buffer[fields / 8] | ((1u << (fields % 8)) - 1));
  // Comes after the null bits are set, so that a field without a default stays null.
  if (ApplyDefaults && TableData != nullptr) TableData->GetFieldManager().ApplyDefaults(Buffer);
}

Int64 TABSLocalCursor::GetRecordCount() {
  CheckOpen();
  return TableData->GetVisibleRecordCount(this);
}

Integer TABSLocalCursor::GetRecord(Byte* Buffer, Integer Mode) {
  CheckOpen();
  // The table takes its lock for the step itself.
  const Integer r = TableData->GetRecord(this, Mode);
  // Only the record's bytes are copied. The row's ID, which a dataset's buffer carries right
  // behind them, is not written here; a caller passing null works from CurrentRecord.
  if (r == grOK && Buffer != nullptr && Buffer != CurrentRecord)
    std::memcpy(Buffer, CurrentRecord, static_cast<size_t>(RecordBufferSize));
  return r;
}

void TABSLocalCursor::SetRecNo(Int64 RecNo) {
  CheckOpen();
  TableData->SetRecNo(this, RecNo);
}

Int64 TABSLocalCursor::GetRecNo() {
  CheckOpen();
  return TableData->GetRecNo(this);
}

// Only the flags move and no row is read. The next step with grmNext then gives the first row,
// which Locate relies on.
void TABSLocalCursor::SetToBegin() {
  Bof = 1;
  Eof = 0;
}

void TABSLocalCursor::SetToEnd() {
  Bof = 0;
  Eof = 1;
}

// Given no record, the Result form returns 0 at once, so this neither locks a row nor keeps old
// values.
void TABSLocalCursor::EditRecord() {
  CheckEngineResult(EditRecordResult(nullptr));
}

void TABSLocalCursor::CancelRecord() { CancelRecordResult(false); }

// Posts as an insert: the current record becomes a new row.
void TABSLocalCursor::PostRecord() {
  CheckEngineResult(PostRecordResult(CurrentRecord, true));
}

void TABSLocalCursor::DeleteRecord() {
  CheckEngineResult(DeleteRecordResult(nullptr));
}

// Starts an edit of the row whose bytes, followed by its ID, are in Record. Returns 0, or -13
// without the table lock, -12 without the record lock, -6 when the row cannot be read and -4 when
// it differs from Record. On 0 the locks stay until the post, the cancel or the close.
Integer TABSLocalCursor::EditRecordResult(const Byte* Record) {
  CheckOpen();
  if (Record == nullptr) return 0;
  ReleaseEditLocks();
  const TABSRecordID id = TABSRecordID::Load(Record + RecordBufferSize);
  TABSDiskTableData* disk = SharedDiskTable();
  const Byte tableLock = InTransaction() ? ltModified : ltRecordHold;
  if (disk != nullptr) {
    TABSDatabaseLock lock(Database());
    if (!disk->LockTable(LockSlot(), tableLock, kEditTableTries, kEditTableDelayMs)) return -13;
    if (!disk->LockRecord(LockSlot(), id, kRecordTries, kRecordDelayMs)) {
      // Only the lock taken for this edit goes back. Inside a transaction the table lock stays
      // with the transaction.
      if (tableLock == ltRecordHold) disk->UnlockTable(LockSlot(), tableLock);
      return -12;
    }
    // Noted only once both locks are held, since ReleaseEditLocks gives back both on the strength
    // of this flag.
    FEditLocked = true;
    FEditLockType = tableLock;
    FEditRecord = id;
  }
  std::vector<Byte>& stored = FStored;
  // FStored is about to be overwritten, so a later post must not take it for bytes kept by
  // KeepStoredRecord.
  FStoredRead = false;
  stored.resize(static_cast<size_t>(RecordBufferSize));
  Integer result = 0;
  try {
    if (!ReadStoredRecord(id, stored.data())) result = -6;
    // The record changed since the dataset read it.
    else if (std::memcmp(stored.data(), Record, static_cast<size_t>(RecordBufferSize)) != 0) result = -4;
  } catch (...) {
    ReleaseEditLocks();
    throw;
  }
  if (result != 0) {
    ReleaseEditLocks();
    return result;
  }
  FOldValues.assign(Record, Record + RecordBufferSize);
  return 0;
}

// Stores Record as a new row or over the row its ID names. Returns 0, or -13 without the table
// lock, -1 for a refused insert, -6 when the row cannot be read, -4 when it changed since the edit
// began and -2 for a refused update. Broken constraints are thrown instead.
Integer TABSLocalCursor::PostRecordResult(Byte* Record, bool IsInsert) {
  CheckOpen();
  FSession->CheckSharedTransaction(kSharedTransactionCode, IsInsert ? "InsertRecord" : "UpdateRecord");
  TABSDiskTableData* disk = SharedDiskTable();
  const Byte postLock = InTransaction() ? ltModified : ltCommit;
  if (disk != nullptr && !LockTableForWrite(*disk, postLock, kPostTries, kPostDelayMs)) return -13;
  Integer result = 0;
  try {
    TABSDatabaseLock lock(Database());
    if (Record != CurrentRecord) std::memcpy(CurrentRecord, Record, static_cast<size_t>(RecordBufferSize));
    if (IsInsert) {
      // Counters another program committed meanwhile come first.
      if (disk != nullptr) disk->RefreshTableHeader();
      TABSBaseFieldManager& fields = TableData->GetFieldManager();
      // The counters are saved before they advance, so a row refused by a constraint uses up no
      // value. With a counter at 7 that steps by one, the refused row had 8, and the next row gets
      // 8 again.
      fields.SaveAutoincState(Session, FAutoincBefore);
      fields.ApplyAutoincValues(Session, CurrentRecord);
      try {
        TableData->CheckConstraints(this, true, true);
      } catch (...) {
        fields.RestoreAutoincState(Session, FAutoincBefore);
        throw;
      }
      if (!TableData->InsertRecord(this)) {
        result = -1;
      } else if (Record != CurrentRecord) {
        // The caller's buffer gets the counter values just assigned and the new row's ID, without
        // which it could not edit or delete that row later.
        std::memcpy(Record, CurrentRecord, static_cast<size_t>(RecordBufferSize));
        CurrentRecordID.Store(Record + RecordBufferSize);
        Record[RecordBufferSize + 6] = 3;
      }
    } else {
      const TABSRecordID id = TABSRecordID::Load(Record + RecordBufferSize);
      // Read once under the lock the change holds (or, where no other
      // program shares the file, by ReadRecordAt with nothing changed since):
      // the constraints and the update compare with these bytes instead of
      // reading them again.
      std::vector<Byte>& stored = FStored;
      const bool held = FStoredRead && disk == nullptr && FStoredId.PageNo == id.PageNo &&
                        FStoredId.SlotNo == id.SlotNo && FStoredCounter == TableData->GetChangeCounter() &&
                        !IsRestricted();
      // The kept bytes serve a single post. Once the row is updated they no longer match it, and
      // the next post has to read again.
      FStoredRead = false;
      stored.resize(static_cast<size_t>(RecordBufferSize));
      if (!held && !ReadStoredRecord(id, stored.data())) {
        // An empty FOldValues means that no edit was begun through EditRecordResult, and the row
        // is then overwritten without a comparison.
        result = -6;
      } else if (!FOldValues.empty() &&
                 std::memcmp(stored.data(), FOldValues.data(), static_cast<size_t>(RecordBufferSize)) != 0) {
        result = -4;
      } else {
        std::memcpy(CurrentRecord, Record, static_cast<size_t>(RecordBufferSize));
        // The constraints and the update work on the cursor's current row, so the position has to
        // name the row being changed.
        CurrentRecordID = id;
        Bof = Eof = 0;
        TableData->CheckConstraints(this, false, true, stored.data());
        if (!TableData->UpdateRecord(this, stored.data())) result = -2;
      }
    }
  } catch (...) {
    // A throw gives back only the lock of this post. The edit's own locks and old values stay, so
    // the edit can be posted again or cancelled.
    if (disk != nullptr && postLock == ltCommit) disk->UnlockTable(LockSlot(), ltCommit);
    throw;
  }
  if (disk != nullptr && postLock == ltCommit) disk->UnlockTable(LockSlot(), ltCommit);
  if (!IsInsert) {
    ReleaseEditLocks();
    // After a refused post the old values stay, so another attempt is still compared with the row
    // as it was when the edit began.
    if (result == 0) FOldValues.clear();
  }
  return result;
}

// The short way for a statement's result rows: stores CurrentRecord with no locks, counters or
// constraint checks. False means that it does not apply here and Result is untouched, so the
// caller has to post in the ordinary way.
bool TABSLocalCursor::InsertPlainRecord(Integer& Result) {
  if (!FOpen || !FPlainInsert) return false;
  Result = TableData->InsertRecord(this) ? 0 : -1;
  return true;
}

// Makes a row the caller already has the current one without reading the table. Bytes kept for a
// post are dropped, since they may belong to another row.
void TABSLocalCursor::ShowRecord(const TABSRecordID& Id, const Byte* Record) {
  CheckOpen();
  FStoredRead = false;
  if (Record != CurrentRecord) std::memcpy(CurrentRecord, Record, static_cast<size_t>(RecordBufferSize));
  CurrentRecordID = Id;
  Bof = Eof = 0;
}

// Returns -1 when this search does not apply, on a shared file or a restricted cursor, which does
// not mean that the key is missing. A hit keeps the row's bytes, so a post that follows can do
// without a second read.
Integer TABSLocalCursor::FindByUniqueKey(Integer FieldNo, Int64 Key) {
  CheckOpen();
  FStoredRead = false;
  if (SharedDiskTable() != nullptr || IsRestricted()) return -1;
  const Integer found = TableData->FindByUniqueKey(this, FieldNo, Key);
  if (found > 0) KeepStoredRecord();
  return found;
}

// The change counter is noted along with the bytes. The post compares it with the counter of that
// moment, so a change made to the table in between makes it read the row afresh.
void TABSLocalCursor::KeepStoredRecord() {
  FStored.assign(CurrentRecord, CurrentRecord + RecordBufferSize);
  FStoredId = CurrentRecordID;
  FStoredCounter = TableData->GetChangeCounter();
  FStoredRead = true;
}

// Moves the cursor to the row with this ID and returns false, with the position as before, when it
// cannot be read. Where no other program shares the file and nothing restricts the rows, the bytes
// are also kept for the next post.
bool TABSLocalCursor::ReadRecordAt(const TABSRecordID& Id) {
  CheckOpen();
  FStoredRead = false;
  if (SharedDiskTable() == nullptr && !IsRestricted()) {
    // Read as this cursor's session sees the table, as a post reads it.
    const TABSCursorPosition saved = SavePosition();
    CurrentRecordID = Id;
    Bof = Eof = 0;
    bool ok = false;
    try {
      ok = GetRecord(nullptr, grmCurrent) == grOK;
    } catch (...) {
      RestorePosition(saved);
      throw;
    }
    if (!ok) {
      RestorePosition(saved);
      return false;
    }
    KeepStoredRecord();
    return true;
  }
  // ReadRecord is called under a lock taken here, unlike GetRecord, for which the table locks by
  // itself. No bytes are kept on this path, so a post reads the row again under its own lock.
  EnterTable();
  bool ok;
  try {
    ok = TableData->ReadRecord(Id, CurrentRecord);
  } catch (...) {
    LeaveTable();
    throw;
  }
  LeaveTable();
  if (ok) {
    CurrentRecordID = Id;
    Bof = Eof = 0;
  }
  return ok;
}

// Deletes the row named by Record's ID, provided it still has Record's bytes; with null, the
// current row goes without a comparison. Returns 0, or -13 without the table lock, -12 without the
// record lock, -7 when the row cannot be read, -5 when it has changed and -3 when the table
// refuses.
Integer TABSLocalCursor::DeleteRecordResult(const Byte* Record) {
  CheckOpen();
  FSession->CheckSharedTransaction(kSharedTransactionCode, "DeleteRecord");
  TABSDiskTableData* disk = SharedDiskTable();
  const Byte writeLock = InTransaction() ? ltModified : ltCommit;
  const TABSRecordID id = Record != nullptr ? TABSRecordID::Load(Record + RecordBufferSize) : CurrentRecordID;
  if (disk != nullptr) {
    if (!LockTableForWrite(*disk, writeLock, kDeleteTries, kDeleteDelayMs)) return -13;
    TABSDatabaseLock lock(Database());
    if (!disk->LockRecord(LockSlot(), id, kRecordTries, kRecordDelayMs)) {
      if (writeLock == ltCommit) disk->UnlockTable(LockSlot(), ltCommit);
      return -12;
    }
  }
  Integer result = 0;
  // Gives the locks back in the reverse order, on success, refusal and exception alike. Inside a
  // transaction the table lock stays with it.
  auto release = [&] {
    if (disk == nullptr) return;
    TABSDatabaseLock lock(Database());
    disk->UnlockRecord(LockSlot(), id);
    if (writeLock == ltCommit) disk->UnlockTable(LockSlot(), ltCommit);
  };
  try {
    TABSDatabaseLock lock(Database());
    if (Record != nullptr) {
      std::vector<Byte> stored(static_cast<size_t>(RecordBufferSize));
      if (!ReadStoredRecord(id, stored.data())) result = -7;
      else if (!BuffersEqual(stored.data(), Record, RecordBufferSize)) result = -5;
      else {
        // DeleteRecord acts on the current row, so the row just checked is made current, bytes and
        // ID together.
        CurrentRecordID = id;
        std::memcpy(CurrentRecord, stored.data(), stored.size());
      }
    }
    if (result == 0 && !TableData->DeleteRecord(this)) result = -3;
  } catch (...) {
    release();
    throw;
  }
  release();
  return result;
}

Integer TABSLocalCursor::CancelRecordResult(bool IsInsert) {
  if (!FOpen) return 0;
  {
    TABSDatabaseLock lock(Database());
    // Values written during the edit and not stored go; on disk they wait in
    // the table's BLOB cache until then.
    FreeOpenBlobs(true);
    if (auto* disk = ExactCast<TABSDiskTableData>(TableData)) disk->CancelBlobChanges(CurrentRecord);
    if (IsInsert) TableData->DiscardRecordBlobs(CurrentRecord);
  }
  // The edit locks and old values come from EditRecordResult, so only the cancel of an edit has
  // them to give up.
  if (!IsInsert) {
    ReleaseEditLocks();
    FOldValues.clear();
  }
  return 0;
}

void TABSLocalCursor::SetIndexFieldNames(const AnsiString& FieldNames) {
  CheckOpen();
  if (FieldNames.empty()) {
    SetIndexName("");
  } else {
    const AnsiString name = GetIndexNameForFields(FieldNames, "", "");
    SetIndexName(name);
  }
  // Record numbers follow the index order, so a bitmap and a position from the former order mean
  // nothing in the new one.
  ResetRecordBitmap();
  SetToBegin();
}

void TABSLocalCursor::SetFilter(const AnsiString& FilterText) {
  CheckOpen();
  auto e = std::make_unique<TABSExpression>();
  e->ParseForFilter(this, FilterText, FilterPartialCompare, FilterCaseInsensitive);
  // Installed only after parsing, so a text that fails to parse leaves the former filter in force.
  SetFilterExpression(std::move(e));
  ResetRecordBitmap();
}

void TABSLocalCursor::ClearFilter() {
  SetFilterExpression(nullptr);
  ResetRecordBitmap();
}

// Walks the rows from the first, in the cursor's order, until every key field matches, so the cost
// grows with the rows passed. On a match the cursor stays on that row; otherwise it returns to
// where it was.
bool TABSLocalCursor::Locate(const AnsiString& KeyFields, const std::vector<const TABSVariant*>& KeyValues,
                             bool CaseInsensitive, bool PartialKey) {
  CheckOpen();
  TStringList names;
  SplitFieldList(KeyFields, names);
  if (names.GetCount() != static_cast<Integer>(KeyValues.size()))
    throw EABSException(abs_error::kLocateValueCount, "Locate needs one value for each key field");
  // All names are resolved before the position is touched, so an unknown field throws with the
  // cursor still in place.
  std::vector<Integer> nos;
  for (Integer i = 0; i < names.GetCount(); ++i) {
    const Integer no = FindTableFieldForExpression(names.Get(i));
    if (no < 0) throw EABSException(abs_error::kLocateFieldNotFound, "Field '%s' not found", {names.Get(i)});
    nos.push_back(no);
  }
  const TABSCursorPosition saved = SavePosition();
  SetToBegin();
  while (GetRecord(nullptr, grmNext) == grOK) {
    bool match = true;
    for (size_t i = 0; i < nos.size() && match; ++i) {
      const TABSVariant* key = KeyValues[i];
      const bool null = IsRecordFieldNull(CurrentRecord, nos[i]);
      if (key == nullptr || key->IsNull()) {
        // A null key matches only a null field: keys 5 and null find a row with 5 and null, but
        // not one with 5 and 0.
        match = null;
        continue;
      }
      if (null) {
        match = false;
        continue;
      }
      TABSVariant v;
      GetFieldValue(nos[i], v, true);
      // With PartialKey or CaseInsensitive, numbers are compared as text too: a partial key 12
      // finds 123, while the comparison by value below would not.
      if (IsStringAdvancedType(FieldDefs.GetFieldDef(nos[i])->AdvancedType) || PartialKey || CaseInsensitive) {
        AnsiString a = v.GetAsString(), b = key->GetAsString();
        if (CaseInsensitive) {
          a = AnsiUpperCase(a);
          b = AnsiUpperCase(b);
        }
        // The key must be the start of the field. A field shorter than the key fails, and an empty
        // partial key matches any field that is not null.
        match = PartialKey ? a.compare(0, b.size(), b) == 0 : a == b;
      } else {
        match = v.Compare(*key, false, false, false) == 0;
      }
    }
    if (match) return true;
  }
  RestorePosition(saved);
  return false;
}

bool TABSLocalCursor::GotoKey(bool) {
  CheckOpen();
  return TableData->FindKey(this, scoEqual);
}

bool TABSLocalCursor::LocateByFieldValue(Integer FieldNo, const TABSVariant& Value) {
  CheckOpen();
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
    throw EABSException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, FieldDefs.GetCount()});
  return Locate(FieldDefs.GetFieldDef(FieldNo)->Name, {&Value}, false, false);
}

// Calls Read with the table's field number while the read lock is held, and returns whether it
// ran. When it did not, LastResult is -13 for a lock not had or -8 for a row that is gone. FieldNo
// counts the visible fields and is checked here; the lock goes back on an exception as well.
template <class F>
bool TABSLocalCursor::UnderBlobReadLock(Integer FieldNo, bool Reread, F&& Read) {
  CheckOpen();
  TABSDatabaseLock lock(Database());
  LastResult = 0;
  LastResultText.clear();
  // While another program commits the table its BLOB pages are not to be
  // read: nothing is read when the read lock cannot be had.
  TABSDiskTableData* disk = SharedDiskTable();
  if (disk != nullptr && !disk->LockTable(LockSlot(), ltRead, kBlobTries, kBlobDelayMs)) {
    LastResult = -13;
    return false;
  }
  bool ran = false;
  try {
    // A record read a while ago may name a value that was rewritten since
    // (by another program, or another cursor of this one) and now belongs
    // to another record: the value is read from the record as stored now.
    if (Reread && !RereadCurrentRecord()) {
      LastResult = -8;
      LastResultText = "Cannot read BLOB field - record was deleted by other process";
    } else {
      if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
        throw EABSException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, VisibleFieldDefs.GetCount()});
      // Under a projection the two numberings differ: if the first visible field stands for table
      // field 3, FieldNo 0 becomes 3.
      Read(VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo);
      ran = true;
    }
  } catch (...) {
    if (disk != nullptr) disk->UnlockTable(LockSlot(), ltRead);
    throw;
  }
  if (disk != nullptr) disk->UnlockTable(LockSlot(), ltRead);
  return ran;
}

bool TABSLocalCursor::ReadBlobBytes(Integer FieldNo, bool IsInsert, bool IsEdit, std::string& Bytes) {
  bool read = false;
  // The row is not read again during an insert or edit, since that would overwrite the unposted
  // values in CurrentRecord. The local flag is looked at only after the call has set it, as the
  // left side of && runs first.
  return UnderBlobReadLock(FieldNo, !IsInsert && !IsEdit,
                           [&](Integer Base) { read = TableData->ReadBlobBytes(this, Base, Bytes); }) &&
         read;
}

// Mode 1 only reads; the other modes count as writing. The result is null when the lock or the row
// could not be had. The caller owns the stream but must hand it back through CloseBlob, as FBlobs
// keeps a bare pointer to it.
std::unique_ptr<TABSCursorBLOBStream> TABSLocalCursor::OpenBlob(Integer FieldNo, Byte Mode, bool IsInsert,
                                                                bool IsEdit) {
  std::unique_ptr<TABSCursorBLOBStream> stream;
  UnderBlobReadLock(FieldNo, !IsInsert && !IsEdit, [&](Integer base) {
    // One writer of a field at a time: the second would overwrite what the
    // first one writes.
    if (Mode != 1) {
      for (const TABSCursorBLOBStream* open : FBlobs) {
        if (open == nullptr) throw EABSException(10114, "Nil pointer occured");
        // Compared by the table's field number, so two visible fields that stand for the same one
        // are caught as well.
        if (open->FieldNo == base && open->Mode != 1)
          throw EABSException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                              {FieldNo, VisibleFieldDefs.GetFieldDef(FieldNo)->Name});
      }
    }
    stream = TableData->OpenBlobStream(this, base, Mode);
  });
  if (stream) FBlobs.push_back(stream.get());
  return stream;
}

bool TABSLocalCursor::RereadCurrentRecord() {
  // Goes through a buffer of its own because ReadStoredRecord puts the old bytes back into
  // CurrentRecord. When the read fails, CurrentRecord is left as it was.
  std::vector<Byte>& stored = FReread;
  stored.resize(static_cast<size_t>(RecordBufferSize));
  if (Bof != 0 || Eof != 0 || !ReadStoredRecord(CurrentRecordID, stored.data())) return false;
  std::memcpy(CurrentRecord, stored.data(), stored.size());
  return true;
}

void TABSLocalCursor::CloseBlob(std::unique_ptr<TABSCursorBLOBStream> Stream) {
  if (Stream == nullptr) return;
  if (Stream->FieldNo < 0 || Stream->FieldNo >= FieldDefs.GetCount())
    throw EABSException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {Stream->FieldNo, FieldDefs.GetCount()});
  const auto at = std::find(FBlobs.begin(), FBlobs.end(), Stream.get());
  // A stream freed with the cursor's BLOBs (a cancel, a close) writes
  // nothing any more.
  if (at == FBlobs.end()) return;
  // Taken off the list before the write, so that if the write throws, no pointer is left to a
  // stream destroyed on the way out.
  FBlobs.erase(at);
  CheckOpen();
  TABSDatabaseLock lock(Database());
  if (Stream->Mode != 1 && Stream->Changed)
    TableData->WriteBlobData(this, Stream->FieldNo, *Stream);
  else if (ExactCast<TABSDiskTableData>(TableData) != nullptr)
    // A copy of the stored value read into the table's BLOB cache for the
    // record goes with the stream (a value pending for a post stays).
    TableData->FreeBlobData(CurrentRecord, Stream->FieldNo);
}

void TABSLocalCursor::FreeBlobs(Byte*) { FreeOpenBlobs(false); }

// Only forgets the streams, which belong to their callers and stay alive. A writing stream that is
// no longer listed has its changes dropped when it comes to CloseBlob. With WritableOnly, the
// reading ones stay listed.
void TABSLocalCursor::FreeOpenBlobs(bool WritableOnly) {
  FBlobs.erase(std::remove_if(FBlobs.begin(), FBlobs.end(),
                              [&](const TABSCursorBLOBStream* s) { return !WritableOnly || s->Mode != 1; }),
               FBlobs.end());
}

Int64 TABSLocalCursor::GetLastAutoIncValue(Integer FieldNo) {
  CheckOpen();
  return TableData->GetLastAutoincValue(FieldNo, Session);
}

// Inside a transaction nothing is noted, because the changes are then finished by the
// transaction's end and not by this cursor.
void TABSLocalCursor::MarkChanged() {
  if (!InTransaction()) FChanged = true;
}

void TABSLocalCursor::CommitChanges() { FinishChanges(true); }
void TABSLocalCursor::RollbackChanges() { FinishChanges(false); }

void TABSLocalCursor::FinishChanges(bool Commit) {
  if (InTransaction() || !FChanged) return;
  CheckOpen();
  if (ExactCast<TABSDiskTableData>(TableData) != nullptr) {
    TABSDatabaseLock lock(Database());
    const auto session = static_cast<Integer>(FSession->SessionID);
    if (Commit) TableData->Commit(session, false);
    else TableData->Rollback(session, false);
  }
  // Reached only when the commit or rollback did not throw, so after a failure the changes still
  // count as unfinished and the call can be repeated.
  FChanged = false;
}

bool TABSLocalCursor::CheckConstraints(bool Insert) {
  CheckOpen();
  return TableData->CheckConstraints(this, Insert, false);
}

// Reads the BLOB that a record in Buffer refers to, which need not be the current row. The table's
// BLOB reads go by CurrentRecord, so Buffer takes its place meanwhile and the old bytes come back
// on both ways out. A null field leaves Value cleared. FieldNo is the table's number, not a
// visible one.
void TABSLocalCursor::ReadBlobFieldValue(Integer FieldNo, const Byte* Buffer, TABSVariant& Value) {
  Value.Clear();
  if (TableData == nullptr || Buffer == nullptr || IsRecordFieldNull(Buffer, FieldNo)) return;
  // Read through a stream on a copy of the record as the current one.
  std::vector<Byte> saved(CurrentRecord, CurrentRecord + RecordBufferSize);
  std::memcpy(CurrentRecord, Buffer, static_cast<size_t>(RecordBufferSize));
  std::string data;
  try {
    // A table that can gives the bytes as they are stored, without a stream.
    if (!TableData->ReadBlobBytes(this, FieldNo, data)) {
      std::unique_ptr<TABSCursorBLOBStream> s = TableData->OpenBlobStream(this, FieldNo, 1);
      if (s) {
        data.resize(static_cast<size_t>(s->GetSize()));
        if (!data.empty()) s->ReadBuffer(data.data(), static_cast<Integer>(data.size()));
      }
    }
  } catch (...) {
    std::memcpy(CurrentRecord, saved.data(), saved.size());
    throw;
  }
  std::memcpy(CurrentRecord, saved.data(), saved.size());
  TextBlobValue(FieldDefs.GetFieldDef(FieldNo)->BaseType, data, Value);
}

void TABSLocalCursor::TextBlobValue(TABSBaseFieldType BaseType, const std::string& Bytes, TABSVariant& Value) {
  const bool wide = BaseType == bftWideMemo;
  // Cleared to the string type first, so that an empty BLOB, which returns at the next step, still
  // leaves a value of the right type.
  Value.Clear(wide ? bftWideString : bftString);
  if (Bytes.empty()) return;
  if (wide) {
    // Stored as UTF-16: the text would end at the first zero byte as ANSI.
    WideString w(Bytes.size() / 2, u'\0');
    std::memcpy(w.data(), Bytes.data(), w.size() * sizeof(char16_t));
    Value.SetAsWideString(w);
  } else {
    Value.SetAsString(Bytes);
  }
}
