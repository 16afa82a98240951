#include "engine/storage/disk/disk_table_data.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_memory_stream.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"

namespace {

constexpr Word MetadataPageType = 8;
constexpr Word CountersPageType = 9;

// Holds the database tables lock for a scope.
class TTablesLock {
 public:
  TTablesLock(TABSDiskDatabaseData& Database, bool Take) : FDatabase(Database), FHeld(Take) {
    if (FHeld) FDatabase.LockTables();
  }
  ~TTablesLock() {
    if (!FHeld) return;
    try {
      FDatabase.UnlockTables();
    } catch (...) {
      // The byte lock goes with the file handle anyway; an unwinding
      // error must not be replaced by this one.
    }
  }
  TTablesLock(const TTablesLock&) = delete;
  TTablesLock& operator=(const TTablesLock&) = delete;

 private:
  TABSDiskDatabaseData& FDatabase;
  bool FHeld;
};

}  // namespace

TABSDiskTableData::TABSDiskTableData(TABSDiskDatabaseData* Database)
    : TABSTableData(Database), FDiskDatabase(Database) {}

TABSDiskTableData::~TABSDiskTableData() {
  // Counters still in memory belong to a transaction that is not committed.
  FCountersPending = InvalidSessionID;
  Unload();
}

TABSDiskRecordManager& TABSDiskTableData::GetDiskRecordManager() const {
  return static_cast<TABSDiskRecordManager&>(GetRecordManager());
}

Integer TABSDiskTableData::CursorSlot(const TABSCursor* Cursor) const {
  const Cardinal id = CursorSessionID(Cursor);
  return id == SystemSessionID || id == static_cast<Cardinal>(-2) ? 0 : static_cast<Integer>(id);
}

void TABSDiskTableData::InitRecordManager() {
  TABSTableLock lock(*this);
  if (!FieldManager || GetFieldManager().FieldDefs.GetCount() == 0)
    throw EABSException(20142, "Error creating table - no fields were specified");
  RecordManager = std::make_unique<TABSDiskRecordManager>(*PageManager, GetFieldManager().FieldDefs,
                                                          static_cast<Integer>(TableObjectID));
  GetDiskRecordManager().SetUp();
}

void TABSDiskTableData::InitFieldManager(const TABSFieldDefs& FieldDefs) {
  TABSTableLock lock(*this);
  if (!FieldManager) FieldManager = std::make_unique<TABSBaseFieldManager>(this);
  TABSTableData::InitFieldManager(FieldDefs);
}

void TABSDiskTableData::InitIndexManager(const TABSIndexDefs& IndexDefs) {
  TABSTableLock lock(*this);
  if (!FTemporaryPageManager) FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(false);
  if (!IndexManager) IndexManager = std::make_unique<TABSBaseIndexManager>(this, FTemporaryPageManager.get());
  TABSTableData::InitIndexManager(IndexDefs);
}

void TABSDiskTableData::InitConstraintManager(const TABSConstraintDefs& ConstraintDefs) {
  TABSTableLock lock(*this);
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const Byte type = ConstraintDefs.GetConstraintDef(i)->ConstraintType;
    if (type != 0 && type != 2 && type != 3 && type != 4) throw EABSException(30040, "Not implemented yet");
  }
  if (!ConstraintManager) ConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
  TABSTableData::InitConstraintManager(ConstraintDefs);
}

void TABSDiskTableData::Commit(Integer SessionID, bool InTransaction) {
  TABSTableLock lock(*this);
  TABSTableData::Commit(SessionID, InTransaction);
  if (!InTransaction && FTemporaryPageManager) FTemporaryPageManager->Commit(static_cast<Cardinal>(SessionID));
}

void TABSDiskTableData::Rollback(Integer SessionID, bool InTransaction) {
  TABSTableLock lock(*this);
  TABSTableData::Rollback(SessionID, InTransaction);
  if (InTransaction) return;
  // Temporary indexes are derived from the records and rebuilt after a
  // rollback (ForgetChangeStamps); their pages are kept, not rolled back,
  // so that each index's root stays a page of the index.
  if (FTemporaryPageManager) FTemporaryPageManager->Commit(static_cast<Cardinal>(SessionID));
  // The cached counters may hold the discarded changes.
  DropPendingCounters(static_cast<Cardinal>(SessionID));
  if (IsLoaded()) ReadCounters(static_cast<Cardinal>(SessionID), true);
}

void TABSDiskTableData::WritePendingCounters(Cardinal SessionID) {
  TABSTableLock lock(*this);
  if (FCountersPending != SessionID || SessionID == InvalidSessionID) return;
  FCountersPending = InvalidSessionID;
  if (FCountersFile && RecordManager && FieldManager) WriteCounters(SessionID);
}

void TABSDiskTableData::DropPendingCounters(Cardinal SessionID) {
  TABSTableLock lock(*this);
  if (FCountersPending != SessionID) return;
  FCountersPending = InvalidSessionID;
  // What memory holds is the discarded transaction's.
  FCountersSession = InvalidSessionID;
}

