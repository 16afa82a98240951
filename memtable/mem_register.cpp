/*
 * Hands the classes of the table, the delta handler and the stream format to the class registry in
 * one call.
 */
#include "memtable/mem_register.h"

#include "memtable/mem_delta_handler.h"
#include "memtable/mem_stream_format.h"
#include "memtable/mem_table.h"
#include "platform/classes/class_registry.h"

namespace memtable {

void RegisterMemTableClasses() {
  RegisterClasses({TzrkMemTable::StaticClass(), TzrkCustomDeltaHandler::StaticClass(),
                   TzrkCustomStreamFormat::StaticClass()});
}

}  // namespace memtable
