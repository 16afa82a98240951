/*
 * Keeps the program's sessions in one global list and lets each session find, open, share and
 * close its databases. A counted module start creates the list and a default session; further
 * sessions join the list in their constructor and leave it in their destructor. OpenDatabase locks
 * the session, which activates it on first use, then counts the user in the database's RefCount;
 * CloseDatabase takes that count back. Activation chooses the component manager: the default
 * session uses the shared one, the others own a private one. Automatic session names are built
 * from numbers the list hands out and are passed on to the owner's datasets and databases.
 */
#include "engine/components/abs_session.h"

#include <algorithm>

#include "engine/components/abs_database.h"
#include "engine/components/abs_dataset.h"
#include "engine/foundation/abs_exception.h"
#include "platform/db/db_error.h"
#include "platform/rtl/collation.h"

namespace {
TABSSessionList* gSessions = nullptr;
Integer gModuleCount = 0;
TABSSession* gCurrentSession = nullptr;
}  // namespace

std::recursive_mutex& SessionCriticalSection() {
  // Made with new and not deleted, so the mutex still exists for sessions destroyed late in
  // program exit. It is recursive because SetActive takes it again inside LockSession.
  static std::recursive_mutex* const Section = new std::recursive_mutex();
  return *Section;
}

TABSSessionList* GetSessions() { return gSessions; }

namespace engine_components {

void InitComponentsModule() {
  if (gModuleCount++ > 0) return;
  InitSessionComponentManager();
  GetTemporaryDatabaseData();
  GetMemoryDatabaseData();
  // The list must be in gSessions before the session is made: the session's constructor calls
  // Sessions(), which would otherwise find a null list. As the first one added, this session
  // becomes the default, and the list deletes it.
  gSessions = new TABSSessionList();
  auto* def = new TABSSession(nullptr);
  def->SetSessionName("Default");
}

// Only the call that brings the count to zero tears down; a call at zero does nothing.
void DoneComponentsModule() {
  if (gModuleCount == 0 || --gModuleCount > 0) return;
  // gSessions is cleared after the delete because each dying session removes itself through it,
  // and the list's destructor loops until it is empty.
  delete gSessions;
  gSessions = nullptr;
  gCurrentSession = nullptr;
  DoneSessionComponentManager();
}

// A start made here counts like an explicit InitComponentsModule and needs its own
// DoneComponentsModule.
TABSSessionList& Sessions() {
  if (gSessions == nullptr) InitComponentsModule();
  return *gSessions;
}

}  // namespace engine_components

// --- session list -----------------------------------------------------------

TABSSessionList::~TABSSessionList() {
  // Deleting a session removes it from the list.
  while (!FSessions.empty()) delete FSessions.back();
}

void TABSSessionList::AddSession(TABSSession* Session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FSessions.empty()) Session->FDefault = true;
  FSessions.push_back(Session);
}

void TABSSessionList::RemoveSession(TABSSession* Session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
}

TABSSession* TABSSessionList::FindSession(const AnsiString& Name) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // An empty name means the default session. GetDefaultSession locks FLock a second time, which
  // the recursive mutex allows.
  if (Name.empty()) return GetDefaultSession();
  for (TABSSession* s : FSessions)
    if (AnsiSameText(s->GetSessionName(), Name)) return s;
  return nullptr;
}

TABSSession* TABSSessionList::GetSession(const AnsiString& Name) const {
  TABSSession* s = FindSession(Name);
  if (s == nullptr) throw EABSException(20002, "Invalid session name '%s'", {Name});
  return s;
}

Integer TABSSessionList::GetCount() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return static_cast<Integer>(FSessions.size());
}

TABSSession* TABSSessionList::GetItem(Integer Index) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // A negative index turns into a huge size_t, so at() throws for it as for one past the end.
  return FSessions.at(static_cast<size_t>(Index));
}

TABSSession* TABSSessionList::GetDefaultSession() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TABSSession* s : FSessions)
    if (s->IsDefault()) return s;
  return nullptr;
}

