/*
 * Keeps one process-wide list of class records behind a mutex and builds components from a record
 * or a name. Lookups scan the list under the lock, which is released before construction begins,
 * so a component's constructor may register or look up classes itself.
 */
#include "platform/classes/class_registry.h"

#include <mutex>
#include <vector>

#include "platform/rtl/format.h"

namespace {

struct Registry {
  std::mutex lock;
  std::vector<TClass> classes;
};
Registry& R() {
  // Built on first use and never freed, so it works during static initialisation and destruction
  // of other units.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void RegisterClass(TClass AClass) {
  auto& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  for (TClass c : r.classes) {
    // Identity is tested before the name, or a repeated registration would clash with itself.
    if (c == AClass) return;
    if (classes::SameIdent(c->Name, AClass->Name))
      throw EFilerError(Format("A class named %s already exists", {AClass->Name}));
  }
  r.classes.push_back(AClass);
}

// Locks per class; a clash part way leaves the earlier ones registered.
void RegisterClasses(std::initializer_list<TClass> Classes) {
  for (TClass c : Classes) RegisterClass(c);
}

void UnRegisterClass(TClass AClass) {
  auto& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  std::erase(r.classes, AClass);
}

TClass GetClass(std::string_view ClassName) {
  auto& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  for (TClass c : r.classes)
    if (classes::SameIdent(c->Name, ClassName)) return c;
  return nullptr;
}

TClass FindClass(std::string_view ClassName) {
  TClass c = GetClass(ClassName);
  if (!c) throw EClassNotFound(Format("Class %s not found", {ClassName}));
  return c;
}

TComponent* CreateComponent(TClass AClass, TComponent* Owner) {
  if (!AClass->CreateComponent)
    throw EInvalidOperation(Format("Cannot create an instance of %s", {AClass->Name}));
  return AClass->CreateComponent(Owner);
}

TComponent* CreateComponent(std::string_view ClassName, TComponent* Owner) {
  return CreateComponent(FindClass(ClassName), Owner);
}
