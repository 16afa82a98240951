// Key search, ranges and master-detail links of TABSTable on a database
// file, checked against SQLite over the same rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"
#include "platform/db/data_source.h"

namespace {

using components_test::TDiskDatabase;

// One row of the fixture: Matches(ID, League, Round, Goals).
struct TMatch {
  Integer Id;
  std::string League;
  Integer Round;
  Integer Goals;
};

std::vector<TMatch> MakeMatches(Integer Count) {
  std::vector<TMatch> rows;
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (Integer i = 1; i <= Count; ++i)
    rows.push_back({i, std::string(1, static_cast<char>('A' + next() % 5)), static_cast<Integer>(next() % 8),
                    static_cast<Integer>(next() % 6)});
  return rows;
}

class TSqliteRows {
 public:
  explicit TSqliteRows(const std::vector<TMatch>& Rows) {
    sqlite3_open(":memory:", &FDb);
    sqlite3_exec(FDb, "CREATE TABLE Matches(ID INTEGER, League TEXT, Round INTEGER, Goals INTEGER)", nullptr, nullptr,
                 nullptr);
    for (const TMatch& m : Rows)
      sqlite3_exec(FDb,
                   ("INSERT INTO Matches VALUES(" + std::to_string(m.Id) + ",'" + m.League + "'," +
                    std::to_string(m.Round) + "," + std::to_string(m.Goals) + ")")
                       .c_str(),
                   nullptr, nullptr, nullptr);
  }
  ~TSqliteRows() { sqlite3_close(FDb); }
  TSqliteRows(const TSqliteRows&) = delete;
  TSqliteRows& operator=(const TSqliteRows&) = delete;

  // The sorted IDs of the rows that Where selects.
  std::vector<Integer> Ids(const std::string& Where) const {
    std::vector<Integer> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, ("SELECT ID FROM Matches WHERE " + Where + " ORDER BY ID").c_str(), -1, &st,
                                 nullptr),
              SQLITE_OK)
        << Where;
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* FDb = nullptr;
};

struct TableKeysTest : ::testing::Test {
  TDiskDatabase Db;
  std::vector<TMatch> Rows = MakeMatches(240);
  TSqliteRows Lite{Rows};
  std::unique_ptr<TABSTable> T;

  void SetUp() override {
    T = Db.Table("Matches");
    TFieldDefs* f = T->GetFieldDefs();
    f->Add("ID", ftInteger);
    f->Add("League", ftString, 10);
    f->Add("Round", ftInteger);
    f->Add("Goals", ftInteger);
    T->GetIndexDefs()->Add("ByLeagueRound", "League;Round", 0);
    T->GetIndexDefs()->Add("ByGoals", "Goals", 0);
    T->CreateTable();
    T->Open();
    for (const TMatch& m : Rows)
      T->AppendRecord({Variant(m.Id), Variant(AnsiString(m.League)), Variant(m.Round), Variant(m.Goals)});
  }

