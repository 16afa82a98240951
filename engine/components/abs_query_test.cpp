/*
 * Runs queries against a three-row table in the MEMORY database, made anew for each test, and
 * checks result rows and error codes. The fixture fills the table through a table component and
 * closes it, so a test's own query reaches the same rows by database and table name alone. One
 * test follows a SELECT from opening to a change of its text, the other covers misuse.
 */
#include "engine/components/abs_query.h"

#include <gtest/gtest.h>

#include "engine/components/abs_table.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"

namespace {

using foundation_test::CodeOf;

struct QueryTest : ::testing::Test {
  std::unique_ptr<TABSTable> t;
  void SetUp() override {
    t = std::make_unique<TABSTable>(nullptr);
    t->SetDatabaseName("MEMORY");
    t->SetTableName("League");
    t->GetFieldDefs()->Add("Team", ftString, 20);
    t->GetFieldDefs()->Add("Points", ftInteger);
    t->CreateTable();
    t->Open();
    const std::vector<std::pair<const char*, Integer>> rows = {{"Sparta", 30}, {"Slavia", 34}, {"Plzen", 28}};
    for (const auto& [team, pts] : rows) {
      t->Append();
      t->FieldByName("Team")->SetAsString(team);
      t->FieldByName("Points")->SetAsInteger(pts);
      t->Post();
    }
    t->Close();
  }
  void TearDown() override { t->DeleteTable(); }
};

TEST_F(QueryTest, SelectShowsResultRows) {
  TABSQuery q(nullptr);
  q.SetDatabaseName("MEMORY");
  EXPECT_EQ(q.RowsAffected(), -1);
  // Of 30, 34 and 28 points two pass the filter, and descending order puts Slavia's 34 first.
  q.SQL()->Add("SELECT Team, Points FROM League WHERE Points >= 30 ORDER BY Points DESC");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName("Team")->GetAsString(), "Slavia");
  q.Next();
  EXPECT_EQ(q.FieldByName("Team")->GetAsString(), "Sparta");
  EXPECT_EQ(q.FieldByName("Points")->GetAsInteger(), 30);
  // Locate moves the cursor back from the second row, so the next read gives 34.
  EXPECT_TRUE(q.Locate("Team", Variant(AnsiString("Slavia")), 0));
  EXPECT_EQ(q.FieldByName("Points")->GetAsInteger(), 34);
  // Changing the text closes the query.
  q.SQL()->Clear();
  EXPECT_FALSE(q.GetActive());
  q.SQL()->Add("SELECT * FROM League");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.Close();
}

TEST_F(QueryTest, MisuseErrors) {
  TABSQuery q(nullptr);
  q.SetDatabaseName("MEMORY");
  EXPECT_EQ(CodeOf([&] { q.ExecSQL(); }), 20034);
  q.SQL()->Add("SELEKT nothing");
  EXPECT_THROW(q.Open(), Exception);
  EXPECT_FALSE(q.GetActive());
  EXPECT_FALSE(q.GetPrepared());
}

}  // namespace