void TABSDiskTableData::CountersChanged(const TABSCursor* Cursor, Cardinal SessionID) {
  const bool inTransaction = Cursor != nullptr && Cursor->Session != nullptr && Cursor->Session->InTransaction != 0;
  // Another program reads the counters from the file whenever it likes;
  // the system session commits at once.
  if (!inTransaction || FDiskDatabase->MultiUser || SessionID == SystemSessionID ||
      (FCountersPending != InvalidSessionID && FCountersPending != SessionID)) {
    WriteCounters(SessionID);
    return;
  }
  FCountersPending = SessionID;
  NoteCountersCurrent(SessionID);
}

void TABSDiskTableData::WriteMetadata(Cardinal SessionID) {
  TABSMemoryStream stream;
  GetFieldManager().FieldDefs.SaveToStream(stream);
  GetIndexManager().IndexDefs.SaveToStream(stream);
  GetConstraintManager().ConstraintDefs.SaveToStream(stream);
  GetDiskRecordManager().SavePageIndexState(stream);
  FBlobManager->SaveToStream(stream);
  FMetadataFile->WriteFile(SessionID, stream.GetMemory(), 1, 1, static_cast<Cardinal>(stream.GetSize()));
}

void TABSDiskTableData::ReadMetadata(Cardinal SessionID, std::vector<Byte>& Bytes, bool Known) {
  if (!Known) Bytes = FMetadataFile->ReadAll(SessionID);
  const std::vector<Byte>& data = Bytes;
  TABSMemoryStream stream;
  if (!data.empty()) stream.Write(data.data(), static_cast<Integer>(data.size()));
  stream.Seek(Int64{0}, soBeginning);
  TABSFieldDefs fields;
  fields.LoadFromStream(stream);
  TABSIndexDefs indexes;
  indexes.LoadFromStream(stream);
  // The stored definitions keep their object IDs and storage.
  if (!FieldManager) FieldManager = std::make_unique<TABSBaseFieldManager>(this);
  FieldManager->SetFieldDefs(fields);
  if (!FTemporaryPageManager) FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(false);
  if (!IndexManager) IndexManager = std::make_unique<TABSBaseIndexManager>(this, FTemporaryPageManager.get());
  IndexManager->PageManager = PageManager;
  IndexManager->SetIndexDefs(indexes);
  if (!ConstraintManager) ConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
  ConstraintManager->ConstraintDefs.LoadFromStream(stream);
  InitRecordManager();
  GetDiskRecordManager().LoadPageIndexState(stream);
  InitBlobManager();
  // Metadata written before BLOBs were stored ends here: no BLOB page index.
  if (stream.GetPosition() < stream.GetSize()) FBlobManager->LoadFromStream(stream);
}

void TABSDiskTableData::InitBlobManager() {
  FBlobManager = std::make_unique<TABSDiskBlobManager>(
      *PageManager, GetFieldManager().FieldDefs, [this](Cardinal SessionID, const std::function<void(Byte*)>& Visit) {
        std::vector<Byte> record(static_cast<size_t>(std::max(1, GetFieldManager().FieldDefs.GetRecordBufferSize())));
        TABSDiskNavigation navigation;
        navigation.First = true;
        navigation.RecordId.PageNo = -1;
        navigation.Buffer = record.data();
        for (GetDiskRecordManager().GetRecord(SessionID, navigation); navigation.Result == 0;
             GetDiskRecordManager().GetRecord(SessionID, navigation))
          Visit(record.data());
      });
}

void TABSDiskTableData::WriteCounters(Cardinal SessionID) {
  const TABSBaseFieldManager& fm = GetFieldManager();
  FCountersBuffer.resize(static_cast<size_t>(std::max(1, fm.GetAutoincCountersSize())));
  Integer pos = 0;
  fm.SaveAutoincCounters(FCountersBuffer.data(), pos);
  // Only what was written now is stored, whatever the stream held before.
  FCountersStream.Seek(Int64{0}, soBeginning);
  FCountersStream.Write(FCountersBuffer.data(), pos);
  GetDiskRecordManager().SaveCounters(FCountersStream);
  const Int64 size = FCountersStream.Seek(Int64{0}, soCurrent);
  FCountersFile->WriteFile(SessionID, FCountersStream.GetMemory(), 0, 0, static_cast<Cardinal>(size));
  NoteCountersCurrent(SessionID);
}

void TABSDiskTableData::NoteCountersCurrent(Cardinal SessionID) {
  FCountersSession = SessionID;
  FCountersGeneration = PageManager->GetGeneration();
}

bool TABSDiskTableData::CountersCurrentFor(Cardinal SessionID) const {
  return !FDiskDatabase->MultiUser && FCountersSession == SessionID &&
         FCountersGeneration == PageManager->GetGeneration();
}