// Gives the lowest free number: with 0 and 2 taken it returns 1, with 0 and 1 taken the list grows
// and it returns 2. FreeAutoNumber makes a number available again.
Integer TABSSessionList::TakeAutoNumber() {
  std::lock_guard<std::recursive_mutex> guard(SessionCriticalSection());
  size_t n = 0;
  while (n < FAutoNumbers.size() && FAutoNumbers[n]) ++n;
  if (n == FAutoNumbers.size()) FAutoNumbers.push_back(false);
  FAutoNumbers[n] = true;
  return static_cast<Integer>(n);
}

void TABSSessionList::FreeAutoNumber(Integer Number) {
  std::lock_guard<std::recursive_mutex> guard(SessionCriticalSection());
  if (Number >= 0 && static_cast<size_t>(Number) < FAutoNumbers.size()) FAutoNumbers[static_cast<size_t>(Number)] = false;
}

// --- session ----------------------------------------------------------------

namespace {
// The other session of the same owner that names itself automatically.
TABSSession* AutoNamedSibling(TComponent* Owner, const TABSSession* Self) {
  if (Owner == nullptr) return nullptr;
  for (Integer i = 0; i < Owner->GetComponentCount(); ++i) {
    auto* s = dynamic_cast<TABSSession*>(Owner->GetComponent(i));
    if (s != nullptr && s != Self && s->GetAutoSessionName()) return s;
  }
  return nullptr;
}
}  // namespace

TABSSession::TABSSession(TComponent* AOwner) : TComponent(AOwner) {
  // Checked before AddSession, so a refused session never enters the global list; it also leaves
  // its owner before the exception is thrown.
  if (TABSSession* other = AutoNamedSibling(AOwner, this)) {
    const AnsiString name = other->GetSessionName();
    if (AOwner != nullptr) AOwner->RemoveComponent(this);
    DatabaseErrorFmt("Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
                     {name});
  }
  engine_components::Sessions().AddSession(this);
}

TABSSession::~TABSSession() {
  // An exception must not leave a destructor, so errors from closing are dropped and the cleanup
  // below still runs.
  try {
    SetActive(false);
  } catch (...) {
  }
  // Databases that stay on after their session (owned by a form) forget it.
  while (!FDatabases.empty()) {
    TABSDatabase* db = FDatabases.back();
    // Popped before the delete, so a RemoveDatabase call for it during its destruction finds
    // nothing and returns.
    FDatabases.pop_back();
    if (db->CreatedBySession) {
      delete db;
    } else {
      db->FSession = nullptr;
    }
  }
  if (FAutoSessionNumber >= 0 && gSessions) gSessions->FreeAutoNumber(FAutoSessionNumber);
  if (gCurrentSession == this) gCurrentSession = nullptr;
  if (gSessions) gSessions->RemoveSession(this);
}

void TABSSession::DescribeClass(TClassBuilder<TABSSession>& c) {
  c.Property("Active", &TABSSession::GetActive, &TABSSession::SetActive).Default(false);
  c.Property("AutoSessionName", &TABSSession::GetAutoSessionName, &TABSSession::SetAutoSessionName).Default(false);
  c.Property("KeepConnections", &TABSSession::KeepConnections).Default(true);
  c.Property("SessionName", &TABSSession::GetSessionName, &TABSSession::SetSessionName);
  c.Property("OnStartup", &TABSSession::OnStartup);
}

