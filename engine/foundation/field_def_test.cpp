/*
 * Checks the bytes a field definition is stored as, the sizes and offsets derived from its type,
 * and the list operations behind them. The fixtures build the expected stream step by step,
 * pairing the error code of a failed save with that of a failed load. The stream tests compare a
 * saved definition with its fixture, load the fixture into a new definition and save that again.
 * The list test joins both fixtures behind a count, so a change to the format has to be made in
 * the fixtures too.
 */
#include "engine/foundation/field_def.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/foundation/meta_stream_test_util.h"

namespace {

using namespace meta_test;

constexpr int64_t MaxInt64 = std::numeric_limits<int64_t>::max();

// The INTEGER column "ID" (object ID 5) with every default.
TFixture IntegerFieldFixture() {
  // The first code of a step belongs to saving, the second to loading. A name is a length byte
  // followed by its characters, without a closing zero.
  TFixture f;
  f.Step(10164, 10166).U8(2).Step(10165, 10167).Chars("ID").Step(10168, 10169).I32(5);
  // Two type bytes and the declared size. The buffer and stored sizes are not in the stream, so a
  // load has to derive them again. Steps 10175 to 10177 occur only in the BLOB fixture.
  f.Step(10170, 10187).U8(7).Step(10171, 10188).U8(7).Step(10172, 10189).I32(0);
  f.Step(30412, 30407).I64(1).Step(30413, 30408).I64(0).Step(30414, 30409).I64(0).Step(30415, 30410).I64(MaxInt64);
  f.Step(30416, 30411).U8(0);
  f.Step(10179, 10183).U8(0).Step(10180, 10184).U8(255);  // untyped Null default
  return f;
}

// A GRAPHIC column with BLOB settings, changed autoinc values and a default.
TFixture BlobFieldFixture() {
  TFixture f;
  f.Step(10164, 10166).U8(3).Step(10165, 10167).Chars("PIC").Step(10168, 10169).I32(6);
  f.Step(10170, 10187).U8(18).Step(10171, 10188).U8(32).Step(10172, 10189).I32(0);
  f.Step(10175, 10192).U8(1).Step(10176, 10193).U8(6).Step(10177, 10194).I32(102400);
  f.Step(30412, 30407).I64(2).Step(30413, 30408).I64(10).Step(30414, 30409).I64(-5).Step(30415, 30410).I64(1000);
  f.Step(30416, 30411).U8(255);
  // The 0 marks a value that is not Null, so two more steps follow: the length 3, which counts the
  // closing zero byte, and then the bytes of "ab" with that zero.
  f.Step(10179, 10183).U8(3).Step(10180, 10184).U8(0).Step(10181, 10185).I32(3).Step(10182, 10186).Chars("ab").U8(0);
  return f;
}

TEST(FieldDefStream, IntegerFieldIsByteExact) {
  TABSFieldDef d;
  d.Name = "ID";
  d.ObjectID = 5;
  d.SetDataType(aftInteger, 0);
  TFixture f = IntegerFieldFixture();
  EXPECT_EQ(Saved(d), f.Data);
  TABSFieldDef loaded;
  Load(loaded, f.Data);
  EXPECT_EQ(loaded.Name, "ID");
  EXPECT_EQ(loaded.ObjectID, 5);
  EXPECT_EQ(loaded.BaseType, bftInteger);
  // The sizes come from the type, since the fixture holds only a declared size of 0.
  EXPECT_EQ(loaded.BufferDataSize, 4);
  EXPECT_EQ(loaded.StoredSize, 4);
  EXPECT_TRUE(loaded.DefaultValue.IsNull());
  EXPECT_EQ(Saved(loaded), f.Data);
  ExpectStepCodes(f, d, [] { return std::make_unique<TABSFieldDef>(); });
}

// The block size is not set here: the 102400 in the fixture is the default of a new definition.
TEST(FieldDefStream, BlobFieldCarriesItsBlobSettings) {
  TABSFieldDef d;
  d.Name = "PIC";
  d.ObjectID = 6;
  d.SetDataType(aftGraphic, 0);
  d.BLOBCompressionAlgorithm = 1;
  d.BLOBCompressionMode = 6;
  d.AutoincIncrement = 2;
  d.AutoincInitialValue = 10;
  d.AutoincMinValue = -5;
  d.AutoincMaxValue = 1000;
  d.AutoincCycled = 255;
  d.DefaultValue.SetAsString("ab");
  TFixture f = BlobFieldFixture();
  EXPECT_EQ(Saved(d), f.Data);
  TABSFieldDef loaded;
  Load(loaded, f.Data);
  EXPECT_EQ(loaded.BufferDataSize, 10);
  EXPECT_EQ(loaded.StoredSize, 6);
  EXPECT_EQ(loaded.BLOBBlockSize, 102400);
  EXPECT_EQ(loaded.DefaultValue.GetAsString(), "ab");
  EXPECT_EQ(Saved(loaded), f.Data);
  ExpectStepCodes(f, d, [] { return std::make_unique<TABSFieldDef>(); });
}

TEST(FieldDef, SizesAndUnsupportedTypes) {
  TABSFieldDef s, m;
  s.SetDataType(aftString, 20);
  // A string of 20 characters takes 21 bytes, one more than its declared size.
  EXPECT_EQ(s.BufferDataSize, 21);
  EXPECT_EQ(s.StoredSize, 21);
  m.SetDataType(aftMemo, 0);
  EXPECT_EQ(m.BufferDataSize, 10);
  EXPECT_EQ(m.StoredSize, 6);
  try {
    // Type number 37 has no base type, so the call must raise before it replaces the string type
    // set above.
    s.SetDataType(37, 0);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Unsupported data type 'Unknown' - Native error: 30007");
  }
  EXPECT_EQ(s.BaseType, bftString);  // unchanged
}

// Nine fields need (9 + 7) / 8 = 2 bitmap bytes, so the first field starts at 2. The integer adds
// 4 (6) and the string 21 (27). The memo adds 10 in the buffer (37) but 6 when stored (33), and
// from there the two columns of offsets drift apart.
TEST(FieldDefs, OffsetsOfANineFieldRecord) {
  struct C { Byte adv; Integer size; Integer bufferOffset, storedOffset; };
  const C fields[] = {{aftInteger, 0, 2, 2},     {aftString, 20, 6, 6},  {aftMemo, 0, 27, 27},
                      {aftFloat, 0, 37, 33},     {aftLogical, 0, 45, 41}, {aftWideString, 3, 47, 43},
                      {aftBlob, 0, 55, 51},      {aftDateTime, 0, 65, 57}, {aftBytes, 5, 73, 65}};
  TABSFieldDefs defs;
  for (const C& c : fields) defs.AddCreated()->SetDataType(c.adv, c.size);
  defs.CalculateOffsets();
  EXPECT_EQ(defs.GetNullBitmapSize(), 2);
  for (Integer i = 0; i < 9; ++i) {
    EXPECT_EQ(defs.GetFieldDef(i)->BufferOffset, fields[i].bufferOffset) << i;
    EXPECT_EQ(defs.GetFieldDef(i)->StoredOffset, fields[i].storedOffset) << i;
  }
  // The last field starts at 73 and takes 5 bytes, which gives 78. The stored record is 8 shorter,
  // 4 for each of the two large objects.
  EXPECT_EQ(defs.GetRecordBufferSize(), 78);
  EXPECT_EQ(defs.GetStoredRecordSize(), 70);
  // Without fields the bitmap is (0 + 7) / 8 = 0 bytes, so the record is empty.
  TABSFieldDefs none;
  EXPECT_EQ(none.GetRecordBufferSize(), 0);
}

TEST(FieldDefs, StreamAssignAndLookup) {
  TABSFieldDefs defs;
  TABSFieldDef* id = defs.AddCreated();
  id->Name = "ID";
  id->ObjectID = 5;
  id->SetDataType(aftInteger, 0);
  TABSFieldDef* pic = defs.AddCreated();
  pic->Name = "PIC";
  pic->ObjectID = 6;
  pic->SetDataType(aftGraphic, 0);
  pic->BLOBCompressionAlgorithm = 1;
  pic->BLOBCompressionMode = 6;
  pic->AutoincIncrement = 2;
  pic->AutoincInitialValue = 10;
  pic->AutoincMinValue = -5;
  pic->AutoincMaxValue = 1000;
  pic->AutoincCycled = 255;
  pic->DefaultValue.SetAsString("ab");
  // The fixture has no step for this number, so the byte comparison below also proves that it is
  // not stored.
  pic->BaseFieldNo = 7;

  TFixture list;
  list.I32(2).Raw(IntegerFieldFixture().Data.data(), IntegerFieldFixture().Data.size());
  list.Raw(BlobFieldFixture().Data.data(), BlobFieldFixture().Data.size());
  EXPECT_EQ(Saved(defs), list.Data);
  TABSFieldDefs loaded;
  // Loading replaces the list: this entry must be gone afterwards, leaving a count of 2.
  loaded.AddCreated()->Name = "old";
  Load(loaded, list.Data);
  EXPECT_EQ(loaded.GetCount(), 2);
  EXPECT_EQ(loaded.GetFieldDefByName("pic"), loaded.GetFieldDef(1));
  EXPECT_EQ(loaded.GetFieldDefByName("nothing"), nullptr);
  EXPECT_EQ(loaded.IndexOfObjectID(6), 1);
  EXPECT_EQ(loaded.FindByObjectID(9), nullptr);
  // An empty stream already fails at the item count, which has its own load code.
  EXPECT_EQ(CodeOf([&] { Load(loaded, {}); }), 10159);

  TABSFieldDefs copy;
  copy.Assign(defs);
  EXPECT_EQ(Saved(copy), list.Data);
  EXPECT_EQ(copy.GetFieldDef(1)->BaseFieldNo, 0);  // never copied
  // The copy needs a buffer of its own, or changing one default value would reach into the other
  // list.
  EXPECT_NE(copy.GetFieldDef(1)->DefaultValue.GetBuffer(), pic->DefaultValue.GetBuffer());

  // Names clash regardless of case, so "id" collides with "ID". Setting the name checks nothing;
  // the duplicate shows only when the list is assigned.
  defs.AddCreated()->Name = "id";
  try {
    copy.Assign(defs);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Duplicate field name id - Native error: 10424");
  }
}

TEST(MetaObjectDefs, ListOperations) {
  TABSFieldDefs defs;
  for (const char* n : {"A", "B", "C"}) defs.AddCreated()->Name = n;
  // A is taken out and put back at index 2, giving BCA. Deleting index 1 then removes C, and D
  // goes in front: DBA.
  defs.Move(0, 2);
  EXPECT_EQ(defs.GetItem(0)->Name + defs.GetItem(1)->Name + defs.GetItem(2)->Name, "BCA");
  defs.Delete(1);
  auto d = std::make_unique<TABSFieldDef>();
  d->Name = "D";
  defs.Insert(0, std::move(d));
  EXPECT_EQ(defs.GetItem(0)->Name + defs.GetItem(1)->Name + defs.GetItem(2)->Name, "DBA");
  EXPECT_EQ(defs.IndexOf("a"), 2);
  EXPECT_THROW(defs.GetItem(3), EListError);
  defs.Clear();
  EXPECT_EQ(defs.GetCount(), 0);

  // The base list has no item class to create, so the call reports the class by name.
  TABSMetaObjectDefs base;
  try {
    base.InternalAddCreated();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message,
              "The method 'InternalAddCreated' not overrided in class 'TABSMetaObjectDefs' - Native error: 30339");
  }
  TABSMetaObjectDef named;
  // The length is stored in one byte, which ends at 255, so 256 characters fail at the length
  // step.
  named.Name = std::string(256, 'x');
  EXPECT_EQ(CodeOf([&] { Saved(named); }), 10164);
}

}  // namespace
