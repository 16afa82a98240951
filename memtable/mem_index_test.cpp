/*
 * Checks the key comparisons on raw bytes first, then the indexes through a live table. Each
 * fixture test opens a fresh table and fills it with teams; most then read a column back in cursor
 * order, which shows the order of the current index. Where the cursor would hide the detail, the
 * tests go to the store and the reference lists themselves, with key records they allocate and
 * give back.
 */
#include "memtable/mem_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "memtable/mem_table.h"
#include "memtable/mem_test_support.h"
#include "platform/rtl/collation.h"

using namespace memtest;
using namespace memtable;

namespace {

// Both lengths count the closing zero byte. The result in full is an output: it tells whether a
// partial match cut the other text.
Integer CompareText(const char* key, const char* other, TzrkifoOptions opts, bool& full) {
  return CompareFieldValues(reinterpret_cast<const Byte*>(key), static_cast<Integer>(std::strlen(key)) + 1,
                            reinterpret_cast<const Byte*>(other), static_cast<Integer>(std::strlen(other)) + 1,
                            ftString, opts, 1024, full);
}

TEST(MemKeyCompare, TextRulesPartialCaseLocaleAndDescending) {
  bool full = true;
  EXPECT_EQ(CompareText("Spa", "Sparta", mtifoPartial, full), 0);
  EXPECT_FALSE(full);
  // Partial matching is one-sided: the key may be a prefix of the row's value, but a longer key
  // does not match a shorter value.
  EXPECT_NE(CompareText("Sparta", "Spa", mtifoPartial, full), 0);
  EXPECT_EQ(CompareText("Spa", "Sparta", 0, full), -1);
  // A comparison without the partial option reports a full one, whatever earlier calls left in the
  // variable.
  EXPECT_TRUE(full);
  EXPECT_EQ(CompareText("SPARTA", "sparta", mtifoCaseInsensitive, full), 0);
  EXPECT_NE(CompareText("SPARTA", "sparta", 0, full), 0);
  EXPECT_EQ(CompareText("SPARTA", "sparta", mtifoCaseInsensitive | mtifoIgnoreLocale, full), 0);
  // The locale order puts "ch" after "h"; the ordinal one does not.
  EXPECT_EQ(CompareText("chata", "hrad", 0, full), 1);
  EXPECT_EQ(CompareText("chata", "hrad", mtifoIgnoreLocale, full), -1);
  // Descending turns the sign round: "a" before "b" would be -1 and comes back as 1.
  EXPECT_EQ(CompareText("a", "b", mtifoDescending, full), 1);
  // An unknown locale raises an error; there is no silent fall back to ordinal order.
  EXPECT_THROW(CompareFieldValues(reinterpret_cast<const Byte*>("a"), 2, reinterpret_cast<const Byte*>("b"), 2,
                                  ftString, 0, 0x7FFF0000, full),
               EMemTableInvalidLocale);
}

TEST(MemKeyCompare, NumbersDatesAndStampsCompareByValue) {
  bool full;
  // The value's own C++ type gives the length, so each call must pass the exact storage type:
  // int16_t makes 2 bytes, a double 8.
  auto cmp = [&](TFieldType t, auto a, auto b) {
    return CompareFieldValues(reinterpret_cast<const Byte*>(&a), sizeof a, reinterpret_cast<const Byte*>(&b),
                              sizeof b, t, 0, 1024, full);
  };
  EXPECT_EQ(cmp(ftSmallint, int16_t(-5), int16_t(3)), -1);
  // Read as signed, 65535 would be -1 and sort below 3.
  EXPECT_EQ(cmp(ftWord, uint16_t(65535), uint16_t(3)), 1);
  // True is stored as -1, yet False must sort first; a plain signed comparison would give the
  // opposite order.
  EXPECT_EQ(cmp(ftBoolean, int16_t(0), int16_t(-1)), -1);
  EXPECT_EQ(cmp(ftInteger, int32_t(7), int32_t(7)), 0);
  EXPECT_EQ(cmp(ftLargeint, int64_t(1) << 40, int64_t(1)), 1);
  EXPECT_EQ(cmp(ftFloat, 1.5, 2.5), -1);
  EXPECT_EQ(cmp(ftDateTime, 3.0, 2.0), 1);
  // Blob values have no order, so even different ones compare as equal.
  EXPECT_EQ(cmp(ftBlob, 1, 2), 0);
  Byte a[16] = {}, b[16] = {};
  a[0] = b[0] = 0xD8;  // year 2008 in both
  a[0 + 2] = 5;        // month
  b[0 + 2] = 5;
  // The stamps differ only here, at offset 12, so the fraction has to decide once the earlier
  // parts are equal.
  a[12] = 1;  // fraction
  EXPECT_EQ(CompareFieldValues(a, 16, b, 16, ftTimeStamp, 0, 1024, full), 1);
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t = new TzrkMemTable(nullptr);
    AddLeagueDefs(t);
    // Added before Open so that the table has a field that cannot be indexed.
    t->GetFieldDefs()->Add("poznamka", ftMemo);
    t->Open();
  }
  void TearDown() override { delete t; }
  TzrkMemTable* t = nullptr;
};

