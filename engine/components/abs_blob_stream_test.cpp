// A memo read through a dataset on a database file is its own record's as
// the file holds it now, also when the dataset has not refreshed since
// another table component of the program, or another program, rewrote
// memos and added rows: the stale BLOB reference in the dataset's buffer
// may name a value that another record owns by then.

#include <gtest/gtest.h>

#include "engine/components/abs_local_cursor.h"
#include "engine/components/components_test_support.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/disk_test_support.h"

namespace {

using components_test::TDiskDatabase;
using os_test::Spawn;
using os_test::TChild;

AnsiString NoteOf(Integer K) { return "memo of row " + std::to_string(K); }

// Rewritten memos: a little longer, so that they move on their shared page,
// or long enough for pages of their own, so that the shared page empties and
// the next small memo may take it, and the old reference, again.
const AnsiString kMoved = " rewritten", kLong = " rewritten" + AnsiString(6000, '.');

// Rewrites the memos of rows 1 to 3 (each one with Tail added) and appends
// rows 4 to 8 with memos of their own.
void RewriteMemosAndAppend(TDiskDatabase& Db, const AnsiString& Tail) {
  auto t = Db.Table("T");
  t->Open();
  for (t->First(); !t->Eof(); t->Next()) {
    t->Edit();
    t->FieldByName("Note")->SetAsString(NoteOf(t->FieldByName("K")->GetAsInteger()) + Tail);
    t->Post();
  }
  for (Integer k = 4; k <= 8; ++k) {
    t->Append();
    t->FieldByName("K")->SetAsInteger(k);
    t->FieldByName("Note")->SetAsString(NoteOf(k));
    t->Post();
  }
}

struct BlobStreamOnDisk : ::testing::Test {
  os_test::TScratchDir Dir{"abs_blob_stream"};
  std::string File = Dir / "memos.abs";

  // Table T (K, Note) with rows 1 to 3 and their memos; nothing stays open.
  void SetUp() override {
    SetRetryWaitLimit(TRetryWaitLimit{20, 5});
    TDiskDatabase db(false, File, true);
    db.Exec("CREATE TABLE T (K INTEGER, Note MEMO)");
    for (Integer k = 1; k <= 3; ++k)
      db.Exec("INSERT INTO T (K, Note) VALUES (" + std::to_string(k) + ", '" + NoteOf(k) + "')");
  }
  void TearDown() override {
    SetRetryWaitLimit(std::nullopt);
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(File));
  }
  // The memo of every row the dataset holds, read without a refresh.
  static std::vector<AnsiString> Memos(TABSTable& T) {
    std::vector<AnsiString> out;
    for (T.First(); !T.Eof(); T.Next()) out.push_back(T.FieldByName("Note")->GetAsString());
    return out;
  }
};

TEST_F(BlobStreamOnDisk, AStaleDatasetReadsTheMemoAnotherComponentRewrote) {
  for (bool multiUser : {false, true}) {
    for (const AnsiString& tail : {kLong, kMoved}) {
      SCOPED_TRACE(std::string(multiUser ? "multi-user, " : "single-user, ") + std::to_string(tail.size()));
      TDiskDatabase db(multiUser, File);
      auto reader = db.Table("T");
      reader->Open();
      ASSERT_EQ(reader->FieldByName("Note")->GetAsString(), NoteOf(1));
      RewriteMemosAndAppend(db, tail);
      // The reader still stands on its buffer of row 1.
      EXPECT_EQ(reader->FieldByName("K")->GetAsInteger(), 1);
      EXPECT_EQ(reader->FieldByName("Note")->GetAsString(), NoteOf(1) + tail);
      reader->Close();
      db.Exec("DELETE FROM T WHERE K > 3");
      db.Exec("UPDATE T SET Note = 'memo of row ' || CAST(K AS VARCHAR(3))");
    }
  }
}

