#pragma once
// TABSDatabaseData: the one object per open database (a database file, or
// the process-wide "TEMP" and "MEMORY" databases). It owns the open table
// data objects, lists the connected sessions and carries the database's
// lock, which every cursor and session operation of the engines takes.
//
// Thread-safety: every operation takes the database's critical section,
// which is re-entrant for the thread that holds it; Lock/Unlock let callers
// hold it across a series of operations. Invariant: a table data object is
// in Tables exactly while it is open; names are unique ignoring case.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/scoped_lock.h"
#include "platform/rtl/critical_section.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

class TABSBaseSession;
class TABSCursor;
class TABSPageManager;
class TABSTableData;

class TABSDatabaseData {
 public:
  TABSDatabaseData();
  TABSDatabaseData(const TABSDatabaseData&) = delete;
  TABSDatabaseData& operator=(const TABSDatabaseData&) = delete;
  // Frees every open table; unregisters the object.
  virtual ~TABSDatabaseData();

  // Appends the session and sets its session ID to 0.
  virtual void ConnectSession(TABSBaseSession* Session);          // 0
  virtual void DisconnectSession(TABSBaseSession* Session);       // 1
  // Frees a registered object (see Register) when no session is connected;
  // whether it was freed (the object must not be used after true).
  virtual bool FreeIfUnused();                                    // 2
  virtual void GetTablesList(TStrings& List);                     // 3
  virtual void CreateDatabase() {}                                // 4
  // Makes the engine's table data object for the cursor's table, owned by
  // the database.
  virtual TABSTableData* CreateTableData(TABSCursor* Cursor) = 0;  // 5
  // The open table named as the cursor's (ignoring case), else nil.
  virtual TABSTableData* FindTableData(TABSCursor* Cursor);       // 6
  virtual TABSTableData* GetTableData(TABSCursor* Cursor);        // 7
  virtual Integer GetNextObjectID() = 0;                          // 8
  virtual void Commit(Integer SessionID);                         // 9
  // A commit the caller asks to be on the disk when it returns: here the
  // commit, then FlushFile; a disk database makes it a synced change.
  virtual void Commit(Integer SessionID, bool Flush) {
    Commit(SessionID);
    if (Flush) FlushFile();
  }
  // Rolls back, then refreshes every open table's header.
  virtual void Rollback(Integer SessionID);                       // 10
  virtual void FlushFile() {}                                     // 11

  void Lock() { FCSect.Enter(); }
  void Unlock() { FCSect.Leave(); }
  bool TableExists(const AnsiString& Name);
  // Takes a table data object (made by CreateTableData) into Tables.
  TABSTableData* AddTableData(std::unique_ptr<TABSTableData> Table);
  // Frees an open table data object.
  void FreeTableData(TABSTableData* Table);
  Integer GetSessionCount() const { return static_cast<Integer>(FSessions.size()); }
  // Sessions of one program on a database file that no other program
  // shares work under one session ID, so what changes under it is one set
  // of pages, which any commit or rollback of the ID takes whole. The
  // session other than Session in a transaction under Session's ID, else
  // nil (always nil without a page manager).
  TABSBaseSession* SharedTransaction(const TABSBaseSession& Session);
  // Whether that transaction holds changes: work of Session that commits
  // or rolls back its ID would end them with it.
  bool SharedTransactionHoldsChanges(const TABSBaseSession& Session);
  // Moves on with every session that connects: a session that found no
  // other transaction under its ID when it started its own, at this count,
  // knows that none can have begun since while the count stays.
  std::uint64_t ConnectCount() const { return FConnectCount.load(std::memory_order_acquire); }
  Integer GetTableCount() const { return static_cast<Integer>(FTables.size()); }
  TABSTableData* GetTable(Integer i) const { return FTables[static_cast<size_t>(i)].get(); }

  // The process-wide list of database data objects: Register hands the
  // object to it (FreeIfUnused frees registered objects only).
  static TABSDatabaseData* Register(std::unique_ptr<TABSDatabaseData> Database);
  static bool IsRegistered(const TABSDatabaseData* Database);

  TABSPageManager* PageManager = nullptr;
  Integer Setting1 = 20;
  Integer Setting2 = 50;
  Byte Flag = 0;

 protected:
  // Frees every open table (the engines' destructors call it first, while
  // their own parts still exist).
  void FreeAllTables();

 private:
  // SharedTransaction with the lock held.
  TABSBaseSession* SharedTransactionLocked(const TABSBaseSession& Session) const;
  TCriticalSection FCSect;
  std::vector<TABSBaseSession*> FSessions;
  std::atomic<std::uint64_t> FConnectCount{1};
  std::vector<std::unique_ptr<TABSTableData>> FTables;
};

using TABSDatabaseLock = TABSScopedLock<TABSDatabaseData>;