TEST_F(IndexTest, FieldListTextSortsByOptionsAndIgnoresUnknownLetters) {
  AppendTeams(t, {{"sparta", 3}, {"Baník", 9}, {"Sparta", 1}, {"baník", 4}, {"Zlín", 2}});
  t->AddIndex("byName", "tym:CDx;bodu", 0);
  t->SetIndexName("byName");
  EXPECT_EQ(t->GetIndexFieldNames(), "tym:CDx;bodu");
  // C folds case, D reverses the names and x is skipped. Zlín (2) comes first, then both spellings
  // of Sparta tie and bodu orders them upwards as 1, 3, then Baník likewise as 4, 9.
  EXPECT_EQ(Column(t, "bodu"), Names({"2", "1", "3", "4", "9"}));
  t->SetIndexFieldNames("");
  EXPECT_EQ(t->GetIndexName(), "");
  EXPECT_EQ(Column(t, "bodu"), Names({"3", "9", "1", "4", "2"}));
  try {
    t->AddIndex("bad", "poznamka", 0);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Can't index on field poznamka");
  }
  EXPECT_EQ(t->GetIndexDefs()->IndexOf("bad"), -1);  // the failed definition went again
  EXPECT_THROW(t->AddIndex("nofield", "nic", 0), EDatabaseError);
}

TEST_F(IndexTest, IndexDefsOpenSortedAndSwitchingKeepsTheCurrentRow) {
  t->Close();
  t->GetIndexDefs()->Add("pts", "bodu", ixDescending);
  t->SetIndexName("pts");
  // The definition and the index name are both set while the table is closed; Open builds the
  // index and makes it current.
  t->Open();
  EXPECT_EQ(t->GetIndexName(), "pts");
  AppendTeams(t, {{"A", 3}, {"B", 9}, {"C", 1}, {"D", 4}});
  EXPECT_EQ(Column(t, "tym"), Names({"B", "D", "A", "C"}));
  t->Locate("tym", Variant("A"), 0);
  t->SetIndexName("");
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "A");
  // Switching moves the position, not the row: A was third by points and is first in row order.
  EXPECT_EQ(t->RecNo(), 1);
  t->SetIndexFieldNames("bodu");  // names the field text of index "pts"
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "A");
  // Points descending give B 9, D 4, A 3, C 1, so A is third again.
  EXPECT_EQ(t->RecNo(), 3);
  t->SetIndexFieldNames("tym");  // no such index: nothing changes
  EXPECT_EQ(t->GetIndexName(), "pts");
  t->DeleteIndex("pts");
  // Deleting the current index falls back to the row order.
  EXPECT_EQ(t->GetIndexName(), "");
  EXPECT_EQ(Column(t, "tym"), Names({"A", "B", "C", "D"}));
  t->GetIndexDefs()->Add("", "", 0);
  EXPECT_THROW(t->UpdateIndexes(), EMemTableError);
}

