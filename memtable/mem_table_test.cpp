/*
 * Drives an in-memory table through the general dataset interface and checks rows, cursor,
 * bookmarks, field values and errors. Most tests use a fixture holding a closed table with the
 * league definitions; they open it, fill it with AppendTeams and compare whole columns through
 * Column. The others build a small table of their own, so that they can choose field types,
 * performance mode or events. Writes follow one cycle throughout: Append, Insert or Edit, then
 * field assignments, then Post or Cancel.
 */
#include "memtable/mem_table.h"

#include <gtest/gtest.h>

#include "memtable/mem_test_support.h"
#include "platform/db/binary_field.h"
#include "platform/db/date_time_field.h"
#include "platform/rtl/date_time.h"

using namespace memtest;

namespace {

// Makes the inherited InternalGotoBookmark public, so a test can hand it a null bookmark directly.
class TTestMemTable : public TzrkMemTable {
 public:
  explicit TTestMemTable(TComponent* AOwner) : TzrkMemTable(AOwner) {}
  using TzrkCustomMemTable::InternalGotoBookmark;
};

// A link that sees what a grid would: the records of its window.
class TGridLink : public TDataLink {
 public:
  // Field reads follow the link's active record, so moving that record through the window yields
  // each row's value without moving the dataset's cursor. The saved index is put back at the end,
  // otherwise later reads would come from the last row of the window.
  std::vector<std::string> Visible(const char* Field) {
    std::vector<std::string> out;
    TDataSet* ds = GetDataSet();
    const Integer saved = GetActiveRecord();
    for (Integer i = 0; i < GetRecordCount(); ++i) {
      SetActiveRecord(i);
      out.push_back(ds->FieldByName(Field)->GetAsString());
    }
    SetActiveRecord(saved);
    return out;
  }
  int Changes = 0;

 protected:
  void DataSetChanged() override { ++Changes; }
};

// The table has no owner, so TearDown must delete it. SetUp only adds the definitions; each test
// opens the table itself, which lets one test add a bad definition first.
class LeagueTable : public ::testing::Test {
 protected:
  void SetUp() override {
    table = new TTestMemTable(nullptr);
    AddLeagueDefs(table);
  }
  void TearDown() override { delete table; }
  TTestMemTable* table = nullptr;
};

TEST_F(LeagueTable, RebuildingTheTableAsTheApplicationDoes) {
  TDataSource source(nullptr);
  source.SetDataSet(table);
  TGridLink grid;
  // Ten buffers are more than the eight rows added below, so the window can show the whole table
  // without scrolling.
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  table->Open();
  AppendTeams(table, {{"Sparta", 20}});
  for (int season = 0; season < 2; ++season) {
    table->Close();
    table->Open();
    EXPECT_EQ(table->GetRecordCount(), 0);  // closing the owner dropped the rows
    // The link is held back while rows are appended, and EnableControls must follow before its
    // window is read.
    table->DisableControls();
    AppendTeams(table, {{"Slavia", 25}, {"Sparta", 22}, {"Plzeň", 20}, {"Baník", 15},
                        {"Jablonec", 14}, {"Liberec", 12}, {"Zlín", 9}, {"Olomouc", 3}});
    table->EnableControls();
    EXPECT_EQ(table->GetRecordCount(), 8);
    // Appending leaves the cursor on the last posted row, which is why First comes before the
    // window is compared.
    EXPECT_EQ(table->RecNo(), 8);
    EXPECT_EQ(table->FieldByName("tym")->GetAsString(), "Olomouc");
    table->First();
    EXPECT_EQ(grid.Visible("tym"), Names({"Slavia", "Sparta", "Plzeň", "Baník", "Jablonec", "Liberec", "Zlín",
                                          "Olomouc"}));
    // Window indexes start at 0: index 1 is Sparta with 22 points, and index 7 is the eighth row,
    // whose poradi is 8 because AppendTeams counts from 1 on every call.
    EXPECT_EQ(grid.Visible("bodu")[1], "22");
    EXPECT_EQ(grid.Visible("poradi")[7], "8");
  }
  // Detaches the link while the source and the table both still exist; the table goes later, in
  // TearDown.
  grid.SetDataSource(nullptr);
}

TEST_F(LeagueTable, InsertGoesBeforeTheCurrentRowAndAppendAtTheEnd) {
  table->Open();
  AppendTeams(table, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}});
  // Record numbers start at 1, so 3 is C. The inserted X takes number 3 and pushes C to 4.
  table->SetRecNo(3);
  EXPECT_EQ(table->FieldByName("tym")->GetAsString(), "C");
  table->Insert();
  table->FieldByName("tym")->SetAsString("X");
  table->Post();
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_EQ(table->FieldByName("tym")->GetAsString(), "X");
  EXPECT_EQ(Column(table, "tym"), Names({"A", "B", "X", "C", "D", "E"}));
  // Column returned the cursor to its bookmark; it is now placed on B, away from the end, to show
  // that Append ignores the current position.
  table->SetRecNo(2);
  table->Append();
  table->FieldByName("tym")->SetAsString("Y");
  table->Post();
  EXPECT_EQ(Column(table, "tym"), Names({"A", "B", "X", "C", "D", "E", "Y"}));
  // Into an empty table.
  table->EmptyTable();
  // There is no current row to insert before, yet the new row must still be stored.
  table->Insert();
  table->FieldByName("tym")->SetAsString("only");
  table->Post();
  EXPECT_EQ(Column(table, "tym"), Names({"only"}));
}

