/*
 * Runs the table component through its dataset operations, first against the in-memory database
 * and then against database files in a scratch folder. The memory fixture gives each of its tests
 * a new table that is open and empty, and the disk fixture only creates the file, so those tests
 * open their own table objects. Writes follow one path: Append or Edit, field values, then Post or
 * Cancel. Expected errors are caught and judged by the code they carry; FAIL() after the call
 * returns from the test when nothing was raised.
 */
#include "engine/components/abs_table.h"

#include <gtest/gtest.h>

#include "engine/components/abs_engine_error.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/disk_table_data.h"
#include "platform/rtl/file_utils.h"

namespace {

struct TableTest : ::testing::Test {
  std::unique_ptr<TABSTable> t;
  // Shared by all fixture objects, because gtest builds a new one for each test. With the test's
  // name it makes the table name unique within the process, for instance
  // "T1_AppendNavigateEditDelete" if that test runs first.
  static inline int Counter = 0;
  AnsiString Name;

  void SetUp() override {
    Name = "T" + std::to_string(++Counter) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    t = std::make_unique<TABSTable>(nullptr);
    t->SetDatabaseName("MEMORY");
    t->SetTableName(Name);
    // The definitions must be complete before CreateTable, which builds the table from them.
    TFieldDefs* f = t->GetFieldDefs();
    f->Add("ID", ftInteger);
    f->Add("Name", ftString, 20);
    f->Add("Score", ftFloat);
    f->Add("Note", ftMemo);
    t->GetIndexDefs()->Add("ByName", "Name", 0);
    t->CreateTable();
    t->Open();
  }
  void TearDown() override {
    t->Close();
    t->DeleteTable();
  }
  // Leaves Note unwritten, so the memo of such a row is null.
  void Add(Integer Id, const char* N, double S) {
    t->Append();
    t->FieldByName("ID")->SetAsInteger(Id);
    t->FieldByName("Name")->SetAsString(N);
    t->FieldByName("Score")->SetAsFloat(S);
    t->Post();
  }
  // Walks in the current index order and through the current filter, so it shows what both let
  // through. It moves the cursor to the end; a null name comes out as "".
  std::vector<AnsiString> Names() {
    std::vector<AnsiString> out;
    t->First();
    while (!t->Eof()) {
      out.push_back(t->FieldByName("Name")->GetAsString());
      t->Next();
    }
    return out;
  }
};

TEST_F(TableTest, AppendNavigateEditDelete) {
  EXPECT_TRUE(t->IsEmpty());
  Add(1, "Sparta", 3.5);
  Add(2, "Bohemians", 1.25);
  Add(3, "Slavia", 2);
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Sparta", "Bohemians", "Slavia"}));
  t->Last();
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 3);
  EXPECT_EQ(t->RecNo(), 3);
  t->Prior();
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_DOUBLE_EQ(t->FieldByName("Score")->GetAsFloat(), 1.25);

  // Prior left the cursor on row 2. Post keeps it there, and without an index the changed row also
  // keeps its place in the walk.
  t->Edit();
  t->FieldByName("Name")->SetAsString("Bohemka");
  t->Post();
  EXPECT_EQ(t->FieldByName("Name")->GetAsString(), "Bohemka");
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Sparta", "Bohemka", "Slavia"}));

  t->First();
  // Deleting the first row puts the cursor on the one that followed it, ID 2.
  t->Delete();
  EXPECT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 2);

  // A cancelled insert leaves nothing behind.
  t->Append();
  t->FieldByName("ID")->SetAsInteger(9);
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 2);

  // The rows survive closing and reopening.
  t->Close();
  t->Open();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Bohemka", "Slavia"}));
}

