/*
 * Checks who owns a copied key, which codes Add and Delete raise, how chosen positions move when
 * satisfied conditions are dropped, and how expression nodes become one key over a two-column
 * index. The linking test drives the array through TEqualsNode, a minimal WHERE node that offers
 * its constant for the index columns of its field.
 */
#include "engine/foundation/scan_search_condition.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"

namespace {

using foundation_test::CodeOf;

TEST(ScanSearchCondition, AssignCopiesTheKey) {
  Byte key[3] = {1, 2, 3};
  TABSScanSearchCondition a(false);
  a.SetBorrowedKey(key, 3);
  a.Operator = scoLess;
  a.IndexID = 4;
  TABSScanSearchCondition b;
  b.Assign(a);
  EXPECT_NE(b.GetKeyBuffer(), key);
  EXPECT_FALSE(b.IsBorrowed());
  EXPECT_EQ(b.GetKeyBufferSize(), 3);
  EXPECT_EQ(b.GetKeyBuffer()[2], 3);
  EXPECT_EQ(b.Operator, scoLess);
  a.FreeKeyBuffer();  // borrowed: the caller's bytes stay
  EXPECT_EQ(key[0], 1);
  TABSScanSearchCondition empty;
  // Assigning from a condition without a key must also drop the key that b already owns.
  b.Assign(empty);
  EXPECT_EQ(b.GetKeyBuffer(), nullptr);
}

TEST(ScanSearchConditionArray, AddDeleteAndMarkedConditions) {
  TABSScanSearchConditionArray a;
  TABSScanSearchCondition c;
  c.Operator = scoEqual;
  // IndexID still has its default of -1 here. The count of 4 checked further down also shows that
  // this refused Add left nothing in the array.
  EXPECT_EQ(CodeOf([&] { a.Add(c); }), 10388);
  for (Integer i = 0; i < 6; ++i) {
    c.IndexID = i;
    c.Satisfied = i % 2 == 1;  // 1, 3, 5 satisfied
    a.Add(c);
  }
  EXPECT_EQ(CodeOf([&] { a.Delete(6); }), 10413);
  EXPECT_EQ(CodeOf([&] { a.Delete(-1); }), 10413);
  // Both positions lie behind the deleted items 1 and 3, so each moves down by two: 4 becomes 2
  // and 5 becomes 3.
  Integer first = 4, second = 5;
  a.DeleteMarkedConditions(first, second);
  // 1 and 3 go; 5 is kept as a chosen position.
  ASSERT_EQ(a.GetCount(), 4);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(a.Item(first)->IndexID, 4);
  EXPECT_EQ(a.Item(second)->IndexID, 5);
  a.Delete(0);
  EXPECT_EQ(a.Item(0)->IndexID, 2);
}

// A node "Field = constant" usable on an index column of its field.
class TEqualsNode : public TABSConditionNode {
 public:
  TEqualsNode(AnsiString Field, Integer Value) : FField(std::move(Field)) { FValue.SetAsInteger(Value); }
  bool IsConditionTrue() override { return true; }
  // The bound is tested first because ColumnNo may lie past the last column of the index.
  bool CanUseIndexColumn(Integer ColumnNo, bool, Integer, const TABSScanIndex& Index) override {
    return ColumnNo < static_cast<Integer>(Index.Columns.size()) &&
           Index.Columns[static_cast<size_t>(ColumnNo)].FieldName == FField;
  }
  void AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) override {
    TABSScanTerm t;
    t.IndexID = Index.IndexID;
    t.Operator = scoEqual;
    // The term holds a pointer to FValue, so the node has to outlive the term.
    t.KeyValues.push_back(&FValue);
    t.Nodes.push_back(this);
    Terms.push_back(t);
  }
  void ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex&) override {
    Term.KeyValues.push_back(&FValue);
    Term.Nodes.push_back(this);
  }

 private:
  AnsiString FField;
  TABSVariant FValue;
};

TEST(ScanSearchConditionArray, LinkConditionsBuildsKeysOverIndexColumns) {
  TABSFieldDefs fields;
  for (const char* name : {"A", "B", "C"}) {
    TABSFieldDef* f = fields.AddCreated();
    f->Name = name;
    f->SetDataType(aftInteger, 0);
  }
  fields.CalculateOffsets();
  TABSIndexDefs indexes;
  TABSIndexDef* ix = indexes.AddCreated();
  ix->Name = "IX";
  ix->ObjectID = 9;
  ix->SetColumnCount(2);
  ix->GetColumn(0).FieldName = "B";
  ix->GetColumn(1).FieldName = "A";
  TEqualsNode onA("A", 11), onB("B", 22);
  TABSScanSearchConditionArray a;
  // Only onB matches the first index column, B, so one index condition follows the two expression
  // conditions, at position 2. onA then extends it over column A, although it was added first.
  a.AddNodeCondition(&onA);
  a.AddNodeCondition(&onB);
  a.LinkConditions(indexes, fields, -1);
  ASSERT_EQ(a.GetCount(), 3);
  TABSScanSearchCondition* c = a.Item(2);
  EXPECT_EQ(c->IndexID, 9);
  EXPECT_EQ(c->Operator, scoEqual);
  EXPECT_EQ(c->KeyFieldCount, 2);
  EXPECT_EQ(c->LinkedNodes.size(), 2u);
  const Byte* key = c->GetKeyBuffer();
  ASSERT_EQ(c->GetKeyBufferSize(), fields.GetRecordBufferSize());
  // Key fields lie at their record offsets, not in index column order: field 1 is B with 22, field
  // 0 is A with 11.
  EXPECT_EQ(engine_foundation::LoadLE<int32_t>(key + fields.GetFieldDef(1)->BufferOffset), 22);
  EXPECT_EQ(engine_foundation::LoadLE<int32_t>(key + fields.GetFieldDef(0)->BufferOffset), 11);
  EXPECT_FALSE(GetBitValue(0, key));
  EXPECT_FALSE(GetBitValue(1, key));

  a.DetachNodes(-1, -1);
  EXPECT_TRUE(a.Item(2)->LinkedNodes.empty());
  a.AttachNodes(-1, -1);
  EXPECT_EQ(a.Item(2)->LinkedNodes.size(), 2u);
}

}  // namespace
