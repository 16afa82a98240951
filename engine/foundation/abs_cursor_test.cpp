/*
 * Exercises the behaviour the cursor base class supplies itself, along with a session's named
 * objects and the packing of values into record buffers. A stub cursor fills in the abstract
 * operations so the base class can be instantiated. Cursor tests start by adding fields, which
 * lays out the record; those that read or write values then make the fields visible and allocate a
 * buffer, in that order, because the buffer's size comes from the layout. Error paths are checked
 * by comparing the numeric code of the raised exception.
 */
#include "engine/foundation/abs_cursor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/abs_session_test_util.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/record_buffer.h"
#include "platform/rtl/strings.h"

namespace {

// The abstract operations do nothing here: these tests cover what the base
// class does itself.
class TTestCursor : public TABSCursor {
 public:
  void CreateTable() override {}
  void DeleteTable() override {}
  void EmptyTable() override {}
  void RenameTable(const AnsiString&) override {}
  void InitFieldDefs() override {}
  void OpenTable() override {}
  void CloseTable() override {}
  void EnterTable() override {}
  void LeaveTable() override {}
  bool LockTable(Integer, Integer, Integer) override { return true; }
  void UnlockTable(Integer, Integer) override {}
  void AddIndex(const TABSIndexDef&) override {}
  void DeleteIndex(const AnsiString&) override {}
  void DeleteAllIndexes() override {}
  AnsiString GetIndexNameForFields(const AnsiString&, const AnsiString&, const AnsiString&) override { return ""; }
  // Marks every table field NULL and leaves the value bytes alone; the defaults flag is ignored,
  // so both forms of the call give the same record.
  void InitRecord(Byte* Buffer, bool) override {
    for (Integer i = 0; i < FieldDefs.GetCount(); ++i) SetRecordFieldNull(Buffer, i, true);
  }
  Int64 GetRecordCount() override { return 0; }
  // The stub behaves as an empty table: reading meets the end at once, in line with a record count
  // of 0.
  Integer GetRecord(Byte*, Integer) override { return grEOF; }
  void SetRecNo(Int64) override {}
  Int64 GetRecNo() override { return -1; }
  void SetToBegin() override {}
  void SetToEnd() override {}
  void BeginInsert() override {}
  void EditRecord() override {}
  void CancelRecord() override {}
  void PostRecord() override {}
  void DeleteRecord() override {}
  void SetIndexFieldNames(const AnsiString&) override {}
  void SetFilter(const AnsiString&) override {}
  void ClearFilter() override {}
  bool Locate(const AnsiString&, const std::vector<const TABSVariant*>&, bool, bool) override { return false; }
  bool GotoKey(bool) override { return false; }
  bool LocateByFieldValue(Integer, const TABSVariant&) override { return false; }
  std::unique_ptr<TABSCursorBLOBStream> OpenBlob(Integer, Byte, bool, bool) override { return nullptr; }
  void CloseBlob(std::unique_ptr<TABSCursorBLOBStream>) override {}
  void FreeBlobs(Byte*) override {}
  Int64 GetLastAutoIncValue(Integer) override { return 0; }
  void MarkChanged() override {}
  void CommitChanges() override {}
  void RollbackChanges() override {}
  bool CheckConstraints(bool) override { return true; }
  void ReadBlobFieldValue(Integer, const Byte*, TABSVariant& Value) override { Value.Clear(); }

