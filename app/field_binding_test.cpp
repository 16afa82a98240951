// The program's persistent fields declare sizes (FT 11, "Třetiny" 33,
// fo 71) that need not equal the widths the engine gives its columns. A
// field narrower than its column must read the column's whole stored value
// safely (the sanitizer build catches a read past the field's buffer) and
// show its own size.

#include <gtest/gtest.h>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "platform/db/string_field.h"
#include "platform/os/test_support.h"

namespace {

TEST(FieldBinding, AFieldNarrowerThanItsColumnShowsItsOwnSize) {
  os_test::TScratchDir dir;
  TABSDatabase db(nullptr);
  db.SetDatabaseName("narrow");
  db.SetDatabaseFileName(dir / "narrow.abs");
  db.CreateDatabase();
  TABSQuery ddl(nullptr);
  ddl.SetDatabaseName("narrow");
  ddl.SQL()->Add("CREATE TABLE t (s VARCHAR(60))");
  ddl.ExecSQL();
  {
    TABSTable t(nullptr);
    t.SetDatabaseName("narrow");
    t.SetTableName("t");
    t.Open();
    t.AppendRecord({Variant(AnsiString("FC Slovan Hradesin - FK Tatran Lipnik 2 : 1 (1 : 0)"))});
    t.Close();
  }
  TABSTable t(nullptr);
  t.SetDatabaseName("narrow");
  t.SetTableName("t");
  auto* s = new TStringField(&t);
  s->SetFieldName("s");
  s->SetSize(11);
  s->SetDataSet(&t);
  t.Open();
  EXPECT_EQ(s->GetAsString(), "FC Slovan H");
  EXPECT_EQ(s->GetDisplayText(), "FC Slovan H");
  t.Edit();
  s->SetAsString("Sparta");
  t.Post();
  EXPECT_EQ(s->GetAsString(), "Sparta");
}

}  // namespace
