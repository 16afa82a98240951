/*
 * Checks the parameter list from three sides: the rewriting of SQL text, the passing of values and
 * types, and lookups by name. The lookup test compares FindParam with a plain walk after each
 * change, because the cached index and position guess inside TParams must never show in the
 * answers.
 */
#include <gtest/gtest.h>

#include "platform/db/db_error.h"
#include "platform/db/params.h"
#include "platform/rtl/collation.h"

namespace {

// Joins the names in list order, so one comparison checks which parameters exist, their order and
// their spelling.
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
  // Each row gives the text, the expected result and the expected names. In the second row :p1 and
  // :P1 give two question marks but one name, spelled as it first appeared.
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
    // Without DoCreate the same text must leave the list empty.
    q.ParseSQL(c.sql, false);
    EXPECT_EQ(q.GetCount(), 0);
  }
}

TEST(Params, ValuesTypesAndErrors) {
  TParams p;
  p.ParseSQL("where a=:a and b=:b", true);
  // Finds "a" by another case; parsing alone binds nothing.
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
  // Both lists have two parameters, but q starts with b and p with a.
  EXPECT_FALSE(q.IsEqual(p));
  // Clear removes only the value; a null then reads as 0.
  p[0]->Clear();
  EXPECT_TRUE(p[0]->IsNull());
  EXPECT_EQ(p[0]->GetAsInteger(), 0);
}

// A lookup by name answers as a walk from the front would, the first
// parameter of the name ignoring case, after every way the list and its
// names change.
TEST(Params, LookupFollowsEveryChangeOfTheList) {
  // The reference answer: a front-to-back walk with no cache.
  auto first = [](const TParams& p, std::string_view name) -> TParam* {
    for (Integer i = 0; i < p.GetCount(); ++i)
      if (SameText(p[i]->GetName(), name)) return p[i];
    return nullptr;
  };
  TParams p;
  TParams other;
  const char* const names[] = {"a", "B", "ab", "Ab", "c", "x", "z"};
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    // The first lookup rebuilds the index and the later ones use it. Running this after every step
    // leaves a valid cache behind, so a change that failed to drop it would show in the next
    // check.
    for (const char* n : names) EXPECT_EQ(p.FindParam(n), first(p, n)) << n;
  };
  p.ParseSQL("where a=:a and b=:b and c=:ab", true);
  check("parsed");
  // The list is now a, b, ab, A: a lookup of either spelling must still give position 0.
  p.CreateParam(ftInteger, "A", ptInput);
  check("a second A at the end");
  // The order becomes A, a, b, ab, so the added parameter is now the first match.
  p[3]->SetIndex(0);
  check("moved to the front");
  p[0]->SetName("x");
  check("renamed");
  TParam* q = other.CreateParam(ftString, "B", ptInput);
  q->SetIndex(0);
  p[2]->Assign(q);
  check("named by Assign");
  p.Delete(1);
  check("deleted");
  // Leaves B and ab here; x goes to the other list, so this one must no longer find it.
  p.GetItem(0)->SetCollection(&other);
  check("moved to another list");
  TParam* z = p.CreateParam(ftUnknown, "", ptInput);
  check("an unnamed one");
  z->SetName("Z");
  check("named");
  static_cast<TParam*>(p.Insert(0))->SetName("c");
  check("inserted in front");
  p.Clear();
  check("cleared");
}

}  // namespace