  // The IDs of the rows the table shows, sorted; the index order checked on
  // the way.
  std::vector<Integer> VisibleIds() {
    std::vector<Integer> out;
    std::vector<std::pair<std::string, Integer>> keys;
    for (T->First(); !T->Eof(); T->Next()) {
      out.push_back(T->FieldByName("ID")->GetAsInteger());
      keys.emplace_back(T->FieldByName("League")->GetAsString(), T->FieldByName("Round")->GetAsInteger());
    }
    if (T->GetIndexName() == "ByLeagueRound") {
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
    EXPECT_EQ(T->RecordCount(), static_cast<Integer>(out.size()));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Sets one end of the range to the leading index fields given.
  void RangeEnd(bool Start, const std::vector<Variant>& Values) {
    if (Start) T->SetRangeStart();
    else T->SetRangeEnd();
    for (size_t i = 0; i < Values.size(); ++i) T->GetIndexField(static_cast<Integer>(i))->SetValue(Values[i]);
    T->Post();
  }
};

TEST_F(TableKeysTest, RangesMatchSqlite) {
  T->SetIndexName("ByLeagueRound");
  struct TCase {
    std::vector<Variant> Start, End;
    std::string Where;
  };
  const std::vector<TCase> cases = {
      {{Variant("B"), Variant(2)}, {Variant("B"), Variant(5)}, "League = 'B' AND Round BETWEEN 2 AND 5"},
      {{Variant("B"), Variant(6)}, {Variant("D"), Variant(1)}, "(League, Round) BETWEEN ('B', 6) AND ('D', 1)"},
      // Only the first index field: every round of those leagues.
      {{Variant("C")}, {Variant("D")}, "League BETWEEN 'C' AND 'D'"},
      // One end left open.
      {{Variant("D"), Variant(3)}, {}, "(League, Round) >= ('D', 3)"},
      {{}, {Variant("A"), Variant(4)}, "(League, Round) <= ('A', 4)"},
      // A range nothing falls into.
      {{Variant("C"), Variant(5)}, {Variant("C"), Variant(2)}, "0"},
  };
  for (const TCase& c : cases) {
    RangeEnd(true, c.Start);
    RangeEnd(false, c.End);
    T->ApplyRange();
    EXPECT_NE(Lite.Ids(c.Where).empty(), c.Where != "0") << c.Where;
    EXPECT_EQ(VisibleIds(), Lite.Ids(c.Where)) << c.Where;
  }
  T->CancelRange();
  EXPECT_EQ(VisibleIds(), Lite.Ids("1"));

  // A range on the other index; changing the index lifts it.
  T->SetIndexName("ByGoals");
  RangeEnd(true, {Variant(2)});
  RangeEnd(false, {Variant(3)});
  T->ApplyRange();
  EXPECT_EQ(VisibleIds(), Lite.Ids("Goals BETWEEN 2 AND 3"));
  // Edits inside a range stay in it or leave it as their keys say.
  ASSERT_TRUE(T->FindKey({Variant(3)}));
  const Integer moved = T->FieldByName("ID")->GetAsInteger();
  T->Edit();
  T->FieldByName("Goals")->SetAsInteger(5);
  T->Post();
  std::vector<Integer> expected = Lite.Ids("Goals BETWEEN 2 AND 3");
  expected.erase(std::find(expected.begin(), expected.end(), moved));
  EXPECT_EQ(VisibleIds(), expected);
  T->SetIndexName("ByLeagueRound");
  EXPECT_EQ(VisibleIds().size(), Rows.size());
}

TEST_F(TableKeysTest, FindKeyAndGotoKey) {
  T->SetIndexName("ByLeagueRound");
  for (const char* league : {"A", "C", "E", "F"}) {
    for (Integer round : {0, 3, 7, 9}) {
      const std::vector<Integer> expected =
          Lite.Ids("League = '" + std::string(league) + "' AND Round = " + std::to_string(round));
      T->First();
      const Integer before = T->FieldByName("ID")->GetAsInteger();
      const bool found = T->FindKey({Variant(league), Variant(round)});
      EXPECT_EQ(found, !expected.empty()) << league << round;
      if (found) {
        EXPECT_EQ(T->FieldByName("League")->GetAsString(), league);
        EXPECT_EQ(T->FieldByName("Round")->GetAsInteger(), round);
        EXPECT_NE(std::find(expected.begin(), expected.end(), T->FieldByName("ID")->GetAsInteger()), expected.end());
        // The first of them in the index's order.
        if (T->RecNo() > 1) {
          T->Prior();
          EXPECT_TRUE(T->FieldByName("League")->GetAsString() != league ||
                      T->FieldByName("Round")->GetAsInteger() != round);
        }
      } else {
        EXPECT_EQ(T->FieldByName("ID")->GetAsInteger(), before);
      }
    }
  }
  // A key of the first field alone finds the league's first row.
  T->SetKey();
  T->FieldByName("League")->SetAsString("D");
  T->Post();
  ASSERT_TRUE(T->GotoKey());
  EXPECT_EQ(T->FieldByName("League")->GetAsString(), "D");
  Integer lowest = 100;
  for (const TMatch& m : Rows)
    if (m.League == "D") lowest = std::min(lowest, m.Round);
  EXPECT_EQ(T->FieldByName("Round")->GetAsInteger(), lowest);
  T->Prior();
  EXPECT_NE(T->FieldByName("League")->GetAsString(), "D");

  // Keys name index fields only; a cancelled key edit keeps the key.
  T->SetKey();
  try {
    T->FieldByName("Goals")->SetAsInteger(1);
    FAIL() << "a field outside the index was taken";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 20019);
    EXPECT_NE(e.Message.find("Goals is not in the current index"), std::string::npos);
  }
  T->FieldByName("League")->SetAsString("B");
  T->Cancel();
  EXPECT_EQ(T->State(), dsBrowse);
  ASSERT_TRUE(T->GotoKey());
  EXPECT_EQ(T->FieldByName("League")->GetAsString(), "D");

  // The index fields by position.
  EXPECT_EQ(T->GetIndexFieldCount(), 2);
  EXPECT_EQ(T->GetIndexField(1)->GetFieldName(), "Round");
  EXPECT_THROW(T->GetIndexField(2), EDatabaseError);
  EXPECT_TRUE(T->GetIsIndexField(T->FieldByName("League")));
  EXPECT_FALSE(T->GetIsIndexField(T->FieldByName("Goals")));

  // Without an index every field may be set, and no key can be searched.
  T->SetIndexName("");
  EXPECT_EQ(T->GetIndexFieldCount(), 0);
  T->SetKey();
  T->FieldByName("Goals")->SetAsInteger(1);
  T->Post();
  EXPECT_THROW(T->GotoKey(), EABSException);
}

// An index is added only with a name and its fields, outside a
// transaction; a table asked for an index it lacks is refused.
TEST_F(TableKeysTest, AddIndexAndUnknownIndexErrors) {
  T->Close();
  const struct {
    const char* Name;
    const char* Fields;
    bool InTransaction;
    Integer Code;
  } cases[] = {
      {"", "Goals", false, 20046},
      {"ByRound", "", false, 20047},
      {"ByRound", "Round", true, 20175},
  };
  for (const auto& c : cases) {
    if (c.InTransaction) Db.Db->StartTransaction();
    EXPECT_EQ(components_test::CodeOf([&] { T->AddIndex(c.Name, c.Fields, 0); }), c.Code) << c.Name << "/" << c.Fields;
    if (c.InTransaction) Db.Db->Rollback();
  }
  T->AddIndex("ByRound", "Round", 0);
  T->SetIndexName("ByRound");
  T->Open();
  std::vector<Integer> rounds;
  for (T->First(); !T->Eof(); T->Next()) rounds.push_back(T->FieldByName("Round")->GetAsInteger());
  EXPECT_EQ(rounds.size(), Rows.size());
  EXPECT_TRUE(std::is_sorted(rounds.begin(), rounds.end()));
  T->Close();
  T->SetIndexName("NoSuchIndex");
  try {
    T->Open();
    FAIL() << "opened on an index the table lacks";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Index 'NoSuchIndex' not found");
  }
  EXPECT_FALSE(T->GetActive());
  // The failed open took back the fields it made: the next open makes them anew.
  EXPECT_EQ(T->FieldCount(), 0);
  T->SetIndexName("ByRound");
  T->Open();
  size_t reopened = 0;
  for (T->First(); !T->Eof(); T->Next()) ++reopened;
  EXPECT_EQ(reopened, Rows.size());
}

TEST_F(TableKeysTest, MasterDetail) {
  auto teams = Db.Table("Leagues");
  teams->GetFieldDefs()->Add("Code", ftString, 10);
  teams->GetFieldDefs()->Add("Title", ftString, 20);
  teams->CreateTable();
  teams->Open();
  for (const char* code : {"A", "B", "C", "D", "E", "F"}) teams->AppendRecord({Variant(code), Variant(code)});
  TDataSource source(nullptr);
  source.SetDataSet(teams.get());

  T->SetIndexFieldNames("League");
  T->SetMasterFields("Code");
  T->SetMasterSource(&source);
  for (teams->First(); !teams->Eof(); teams->Next()) {
    const std::string code = teams->FieldByName("Code")->GetAsString();
    EXPECT_EQ(VisibleIds(), Lite.Ids("League = '" + code + "'")) << code;
  }
  // A new detail row takes the master's key.
  teams->First();
  T->Append();
  T->FieldByName("ID")->SetAsInteger(1000);
  T->Post();
  EXPECT_EQ(T->FieldByName("League")->GetAsString(), "A");
  std::vector<Integer> expected = Lite.Ids("League = 'A'");
  expected.push_back(1000);
  EXPECT_EQ(VisibleIds(), expected);

  // Reopening the detail keeps the link; a closed master lifts it.
  T->Close();
  T->Open();
  EXPECT_EQ(VisibleIds(), expected);
  teams->Close();
  EXPECT_EQ(VisibleIds().size(), Rows.size() + 1);

  // A link that would close a circle is refused.
  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(T.get());
  try {
    teams->SetMasterSource(&detailSource);
    FAIL() << "a circular link was taken";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message.find("Circular datalinks are not allowed"), std::string::npos);
  }
  T->SetMasterSource(nullptr);
}

}  // namespace
