// Restricted walks over a table whose stored order is not its key order
// (keys added shuffled, rows deleted and changed between): a live query, a
// filtered table in an index's order and in stored order, each read both
// ways, against SQLite over the same rows; the file is checked afterwards.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/storage/disk/disk_test_support.h"

namespace {

using components_test::TDiskDatabase;

struct TRow {
  Integer Id, Season, Home;
  Integer Score;  // -1: NULL
};

// The reference: the same rows in SQLite.
class TLiteRows {
 public:
  TLiteRows() { sqlite3_open(":memory:", &FDb); }
  ~TLiteRows() { sqlite3_close(FDb); }
  TLiteRows(const TLiteRows&) = delete;
  TLiteRows& operator=(const TLiteRows&) = delete;

  void Exec(const std::string& Sql) {
    ASSERT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << Sql;
  }
  // Column 0 of every row of Sql, in its order.
  std::vector<Integer> Column(const std::string& Sql) {
    std::vector<Integer> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << Sql;
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* FDb = nullptr;
};

struct TableScanWalkTest : ::testing::Test {
  TDiskDatabase Db;
  TLiteRows Lite;

  static std::string Text(const TRow& R) {
    return std::to_string(R.Id) + ", " + std::to_string(R.Season) + ", " + std::to_string(R.Home) + ", " +
           (R.Score < 0 ? std::string("NULL") : std::to_string(R.Score));
  }
  void Both(const std::string& Sql) {
    Db.Exec(AnsiString(Sql));
    Lite.Exec(Sql);
  }

  // 900 keys added in a shuffled order, a fifth of them deleted, some
  // scores changed, and 60 more added into the gaps: neither the stored
  // order nor the slots follow the keys. Season grows with the key, so a
  // late season's first row comes late in key order.
  void SetUp() override {
    Both("CREATE TABLE Games(Id INTEGER, Season INTEGER, Home INTEGER, Score INTEGER)");
    Db.Exec("CREATE UNIQUE INDEX ById ON Games(Id)");
    Db.Exec("CREATE INDEX ByHome ON Games(Home)");
    std::vector<Integer> keys;
    for (Integer i = 1; i <= 900; ++i) keys.push_back(i);
    unsigned seed = 7;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<Integer>((seed >> 16) & 0x7fff);
    };
    for (size_t i = keys.size() - 1; i > 0; --i) std::swap(keys[i], keys[static_cast<size_t>(next()) % (i + 1)]);
    auto add = [&](Integer Id) {
      const TRow r{Id, Id / 100, next() % 12, next() % 7 == 0 ? -1 : next() % 6};
      Both("INSERT INTO Games(Id, Season, Home, Score) VALUES (" + Text(r) + ")");
    };
    Db.Db->StartTransaction();
    Lite.Exec("BEGIN");
    for (Integer k : keys) add(k);
    Db.Db->Commit(false);
    Lite.Exec("COMMIT");
    // The keys of 1..900 with the given remainder.
    auto every = [](Integer Divisor, Integer Remainder) {
      std::string list;
      for (Integer i = Remainder; i <= 900; i += Divisor) list += (list.empty() ? "" : ", ") + std::to_string(i);
      return "(" + list + ")";
    };
    Both("DELETE FROM Games WHERE Id IN " + every(5, 2));
    Both("UPDATE Games SET Score = NULL WHERE Id IN " + every(11, 3));
    Both("UPDATE Games SET Score = 9, Home = 4 WHERE Id IN " + every(13, 1));
    for (Integer k = 960; k > 900; --k) add(k);
  }

