// The datasets' provider interface on a database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/components_test_support.h"
#include "platform/classes/form_writer.h"

namespace {

using components_test::TDiskDatabase;

// Each test starts with ten teams, C1 to C10, whose Points are ID mod 4. Points 1 belongs to teams
// 1, 5 and 9, Points 2 to 2, 6 and 10, Points 3 to 3 and 7, and Points 0 to 4 and 8. The expected
// counts below follow from this.
struct Provider : ::testing::Test {
  TDiskDatabase Db;
  void SetUp() override {
    Db.Exec("CREATE TABLE Teams (ID INTEGER, Code VARCHAR(5), Points INTEGER)");
    Db.Exec("CREATE UNIQUE INDEX ByCode ON Teams (Code)");
    Db.Exec("CREATE INDEX ByPoints ON Teams (Points)");
    for (Integer i = 1; i <= 10; ++i)
      Db.Exec("INSERT INTO Teams VALUES (" + std::to_string(i) + ", 'C" + std::to_string(i) + "', " +
              std::to_string(i % 4) + ")");
  }
  // Counts through a query of its own, so a check does not rely on what the table under test
  // reports. Where must be a full condition: "1 = 1" counts every row.
  Integer Count(const std::string& Where) {
    auto q = Db.Query("SELECT COUNT(*) AS N FROM Teams WHERE " + Where);
    q->Open();
    return q->FieldByName("N")->GetAsInteger();
  }
};

TEST_F(Provider, TransactionsAndStatements) {
  auto t = Db.Table("Teams");
  EXPECT_EQ(t->PSGetQuoteChar(), "`");
  EXPECT_TRUE(t->PSIsSQLBased());
  t->PSStartTransaction();
  EXPECT_TRUE(t->PSInTransaction());
  EXPECT_EQ(t->PSExecuteStatement("UPDATE Teams SET Points = 9 WHERE Points = 1", nullptr), 3);
  // The counting query runs on the same database component, so it sees the update while the
  // transaction is still open.
  EXPECT_EQ(Count("Points = 9"), 3);
  t->PSEndTransaction(false);
  EXPECT_FALSE(t->PSInTransaction());
  EXPECT_EQ(Count("Points = 9"), 0) << "rolled back";

  TParams params(nullptr);
  TParam* p = params.AddParam();
  p->SetName("p");
  p->SetValue(Variant(2));
  // The marker :p takes its value from the item of that name. Teams 2, 6 and 10 go, which leaves
  // seven because the update above was undone.
  EXPECT_EQ(t->PSExecuteStatement("DELETE FROM Teams WHERE Points = :p", &params), 3);
  EXPECT_EQ(Count("1 = 1"), 7);
}

TEST_F(Provider, TableKeysOrderAndRanges) {
  auto t = Db.Table("Teams");
  EXPECT_EQ(t->PSGetTableName(), "Teams");
  // The key comes from the unique index ByCode, neither from ID, which has no index, nor from
  // ByPoints, which allows duplicates.
  EXPECT_EQ(t->PSGetKeyFields(), "Code");
  std::unique_ptr<TIndexDef> order = t->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->GetName(), "ByCode");
  // An index chosen by name takes the place of the unique one as the default order.
  t->SetIndexName("ByPoints");
  EXPECT_EQ(t->PSGetDefaultOrder()->GetName(), "ByPoints");

  // A range from a named parameter.
  TParams params(nullptr);
  TParam* p = params.AddParam();
  p->SetName("Points");
  p->SetValue(Variant(3));
  // The parameter's name picks the field and its value the range, so only teams 3 and 7 remain.
  // Passing nullptr below lifts the range again.
  t->PSSetParams(&params);
  EXPECT_EQ(t->RecordCount(), Count("Points = 3"));
  t->PSSetParams(nullptr);
  EXPECT_EQ(t->RecordCount(), 10);

  auto plain = Db.Table("Plain");
  plain->GetFieldDefs()->Add("A", ftInteger);
  plain->GetFieldDefs()->Add("B", ftString, 4);
  plain->CreateTable();
  EXPECT_EQ(plain->PSGetKeyFields(), "A;B") << "no unique index: every field";
}

// A provider hands each changed record to OnUpdateRecord; only a handler
// that says it applied the change has written it.
TEST_F(Provider, UpdateRecordAsksTheHandler) {
  auto t = Db.Table("Teams");
  // The changed record, as a provider holds it.
  Db.Exec("CREATE TABLE Incoming (ID INTEGER, Code VARCHAR(5), Points INTEGER)");
  Db.Exec("INSERT INTO Incoming VALUES (11, 'C11', 2)");
  auto delta = Db.Table("Incoming");
  delta->Open();
  EXPECT_FALSE(t->PSUpdateRecord(urkInsert, delta.get())) << "no handler: nothing written";

  const struct {
    TUpdateRecordAction Answer;
    bool Applied;
    Integer Rows;
  } cases[] = {{urSkip, false, 0}, {urApplied, true, 1}};
  for (const auto& c : cases) {
    // Keeps the passes independent: a C11 left by one would make the unique index ByCode refuse
    // the insert of another.
    Db.Exec("DELETE FROM Teams WHERE ID = 11");
    TDataSet* seen = nullptr;
    // Starts as a kind that is not passed in, so the check for urkInsert holds only if the handler
    // really ran.
    TUpdateRecordKind seenKind = urkModify;
    // The handler refers to locals of this pass and must not be called after it; the next pass, or
    // the assignment after the loop, replaces it before the next call.
    t->OnUpdateRecord = [&](TDataSet* DataSet, TUpdateRecordKind Kind, TUpdateRecordAction& Action) {
      seen = DataSet;
      seenKind = Kind;
      // The handler does the writing itself, through the table's own statement call;
      // PSUpdateRecord only passes on its answer.
      if (c.Answer == urApplied)
        t->PSExecuteStatement("INSERT INTO Teams VALUES (" + DataSet->FieldByName("ID")->GetAsString() + ", '" +
                                  DataSet->FieldByName("Code")->GetAsString() + "', " +
                                  DataSet->FieldByName("Points")->GetAsString() + ")",
                              nullptr);
      Action = c.Answer;
    };
    EXPECT_EQ(t->PSUpdateRecord(urkInsert, delta.get()), c.Applied);
    EXPECT_EQ(seen, delta.get());
    EXPECT_EQ(seenKind, urkInsert);
    EXPECT_EQ(Count("ID = 11 AND Code = 'C11' AND Points = 2"), c.Rows);
  }
  // A handler that leaves the answer as it found it has not written.
  t->OnUpdateRecord = [](TDataSet*, TUpdateRecordKind, TUpdateRecordAction&) {};
  EXPECT_FALSE(t->PSUpdateRecord(urkDelete, delta.get()));
}