TEST_F(TableTest, IndexOrderNullsAndBookmarks) {
  Add(1, "Sparta", 3);
  Add(2, "Bohemians", 1);
  // Name is never written here, so it is null rather than empty text. Under ByName this row sorts
  // before every name.
  t->Append();
  t->FieldByName("ID")->SetAsInteger(3);
  t->Post();
  EXPECT_TRUE(t->FieldByName("Name")->IsNull());
  t->SetIndexName("ByName");
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"", "Bohemians", "Sparta"}));
  // SetUp declares no index on ID; naming the field is enough to order by it. ID 1 comes first, so
  // the Next below lands on ID 2, the row the bookmark takes.
  t->SetIndexFieldNames("ID");
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 1);
  t->Next();
  TBookmark b = t->GetBookmark();
  t->Last();
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 3);
  t->GotoBookmark(b);
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 2);
  EXPECT_TRUE(t->BookmarkValid(b));
  // The cursor is back on the bookmarked row, so this removes that very row. Its bookmark turns
  // invalid instead of passing to a neighbour.
  t->Delete();
  EXPECT_FALSE(t->BookmarkValid(b));
}

TEST_F(TableTest, FilterLocateLookup) {
  Add(1, "Sparta", 3);
  Add(2, "Bohemians", 1);
  Add(3, "Slavia", 2);
  Add(4, "Slovacko", 5);
  // Scores are 3, 1, 2 and 5, so only Bohemians drops out; Slavia with exactly 2 shows that the
  // bound is inclusive.
  t->SetFilter("Score >= 2");
  t->SetFiltered(true);
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Sparta", "Slavia", "Slovacko"}));
  EXPECT_EQ(t->RecordCount(), 3);
  // The rows a filter lets through are numbered 1, 2, 3 (a grid's thumb
  // stands for them).
  EXPECT_TRUE(t->IsSequenced());
  t->Last();
  EXPECT_EQ(t->RecNo(), 3);
  t->SetRecNo(2);
  EXPECT_EQ(t->FieldByName("Name")->GetAsString(), "Slavia");
  EXPECT_EQ(t->RecNo(), 2);
  // The handler works together with the filter text, and a row must pass both. The text still
  // hides ID 2 and the handler hides ID 4, which leaves two rows, and the count follows without
  // switching Filtered again.
  t->SetOnFilterRecord(TFilterRecordEvent([](TDataSet* D, bool& Accept) {
    Accept = D->FieldByName("ID")->GetAsInteger() != 4;
  }));
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Sparta", "Slavia"}));
  EXPECT_EQ(t->RecordCount(), 2);
  t->Last();
  EXPECT_EQ(t->RecNo(), 2);
  t->SetOnFilterRecord(TFilterRecordEvent());
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 4);

  // Both options are needed: "slav" differs from "Slavia" in case and covers only its start.
  // "Slovacko" does not match, as its third letter differs.
  EXPECT_TRUE(t->Locate("Name", Variant(AnsiString("slav")), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 3);
  // Several key fields are separated by semicolons, and the values follow in the same order.
  EXPECT_TRUE(t->Locate("ID;Name", VarArrayOf({Variant(4), Variant(AnsiString("Slovacko"))}), 0));
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 4);
  EXPECT_FALSE(t->Locate("Name", Variant(AnsiString("Dukla")), 0));
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 4);  // stays where it was
  // Lookup returns a value from the matching row without moving the cursor, which stays on ID 4
  // throughout. No match gives a null variant, not an error.
  EXPECT_EQ(t->Lookup("ID", Variant(2), "Name").AsString(), "Bohemians");
  EXPECT_TRUE(VarIsNull(t->Lookup("ID", Variant(7), "Name")));
  EXPECT_EQ(t->FieldByName("ID")->GetAsInteger(), 4);
}

TEST_F(TableTest, MemoFieldThroughBlobStream) {
  t->Append();
  t->FieldByName("ID")->SetAsInteger(1);
  t->FieldByName("Note")->SetAsString("first memo line\r\nsecond");
  t->Post();
  Add(2, "NoNote", 0);
  t->First();
  EXPECT_EQ(t->FieldByName("Note")->GetAsString(), "first memo line\r\nsecond");
  t->Next();
  EXPECT_TRUE(t->FieldByName("Note")->IsNull());
  t->First();
  t->Edit();
  t->FieldByName("Note")->SetAsString("changed");
  t->Post();
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Note")->GetAsString(), "changed");
}