TEST_F(IndexTest, EqualKeysKeepRecordOrderAndUniqueIndexesRefuseThem) {
  AppendTeams(t, {{"A", 3}, {"B", 1}, {"C", 3}, {"D", 1}, {"E", 3}});
  t->AddIndex("pts", "bodu", 0);
  t->SetIndexName("pts");
  // The two rows with 1 point come first, and within each group the rows keep the order in which
  // they were appended.
  EXPECT_EQ(Column(t, "tym"), Names({"B", "D", "A", "C", "E"}));
  try {
    // Building a unique index over existing duplicates fails as a whole, and its definition is
    // taken back as well.
    t->AddIndex("u", "bodu", ixUnique);
    FAIL();
  } catch (const EMemTableDupKey& e) {
    EXPECT_EQ(e.Message, "Duplicate index value. Operation aborted.");
  }
  EXPECT_EQ(t->GetIndexDefs()->IndexOf("u"), -1);
  t->AddIndex("uname", "tym", ixUnique);
  t->Append();
  t->FieldByName("tym")->SetAsString("C");
  EXPECT_THROW(t->Post(), EMemTableDupKey);
  EXPECT_EQ(t->GetState(), dsInsert);  // refused before the row was stored
  // The failed Post left the insert open, so correcting the field and posting again is enough.
  t->FieldByName("tym")->SetAsString("F");
  t->Post();
  EXPECT_EQ(t->GetRecordCount(), 6);
  t->Locate("tym", Variant("F"), 0);
  t->Edit();
  t->FieldByName("bodu")->SetAsInteger(7);
  EXPECT_NO_THROW(t->Post());  // the row itself is no duplicate
}

TEST_F(IndexTest, NullKeysSortFirstOrLastAndIgnoreNullMatchesAnything) {
  AppendTeams(t, {{"A", 3}, {"B", 1}});
  t->AppendRecord({Variant(3), Variant("C")});  // bodu Null
  t->AddIndex("asc", "bodu", 0);
  t->AddIndex("desc", "bodu:D", 0);
  t->SetIndexName("asc");
  // Null ranks below every value: first when ascending, last when descending.
  EXPECT_EQ(Column(t, "tym"), Names({"C", "B", "A"}));
  t->SetIndexName("desc");
  EXPECT_EQ(Column(t, "tym"), Names({"A", "B", "C"}));

  TzrkFieldList list;
  t->BuildFieldList(list, "bodu:N");
  Byte* key = t->Store()->AllocRecord();  // bodu Null in the key
  t->First();
  // Row 0 is A with 3 points. With N the Null key field is passed over and the result is 0;
  // without it Null against 3 gives -1.
  EXPECT_EQ(CompareKeys(t, list, 0, 0, false, false, key, t->Indexes().RowOrderIndex()->References[0]), 0);
  t->BuildFieldList(list, "bodu");
  EXPECT_EQ(CompareKeys(t, list, 0, 0, false, false, key, t->Indexes().RowOrderIndex()->References[0]), -1);
  t->Store()->FreeRecord(key, true, false);
}

// Sorted searches scan up to 20 entries and bisect from 21 on.
TEST_F(IndexTest, SearchSwitchesFromScanToBisectionAt21Entries) {
  int compares = 0;
  t->OnCompareFields = [&](TDataSet*, TField*, const void* a, const void* b, TFieldType, TzrkifoOptions,
                           bool&, Integer& r) {
    // Counts the comparisons. The values are copied out because they lie at byte offsets in a
    // record and may be unaligned.
    ++compares;
    int16_t x, y;
    std::memcpy(&x, a, 2);
    std::memcpy(&y, b, 2);
    r = x < y ? -1 : (x > y ? 1 : 0);
  };
  for (int n : {20, 21}) {
    t->EmptyTable();
    std::vector<Team> teams;
    for (int i = 0; i < n; ++i) teams.push_back({"T", i});
    AppendTeams(t, teams);
    t->AddIndex("pts", "bodu", 0);
    TzrkIndex* idx = t->Indexes().ByName("pts");
    Byte* key = t->Store()->AllocRecord();
    // The largest key sits last, so a scan of 20 entries must compare all 20. Bisecting 21 entries
    // needs about five probes, and the limit of 7 leaves some slack.
    t->WriteKeyValue(key, t->FieldByName("bodu"), Variant(n - 1));
    // Reset after AddIndex, whose sort also calls the handler.
    compares = 0;
    const TzrkSearchResult r = idx->SearchKey(idx->FieldList, key, false, false);
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.Position, n - 1);
    if (n == 20) EXPECT_EQ(compares, 20);
    else EXPECT_LE(compares, 7);
    t->Store()->FreeRecord(key, true, false);
    t->DeleteIndex("pts");
  }
}

