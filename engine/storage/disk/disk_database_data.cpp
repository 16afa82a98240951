#include "engine/storage/disk/disk_database_data.h"

#include <algorithm>

#include "engine/foundation/exact_cast.h"
#include "engine/storage/disk/disk_table_data.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_session.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

namespace {

// How often a single-user open reads the file again when other programs
// changed it while it was being opened.
constexpr Integer MaxReopensForSlots = 8;

}  // namespace

TABSDiskDatabaseData::TABSDiskDatabaseData(const AnsiString& FileName) : FileName(FileName) {}

TABSDiskDatabaseData::~TABSDiskDatabaseData() {
  FreeAllTables();
  CloseFile();
}

void TABSDiskDatabaseData::CommitSystemChange() { FDiskPageManager->Commit(SystemSessionID); }

void TABSDiskDatabaseData::CreateDatabase() {
  TABSDatabaseLock lock(*this);
  // Refused before any file is touched: every table lists its pages in
  // indexes of MinimumPageSize pages or more, and keeps 12 lock bytes per
  // connection in one file.
  if (PageSize < MinimumPageSize || PagesPerExtent < 1 || MaxConnections < 1 || MaxConnections > 0x7FFFFFFF / 12)
    throw EABSException(20237, "Invalid database format");
  auto pm = std::make_unique<TABSDiskPageManager>();
  pm->CreateDatabaseFile(FileName, Password, PagesPerExtent, PageSize);
  try {
    TABSSystemDirectory directory(pm.get());
    directory.CreateDirectory();
    TABSActiveSessionsFile sessions(pm.get());
    directory.AddEntry(SystemFileIdActiveSessions, sessions.CreateFile(MaxConnections));
    TABSTableListFile tables(pm.get());
    directory.AddEntry(SystemFileIdTableList, tables.CreateFile());
    directory.Save();
    pm->Commit(SystemSessionID);
  } catch (...) {
    // A file that is not yet a database is not left behind.
    try {
      pm->Rollback(SystemSessionID);
    } catch (const Exception&) {
      // Pages still taken are dropped with the manager.
    }
    pm->DiscardCreatedFile();
    throw;
  }
  pm->CloseDatabaseFile();
}

void TABSDiskDatabaseData::OpenFile() {
  auto pm = std::make_unique<TABSDiskPageManager>();
  MultiUser = MultiUserRequest;
  RepairNeeded = false;
  ReadOnly = false;
  pm->OpenDatabaseFile(FileName, Password, MultiUser, ExclusiveRequest, RepairNeeded, ReadOnly);
  FDiskPageManager = std::move(pm);
  PageManager = FDiskPageManager.get();
  try {
    Password = FDiskPageManager->GetPassword();
    PageSize = FDiskPageManager->GetHeader().GetPageSize();
    PagesPerExtent = FDiskPageManager->GetHeader().GetPagesPerExtent();
    SystemDirectory = std::make_unique<TABSSystemDirectory>(FDiskPageManager.get());
    SystemDirectory->Load();
    ActiveSessions = std::make_unique<TABSActiveSessionsFile>(FDiskPageManager.get());
    ActiveSessions->MultiUser = MultiUser;
    ActiveSessions->Open(SystemDirectory->FindEntry(SystemFileIdActiveSessions));
    MaxConnections = ActiveSessions->GetMaxConnections();
    if (MultiUser && !ReadOnly) FDiskPageManager->SessionSlots = ActiveSessions.get();
    TableList = std::make_unique<TABSTableListFile>(FDiskPageManager.get());
    TableList->Open(SystemDirectory->FindEntry(SystemFileIdTableList));
    TableList->Load();
    LockManager = std::make_unique<TABSDatabaseTableLockManager>(FDiskPageManager.get(), MaxConnections);
  } catch (...) {
    CloseFile();
    throw;
  }
}

void TABSDiskDatabaseData::CloseFile() {
  LockManager.reset();
  TableList.reset();
  if (FDiskPageManager) FDiskPageManager->SessionSlots = nullptr;
  ActiveSessions.reset();
  SystemDirectory.reset();
  if (FDiskPageManager) {
    if (FDiskPageManager->IsOpen()) FDiskPageManager->CloseDatabaseFile();
    FDiskPageManager.reset();
  }
  PageManager = nullptr;
  AllSlotsHeld = false;
}

void TABSDiskDatabaseData::AskPageCacheSize(Integer Kilobytes) {
  TABSDatabaseLock lock(*this);
  FPageCacheSize = GetSessionCount() == 0 ? Kilobytes : std::max(FPageCacheSize, Kilobytes);
  ApplyPageCacheSize();
}

