/*
 * Exercises the in-memory storage from its lowest layer up: record slots, then pages, then whole
 * tables driven through a cursor, and last the registration of database data. The slot and page
 * tests build a bare manager and check its numbering directly. The table tests work through the
 * fixture's cursor, and each one creates the table it needs before touching records. Expected
 * refusals are compared by error number, so a changed number breaks a test even when the refusal
 * still happens.
 */
#include "engine/storage/memory/memory_table_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/foundation/abs_memory_stream.h"
#include "engine/storage/page.h"
#include "engine/storage/record_manager.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

// A fresh navigation state stands before the first record, and each call goes on from the position
// the last one left in it. The buffer holds four bytes, so the manager's records must not be
// longer than that.
std::vector<Integer> UsedSlots(TABSMemoryRecordManager& rm) {
  std::vector<Integer> slots;
  TABSNavigationState st;
  std::vector<Byte> buf(4);
  while (rm.GetRecord(st, buf.data()) == grOK) slots.push_back(st.RecordID.PageNo);
  return slots;
}

// Slots count from 0 and record numbers from 1. With slot 0 deleted, the used slots 1 and 2 carry
// the numbers 1 and 2. Number 3 maps to slot 3, where the next insert lands, and number 4 maps to
// nothing.
TEST(MemoryRecordManager, SlotsAreNeverReusedAndNumbersSkipHoles) {
  TABSMemoryRecordManager rm(4, 2);
  Byte rec[4] = {1, 2, 3, 4};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rm.InsertRecord(rec).PageNo, i);
  EXPECT_TRUE(rm.HasNoHoles());
  EXPECT_TRUE(rm.DeleteRecord({0, 0}));
  EXPECT_FALSE(rm.DeleteRecord({0, 0})) << "already deleted";
  EXPECT_EQ(rm.RecordNoToSlot(1), 1) << "record number 1 is the second slot";
  EXPECT_EQ(rm.SlotToRecordNo(2), 2);
  EXPECT_EQ(rm.RecordNoToSlot(3), 3) << "one past the last record";
  EXPECT_EQ(rm.RecordNoToSlot(4), -1);
  EXPECT_EQ(rm.InsertRecord(rec).PageNo, 3) << "appends after the last slot";
  EXPECT_EQ(UsedSlots(rm), (std::vector<Integer>{1, 2, 3}));
  EXPECT_EQ(rm.GetFirstSlot(), 1);
  // Deleting the record in the last slot moves the upper bound back to the nearest used slot, here
  // from 3 to 2.
  EXPECT_TRUE(rm.DeleteRecord({3, 0}));
  EXPECT_EQ(rm.GetLastSlot(), 2);
  EXPECT_EQ(rm.GetRecordCount(), 2);
}

// Both bounds go back to 0 once the last record is gone, although slots 0 and 1 are empty. A bound
// of 0 therefore does not prove that slot 0 holds a record; the record count tells.
TEST(MemoryRecordManager, DeletingTheOnlyRecordResetsTheBounds) {
  TABSMemoryRecordManager rm(4, 1000);
  Byte rec[4] = {};
  rm.InsertRecord(rec);
  rm.InsertRecord(rec);
  rm.DeleteRecord({0, 0});
  rm.DeleteRecord({1, 0});
  EXPECT_EQ(rm.GetRecordCount(), 0);
  EXPECT_EQ(rm.GetFirstSlot(), 0);
  EXPECT_EQ(rm.GetLastSlot(), 0);
  TABSNavigationState st;
  EXPECT_EQ(rm.GetRecord(st, rec), grEOF);
  // A record size of zero is refused by the constructor itself.
  EXPECT_EQ(CodeOf([] { TABSMemoryRecordManager bad(0, 10); }), 10011);
}

