// The dataset base on a database file: bookmark order, searches with the
// filter text, the current record, and the entries the SQL engine calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"
#include "engine/query/expression.h"

namespace {

using components_test::TDiskDatabase;

// Gives each test a fresh table of twelve rows with known values, already open in T.
struct DataSetEntries : ::testing::Test {
  TDiskDatabase Db;
  // Declared after Db, so it is destroyed first, while the database object still exists.
  std::unique_ptr<TABSTable> T;
  void SetUp() override {
    Db.Exec("CREATE TABLE Games (ID AUTOINC, Team VARCHAR(10), Goals INTEGER, Report MEMO)");
    Db.Exec("CREATE INDEX ByGoals ON Games (Goals)");
    // ID is not given, so the autoincrement numbers the rows 1 to 12 and the tests can use i as
    // the ID. Row 1 gets team T1 and 5 goals, row 7 gets T3 and 0; Report is NULL in rows 3, 6, 9
    // and 12.
    for (Integer i = 1; i <= 12; ++i)
      Db.Exec("INSERT INTO Games (Team, Goals, Report) VALUES ('T" + std::to_string(i % 4) + "', " +
              std::to_string((i * 5) % 7) + ", " + (i % 3 == 0 ? std::string("NULL") : "'zprava " + std::to_string(i) + "'") +
              ")");
    T = Db.Table("Games");
    T->Open();
  }
  // Walks the rows the table shows now, in its current order, and leaves it at the end, so a test
  // must position again before reading a field.
  std::vector<Integer> Ids() {
    std::vector<Integer> out;
    for (T->First(); !T->Eof(); T->Next()) out.push_back(T->FieldByName("ID")->GetAsInteger());
    return out;
  }
};

TEST_F(DataSetEntries, BookmarksCompareInTheCurrentOrder) {
  T->SetIndexName("ByGoals");
  T->First();
  const TBookmark first = T->GetBookmark();
  // By goals the rows begin 0, 1, 1, 2, 3, 3, so five steps from the first land on a row with 3
  // goals.
  T->MoveBy(5);
  const TBookmark sixth = T->GetBookmark();
  T->Last();
  const TBookmark last = T->GetBookmark();
  EXPECT_EQ(T->CompareBookmarks(first, sixth), -1);
  EXPECT_EQ(T->CompareBookmarks(last, sixth), 1);
  EXPECT_EQ(T->CompareBookmarks(sixth, sixth), 0);
  // A missing bookmark sorts after every other.
  EXPECT_EQ(T->CompareBookmarks(TBookmark(), first), 1);
  EXPECT_EQ(T->CompareBookmarks(last, TBookmark()), -1);
  EXPECT_EQ(T->CompareBookmarks(TBookmark(), TBookmark()), 0);
  // Records gone compare as equal, and the position is kept.
  T->GotoBookmark(first);
  T->Delete();
  T->GotoBookmark(last);
  T->Delete();
  T->GotoBookmark(sixth);
  EXPECT_EQ(T->CompareBookmarks(first, last), 0);
  // Only two missing records compare as equal; a deleted one against a stored one gives -1 here.
  EXPECT_EQ(T->CompareBookmarks(first, sixth), -1);
  EXPECT_EQ(T->GetBookmark(), sixth);

  // GetCurrentRecord fills a whole engine record, so the buffer takes its size from the cursor.
  std::vector<Byte> record(static_cast<size_t>(T->GetCursor()->RecordBufferSize));
  EXPECT_TRUE(T->GetCurrentRecord(record.data()));
  T->Append();
  EXPECT_FALSE(T->GetCurrentRecord(record.data())) << "a record not stored yet";
  T->Cancel();
}

TEST_F(DataSetEntries, FindUsesTheFilterTextWhileNotFiltered) {
  std::vector<Integer> expected;  // rows of team T1 in the natural order
  for (Integer i = 1; i <= 12; ++i)
    if (i % 4 == 1) expected.push_back(i);
  // Sets only the text; Filtered stays off, so plain navigation still sees all rows while the Find
  // methods stop at 1, 5 and 9.
  T->SetFilter("Team = 'T1'");
  EXPECT_EQ(Ids().size(), 12u) << "the filter hides no row";
  std::vector<Integer> found;
  for (bool ok = T->FindFirst(); ok; ok = T->FindNext()) {
    found.push_back(T->FieldByName("ID")->GetAsInteger());
    EXPECT_TRUE(T->Found());
  }
  EXPECT_EQ(found, expected);
  // The FindNext that ended the loop failed, and that clears Found.
  EXPECT_FALSE(T->Found());
  ASSERT_TRUE(T->FindLast());
  EXPECT_EQ(T->FieldByName("ID")->GetAsInteger(), expected.back());
  ASSERT_TRUE(T->FindPrior());
  EXPECT_EQ(T->FieldByName("ID")->GetAsInteger(), expected[expected.size() - 2]);
  EXPECT_EQ(Ids().size(), 12u) << "and still hides none";
}

TEST_F(DataSetEntries, EntriesOfTheSqlEngine) {
  T->First();
  TABSVariant v;
  // Field numbers count from 0 here, so 2 is Goals: 5 in row 1.
  T->GetFieldValue(v, 2, false);
  EXPECT_EQ(v.GetAsString(), "5");
  T->GetFieldValue(v, 3, false);
  EXPECT_EQ(v.GetAsString(), "zprava 1");
  // An empty BLOB leaves the value as it was.
  T->MoveBy(2);
  TABSVariant kept;
  kept.SetAsString("kept");
  T->GetFieldValue(kept, 3, true);
  EXPECT_EQ(kept.GetAsString(), "kept");

  T->Append();
  TABSVariant team, report;
  team.SetAsString("T9");
  report.SetAsString(std::string(5000, 'r'));
  T->SetFieldValue(team, 1);
  T->SetFieldValue(report, 3);
  T->Post();
  // Twelve rows came before, so the new one gets 13. By number the field is 1, as this call counts
  // from 1, unlike SetFieldValue.
  EXPECT_EQ(T->GetLastAutoincValue("ID"), 13);
  EXPECT_EQ(T->GetLastAutoincValue(1), 13);
  auto q = Db.Query("SELECT Team, Report FROM Games WHERE ID = 13");
  q->Open();
  EXPECT_EQ(q->FieldByName("Team")->GetAsString(), "T9");
  EXPECT_EQ(q->FieldByName("Report")->GetAsString(), std::string(5000, 'r'));
  q->Close();

  // An extra condition of the engine's own.
  TABSExpression condition;
  condition.ParseForFilter(T->GetCursor(), "Goals >= 4", true, false);
  T->SetCursorExpression(&condition);
  // Rows 1, 4, 5, 8, 11 and 12 qualify; row 13 was posted without Goals, and NULL does not meet
  // the condition.
  std::vector<Integer> expected;
  for (Integer i = 1; i <= 12; ++i)
    if ((i * 5) % 7 >= 4) expected.push_back(i);
  EXPECT_EQ(Ids(), expected);
  // The table does not own the condition and outlives this local, so it must let go of it before
  // the test returns.
  T->SetCursorExpression(nullptr);
  EXPECT_EQ(Ids().size(), 13u);

  // A projection shows the fields named, under their display names.
  TStringList fields, names;
  fields.Add("Goals");
  fields.Add("Team");
  names.Add("G");
  names.Add("Club");
  T->SetProjection(fields, names);
  ASSERT_EQ(T->FieldCount(), 2);
  EXPECT_EQ(T->GetFields().GetField(0)->GetFieldName(), "G");
  T->First();
  EXPECT_EQ(T->FieldByName("Club")->GetAsString(), "T1");
  EXPECT_EQ(T->FieldByName("G")->GetAsInteger(), 5);
}

}  // namespace
