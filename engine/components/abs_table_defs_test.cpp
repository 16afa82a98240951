// The engine's settings of fields through the datasets' advanced
// definitions: BLOB compression as the file stores it, checks before a
// table is made, what a table's definitions read back as, and the BLOB
// stream's modes.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::TDiskDatabase;

// Text that compresses, different for every row and field.
std::string Text(Integer Row, Integer Field, size_t Size) {
  // Each piece names the row and field, so a value that landed in the wrong record or column fails
  // the comparison. The loop overshoots Size by up to one piece and the resize cuts it back, which
  // makes the length exact; the block counts worked out below depend on that. A Size of 0 gives an
  // empty string.
  std::string s;
  for (Integer i = 0; s.size() < Size; ++i)
    s += "zapas " + std::to_string(Row) + "/" + std::to_string(Field) + " kolo " + std::to_string(i % 97) + "; ";
  s.resize(Size);
  return s;
}

// Hands back the entry held in Defs, so whatever a test sets on it afterwards is part of the
// definitions CreateTable works from.
TABSAdvFieldDef* AddAdv(TABSAdvFieldDefs& Defs, const char* Name, TABSAdvancedFieldType Type, Integer Size = 0) {
  TABSAdvFieldDef* d = Defs.AddFieldDef();
  d->Name = Name;
  d->DataType = static_cast<Byte>(Type);
  d->Size = Size;
  return d;
}

// Writes rows through one table object, disconnects to inspect the file itself, then reconnects
// and reads the settings and values through a new object and through SQL.
TEST(TableDefs, CompressedBlobsAreStoredCompressedAndReadBackWhole) {
  TDiskDatabase db;
  struct TSetting {
    const char* Name;
    Byte Algorithm, Mode;
    Integer BlockSize;
  };
  // The position in this array is the field number used throughout: it is passed to Text and also
  // indexes the checker's list of BLOB fields. Reordering the entries changes the expected texts,
  // including the literal 3 and 2 in the SQL check at the end.
  const TSetting settings[] = {{"Plain", 0, 0, 0}, {"Zlib", 1, 6, 4096}, {"Bzip", 2, 9, 8192}, {"Ppm", 3, 4, 4096}};
  {
    auto t = db.Table("Archive");
    TABSAdvFieldDefs& adv = t->GetAdvFieldDefs();
    AddAdv(adv, "ID", aftInteger)->Required = true;
    for (const TSetting& s : settings) {
      TABSAdvFieldDef* d = AddAdv(adv, s.Name, aftMemo);
      d->BlobCompressionAlgorithm = s.Algorithm;
      d->BlobCompressionMode = s.Mode;
      d->BlobBlockSize = s.BlockSize;
    }
    t->CreateTable();
    // The platform's definitions follow the advanced ones.
    ASSERT_EQ(t->GetFieldDefs()->GetCount(), 5);
    EXPECT_TRUE(static_cast<TFieldDef*>(t->GetFieldDefs()->GetItem(0))->GetRequired());
    t->Open();
    // Lengths run from 3000 bytes, less than one block of either size, to 18000, which needs
    // several.
    for (Integer row = 1; row <= 6; ++row) {
      t->Append();
      t->FieldByName("ID")->SetAsInteger(row);
      for (Integer f = 0; f < 4; ++f)
        t->FieldByName(settings[f].Name)->SetAsString(Text(row, f, static_cast<size_t>(3000 * row)));
      t->Post();
    }
    // A row without its ID is refused: Required became a constraint.
    t->Append();
    // Cancel then drops the refused row, so the file should hold six values per field and not
    // seven.
    EXPECT_THROW(t->Post(), Exception);
    t->Cancel();
  }
  // The checker reads the file by its name, so the database is disconnected first; the table
  // object has already gone with its scope.
  db.Db->SetConnected(false);

  const file_checker::TFileFacts facts = file_checker::ExpectSoundContents(db.FileName);
  ASSERT_EQ(facts.Tables.size(), 1u);
  const auto& blobs = facts.Tables[0].BlobFields;
  ASSERT_EQ(blobs.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(settings[f].Name);
    EXPECT_EQ(blobs[f].Name, settings[f].Name);
    EXPECT_EQ(blobs[f].Algorithm, settings[f].Algorithm);
    EXPECT_EQ(blobs[f].Mode, settings[f].Mode);
    EXPECT_EQ(blobs[f].Values, 6);
    if (settings[f].Algorithm == 0) {
      EXPECT_EQ(blobs[f].StoredBytes, blobs[f].ValueBytes);
      // Plain has a BlockSize of 0, so it must not reach the block count below, which divides by
      // it.
      continue;
    }
    EXPECT_EQ(blobs[f].BlockSize, static_cast<uint32_t>(settings[f].BlockSize));
    // 3000 .. 18000 bytes in blocks of the field's size.
    int64_t blocks = 0;
    // Rounds up per value, as each value starts its own block. For 4096 the six rows take 1, 2, 3,
    // 3, 4 and 5 blocks, 18 in all; for 8192 they take 1, 1, 2, 2, 2 and 3, which is 11.
    for (Integer row = 1; row <= 6; ++row) blocks += (3000 * row + settings[f].BlockSize - 1) / settings[f].BlockSize;
    EXPECT_EQ(blobs[f].Blocks, blocks);
    EXPECT_LT(blobs[f].StoredBytes * 2, blobs[f].ValueBytes);
  }

  db.Db->SetConnected(true);
  auto t = db.Table("Archive");
  t->Open();
  // The settings read back with the table's definitions.
  for (size_t f = 0; f < 4; ++f) {
    // This table object was given no definitions by the test, so what it returns can only have
    // come from the stored table.
    const TABSAdvFieldDef* d = t->GetAdvFieldDefs().FindFieldDef(settings[f].Name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->BlobCompressionAlgorithm, settings[f].Algorithm);
    EXPECT_EQ(d->BlobCompressionMode, settings[f].Mode);
  }
  Integer rows = 0;
  for (t->First(); !t->Eof(); t->Next(), ++rows) {
    // The expected text is rebuilt from the ID that was read, so the check does not depend on the
    // order of the rows.
    const Integer row = t->FieldByName("ID")->GetAsInteger();
    for (Integer f = 0; f < 4; ++f)
      EXPECT_EQ(t->FieldByName(settings[f].Name)->GetAsString(), Text(row, f, static_cast<size_t>(3000 * row)))
          << row << " " << settings[f].Name;
  }
  // Without this count an empty table would pass, since the loop above would compare nothing.
  EXPECT_EQ(rows, 6);
  // And through SQL.
  auto q = db.Query("SELECT ID, Ppm, Bzip FROM Archive WHERE ID = 4");
  q->Open();
  EXPECT_EQ(q->FieldByName("Ppm")->GetAsString(), Text(4, 3, 12000));
  EXPECT_EQ(q->FieldByName("Bzip")->GetAsString(), Text(4, 2, 12000));
}

