/*
 * Builds small field and index lists in memory and checks how the conversions carry them between
 * forms, with no database or file involved. Index text is parsed against a known pair of engine
 * fields. Advanced definitions go to engine fields plus constraints, back again, and on to the
 * platform's definitions, each step taking the previous one's output. The list classes are checked
 * for copying, lookup and deletion.
 */
#include "engine/components/abs_adv_defs.h"

#include <gtest/gtest.h>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/data_types.h"
#include "engine/storage/constraint_manager.h"

namespace {

void TwoFields(TABSFieldDefs& f) {
  TABSFieldDef* a = f.AddCreated();
  a->Name = "Season";
  a->SetDataType(FieldTypeToAdvancedType(ftInteger), 0);
  TABSFieldDef* b = f.AddCreated();
  b->Name = "Team";
  b->SetDataType(FieldTypeToAdvancedType(ftString), 20);
}

TEST(AdvancedDefs, IndexColumnsFromEitherSeparatorAndOptions) {
  TABSFieldDefs fields;
  TwoFields(fields);
  // Limit1 belongs to the second column: "5;7" has 7 at that place, while "" and "5" have nothing
  // there, so the default 20 applies. The third case lists no descending fields, so ixDescending
  // alone must turn both columns; its blank after the comma must not become part of the name.
  struct Case {
    const char* Fields;
    const char* Desc;
    const char* Limits;
    TIndexOptions Options;
    bool Desc0, Desc1;
    Integer Limit1;
  } cases[] = {
      {"Season;Team", "Team", "", 0, false, true, 20},
      {"Season,Team", "Team", "5;7", 0, false, true, 7},
      {"Season, Team", "", "5", ixDescending, true, true, 20},
  };
  for (const Case& c : cases) {
    TABSIndexDef d;
    BuildIndexDef(d, "ix", c.Fields, fields, c.Limits, "", c.Desc, false, c.Options);
    ASSERT_EQ(d.GetColumnCount(), 2) << c.Fields;
    EXPECT_EQ(d.GetColumn(1).FieldName, "Team");
    EXPECT_EQ(d.GetColumn(0).Descending, c.Desc0) << c.Fields;
    EXPECT_EQ(d.GetColumn(1).Descending, c.Desc1) << c.Fields;
    EXPECT_EQ(d.GetColumn(1).Value, c.Limit1) << c.Fields;
  }
  TABSIndexDef d;
  auto codeOf = [&](const char* Name, const char* Fields) {
    return foundation_test::CodeOf([&] { BuildIndexDef(d, Name, Fields, fields, "", "", "", false, 0); });
  };
  EXPECT_EQ(codeOf("", "Season"), 20048);
  EXPECT_EQ(codeOf("ix", ""), 20049);
  // Season resolves, so the code can only come from the second name.
  EXPECT_EQ(codeOf("ix", "Season;Nope"), 20050);
}

TEST(AdvancedDefs, ConstraintsAndLimitsRoundTrip) {
  TABSAdvFieldDefs adv;
  TABSAdvFieldDef* id = adv.AddFieldDef();
  id->Name = "Id";
  id->DataType = static_cast<Byte>(FieldTypeToAdvancedType(ftInteger));
  id->Required = true;
  id->MinValue.SetAsInteger(1);
  id->MaxValue.SetAsInteger(99);
  id->Cycled = true;
  TABSAdvFieldDef* name = adv.AddFieldDef();
  name->Name = "Name";
  name->DataType = static_cast<Byte>(FieldTypeToAdvancedType(ftString));
  name->Size = 30;
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  // The empty index list adds no key constraint. Id gives both constraints, its two limits sharing
  // one check; Name, neither required nor limited, gives none.
  AdvFieldDefsToEngineDefs(adv, TABSIndexDefs(), false, fields, constraints);
  ASSERT_EQ(fields.GetCount(), 2);
  EXPECT_EQ(constraints.GetCount(), 2) << "not null and check";
  TABSIndexDef pk;
  BuildIndexDef(pk, "pk", "Id", fields, "", "", "", false, ixPrimary);
  TABSConstraintDef* key = CreateConstraintFromIndexDef(pk, constraints);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Name, "C_PK$Id");
  TABSIndexDef plain;
  BuildIndexDef(plain, "byName", "Name", fields, "", "", "", false, 0);
  EXPECT_EQ(CreateConstraintFromIndexDef(plain, constraints), nullptr);

  TABSAdvFieldDefs back;
  // Required and the limits return from the constraints, Cycled and Size from the fields, so both
  // lists are needed.
  EngineDefsToAdvFieldDefs(fields, constraints, back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(back.Items(0).Required);
  EXPECT_TRUE(back.Items(0).Cycled);
  EXPECT_EQ(back.Items(0).MinValue.GetAsInteger(), 1);
  EXPECT_EQ(back.Items(0).MaxValue.GetAsInteger(), 99);
  EXPECT_FALSE(back.Items(1).Required);
  EXPECT_EQ(back.Items(1).Size, 30);
  TFieldDefs platform(nullptr);
  AdvFieldDefsToFieldDefs(back, platform);
  ASSERT_EQ(platform.GetCount(), 2);
  EXPECT_TRUE(static_cast<TFieldDef*>(platform.GetItem(0))->GetRequired());
  EXPECT_EQ(static_cast<TFieldDef*>(platform.GetItem(1))->GetSize(), 30);
}

TEST(AdvancedDefs, CopyFromSkipsTemporaryIndexes) {
  TABSAdvIndexDefs src;
  src.AddIndexDef("ByName", "Name", "", "", "", 0, false);
  // Not flagged temporary: only its name, matched in lower case, keeps it out. The next one is the
  // reverse, a plain name with the flag set.
  src.AddIndexDef("temporary_index_3", "Name", "", "", "", 0, false);
  src.AddIndexDef("Scratch", "Name", "", "", "", 0, true);
  TABSAdvIndexDefs dst;
  dst.CopyFrom(src, true);
  ASSERT_EQ(dst.Count(), 1);
  EXPECT_EQ(dst.Items(0).Name, "ByName");
  // The target still holds ByName; a count of 3 rather than 4 shows that copying replaces its
  // contents.
  dst.CopyFrom(src, false);
  EXPECT_EQ(dst.Count(), 3);
  TABSAdvFieldDefs f;
  f.AddFieldDef()->Name = "A";
  EXPECT_NE(f.FindFieldDef("a"), nullptr);
  EXPECT_THROW(f.DeleteFieldDef("B"), EABSException);
  f.DeleteFieldDef("A");
  EXPECT_EQ(f.Count(), 0);
}

}  // namespace
