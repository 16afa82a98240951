#pragma once
// TABSLocalSession: the in-process engine's session, one connection of a
// dataset session to one database object. The module keeps the process-wide
// "MEMORY" database object, which in-memory tables of every session share.
//
// Thread-safety: a session is used by one thread at a time; the database
// object serialises the work of all sessions on its own lock.

#include <functional>
#include <memory>

#include "engine/foundation/abs_session.h"
#include "engine/foundation/crypto/page_cipher.h"
#include "engine/storage/database_data.h"
#include "engine/storage/page_manager.h"

class TABSLocalSession : public TABSBaseSession {
 public:
  // A session that finds its database object when it connects, by
  // DatabaseName ("MEMORY", "TEMP") or DatabaseFileName.
  TABSLocalSession() = default;
  // A session bound to a database object already in hand; Database must
  // outlive the session.
  explicit TABSLocalSession(TABSDatabaseData* Database);
  ~TABSLocalSession() override;

  bool GetConnected() override { return FConnected; }
  void SetConnected(bool Value) override;
  // The flag the database file's free-space manager keeps for the database
  // component (False, and not kept, for the in-process databases).
  bool GetFreeSpaceFlag() override;
  void SetFreeSpaceFlag(bool Value) override;
  void CreateDatabase() override;
  // Both work on a session that is not connected too: it connects for the
  // call and disconnects again.
  void GetTableNames(TStrings& List) override;
  bool TableExists(const AnsiString& TableName) override;
  void StartTransaction() override;
  void Commit(bool FlushBuffers) override;
  void Rollback() override;
  void FlushDatabase() override;

  TABSDatabaseData* GetDatabaseData() const { return FDatabase; }
  // The password the database component fills before it connects; a disk
  // database's own record is copied back after connecting.
  TABSPassword* GetPasswordRecord() { return &Password; }
  // Sessions of one program on a file no other program shares work under
  // one session ID (see TABSDatabaseData::SharedTransaction). While another
  // session's transaction holds changes under it, work of this session
  // that would commit or roll back the ID, and so end that transaction's
  // changes with its own, is refused (Code, "Cannot perform '%s' operation
  // on a database in transaction").
  void CheckSharedTransaction(Integer Code, const char* Operation) const;
  // Cuts unused pages off the end of a disk database's file.
  void TruncateDatabaseFile();

  // The connection settings, read when the session connects.
  AnsiString DatabaseName;
  AnsiString DatabaseFileName;
  bool ReadOnly = false;
  bool Exclusive = false;
  Integer MaxConnections = 500;
  // Whether several processes may share the database (locks are taken).
  bool MultiUser = false;
  TABSPassword Password;
  Integer PageSize = 4096;
  Integer PagesPerExtent = 8;
  // How far, in kilobytes, the page cache of a database file may grow with
  // the file (see TABSDatabase::PageCacheSize).
  Integer PageCacheSize = DefaultPageCacheSize;

 private:
  TABSDatabaseData* FindOrOpenDatabase();
  // Runs Read on the database object, connected at least for the call.
  void ReadDatabase(const std::function<void(TABSDatabaseData&)>& Read);

  TABSDatabaseData* FDatabase = nullptr;
  bool FBound = false;
  bool FConnected = false;
  // The database's connect count when this session's transaction began
  // alone under its ID (0: not known to be alone): no other transaction can
  // share the ID while the count stays, so records go without asking.
  std::uint64_t FAloneSince = 0;
};

// The registry of database objects. Data serves Session when both name the
// "MEMORY" or the "TEMP" database (ignoring case), or when Data is the
// object of the file Session names (the same file, by device and inode).
bool MatchesDatabase(const TABSLocalSession& Session, const TABSDatabaseData& Data);
// The registered object that serves Session, or nil.
TABSDatabaseData* FindDatabaseData(const TABSLocalSession& Session);
// Registers a new object for the file Session names, with Session's
// settings (read-only flag, connections, password, page size, pages per
// extent); the file must exist (20235).
TABSDatabaseData* CreateDatabaseData(const TABSLocalSession& Session);
// FindDatabaseData, else CreateDatabaseData.
TABSDatabaseData* GetDatabaseData(const TABSLocalSession& Session);

// A table's definition (creating, deleting, renaming it or its fields) is
// stored at once, under the database's own session, whatever transaction
// the caller is in: a rollback could not undo it, and pages the transaction
// holds of a dropped table would be handed to the next table made. Such a
// change is refused while Session is in a transaction, or another
// session's transaction holds changes under its session ID.
void CheckNotInTransaction(const TABSBaseSession& Session, Integer Code, const char* Operation);

// The process-wide in-memory database ("MEMORY"), made on first use.
TABSDatabaseData* GetMemoryDatabaseData();
// The process-wide temporary database ("TEMP"), made on first use.
TABSDatabaseData* GetTemporaryDatabaseData();
// Whether Name selects the "MEMORY" or the "TEMP" database (ignoring case:
// a dataset on "memory" must not reach a disk object without a file).
bool IsMemoryDatabaseName(const AnsiString& Name);
bool IsTemporaryDatabaseName(const AnsiString& Name);

// The process-wide object of the database file FileName: one object per
// file, whatever name reaches it (matched by device and inode, so that
// "x.abs", "./x.abs" and a link share it, and "a.abs" and "A.abs" stay
// apart). Create makes a missing file; otherwise a missing file raises
// 20235.
TABSDatabaseData* GetDiskDatabaseData(const AnsiString& FileName, bool Create);
// Whether a database object for FileName is open in the process.
bool DiskDatabaseDataExists(const AnsiString& FileName);
// Drops a disk database object without sessions from the registry, so that
// the next connect reads the file afresh (and a file renamed or deleted
// meanwhile is not reached through a stale object).
void ReleaseDiskDatabaseData(TABSDatabaseData* Database);
// Creates the database file FileName with the given settings; 20092 when
// the process has it open.
void CreateDiskDatabaseFile(const AnsiString& FileName, const TABSPassword& Password, Integer PageSize,
                            Integer PagesPerExtent, Integer MaxConnections);
// "MEMORY" (ignoring case, or empty) or a database file.
TABSDatabaseData* GetDatabaseDataByName(const AnsiString& DatabaseName);

// The engine's global component manager: made once by the module
// start-up; GetSessionComponentManager raises 20007 before that.
TABSSessionComponentManager* GetSessionComponentManager();
void InitSessionComponentManager();
void DoneSessionComponentManager();
// The manager of the session that works now (a private session's own).
TABSSessionComponentManager* GetCurrentComponentManager();
void SetCurrentComponentManager(TABSSessionComponentManager* Value);
// A manager of a private session of its own, apart from the global one.
void CreatePrivateComponentManager(std::unique_ptr<TABSSessionComponentManager>& Ref);
void FreePrivateComponentManager(std::unique_ptr<TABSSessionComponentManager>& Ref);