  // Recomputes the offsets and the record size after each addition, so a buffer allocated before
  // the last call would have an outdated layout. The visible fields are not touched here: a test
  // that needs them calls ResetProjection or SetProjection afterwards.
  void AddField(const char* Name, TABSAdvancedFieldType Type, Integer Size = 0) {
    TABSFieldDef* f = FieldDefs.AddCreated();
    f->Name = Name;
    f->SetDataType(Type, Size);
    FieldDefs.CalculateOffsets();
    RecordBufferSize = FieldDefs.GetRecordBufferSize();
  }
};

using foundation_test::CodeOf;
using foundation_test::TTestSession;

// Clears first, so one list can serve several calls within a test.
void Fill(TStringList& L, std::initializer_list<const char*> Items) {
  L.Clear();
  for (const char* s : Items) L.Add(s);
}

// The first X is free and stays X; the second finds it taken and becomes X_1. The empty display
// name keeps the field's own name, in the table's spelling C although "c" was asked for.
TEST(CursorProjection, DuplicateDisplayNamesGetCounters) {
  TTestCursor c;
  c.AddField("A", aftInteger);
  c.AddField("B", aftInteger);
  c.AddField("C", aftInteger);
  TStringList names, display;
  Fill(names, {"A", "B", "c"});
  Fill(display, {"X", "X", ""});
  c.SetProjection(names, display);
  ASSERT_EQ(c.VisibleFieldDefs.GetCount(), 3);
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(0)->Name, "X");
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->Name, "X_1");
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(2)->Name, "C");
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->BaseFieldNo, 1);
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(2)->BaseFieldNo, 2);
  // Expressions find a field by its display name too.
  EXPECT_EQ(c.FindTableFieldForExpression("x_1"), 1);
  // No visible field is called B any more, since it is shown as X_1; the match comes from the
  // table's own field names, ignoring case.
  EXPECT_EQ(c.FindTableFieldForExpression("b"), 1);
}

// Projections that name every field, in and out of table order, under its
// own name or another: each shows what it names, and the last one holds.
TEST(CursorProjection, EachProjectionReplacesTheLast) {
  // One cursor serves all the cases, so a name or counter left over from an earlier projection
  // would show up in a later result. In the fourth case, for example, b asks for the name A, which
  // the first field already holds, and becomes A_1 while still pointing at table field 1.
  TTestCursor c;
  c.AddField("A", aftInteger);
  c.AddField("b", aftInteger);
  c.AddField("C", aftInteger);
  struct {
    std::initializer_list<const char*> Names, Display;
    const char* Shown;  // name:base field, ...
  } cases[] = {
      {{"C", "A"}, {"", "Z"}, "C:2 Z:0"},
      {{"A", "b", "C"}, {"", "b", ""}, "A:0 b:1 C:2"},
      {{"a", "B", "c"}, {"", "", ""}, "A:0 b:1 C:2"},
      {{"A", "b", "C"}, {"", "A", ""}, "A:0 A_1:1 C:2"},
      {{"C", "b", "A"}, {"", "", ""}, "C:2 b:1 A:0"},
      {{"A", "b", "C"}, {"", "", ""}, "A:0 b:1 C:2"},
  };
  for (const auto& k : cases) {
    TStringList names, display;
    Fill(names, k.Names);
    Fill(display, k.Display);
    c.SetProjection(names, display);
    std::string shown;
    for (Integer i = 0; i < c.VisibleFieldDefs.GetCount(); ++i) {
      const TABSFieldDef* f = c.VisibleFieldDefs.GetFieldDef(i);
      // Joins name and base number in visible order, so a single comparison covers order, naming
      // and mapping.
      shown += (i ? " " : "") + f->Name + ":" + std::to_string(f->BaseFieldNo);
    }
    EXPECT_EQ(shown, k.Shown);
  }
}

// The suffix has to fit inside the 255 characters: "_1" takes two, so 253 of the name remain. If
// the cut came after the suffix was appended, each candidate would shrink back to the same 255
// letters and the search for a free name would not end.
TEST(CursorProjection, LongDuplicateNamesStayWithinTheLimitAndEnd) {
  TTestCursor c;
  c.AddField("A", aftInteger);
  TStringList names, display;
  AnsiString longName(300, 'N');
  Fill(names, {"A", "A", "A"});
  Fill(display, {longName.c_str(), longName.c_str(), longName.c_str()});
  c.SetProjection(names, display);
  ASSERT_EQ(c.VisibleFieldDefs.GetCount(), 3);
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(0)->Name, AnsiString(255, 'N'));
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->Name, AnsiString(253, 'N') + "_1");
  EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(2)->Name, AnsiString(253, 'N') + "_2");
}