// The three one-byte records hold 10, 11 and 12. Before the first record there is no current one,
// so grmCurrent gives grError, not grBOF.
TEST(MemoryRecordManager, NavigationFromTheBounds) {
  TABSMemoryRecordManager rm(1, 1000);
  for (Byte b = 10; b < 13; ++b) rm.InsertRecord(&b);
  Byte out = 0;
  TABSNavigationState st;
  st.Mode = grmPrior;
  EXPECT_EQ(rm.GetRecord(st, &out), grBOF);
  st.Mode = grmCurrent;
  EXPECT_EQ(rm.GetRecord(st, &out), grError);
  // Setting the flags by hand puts the state behind the last record. The prior step then reads 12
  // and clears AtEnd, and the next step from there runs into the end again.
  st.AtBeginning = false;
  st.AtEnd = true;
  st.Mode = grmPrior;
  ASSERT_EQ(rm.GetRecord(st, &out), grOK);
  EXPECT_EQ(out, 12);
  EXPECT_FALSE(st.AtEnd);
  st.Mode = grmNext;
  EXPECT_EQ(rm.GetRecord(st, &out), grEOF);
}

// Three pages are added and one is removed, so two remain. Removal only marks the number as free,
// which is why the third page gets number 0 and the very buffer of the first.
TEST(MemoryPageManager, ReleasedPageNumberComesBackWithItsBuffer) {
  TABSMemoryPageManager pm;
  TABSPage* a = pm.AddPage(0, 12);
  TABSPage* b = pm.AddPage(0, 12);
  EXPECT_EQ(a->PageNo, 0);
  EXPECT_EQ(b->PageNo, 1);
  const Byte* bufferOfA = a->PageBuffer;
  a->PageBuffer[0] = 42;
  pm.PutPage(a);
  pm.PutPage(b);
  pm.Commit(0);
  pm.RemovePage(0, 0);
  pm.Commit(0);
  EXPECT_FALSE(pm.IsPageUsed(0));
  TABSPage* c = pm.AddPage(0, 12);
  EXPECT_EQ(c->PageNo, 0) << "the lowest free number";
  EXPECT_EQ(c->PageBuffer, bufferOfA) << "the same stored buffer";
  pm.PutPage(c);
  pm.Commit(0);
  EXPECT_EQ(pm.PageCount, 2);
}

TEST(MemoryPageManager, SaveAndLoadKeepPages) {
  TABSMemoryPageManager pm;
  TABSPage* a = pm.AddPage(0, 12);
  std::memcpy(a->PageBuffer, "page zero", 9);
  pm.PutPage(a);
  pm.Commit(0);
  TABSMemoryStream s;
  pm.SaveToStream(s);
  // The terms are 20 bytes of header fields, 15 for the bit array (8 fixed and 7 for 50 bits) and
  // 50 pages of 4096 bytes, 204835 in all. The pages of the whole capacity are written, though
  // only one is in use.
  EXPECT_EQ(s.GetSize(), 4 + 4 + 4 + 2 + 2 + 4 + 8 + (50 + 7) / 8 + 50 * 4096);
  s.Seek(Int64{0}, soBeginning);
  TABSMemoryPageManager back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.PageCount, 1);
  EXPECT_TRUE(back.IsPageUsed(0));
  EXPECT_EQ(std::memcmp(back.GetStoredBuffer(0), "page zero", 9), 0);
  // A damaged header is refused before anything is allocated from it.
  Integer huge = 0x7FFFFFF0;
  // The stream begins with the capacity. The huge value no longer matches the 50 bits of the
  // stored array, which is enough for the load to throw.
  s.Seek(Int64{0}, soBeginning);
  s.Write(&huge, 4);
  s.Seek(Int64{0}, soBeginning);
  TABSMemoryPageManager bad;
  EXPECT_NE(CodeOf([&] { bad.LoadFromStream(s); }), 0);
}

struct MemoryTableFixture : TMemoryTableFixture {
  // The cast relies on the fixture's tables being memory tables, and the cursor must already have
  // its table data.
  TABSMemoryTableData& Table() { return static_cast<TABSMemoryTableData&>(*cursor->TableData); }
  // Reads the IDs in the cursor's current order, so after SetIndexName it shows index order. The
  // cursor is left at the end, and callers must position it again.
  std::vector<Integer> Ids() {
    std::vector<Integer> ids;
    cursor->SetToBegin();
    while (cursor->GetRecord(nullptr, grmNext) == grOK) ids.push_back(cursor->GetInt("ID"));
    return ids;
  }
};