void TABSDiskTableData::ReadCounters(Cardinal SessionID, bool Discard) {
  if (!FCountersFile) throw EABSException(20176, "Pointer is nil");
  // Counters kept in memory for a transaction are the latest its session
  // can see; they go to its pages before another session's view is read
  // over them.
  if (FCountersPending != InvalidSessionID) {
    if (FCountersPending == SessionID) {
      if (!Discard) return;
      DropPendingCounters(SessionID);
    } else {
      WritePendingCounters(FCountersPending);
    }
  }
  if (!Discard && CountersCurrentFor(SessionID)) return;
  FCountersSession = InvalidSessionID;
  std::vector<Byte> data = FCountersFile->ReadAll(SessionID);
  TABSBaseFieldManager& fm = GetFieldManager();
  std::vector<Int64> handedOut;
  if (!Discard)
    for (Integer i = 0; i < (fm.GetAutoincCountersSize() - 4) / 8; ++i) handedOut.push_back(fm.GetAutoincCounter(i));
  Integer pos = 0;
  fm.LoadAutoincCounters(data.data(), static_cast<Integer>(data.size()), pos);
  for (size_t i = 0; i < handedOut.size(); ++i)
    if (handedOut[i] > fm.GetAutoincCounter(static_cast<Integer>(i)))
      fm.RaiseAutoincCounter(nullptr, static_cast<Integer>(i), handedOut[i]);
  TABSMemoryStream stream;
  stream.Write(data.data() + pos, static_cast<Integer>(data.size()) - pos);
  stream.Seek(Int64{0}, soBeginning);
  GetDiskRecordManager().LoadCounters(stream);
  LastChangeCounter = GetDiskRecordManager().ChangeCounter;
  NoteCountersCurrent(SessionID);
}

void TABSDiskTableData::EnterSession(Cardinal SessionID) {
  if (!RecordManager) throw EABSException(20176, "Pointer is nil");
  GetDiskRecordManager().SessionID = SessionID;
  ReadCounters(SessionID);
}

void TABSDiskTableData::EnterSessionToChange(Cardinal SessionID) {
  EnterSession(SessionID);
  FCountersSession = InvalidSessionID;
}

void TABSDiskTableData::CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs,
                                    const TABSIndexDefs& IndexDefs, const TABSConstraintDefs& ConstraintDefs) {
  TABSTableLock lock(*this);
  if (FieldDefs.GetCount() == 0) throw EABSException(20128, "Error creating table - no fields were specified");
  TableName = Cursor->TableName;
  PageManager = FDiskDatabase->GetDiskPageManager();
  if (PageManager == nullptr) throw EABSException(20176, "Pointer is nil");
  TableObjectID = static_cast<Cardinal>(FDiskDatabase->GetNextObjectID());
  TTablesLock tables(*FDiskDatabase, true);
  try {
    FLockFile = std::make_unique<TABSTableLocksFile>(FDiskDatabase->GetDiskPageManager());
    const Cardinal lockStart = FLockFile->CreateFile(FDiskDatabase->MaxConnections);
    FMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(PageManager, MetadataPageType);
    FMetadataFile->CreateFile(SystemSessionID);
    FCountersFile = std::make_unique<TABSInternalDBTransactedAccessFile>(PageManager, CountersPageType);
    FCountersFile->CreateFile(SystemSessionID);
    InitFieldManager(FieldDefs);
    InitIndexManager(IndexDefs);
    InitConstraintManager(ConstraintDefs);
    InitRecordManager();
    InitBlobManager();
    GetDiskRecordManager().SessionID = SystemSessionID;
    GetDiskRecordManager().CreatePageIndex();
    if (GetFieldManager().HasBlobFields()) FBlobManager->CreateBlobPageIndex();
    WriteCounters(SystemSessionID);
    IndexManager->CreateAllIndexes(SystemSessionID);
    WriteMetadata(SystemSessionID);
    FDiskDatabase->AddTableToList(TableObjectID, TableName, lockStart,
                                  static_cast<Cardinal>(FCountersFile->GetStartPage()),
                                  static_cast<Cardinal>(FMetadataFile->GetStartPage()));
  } catch (...) {
    PageManager->Rollback(SystemSessionID);
    Unload();
    throw;
  }
  Unload();
  PageManager->Commit(SystemSessionID);
}

