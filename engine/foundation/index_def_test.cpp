/*
 * Checks the stored bytes of an index definition, the rules for its columns and the search for an
 * index by fields. The helpers turn short literals into string lists and finished definitions, and
 * the fixture holds the expected stream with the save and load code of each step. The search test
 * runs a table of queries against four indexes whose order in the list decides some of the
 * results.
 */
#include "engine/foundation/index_def.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/foundation/field_def.h"
#include "engine/foundation/meta_stream_test_util.h"

namespace {

using namespace meta_test;

std::unique_ptr<TStringList> List(std::initializer_list<const char*> items) {
  auto l = std::make_unique<TStringList>();
  for (const char* s : items) l->Add(s);
  return l;
}

// The list owns the new definition; the returned pointer serves to set further members such as
// Temporary.
TABSIndexDef* AddIndex(TABSIndexDefs& defs, const char* name, Integer id, std::initializer_list<const char*> fields,
                       std::initializer_list<const char*> directions, std::initializer_list<const char*> cases) {
  TABSIndexDef* d = defs.AddCreated();
  d->Name = name;
  d->ObjectID = id;
  // The temporary lists live until the end of this statement, and the columns keep their own
  // copies of the names.
  d->SetColumns(*List(fields), *List(directions), *List(cases));
  return d;
}

TFixture IndexFixture() {
  TFixture f;
  f.Step(10164, 10166).U8(3).Step(10165, 10167).Chars("IDX").Step(10168, 10169).I32(9);
  // Flags, unique and primary. A true flag is stored as 255, a false one as 0.
  f.Step(10344, 10349).U8(0).Step(10345, 10350).U8(255).Step(10346, 10351).U8(0);
  f.Step(10347, 10352).I32(2).Step(10348, 10353).I32(-1);
  // First column: name length 1, "A", ascending (0), case-insensitive (255). The second column
  // below has both flags the other way round.
  f.Step(10354, 10358).U8(1).Step(10355, 10359).Chars("A").Step(10356, 10360).U8(0).Step(10357, 10361).U8(255);
  f.Step(20169, 20168).I32(20);
  f.Step(10354, 10358).U8(2).Step(10355, 10359).Chars("BB").Step(10356, 10360).U8(255).Step(10357, 10361).U8(0);
  f.Step(20169, 20168).I32(20);
  return f;
}

TEST(IndexDefStream, ByteExactAndOnlyPermanentIndexesStored) {
  TABSIndexDefs defs;
  // Temporary indexes stand before and after the permanent one, so the save has to skip in both
  // places.
  AddIndex(defs, "T1", 1, {"A"}, {"ASC"}, {"CASE"})->Temporary = true;
  TABSIndexDef* idx = AddIndex(defs, "IDX", 9, {"A", "BB"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
  idx->Unique = true;
  AddIndex(defs, "T2", 2, {"A"}, {"ASC"}, {"CASE"})->Temporary = true;

  TFixture one = IndexFixture();
  EXPECT_EQ(Saved(*idx), one.Data);
  ExpectStepCodes(one, *idx, [] { return std::make_unique<TABSIndexDef>(); });

  TFixture list;
  // The count is 1, not 3: it covers only what is written. Counting the temporary indexes would
  // make a load read past the end.
  list.I32(1).Raw(one.Data.data(), one.Data.size());
  EXPECT_EQ(Saved(defs), list.Data);
  TABSIndexDefs loaded;
  Load(loaded, list.Data);
  ASSERT_EQ(loaded.GetCount(), 1);
  TABSIndexDef* l = loaded.GetItem(0);
  EXPECT_FALSE(l->Temporary);
  EXPECT_TRUE(l->Unique);
  EXPECT_EQ(l->RootPageNo, -1);
  EXPECT_EQ(l->GetColumn(1).FieldName, "BB");
  EXPECT_TRUE(l->GetColumn(1).Descending);
  EXPECT_EQ(Saved(loaded), list.Data);
}

TEST(IndexDef, ColumnsAndAssign) {
  TABSIndexDef d;
  try {
    // Two names against one direction. The directions are checked first, so this is 10278, while
    // the next call gets past them and fails on the case flags with 10279.
    d.SetColumns(*List({"A", "B"}), *List({"ASC"}), *List({"CASE", "CASE"}));
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Error - different lists length. L1 = 2, L2 = 1 - Native error: 10278");
  }
  EXPECT_EQ(CodeOf([&] { d.SetColumns(*List({"A"}), *List({"ASC"}), *List({})); }), 10279);
  d.SetColumnCount(3);
  EXPECT_EQ(d.GetColumnCount(), 3);
  d.GetColumn(2).FieldName = "Z";
  // Shrinking drops columns 1 and 2, among them "Z", so index 1 is out of range.
  d.SetColumnCount(1);
  EXPECT_THROW(d.GetColumn(1), EListError);
  // Assign has to carry over these four members although none of them is stored; a copy of a
  // temporary index stays temporary and keeps its owner.
  d.Temporary = true;
  d.Owner = 4;
  d.Reserved = 11;
  d.ReservedFlag = 1;
  TABSIndexDef copy;
  copy.Assign(d);
  EXPECT_EQ(copy.GetColumnCount(), 1);
  EXPECT_TRUE(copy.Temporary);
  EXPECT_EQ(copy.Owner, 4);
  EXPECT_EQ(copy.Reserved, 11);
  EXPECT_EQ(copy.ReservedFlag, 1);
}

TEST(IndexDefs, FindIndexByFields) {
  TABSFieldDefs fields;
  TABSFieldDef* f = fields.AddCreated();
  f->Name = "ID";
  f->SetDataType(aftInteger, 0);
  for (const char* n : {"NAME", "CITY"}) {
    f = fields.AddCreated();
    f->Name = n;
    f->SetDataType(aftString, 20);
  }
  TABSIndexDefs defs;
  // Only PK has the integer field, for which case options do not count. Tmp stands before ByCity,
  // so owner 7 could reach both but must search with CASE to get Tmp.
  AddIndex(defs, "PK", 1, {"ID"}, {"ASC"}, {"CASE"});
  AddIndex(defs, "ByName", 2, {"NAME", "CITY"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
  TABSIndexDef* temp = AddIndex(defs, "Tmp", 3, {"CITY"}, {"ASC"}, {"CASE"});
  temp->Temporary = true;
  temp->Owner = 7;
  AddIndex(defs, "ByCity", 4, {"CITY"}, {"ASC"}, {"NO_CASE"});

  struct C {
    std::initializer_list<const char*> names, directions, cases;
    Integer owner;
    bool withFields;
    Integer id;
  };
  // The last columns are the owner, whether field definitions are passed, and the expected object
  // ID. For CITY with NO_CASE and owner 8, PK and ByName begin with other fields and Tmp belongs
  // to owner 7, which leaves ByCity, ID 4. ID with NAME finds nothing, as PK has one column and
  // ByName starts with NAME. The empty query fits PK, the first in the list.
  const C cases[] = {
      {{"ID"}, {"ASC"}, {"CASE"}, -1, true, 1},
      {{"id"}, {"ASC"}, {"NO_CASE"}, -1, true, 1},   // case options only matter for strings
      {{"id"}, {"ASC"}, {"NO_CASE"}, -1, false, -1}, // without field definitions every field is text
      {{"ID"}, {"DESC"}, {"CASE"}, -1, true, -1},
      {{"NAME"}, {"ASC"}, {"NO_CASE"}, -1, true, 2},
      {{"NAME"}, {"ASC"}, {"CASE"}, -1, true, -1},
      {{"NAME", "CITY"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"}, -1, true, 2},
      {{"NAME", "CITY"}, {"ASC", "ASC"}, {"NO_CASE", "CASE"}, -1, true, -1},
      {{"CITY"}, {"ASC"}, {"CASE"}, 7, true, 3},
      {{"CITY"}, {"ASC"}, {"CASE"}, 8, true, -1},   // another owner's temporary index
      {{"CITY"}, {"ASC"}, {"NO_CASE"}, 8, true, 4},
      {{"ID", "NAME"}, {"ASC", "ASC"}, {"CASE", "CASE"}, -1, true, -1},
      {{}, {}, {}, -1, true, 1},
  };
  for (const C& c : cases) {
    // The lists are held in variables because the search takes plain pointers and they must
    // outlive the call.
    auto n = List(c.names), d = List(c.directions), k = List(c.cases);
    EXPECT_EQ(defs.FindIndexByFields(n.get(), d.get(), k.get(), c.owner, c.withFields ? &fields : nullptr), c.id)
        << (c.names.size() ? *c.names.begin() : "") << " " << c.owner;
  }
  // Only the lengths and the nil pointers matter below: the search raises before it looks at a
  // single name or direction.
  auto one = List({"ID"}), two = List({"ASC", "ASC"});
  EXPECT_EQ(CodeOf([&] { defs.FindIndexByFields(nullptr, one.get(), one.get(), -1); }), 10389);
  EXPECT_EQ(CodeOf([&] { defs.FindIndexByFields(one.get(), nullptr, one.get(), -1); }), 10390);
  EXPECT_EQ(CodeOf([&] { defs.FindIndexByFields(one.get(), one.get(), nullptr, -1); }), 10391);
  EXPECT_EQ(CodeOf([&] { defs.FindIndexByFields(one.get(), two.get(), one.get(), -1); }), 10276);
  EXPECT_EQ(CodeOf([&] { defs.FindIndexByFields(one.get(), one.get(), two.get(), -1); }), 10277);

  EXPECT_EQ(defs.GetIndexDefByName("bycity")->ObjectID, 4);
  EXPECT_EQ(defs.GetIndexDefByName("none"), nullptr);
  auto replacement = std::make_unique<TABSIndexDef>();
  replacement->Name = "New";
  // This frees the definition of PK and leaves the other three in place.
  defs.PutItem(0, std::move(replacement));
  EXPECT_EQ(defs.GetItem(0)->Name, "New");
}

}  // namespace
