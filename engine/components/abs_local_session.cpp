/*
 * Ties sessions to the database objects they work on and keeps the process-wide registry that
 * gives one disk file one object. A connect looks the object up by name or by the file's device
 * and inode, lends its settings to an idle one, attaches the session and copies the object's real
 * settings back. A disconnect undoes this in reverse and drops a disk object that no session
 * holds. The registry owns the disk objects and hands out plain pointers, so a session count above
 * zero is what keeps such a pointer from being released. The last part tracks the global component
 * manager and the one in use now.
 */
#include "engine/components/abs_local_session.h"

#include "engine/components/abs_local_cursor.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "platform/rtl/text_case.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

// FBound stays true for good, so SetConnected neither looks up nor releases the object handed in
// here.
TABSLocalSession::TABSLocalSession(TABSDatabaseData* Database) : FDatabase(Database), FBound(true) {
  if (FDatabase == nullptr) throw EABSException(abs_error::kSessionWithoutDatabase, "Pointer is nil");
}

TABSLocalSession::~TABSLocalSession() {
  // Disconnecting may roll back and throw, and an exception leaving a destructor would end the
  // program.
  try {
    SetConnected(false);
  } catch (...) {
  }
}

// The leading :: is needed: a plain GetDatabaseData would find the member without parameters
// instead of the registry function.
TABSDatabaseData* TABSLocalSession::FindOrOpenDatabase() { return ::GetDatabaseData(*this); }

namespace {
// Folds three conditions into one pointer: a disk database, open, with a free-space manager.
// Callers then test for null only.
TABSDiskDatabaseData* OpenDiskDatabase(TABSDatabaseData* Data) {
  auto* disk = dynamic_cast<TABSDiskDatabaseData*>(Data);
  return disk != nullptr && disk->IsOpen() && disk->GetDiskPageManager()->GetFreeSpaceManager() != nullptr ? disk
                                                                                                          : nullptr;
}
}  // namespace

bool TABSLocalSession::GetFreeSpaceFlag() {
  // FConnected is tested as well because a bound session has its object before it connects.
  TABSDiskDatabaseData* disk = FConnected ? OpenDiskDatabase(FDatabase) : nullptr;
  return disk != nullptr && disk->GetDiskPageManager()->GetFreeSpaceManager()->FreeSpaceFlag != 0;
}

void TABSLocalSession::SetFreeSpaceFlag(bool Value) {
  if (TABSDiskDatabaseData* disk = FConnected ? OpenDiskDatabase(FDatabase) : nullptr)
    disk->GetDiskPageManager()->GetFreeSpaceManager()->FreeSpaceFlag = Value ? 1 : 0;
}

// FConnected changes on the last line only, so a step that throws leaves the session in the state
// it reported before.
void TABSLocalSession::SetConnected(bool Value) {
  if (Value == FConnected) return;
  if (Value) {
    if (!FBound) FDatabase = FindOrOpenDatabase();
    auto* disk = dynamic_cast<TABSDiskDatabaseData*>(FDatabase);
    try {
      // Only the first session on an idle object sets how the file is opened; a later one must
      // take what is already in force. A bound session leaves its object's settings alone.
      if (disk != nullptr && !FBound && disk->GetSessionCount() == 0) {
        disk->Password = Password;
        disk->ExclusiveRequest = Exclusive;
        disk->MultiUserRequest = MultiUser;
      }
      if (disk != nullptr) disk->AskPageCacheSize(PageCacheSize);
      FDatabase->ConnectSession(this);
    } catch (...) {
      // The object may have been registered just for this attempt. Releasing it drops it if no
      // other session holds it, and the pointer is cleared because it may be gone.
      if (!FBound) {
        ReleaseDiskDatabaseData(FDatabase);
        FDatabase = nullptr;
      }
      throw;
    }
    if (disk != nullptr) {
      // Read-only can only be added here: a read-only session stays so on a writable database, and
      // a writable one becomes read-only when the database is. The other settings are simply
      // replaced by the database's own.
      ReadOnly = ReadOnly || disk->ReadOnly;
      MultiUser = disk->MultiUser;
      Password = disk->GetPassword();
      PageSize = disk->PageSize;
      PagesPerExtent = disk->PagesPerExtent;
      MaxConnections = disk->MaxConnections;
    }
  } else {
    // The order matters: the rollback needs the session still attached, and
    // ReleaseDiskDatabaseData drops the object only once DisconnectSession has lowered its session
    // count.
    if (InTransaction) Rollback();
    TABSLocalCursor::CloseParked(this);
    FDatabase->DisconnectSession(this);
    if (!FBound) {
      ReleaseDiskDatabaseData(FDatabase);
      FDatabase = nullptr;
    }
  }
  FConnected = Value;
}