TEST_F(MemoryTableFixture, CreateInsertNavigateAndNumber) {
  TABSFieldDefs f;
  AddField(f, "ID", aftAutoIncInteger);
  AddField(f, "Name", aftString, 20);
  cursor->Create(f, TABSIndexDefs(), TABSConstraintDefs());
  for (const char* n : {"a", "b", "c"}) cursor->Append([&](TTestCursor& c) { c.SetStr("Name", n); });
  EXPECT_EQ(Ids(), (std::vector<Integer>{1, 2, 3}));
  EXPECT_EQ(cursor->GetLastAutoIncValue(0), 3);
  cursor->SetRecNo(2);
  EXPECT_EQ(cursor->GetStr("Name"), "b");
  EXPECT_EQ(cursor->GetRecNo(), 2);
  // Deleting the first record shifts the later record numbers down by one, but stored values stay:
  // "b" becomes number 1 and keeps ID 2.
  cursor->SetRecNo(1);
  cursor->DeleteRecord();
  EXPECT_EQ(Ids(), (std::vector<Integer>{2, 3}));
  cursor->SetRecNo(1);
  EXPECT_EQ(cursor->GetStr("Name"), "b") << "record number 1 is the second slot now";
  cursor->SetRecNo(2);
  EXPECT_EQ(cursor->GetRecNo(), 2);
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  cursor->SetToBegin();
  EXPECT_EQ(cursor->GetRecNo(), -1);
}

TEST_F(MemoryTableFixture, TableWithoutFieldsIsRefused) {
  EXPECT_EQ(CodeOf([&] { cursor->Create(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs()); }), 10131);
}

// OpenBlob takes the field's position first, so 1 means Text, and the open mode second. The text
// is 4390 bytes long, more than one block of 1000 can take.
TEST_F(MemoryTableFixture, BLOBsRoundTripEmptyIsNullAndBlocksAreFreed) {
  TABSFieldDefs f;
  AddField(f, "ID", aftInteger);
  TABSFieldDef* memo = AddField(f, "Text", aftMemo);
  memo->BLOBCompressionAlgorithm = 1;
  memo->BLOBCompressionMode = 6;
  memo->BLOBBlockSize = 1000;
  cursor->Create(f, TABSIndexDefs(), TABSConstraintDefs());
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";

  cursor->BeginInsert();
  cursor->SetInt("ID", 1);
  auto blob = cursor->OpenBlob(1, 0);
  blob->Write(text.data(), static_cast<Integer>(text.size()));
  // The BLOB is handed back before the record is posted, so that the posted record includes it.
  cursor->CloseBlob(std::move(blob));
  cursor->PostRecord();
  cursor->Append([](TTestCursor& c) { c.SetInt("ID", 2); });  // no BLOB
  EXPECT_EQ(Table().GetBlobBlockCount(), 1);

  cursor->SetRecNo(1);
  auto read = cursor->OpenBlob(1, 1);
  ASSERT_EQ(read->GetSize(), static_cast<Int64>(text.size()));
  std::string back(text.size(), '\0');
  read->Read(back.data(), static_cast<Integer>(back.size()));
  EXPECT_EQ(back, text);
  EXPECT_GT(read->GetCompressedStream().GetBlockCount(), 1) << "compressed in blocks of 1000";
  read.reset();

  // An empty BLOB is stored as NULL; replacing the value frees the old block.
  auto empty = cursor->OpenBlob(1, 2);
  empty->SetSize(0);
  // Closing already changes the cursor's record, as IsNull shows; the table's block is seen to be
  // gone after UpdateRecord has stored that record.
  cursor->CloseBlob(std::move(empty));
  EXPECT_TRUE(cursor->IsNull("Text"));
  Table().UpdateRecord(cursor.get());
  EXPECT_EQ(Table().GetBlobBlockCount(), 0);
  auto none = cursor->OpenBlob(1, 1);
  EXPECT_EQ(none->GetSize(), 0);
  none.reset();

  cursor->SetRecNo(2);
  auto second = cursor->OpenBlob(1, 0);
  second->Write("x", 1);
  cursor->CloseBlob(std::move(second));
  Table().UpdateRecord(cursor.get());
  EXPECT_EQ(Table().GetBlobBlockCount(), 1);
  cursor->DeleteRecord();
  EXPECT_EQ(Table().GetBlobBlockCount(), 0) << "a deleted record's BLOB goes with it";

  memo = nullptr;
  TABSFieldDefs g;
  AddField(g, "M", aftMemo)->BLOBBlockSize = 0;
  TTestCursor other(db, session, "U");
  other.Create(g, TABSIndexDefs(), TABSConstraintDefs());
  // A block size of 0 passes table creation and is refused only when a BLOB is opened.
  EXPECT_EQ(CodeOf([&] { other.OpenBlob(0, 0); }), 10420);
}