TEST_F(TableTest, EditOfRecordChangedByAnotherCursorFails) {
  Add(1, "Sparta", 3);
  // A second component reaches the same memory table by its name and has its own cursor. Being
  // local, it is gone before TearDown deletes the table.
  TABSTable other(nullptr);
  other.SetDatabaseName("MEMORY");
  other.SetTableName(Name);
  other.Open();
  other.Edit();
  other.FieldByName("Score")->SetAsFloat(9);
  other.Post();
  // t still shows the old values: editing them would overwrite the change.
  try {
    t->Edit();
    FAIL();
  } catch (const EABSEngineError& e) {
    EXPECT_EQ(e.ErrorCode, -4);
  }
  // The refused Edit must not leave the dataset in edit state; Refresh then reads the new values.
  EXPECT_EQ(t->State(), dsBrowse);
  t->Refresh();
  EXPECT_DOUBLE_EQ(t->FieldByName("Score")->GetAsFloat(), 9);
  other.Delete();
  try {
    // t still stands on the row that the other cursor has just removed, and deleting it again
    // gives -7 rather than passing silently.
    t->Delete();
    FAIL();
  } catch (const EABSEngineError& e) {
    EXPECT_EQ(e.ErrorCode, -7);
  }
}

// The message is a fixed prefix, the code and a text. The text is looked up by code unless the
// caller passes one, which then replaces it.
TEST(EngineError, MessagesCarryCodeAndText) {
  EXPECT_EQ(EABSEngineError(-13).Message, "Ridirura Dazezu Error # -13 Table is locked");
  EXPECT_EQ(EABSEngineError(-4).Message,
            "Ridirura Dazezu Error # -4 Error updating record - record was modified by other process");
  EXPECT_EQ(EABSEngineError(-8, "own text").Message, "Ridirura Dazezu Error # -8 own text");
  EXPECT_EQ(EABSEngineError(-1).ErrorCode, -1);
}

TEST(TableOperations, RenameAndMissingTable) {
  TABSTable t(nullptr);
  t.SetDatabaseName("MEMORY");
  t.SetTableName("RenameMe");
  t.GetFieldDefs()->Add("A", ftInteger);
  t.CreateTable();
  EXPECT_TRUE(t.Exists());
  try {
    // Renaming to the identical name is refused. After a successful rename the component follows
    // the new name, so Exists and DeleteTable below act on "Renamed".
    t.RenameTable("RenameMe");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 30452);
  }
  t.RenameTable("renameme");  // a change of letter case alone is allowed
  t.RenameTable("Renamed");
  EXPECT_TRUE(t.Exists());
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
  TABSTable m(nullptr);
  m.SetDatabaseName("MEMORY");
  m.SetTableName("NoSuchTable");
  try {
    m.Open();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10028);
  }
}

}  // namespace

#include "engine/components/abs_register.h"
#include "platform/classes/class_registry.h"

namespace {
TEST(Registration, FormResourcesFindTheComponents) {
  // Registration must come first, since FindClass looks classes up by name.
  engine_components::RegisterComponentClasses();
  EXPECT_NE(FindClass("TABSTable"), nullptr);
  EXPECT_NE(FindClass("TABSQuery"), nullptr);
}
}  // namespace

#include "engine/components/abs_local_session.h"
#include "platform/os/test_support.h"

namespace {
// Database files in a folder of the test's own.
struct DiskTable : ::testing::Test {
  os_test::TScratchDir Dir{"abs_components"};

