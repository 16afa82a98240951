/*
 * Runs a table of six teams through expression filters, filter handlers, the Find methods, Locate,
 * Lookup, automatic indexes, master/detail links and ranges. A fresh table is built before each
 * test and deleted after it, so a test may change filters, indexes and links freely. Results are
 * mostly read back as the list of visible "tym" values, which checks both which rows show and
 * their order. The Locate tests cross the 21-row limit at which an index search changes from a
 * scan to a binary search.
 */
#include <gtest/gtest.h>

#include "memtable/mem_table.h"
#include "memtable/mem_test_support.h"

using namespace memtest;

namespace {

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t = new TzrkMemTable(nullptr);
    AddLeagueDefs(t);
    t->Open();
    AppendTeams(t, {{"Sparta", 22}, {"sparta B", 4}, {"Slavia", 25}, {"Baník", 10}, {"Zlín", 12}});
    // Appended apart from the others to leave bodu unset; its poradi of 6 is also what the
    // master/detail test links to.
    t->AppendRecord({Variant(6), Variant("Nováček")});  // bodu Null
  }
  void TearDown() override { delete t; }
  // Sets the options before the text, reads the visible names, then switches filtering off so that
  // the next call starts from the whole table.
  std::vector<std::string> Filtered(const char* Text, TFilterOptions Options = 0) {
    t->SetFilterOptions(Options);
    t->SetFilter(Text);
    t->SetFiltered(true);
    std::vector<std::string> out = Column(t, "tym");
    t->SetFiltered(false);
    return out;
  }
  TzrkMemTable* t = nullptr;
};

TEST_F(FilterTest, ExpressionsHideRows) {
  // 22, 25 and 12 pass; Baník's 10 fails because the comparison is strict.
  EXPECT_EQ(Filtered("bodu > 10"), Names({"Sparta", "Slavia", "Zlín"}));  // Null bodu hidden
  EXPECT_EQ(Filtered("UPPER(tym) = 'SPARTA'"), Names({"Sparta"}));
  EXPECT_EQ(Filtered("LOWER(tym) = 'sparta b'"), Names({"sparta B"}));
  EXPECT_EQ(Filtered("tym LIKE 'S*'"), Names({"Sparta", "sparta B", "Slavia"}));  // masks ignore case
  // With this option a plain "=" ignores case and takes the trailing asterisk as a mask.
  EXPECT_EQ(Filtered("tym = 'sp*'", foCaseInsensitive), Names({"Sparta", "sparta B"}));
  EXPECT_EQ(Filtered("bodu IS NULL"), Names({"Nováček"}));
  EXPECT_EQ(Filtered("bodu IN (4, 10) OR tym = 'Zlín'"), Names({"sparta B", "Baník", "Zlín"}));
  EXPECT_EQ(Filtered("SUBSTRING(tym, 1, 2) = 'Sl'"), Names({"Slavia"}));
  // Sparta gives 22 * 2 = 44 and just passes; Slavia's 50 passes the first test but is removed by
  // NOT.
  EXPECT_EQ(Filtered("bodu * 2 >= 44 AND NOT (tym = 'Slavia')"), Names({"Sparta"}));
  t->SetFilter("bodu > 10");
  t->SetFiltered(true);
  EXPECT_EQ(t->GetRecordCount(), 3);
  EXPECT_FALSE(t->IsSequenced());
  t->SetFiltered(false);
  EXPECT_EQ(t->GetRecordCount(), 6);
}

TEST_F(FilterTest, UnknownFunctionFailsAtTheFirstRowTested) {
  // Setting the text must not throw, since it stands outside the try block; the error comes when
  // filtering is switched on.
  t->SetFilter("NOSUCH(tym) = 1");
  try {
    t->SetFiltered(true);
    FAIL();
  } catch (const EMemTableFilterError& e) {
    EXPECT_NE(e.Message.find("Invalid function name"), std::string::npos);
    EXPECT_NE(e.Message.find("NOSUCH"), std::string::npos);
  }
}

TEST_F(FilterTest, OnFilterRecordAndFindNext) {
  // A Null bodu reads as 0 through GetAsInteger, so Nováček passes here although "bodu > 10" hides
  // it.
  t->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("bodu")->GetAsInteger() < 12; });
  t->SetFiltered(true);
  EXPECT_EQ(Column(t, "tym"), Names({"sparta B", "Baník", "Nováček"}));
  t->SetFiltered(false);
  // Removes the handler so that the expression alone decides the Find calls below.
  t->SetOnFilterRecord(nullptr);
  // FindNext applies the filter expression even when the table is not filtered.
  t->SetFilter("bodu >= 12");
  EXPECT_TRUE(t->FindFirst());
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Sparta");
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Slavia");
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Zlín");
  // The failed call leaves the cursor on Zlín, which is why FindPrior then lands on Slavia.
  EXPECT_FALSE(t->FindNext());
  EXPECT_TRUE(t->FindPrior());
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Slavia");
  EXPECT_TRUE(t->FindLast());
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Zlín");
}

