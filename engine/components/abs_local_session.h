#pragma once
// TABSLocalSession: the in-process engine's session, one connection of a
// dataset session to one database object. The module keeps the process-wide
// "MEMORY" database object, which in-memory tables of every session share.
//
// Thread-safety: a session is used by one thread at a time; the database
// object serialises the work of all sessions on its own lock.

#include "engine/foundation/abs_session.h"
#include "engine/storage/database_data.h"

class TABSLocalSession : public TABSBaseSession {
 public:
  // Database must outlive the session.
  explicit TABSLocalSession(TABSDatabaseData* Database);
  ~TABSLocalSession() override;

  bool GetConnected() override { return FConnected; }
  void SetConnected(bool Value) override;
  bool GetFreeSpaceFlag() override { return FFreeSpace; }
  void SetFreeSpaceFlag(bool Value) override { FFreeSpace = Value; }
  void CreateDatabase() override;
  void GetTableNames(TStrings& List) override;
  bool TableExists(const AnsiString& TableName) override;
  void StartTransaction() override;
  void Commit(bool FlushBuffers) override;
  void Rollback() override;
  void FlushDatabase() override;

  TABSDatabaseData* GetDatabaseData() const { return FDatabase; }
  // Whether several processes may share the database (locks are taken).
  bool MultiUser = false;

 private:
  TABSDatabaseData* FDatabase;
  bool FConnected = false;
  bool FFreeSpace = false;
};

// The process-wide in-memory database ("MEMORY"), made on first use.
TABSDatabaseData* GetMemoryDatabaseData();

// The process-wide object of the database file FileName: one object per
// file, whatever name reaches it (matched by device and inode, so that
// "x.abs", "./x.abs" and a link share it, and "a.abs" and "A.abs" stay
// apart). Create makes a missing file; otherwise a missing file raises
// 20235.
TABSDatabaseData* GetDiskDatabaseData(const AnsiString& FileName, bool Create);
// "MEMORY" (ignoring case, or empty) or a database file.
TABSDatabaseData* GetDatabaseDataByName(const AnsiString& DatabaseName);