  // Creates table "Teams" in a new database file and returns the file
  // name; with a memo field when asked.
  AnsiString NewTeamsFile(bool withMemo) {
    const AnsiString file = Dir / "league.abs";
    // With true the file is created; with false it must exist already, as the missing.abs case
    // below shows.
    GetDiskDatabaseData(file, true);
    TABSTable t(nullptr);
    t.SetDatabaseName(file);
    t.SetTableName("Teams");
    t.GetFieldDefs()->Add("Name", ftString, 30);
    if (withMemo) t.GetFieldDefs()->Add("Note", ftMemo);
    t.CreateTable();
    return file;
  }
};

void OpenTeams(TABSTable& t, const AnsiString& file) {
  t.SetDatabaseName(file);
  t.SetTableName("Teams");
  t.Open();
}

TEST_F(DiskTable, RowsSurviveInTheFileAndOneObjectPerFile) {
  const AnsiString file = NewTeamsFile(false);
  const std::string dir = ExtractFilePath(file);
  TABSDatabaseData* db = GetDiskDatabaseData(file, false);
  // Another spelling of the same file reaches the same object.
  EXPECT_EQ(GetDiskDatabaseData(dir + "./league.abs", false), db);
  try {
    GetDiskDatabaseData(dir + "missing.abs", false);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, abs_error::kDatabaseFileNotFound);
  }
  {
    TABSTable t(nullptr);
    t.SetDatabaseName(file);
    t.SetTableName("Teams");
    t.Open();
    t.Append();
    t.FieldByName("Name")->SetAsString("Sparta");
    t.Post();
    t.Close();
  }
  TABSTable t(nullptr);
  t.SetDatabaseName(file);
  t.SetTableName("Teams");
  t.Open();
  // ASSERT ends the test here on a wrong count, because the field read below needs a row.
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("Name")->GetAsString(), "Sparta");
  t.Close();
}

TEST_F(DiskTable, MemoSurvivesInTheFile) {
  const AnsiString file = NewTeamsFile(true);
  {
    TABSTable t(nullptr);
    OpenTeams(t, file);
    t.Append();
    t.FieldByName("Name")->SetAsString("Sparta");
    t.FieldByName("Note")->SetAsString("memo on disk");
    t.Post();
    t.Close();
  }
  TABSTable t(nullptr);
  OpenTeams(t, file);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("Note")->GetAsString(), "memo on disk");
  t.Close();
}

// Values written during an edit or insert that is cancelled are dropped at
// once, and the stored value stays.
TEST_F(DiskTable, CancelledMemoEditsLeaveTheStoredValue) {
  TABSTable t(nullptr);
  OpenTeams(t, NewTeamsFile(true));
  // Counts the blob values held in the disk table's manager. It goes through the open cursor, so
  // call it only while t is open; the cast throws if the data is not a disk table's.
  auto pending = [&] {
    return dynamic_cast<TABSDiskTableData&>(*t.GetCursor()->TableData).GetBlobManager()->GetCacheCount();
  };
  const std::string big(9000, 'm');  // a chain of pages
  t.Append();
  t.FieldByName("Name")->SetAsString("Sparta");
  t.FieldByName("Note")->SetAsString(big);
  t.Post();
  t.Edit();
  t.FieldByName("Note")->SetAsString("not kept");
  EXPECT_EQ(pending(), 1);
  t.Cancel();
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(t.FieldByName("Note")->GetAsString(), big);
  t.Append();
  t.FieldByName("Name")->SetAsString("Slavia");
  t.FieldByName("Note")->SetAsString("never posted");
  t.Cancel();
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(t.RecordCount(), 1);
  // The cancelled insert leaves the cursor on Sparta, the only row. A short memo now replaces the
  // 9000-byte one, and reopening shows that the new value was stored.
  t.Edit();
  t.FieldByName("Note")->SetAsString("short");
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("Note")->GetAsString(), "short");
  t.Edit();
  t.FieldByName("Note")->Clear();
  t.Post();
  EXPECT_TRUE(t.FieldByName("Note")->IsNull());
  t.Close();
}
}  // namespace
