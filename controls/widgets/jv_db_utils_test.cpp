/*
 * Checks record search and field layout storage against a small in-memory dataset of three people.
 * The search test runs a table of cases through one locate object and checks both the answer and
 * the record left current. The layout test saves, disturbs and restores the fields.
 */
#include "controls/widgets/jv_db_utils.h"

#include <gtest/gtest.h>

#include "controls/base/memory_app_storage_test_util.h"
#include "platform/db/vector_dataset.h"

namespace {

class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds = std::make_unique<TVectorDataSet>(nullptr);
    ds->SetName("People");
    ds->GetFieldDefs()->Add("id", ftInteger);
    ds->GetFieldDefs()->Add("name", ftString, 20);
    ds->Open();
    // Ids 12 and 123 share a prefix, and "bohdan" is lower case, so the prefix and case rules give
    // different answers.
    ds->AppendRecord({Variant(10), Variant("Alena")});
    ds->AppendRecord({Variant(12), Variant("bohdan")});
    ds->AppendRecord({Variant(123), Variant("Cyril")});
    ds->First();
  }
  Integer Id() { return ds->FieldByName("id")->GetAsInteger(); }
  std::unique_ptr<TVectorDataSet> ds;
};

TEST_F(LocateTest, PrefixExactAndCaseRules) {
  auto loc = CreateLocate(ds.get());
  // Failed cases expect id 10, the starting record, which proves that the position is restored.
  struct Case {
    const char* field;
    const char* value;
    bool exact, cs, found;
    Integer id;  // where the dataset stands afterwards
  } cases[] = {
      {"name", "boh", false, false, true, 12},  {"name", "boh", true, false, false, 10},
      {"name", "BOHDAN", true, false, true, 12}, {"name", "BOHDAN", true, true, false, 10},
      {"name", "", false, false, true, 10},     {"id", "12", false, false, true, 12},
      {"id", "123", true, false, true, 123},    {"name", "zz", false, false, false, 10},
  };
  for (const Case& c : cases) {
    // Each case starts from the first record, so its result doesn't depend on the case before it.
    ds->First();
    EXPECT_EQ(loc->Locate(c.field, c.value, c.exact, c.cs), c.found) << c.field << "=" << c.value;
    EXPECT_EQ(Id(), c.id) << c.field << "=" << c.value;
  }
  EXPECT_THROW(loc->Locate("nope", "x", false, false), Exception);
}

TEST_F(LocateTest, FieldLayoutRoundTripsThroughTheStorage) {
  testing_support::TMemoryStorage st(nullptr);
  // Moving "name" to the front pushes "id" to index 1, which the saved texts below show.
  ds->FieldByName("name")->SetIndex(0);
  ds->FieldByName("name")->SetDisplayWidth(33);
  ds->FieldByName("id")->SetVisible(false);
  SaveFields(ds.get(), &st, "Grid");
  EXPECT_EQ(st.Get("Grid\\Peoplename"), "0,33,1");
  // The width 11 was never set in this test; it is what the field reports itself.
  EXPECT_EQ(st.Get("Grid\\Peopleid"), "1,11,0");
  // All three settings are disturbed first, so the restore can't pass merely by doing nothing.
  ds->FieldByName("id")->SetIndex(0);
  ds->FieldByName("name")->SetDisplayWidth(5);
  ds->FieldByName("id")->SetVisible(true);
  RestoreFields(ds.get(), &st, "Grid", false);
  EXPECT_EQ(ds->FieldByName("name")->GetIndex(), 0);
  EXPECT_EQ(ds->FieldByName("name")->GetDisplayWidth(), 33);
  EXPECT_TRUE(ds->FieldByName("id")->GetVisible()) << "visibility only on request";
  RestoreFields(ds.get(), &st, "Grid", true);
  EXPECT_FALSE(ds->FieldByName("id")->GetVisible());
  EXPECT_FALSE(IsDataSetEmpty(ds.get()));
}

}  // namespace
