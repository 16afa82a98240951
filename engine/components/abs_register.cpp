/*
 * Hands the session, database, table and query classes to the registry in a single call; nothing
 * is registered until RegisterComponentClasses is called.
 */
#include "engine/components/abs_register.h"

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_session.h"
#include "engine/components/abs_table.h"
#include "platform/classes/class_registry.h"

namespace engine_components {

void RegisterComponentClasses() { RegisterClasses({TABSSession::StaticClass(), TABSDatabase::StaticClass(), TABSTable::StaticClass(),
                   TABSQuery::StaticClass()}); }

}  // namespace engine_components
