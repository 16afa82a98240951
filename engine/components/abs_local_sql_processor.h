#pragma once
// TABSLocalSQLProcessor: the engine's SQL processor as the in-process
// engine runs it. A query makes one for its SQL text and runs its result
// or its statements through it; it adds nothing of its own.
//
// Not thread-safe: it belongs to its query.

#include "engine/query/sql_processor.h"

class TABSLocalSQLProcessor final : public TABSSQLProcessor {
 public:
  using TABSSQLProcessor::TABSSQLProcessor;
};
