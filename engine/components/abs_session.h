#pragma once
// TABSSession: the public session component, a named scope for database
// components, and TABSSessionList, the process-wide list of sessions with
// the default session "Default" (made by the module start-up).
//
// Thread-safety: the list takes its own lock; activation, the automatic
// session numbers and the open counts run under the one global session
// critical section (re-entrant). Invariant: every live session is in the
// list exactly once; the first session added is the default session.

#include <mutex>
#include <vector>

#include "engine/foundation/abs_session.h"
#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/rtl/strings.h"

class TABSDatabase;
class TABSLocalSession;

class TABSSession : public TComponent {
  VELTO_CLASS(TABSSession, TComponent)

 public:
  // Refused when another session of the same owner names itself
  // automatically.
  explicit TABSSession(TComponent* AOwner);
  ~TABSSession() override;

  bool GetActive() const { return FComponentManager != nullptr; }
  void SetActive(bool Value);
  bool GetAutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  const AnsiString& GetSessionName() const { return FSessionName; }
  void SetSessionName(const AnsiString& Value);
  void SetName(const std::string& NewName) override;
  bool KeepConnections = true;
  TNotifyEvent OnStartup;

  void AddDatabase(TABSDatabase* Database);
  void RemoveDatabase(TABSDatabase* Database);
  Integer GetDatabaseCount() const { return static_cast<Integer>(FDatabases.size()); }
  TABSDatabase* GetDatabase(Integer Index) const { return FDatabases.at(static_cast<size_t>(Index)); }
  // The first database with a name (or made by the session) equal to Name
  // ignoring case; nil when none.
  TABSDatabase* FindDatabase(const AnsiString& Name) const;
  // A shared database of Owner with that name first, else FindDatabase.
  TABSDatabase* FindOwnedDatabase(const AnsiString& Name, TComponent* Owner) const;
  // The handle of a connected, shared database of that name, else nil.
  TABSLocalSession* FindSharedHandle(const AnsiString& Name) const;
  // Finds or makes the database, connects it and raises its reference
  // count.
  TABSDatabase* OpenDatabase(const AnsiString& Name, TComponent* Owner);
  // Lowers the reference count; at zero a database without KeepConnection
  // is freed (when the session made it) or disconnected.
  void CloseDatabase(TABSDatabase* Database);
  // The open count: the global session section is entered at the first
  // level and left at the last.
  void LockSession();
  void UnlockSession();

  bool IsDefault() const { return FDefault; }
  TABSSessionComponentManager* GetComponentManager() const { return FComponentManager; }
  // Database events: 0 opened, 1 closing, 2 added, 3 removed.
  enum TDBNotification : Byte { dbOpen = 0, dbClose = 1, dbAdd = 2, dbRemove = 3 };
  TDelegate<void(TDBNotification Event, TABSDatabase* Database)> OnDBNotify;
  void DBNotification(TDBNotification Event, TABSDatabase* Database);

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TABSSessionList;
  void UpdateAutoSessionName();
  void SetSessionNames();

  AnsiString FSessionName;
  bool FAutoSessionName = false;
  bool FStreamedActive = false;
  bool FDefault = false;
  bool FUpdatingAutoName = false;
  Integer FAutoSessionNumber = -1;
  Integer FLockCount = 0;
  TABSSessionComponentManager* FComponentManager = nullptr;
  std::unique_ptr<TABSSessionComponentManager> FPrivateManager;
  std::vector<TABSDatabase*> FDatabases;

 public:
  static void DescribeClass(TClassBuilder<TABSSession>& c);
};

class TABSSessionList {
 public:
  TABSSessionList() = default;
  TABSSessionList(const TABSSessionList&) = delete;
  TABSSessionList& operator=(const TABSSessionList&) = delete;
  // Frees every session, from the last to the first.
  ~TABSSessionList();

  void AddSession(TABSSession* Session);
  void RemoveSession(TABSSession* Session);
  // An empty name gives the default session; otherwise the first session
  // named Name ignoring case, or nil.
  TABSSession* FindSession(const AnsiString& Name) const;
  // As FindSession; 20002 "Invalid session name '%s'" when none.
  TABSSession* GetSession(const AnsiString& Name) const;
  Integer GetCount() const;
  TABSSession* GetItem(Integer Index) const;
  TABSSession* GetDefaultSession() const;

 private:
  friend class TABSSession;
  // The lowest free automatic number, now taken.
  Integer TakeAutoNumber();
  void FreeAutoNumber(Integer Number);

  mutable std::recursive_mutex FLock;
  std::vector<TABSSession*> FSessions;
  std::vector<bool> FAutoNumbers;
};

// The process-wide session list (nil before the module start-up).
TABSSessionList* GetSessions();
// The global critical section of session activation and open counts.
std::recursive_mutex& SessionCriticalSection();

namespace engine_components {
// Module start-up and shutdown (counted: the last shutdown does the work).
// Start-up makes the session list with the default session "Default" and
// the process-wide "TEMP" and "MEMORY" databases.
void InitComponentsModule();
void DoneComponentsModule();
// The session list, started on first use when the program has not yet.
TABSSessionList& Sessions();
}  // namespace engine_components