TEST(CursorProjection, Errors) {
  TTestCursor c;
  c.AddField("A", aftInteger);
  TStringList names, display;
  Fill(names, {"A", "A"});
  Fill(display, {""});
  // Two field names against one display name: the lengths differ.
  EXPECT_EQ(CodeOf([&] { c.SetProjection(names, display); }), 10321);
  Fill(names, {});
  Fill(display, {});
  // Both lists are empty, so their lengths agree and it is the emptiness that is reported.
  EXPECT_EQ(CodeOf([&] { c.SetProjection(names, display); }), 10322);
  // Makes A visible, which gives the failing call below an existing projection to leave in place.
  c.ResetProjection();
  Fill(names, {"A", "Missing"});
  Fill(display, {"", ""});
  EXPECT_EQ(CodeOf([&] { c.SetProjection(names, display); }), 10323);
  EXPECT_EQ(c.VisibleFieldDefs.GetCount(), 1) << "a failed projection changes nothing";
}

TEST(CursorFields, RenameFieldErrors) {
  TTestCursor c;
  c.AddField("A", aftInteger);
  c.AddField("B", aftInteger);
  EXPECT_EQ(CodeOf([&] { c.RenameField("Z", "Y"); }), 30345);
  // The new name collides with B because the comparison ignores case.
  EXPECT_EQ(CodeOf([&] { c.RenameField("A", "b"); }), 30346);
  // Finds A by its lower-case spelling, which also relies on the failed renames above having left
  // that name unchanged.
  c.RenameField("a", AnsiString(300, 'Q'));
  EXPECT_EQ(c.FieldDefs.GetFieldDef(0)->Name, AnsiString(255, 'Q'));
}

TEST(CursorFields, ValuesThroughVisibleAndBaseNumbers) {
  TTestCursor c;
  c.AddField("S", aftString, 5);
  c.AddField("I", aftInteger);
  c.AddField("T", aftShortInt);
  // Every table field becomes visible in table order, so visible and base numbers coincide and the
  // calls below can mix the two ways of counting on the same field.
  c.ResetProjection();
  c.CurrentRecord = c.AllocRecordBuffer();
  // Sets all the null bits; field 2 is not written before it is read below, so it must come back
  // as NULL.
  c.InitRecord(c.CurrentRecord, false);

  TABSVariant v;
  v.SetAsInteger(42);
  // A nil buffer means the current record. The value goes in by visible number and is read back by
  // base number.
  c.SetFieldValue(1, v, nullptr, false);
  TABSVariant s(bftString);
  s.SetAsString("abcdefgh");
  c.SetFieldValue(0, s, nullptr, true);
  TABSVariant out;
  c.GetFieldValue(1, out, true);
  EXPECT_EQ(out.GetAsInteger(), 42);
  // The value points into the current record instead of holding a copy, so it must not be used
  // after that buffer is freed.
  EXPECT_TRUE(out.IsBorrowed());
  c.GetFieldValue(0, out, false);
  EXPECT_EQ(out.GetAsString(), "abcde") << "a longer string is cut to the column";
  c.GetFieldValue(2, out, false);
  EXPECT_TRUE(out.IsNull());

  // SHORTINT: one byte in the record, 16 bits in the dataset form.
  SmallInt minusOne = -1;
  c.SetFieldData(2, c.CurrentRecord, &minusOne);
  EXPECT_EQ(c.CurrentRecord[c.FieldDefs.GetFieldDef(2)->BufferOffset], 0xFF);
  SmallInt back = 0;
  EXPECT_TRUE(c.GetFieldData(2, c.CurrentRecord, &back));
  // The stored byte 0xFF has to be sign-extended on the way out; widening it with zeros would give
  // 255.
  EXPECT_EQ(back, -1);

  // With three fields, 3 is the first number out of range. Each accessor, and each way of
  // counting, has its own code, so the code tells which check failed.
  EXPECT_EQ(CodeOf([&] { c.GetFieldValue(3, out, true); }), 20191);
  EXPECT_EQ(CodeOf([&] { c.GetFieldValue(3, out, false); }), 10317);
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(3, v, nullptr, true); }), 20192);
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(3, v, nullptr, false); }), 20193);
  EXPECT_EQ(CodeOf([&] { c.GetFieldData(3, c.CurrentRecord, &back); }), 10005);
  EXPECT_EQ(CodeOf([&] { c.SetFieldData(3, c.CurrentRecord, &back); }), 10006);
}

