/*
 * Keeps the session's list of named objects, which it owns, and looks them up by ID or by name.
 * Storing an object first removes the one with the same key, so a pointer obtained earlier from a
 * lookup is no longer valid after its object is replaced or removed.
 */
#include "engine/foundation/abs_session.h"

#include "platform/rtl/text_case.h"

void TABSBaseSession::SetNamedObject(std::unique_ptr<TABSSessionNamedObject> Object) {
  if (!Object) return;
  for (const auto& held : FNamedObjects)
    if (held.get() == Object.get()) {
      // Already ours: freeing the old one would free the new one too.
      (void)Object.release();
      return;
    }
  // ID -1 is shared by objects known by name, so for them the name is the key.
  TABSSessionNamedObject* old =
      Object->ObjectID == -1 ? FindNamedObjectByName(Object->Name) : FindNamedObjectByID(Object->ObjectID);
  if (old != nullptr) {
    for (auto it = FNamedObjects.begin(); it != FNamedObjects.end(); ++it)
      if (it->get() == old) {
        FNamedObjects.erase(it);
        break;
      }
  }
  FNamedObjects.push_back(std::move(Object));
}

void TABSBaseSession::SetNamedObject(TABSSessionNamedObject* Object) {
  if (Object == nullptr) return;
  for (const auto& held : FNamedObjects)
    if (held.get() == Object) return;
  SetNamedObject(std::unique_ptr<TABSSessionNamedObject>(Object));
}

// Removes the first match only; with -1 that is the earliest stored object known by name.
void TABSBaseSession::RemoveNamedObject(Integer ID) {
  for (auto it = FNamedObjects.begin(); it != FNamedObjects.end(); ++it)
    if ((*it)->ObjectID == ID) {
      FNamedObjects.erase(it);
      return;
    }
}

TABSSessionNamedObject* TABSBaseSession::FindNamedObjectByName(std::string_view Name) {
  // Both sides are put in upper case, so letter case does not matter.
  AnsiString wanted = AnsiUpperCase(Name);
  for (const auto& o : FNamedObjects)
    if (AnsiUpperCase(o->Name) == wanted) return o.get();
  return nullptr;
}

TABSSessionNamedObject* TABSBaseSession::FindNamedObjectByID(Integer ID) {
  for (const auto& o : FNamedObjects)
    if (o->ObjectID == ID) return o.get();
  return nullptr;
}
