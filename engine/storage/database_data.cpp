/*
 * Keeps the open tables and connected sessions of one database under its lock, and a process-wide
 * registry of database objects under a separate mutex. Cursors reach a table by name, and it is
 * created on first use. Commit and rollback go to the page manager when there is one, and a
 * rollback also refreshes the tables. Where both locks are held, the database's is taken first;
 * the registry mutex is not re-entrant, so no database object may be destroyed while it is held.
 */
#include "engine/storage/database_data.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/abs_session.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_data.h"
#include "platform/rtl/text_case.h"

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<TABSDatabaseData*> All;                     // every live object
  std::vector<std::unique_ptr<TABSDatabaseData>> Owned;   // registered ones
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry;  // never destroyed: objects may outlive statics
  return *r;
}

}  // namespace

TABSDatabaseData::TABSDatabaseData() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.All.push_back(this);
}

// Tables go first, while the lock and lists they may use still exist. If a derived destructor has
// already freed them, this call finds an empty list.
TABSDatabaseData::~TABSDatabaseData() {
  FreeAllTables();
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.All.erase(std::remove(r.All.begin(), r.All.end(), this), r.All.end());
}

void TABSDatabaseData::FreeAllTables() {
  // Tables are destroyed under the lock, the last one added first.
  TABSDatabaseLock lock(*this);
  while (!FTables.empty()) FTables.pop_back();
}

TABSDatabaseData* TABSDatabaseData::Register(std::unique_ptr<TABSDatabaseData> Database) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Owned.push_back(std::move(Database));
  return r.Owned.back().get();
}

bool TABSDatabaseData::IsRegistered(const TABSDatabaseData* Database) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (const auto& d : r.Owned)
    if (d.get() == Database) return true;
  return false;
}

void TABSDatabaseData::ConnectSession(TABSBaseSession* Session) {
  TABSDatabaseLock lock(*this);
  FSessions.push_back(Session);
  Session->SessionID = 0;
  // Counted after the session is in the list, so whoever sees the new count and then takes the
  // lock finds the session there.
  FConnectCount.fetch_add(1, std::memory_order_acq_rel);
}

void TABSDatabaseData::DisconnectSession(TABSBaseSession* Session) {
  TABSDatabaseLock lock(*this);
  // A session that is not in the list is ignored, and the connect count does not move.
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
}

TABSBaseSession* TABSDatabaseData::SharedTransaction(const TABSBaseSession& Session) {
  TABSDatabaseLock lock(*this);
  return SharedTransactionLocked(Session);
}

// The caller holds the lock. Matching needs the same session ID, an open transaction and a
// different session object, so a session never finds itself.
TABSBaseSession* TABSDatabaseData::SharedTransactionLocked(const TABSBaseSession& Session) const {
  if (PageManager == nullptr) return nullptr;
  for (TABSBaseSession* s : FSessions)
    if (s != &Session && s->SessionID == Session.SessionID && s->InTransaction != 0) return s;
  return nullptr;
}

bool TABSDatabaseData::SharedTransactionHoldsChanges(const TABSBaseSession& Session) {
  // Asked before every record a session writes: one lock for both answers.
  TABSDatabaseLock lock(*this);
  return SharedTransactionLocked(Session) != nullptr &&
         PageManager->HasChanges(static_cast<Cardinal>(Session.SessionID));
}

bool TABSDatabaseData::FreeIfUnused() {
  // Declared outside the block so that it outlives both guards. The destructor takes the registry
  // mutex again and destroys this object's own lock, so running it inside the block would
  // deadlock.
  std::unique_ptr<TABSDatabaseData> victim;
  {
    TABSDatabaseLock lock(*this);
    // Checked under the same lock that ConnectSession takes, so no session can join between this
    // test and the removal from the registry.
    if (!FSessions.empty()) return false;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    for (auto it = r.Owned.begin(); it != r.Owned.end(); ++it)
      if (it->get() == this) {
        victim = std::move(*it);
        r.Owned.erase(it);
        break;
      }
  }
  // False also when the object was never registered; it then stays alive.
  return victim != nullptr;  // destroyed here, outside the lock
}

void TABSDatabaseData::GetTablesList(TStrings& List) {
  TABSDatabaseLock lock(*this);
  for (const auto& t : FTables) List.Add(t->TableName);
}

TABSTableData* TABSDatabaseData::FindTableData(TABSCursor* Cursor) {
  TABSDatabaseLock lock(*this);
  const AnsiString wanted = AnsiUpperCase(Cursor->TableName);
  for (const auto& t : FTables)
    if (AnsiUpperCase(t->TableName) == wanted) return t.get();
  return nullptr;
}

TABSTableData* TABSDatabaseData::GetTableData(TABSCursor* Cursor) {
  // Held across search and creation, so two cursors asking for the same table cannot both create
  // it. FindTableData takes the lock again, which its re-entrance allows.
  TABSDatabaseLock lock(*this);
  TABSTableData* t = FindTableData(Cursor);
  return t != nullptr ? t : CreateTableData(Cursor);
}

void TABSDatabaseData::Commit(Integer SessionID) {
  TABSDatabaseLock lock(*this);
  if (PageManager != nullptr) PageManager->Commit(static_cast<Cardinal>(SessionID));
}

void TABSDatabaseData::Rollback(Integer SessionID) {
  TABSDatabaseLock lock(*this);
  // The tables forget the session's changes even when the storage could
  // not take all of them back (or be read) now; the first error is
  // raised after.
  std::exception_ptr failure;
  try {
    if (PageManager != nullptr) PageManager->Rollback(static_cast<Cardinal>(SessionID));
  } catch (...) {
    failure = std::current_exception();
  }
  // Each table is visited even after an earlier one failed, and this happens without a page
  // manager too.
  for (const auto& t : FTables) {
    t->ForgetChangeStamps();
    try {
      t->RefreshTableHeader();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

bool TABSDatabaseData::TableExists(const AnsiString& Name) {
  TABSDatabaseLock lock(*this);
  // Goes through the virtual GetTablesList, so an engine that overrides the list also decides what
  // exists here.
  TStringList list;
  GetTablesList(list);
  return list.IndexOf(Name) >= 0;
}

TABSTableData* TABSDatabaseData::AddTableData(std::unique_ptr<TABSTableData> Table) {
  TABSDatabaseLock lock(*this);
  FTables.push_back(std::move(Table));
  // The pointer stays valid when the vector grows, because only the owning pointers move.
  return FTables.back().get();
}

void TABSDatabaseData::FreeTableData(TABSTableData* Table) {
  TABSDatabaseLock lock(*this);
  for (auto it = FTables.begin(); it != FTables.end(); ++it)
    if (it->get() == Table) {
      // Erasing destroys the table, so the caller's pointer is dead afterwards. A table not in the
      // list is left alone.
      FTables.erase(it);
      return;
    }
}