TEST_F(IndexTest, RebuiltRowOrderFollowsRecordIds) {
  AppendTeams(t, {{"A", 1}, {"B", 2}, {"C", 3}});
  t->Locate("tym", Variant("B"), 0);
  t->Delete();
  AppendTeams(t, {{"D", 4}});  // reuses B's record id
  EXPECT_EQ(Column(t, "tym"), Names({"A", "C", "D"}));
  // D was appended at the end of the list but occupies B's slot, so ordering by record id puts it
  // between A and C.
  t->Indexes().RowOrderIndex()->Rebuild();
  t->Refresh();
  EXPECT_EQ(Column(t, "tym"), Names({"A", "D", "C"}));
}

// Row-by-row maintenance keeps every index in the order a fresh sort gives.
TEST_F(IndexTest, MaintenanceMatchesAResort) {
  t->AddIndex("pts", "bodu;tym", 0);
  t->AddIndex("name", "tym:D", 0);
  t->SetIndexName("pts");
  // The fixed seed repeats the same sequence of operations on each run.
  std::mt19937 rng(7);
  auto name = [&] { return std::string(1, static_cast<char>('A' + rng() % 20)) + std::to_string(rng() % 50); };
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(rng() % 4);
    // Half of the steps insert and a quarter each edit or delete, so the table tends to grow; an
    // empty table takes an insert whatever was drawn.
    if (op <= 1 || t->IsEmpty()) {
      t->Append();
      t->FieldByName("tym")->SetAsString(name());
      t->FieldByName("bodu")->SetAsInteger(static_cast<int>(rng() % 30));
      t->Post();
    } else if (op == 2) {
      // Record numbers start at 1, hence the shift of the random value.
      t->SetRecNo(1 + static_cast<int>(rng() % static_cast<unsigned>(t->GetRecordCount())));
      t->Edit();
      t->FieldByName("bodu")->SetAsInteger(static_cast<int>(rng() % 30));
      if (rng() % 2) t->FieldByName("tym")->SetAsString(name());
      t->Post();
    } else {
      t->SetRecNo(1 + static_cast<int>(rng() % static_cast<unsigned>(t->GetRecordCount())));
      t->Delete();
    }
  }
  for (const char* idxName : {"pts", "name"}) {
    TzrkIndex* idx = t->Indexes().ByName(idxName);
    ASSERT_TRUE(idx->Sorted);
    // Freed slots stay in the store's list as nullptr; the index must hold as many references as
    // there are slots in use.
    EXPECT_EQ(idx->Count(), t->Store()->RowCount() - 0 - [&] {
      int freed = 0;
      for (int i = 0; i < t->Store()->RowCount(); ++i) freed += t->Store()->Row(i) == nullptr;
      return freed;
    }());
    for (Integer i = 1; i < idx->Count(); ++i)
      EXPECT_LE(CompareKeys(t, idx->FieldList, 0, 0, false, false, idx->References[i - 1], idx->References[i]), 0)
          << idxName << " at " << i;
  }
  // And the cursor walks the current index in that order.
  std::vector<std::string> shown = Column(t, "bodu");
  // Compared as numbers, since as text "10" would sort before "9".
  std::vector<int> pts;
  for (auto& s : shown) pts.push_back(std::stoi(s));
  EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()));
}

}  // namespace