void TABSDiskTableData::Load() {
  PageManager = FDiskDatabase->GetDiskPageManager();
  if (PageManager == nullptr) throw EABSException(20176, "Pointer is nil");
  Cardinal objectId = 0, metadataStart = 0, countersStart = 0, lockStart = 0;
  FDiskDatabase->GetTableInfo(TableName, objectId, metadataStart, countersStart, lockStart);
  TableObjectID = objectId;
  try {
    TABSDiskPageManager& pm = *FDiskDatabase->GetDiskPageManager();
    // The state the table is read in: as this manager knows it when no other
    // program can write to the file, else the file's header now. Read
    // first: a change completing while the table is read makes it read
    // again at its next open, and its bytes are not kept.
    const bool soleWriter = !FDiskDatabase->MultiUser && !FDiskDatabase->ReadOnly;
    TABSFileState state;
    const bool stateKnown = pm.GetFileState(state, !soleWriter);
    if (FDiskDatabase->MultiUser) {
      TABSMainHeader header;
      std::memcpy(header.Bytes, state.Header, MainHeaderSize);
      FLoadedAtChange = stateKnown ? header.GetChangeCounter() : pm.ReadChangeCounter();
    }
    // The lock file is read when a lock is first asked for: a table of a
    // file that only this program uses never asks.
    FLockFile.reset();
    FLockFileStart = lockStart;
    FMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(PageManager, MetadataPageType);
    FMetadataFile->Open(static_cast<Integer>(metadataStart));
    FCountersFile = std::make_unique<TABSInternalDBTransactedAccessFile>(PageManager, CountersPageType);
    FCountersFile->Open(static_cast<Integer>(countersStart));
    const TABSStoredTableKey key{TableName, objectId, metadataStart};
    std::vector<Byte> metadata;
    const bool kept = stateKnown && TABSTableDefinitionsCache::Find(state, key, metadata);
    ReadMetadata(SystemSessionID, metadata, kept);
    TABSFileState after;
    if (!kept && stateKnown && pm.GetFileState(after, !soleWriter) && after == state)
      TABSTableDefinitionsCache::Store(state, key, metadata);
    // The counters change with every record: each session reads them.
    ReadCounters(SystemSessionID);
    // A BLOB table whose metadata predates stored BLOBs gets its index now.
    if (GetFieldManager().HasBlobFields() && FBlobManager->GetBlobPageIndex().GetRoot() < 0 &&
        !FDiskDatabase->ReadOnly) {
      FBlobManager->CreateBlobPageIndex();
      WriteMetadata(SystemSessionID);
      PageManager->Commit(SystemSessionID);
    }
  } catch (...) {
    Unload();
    throw;
  }
}

void TABSDiskTableData::Unload() {
  // Counters kept in memory go to the transaction's pages with the table.
  if (FCountersPending != InvalidSessionID) {
    try {
      WritePendingCounters(FCountersPending);
    } catch (...) {
      FCountersPending = InvalidSessionID;
    }
  }
  // Indexes hold pages of the page managers: they go first.
  IndexManager.reset();
  // Values still cached belong to edits nobody finished; they go with the
  // table (closing a table must not fail over them).
  FBlobManager.reset();
  ConstraintManager.reset();
  RecordManager.reset();
  FieldManager.reset();
  FTemporaryPageManager.reset();
  FLockFile.reset();
  FMetadataFile.reset();
  FCountersFile.reset();
}

void TABSDiskTableData::UnloadIfFileChanged() {
  if (IsLoaded() && Cursors.empty() && FDiskDatabase->MultiUser &&
      FDiskDatabase->GetDiskPageManager()->ReadChangeCounter() != FLoadedAtChange)
    Unload();
}

