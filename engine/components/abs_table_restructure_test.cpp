// Importing a table from another dataset and restructuring a table on a
// database file: the rows that come out are those that plain code makes of
// the rows that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "platform/db/vector_dataset.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::TDiskDatabase;

// A player as plain data, from which the tests fill their tables and work out the expected rows.
// Height 0 and an empty Note both mean that the field is never assigned, so it stays NULL and Rows
// prints it as <null>.
struct TPlayer {
  Integer Id;
  std::string Name;
  double Height;  // 0 = none
  std::string Note;
};

// Makes the same 60 players on each call, so expectations can be built without reading a table.
// Names are all different, because 37 has an inverse modulo 101 and Id stays below 101: Id 3 gives
// 111 % 101 = 10, so "Hrac 10". Every seventh player has no height and every fifth no note; the
// other notes grow with Id, up to 177 characters for Id 59, so the memo field gets short and
// longer values.
std::vector<TPlayer> MakePlayers() {
  std::vector<TPlayer> out;
  for (Integer i = 1; i <= 60; ++i)
    out.push_back({i, "Hrac " + std::to_string((i * 37) % 101), i % 7 == 0 ? 0.0 : 1.60 + (i % 40) / 100.0,
                   i % 5 == 0 ? std::string() : std::string(static_cast<size_t>(i * 3), static_cast<char>('a' + i % 26))});
  return out;
}

// Every row of D as text, ordered by the first field.
std::vector<std::string> Rows(TDataSet& D, const std::vector<const char*>& Fields) {
  // The first field must be an integer, as it becomes the sort key. Sorting here makes the result
  // independent of the order in which the dataset walks its rows, so two datasets can be compared
  // directly.
  std::vector<std::pair<Integer, std::string>> rows;
  for (D.First(); !D.Eof(); D.Next()) {
    std::string r;
    for (const char* f : Fields) {
      TField* field = D.FieldByName(f);
      // NULL gets its own text, so a NULL that turned into an empty string in a copy would show up
      // as a difference.
      r += (field->IsNull() ? std::string("<null>") : field->GetAsString()) + "|";
    }
    rows.emplace_back(D.FieldByName(Fields[0])->GetAsInteger(), r);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.second);
  return out;
}

TEST(TableImport, FromAnotherDatasetWithItsIndexes) {
  const std::vector<TPlayer> players = MakePlayers();
  TVectorDataSet source(nullptr);
  source.GetFieldDefs()->Add("ID", ftInteger);
  source.GetFieldDefs()->Add("Name", ftString, 30);
  source.GetFieldDefs()->Add("Height", ftFloat);
  source.GetFieldDefs()->Add("Note", ftMemo);
  source.Open();
  for (const TPlayer& p : players) {
    source.Append();
    source.FieldByName("ID")->SetAsInteger(p.Id);
    source.FieldByName("Name")->SetAsString(p.Name);
    if (p.Height != 0.0) source.FieldByName("Height")->SetAsFloat(p.Height);
    if (!p.Note.empty()) source.FieldByName("Note")->SetAsString(p.Note);
    source.Post();
  }
  TIndexDefs indexes(nullptr);
  // Given without a name; the imported table is expected to list it as idxPrimaryKey.
  indexes.Add("", "ID", ixPrimary);
  indexes.Add("ByName", "Name", 0);
  // An index on an expression, which the import skips with a log line while the rows and the two
  // other indexes still go across.
  TIndexDef* expression = indexes.AddIndexDef();
  expression->SetName("ByUpperName");
  expression->Expression = "UPPER(Name)";
  expression->Options = ixExpression;

  TDiskDatabase db;
  auto t = db.Table("Players");
  AnsiString log;
  // False here does not mean that nothing was imported: the skipped index alone accounts for it,
  // and the checks below find all rows in place.
  EXPECT_FALSE(t->ImportTable(&source, log, &indexes));
  EXPECT_EQ(log, "Cannot import index 'ByUpperName'. Index type is not supported, index skipped\r\n");

  const std::vector<std::string> expected = Rows(source, {"ID", "Name", "Height", "Note"});
  ASSERT_EQ(expected.size(), players.size());
  t->Open();
  EXPECT_EQ(Rows(*t, {"ID", "Name", "Height", "Note"}), expected);
  t->GetIndexDefs()->Update();
  std::vector<AnsiString> names;
  t->GetIndexDefs()->GetItemNames(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "idxPrimaryKey"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "ByName"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "ByUpperName"), names.end());
  // The primary index refuses a second row of a key.
  t->Append();
  // ID 5 is already among the imported players, so Post has to fail on the primary index.
  t->FieldByName("ID")->SetAsInteger(5);
  EXPECT_THROW(t->Post(), Exception);
  t->Cancel();
  t->Close();

  // A table of the engine gives its own settings; the import of an import
  // is the same table.
  auto again = db.Table("Players2");
  log.clear();
  // No index list is passed this time. The source never received the expression index, so nothing
  // has to be skipped and the result is true.
  EXPECT_TRUE(again->ImportTable(t.get(), log)) << log;
  again->Open();
  EXPECT_EQ(Rows(*again, {"ID", "Name", "Height", "Note"}), expected);
  again->Close();
  // The database is disconnected before the checker reads its file.
  db.Db->SetConnected(false);
  file_checker::ExpectSoundContents(db.FileName);
}