TEST_F(BlobStreamOnDisk, AStaleDatasetReadsTheMemoAnotherProgramRewrote) {
  auto writer = Spawn([this](TChild& Parent) {
    Parent.Receive();
    TDiskDatabase db(true, File);
    RewriteMemosAndAppend(db, kLong);
    Parent.Send('w');
    return 0;
  });
  TDiskDatabase db(true, File);
  auto reader = db.Table("T");
  reader->Open();
  // Every row's buffer is filled before the other program writes.
  ASSERT_EQ(Memos(*reader), (std::vector<AnsiString>{NoteOf(1), NoteOf(2), NoteOf(3)}));
  reader->First();
  writer->Send('g');
  ASSERT_EQ(writer->Receive(), 'w');
  ASSERT_EQ(writer->Wait(), 0);
  EXPECT_EQ(reader->FieldByName("K")->GetAsInteger(), 1);
  EXPECT_EQ(reader->FieldByName("Note")->GetAsString(), NoteOf(1) + kLong);
  reader->Refresh();
  std::vector<AnsiString> all = Memos(*reader);
  ASSERT_EQ(all.size(), 8u);
  for (Integer k = 1; k <= 8; ++k)
    EXPECT_EQ(all[static_cast<size_t>(k - 1)], NoteOf(k) + (k <= 3 ? kLong : AnsiString()));
}

// A record another component deleted has no memo to read: the read fails
// rather than showing a value the record no longer owns.
TEST_F(BlobStreamOnDisk, AMemoOfADeletedRecordIsNotRead) {
  TDiskDatabase db(false, File);
  auto reader = db.Table("T");
  reader->Open();
  db.Exec("DELETE FROM T WHERE K = 1");
  std::string message;
  EXPECT_EQ(components_test::CodeOf([&] { (void)reader->FieldByName("Note")->GetAsString(); }, &message), -8);
  EXPECT_EQ(message, "Ridirura Dazezu Error # -8 Cannot read BLOB field - record was deleted by other process");
  reader->Refresh();
  EXPECT_EQ(reader->FieldByName("Note")->GetAsString(), NoteOf(2));
}

// The cursor's streams: a record the cursor stands on is read again before
// its memo opens, while a record being inserted or edited keeps what the
// caller wrote into it; closing a stream that wrote nothing leaves no value
// behind in the table's BLOB cache, and keeps a value pending for a post.
TEST_F(BlobStreamOnDisk, CursorStreamsOpenOnTheRecordAsStoredAndCloseClean) {
  TDiskDatabase db(false, File);
  auto t = db.Table("T");
  t->Open();
  TABSLocalCursor& c = *t->GetCursor();
  auto& blobs = *dynamic_cast<TABSDiskTableData&>(*c.TableData).GetBlobManager();
  const Integer note = c.FieldDefs.IndexOf("Note"), key = c.FieldDefs.IndexOf("K");
  auto read = [&](bool IsInsert, bool IsEdit) {
    auto s = c.OpenBlob(note, 1, IsInsert, IsEdit);
    std::string text(static_cast<size_t>(s->GetSize()), '\0');
    if (!text.empty()) s->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
    c.CloseBlob(std::move(s));
    return text;
  };
  auto keyInBuffer = [&] {
    TABSVariant v;
    c.GetFieldValue(key, v, true);
    return v.GetAsInteger();
  };
  c.SetToBegin();
  ASSERT_EQ(c.GetRecord(nullptr, grmNext), grOK);
  db.Exec("UPDATE T SET Note = 'changed elsewhere' WHERE K = 1");
  EXPECT_EQ(read(false, false), "changed elsewhere");
  EXPECT_EQ(blobs.GetCacheCount(), 0);
  // A buffer being inserted or edited is the caller's: no reread.
  TABSVariant edited;
  edited.SetAsInteger(77);
  c.SetFieldValue(key, edited, nullptr, true);
  EXPECT_EQ(read(false, true), "changed elsewhere");
  EXPECT_EQ(keyInBuffer(), 77);
  EXPECT_EQ(read(false, false), "changed elsewhere");
  EXPECT_EQ(keyInBuffer(), 1);
  c.InitRecord(c.CurrentRecord, false);
  EXPECT_EQ(read(true, false), "");

  // A value written in an edit stays pending through a stream that only
  // reads it.
  ASSERT_EQ(c.GetRecord(nullptr, grmCurrent), grOK);
  {
    auto w = c.OpenBlob(note, 0, false, true);
    w->WriteBuffer("pending", 7);
    c.CloseBlob(std::move(w));
  }
  EXPECT_EQ(blobs.GetCacheCount(), 1);
  auto rw = c.OpenBlob(note, 2, false, true);
  c.CloseBlob(std::move(rw));
  EXPECT_EQ(blobs.GetCacheCount(), 1);
  EXPECT_EQ(read(false, true), "pending");
  c.CancelRecordResult(false);
  EXPECT_EQ(blobs.GetCacheCount(), 0);
}

}  // namespace