TEST(CursorState, PositionsRangesAndRestrictions) {
  TTestCursor c;
  c.AddField("A", aftInteger);
  c.CurrentRecordID = {7, 3};
  // A new cursor starts with Bof set; it is cleared here because the cursor now stands on a
  // record.
  c.Bof = 0;
  TABSCursorPosition p = c.SavePosition();
  c.CurrentRecordID = {9, 1};
  c.Eof = 1;
  // Must bring back the flags as well as the record ID: Eof was set after the save and has to
  // return to 0.
  c.RestorePosition(p);
  EXPECT_EQ(c.CurrentRecordID, (TABSRecordID{7, 3}));
  EXPECT_EQ(c.Eof, 0);

  EXPECT_FALSE(c.IsRestricted());
  // SetRange copies RecordBufferSize bytes from a key, so this array must be at least as long as a
  // record with one integer field.
  Byte key[8] = {};
  // The nil end key leaves that end open; one key alone is enough for the range to count as set.
  c.SetRange(key, nullptr, true, false, 1, 0);
  EXPECT_TRUE(c.IsRangeSet());
  EXPECT_TRUE(c.IsRestricted());
  c.CancelRange();
  EXPECT_FALSE(c.IsRangeSet());
  // The handler alone makes the cursor filtered, with no filter expression present.
  c.OnFilterRecord = [] { return true; };
  EXPECT_TRUE(c.IsFiltered());
}

TEST(SessionNamedObjects, ReplaceFindAndKeepSameInstance) {
  TTestSession s;
  EXPECT_EQ(s.SessionID, -1);
  EXPECT_EQ(s.InTransaction, 0);
  auto first = std::make_unique<TABSSessionNamedObjectSequenceValue>(5, "seq");
  first->Value = 1;
  s.SetNamedObject(std::move(first));
  auto second = std::make_unique<TABSSessionNamedObjectSequenceValue>(5, "seq");
  second->Value = 2;
  // Same ID as the first object, so it takes that object's place and the count stays at 1.
  s.SetNamedObject(std::move(second));
  EXPECT_EQ(s.GetNamedObjectCount(), 1);
  auto* held = static_cast<TABSSessionNamedObjectSequenceValue*>(s.FindNamedObjectByID(5));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Value, 2);
  EXPECT_EQ(s.FindNamedObjectByName("SEQ"), held);
  EXPECT_EQ(s.FindNamedObjectByID(6), nullptr);

  // Handing back the object already held keeps it alive and single.
  s.SetNamedObject(held);
  // A second unique_ptr now claims an object the session already owns, so the session has to
  // recognise the same address. Destroying the held object before storing the new one would leave
  // a dangling pointer for the reads below.
  s.SetNamedObject(std::unique_ptr<TABSSessionNamedObject>(held));
  EXPECT_EQ(s.GetNamedObjectCount(), 1);
  EXPECT_EQ(static_cast<TABSSessionNamedObjectSequenceValue*>(s.FindNamedObjectByID(5))->Value, 2);

  // Objects known by name replace by name.
  s.SetNamedObject(std::make_unique<TABSSessionNamedObject>(-1, "Cursor"));
  // The ID -1 does not identify an object, so the names decide, ignoring case. The count of 2 is
  // the sequence value plus this one.
  s.SetNamedObject(std::make_unique<TABSSessionNamedObject>(-1, "CURSOR"));
  EXPECT_EQ(s.GetNamedObjectCount(), 2);
}