void TABSDiskDatabaseData::ApplyPageCacheSize() {
  if (!FDiskPageManager || FDiskPageManager->PageSize == 0) return;
  // A cached page costs its buffer (with the memory manager's frame and the
  // heap's header) and its page object; the bound counts all of it.
  const Int64 perPage = Int64{FDiskPageManager->PageSize} + 36 + static_cast<Int64>(sizeof(TABSPage));
  const Int64 pages = std::max<Int64>(0, Int64{FPageCacheSize} * 1024 / perPage);
  FDiskPageManager->SetCacheGrowthLimit(static_cast<Integer>(std::min<Int64>(pages, 0x7FFFFFFF)));
  // One budget for every page in memory: the cache keeps what a
  // transaction's changed pages and the journal's images leave of it (an
  // eighth at least), and the changed pages beyond the budget wait in a
  // temporary file until the commit.
  FDiskPageManager->SetChangedPageLimit(static_cast<Integer>(std::min<Int64>(pages, 0x7FFFFFFF)));
}

void TABSDiskDatabaseData::ConnectSession(TABSBaseSession* Session) {
  TABSDatabaseLock lock(*this);
  if (!IsOpen()) {
    OpenFile();
    ApplyPageCacheSize();
  }
  Integer slot = 0;
  try {
    if (MultiUserRequest != MultiUser && GetSessionCount() > 0)
      throw EABSException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    if (MultiUser) {
      slot = ActiveSessions->Connect();
      // A program that held the slot before died with pages it never
      // committed: they come back now.
      if (!ReadOnly && ActiveSessions->HasPendingMark(slot)) ReclaimPendingPages(slot);
    } else if (!AllSlotsHeld) {
      AllSlotsHeld = TakeAllSlots();
      if (!AllSlotsHeld) ReadOnly = true;
      if (AllSlotsHeld && !ReadOnly)
        for (Integer marked : ActiveSessions->MarkedSlots()) ReclaimPendingPages(marked);
      // Holding every slot keeps every other writer out, so the free-space
      // maps may wait for the next commit.
      FDiskPageManager->SetDeferMapWrites(AllSlotsHeld);
    }
  } catch (...) {
    // A refused first session must not keep the file open for nobody.
    if (GetSessionCount() == 0) CloseFile();
    throw;
  }
  TABSDatabaseData::ConnectSession(Session);
  Session->SessionID = slot;
}

bool TABSDiskDatabaseData::TakeAllSlots() {
  // Another program may commit and leave between this open's reading of the
  // file and the slots being taken. A sole writer trusts what it holds (the
  // header, the catalogue, the cached pages), so what it read must still be
  // the file's: an unchanged header says so (every commit changes it);
  // otherwise the file is read again, with the slots let go meanwhile.
  for (Integer attempt = 0;; ++attempt) {
    if (!ActiveSessions->LockAllSlots()) return false;
    if (ReadOnly || GetSessionCount() > 0 || FDiskPageManager->HeaderMatchesFile()) return true;
    ActiveSessions->UnlockAllSlots();
    // A file that keeps changing under every try opens read-only.
    if (attempt == MaxReopensForSlots) return false;
    CloseFile();
    OpenFile();
    ApplyPageCacheSize();
  }
}

void TABSDiskDatabaseData::DisconnectSession(TABSBaseSession* Session) {
  TABSDatabaseLock lock(*this);
  if (GetSessionCount() > 0 && IsOpen()) {
    if (MultiUser) {
      // What the session never committed goes with it: its slot (and so
      // its page-manager session) may be the next session's, and the pages
      // it was given are flagged used in the file. Pages it cannot give
      // back now (the file cannot be written) keep the slot's mark, so
      // that the slot's next holder gives them back.
      bool rolledBack = true;
      try {
        Rollback(Session->SessionID);
        FDiskPageManager->ReleaseReservedPages(Session->SessionID);
      } catch (const Exception&) {
        rolledBack = false;
      }
      if (rolledBack) FDiskPageManager->ClearPendingMark(Session->SessionID);
      ActiveSessions->Disconnect(Session->SessionID);
    } else if (AllSlotsHeld && GetSessionCount() == 1) {
      ActiveSessions->UnlockAllSlots();
      AllSlotsHeld = false;
    }
  }
  TABSDatabaseData::DisconnectSession(Session);
  if (GetSessionCount() == 0) CloseFile();
}

void TABSDiskDatabaseData::ReclaimPendingPages(Integer Slot) {
  FDiskPageManager->ReclaimPendingPages(Slot);
  ActiveSessions->SetPendingMark(Slot, false);
}

void TABSDiskDatabaseData::GetTablesList(TStrings& List) {
  TABSDatabaseLock lock(*this);
  if (!TableList) throw EABSException(20129, "Pointer is nil");
  TableList->GetTableNames(List);
}