void TABSDiskTableData::ConnectCursor(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  // The request is this connection's alone, whatever comes of it.
  const bool exclusive = ExclusiveRequest;
  ExclusiveRequest = false;
  // The tables lock keeps other programs' catalogue changes away while the
  // table's definitions and lock bytes are read. A single-user database
  // keeps a loaded table loaded and takes no lock bytes: opening it again
  // reads nothing from the file, so there is nothing to guard; and while
  // it holds every session slot no other program is connected to change
  // the catalogue at all.
  const bool reads = FDiskDatabase->MultiUser || (!IsLoaded() && !FDiskDatabase->AllSlotsHeld);
  TTablesLock tables(*FDiskDatabase, reads && !InCatalogueOperation);
  UnloadIfFileChanged();
  if (exclusive && !Cursors.empty() && !OpenedExclusive)
    throw EABSException(20242,
                        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
                        {TableName});
  const bool first = !IsLoaded();
  if (first) {
    TableName = Cursor->TableName;
    Load();
  }
  const Byte type = exclusive ? ltExclusive : ltShared;
  bool locked = false;
  try {
    locked = LockTable(CursorSlot(Cursor), type, 50, 100);
  } catch (...) {
    if (first) Unload();
    throw;
  }
  if (!locked) {
    if (first) Unload();
    if (exclusive)
      throw EABSException(20208,
                          "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                          {TableName});
    throw EABSException(20209, "Cannot open table '%s'. Table is locked", {TableName});
  }
  FLockHolders.emplace_back(Cursor, type);
  if (exclusive) OpenedExclusive = true;
  TABSTableData::ConnectCursor(Cursor);
}

void TABSDiskTableData::DisconnectCursor(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (RecordManager) GetDiskRecordManager().ReleasePinnedPage();
  TABSTableData::DisconnectCursor(Cursor);
  auto held = std::find_if(FLockHolders.begin(), FLockHolders.end(),
                           [&](const std::pair<TABSCursor*, Byte>& h) { return h.first == Cursor; });
  if (held != FLockHolders.end()) {
    // Each cursor gives back the lock it took: a shared cursor beside an
    // exclusive one must not leave the exclusive lock behind.
    const Byte type = held->second;
    FLockHolders.erase(held);
    OpenedExclusive = std::any_of(FLockHolders.begin(), FLockHolders.end(),
                                  [](const std::pair<TABSCursor*, Byte>& h) { return h.second == ltExclusive; });
    UnlockTable(CursorSlot(Cursor), type);
  }
  if (Cursors.empty()) {
    OpenedExclusive = false;
    // The table stays loaded for the next cursor, which then reads no
    // metadata again: on a shared file only while the file's change
    // counter says that nobody changed it since (UnloadIfFileChanged).
  }
}

TABSTableLocksFile& TABSDiskTableData::GetLockFile() const {
  if (!FLockFile) {
    if (!IsLoaded()) throw EABSException(20176, "Pointer is nil");
    auto file = std::make_unique<TABSTableLocksFile>(FDiskDatabase->GetDiskPageManager());
    file->Open(static_cast<Integer>(FLockFileStart));
    FLockFile = std::move(file);
  }
  return *FLockFile;
}

bool TABSDiskTableData::LockTable(Integer Slot, Byte LockType, Integer Tries, Integer DelayMs) {
  TABSTableLock lock(*this);
  if (!FDiskDatabase->MultiUser) return true;
  return FDiskDatabase->GetLockManager()->SetTableLock(Slot, LockType, GetLockFile(), Tries, DelayMs);
}

bool TABSDiskTableData::UnlockTable(Integer Slot, Byte LockType) {
  TABSTableLock lock(*this);
  if (!FDiskDatabase->MultiUser) return true;
  return FDiskDatabase->GetLockManager()->UnlockTable(Slot, LockType, GetLockFile(), false, true);
}

bool TABSDiskTableData::LockRecord(Integer Slot, const TABSRecordID& RecordId, Integer Tries, Integer DelayMs) {
  TABSTableLock lock(*this);
  if (!FDiskDatabase->MultiUser) return true;
  return FDiskDatabase->GetLockManager()->LockRecord(Slot, GetLockFile(), RecordId, Tries, DelayMs);
}

bool TABSDiskTableData::UnlockRecord(Integer Slot, const TABSRecordID& RecordId) {
  TABSTableLock lock(*this);
  if (!FDiskDatabase->MultiUser) return true;
  return FDiskDatabase->GetLockManager()->UnlockRecord(Slot, GetLockFile(), RecordId);
}

void TABSDiskTableData::DeleteTable(TABSCursor* Cursor, bool Force) {
  // The database's lock, not the table's: this object is freed at the end.
  TABSDatabaseLock lock(GetDatabase());
  // The pages go at once, under the system session. Changes the cursor's
  // session has not committed may hold copies of them (sessions of one
  // program share it when they do not share the file with others): written
  // at its commit, those copies would land on the pages of the next table
  // made.
  TABSDiskPageManager* pages = FDiskDatabase->GetDiskPageManager();
  if (pages != nullptr && pages->HasChanges(CursorSessionID(Cursor)))
    throw EABSException(20183, "Cannot perform '%s' operation on a database in transaction",
                        {AnsiString("DeleteTable")});
  {
    TTablesLock tables(*FDiskDatabase, true);
    InCatalogueOperation = true;
    try {
      TABSTableData::DeleteTable(Cursor, Force);
      UnloadIfFileChanged();
      const bool loaded = IsLoaded();
      if (!loaded) Load();
      const Integer slot = CursorSlot(Cursor);
      if (!LockTable(slot, ltExclusive, 50, 100)) {
        if (!loaded) Unload();
        throw EABSException(20208,
                            "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                            {TableName});
      }
      try {
        // The table's pages go under the system session, with its files,
        // in the commit that takes the table off the list; its records are
        // walked as committed (their BLOBs go too).
        EnterSessionToChange(SystemSessionID);
        TABSIndexDefs& defs = GetIndexManager().IndexDefs;
        std::vector<Integer> ids;
        for (Integer i = 0; i < defs.GetCount(); ++i)
          if (!defs.GetItem(i)->Temporary) ids.push_back(defs.GetItem(i)->ObjectID);
        for (Integer id : ids) GetIndexManager().DeleteIndex(SystemSessionID, id);
        FBlobManager->DropBlobs(SystemSessionID);
        GetDiskRecordManager().Drop(SystemSessionID);
        UnlockTable(slot, ltExclusive);
        FMetadataFile->DeleteFile(SystemSessionID);
        FCountersFile->DeleteFile(SystemSessionID);
        GetLockFile().DeleteFile();
        FDiskDatabase->DeleteTableFromList(TableName);
      } catch (...) {
        // Half a deletion must not reach the file with a later commit of
        // the system session, and the table must not stay locked: it is
        // whole and usable again.
        try {
          PageManager->Rollback(SystemSessionID);
          if (FLockFile && FLockFile->GetStartPage() >= 0) UnlockTable(slot, ltExclusive);
        } catch (...) {
        }
        if (Cursors.empty()) Unload();
        throw;
      }
    } catch (...) {
      InCatalogueOperation = false;
      throw;
    }
    InCatalogueOperation = false;
  }
  if (Force && !Cursors.empty()) return;
  Unload();
  GetDatabase().FreeTableData(this);
}

void TABSDiskTableData::EmptyTable(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  const Cardinal session = CursorSessionID(Cursor);
  EnterSessionToChange(session);
  TABSTableData::EmptyTable(Cursor);
  FBlobManager->EmptyBlobs(session);
  GetDiskRecordManager().Empty(session);
  WriteCounters(session);
  CommitIfNotInTransaction(Cursor);
}

void TABSDiskTableData::RenameTable(const AnsiString& NewName, bool Force) {
  TABSTableLock lock(*this);
  TTablesLock tables(*FDiskDatabase, true);
  const AnsiString oldName = TableName;
  TABSTableData::RenameTable(NewName, Force);
  try {
    FDiskDatabase->RenameTableInList(oldName, NewName);
  } catch (...) {
    TableName = oldName;
    throw;
  }
}

void TABSDiskTableData::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  TABSTableLock lock(*this);
  TABSTableData::RenameField(OldName, NewName);
  WriteMetadata(SystemSessionID);
  PageManager->Commit(SystemSessionID);
}

Integer TABSDiskTableData::CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  EnterSessionToChange(CursorSessionID(Cursor));
  const Integer id = TABSTableData::CreateIndex(IndexDef, Cursor);
  WriteMetadata(CursorSessionID(Cursor));
  CommitIfNotInTransaction(Cursor);
  return id;
}

