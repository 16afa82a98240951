// The datasets' provider interface on a database file.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/components_test_support.h"
#include "platform/classes/form_writer.h"

namespace {

using components_test::TDiskDatabase;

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
  EXPECT_EQ(Count("Points = 9"), 3);
  t->PSEndTransaction(false);
  EXPECT_FALSE(t->PSInTransaction());
  EXPECT_EQ(Count("Points = 9"), 0) << "rolled back";

  TParams params(nullptr);
  TParam* p = params.AddParam();
  p->SetName("p");
  p->SetValue(Variant(2));
  EXPECT_EQ(t->PSExecuteStatement("DELETE FROM Teams WHERE Points = :p", &params), 3);
  EXPECT_EQ(Count("1 = 1"), 7);
}

TEST_F(Provider, TableKeysOrderAndRanges) {
  auto t = Db.Table("Teams");
  EXPECT_EQ(t->PSGetTableName(), "Teams");
  EXPECT_EQ(t->PSGetKeyFields(), "Code");
  std::unique_ptr<TIndexDef> order = t->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->GetName(), "ByCode");
  t->SetIndexName("ByPoints");
  EXPECT_EQ(t->PSGetDefaultOrder()->GetName(), "ByPoints");

  // A range from a named parameter.
  TParams params(nullptr);
  TParam* p = params.AddParam();
  p->SetName("Points");
  p->SetValue(Variant(3));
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

TEST(QueryProvider, TableNameOfTheText) {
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
  TABSQuery q(nullptr);
  for (const auto& c : cases) {
    q.SQL()->SetText(c.Sql);
    EXPECT_EQ(q.PSGetTableName(), c.Table) << c.Sql;
  }
  q.PSSetCommandText("SELECT * FROM Other");
  EXPECT_EQ(q.PSGetTableName(), "Other");
  TParams values(nullptr);
  q.PSSetParams(&values);
  EXPECT_EQ(q.PSGetParams(), q.GetParams());
}

TEST(QueryProvider, TheDataBlockGoesIntoTheFormResource) {
  TComponent owner(nullptr);
  owner.SetName("Modul");
  auto* q = new TABSQuery(&owner);
  q->SetName("Dotaz");
  std::string text = TWriter::WriteComponentRes(&owner);
  EXPECT_EQ(text.find("Data"), std::string::npos) << text;
  q->SetData(std::string("\x01\x02zapas", 7));
  text = TWriter::WriteComponentRes(&owner);
  EXPECT_NE(text.find("Data = {"), std::string::npos) << text;
}

}  // namespace
