#pragma once
// TABSBaseSession: one connection to one database, the engine side of a
// dataset session: transactions and the per-session named objects (the
// last value of each sequence in this session).
//
// Thread-safety: a session is used by one thread at a time.
// Invariant: the session owns every object in its named-object list, and
// the list holds at most one object per object ID (per name for ID -1).

#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

class TABSSessionNamedObject {
 public:
  TABSSessionNamedObject() = default;
  TABSSessionNamedObject(Integer ID, const AnsiString& Name) : ObjectID(ID), Name(Name) {}
  TABSSessionNamedObject(const TABSSessionNamedObject&) = delete;
  TABSSessionNamedObject& operator=(const TABSSessionNamedObject&) = delete;
  virtual ~TABSSessionNamedObject() = default;

  Integer ObjectID = -1;  // -1: known by name
  AnsiString Name;        // at most 255 characters
};

class TABSSessionNamedObjectSequenceValue final : public TABSSessionNamedObject {
 public:
  using TABSSessionNamedObject::TABSSessionNamedObject;
  Int64 Value = 0;
};

class TABSBaseSession {
 public:
  TABSBaseSession() = default;
  TABSBaseSession(const TABSBaseSession&) = delete;
  TABSBaseSession& operator=(const TABSBaseSession&) = delete;
  virtual ~TABSBaseSession() = default;

  virtual bool GetConnected() = 0;                                    // 0
  virtual void SetConnected(bool Value) = 0;                          // 1
  virtual bool GetFreeSpaceFlag() = 0;                                // 2
  virtual void SetFreeSpaceFlag(bool Value) = 0;                      // 3
  virtual void CreateDatabase() = 0;                                  // 4
  virtual void GetTableNames(TStrings& List) = 0;                     // 7
  virtual bool TableExists(const AnsiString& TableName) = 0;          // 8
  // Replaces the object of the same ID (the same name for ID -1) with
  // Object; the session owns it from now on. Handing in the object already
  // held keeps it.
  virtual void SetNamedObject(std::unique_ptr<TABSSessionNamedObject> Object);  // 9
  // Ignoring letter case; nil when none.
  virtual TABSSessionNamedObject* FindNamedObjectByName(std::string_view Name);  // 10
  virtual TABSSessionNamedObject* FindNamedObjectByID(Integer ID);   // 11
  virtual void StartTransaction() = 0;                                // 12
  virtual void Commit(bool FlushBuffers) = 0;                         // 13
  virtual void Rollback() = 0;                                        // 14
  virtual void FlushDatabase() = 0;                                   // 15

  // SetNamedObject for a pointer the caller may already have handed in
  // (the session takes ownership unless it holds it already).
  void SetNamedObject(TABSSessionNamedObject* Object);
  Integer GetNamedObjectCount() const { return static_cast<Integer>(FNamedObjects.size()); }
  // Frees the object of that ID; nothing when there is none.
  void RemoveNamedObject(Integer ID);

  Integer SessionID = -1;
  Byte InTransaction = 0;

 private:
  std::vector<std::unique_ptr<TABSSessionNamedObject>> FNamedObjects;
};

// A new session of the given class: no named objects, session ID -1, not in
// a transaction.
template <class TSessionClass>
std::unique_ptr<TSessionClass> CreateSession() {
  return std::make_unique<TSessionClass>();
}

// The engine's global registry object, made by the in-process engine at
// start-up.
class TABSSessionComponentManager {
 public:
  virtual ~TABSSessionComponentManager() = default;
};
