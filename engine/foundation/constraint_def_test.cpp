/*
 * Checks the bytes, error codes and copies of constraint definitions. The fixture builders spell
 * out the bytes a definition should produce and mark the steps with two codes, the one for writing
 * first and the one for reading second. The tests fill an object with the same values, compare
 * what it saves with the fixture, and load the fixture back. The list test joins the single
 * fixtures behind type bytes, so a change in one layout shows up in both stream tests.
 */
#include "engine/foundation/constraint_def.h"

#include <gtest/gtest.h>

#include "engine/foundation/meta_stream_test_util.h"

namespace {

using namespace meta_test;

TFixture Header(const std::string& name, int32_t id) {
  TFixture f;
  f.Step(10164, 10166).U8(uint8_t(name.size())).Step(10165, 10167).Chars(name).Step(10168, 10169).I32(id);
  return f;
}

// Lengths 1, 2 and 3 give the counts 2, 3 and 4, so names written in the wrong order change the
// counts as well as the text.
const std::string PairNames[3] = {"a", "bc", "COL"};

void SetPairs(TABSConstraintDef& c) {
  c.PairIDs = {1, 2, 31};
  for (int k = 0; k < 3; ++k) c.PairNames[k] = PairNames[k];
}

// The three IDs, then each name behind a 1-byte count.
TFixture NarrowPairs(const int (&ids)[3][2], const int (&names)[6][2]) {
  TFixture f;
  const int32_t values[3] = {1, 2, 31};
  for (int k = 0; k < 3; ++k) f.Step(ids[k][0], ids[k][1]).I32(values[k]);
  for (int k = 0; k < 3; ++k) {
    // The count covers the length byte too: "bc" is stored with count 3.
    f.Step(names[2 * k][0], names[2 * k][1]).U8(uint8_t(PairNames[k].size() + 1));
    f.Step(names[2 * k + 1][0], names[2 * k + 1][1]).Short(PairNames[k]);
  }
  return f;
}

TFixture NotNullFixture() {
  TFixture f = Header("NN1", 11);
  f.Append(NarrowPairs({{10240, 10249}, {10241, 10250}, {10242, 10251}},
                       {{10243, 10252}, {10244, 10253}, {10245, 10254}, {10246, 10255}, {10247, 10256},
                        {10248, 10257}}));
  return f;
}

TFixture CheckFixture() {
  TFixture f = Header("CK", 12);
  f.Append(NarrowPairs({{10227, 10230}, {10228, 10231}, {10229, 10232}},
                       {{10221, 10233}, {10222, 10234}, {10223, 10235}, {10224, 10236}, {10225, 10237},
                        {10226, 10238}}));
  // minimum INTEGER 1, maximum a Null INTEGER
  f.Step(10179, 10183).U8(7).Step(10180, 10184).U8(0).Step(10181, 10185).I32(4).Step(10182, 10186).I32(1);
  // The null value ends after the byte 255; the two Int32 steps that follow the 0 in the minimum
  // are absent.
  f.Step(10179, 10183).U8(7).Step(10180, 10184).U8(255);
  return f;
}

// Serves UNIQUE and PRIMARY alike, since PRIMARY inherits its saving and loading. Counts take 4
// bytes here, for the column names as well: "F1" has count 3 and "F22" count 4.
TFixture UniqueFixture(const std::string& name, int32_t id) {
  TFixture f = Header(name, id);
  const int ids[3][2] = {{30313, 30303}, {30314, 30304}, {30318, 30317}};
  const int names[6][2] = {{30315, 30305}, {30316, 30306}, {30317, 30307},
                           {30318, 30308}, {30323, 30321}, {30324, 30322}};
  const int32_t values[3] = {1, 2, 31};
  for (int k = 0; k < 3; ++k) f.Step(ids[k][0], ids[k][1]).I32(values[k]);
  for (int k = 0; k < 3; ++k) {
    f.Step(names[2 * k][0], names[2 * k][1]).I32(int32_t(PairNames[k].size() + 1));
    f.Step(names[2 * k + 1][0], names[2 * k + 1][1]).Short(PairNames[k]);
  }
  f.Step(30319, 30309).I32(2);
  f.Step(30320, 30310).I32(41).Step(30321, 30311).I32(3).Step(30322, 30312).Short("F1");
  f.Step(30320, 30310).I32(42).Step(30321, 30311).I32(4).Step(30322, 30312).Short("F22");
  return f;
}

// Takes the base class by reference so that it can fill a PRIMARY constraint too. The values must
// match those in UniqueFixture.
void FillUnique(TABSConstraintDefUnique& u, const char* name, Integer id) {
  u.Name = name;
  u.ObjectID = id;
  SetPairs(u);
  u.Columns = {{"F1", 41}, {"F22", 42}};
}

TEST(ConstraintDefStream, EachKindIsByteExact) {
  TABSConstraintDefNotNull nn;
  nn.Name = "NN1";
  nn.ObjectID = 11;
  SetPairs(nn);
  TFixture nf = NotNullFixture();
  EXPECT_EQ(Saved(nn), nf.Data);
  ExpectStepCodes(nf, nn, [] { return std::make_unique<TABSConstraintDefNotNull>(); });

  TABSConstraintDefCheck ck;
  ck.Name = "CK";
  ck.ObjectID = 12;
  SetPairs(ck);
  ck.MinValue.SetAsInteger(1);
  // Gives the null a type, which the fixture expects as the type byte in front of the 255.
  ck.MaxValue.Clear(bftInteger);
  TFixture cf = CheckFixture();
  EXPECT_EQ(Saved(ck), cf.Data);
  ExpectStepCodes(cf, ck, [] { return std::make_unique<TABSConstraintDefCheck>(); });

  TABSConstraintDefUnique uq;
  FillUnique(uq, "UQ", 13);
  TFixture uf = UniqueFixture("UQ", 13);
  EXPECT_EQ(Saved(uq), uf.Data);
  ExpectStepCodes(uf, uq, [] { return std::make_unique<TABSConstraintDefUnique>(); });

  // Equal bytes alone do not show which pair is the target, so this load checks that it is the
  // third one, "COL" with ID 31.
  TABSConstraintDefUnique loaded;
  Load(loaded, uf.Data);
  EXPECT_EQ(loaded.GetTargetName(), "COL");
  EXPECT_EQ(loaded.GetTargetID(), 31);
  ASSERT_EQ(loaded.Columns.size(), 2u);
  EXPECT_EQ(loaded.Columns[1].FieldName, "F22");
  EXPECT_EQ(loaded.Columns[1].FieldObjectID, 42);
}

TEST(ConstraintDefStream, ListWritesTypeBytesAndLoadsByThem) {
  TABSConstraintDefs defs;
  TABSConstraintDefNotNull* nn = defs.AddNotNull();
  nn->Name = "NN1";
  nn->ObjectID = 11;
  SetPairs(*nn);
  TABSConstraintDefCheck* ck = defs.AddCheck();
  ck->Name = "CK";
  ck->ObjectID = 12;
  SetPairs(*ck);
  ck->MinValue.SetAsInteger(1);
  ck->MaxValue.Clear(bftInteger);
  FillUnique(*defs.AddUnique(), "UQ", 13);
  FillUnique(*defs.AddPrimary(), "PK", 14);

  TFixture list;
  list.Step(10158, 10159).I32(4);
  // The type bytes 3, 4, 2 and 0 follow the order in which the constraints were added above.
  list.Step(10219, 10220).U8(3).Append(NotNullFixture());
  list.Step(10219, 10220).U8(4).Append(CheckFixture());
  list.Step(10219, 10220).U8(2).Append(UniqueFixture("UQ", 13));
  list.Step(10219, 10220).U8(0).Append(UniqueFixture("PK", 14));
  EXPECT_EQ(Saved(defs), list.Data);
  ExpectStepCodes(list, defs, [] { return std::make_unique<TABSConstraintDefs>(); });

  TABSConstraintDefs loaded;
  Load(loaded, list.Data);
  ASSERT_EQ(loaded.GetCount(), 4);
  // The last two items have the same layout, so only the type byte can make this one a PRIMARY.
  EXPECT_NE(dynamic_cast<TABSConstraintDefPrimary*>(loaded.GetConstraintDef(3)), nullptr);
  EXPECT_EQ(loaded.GetConstraintDef(3)->ConstraintType, ctPrimary);
  EXPECT_EQ(dynamic_cast<TABSConstraintDefCheck*>(loaded.GetConstraintDef(1))->MinValue.GetAsInteger(), 1);
  EXPECT_EQ(Saved(loaded), list.Data);

  // Assign creates each copy anew by its type, so equal bytes show that the types, bounds and
  // columns all came across.
  TABSConstraintDefs copy;
  copy.Assign(loaded);
  EXPECT_EQ(Saved(copy), list.Data);
}

TEST(ConstraintDefs, Errors) {
  TABSConstraintDefs defs;
  // One value is the reserved type, the other lies just past the highest known one; loading
  // rejects both with the same error.
  for (uint8_t type : {uint8_t(1), uint8_t(5)}) {
    TFixture f;
    f.I32(1).U8(type);
    try {
      Load(defs, f.Data);
      FAIL();
    } catch (const EABSException& e) {
      EXPECT_EQ(e.Message, "Unknown Constraint Type: '" + std::to_string(type) + "' - Native error: 30316");
    }
  }
  TABSConstraintDefs source;
  // No derived class has the reserved type, so the base class is built directly. Assign reports it
  // with a code of its own, unlike loading.
  source.Add(std::make_unique<TABSConstraintDef>(ctReserved));
  try {
    defs.Assign(source);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Not implemented yet - Native error: 30035");
  }
  EXPECT_EQ(CodeOf([&] { defs.InternalAddCreated(); }), 30339);
  // A name count beyond a length byte and 255 characters is damage.
  TFixture bad = Header("UQ", 13);
  // The three IDs are valid, so reading gets as far as the first name's count. There 100000
  // exceeds the limit of 256 and raises 30305, the first name code in UniqueRead.
  bad.I32(1).I32(2).I32(3).I32(100000);
  TABSConstraintDefUnique u;
  EXPECT_EQ(CodeOf([&] { Load(u, bad.Data); }), 30305);
}

}  // namespace