// While the form loads, the value is only stored, and Loaded applies it once the other properties
// are read.
void TABSSession::SetActive(bool Value) {
  if (InState(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (Value == GetActive()) return;
  std::lock_guard<std::recursive_mutex> guard(SessionCriticalSection());
  if (Value) {
    // Fired before the name check, so the handler can still supply a missing session name.
    if (OnStartup) OnStartup(this);
    if (FSessionName.empty()) DatabaseError("Session name missing", this);
    TABSSession* def = gSessions ? gSessions->GetDefaultSession() : nullptr;
    if (!FDefault && def != nullptr && def != this) def->SetActive(true);
    if (FDefault) {
      FComponentManager = GetSessionComponentManager();
    } else {
      FPrivateManager = std::make_unique<TABSSessionComponentManager>();
      FComponentManager = FPrivateManager.get();
    }
    SetCurrentComponentManager(FComponentManager);
  } else {
    // Makes this session's manager current while its databases close.
    SetCurrentComponentManager(FComponentManager);
    // Deleting or closing a database can shorten the list, so the index runs down and is checked
    // again: if three entries drop to one while entry 2 is handled, index 1 is skipped and 0 still
    // handled.
    for (size_t i = FDatabases.size(); i-- > 0;) {
      if (i >= FDatabases.size()) continue;
      TABSDatabase* db = FDatabases[i];
      if (db->CreatedBySession)
        delete db;
      else
        db->Close();
    }
    if (!FDefault) {
      FPrivateManager.reset();
      TABSSession* def = gSessions ? gSessions->GetDefaultSession() : nullptr;
      // The private manager is gone, so the default session's takes its place as current, or null
      // without a default session.
      SetCurrentComponentManager(def ? def->FComponentManager : nullptr);
    }
    FComponentManager = nullptr;
  }
}

void TABSSession::Loaded() {
  inherited::Loaded();
  // The name comes first, since SetSessionName refuses a change on an active session.
  if (FAutoSessionName) UpdateAutoSessionName();
  if (FStreamedActive) SetActive(true);
}

void TABSSession::SetSessionName(const AnsiString& Value) {
  if (FAutoSessionName && !FUpdatingAutoName)
    DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  if (Value == FSessionName) return;
  if (GetActive()) DatabaseError("Cannot perform this operation on an active session", this);
  // An empty name skips the search, because FindSession would return the default session and
  // report a duplicate. Names match without regard to case, yet a session may change its own
  // "main" to "Main".
  if (!Value.empty() && gSessions != nullptr) {
    TABSSession* other = gSessions->FindSession(Value);
    if (other != nullptr && other != this) DatabaseErrorFmt("Duplicate session name '%s'", {Value});
  }
  FSessionName = Value;
}

// Enabling needs an inactive session that is the only one of its owner. Disabling returns the
// number but leaves the last name in place.
void TABSSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    if (GetActive()) DatabaseError("Cannot perform this operation on an active session", this);
    if (TComponent* owner = GetOwner()) {
      for (Integer i = 0; i < owner->GetComponentCount(); ++i) {
        auto* s = dynamic_cast<TABSSession*>(owner->GetComponent(i));
        if (s != nullptr && s != this)
          DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module",
                        this);
      }
    }
    FAutoSessionName = true;
    UpdateAutoSessionName();
  } else {
    if (FAutoSessionNumber >= 0) engine_components::Sessions().FreeAutoNumber(FAutoSessionNumber);
    FAutoSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TABSSession::SetName(const std::string& NewName) {
  inherited::SetName(NewName);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TABSSession::UpdateAutoSessionName() {
  if (InState(csLoading)) return;
  // The number is kept across renames, so only the component name part changes.
  if (FAutoSessionNumber < 0) FAutoSessionNumber = engine_components::Sessions().TakeAutoNumber();
  FUpdatingAutoName = true;
  try {
    // A component "Main" holding number 0 gets "Main_1". The flag lets this call past the guard in
    // SetSessionName and is cleared on failure too, or later manual changes would pass as well.
    SetSessionName(GetName() + "_" + std::to_string(FAutoSessionNumber + 1));
  } catch (...) {
    FUpdatingAutoName = false;
    throw;
  }
  FUpdatingAutoName = false;
  SetSessionNames();
}

void TABSSession::SetSessionNames() {
  TComponent* owner = GetOwner();
  if (owner == nullptr) return;
  for (Integer i = 0; i < owner->GetComponentCount(); ++i) {
    TComponent* c = owner->GetComponent(i);
    if (auto* ds = dynamic_cast<TABSDataSet*>(c)) {
      if (ds->GetSessionName() != FSessionName) ds->SetSessionName(FSessionName);
    } else if (auto* db = dynamic_cast<TABSDatabase*>(c)) {
      if (db->GetSessionName() != FSessionName) db->SetSessionName(FSessionName);
    }
  }
}

void TABSSession::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  // Covers components added to the same owner after SetSessionNames ran.
  if (Operation != opInsert || !FAutoSessionName || AComponent->GetOwner() != GetOwner()) return;
  if (auto* ds = dynamic_cast<TABSDataSet*>(AComponent)) ds->SetSessionName(FSessionName);
  if (auto* db = dynamic_cast<TABSDatabase*>(AComponent)) db->SetSessionName(FSessionName);
}

void TABSSession::DBNotification(TDBNotification Event, TABSDatabase* Database) {
  if (OnDBNotify) OnDBNotify(Event, Database);
}

void TABSSession::AddDatabase(TABSDatabase* Database) {
  FDatabases.push_back(Database);
  DBNotification(dbAdd, Database);
}

// A database not in the list raises no event; otherwise the handler runs when it is already off
// the list.
void TABSSession::RemoveDatabase(TABSDatabase* Database) {
  auto it = std::find(FDatabases.begin(), FDatabases.end(), Database);
  if (it == FDatabases.end()) return;
  FDatabases.erase(it);
  DBNotification(dbRemove, Database);
}

TABSDatabase* TABSSession::FindDatabase(const AnsiString& Name) const {
  // A nameless database counts only if the session created it, so an empty name does not match an
  // unnamed component on a form.
  for (TABSDatabase* db : FDatabases)
    if ((!db->GetDatabaseName().empty() || db->CreatedBySession) && AnsiSameText(db->GetDatabaseName(), Name))
      return db;
  return nullptr;
}

// Prefers a shareable database of the given owner, then falls back to the first name match in the
// session, whoever owns it.
TABSDatabase* TABSSession::FindOwnedDatabase(const AnsiString& Name, TComponent* Owner) const {
  for (TABSDatabase* db : FDatabases)
    if (db->GetOwner() == Owner && db->HandleShared && AnsiSameText(db->GetDatabaseName(), Name)) return db;
  return FindDatabase(Name);
}

TABSLocalSession* TABSSession::FindSharedHandle(const AnsiString& Name) const {
  for (TABSDatabase* db : FDatabases)
    if (db->GetConnected() && db->HandleShared && AnsiSameText(db->GetDatabaseName(), Name)) return db->GetHandle();
  return nullptr;
}

TABSDatabase* TABSSession::OpenDatabase(const AnsiString& Name, TComponent* Owner) {
  LockSession();
  TABSDatabase* db = nullptr;
  try {
    db = FindOwnedDatabase(Name, Owner);
    if (db == nullptr) {
      db = new TABSDatabase(this);
      try {
        db->SetDatabaseName(Name);
        db->SetKeepConnection(KeepConnections);
        db->CreatedBySession = true;
        db->SilentMode = true;
      } catch (...) {
        delete db;
        throw;
      }
    }
    db->Open();
    // Counted only after Open succeeds, so a failed open leaves no user to give back through
    // CloseDatabase.
    ++db->RefCount;
  } catch (...) {
    UnlockSession();
    throw;
  }
  UnlockSession();
  return db;
}

void TABSSession::CloseDatabase(TABSDatabase* Database) {
  if (Database == nullptr) return;
  if (Database->RefCount > 0) --Database->RefCount;
  // With two users the first close only lowers the count from 2 to 1. The last one closes too,
  // unless the connection is to be kept or closing is already under way.
  if (Database->RefCount != 0 || Database->GetKeepConnection() || Database->IsClosing()) return;
  if (Database->CreatedBySession) {
    if (!Database->InState(csDestroying)) delete Database;
  } else {
    Database->Close();
  }
}

// Only the outermost call takes the mutex; nested calls just raise the count, so three locks need
// three unlocks. If activation fails, the mutex is released and the count stays 0.
void TABSSession::LockSession() {
  if (FLockCount == 0) {
    SessionCriticalSection().lock();
    try {
      gCurrentSession = this;
      if (!GetActive()) SetActive(true);
    } catch (...) {
      SessionCriticalSection().unlock();
      throw;
    }
  }
  ++FLockCount;
}

void TABSSession::UnlockSession() {
  if (FLockCount == 0) return;
  if (--FLockCount == 0) SessionCriticalSection().unlock();
}