struct TableRestructure : ::testing::Test {
  // Declared before T, which is made from it: members are built in this order and destroyed in
  // reverse, so the table goes before its database.
  TDiskDatabase Db;
  std::vector<TPlayer> Players = MakePlayers();
  std::unique_ptr<TABSTable> T = Db.Table("Players");

  void SetUp() override {
    Db.Exec("CREATE TABLE Players (ID INTEGER, Name VARCHAR(30), Height FLOAT, Note MEMO)");
    Db.Exec("CREATE INDEX ByName ON Players (Name)");
    T->Open();
    for (const TPlayer& p : Players) {
      T->Append();
      T->FieldByName("ID")->SetAsInteger(p.Id);
      T->FieldByName("Name")->SetAsString(p.Name);
      if (p.Height != 0.0) T->FieldByName("Height")->SetAsFloat(p.Height);
      if (!p.Note.empty()) T->FieldByName("Note")->SetAsString(p.Note);
      T->Post();
    }
    // Each test starts with the table closed and opens it when it needs the rows.
    T->Close();
  }
  // Sorted names of all tables in the database. The tests compare them with "Players" alone, so a
  // working table left behind by a restructure would be noticed.
  std::vector<AnsiString> TableNames() {
    TStringList l;
    Db.Db->GetTableNames(l);
    std::vector<AnsiString> out;
    for (Integer i = 0; i < l.GetCount(); ++i) out.push_back(l.Get(i));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(TableRestructure, RenamesDropsAddsAndResizesFields) {
  T->GetFieldDefs()->Update();
  TABSAdvFieldDefs& defs = T->GetRestructureFieldDefs();
  ASSERT_EQ(defs.Count(), 4);
  defs.FindFieldDef("Name")->Name = "FullName";  // renamed: its rows follow it
  // The lookup already needs the new name, since the rename above takes effect in the definitions
  // at once. The longest name, "Hrac 100", has 8 characters, so a size of 12 cuts nothing off.
  defs.FindFieldDef("FullName")->Size = 12;      // and narrowed
  defs.DeleteFieldDef("Height");
  TABSAdvFieldDef* added = defs.AddFieldDef();
  added->Name = "Club";
  added->DataType = aftString;
  added->Size = 20;
  TABSAdvFieldDef* note = defs.FindFieldDef("Note");
  note->BlobCompressionAlgorithm = 1;
  note->BlobCompressionMode = 9;
  // ByName refers to a field name that no longer exists after the rename, so the index list is
  // replaced by one on FullName.
  T->GetRestructureIndexDefs().Clear();
  T->GetRestructureIndexDefs().AddIndexDef("ByFullName", "FullName", "", "", "", 0, false);

  // What the component hides still goes across.
  T->SetFilter("ID < 5");
  T->SetFiltered(true);
  AnsiString log;
  ASSERT_TRUE(T->RestructureTable(log)) << log;
  EXPECT_TRUE(log.empty()) << log;
  T->SetFiltered(false);
  EXPECT_EQ(T->GetTableName(), "Players");
  EXPECT_EQ(TableNames(), std::vector<AnsiString>{"Players"});

  // Built in Id order, which is the order Rows returns. Club is new and therefore NULL everywhere:
  // player 5, who has no note, gives "5|Hrac 84|<null>|<null>|".
  std::vector<std::string> expected;
  for (const TPlayer& p : Players)
    expected.push_back(std::to_string(p.Id) + "|" + p.Name + "|" +
                       (p.Note.empty() ? "<null>" : p.Note) + "|<null>|");
  T->Open();
  EXPECT_EQ(Rows(*T, {"ID", "FullName", "Note", "Club"}), expected);
  EXPECT_EQ(T->FindField("Height"), nullptr);
  EXPECT_EQ(T->GetAdvFieldDefs().FindFieldDef("Note")->BlobCompressionMode, 9);
  T->SetIndexName("ByFullName");
  T->First();
  // Starts empty, which is not greater than any name, so the first row passes. The order is that
  // of text, not of numbers: "Hrac 10" comes before "Hrac 2".
  std::string previous;
  for (; !T->Eof(); T->Next()) {
    EXPECT_LE(previous, T->FieldByName("FullName")->GetAsString());
    previous = T->FieldByName("FullName")->GetAsString();
  }
  T->Close();
  Db.Db->SetConnected(false);
  file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(Db.FileName));
}

TEST_F(TableRestructure, AFailureLeavesTheTableAsItWas) {
  const std::vector<const char*> fields = {"ID", "Name", "Height", "Note"};
  T->Open();
  const std::vector<std::string> before = Rows(*T, fields);
  T->Close();

  // A name the new definitions cannot take: the copy fails on its first row.
  T->GetFieldDefs()->Update();
  // The first player is "Hrac 37", which is no integer, so the conversion already fails at record
  // 1.
  T->GetRestructureFieldDefs().FindFieldDef("Name")->DataType = aftInteger;
  AnsiString log;
  EXPECT_THROW(T->RestructureTable(log), Exception);
  // The log is filled even though the call throws, and it tells which record and field stopped the
  // copy.
  EXPECT_NE(log.find("Error copying table. Record #1, field 'Name'"), std::string::npos) << log;
  EXPECT_EQ(T->GetTableName(), "Players");
  EXPECT_EQ(TableNames(), std::vector<AnsiString>{"Players"});
  T->Open();
  EXPECT_EQ(Rows(*T, fields), before);
  T->Close();

  // In a transaction the refusal names the restructure.
  T->GetFieldDefs()->Update();
  Db.Db->StartTransaction();
  try {
    T->RestructureTable(log);
    // ADD_FAILURE does not leave the test as FAIL would, so the rollback and the checks after it
    // still run.
    ADD_FAILURE() << "restructured in a transaction";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 20180);
    EXPECT_NE(e.Message.find("Cannot perform 'RestructureTable' operation on a database in transaction"),
              std::string::npos);
  }
  Db.Db->Rollback();
  EXPECT_EQ(TableNames(), std::vector<AnsiString>{"Players"});
  T->Open();
  EXPECT_EQ(Rows(*T, fields), before);
}

// Emptying is no structure change: a transaction does not refuse it, and
// its rollback brings the rows back.
TEST_F(TableRestructure, EmptyingInATransactionIsCarriedOut) {
  // First round: the table is seen empty inside the transaction, and the rollback must bring back
  // all 60 rows.
  Db.Db->StartTransaction();
  T->EmptyTable();
  T->Open();
  EXPECT_EQ(T->RecordCount(), 0);
  T->Close();
  Db.Db->Rollback();
  T->Open();
  EXPECT_EQ(T->RecordCount(), static_cast<Integer>(Players.size()));
  T->Close();
  // Second round, ended by a commit instead: the table must still be empty when it is opened
  // afterwards.
  Db.Db->StartTransaction();
  T->EmptyTable();
  Db.Db->Commit(false);
  T->Open();
  EXPECT_EQ(T->RecordCount(), 0);
}

}  // namespace