TABSTableData* TABSDiskDatabaseData::CreateTableData(TABSCursor* Cursor) {
  TABSDatabaseLock lock(*this);
  auto table = std::make_unique<TABSDiskTableData>(this);
  table->TableName = Cursor->TableName;
  return AddTableData(std::move(table));
}

Integer TABSDiskDatabaseData::GetNextObjectID() {
  TABSDatabaseLock lock(*this);
  if (!IsOpen()) throw EABSException(20129, "Pointer is nil");
  return FDiskPageManager->GetNextObjectID();
}

void TABSDiskDatabaseData::Commit(Integer SessionID, bool Flush) {
  TABSDatabaseLock lock(*this);
  if (!IsOpen()) return;
  if (MultiUser && !LockManager->LockModifiedTables(SessionID))
    throw EABSException(20233, "Cannot commit changes. Locks of modified tables failed");
  try {
    // Counters a transaction kept in memory are part of what it commits.
    for (Integer i = 0; i < GetTableCount(); ++i)
      if (auto* table = ExactCast<TABSDiskTableData>(GetTable(i)))
        table->WritePendingCounters(static_cast<Cardinal>(SessionID));
    // A flushed commit is a synced change: durable when it returns, and
    // whole or undone after a power cut.
    if (Flush)
      FDiskPageManager->CommitFlushed(static_cast<Cardinal>(SessionID));
    else
      TABSDatabaseData::Commit(SessionID);
  } catch (...) {
    // Nothing was written: other programs' readers need not wait for this
    // commit any longer.
    if (MultiUser) LockManager->ReleaseCommitLocks(SessionID);
    throw;
  }
  if (MultiUser) LockManager->ReleaseAfterCommit(SessionID);
}

void TABSDiskDatabaseData::Rollback(Integer SessionID) {
  TABSDatabaseLock lock(*this);
  if (IsOpen() && MultiUser) LockManager->ReleaseAfterCommit(SessionID);
  for (Integer i = 0; i < GetTableCount(); ++i)
    if (auto* table = ExactCast<TABSDiskTableData>(GetTable(i)))
      table->DropPendingCounters(static_cast<Cardinal>(SessionID));
  TABSDatabaseData::Rollback(SessionID);
}

void TABSDiskDatabaseData::FlushFile() {
  TABSDatabaseLock lock(*this);
  if (IsOpen()) FDiskPageManager->DatabaseFile->FlushFileBuffers();
}

void TABSDiskDatabaseData::AddTableToList(Cardinal TableObjectID, const AnsiString& Name, Cardinal LockFileStart,
                                          Cardinal CountersFileStart, Cardinal MetadataStart) {
  TABSDatabaseLock lock(*this);
  if (!TableList) throw EABSException(20129, "Pointer is nil");
  TableList->Load();
  TableList->AddTable(TableObjectID, Name, LockFileStart, CountersFileStart, MetadataStart);
  TableList->Save();
  CommitSystemChange();
}

void TABSDiskDatabaseData::GetTableInfo(const AnsiString& Name, Cardinal& TableObjectID, Cardinal& MetadataStart,
                                        Cardinal& CountersFileStart, Cardinal& LockFileStart) {
  TABSDatabaseLock lock(*this);
  if (!TableList) throw EABSException(20129, "Pointer is nil");
  TableList->Load();
  TableList->GetTableInfo(Name, TableObjectID, MetadataStart, CountersFileStart, LockFileStart);
}

void TABSDiskDatabaseData::DeleteTableFromList(const AnsiString& Name) {
  TABSDatabaseLock lock(*this);
  if (!TableList) throw EABSException(20130, "Pointer is nil");
  TableList->Load();
  TableList->DeleteTable(Name);
  TableList->Save();
  CommitSystemChange();
}

void TABSDiskDatabaseData::RenameTableInList(const AnsiString& Name, const AnsiString& NewName) {
  TABSDatabaseLock lock(*this);
  if (!TableList) throw EABSException(20131, "Pointer is nil");
  TableList->Load();
  TableList->RenameTable(Name, NewName);
  TableList->Save();
  CommitSystemChange();
}

void TABSDiskDatabaseData::LockTables() {
  if (!IsOpen()) throw EABSException(20129, "Pointer is nil");
  if (!RetryUntil(4500, 20, [&] { return FDiskPageManager->LockTables(); }))
    throw EABSException(20210, "Database tables are locked");
}

void TABSDiskDatabaseData::UnlockTables() {
  if (!IsOpen() || !FDiskPageManager->UnlockTables()) throw EABSException(20211, "Cannot unlock database tables");
}

void TABSDiskDatabaseData::TruncateFile() {
  TABSDatabaseLock lock(*this);
  if (IsOpen()) FDiskPageManager->TruncateFile();
}