// After two records the next ID would be 3; getting 1 shows that the counter was reset. The second
// walk goes through ByID, so it also shows that the emptied index still takes new keys.
TEST_F(MemoryTableFixture, EmptyTableResetsCountersAndKeepsIndexes) {
  TABSFieldDefs f;
  AddField(f, "ID", aftAutoIncInteger);
  TABSIndexDefs i;
  AddIndex(i, "ByID", {{"ID", false, false}}, true, true);
  cursor->Create(f, i, TABSConstraintDefs());
  cursor->Append([](TTestCursor&) {});
  cursor->Append([](TTestCursor&) {});
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  cursor->Append([](TTestCursor&) {});
  EXPECT_EQ(Ids(), (std::vector<Integer>{1}));
  cursor->SetIndexName("ByID");
  EXPECT_EQ(Ids(), (std::vector<Integer>{1}));
}

TEST_F(MemoryTableFixture, DeleteRenameAndDatabaseLists) {
  TABSFieldDefs f;
  AddField(f, "ID", aftInteger);
  cursor->Create(f, TABSIndexDefs(), TABSConstraintDefs());
  TTestCursor second(db, session, "t");
  EXPECT_EQ(db.GetTableData(&second), cursor->TableData) << "names compare ignoring case";
  second.OpenTable();
  TABSTableData* table = cursor->TableData;
  // While two cursors have the table open, deleting and renaming both fail and leave it in place.
  // The second cursor must close before DeleteTable can succeed.
  EXPECT_EQ(CodeOf([&] { table->DeleteTable(nullptr, false); }), 20017);
  EXPECT_EQ(CodeOf([&] { table->RenameTable("X", false); }), 10150);
  EXPECT_TRUE(db.TableExists("T"));
  second.CloseTable();
  cursor->DeleteTable();
  EXPECT_EQ(db.GetTableCount(), 0);
  EXPECT_FALSE(db.TableExists("T"));
}

// Field names match ignoring case: "b" collides with B, and "a" finds A. Index columns refer to
// fields by name, so the definition must follow the rename.
TEST_F(MemoryTableFixture, RenameFieldRenamesIndexColumns) {
  TABSFieldDefs f;
  AddField(f, "A", aftInteger);
  AddField(f, "B", aftInteger);
  TABSIndexDefs i;
  AddIndex(i, "ByA", {{"A", false, false}});
  cursor->Create(f, i, TABSConstraintDefs());
  EXPECT_EQ(CodeOf([&] { cursor->TableData->RenameField("Z", "Y"); }), 30343);
  EXPECT_EQ(CodeOf([&] { cursor->TableData->RenameField("A", "b"); }), 30344);
  cursor->TableData->RenameField("a", "C");
  EXPECT_EQ(cursor->TableData->GetIndexManager().IndexDefs.GetItem(0)->GetColumn(0).FieldName, "C");
}

TEST(DatabaseData, FreeIfUnusedWaitsForTheLastSession) {
  TTestSession s;
  auto* db = TABSDatabaseData::Register(std::make_unique<TABSMemoryDatabaseData>());
  db->ConnectSession(&s);
  EXPECT_EQ(s.SessionID, 0);
  EXPECT_FALSE(db->FreeIfUnused());
  EXPECT_TRUE(TABSDatabaseData::IsRegistered(db));
  db->DisconnectSession(&s);
  // Once this returns true the pointer must not be dereferenced; the check after it only looks the
  // value up.
  EXPECT_TRUE(db->FreeIfUnused());
  EXPECT_FALSE(TABSDatabaseData::IsRegistered(db));
}

}  // namespace