void TABSDiskTableData::DeleteIndex(Integer IndexID, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  EnterSessionToChange(CursorSessionID(Cursor));
  const TABSIndexDef* def = GetIndexManager().IndexDefByID(IndexID);
  const bool stored = def != nullptr && !def->Temporary;
  TABSTableData::DeleteIndex(IndexID, Cursor);
  if (stored) WriteMetadata(CursorSessionID(Cursor));
  CommitIfNotInTransaction(Cursor);
}

AnsiString TABSDiskTableData::GetIndexNameForFields(TABSCursor* Cursor, const TStrings& Fields,
                                                    const TStrings& Directions, const TStrings& CaseFlags) {
  TABSTableLock lock(*this);
  EnterSession(CursorSessionID(Cursor));
  return TABSTableData::GetIndexNameForFields(Cursor, Fields, Directions, CaseFlags);
}

Int64 TABSDiskTableData::GetMaxRecordNo() {
  TABSTableLock lock(*this);
  TABSDiskRecordManager& rm = GetDiskRecordManager();
  return (Int64{rm.GetLastPageNo(rm.SessionID)} + 1) * rm.GetRecordsPerPage();
}

Int64 TABSDiskTableData::RecordIDToRecordNo(const TABSRecordID& ID) {
  return Int64{ID.PageNo} * GetDiskRecordManager().GetRecordsPerPage() + ID.SlotNo;
}

TABSRecordID TABSDiskTableData::RecordNoToRecordID(Int64 RecNo) {
  const Integer perPage = GetDiskRecordManager().GetRecordsPerPage();
  TABSRecordID id;
  id.PageNo = static_cast<Integer>(RecNo / perPage);
  id.SlotNo = static_cast<Word>(RecNo % perPage);
  return id;
}

bool TABSDiskTableData::BeginRead(TABSCursor* Cursor) {
  if (FDiskDatabase->MultiUser && !LockTable(CursorSlot(Cursor), ltRead, 2250, 40)) return false;
  try {
    // Under the lock: no commit of another program is half-way through
    // the counters.
    EnterSession(CursorSessionID(Cursor));
  } catch (...) {
    EndRead(Cursor);
    throw;
  }
  return true;
}

void TABSDiskTableData::EndRead(TABSCursor* Cursor) {
  if (FDiskDatabase->MultiUser) UnlockTable(CursorSlot(Cursor), ltRead);
}

#define DISK_READ(Code, Expr)                                                  \
  TABSTableLock lock(*this);                                                           \
  if (!BeginRead(Cursor)) throw EABSException(Code, "Table is locked");        \
  try {                                                                        \
    auto result = Expr;                                                        \
    EndRead(Cursor);                                                           \
    return result;                                                             \
  } catch (...) {                                                              \
    EndRead(Cursor);                                                           \
    throw;                                                                     \
  }

#define DISK_READ_VOID(Code, Statement)                                        \
  TABSTableLock lock(*this);                                                           \
  if (!BeginRead(Cursor)) throw EABSException(Code, "Table is locked");        \
  try {                                                                        \
    Statement;                                                                 \
  } catch (...) {                                                              \
    EndRead(Cursor);                                                           \
    throw;                                                                     \
  }                                                                            \
  EndRead(Cursor);

Integer TABSDiskTableData::GetRecord(TABSCursor* Cursor, Integer Mode) {
  TABSTableLock lock(*this);
  if (!BeginRead(Cursor)) return 3;
  try {
    // BeginRead made the counters current for the cursor's session, under
    // the read lock: the record count is theirs, not read again.
    const Integer result = ReadStep(Cursor, Mode, GetDiskRecordManager().RecordCount);
    EndRead(Cursor);
    return result;
  } catch (...) {
    EndRead(Cursor);
    throw;
  }
}