TEST_F(LeagueTable, EditDeleteAndNavigation) {
  table->Open();
  AppendTeams(table, {{"A", 1}, {"B", 2}, {"C", 3}});
  table->First();
  table->Next();
  table->Edit();
  table->FieldByName("bodu")->SetAsInteger(99);
  table->Post();
  EXPECT_EQ(table->FieldByName("bodu")->GetAsInteger(), 99);
  EXPECT_EQ(Column(table, "bodu"), Names({"1", "99", "3"}));
  // Cancel must bring back the posted 99, not the original 2.
  table->Edit();
  table->FieldByName("bodu")->SetAsInteger(5);
  table->Cancel();
  EXPECT_EQ(table->FieldByName("bodu")->GetAsInteger(), 99);
  // Deleting B from the middle moves the cursor on to the following row, C.
  table->Delete();
  EXPECT_EQ(table->FieldByName("tym")->GetAsString(), "C");
  EXPECT_EQ(table->GetRecordCount(), 2);
  table->Last();
  EXPECT_TRUE(table->Eof());
  // C is now the last row, with nothing after it, so the cursor falls back to A.
  table->Delete();
  EXPECT_EQ(table->FieldByName("tym")->GetAsString(), "A");
  table->Delete();
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_TRUE(table->Bof() && table->Eof());
  EXPECT_THROW(table->Delete(), EDatabaseError);
}

TEST_F(LeagueTable, NullValuesAndReadOnlyFields) {
  table->Open();
  table->Append();
  TField* tym = table->FieldByName("tym");
  EXPECT_TRUE(tym->IsNull());
  // With a null buffer the call copies nothing and only reports whether the field has a value.
  EXPECT_FALSE(table->GetFieldData(tym, nullptr));
  tym->SetAsString("x");
  EXPECT_FALSE(tym->IsNull());
  tym->Clear();
  EXPECT_TRUE(tym->IsNull());
  table->Post();
  EXPECT_TRUE(tym->IsNull());
  table->FieldByName("goly")->SetReadOnly(true);
  table->Edit();
  try {
    table->FieldByName("goly")->SetAsString("1:0");
    // Reached only if the assignment did not throw; FAIL also leaves the test at once.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Field goly is read only");
  }
  // Ends the edit, so the next write is refused because of the dataset's state and not because of
  // a field's read-only flag.
  table->Cancel();
  EXPECT_THROW(tym->SetAsString("y"), EDatabaseError);  // browsing: "Dataset is not in edit mode."
  table->ReadOnly = true;
  EXPECT_THROW(table->Edit(), EDatabaseError);
}

