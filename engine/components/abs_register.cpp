#include "engine/components/abs_register.h"

#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "platform/classes/class_registry.h"

namespace engine_components {

void RegisterComponentClasses() { RegisterClasses({TABSTable::StaticClass(), TABSQuery::StaticClass()}); }

}  // namespace engine_components