  // Every Id of D from the first to the last, and then from the last back.
  static std::pair<std::vector<Integer>, std::vector<Integer>> BothWays(TDataSet& D) {
    std::vector<Integer> forward, backward;
    for (D.First(); !D.Eof(); D.Next()) forward.push_back(D.FieldByName("Id")->GetAsInteger());
    for (D.Last(); !D.Bof(); D.Prior()) backward.push_back(D.FieldByName("Id")->GetAsInteger());
    std::reverse(backward.begin(), backward.end());
    return {forward, backward};
  }
  // The rows of an order with ties compared as the runs of equal keys, each
  // a set: the order within a run is no one's to fix.
  std::map<std::pair<Integer, Integer>, Integer> Runs(const std::vector<Integer>& Ids) {
    std::map<std::pair<Integer, Integer>, Integer> runs;
    Integer run = 0, last = -1;
    for (Integer id : Ids) {
      const Integer home = Lite.Column("SELECT Home FROM Games WHERE Id = " + std::to_string(id)).at(0);
      if (home != last) ++run;
      last = home;
      runs[{run, id}] = home;
    }
    return runs;
  }
};

// Conditions whose first passing row comes early in key order, late, never,
// or everywhere; then comparisons in each direction, with the constant on
// either side, beside NULLs, under OR, and mixed with terms that are no
// comparison of a field with an integer.
const char* const Conditions[] = {"Season = 0",
                                  "Season = 8",
                                  "Season = 9 and (Home = 5 or Score is null)",
                                  "Score > 4",
                                  "Season = 42",
                                  "Id > 0",
                                  "Score <> 3",
                                  "3 < Score",
                                  "-1 >= Home or Score is null",
                                  "Score >= 2 or Score is null",
                                  "Score is not null and Home <= 0",
                                  "Home = 5 or Home = 7 or Season = 2",
                                  "Season <> 4 and (Home > 10 or 1 = Score)",
                                  "Home = 2 or Score + 0 = 5",
                                  "Score < 1 or Home = 3.5"};

TEST_F(TableScanWalkTest, LiveQueryInKeyOrderBothWays) {
  for (const char* where : Conditions) {
    SCOPED_TRACE(where);
    const std::string sql = std::string("SELECT Id, Season, Home, Score FROM Games WHERE ") + where;
    const std::vector<Integer> expected = Lite.Column(sql + " ORDER BY Id");
    auto q = Db.Query(AnsiString(sql + " ORDER BY Id"));
    q->RequestLive = true;
    q->Open();
    auto [forward, backward] = BothWays(*q);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(q->RecordCount(), static_cast<Integer>(expected.size()));
    // Opened again, read backwards first.
    q->Close();
    q->Open();
    std::vector<Integer> back;
    for (q->Last(); !q->Bof(); q->Prior()) back.push_back(q->FieldByName("Id")->GetAsInteger());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
  }
}

TEST_F(TableScanWalkTest, FilteredTableInEachOrder) {
  auto t = Db.Table("Games");
  t->Open();
  for (const char* index : {"ById", "ByHome", ""}) {
    t->SetIndexName(index);
    for (const char* where : Conditions) {
      SCOPED_TRACE(std::string(index) + ": " + where);
      t->SetFilter(where);
      t->SetFiltered(true);
      const std::vector<Integer> byId =
          Lite.Column(std::string("SELECT Id FROM Games WHERE ") + where + " ORDER BY Id");
      auto [forward, backward] = BothWays(*t);
      EXPECT_EQ(forward, backward);
      EXPECT_EQ(t->RecordCount(), static_cast<Integer>(byId.size()));
      if (std::string(index) == "ById") {
        EXPECT_EQ(forward, byId);
      } else if (std::string(index) == "ByHome") {
        const std::vector<Integer> lite =
            Lite.Column(std::string("SELECT Id FROM Games WHERE ") + where + " ORDER BY Home, Id");
        EXPECT_EQ(Runs(forward), Runs(lite));
      } else {
        std::sort(forward.begin(), forward.end());
        EXPECT_EQ(forward, byId);
      }
      t->SetFiltered(false);
    }
  }
}

// A walk read forward some way and then back to its start, and forward
// again to its end: the walk changes how it goes once it has stepped over
// many records, wherever it stands then.
TEST_F(TableScanWalkTest, LiveQueryTurnsBackAnywhere) {
  for (const char* where : {"Score > 4", "Home = 5", "Season = 8", "Score <> 3"}) {
    const std::string sql = std::string("SELECT Id, Season, Home, Score FROM Games WHERE ") + where + " ORDER BY Id";
    const std::vector<Integer> expected = Lite.Column(sql);
    for (size_t stop : {1, 5, 12, 40, 200}) {
      SCOPED_TRACE(std::string(where) + ", back after " + std::to_string(stop));
      auto q = Db.Query(AnsiString(sql));
      q->RequestLive = true;
      q->Open();
      std::vector<Integer> ahead;
      for (; !q->Eof() && ahead.size() < stop; q->Next()) ahead.push_back(q->FieldByName("Id")->GetAsInteger());
      const bool end = q->Eof();
      std::vector<Integer> back;
      for (q->Prior(); !q->Bof(); q->Prior()) back.push_back(q->FieldByName("Id")->GetAsInteger());
      std::reverse(back.begin(), back.end());
      const size_t read = std::min(stop, expected.size());
      EXPECT_EQ(ahead, std::vector<Integer>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(read)));
      // The last Next went one row on, where Prior comes back to the last
      // row read; at the end it stayed on the last row, which Prior leaves.
      const size_t before = end ? read - 1 : read;
      EXPECT_EQ(back, std::vector<Integer>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(before)));
      std::vector<Integer> all;
      for (q->First(); !q->Eof(); q->Next()) all.push_back(q->FieldByName("Id")->GetAsInteger());
      EXPECT_EQ(all, expected);
    }
  }
}