void TABSLocalSession::CreateDatabase() {
  if (FBound) {
    FDatabase->CreateDatabase();
    return;
  }
  // These two have no file to create; their objects are made on first use.
  if (IsMemoryDatabaseName(DatabaseName) || IsTemporaryDatabaseName(DatabaseName)) return;
  CreateDiskDatabaseFile(DatabaseFileName.empty() ? DatabaseName : DatabaseFileName, Password, PageSize,
                         PagesPerExtent, MaxConnections);
}

void TABSLocalSession::TruncateDatabaseFile() {
  // The cast gives null for an in-process database and for a session without an object, and the
  // call then does nothing.
  if (auto* disk = dynamic_cast<TABSDiskDatabaseData*>(FDatabase)) disk->TruncateFile();
}

void TABSLocalSession::ReadDatabase(const std::function<void(TABSDatabaseData&)>& Read) {
  if (FConnected) {
    Read(*FDatabase);
    return;
  }
  // Not connected: the database object is found (or made) as a connect
  // finds it, and held by a connection for the call only. A database file
  // lists its tables only while open, and an object no session holds may
  // be dropped from the registry at any time.
  SetConnected(true);
  // Both ways out disconnect again, so a Read that throws does not leave the session connected.
  try {
    Read(*FDatabase);
  } catch (...) {
    SetConnected(false);
    throw;
  }
  SetConnected(false);
}

void TABSLocalSession::GetTableNames(TStrings& List) {
  ReadDatabase([&](TABSDatabaseData& Data) { Data.GetTablesList(List); });
}

bool TABSLocalSession::TableExists(const AnsiString& TableName) {
  bool exists = false;
  ReadDatabase([&](TABSDatabaseData& Data) { exists = Data.TableExists(TableName); });
  return exists;
}

void TABSLocalSession::StartTransaction() {
  // Nested transactions are not supported: a second start is a misuse that
  // would otherwise silently merge two units of work.
  if (InTransaction) throw EABSException(abs_error::kTransactionAlreadyActive, "Transaction is already active");
  // One session ID has one transaction: two would commit and roll back
  // each other's changes.
  FAloneSince = 0;
  // The count is read before asking about other transactions. If it is 5 here and a session
  // connects during the question, making it 6, the stored 5 no longer matches and
  // CheckSharedTransaction asks again rather than take its shortcut.
  const std::uint64_t connects = FConnected ? FDatabase->ConnectCount() : 0;
  if (FConnected && FDatabase->SharedTransaction(*this) != nullptr)
    throw EABSException(abs_error::kDatabaseAlreadyInTransaction, "Database already in transaction");
  FAloneSince = connects;
  InTransaction = 1;
}

// InTransaction is cleared only after the database has committed, so a commit that throws leaves
// the transaction open for a Rollback.
void TABSLocalSession::Commit(bool FlushBuffers) {
  if (!InTransaction) throw EABSException(20229, "Database is not in transaction. Cannot perform operation");
  TABSLocalCursor::CloseParked(this);
  FDatabase->Commit(SessionID, FlushBuffers);
  InTransaction = 0;
}