bool TABSDiskTableData::LocateRecord(TABSCursor* Cursor, TABSScanSearchConditionArray* Conditions) {
  DISK_READ(20214, TABSTableData::LocateRecord(Cursor, Conditions))
}

bool TABSDiskTableData::FindKey(TABSCursor* Cursor, Byte Operator) {
  DISK_READ(20215, TABSTableData::FindKey(Cursor, Operator))
}

Integer TABSDiskTableData::FindByUniqueKey(TABSCursor* Cursor, Integer FieldNo, Int64 Key) {
  DISK_READ(20215, TABSTableData::FindByUniqueKey(Cursor, FieldNo, Key))
}

void TABSDiskTableData::SetRecNo(TABSCursor* Cursor, Int64 RecNo) {
  DISK_READ_VOID(20216, TABSTableData::SetRecNo(Cursor, RecNo))
}

Int64 TABSDiskTableData::GetRecNo(TABSCursor* Cursor) { DISK_READ(20217, TABSTableData::GetRecNo(Cursor)) }

void TABSDiskTableData::SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) {
  DISK_READ_VOID(20219, GetDiskRecordManager().SetRecNo(CursorSessionID(Cursor), Cursor->CurrentRecordID, RecNo))
}

Int64 TABSDiskTableData::GetPhysicalRecNo(TABSCursor* Cursor) {
  DISK_READ(20220, GetDiskRecordManager().GetRecNo(CursorSessionID(Cursor), Cursor->CurrentRecordID))
}

Int64 TABSDiskTableData::GetRecordCount() {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(20176, "Pointer is nil");
  // Without a cursor, the session the record manager last worked for;
  // work of the system session takes no table lock.
  const Cardinal session = GetDiskRecordManager().SessionID;
  const bool locked = FDiskDatabase->MultiUser && session < static_cast<Cardinal>(FDiskDatabase->MaxConnections);
  const Integer slot = static_cast<Integer>(session);
  if (locked && !LockTable(slot, ltRead, 2250, 40)) throw EABSException(20218, "Table is locked");
  try {
    ReadCounters(session);
  } catch (...) {
    if (locked) UnlockTable(slot, ltRead);
    throw;
  }
  if (locked) UnlockTable(slot, ltRead);
  return GetDiskRecordManager().RecordCount;
}

Int64 TABSDiskTableData::GetLastAutoincValue(Integer FieldNo, TABSBaseSession* Session) {
  TABSTableLock lock(*this);
  return GetFieldManager().GetLastSequenceValue(Session, FieldNo);
}

void TABSDiskTableData::RefreshTableHeader() {
  TABSTableLock lock(*this);
  if (IsLoaded()) ReadCounters(GetDiskRecordManager().SessionID);
}

bool TABSDiskTableData::InsertRecord(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (Cursor->CurrentRecord == nullptr) throw EABSException(20176, "Pointer is nil");
  const Cardinal session = CursorSessionID(Cursor);
  EnterSessionToChange(session);
  TABSRecordID id;
  FBlobManager->FlushRecordBlobs(session, Cursor->CurrentRecord);
  GetDiskRecordManager().InsertRecord(session, Cursor->CurrentRecord, id);
  Cursor->CurrentRecordID = id;
  Cursor->Bof = Cursor->Eof = 0;
  GetIndexManager().InsertRecordKeys(session, Cursor->CurrentRecord, id);
  UpdateCursorBitmap(Cursor, id);
  CountersChanged(Cursor, session);
  CommitIfNotInTransaction(Cursor);
  return true;
}

bool TABSDiskTableData::DeleteRecord(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  const Cardinal session = CursorSessionID(Cursor);
  EnterSessionToChange(session);
  const TABSRecordID id = Cursor->CurrentRecordID;
  std::vector<Byte> old(static_cast<size_t>(std::max(1, GetFieldManager().FieldDefs.GetRecordBufferSize())));
  if (!ReadRecord(id, old.data())) return false;
  // The stored record names the pages that go; the cursor's copy may be
  // older.
  if (Cursor->CurrentRecord != nullptr) CancelBlobChanges(Cursor->CurrentRecord);
  FBlobManager->FreeRecordBlobs(session, old.data());
  GetIndexManager().DeleteRecordKeys(session, old.data(), id);
  if (!GetDiskRecordManager().DeleteRecord(session, id)) return false;
  UpdateCursorBitmap(Cursor, id);
  CountersChanged(Cursor, session);
  CommitIfNotInTransaction(Cursor);
  return true;
}

bool TABSDiskTableData::UpdateRecord(TABSCursor* Cursor, const Byte* Stored) {
  TABSTableLock lock(*this);
  const Cardinal session = CursorSessionID(Cursor);
  EnterSessionToChange(session);
  const TABSRecordID id = Cursor->CurrentRecordID;
  std::vector<Byte> read;
  Stored = StoredOrRead(id, Stored, read);
  if (Stored == nullptr) return false;
  FBlobManager->ReplaceRecordBlobs(session, Stored, Cursor->CurrentRecord);
  if (!GetDiskRecordManager().UpdateRecord(session, Cursor->CurrentRecord, id)) return false;
  GetIndexManager().UpdateRecordKeys(session, Stored, Cursor->CurrentRecord, id);
  UpdateCursorBitmap(Cursor, id);
  CountersChanged(Cursor, session);
  CommitIfNotInTransaction(Cursor);
  return true;
}

