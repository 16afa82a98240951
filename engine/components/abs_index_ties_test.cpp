// Rows of equal key on a non-unique index of a database file whose record
// pages run past the 256th: a walk along the index and the steps that go
// through a cursor's bitmap of passing rows (record numbers, counts, a
// position found by Locate) must order the ties alike, or a dataset skips
// or repeats rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"

namespace {

using components_test::TDiskDatabase;

struct IndexTiesTest : ::testing::Test {
  static constexpr Integer Count = 1500;
  TDiskDatabase Db;
  std::unique_ptr<TABSTable> T;

  // Four rows to a 4096-byte page, appended in ID order, so the rows of one
  // key lie on every record page from the first to the last.
  void SetUp() override {
    T = Db.Table("Wide");
    TFieldDefs* f = T->GetFieldDefs();
    f->Add("ID", ftInteger);
    f->Add("G", ftInteger);
    f->Add("Pad", ftString, 1000);
    T->GetIndexDefs()->Add("ByG", "G", 0);
    T->CreateTable();
    T->Open();
    for (Integer i = 1; i <= Count; ++i)
      T->AppendRecord({Variant(i), Variant(i % 3), Variant(AnsiString(std::string(900, 'x')))});
    T->SetIndexName("ByG");
  }
  Integer Id() { return T->FieldByName("ID")->GetAsInteger(); }
  std::vector<Integer> Forward() {
    std::vector<Integer> out;
    for (T->First(); !T->Eof(); T->Next()) out.push_back(Id());
    return out;
  }
  std::vector<Integer> Backward() {
    std::vector<Integer> out;
    for (T->Last(); !T->Bof(); T->Prior()) out.push_back(Id());
    std::reverse(out.begin(), out.end());
    return out;
  }
  void RangeEnd(bool Start, Integer G) {
    if (Start) T->SetRangeStart();
    else T->SetRangeEnd();
    T->GetIndexField(0)->SetValue(Variant(G));
    T->Post();
  }
};

TEST_F(IndexTiesTest, EqualKeysKeepOneOrderOnEveryPathPastPage256) {
  ASSERT_GT(std::filesystem::file_size(Db.FileName), std::uintmax_t{300} * 4096);
  // Equal keys follow the rows' places in the file, which grow with ID.
  std::vector<Integer> all, ones;
  for (Integer g = 0; g < 3; ++g)
    for (Integer i = 1; i <= Count; ++i)
      if (i % 3 == g) all.push_back(i);
  std::copy_if(all.begin(), all.end(), std::back_inserter(ones), [](Integer I) { return I % 3 == 1; });
  EXPECT_EQ(Forward(), all);

  for (const bool byRange : {false, true}) {
    SCOPED_TRACE(byRange ? "range" : "filter");
    if (byRange) {
      RangeEnd(true, 1);
      RangeEnd(false, 1);
      T->ApplyRange();
    } else {
      T->SetFilter("G = 1");
      T->SetFiltered(true);
    }
    EXPECT_EQ(Forward(), ones);
    EXPECT_EQ(Backward(), ones);
    EXPECT_EQ(T->RecordCount(), static_cast<Integer>(ones.size()));
    // Rows on low and high pages: a record number, then the walk on from a
    // row found by its value.
    for (const size_t k : {size_t{0}, size_t{100}, size_t{300}, ones.size() - 1}) {
      T->SetRecNo(static_cast<Integer>(k + 1));
      EXPECT_EQ(Id(), ones[k]) << k;
      ASSERT_TRUE(T->Locate("ID", Variant(ones[k]), 0));
      EXPECT_EQ(T->GetRecNo(), static_cast<Integer>(k + 1)) << k;
      std::vector<Integer> rest;
      for (; !T->Eof(); T->Next()) rest.push_back(Id());
      EXPECT_EQ(rest, std::vector<Integer>(ones.begin() + static_cast<std::ptrdiff_t>(k), ones.end())) << k;
    }
    if (byRange) T->CancelRange();
    else T->SetFiltered(false);
  }
}

}  // namespace