TEST(TableDefs, CreateTableRefusesDefinitionsItCannotMake) {
  TDiskDatabase db;
  struct TCase {
    TABSAdvancedFieldType Type;
    Integer Size;
    Byte Algorithm, Mode;
    Integer Code;
    const char* Text;
  };
  // The first two types are refused for a size of 0. The other two set an algorithm with a mode
  // just outside 1..9, at 0 and at 10; mode 0 is accepted when the algorithm is 0 too, as the
  // Plain field above shows.
  const TCase cases[] = {
      {aftString, 0, 0, 0, 30453, "Cannot create table 'Bad' with field: F "},
      {aftVarBytes, 0, 0, 0, 30453, "Cannot create table 'Bad' with field: F "},
      {aftBlob, 0, 1, 0, 20257,
       "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'F'. Cannot create table 'Bad'"},
      {aftMemo, 0, 3, 10, 20257, "Invalid BlobCompressionMode"},
  };
  for (const TCase& c : cases) {
    auto t = db.Table("Bad");
    TABSAdvFieldDef* d = AddAdv(t->GetAdvFieldDefs(), "F", c.Type, c.Size);
    d->BlobCompressionAlgorithm = c.Algorithm;
    d->BlobCompressionMode = c.Mode;
    try {
      t->CreateTable();
      ADD_FAILURE() << "created with type " << int{c.Type};
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError, c.Code);
      // Looks for a part of the message, which lets the last case give only its beginning.
      EXPECT_NE(e.Message.find(c.Text), std::string::npos) << e.Message;
    }
    // A refused definition must not leave a half-made table behind.
    EXPECT_FALSE(t->Exists());
  }
}

