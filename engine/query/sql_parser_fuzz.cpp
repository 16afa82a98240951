// SQL text from outside: the lexer and every statement parser must accept
// it or fail with an engine or platform exception, never crash or loop.
// The parsed script is also run when it is short, over a store with two
// small tables, so that the operator trees built from odd but valid text
// are exercised too.

#include <cstdint>
#include <string>

#include "engine/foundation/abs_exception.h"
#include "engine/query/sql_processor.h"
#include "engine/query/sql_table_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  TABSSQLTableStore store;
  TABSSQLStoreContext context(store);
  context.DatabaseName = "db";
  context.SelectLockTries = 1;
  context.SelectLockDelayMs = 0;
  context.ChangeLockTries = 1;
  context.ChangeLockDelayMs = 0;
  try {
    TABSSQLProcessor setup(&context);
    setup.SetSQLText(
        "create table t (a integer, b varchar(10), c float); create table u (a integer, d varchar(5));"
        "insert into t values (1, 'x', 1.5); insert into t values (NULL, 'y', 2); insert into u values (1, 'p')");
    setup.ExecSQL();
  } catch (const Exception&) {
    __builtin_trap();
  }
  try {
    TABSSQLProcessor p(&context);
    p.SetSQLText(text);
    p.Prepare();
    // A short script with few table lists cannot make a join explode.
    size_t lists = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == ',' || ((text[i] == 'j' || text[i] == 'J') && i + 1 < text.size() &&
                             (text[i + 1] == 'o' || text[i + 1] == 'O')))
        ++lists;
    if (Size <= 96 && lists <= 4) {
      bool readOnly;
      p.OpenResultCursor(readOnly);
    }
  } catch (const Exception&) {
  }
  return 0;
}