// Also called by SetConnected for a transaction still open at disconnect. As in Commit, the flag
// falls only once the database has done its part.
void TABSLocalSession::Rollback() {
  if (!InTransaction) throw EABSException(20229, "Database is not in transaction. Cannot perform operation");
  TABSLocalCursor::CloseParked(this);
  FDatabase->Rollback(SessionID);
  InTransaction = 0;
}

// Needs a database object, which an unbound session has only while it is connected.
void TABSLocalSession::FlushDatabase() { FDatabase->FlushFile(); }

namespace {
[[noreturn]] void RaiseInTransaction(Integer Code, const char* Operation) {
  throw EABSException(Code, "Cannot perform '%s' operation on a database in transaction", {AnsiString(Operation)});
}
}  // namespace

void TABSLocalSession::CheckSharedTransaction(Integer Code, const char* Operation) const {
  if (!FConnected) return;
  // Another session starting a transaction under this ID while this one's
  // runs is refused; only one that connects meanwhile can bring one.
  if (InTransaction != 0 && FAloneSince != 0 && FAloneSince == FDatabase->ConnectCount()) return;
  // Another transaction under the same ID that has changed nothing yet is no obstacle.
  if (FDatabase->SharedTransactionHoldsChanges(*this)) RaiseInTransaction(Code, Operation);
}

// The session's own transaction is refused even if it has changed nothing. The check for other
// sessions' transactions applies to local sessions only.
void CheckNotInTransaction(const TABSBaseSession& Session, Integer Code, const char* Operation) {
  if (Session.InTransaction) RaiseInTransaction(Code, Operation);
  if (const auto* local = dynamic_cast<const TABSLocalSession*>(&Session)) local->CheckSharedTransaction(Code, Operation);
}

TABSDatabaseData* GetMemoryDatabaseData() {
  // Lives for the whole process: tables of it may be in use until exit.
  static TABSMemoryDatabaseData* const Memory = new TABSMemoryDatabaseData();
  return Memory;
}

TABSDatabaseData* GetTemporaryDatabaseData() {
  // Initialising a local static is thread-safe, so simultaneous first calls get the same object.
  // It is never deleted, so it outlasts static destructors at exit.
  static TABSTemporaryDatabaseData* const Temporary = new TABSTemporaryDatabaseData();
  return Temporary;
}

// The whole name must match, so an empty name is not "MEMORY" here; GetDatabaseDataByName tests
// for that itself.
bool IsMemoryDatabaseName(const AnsiString& Name) { return AnsiUpperCase(Name) == "MEMORY"; }
bool IsTemporaryDatabaseName(const AnsiString& Name) { return AnsiUpperCase(Name) == "TEMP"; }

namespace {
// Lock guards Objects, which owns the database objects. The mutex is not recursive, so a function
// holding it must not call another that takes it.
struct TDiskRegistry {
  std::mutex Lock;
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<TABSDiskDatabaseData>> Objects;
};

TDiskRegistry& DiskRegistry() {
  // Lives for the whole process, like the "MEMORY" object.
  static TDiskRegistry* const Registry = new TDiskRegistry();
  return *Registry;
}
}  // namespace

TABSDatabaseData* GetDiskDatabaseData(const AnsiString& FileName, bool Create) {
  TDiskRegistry& r = DiskRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  struct stat st{};
  // Any failure of stat counts as a missing file, not just an absent name.
  if (::stat(FileName.c_str(), &st) != 0) {
    if (!Create) throw EABSException(abs_error::kDatabaseFileNotFound, "Database file '%s' not found", {FileName});
    // This object only writes the file. The registered one is made further down, once the file has
    // an inode to be keyed by.
    TABSDiskDatabaseData maker(FileName);
    maker.CreateDatabase();
    if (::stat(FileName.c_str(), &st) != 0)
      throw EABSException(abs_error::kCannotCreateDatabaseFile, "Cannot create database file '%s'", {FileName});
  }
  // For a file not seen before this inserts an empty slot, filled below.
  auto& slot = r.Objects[{st.st_dev, st.st_ino}];
  // An idle object whose file was renamed away names another file now.
  if (slot && slot->GetSessionCount() == 0) {
    // Say "a.abs" was renamed to "b.abs" and is now asked for as "b.abs": the inode finds the old
    // object, but its own name "a.abs" leads nowhere, so it is replaced by one named "b.abs". An
    // object with sessions is left alone, since they hold its pointer.
    struct stat own{};
    if (::stat(slot->FileName.c_str(), &own) != 0 || own.st_dev != st.st_dev || own.st_ino != st.st_ino) slot.reset();
  }
  if (!slot) slot = std::make_unique<TABSDiskDatabaseData>(FileName);
  return slot.get();
}