// The record a walk stands on changed by another cursor so that it no
// longer passes, the next passing one far ahead in key order: the walk
// goes on from its place.
TEST_F(TableScanWalkTest, WalkGoesOnFromARecordThatNoLongerPasses) {
  auto t = Db.Table("Games");
  t->Open();
  t->SetIndexName("ById");
  const char* const where = "Home <> 99 and (Id = 1 or Season = 8)";
  t->SetFilter(where);
  t->SetFiltered(true);
  t->First();
  ASSERT_FALSE(t->Eof());
  ASSERT_EQ(t->FieldByName("Id")->GetAsInteger(), 1);
  auto other = Db.Table("Games");
  other->Open();
  ASSERT_TRUE(other->Locate("Id", Variant(1), {}));
  other->Edit();
  other->FieldByName("Home")->SetValue(Variant(99));
  other->Post();
  Lite.Exec("UPDATE Games SET Home = 99 WHERE Id = 1");
  std::vector<Integer> rest;
  for (t->Next(); !t->Eof(); t->Next()) rest.push_back(t->FieldByName("Id")->GetAsInteger());
  EXPECT_EQ(rest, Lite.Column(std::string("SELECT Id FROM Games WHERE ") + where + " ORDER BY Id"));
  t->Close();
  other->Close();
}

// A Locate, then the walk on from the row found; a row ahead deleted and
// another changed so that it no longer passes, while the walk stands.
TEST_F(TableScanWalkTest, WalkGoesOnAfterLocateAndChanges) {
  auto t = Db.Table("Games");
  t->Open();
  t->SetIndexName("ById");
  t->SetFilter("Season = 8");
  t->SetFiltered(true);
  t->First();
  ASSERT_FALSE(t->Eof());
  ASSERT_TRUE(t->Locate("Id", Variant(850), {}));
  std::vector<Integer> after;
  for (t->Next(); !t->Eof(); t->Next()) after.push_back(t->FieldByName("Id")->GetAsInteger());
  EXPECT_EQ(after, Lite.Column("SELECT Id FROM Games WHERE Season = 8 AND Id > 850 ORDER BY Id"));

  ASSERT_TRUE(t->Locate("Id", Variant(810), {}));
  auto other = Db.Table("Games");
  other->Open();
  ASSERT_TRUE(other->Locate("Id", Variant(830), {}));
  other->Delete();
  ASSERT_TRUE(other->Locate("Id", Variant(844), {}));
  other->Edit();
  other->FieldByName("Season")->SetValue(Variant(3));
  other->Post();
  Lite.Exec("DELETE FROM Games WHERE Id = 830");
  Lite.Exec("UPDATE Games SET Season = 3 WHERE Id = 844");
  std::vector<Integer> rest;
  for (t->Next(); !t->Eof(); t->Next()) rest.push_back(t->FieldByName("Id")->GetAsInteger());
  EXPECT_EQ(rest, Lite.Column("SELECT Id FROM Games WHERE Season = 8 AND Id > 810 ORDER BY Id"));
  std::vector<Integer> back;
  for (t->Last(); !t->Bof(); t->Prior()) back.push_back(t->FieldByName("Id")->GetAsInteger());
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, Lite.Column("SELECT Id FROM Games WHERE Season = 8 ORDER BY Id"));
  t->Close();
  other->Close();
  Db.Db->Close();
  disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(Db.FileName));
}

}  // namespace
