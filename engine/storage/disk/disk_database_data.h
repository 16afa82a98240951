#pragma once
// `TABSDiskDatabaseData`: a database stored in one file. It creates the
// file with its system files, opens it when the first session connects and
// closes it when the last one leaves, hands every session its slot, keeps
// the table list for the table objects, and wraps commit and rollback in
// the table-lock protocol when the file is shared.
//
// The session's wishes for opening (exclusive, multi-user) and the result
// (repair needed) are fields of this object: the connecting caller sets
// ExclusiveRequest and MultiUserRequest before ConnectSession and reads
// RepairNeeded after it.
//
// Thread-safety: every entry point takes the database's lock; the lock
// manager has its own. Invariants: the page manager and the system-file objects
// exist exactly while at least one session is connected (or during
// CreateDatabase); AllSlotsHeld only in single-user mode.

#include <memory>

#include "engine/foundation/crypto/page_cipher.h"
#include "engine/storage/database_data.h"
#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list_file.h"
#include "engine/storage/disk/table_lock_manager.h"

class TABSDiskDatabaseData : public TABSDatabaseData {
 public:
  explicit TABSDiskDatabaseData(const AnsiString& FileName);
  ~TABSDiskDatabaseData() override;

  void ConnectSession(TABSBaseSession* Session) override;
  void DisconnectSession(TABSBaseSession* Session) override;
  void GetTablesList(TStrings& List) override;
  // Creates the file with PageSize, PagesPerExtent and MaxConnections,
  // refusing (20237) a page below MinimumPageSize, no pages per extent or no
  // connection before any file is touched; a creation that fails half-way
  // leaves no file behind.
  void CreateDatabase() override;
  // A new disk table object named as the cursor's table.
  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
  Integer GetNextObjectID() override;
  void Commit(Integer SessionID) override { Commit(SessionID, false); }
  void Commit(Integer SessionID, bool Flush) override;
  void Rollback(Integer SessionID) override;
  void FlushFile() override;

  // Catalogue: each change is saved at once under the system session.
  void AddTableToList(Cardinal TableObjectID, const AnsiString& Name, Cardinal LockFileStart,
                      Cardinal CountersFileStart, Cardinal MetadataStart);
  void GetTableInfo(const AnsiString& Name, Cardinal& TableObjectID, Cardinal& MetadataStart,
                    Cardinal& CountersFileStart, Cardinal& LockFileStart);
  void DeleteTableFromList(const AnsiString& Name);
  void RenameTableInList(const AnsiString& Name, const AnsiString& NewName);
  // 4500 tries 20 ms apart, else 20210.
  void LockTables();
  void UnlockTables();
  void TruncateFile();
  const TABSPassword& GetPassword() const { return Password; }

  bool IsOpen() const { return FDiskPageManager != nullptr; }
  TABSDiskPageManager* GetDiskPageManager() const { return FDiskPageManager.get(); }
  TABSDatabaseTableLockManager* GetLockManager() const { return LockManager.get(); }

  const AnsiString FileName;
  TABSPassword Password;
  bool MultiUser = false;
  bool ReadOnly = false;
  bool AllSlotsHeld = false;
  Integer MaxConnections = 500;
  Word PageSize = 4096;
  Word PagesPerExtent = 16;
  bool ExclusiveRequest = false;
  bool MultiUserRequest = false;
  bool RepairNeeded = false;
  // A session about to connect asks the page cache to grow with the file up
  // to Kilobytes; the cache grows as far as any connected session asked
  // (the first session of an open sets it).
  void AskPageCacheSize(Integer Kilobytes);
  Integer GetPageCacheSize() const { return FPageCacheSize; }

 protected:
  // Opens the file and reads the system files (virtual for tests that act
  // as another program right after it).
  virtual void OpenFile();

 private:
  // Takes every session slot for a single-user session; false when another
  // program is connected.
  bool TakeAllSlots();
  // Gives back the pages a dead holder of Slot was given and never
  // committed, and clears the slot's mark.
  void ReclaimPendingPages(Integer Slot);
  void CloseFile();
  void CommitSystemChange();
  // The growth limit of the open file's page cache, from FPageCacheSize.
  void ApplyPageCacheSize();

  Integer FPageCacheSize = 0;
  std::unique_ptr<TABSDiskPageManager> FDiskPageManager;
  std::unique_ptr<TABSSystemDirectory> SystemDirectory;
  std::unique_ptr<TABSActiveSessionsFile> ActiveSessions;
  std::unique_ptr<TABSTableListFile> TableList;
  std::unique_ptr<TABSDatabaseTableLockManager> LockManager;
};
