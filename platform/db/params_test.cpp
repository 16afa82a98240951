#include <gtest/gtest.h>

#include "platform/db/db_error.h"
#include "platform/db/params.h"

namespace {

std::string Names(const TParams& p) {
  std::string s;
  for (Integer i = 0; i < p.GetCount(); ++i) s += (i ? "," : "") + p[i]->GetName();
  return s;
}

TEST(ParseSQL, MarkersLiteralsAndEscapes) {
  struct Case {
    const char* sql;
    const char* processed;
    const char* names;
  };
  const Case cases[] = {
      {"select * from t where a = :a", "select * from t where a = ?", "a"},
      {"where a=:p1 and b=:P1 and c=:p_2", "where a=? and b=? and c=?", "p1,p_2"},
      {"where x = ':notparam' and y = \":\"", "where x = ':notparam' and y = \":\"", ""},
      {"select skoredom +\" : \"+ skorehos as \"FT\" from v where id=:id",
       "select skoredom +\" : \"+ skorehos as \"FT\" from v where id=?", "id"},
      {"select '10::20', a::int from t", "select '10::20', a:int from t", ""},
      {"where a = :\"my name\" and b = :\"q\"\"x\"", "where a = ? and b = ?", "my name,q\"x"},
      {"where t = 'it''s :x' and u = :y", "where t = 'it''s :x' and u = ?", "y"},
      {"where a = : b", "where a = : b", ""},
      {"-- :c1\nwhere a=:a /* :c2 */", "-- :c1\nwhere a=? /* :c2 */", "a"},
      {"where d = :datum)", "where d = ?)", "datum"},
      {"where a = :\"open", "where a = :\"open", ""},
      {"where \xE8 = :\xE8\xED" "slo", "where \xE8 = ?", "\xE8\xED" "slo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParams p;
    EXPECT_EQ(p.ParseSQL(c.sql, true), c.processed);
    EXPECT_EQ(Names(p), c.names);
    TParams q;
    q.ParseSQL(c.sql, false);
    EXPECT_EQ(q.GetCount(), 0);
  }
}

TEST(Params, ValuesTypesAndErrors) {
  TParams p;
  p.ParseSQL("where a=:a and b=:b", true);
  EXPECT_FALSE(p.ParamByName("A")->Bound);
  EXPECT_EQ(p[0]->ParamType, ptInput);
  p.ParamByName("a")->SetAsInteger(5);
  p.ParamByName("b")->SetValue(Variant("x"));
  EXPECT_EQ(p[0]->DataType, ftInteger);
  EXPECT_EQ(p[1]->DataType, ftString);
  EXPECT_TRUE(p[0]->Bound);
  try {
    p.ParamByName("c");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Parameter 'c' not found");
  }
  // New text keeps the values of parameters of the same names.
  TParams q;
  q.ParseSQL("where b=:b and c=:c", true);
  q.AssignValues(p);
  EXPECT_EQ(q.ParamByName("b")->GetAsString(), "x");
  EXPECT_TRUE(q.ParamByName("c")->IsNull());
  EXPECT_FALSE(q.IsEqual(p));
  p[0]->Clear();
  EXPECT_TRUE(p[0]->IsNull());
  EXPECT_EQ(p[0]->GetAsInteger(), 0);
}

}  // namespace