// The fields are created by hand before opening and no definitions are added. The calculated field
// must accept the handler's write despite being read-only, and must stay out of the definitions.
TEST(MemTable, ReadOnlyCalculatedFieldIsWrittenWhileCalculating) {
  TzrkMemTable t(nullptr);
  auto* a = new TIntegerField(&t);
  a->SetFieldName("a");
  a->SetDataSet(&t);
  auto* twice = new TIntegerField(&t);
  twice->SetFieldName("twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetReadOnly(true);
  twice->SetDataSet(&t);
  t.OnCalcFields = [&](TDataSet*) {
    // A row whose source value is still null gets no result; 21 gives 42.
    if (!a->IsNull()) twice->SetAsInteger(a->GetAsInteger() * 2);
  };
  t.Open();
  t.AppendRecord({Variant(21)});
  EXPECT_EQ(twice->GetAsInteger(), 42);
  EXPECT_EQ(t.GetFieldDefs()->GetCount(), 1);  // rebuilt from the persistent data field
}

TEST_F(LeagueTable, BookmarksAndTheirValidity) {
  table->Open();
  AppendTeams(table, {{"A", 1}, {"B", 2}, {"C", 3}});
  table->First();
  table->Next();
  const TBookmark b = table->GetBookmark();
  ASSERT_EQ(b.size(), 8u);
  table->Last();
  const TBookmark c = table->GetBookmark();
  EXPECT_TRUE(table->BookmarkValid(b));
  // b marks the second row and c the third, so b sorts first and swapping the arguments flips the
  // sign.
  EXPECT_EQ(table->CompareBookmarks(b, c), -1);
  EXPECT_EQ(table->CompareBookmarks(c, b), 1);
  EXPECT_EQ(table->CompareBookmarks(b, b), 0);
  table->GotoBookmark(b);
  EXPECT_EQ(table->FieldByName("tym")->GetAsString(), "B");
  try {
    table->InternalGotoBookmark(nullptr);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Bookmark -200 not found.");
  }
  table->GotoBookmark(b);
  // After this C stands at position 2, where B was. A bookmark names a row and not a position, so
  // b must fail instead of landing on C.
  table->Delete();
  EXPECT_FALSE(table->BookmarkValid(b));
  EXPECT_THROW(table->GotoBookmark(b), EDatabaseError);  // the row is gone: not another row
  table->EmptyTable();
  AppendTeams(table, {{"A", 1}});
  EXPECT_FALSE(table->BookmarkValid(c));  // the data id changed
}

TEST_F(LeagueTable, OpeningNeedsAcceptedTypesAndAtLeastOneField) {
  // Added after eight acceptable definitions, so the open must fail as a whole and leave the table
  // inactive with no fields.
  table->GetFieldDefs()->Add("v", ftVariant);
  try {
    table->Open();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Fielddef v (v) Datatype 32 not supported.");
  }
  EXPECT_FALSE(table->GetActive());
  EXPECT_EQ(table->FieldCount(), 0);
  TzrkMemTable empty(nullptr);
  try {
    empty.Open();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "There must be at least one field");
  }
  TzrkMemTable many(nullptr);
  for (int i = 0; i < 257; ++i) many.GetFieldDefs()->Add("f" + std::to_string(i), ftInteger);
  EXPECT_THROW(many.Open(), EMemTableError);
  EXPECT_THROW(table->GetRecordCount(), EDatabaseError);
}

