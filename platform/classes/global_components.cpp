/*
 * Keeps one process-wide list of root components and a set of finder callbacks, and answers name
 * lookups from both. A lookup tries the roots in registration order, then the finders in ascending
 * id order, and stops at the first match. One recursive mutex guards both, so a finder may itself
 * call FindGlobalComponent on the same thread.
 */
#include "platform/classes/global_components.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/classes/component.h"

namespace {

struct Globals {
  std::recursive_mutex lock;
  std::vector<TComponent*> roots;
  std::map<int, TFindGlobalComponent> finders;
  int nextId = 1;
};
Globals& G() {
  // Allocated once and never freed, so components destroyed during static destruction can still
  // unregister.
  static Globals* g = new Globals;
  return *g;
}
std::atomic<void (*)(TComponent*)> goneHook{nullptr};
// Set by the first registration and never cleared; until then ComponentGone skips the mutex.
std::atomic<bool> anyRoots{false};

}  // namespace

void RegisterGlobalComponent(TComponent* Root) {
  auto& g = G();
  std::lock_guard<std::recursive_mutex> l(g.lock);
  if (std::find(g.roots.begin(), g.roots.end(), Root) == g.roots.end()) g.roots.push_back(Root);
  anyRoots = true;
}

void UnRegisterGlobalComponent(TComponent* Root) {
  auto& g = G();
  std::lock_guard<std::recursive_mutex> l(g.lock);
  g.roots.erase(std::remove(g.roots.begin(), g.roots.end(), Root), g.roots.end());
}

TComponent* FindGlobalComponent(std::string_view Name) {
  auto& g = G();
  std::lock_guard<std::recursive_mutex> l(g.lock);
  for (TComponent* r : g.roots)
    if (classes::SameIdent(r->GetName(), Name)) return r;
  for (const auto& [id, finder] : g.finders)
    if (TComponent* c = finder(Name)) return c;
  return nullptr;
}

int RegisterFindGlobalComponentProc(TFindGlobalComponent Proc) {
  auto& g = G();
  std::lock_guard<std::recursive_mutex> l(g.lock);
  const int id = g.nextId++;
  g.finders.emplace(id, std::move(Proc));
  return id;
}

void UnRegisterFindGlobalComponentProc(int Id) {
  auto& g = G();
  std::lock_guard<std::recursive_mutex> l(g.lock);
  g.finders.erase(Id);
}

namespace classes {

void ComponentGone(TComponent* Component) {
  if (anyRoots) UnRegisterGlobalComponent(Component);
  if (auto hook = goneHook.load()) hook(Component);
}

void SetComponentGoneHook(void (*Hook)(TComponent*)) { goneHook = Hook; }

}  // namespace classes