// A query's records come in the order of its last ORDER BY outside
// parentheses; the order names the fields as the result shows them.
TEST_F(Provider, QueryOrderComesFromItsOrderBy) {
  // Fields lists all order fields joined by semicolons, DescFields just the descending ones:
  // "Points DESC, Code" gives "Points;Code" and "Points". Table prefixes and brackets are dropped.
  // An ORDER BY inside a string or a subquery gives no order at all.
  const struct {
    const char* Sql;
    const char* Fields;  // nullptr: no order known
    const char* DescFields;
  } cases[] = {
      {"SELECT * FROM Teams ORDER BY Points DESC, Code", "Points;Code", "Points"},
      {"select t.ID, t.Code from Teams t order by t.Code asc, t.ID desc", "Code;ID", "ID"},
      {"SELECT * FROM [Teams] ORDER BY [Points] DESC", "Points", "Points"},
      {"SELECT * FROM Teams WHERE Code <> 'order by x' AND ID IN (SELECT ID FROM Teams ORDER BY ID)", nullptr, ""},
      {"SELECT Code FROM Teams UNION SELECT Code FROM Teams\nORDER BY\n  Code", "Code", ""},
      {"SELECT * FROM Teams", nullptr, ""},
  };
  for (const auto& c : cases) {
    auto q = Db.Query(c.Sql);
    q->Open();
    std::unique_ptr<TIndexDef> order = q->PSGetDefaultOrder();
    if (c.Fields == nullptr) {
      EXPECT_EQ(order, nullptr) << c.Sql;
      continue;
    }
    ASSERT_NE(order, nullptr) << c.Sql;
    EXPECT_EQ(order->Fields, c.Fields) << c.Sql;
    EXPECT_EQ(order->DescFields, c.DescFields) << c.Sql;
  }
  // The records do come in that order.
  auto q = Db.Query(cases[0].Sql);
  q->Open();
  // Points are negated so that a plain ascending sort of the pairs means Points descending, then
  // Code. Codes compare as text: among the teams with 2 points, C10 comes before C2 and C6.
  std::vector<std::pair<Integer, AnsiString>> seen;
  for (q->First(); !q->Eof(); q->Next())
    seen.push_back({-q->FieldByName("Points")->GetAsInteger(), q->FieldByName("Code")->GetAsString()});
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(QueryProvider, TableNameOfTheText) {
  // FROM counts only as a whole word outside quotes, so neither 'from here', the column "from" nor
  // fromage is taken for it. Quotes and brackets around the table name are removed, and a text
  // without FROM gives an empty name.
  const struct {
    const char* Sql;
    const char* Table;
  } cases[] = {
      {"SELECT * FROM Games WHERE x = 1", "Games"},
      {"select a,\nb from\n  Zapasy z", "Zapasy"},
      {"SELECT 'from here' AS t FROM T2", "T2"},
      {"SELECT \"from\" FROM \"My Table\"", "My Table"},
      {"SELECT * FROM [Liga 2]", "Liga 2"},
      {"SELECT fromage FROM Cheese", "Cheese"},
      {"SELECT 1", ""},
  };
  // The query has no database and is never opened: the name is read from the SQL text alone.
  TABSQuery q(nullptr);
  for (const auto& c : cases) {
    q.SQL()->SetText(c.Sql);
    EXPECT_EQ(q.PSGetTableName(), c.Table) << c.Sql;
  }
  q.PSSetCommandText("SELECT * FROM Other");
  EXPECT_EQ(q.PSGetTableName(), "Other");
  TParams values(nullptr);
  // An empty list assigns no values. The provider is still given the query's own list, not the one
  // passed in.
  q.PSSetParams(&values);
  EXPECT_EQ(q.PSGetParams(), q.GetParams());
}

TEST(QueryProvider, TheDataBlockGoesIntoTheFormResource) {
  TComponent owner(nullptr);
  owner.SetName("Modul");
  // The owner frees the query, so the test does not delete it.
  auto* q = new TABSQuery(&owner);
  q->SetName("Dotaz");
  std::string text = TWriter::WriteComponentRes(&owner);
  // This searches for the bare word, so DataSource and ParamData must also stay out of the text
  // while they are unset.
  EXPECT_EQ(text.find("Data"), std::string::npos) << text;
  // The length is given explicitly: two control bytes and five letters make 7.
  q->SetData(std::string("\x01\x02zapas", 7));
  text = TWriter::WriteComponentRes(&owner);
  EXPECT_NE(text.find("Data = {"), std::string::npos) << text;
}

}  // namespace