// Values of every inline and out-of-line kind survive a post and a re-read.
TEST(MemTable, FieldValuesRoundTripInlineAndOutOfLine) {
  // The same values must survive in every performance mode, since the mode may change how they are
  // stored but not what is read back.
  for (TzrkPerformance perf : {mtpfFast, mtpfBalanced, mtpfSmall}) {
    SCOPED_TRACE(static_cast<int>(perf));
    TzrkMemTable t(nullptr);
    t.SetPerformance(perf);
    TFieldDefs* d = t.GetFieldDefs();
    d->Add("s", ftString, 30);
    d->Add("w", ftWideString, 20);
    d->Add("dt", ftDateTime);
    d->Add("dd", ftDate);
    d->Add("tt", ftTime);
    d->Add("f", ftFloat);
    d->Add("l", ftLargeint);
    d->Add("b", ftBoolean);
    d->Add("m", ftMemo);
    d->Add("vb", ftVarBytes, 20);
    int compressCalls = 0;
    t.OnCompressField = [&](TDataSet*, TField*, const void* Buffer, Integer& Size, std::vector<Byte>& Out) {
      ++compressCalls;
      const auto* p = static_cast<const Byte*>(Buffer);
      Out.assign(p, p + Size);
      // XOR with a constant undoes itself: 'x' is 0x78, becomes 0x22 here and 0x78 again in the
      // other handler. The length stays the same, so Size is left alone.
      for (Byte& b : Out) b ^= 0x5A;
    };
    t.OnDecompressField = [](TDataSet*, TField*, const void* Buffer, Integer& Size, std::vector<Byte>& Out) {
      const auto* p = static_cast<const Byte*>(Buffer);
      Out.assign(p, p + Size);
      for (Byte& b : Out) b ^= 0x5A;
    };
    t.Open();
    const TDateTime when = EncodeDate(2008, 5, 17) + EncodeTime(18, 30, 15, 250);
    t.Append();
    t.FieldByName("s")->SetAsString("Bohemians Praha 1905");
    t.FieldByName("w")->SetAsWideString(u"Žluťoučký kůň");
    t.FieldByName("dt")->SetAsDateTime(when);
    t.FieldByName("dd")->SetAsDateTime(EncodeDate(2008, 5, 17));
    t.FieldByName("tt")->SetAsDateTime(EncodeTime(18, 30, 15, 0));
    t.FieldByName("f")->SetAsFloat(2.5);
    // Needs more than 32 bits, so a truncated value would show.
    t.FieldByName("l")->SetAsLargeInt(1LL << 40);
    t.FieldByName("b")->SetAsBoolean(true);
    t.FieldByName("m")->SetAsString(std::string(5000, 'x') + "end");
    t.FieldByName("vb")->SetAsString("bytes");
    t.Post();
    // Only s is set in this row; its untouched w and m must read as null later, not as values of
    // the first row.
    t.Append();
    t.FieldByName("s")->SetAsString("second");
    t.Post();
    t.First();
    EXPECT_EQ(t.FieldByName("s")->GetAsString(), "Bohemians Praha 1905");
    EXPECT_EQ(t.FieldByName("w")->GetAsWideString(), u"Žluťoučký kůň");
    EXPECT_DOUBLE_EQ(t.FieldByName("dt")->GetAsDateTime(), when);
    EXPECT_DOUBLE_EQ(t.FieldByName("dd")->GetAsDateTime(), EncodeDate(2008, 5, 17));
    // The tolerance is in days, so 1e-9 is about 0.09 milliseconds.
    EXPECT_NEAR(t.FieldByName("tt")->GetAsDateTime(), EncodeTime(18, 30, 15, 0), 1e-9);
    EXPECT_EQ(t.FieldByName("f")->GetAsFloat(), 2.5);
    EXPECT_EQ(t.FieldByName("l")->GetAsLargeInt(), 1LL << 40);
    EXPECT_TRUE(t.FieldByName("b")->GetAsBoolean());
    EXPECT_EQ(t.FieldByName("m")->GetAsString().size(), 5003u);
    EXPECT_EQ(t.FieldByName("vb")->GetAsString(), "bytes");
    EXPECT_TRUE(t.FieldByName("w")->IsNull() == false);
    // Editing one out-of-line value leaves the others as they were.
    t.Edit();
    // Shortens the string from 20 characters to 9 while w and m keep their values, both before and
    // after the post.
    t.FieldByName("s")->SetAsString("Bohemians");
    EXPECT_EQ(t.FieldByName("w")->GetAsWideString(), u"Žluťoučký kůň");
    t.Post();
    EXPECT_EQ(t.FieldByName("s")->GetAsString(), "Bohemians");
    EXPECT_EQ(t.FieldByName("m")->GetAsString().substr(5000), "end");
    t.Next();
    EXPECT_TRUE(t.FieldByName("w")->IsNull());
    EXPECT_TRUE(t.FieldByName("m")->IsNull());
    // The compress handler must run in mtpfSmall and stay unused in the other two modes.
    EXPECT_EQ(compressCalls > 0, perf == mtpfSmall);
  }
}

TEST(MemTable, MemoWritesGoThroughTheBlobStream) {
  TzrkMemTable t(nullptr);
  t.GetFieldDefs()->Add("id", ftInteger);
  t.GetFieldDefs()->Add("text", ftMemo);
  t.Open();
  t.AppendRecord({Variant(1)});
  TField* memo = t.FieldByName("text");
  EXPECT_THROW(memo->SetAsString("x"), EDatabaseError);  // not editing
  t.Edit();
  memo->SetAsString("first");
  t.Post();
  t.Edit();
  // The cancelled text must not reach the stored row, which keeps "first".
  memo->SetAsString("second");
  t.Cancel();
  EXPECT_EQ(memo->GetAsString(), "first");
  t.Edit();
  memo->Clear();
  t.Post();
  EXPECT_TRUE(memo->IsNull());
}

TEST(MemTable, AutoIncrementAndDefaultExpressions) {
  TzrkMemTable t(nullptr);
  t.GetFieldDefs()->Add("id", ftAutoInc);
  t.GetFieldDefs()->Add("name", ftString, 10);
  t.SetAutoIncMinValue(10);
  t.Open();
  // Set after Open, because the fields looked up here are created from the definitions when the
  // table opens.
  t.FieldByName("name")->DefaultExpression = "nobody";
  t.AppendRecord({});
  t.AppendRecord({});
  EXPECT_EQ(Column(&t, "id"), Names({"10", "11"}));
  EXPECT_EQ(Column(&t, "name"), Names({"nobody", "nobody"}));
  t.Append();
  // An explicit value moves the counter forward: after 10 and 11, posting 50 makes the next row
  // 51, not 12.
  t.FieldByName("id")->SetAsInteger(50);
  t.Post();
  t.AppendRecord({});
  EXPECT_EQ(Column(&t, "id").back(), "51");
}

}  // namespace