void TABSDiskTableData::WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) {
  TABSTableLock lock(*this);
  if (Stream.Changed == 0) return;
  if (!FBlobManager || Cursor->CurrentRecord == nullptr) throw EABSException(20176, "Pointer is nil");
  TABSCompressedBLOBStream& compressed = Stream.GetCompressedStream();
  const TABSBLOBDescriptor& descriptor = compressed.GetDescriptor();
  FBlobManager->WriteBlobData(Cursor->CurrentRecord, FieldNo, descriptor.NumBlocks, descriptor.UncompressedSize,
                              Stream.GetSize(), compressed.GetUnderlyingStream());
}

bool TABSDiskTableData::WriteBlobBytes(TABSCursor* Cursor, Integer FieldNo, const void* Data, Integer Size) {
  TABSTableLock lock(*this);
  if (!FBlobManager || Cursor->CurrentRecord == nullptr) throw EABSException(20176, "Pointer is nil");
  // What a stream of the value would leave: a field already holding a
  // value goes through the stream, which reads the old one first.
  if (Size <= 0 || NewBlobDescriptor(FieldNo, 20149).CompressionAlgorithm != 0 ||
      !IsRecordFieldNull(Cursor->CurrentRecord, FieldNo))
    return false;
  FBlobManager->WriteBlobBytes(Cursor->CurrentRecord, FieldNo, Data, Size);
  return true;
}

void TABSDiskTableData::FreeBlobData(Byte* Record, Integer FieldNo) {
  TABSTableLock lock(*this);
  if (FBlobManager) FBlobManager->FreeBlobData(Record, FieldNo, 0);
}

void TABSDiskTableData::CancelBlobChanges(Byte* Record) {
  TABSTableLock lock(*this);
  if (!FBlobManager || !GetFieldManager().HasBlobFields()) return;
  const TABSFieldDefs& defs = GetFieldManager().FieldDefs;
  for (Integer i = 0; i < defs.GetCount(); ++i)
    if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) FBlobManager->FreeBlobData(Record, i, 1);
}

bool TABSDiskTableData::ReadBlobBytes(TABSCursor* Cursor, Integer FieldNo, std::string& Bytes) {
  TABSTableLock lock(*this);
  if (!FBlobManager) throw EABSException(20176, "Pointer is nil");
  Bytes.clear();
  Byte* record = Cursor->CurrentRecord;
  if (record == nullptr || IsRecordFieldNull(record, FieldNo)) return true;
  // A value stored as it stands is its bytes; a compressed one needs its
  // stream.
  if (NewBlobDescriptor(FieldNo, 20149).CompressionAlgorithm != 0) return false;
  try {
    FBlobManager->ReadBlobBytes(CursorSessionID(Cursor), record, FieldNo, Bytes);
  } catch (...) {
    FBlobManager->FreeBlobData(record, FieldNo, 1);
    throw;
  }
  // As a stream read leaves it: no copy kept in the cache.
  FBlobManager->FreeBlobData(record, FieldNo, 0);
  return true;
}

std::unique_ptr<TABSCursorBLOBStream> TABSDiskTableData::OpenBlobStream(TABSCursor* Cursor, Integer FieldNo,
                                                                        Byte Mode) {
  TABSTableLock lock(*this);
  if (!FBlobManager) throw EABSException(20176, "Pointer is nil");
  TABSBLOBDescriptor descriptor = NewBlobDescriptor(FieldNo, 20149);
  auto under = std::make_unique<TABSTemporaryStream>(Flag != 0);
  std::unique_ptr<TABSCompressedBLOBStream> compressed;
  Byte* record = Cursor->CurrentRecord;
  if (Mode != 0 && record != nullptr && !IsRecordFieldNull(record, FieldNo)) {
    try {
      FBlobManager->ReadBlobField(CursorSessionID(Cursor), record, FieldNo, descriptor.NumBlocks,
                                  descriptor.UncompressedSize, *under);
      under->Seek(Int64{0}, soBeginning);
      if (descriptor.UncompressedSize < 0) throw EABSException(20248, "Invalid blob field size");
      compressed = std::make_unique<TABSCompressedBLOBStream>(*under, descriptor, false, 0);
    } catch (...) {
      FBlobManager->FreeBlobData(record, FieldNo, 1);
      throw;
    }
    // The value now lives in the stream: a copy kept in the cache would
    // wait for a release that a cursor leaving the record may never send.
    FBlobManager->FreeBlobData(record, FieldNo, 0);
  } else {
    compressed = std::make_unique<TABSCompressedBLOBStream>(*under, descriptor, true, 0);
  }
  return std::make_unique<TABSCursorBLOBStream>(std::move(under), std::move(compressed), Cursor, Mode, FieldNo);
}
