#pragma once
// The process-wide list of root components (forms and data modules) that
// form resources refer to by name ("fotbalvysledky.DataSource1"). The form
// reader registers every root it reads; a root leaves the list when it is
// destroyed. The application may add finders of its own (its screen's
// forms). Thread-safe.

#include <functional>
#include <string_view>

class TComponent;

void RegisterGlobalComponent(TComponent* Root);
void UnRegisterGlobalComponent(TComponent* Root);
// The registered root of that name (ignoring case), else what the finders
// answer, else nil.
TComponent* FindGlobalComponent(std::string_view Name);

using TFindGlobalComponent = std::function<TComponent*(std::string_view Name)>;
// Returns an id for UnRegisterFindGlobalComponentProc.
int RegisterFindGlobalComponentProc(TFindGlobalComponent Proc);
void UnRegisterFindGlobalComponentProc(int Id);

namespace classes {
// Called by every component as it goes: drops it from the root list and
// from everything that still waits for it (pending references).
void ComponentGone(TComponent* Component);
// One hook for the form reader's pending references.
void SetComponentGoneHook(void (*Hook)(TComponent*));
}
