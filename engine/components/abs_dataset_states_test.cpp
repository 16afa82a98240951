// Field writes in each state of a dataset, and its bookmarks, on a table of
// a database file.

#include <gtest/gtest.h>

#include <functional>

#include "engine/components/components_test_support.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;

// A table that lets the test enter a state the dataset only takes inside
// its own operations.
class TStateTable : public TABSTable {
  VELTO_CLASS(TStateTable, TABSTable)
 public:
  using TABSTable::TABSTable;
  void InState(TDataSetState State, const std::function<void()>& Step) {
    const TDataSetState saved = SetTempState(State);
    try {
      Step();
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
  }
};

class DatasetStates : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Exec("CREATE TABLE Teams (ID INTEGER, Name VARCHAR(20))");
    Db.Exec("INSERT INTO Teams VALUES (1, 'Sparta')");
    Db.Exec("INSERT INTO Teams VALUES (2, 'Slavia')");
    T.SetDatabaseName(Db.Name);
    T.SetTableName("Teams");
    Id = new TIntegerField(&T);
    Id->SetFieldName("ID");
    Id->SetDataSet(&T);
    Name = new TStringField(&T);
    Name->SetFieldName("Name");
    Name->SetSize(20);
    Name->SetDataSet(&T);
    Twice = new TIntegerField(&T);
    Twice->SetFieldName("Twice");
    Twice->SetFieldKind(fkCalculated);
    Twice->SetDataSet(&T);
    T.OnCalcFields = [this](TDataSet*) { Twice->SetAsInteger(Id->GetAsInteger() * 2); };
    Name->OnChange = [this](TField*) { ++Changes; };
    T.Open();
  }
  void TearDown() override { T.Close(); }

  // The names as stored in the file.
  std::vector<AnsiString> StoredNames() {
    auto q = Db.Query("SELECT ID, Name FROM Teams ORDER BY ID");
    q->Open();
    std::vector<AnsiString> names;
    for (; !q->Eof(); q->Next()) names.push_back(q->FieldByName("Name")->GetAsString());
    return names;
  }

  TDiskDatabase Db;
  TStateTable T{nullptr};
  TIntegerField* Id = nullptr;
  TStringField* Name = nullptr;
  TIntegerField* Twice = nullptr;
  int Changes = 0;
};

TEST_F(DatasetStates, TheFilterWritesTheTestedRecordOnly) {
  // The handler rewrites the record it tests and judges the rewritten value;
  // the file keeps its own, and no field change is signalled.
  int tested = 0, refused = 0;
  T.SetOnFilterRecord(TFilterRecordEvent([&](TDataSet*, bool& Accept) {
    ++tested;
    if (Name->GetAsString() == "Slavia") Name->SetAsString("Bohemians");
    Accept = Name->GetAsString() != "Bohemians";
    try {
      Twice->SetAsInteger(7);
    } catch (const EDatabaseError&) {
      ++refused;
    }
  }));
  T.SetFiltered(true);
  EXPECT_EQ(T.RecordCount(), 1);
  T.First();
  EXPECT_EQ(Name->GetAsString(), "Sparta");
  EXPECT_EQ(Changes, 0);
  // A calculated field has no place in the filter's record: refused.
  EXPECT_GT(tested, 0);
  EXPECT_EQ(refused, tested);
  T.SetFiltered(false);
  EXPECT_EQ(StoredNames(), (std::vector<AnsiString>{"Sparta", "Slavia"}));
}

TEST_F(DatasetStates, NewValueAndInternalCalcWrites) {
  T.First();
  // A new value goes into the active record, without a field change.
  T.InState(dsNewValue, [&] { Name->SetAsString("Dukla"); });
  EXPECT_EQ(Name->GetAsString(), "Dukla");
  EXPECT_EQ(Changes, 0);
  // Internal-calc has no record to write into: refused, nothing written.
  std::string message;
  EXPECT_EQ(CodeOf([&] { T.InState(dsInternalCalc, [&] { Name->SetAsString("Zbrojovka"); }); }, &message), 10007);
  EXPECT_EQ(message, "Dataset not in edit or insert mode - Native error: 10007");
  EXPECT_EQ(Name->GetAsString(), "Dukla");
  // Browsing refuses a write with the same error.
  EXPECT_EQ(CodeOf([&] { Name->SetAsString("Zbrojovka"); }), 10007);
  T.Refresh();
  EXPECT_EQ(StoredNames(), (std::vector<AnsiString>{"Sparta", "Slavia"}));
  // An edit writes and signals, as before.
  T.Edit();
  Name->SetAsString("Dukla");
  EXPECT_EQ(Changes, 1);
  T.Post();
  EXPECT_EQ(StoredNames(), (std::vector<AnsiString>{"Dukla", "Slavia"}));
}

TEST_F(DatasetStates, BookmarksAreSevenBytesOfWhichTheRecordIdCounts) {
  EXPECT_EQ(T.GetBookmarkSize(), 7);
  T.Last();
  TBookmark last = T.GetBookmark();
  ASSERT_EQ(last.size(), 7u);
  T.First();
  TBookmark first = T.GetBookmark();
  // The seventh byte is never read: a bookmark that differs only there is
  // the same record.
  TBookmark other = last;
  other[6] ^= 0x5A;
  EXPECT_EQ(T.CompareBookmarks(last, other), 0);
  EXPECT_EQ(T.CompareBookmarks(first, other), -1);
  EXPECT_EQ(T.CompareBookmarks(other, first), 1);
  EXPECT_TRUE(T.BookmarkValid(other));
  T.GotoBookmark(other);
  EXPECT_EQ(Id->GetAsInteger(), 2);
  EXPECT_EQ(Twice->GetAsInteger(), 4);
  // A bookmark shorter than a record id names nothing.
  EXPECT_FALSE(T.BookmarkValid(TBookmark(last.begin(), last.begin() + 5)));
}

}  // namespace
