/*
 * Runs a create-and-insert script and then a filtered, sorted SELECT through one processor over a
 * table store, and walks the result cursor row by row. Rows are printed, not compared; a missing
 * cursor or an engine exception fails the test.
 */
#include <gtest/gtest.h>
#include "engine/foundation/abs_exception.h"
#include "engine/query/sql_processor.h"
#include "engine/query/sql_table_store.h"

TEST(SqlSmoke, Basic) {
  TABSSQLTableStore store;
  TABSSQLStoreContext ctx(store);
  ctx.DatabaseName = "db";
  TABSSQLProcessor p(&ctx);
  try {
    p.SetSQLText("create table t (a integer, b varchar(10)); insert into t values (1,'x'); insert into t values (2,'y'); insert into t (a) values (3)");
    p.ExecSQL();
    p.SetSQLText("select a, b from t where a > 1 order by a desc");
    bool ro;
    TABSSQLTable* c = p.OpenResultCursor(ro);
    ASSERT_TRUE(c);
    TABSVariant v;
    for (; !c->Eof(); c->Next()) {
      std::string line;
      for (int i = 0; i < c->GetVisibleFieldCount(); ++i) {
        // A visible index is mapped to its field number first, since a projection can leave out or
        // reorder columns.
        c->GetFieldValue(c->GetVisibleFieldNo(i), v);
        line += c->GetVisibleFieldName(i) + "=" + (v.IsNull() ? "NULL" : v.GetAsString()) + " ";
      }
      printf("%s\n", line.c_str());
    }
  } catch (const Exception& e) {
    FAIL() << e.Message;
  }
}