TEST_F(FilterTest, LocateAndLookup) {
  int scrolls = 0;
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };
  t->First();
  // First may scroll too, so the count restarts before the Locate being measured.
  scrolls = 0;
  EXPECT_TRUE(t->Locate("tym", Variant("spa"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Sparta");
  EXPECT_EQ(scrolls, 1);
  EXPECT_TRUE(t->Locate("tym;bodu", VarArrayOf({Variant("sparta b"), Variant(4)}), loCaseInsensitive));
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_FALSE(t->Locate("tym", Variant("Dukla"), 0));
  EXPECT_FALSE(t->Found());
  const Integer at = t->RecNo();
  scrolls = 0;
  EXPECT_EQ(VarToStr(t->Lookup("tym", Variant("Slavia"), "bodu")), "25");
  // Several result fields come back as one array in the order they were named: tym at 0, poradi at
  // 1.
  const Variant both = t->Lookup("bodu", Variant(10), "tym;poradi");
  EXPECT_EQ(VarToStr(VarArrayGet(both, 0)), "Baník");
  EXPECT_EQ(VarToStr(VarArrayGet(both, 1)), "4");
  EXPECT_TRUE(VarIsNull(t->Lookup("tym", Variant("Dukla"), "bodu")));
  EXPECT_EQ(t->RecNo(), at);  // the cursor stayed
  EXPECT_EQ(scrolls, 0);
  try {
    t->Locate("tym;bodu", Variant("Sparta"), 0);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "More fields than values");
  }
}

// A prefix match on the first key field still compares the second one.
TEST_F(FilterTest, PartialLocateComparesEveryKeyField) {
  EXPECT_FALSE(t->Locate("tym;bodu", VarArrayOf({Variant("Spa"), Variant(4)}), loPartialKey));
  // Ignoring case, Sparta matches the prefix but fails on 22 against 4, so the search goes on to
  // sparta B.
  EXPECT_TRUE(t->Locate("tym;bodu", VarArrayOf({Variant("spa"), Variant(4)}), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "sparta B");
  // The same through a sorted index of 21 rows and more.
  std::vector<Team> more;
  // 6 + 20 = 26 rows, enough for the binary search.
  for (int i = 0; i < 20; ++i) more.push_back({"Filler", 100 + i});
  AppendTeams(t, more);
  t->AddIndex("byName", "tym;bodu", 0);
  t->SetIndexName("byName");
  EXPECT_TRUE(t->Locate("tym;bodu", VarArrayOf({Variant("Spa"), Variant(22)}), loPartialKey));
  EXPECT_EQ(t->FieldByName("tym")->GetAsString(), "Sparta");
  EXPECT_FALSE(t->Locate("tym;bodu", VarArrayOf({Variant("Spa"), Variant(3)}), loPartialKey));
}

TEST_F(FilterTest, AutoAddedIndexServesLocateOnLargeTables) {
  t->AutoAddIndexes = true;
  EXPECT_TRUE(t->Locate("tym", Variant("Zlín"), 0));
  // The one index counted is the built-in row order.
  EXPECT_EQ(t->Indexes().Count(), 1);  // 6 rows: scanned
  std::vector<Team> more;
  for (int i = 0; i < 20; ++i) more.push_back({"Filler", i});
  AppendTeams(t, more);
  t->AddIndex("pts", "bodu", 0);
  t->SetIndexName("pts");
  EXPECT_TRUE(t->Locate("tym", Variant("zlín"), loCaseInsensitive));
  EXPECT_EQ(t->FieldByName("bodu")->GetAsInteger(), 12);
  ASSERT_NE(t->Indexes().ByName("__MT__AUTO_tym"), nullptr);
  const Integer count = t->Indexes().Count();
  EXPECT_TRUE(t->Locate("tym", Variant("Baník"), 0));
  EXPECT_EQ(t->Indexes().Count(), count);  // reused
  // The automatic index serves the search only; the order the user sees stays on "pts".
  EXPECT_EQ(t->GetIndexName(), "pts");
}

TEST_F(FilterTest, MasterDetailShowsTheMastersRows) {
  TzrkMemTable leagues(nullptr);
  leagues.GetFieldDefs()->Add("poradi", ftInteger);
  leagues.GetFieldDefs()->Add("nazev", ftString, 20);
  leagues.Open();
  leagues.AppendRecord({Variant(4), Variant("four")});
  leagues.AppendRecord({Variant(6), Variant("six")});
  TDataSource ds(nullptr);
  ds.SetDataSet(&leagues);
  t->SetDetailFields("poradi");
  t->SetMasterFields("poradi");
  t->SetMasterSource(&ds);
  leagues.First();
  EXPECT_EQ(Column(t, "tym"), Names({"Baník"}));
  leagues.Next();
  EXPECT_EQ(Column(t, "tym"), Names({"Nováček"}));
  t->Append();
  EXPECT_EQ(t->FieldByName("poradi")->GetAsInteger(), 6);  // new rows join the master's row
  t->FieldByName("tym")->SetAsString("Junior");
  t->Post();
  EXPECT_EQ(Column(t, "tym"), Names({"Nováček", "Junior"}));
  TDataSource own(nullptr);
  own.SetDataSet(t);
  try {
    t->SetMasterSource(&own);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Selfreferencing master/detail relations not allowed.");
  }
  // The refused assignment must leave the earlier link in place.
  EXPECT_EQ(t->GetMasterSource(), &ds);
  t->SetMasterSource(nullptr);
  // Without a master the whole table shows again: six rows plus Junior.
  EXPECT_EQ(t->GetRecordCount(), 7);
}

TEST_F(FilterTest, RangeOverTheCurrentIndex) {
  t->AddIndex("pts", "bodu", 0);
  t->SetIndexName("pts");
  // Both ends are included: 10, 12 and 22 stay, while 4, 25 and the Null row fall out.
  t->SetRange({Variant(10)}, {Variant(22)});
  EXPECT_EQ(Column(t, "tym"), Names({"Baník", "Zlín", "Sparta"}));
  t->CancelRange();
  EXPECT_EQ(t->GetRecordCount(), 6);
}

}  // namespace