// Answers by registration, so an object without sessions counts too.
bool DiskDatabaseDataExists(const AnsiString& FileName) {
  TDiskRegistry& r = DiskRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  struct stat st{};
  if (::stat(FileName.c_str(), &st) != 0) return false;
  return r.Objects.count({st.st_dev, st.st_ino}) != 0;
}

void ReleaseDiskDatabaseData(TABSDatabaseData* Database) {
  if (Database == nullptr) return;
  TDiskRegistry& r = DiskRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // The search goes by pointer, as the file may have been renamed or deleted and stat would miss
  // it. The "MEMORY" and "TEMP" objects are not in the map, so for them nothing happens.
  for (auto it = r.Objects.begin(); it != r.Objects.end(); ++it) {
    if (it->second.get() != Database) continue;
    // Erasing invalidates the iterator, so the function returns without advancing it.
    if (Database->GetSessionCount() == 0) r.Objects.erase(it);
    return;
  }
}

void CreateDiskDatabaseFile(const AnsiString& FileName, const TABSPassword& Password, Integer PageSize,
                            Integer PagesPerExtent, Integer MaxConnections) {
  TDiskRegistry& r = DiskRegistry();
  // Held until the file is written, so no session can register the file halfway through.
  std::lock_guard<std::mutex> guard(r.Lock);
  struct stat st{};
  if (::stat(FileName.c_str(), &st) == 0) {
    auto it = r.Objects.find({st.st_dev, st.st_ino});
    if (it != r.Objects.end()) {
      if (it->second->GetSessionCount() > 0)
        throw EABSException(20092, "Cannot create database. Database is already open");
      // An idle object would go on describing the file's former contents.
      r.Objects.erase(it);
    }
  }
  // Checked before the casts to Word below, where 65536 would wrap to 0.
  if (PageSize <= 0 || PageSize > 65535 || PagesPerExtent <= 0 || PagesPerExtent > 65535)
    throw EABSException(20237, "Invalid database format");
  TABSDiskDatabaseData maker(FileName);
  maker.Password = Password;
  maker.PageSize = static_cast<Word>(PageSize);
  maker.PagesPerExtent = static_cast<Word>(PagesPerExtent);
  maker.MaxConnections = MaxConnections;
  maker.CreateDatabase();
}

namespace {
// Gives the registry functions the same fallback as CreateDatabase: with no DatabaseFileName, a
// DatabaseName of "x.abs" is itself the path.
AnsiString SessionFileName(const TABSLocalSession& Session) {
  return Session.DatabaseFileName.empty() ? Session.DatabaseName : Session.DatabaseFileName;
}
}  // namespace