TEST(TableDefs, DefinitionsReadBackFromTheTable) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE Teams (ID AUTOINC PRIMARY KEY, Name VARCHAR(20) NOT NULL, Rating INTEGER MINVALUE 0 "
          "MAXVALUE 100, Logo BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 7)");
  auto t = db.Table("Teams");
  // Read from the closed table.
  t->GetFieldDefs()->Update();
  TFieldDefs& defs = *t->GetFieldDefs();
  ASSERT_EQ(defs.GetCount(), 4);
  // Its value is filled in by the engine, so an insert may leave it out, as the one into Teams2
  // below does.
  EXPECT_FALSE(static_cast<TFieldDef*>(defs.GetItem(0))->GetRequired()) << "an autoincrement field";
  EXPECT_TRUE(static_cast<TFieldDef*>(defs.GetItem(1))->GetRequired());
  EXPECT_EQ(static_cast<TFieldDef*>(defs.GetItem(1))->GetSize(), 20);
  EXPECT_FALSE(static_cast<TFieldDef*>(defs.GetItem(2))->GetRequired());
  // Field names are matched without regard to case.
  EXPECT_TRUE(FieldDefExists(defs, "RATING"));
  EXPECT_FALSE(FieldDefExists(defs, "Rate"));
  const TABSAdvFieldDef* rating = t->GetAdvFieldDefs().FindFieldDef("Rating");
  ASSERT_NE(rating, nullptr);
  EXPECT_EQ(rating->MinValue.GetAsString(), "0");
  EXPECT_EQ(rating->MaxValue.GetAsString(), "100");
  const TABSAdvFieldDef* logo = t->GetAdvFieldDefs().FindFieldDef("Logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->BlobCompressionAlgorithm, 1);
  EXPECT_EQ(logo->BlobCompressionMode, 7);

  // A copy made from what was read keeps all of it: limits, keys, settings.
  t->SetTableName("Teams2");
  auto source = db.Table("Teams");
  source->GetFieldDefs()->Update();
  // The source is never opened, so these two updates are what load the definitions copied next.
  source->GetIndexDefs()->Update();
  t->GetAdvFieldDefs().Assign(source->GetAdvFieldDefs());
  t->GetAdvIndexDefs().CopyFrom(source->GetAdvIndexDefs(), true);
  t->CreateTable();
  db.Exec("INSERT INTO Teams2 (Name, Rating) VALUES ('Sparta', 50)");
  // 101 is one above the copied MAXVALUE; the next insert lacks the NOT NULL Name. The record
  // count of 1 below confirms that neither left a row.
  EXPECT_THROW(db.Exec("INSERT INTO Teams2 (Name, Rating) VALUES ('Slavia', 101)"), Exception);
  EXPECT_THROW(db.Exec("INSERT INTO Teams2 (Rating) VALUES (1)"), Exception);
  auto copy = db.Table("Teams2");
  copy->Open();
  EXPECT_EQ(copy->GetAdvFieldDefs().FindFieldDef("Logo")->BlobCompressionMode, 7);
  EXPECT_EQ(copy->GetFieldDefs()->GetCount(), 4);
  EXPECT_EQ(copy->RecordCount(), 1);
  EXPECT_EQ(copy->FieldByName("ID")->GetAsInteger(), 1);
}

TEST(TableDefs, BlobStreamModes) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE Notes (ID INTEGER, Body MEMO)");
  db.Exec("INSERT INTO Notes VALUES (1, 'stary text')");
  auto t = db.Table("Notes");
  t->Open();
  TField* body = t->FieldByName("Body");
  auto readAll = [&](TBlobStreamMode Mode) {
    std::unique_ptr<TStream> s = t->CreateBlobStream(body, Mode);
    // Sized from the stream before reading; an empty value skips the read.
    std::string v(static_cast<size_t>(s->GetSize()), '\0');
    if (!v.empty()) s->ReadBuffer(v.data(), static_cast<Integer>(v.size()));
    return v;
  };
  EXPECT_EQ(readAll(bmRead), "stary text");
  // Writing modes need edit or insert state.
  try {
    t->CreateBlobStream(body, bmReadWrite);
    ADD_FAILURE() << "a writing stream outside edit mode";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10111);
  }
  t->Edit();
  {
    // Read-write sees the value and adds to it.
    std::unique_ptr<TStream> s = t->CreateBlobStream(body, bmReadWrite);
    EXPECT_EQ(s->GetSize(), 10);
    // Moves past the ten bytes of the old value so that the eight new ones are appended to it.
    s->Seek(Int64{0}, soEnd);
    s->WriteBuffer(" a dalsi", 8);
  }
  // The stream's scope has ended by now, so its text is in the field, though the record is still
  // being edited and not yet posted.
  EXPECT_EQ(body->GetAsString(), "stary text a dalsi");
  {
    // Write starts from nothing.
    std::unique_ptr<TStream> s = t->CreateBlobStream(body, bmWrite);
    // The field holds 18 bytes at this point, yet the stream does not show them.
    EXPECT_EQ(s->GetSize(), 0);
    s->WriteBuffer("novy", 4);
  }
  t->Post();
  auto q = db.Query("SELECT Body FROM Notes");
  q->Open();
  EXPECT_EQ(q->FieldByName("Body")->GetAsString(), "novy");
  q->Close();

  t->Close();
  // Set while the table is closed, and in force from the next Open.
  t->ReadOnly = true;
  t->Open();
  try {
    t->CreateBlobStream(t->FieldByName("Body"), bmWrite);
    ADD_FAILURE() << "a writing stream on a read-only table";
  } catch (const EABSException& e) {
    // The table is not in edit mode either, so this code, and not 10111, shows that read-only is
    // reported first.
    EXPECT_EQ(e.NativeError, 10107);
  }
}

}  // namespace