TEST(RecordBuffer, NineFieldsAndEmptyStrings) {
  TABSFieldDefs defs;
  for (int i = 0; i < 9; ++i) {
    TABSFieldDef* f = defs.AddCreated();
    f->Name = "F" + std::to_string(i);
    f->SetDataType(i == 8 ? aftString : aftInteger, 10);
  }
  defs.CalculateOffsets();
  // Nine fields need nine null bits, which take two bytes.
  EXPECT_EQ(defs.GetNullBitmapSize(), 2);
  std::vector<Byte> rec(static_cast<size_t>(defs.GetRecordBufferSize()), 0);
  // The buffer starts zeroed, so the null bit checked next can only have been set by this call.
  SetRecordFieldData(8, defs, "", rec.data());
  EXPECT_EQ(rec[1] & 1, 1) << "field 8 is bit 0 of byte 1; an empty string is NULL";
  EXPECT_FALSE(GetRecordFieldData(8, defs, nullptr, rec.data()));
  // The dataset form of a STRING(10) field is its 11 bytes.
  char hi[11] = "hi";
  // Storing a non-empty string must also clear the null bit set above, or the read below would
  // return false.
  SetRecordFieldData(8, defs, hi, rec.data());
  char out[11] = {};
  EXPECT_TRUE(GetRecordFieldData(8, defs, out, rec.data()));
  EXPECT_STREQ(out, "hi");
  EXPECT_EQ(CodeOf([&] { GetRecordFieldData(9, defs, out, rec.data()); }), 10000);
  EXPECT_EQ(CodeOf([&] { SetRecordFieldData(9, defs, out, rec.data()); }), 10004);
  // Two nil buffers of length 0 compare equal; with a length of 1, a nil on either side raises
  // that side's own code.
  EXPECT_TRUE(BuffersEqual(nullptr, nullptr, 0));
  EXPECT_EQ(CodeOf([&] { BuffersEqual(nullptr, out, 1); }), 10122);
  EXPECT_EQ(CodeOf([&] { BuffersEqual(out, nullptr, 1); }), 10123);
}

TEST(RecordBuffer, NarrowAndWideTypesConvert) {
  TABSFieldDefs defs;
  const TABSAdvancedFieldType types[] = {aftCardinal, aftSingle, aftExtended};
  for (int i = 0; i < 3; ++i) {
    TABSFieldDef* f = defs.AddCreated();
    f->Name = "F" + std::to_string(i);
    f->SetDataType(types[i], 0);
  }
  defs.CalculateOffsets();
  std::vector<Byte> rec(static_cast<size_t>(defs.GetRecordBufferSize()), 0);
  // Above the signed 32-bit maximum of 2147483647 but within the unsigned range. Reading the
  // stored four bytes as signed would give -294967296.
  Int64 big = 4000000000LL;
  SetRecordFieldData(0, defs, &big, rec.data());
  Int64 bigBack = 0;
  GetRecordFieldData(0, defs, &bigBack, rec.data());
  EXPECT_EQ(bigBack, 4000000000LL);
  // 1.5 is exact in binary, so it survives the narrower single and the wider extended form and can
  // be compared for equality.
  double d = 1.5;
  SetRecordFieldData(1, defs, &d, rec.data());
  SetRecordFieldData(2, defs, &d, rec.data());
  double back1 = 0, back2 = 0;
  GetRecordFieldData(1, defs, &back1, rec.data());
  GetRecordFieldData(2, defs, &back2, rec.data());
  EXPECT_EQ(back1, 1.5);
  EXPECT_EQ(back2, 1.5);
  // The record keeps the extended value in 10 bytes, although callers pass and receive a double.
  EXPECT_EQ(defs.GetFieldDef(2)->BufferDataSize, 10);
}

}  // namespace