bool MatchesDatabase(const TABSLocalSession& Session, const TABSDatabaseData& Data) {
  if (IsMemoryDatabaseName(Session.DatabaseName)) return &Data == GetMemoryDatabaseData();
  if (IsTemporaryDatabaseName(Session.DatabaseName)) return &Data == GetTemporaryDatabaseData();
  const auto* disk = dynamic_cast<const TABSDiskDatabaseData*>(&Data);
  if (disk == nullptr) return false;
  struct stat a{}, b{};
  // Both files must exist, so a deleted file matches nothing, not even the object that was opened
  // on it.
  return ::stat(SessionFileName(Session).c_str(), &a) == 0 && ::stat(disk->FileName.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TABSDatabaseData* FindDatabaseData(const TABSLocalSession& Session) {
  if (IsMemoryDatabaseName(Session.DatabaseName)) return GetMemoryDatabaseData();
  if (IsTemporaryDatabaseName(Session.DatabaseName)) return GetTemporaryDatabaseData();
  TDiskRegistry& r = DiskRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  struct stat st{};
  if (::stat(SessionFileName(Session).c_str(), &st) != 0) return nullptr;
  const auto it = r.Objects.find({st.st_dev, st.st_ino});
  // An inode match is not enough: the object's own file name must still lead to the same file.
  // MatchesDatabase takes no registry lock, so calling it under the guard cannot deadlock.
  return it != r.Objects.end() && MatchesDatabase(Session, *it->second) ? it->second.get() : nullptr;
}

TABSDatabaseData* CreateDatabaseData(const TABSLocalSession& Session) {
  // The static cast holds because the registry contains disk objects only. Passing false makes a
  // missing file an error instead of creating it.
  auto* data = static_cast<TABSDiskDatabaseData*>(GetDiskDatabaseData(SessionFileName(Session), false));
  // Sessions already connected rely on the object's settings, so only an idle one takes this
  // session's.
  if (data->GetSessionCount() == 0) {
    data->ReadOnly = Session.ReadOnly;
    data->MaxConnections = Session.MaxConnections;
    data->Password = Session.Password;
    data->PageSize = static_cast<Word>(Session.PageSize);
    data->PagesPerExtent = static_cast<Word>(Session.PagesPerExtent);
  }
  return data;
}

TABSDatabaseData* GetDatabaseData(const TABSLocalSession& Session) {
  // For these two names FindDatabaseData has an object to return in every case, so the result is
  // not null.
  if (IsMemoryDatabaseName(Session.DatabaseName) || IsTemporaryDatabaseName(Session.DatabaseName))
    return FindDatabaseData(Session);
  // One look at the file finds the object that serves it, or makes one.
  return CreateDatabaseData(Session);
}

TABSDatabaseData* GetDatabaseDataByName(const AnsiString& DatabaseName) {
  if (DatabaseName.empty() || IsMemoryDatabaseName(DatabaseName)) return GetMemoryDatabaseData();
  if (IsTemporaryDatabaseName(DatabaseName)) return GetTemporaryDatabaseData();
  return GetDiskDatabaseData(DatabaseName, false);
}

namespace {
// gComponentManager owns the global manager; gCurrentComponentManager only borrows, and may point
// to the global one, a private one or nothing.
std::unique_ptr<TABSSessionComponentManager> gComponentManager;
TABSSessionComponentManager* gCurrentComponentManager = nullptr;
}  // namespace

TABSSessionComponentManager* GetSessionComponentManager() {
  if (!gComponentManager) throw EABSException(20007, "Database Engine is not initialized");
  return gComponentManager.get();
}

// A repeated call keeps the existing manager but makes it the current one again.
void InitSessionComponentManager() {
  if (!gComponentManager) gComponentManager = std::make_unique<TABSSessionComponentManager>();
  gCurrentComponentManager = gComponentManager.get();
}

void DoneSessionComponentManager() {
  gComponentManager.reset();
  // Cleared even when a private manager was current, so nothing is current until it is set again.
  gCurrentComponentManager = nullptr;
}

TABSSessionComponentManager* GetCurrentComponentManager() { return gCurrentComponentManager; }
void SetCurrentComponentManager(TABSSessionComponentManager* Value) { gCurrentComponentManager = Value; }

// The new manager does not become current by itself; that takes a call to
// SetCurrentComponentManager.
void CreatePrivateComponentManager(std::unique_ptr<TABSSessionComponentManager>& Ref) {
  Ref = std::make_unique<TABSSessionComponentManager>();
}

void FreePrivateComponentManager(std::unique_ptr<TABSSessionComponentManager>& Ref) {
  // Done before the reset, so the current pointer never refers to a destroyed manager. It falls
  // back to the global one, or to null if that is already gone.
  if (Ref && gCurrentComponentManager == Ref.get()) gCurrentComponentManager = gComponentManager.get();
  Ref.reset();
}
