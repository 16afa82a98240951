// The football league table as the user gets it: a season chosen in the
// lookup box of "Tabulka fotbalu" (dropped down with a click, moved to with
// the keys, taken with Enter) fills the table grid. Its edge cases run over
// a football file of the test's own rows; every season of the generated
// file is checked against SQLite computing the same table from the
// generator's rows. The quicksort's order of equal points is pinned by a
// hand trace.

#include "app/league_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "app/app_test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/synthetic_input.h"

using namespace app_test;
using namespace sample_data;

namespace {

// ------------------------------------------------------------- the sort

// Points 1, 3, 0, 3, 1 for teams A-E (keys 10-50). Traced by hand:
// (1,5) pivot 0 swaps 3 and 5; (1,4) pivot 3 swaps 1 and 4, then 2 with
// itself; (3,4) pivot 1 swaps 3 and 4: D B A E C.
TEST(LeagueTableSort, FollowsTheQuicksortsSwapsAndKeepsPlaceAndKeyByIndex) {
  app::TLeagueTable t;
  const int points[] = {1, 3, 0, 3, 1};
  t.count = 5;
  for (Integer i = 1; i <= 5; ++i) {
    app::TLeagueTeam& r = t.Team(i);
    r.poradi = i;
    r.idtymy = 10 * i;
    r.jmeno = std::string(1, static_cast<char>('A' + i - 1));
    r.bodu = points[i - 1];
    r.vyher = i;  // travels with the team
    r.goly = r.jmeno + "-goals";
  }
  app::SortLeagueTable(t);
  std::string order;
  for (Integer i = 1; i <= 5; ++i) {
    const app::TLeagueTeam& r = t.Team(i);
    order += r.jmeno;
    EXPECT_EQ(r.poradi, i);
    EXPECT_EQ(r.idtymy, 10 * i) << "the key stays with the index";
    EXPECT_EQ(r.vyher, r.jmeno[0] - 'A' + 1) << "every other field moves with the team";
    EXPECT_EQ(r.goly, r.jmeno + "-goals");
  }
  EXPECT_EQ(order, "DBAEC");

  // No team, one team: nothing to sort, nothing touched.
  app::TLeagueTable empty;
  EXPECT_NO_THROW(app::SortLeagueTable(empty));
  t.count = 1;
  app::SortLeagueTable(t);
  EXPECT_EQ(t.Team(1).jmeno, "D");
  EXPECT_THROW(t.Team(0), ERangeError);
  EXPECT_THROW(t.Team(101), ERangeError);
}

// ---------------------------------------------------------- the window

// A team's row of the table grid without its place:
// "team|matches|wins|draws|losses|goals|points".
std::string Row(const std::string& Team, int Matches, int Wins, int Draws, int Losses, const std::string& Goals,
                int Points) {
  return Team + "|" + std::to_string(Matches) + "|" + std::to_string(Wins) + "|" + std::to_string(Draws) + "|" +
         std::to_string(Losses) + "|" + Goals + "|" + std::to_string(Points);
}

// Rows (with places) are Expected (without) up to the order of equal
// points: places count from 1 and points never rise.
void ExpectTable(const std::vector<std::string>& Rows, std::vector<std::string> Expected) {
  std::vector<std::string> got;
  int lastPoints = INT32_MAX;
  for (size_t i = 0; i < Rows.size(); ++i) {
    const size_t bar = Rows[i].find('|');
    EXPECT_EQ(Rows[i].substr(0, bar), std::to_string(i + 1)) << "places count from 1";
    got.push_back(Rows[i].substr(bar + 1));
    const int points = std::stoi(Rows[i].substr(Rows[i].rfind('|') + 1));
    EXPECT_LE(points, lastPoints) << "ordered by points: " << Rows[i];
    lastPoints = points;
  }
  std::sort(got.begin(), got.end());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(got, Expected);
}

// The rows the league-table grid shows, through its data source.
std::vector<std::string> TableRows() {
  TDataSet* d = Form1->JvDBGrid3->GetDataSource()->GetDataSet();
  std::vector<std::string> rows;
  if (!d->GetActive()) return rows;
  TBookmark at = d->GetBookmark();
  d->DisableControls();
  for (d->First(); !d->Eof(); d->Next()) {
    std::string row;
    for (const char* f : {"poradi", "tym", "zapasu", "vyher", "remiz", "proher", "goly", "bodu"})
      row += (row.empty() ? "" : "|") + AnsiToUtf8(d->FieldByName(f)->GetAsString());
    rows.push_back(row);
  }
  if (!rows.empty()) d->GotoBookmark(at);
  d->FreeBookmark(at);
  d->EnableControls();
  return rows;
}

class LeagueTable : public TAppFixture {
 protected:
  void Start(const TResults* Football = nullptr) {
    StartAndShow(Football);
    Form1->JvPageControl1->SetActivePage(Form1->TabSheet4);
    Application->ProcessMessages();
  }
  void ChooseSeason(Integer Season) { ChooseInLookup(Form1->DBLookupComboBox4, Season); }
};

// The edge cases' rows: one league, a season per case.
TResults EdgeCaseLeague() {
  std::vector<std::string> names = {"Sparta Praha", "Slavia Praha", "Baník Ostrava", "Viktoria Plzeň"};
  for (Integer id = 5; id <= 101; ++id) names.push_back("Tým " + std::to_string(id));
  TFixtureLeague l(names);
  std::vector<Integer> all;
  for (Integer id = 1; id <= 101; ++id) all.push_back(id);
  l.Season(1, "A 2:1 B", {1, 2});
  l.Season(2, "okraje", {1, 2, 3, 4});
  l.Season(3, "sám se sebou", {1});
  l.Season(4, "bez týmů", {});
  l.Season(5, "101 týmů", all);
  l.Season(6, "chybí tým", {1, 999, 2});
  l.Match(1, 1, 1, 2, 2, 1);
  l.Match(2, 1, 1, 2, 0, 0);                        // a goalless draw
  l.Match(2, 1, 3, 4, std::nullopt, 1);             // no home score: not played
  l.Match(2, 1, 4, 1, 2, std::nullopt);             // no away score: not played either
  l.Match(2, 2, 3, 2, std::nullopt, std::nullopt);
  l.Match(3, 1, 1, 1, 1, 1);                        // a team on both sides
  l.Match(5, 1, 1, 2, 1, 0);
  l.Match(6, 1, 1, 2, 3, 0);
  l.Match(6, 2, 1, 999, 5, 0);                      // against the team tymy lacks
  return l.R;
}

TEST_F(LeagueTable, EdgeCasesOfASeason) {
  const TResults league = EdgeCaseLeague();
  Start(&league);
  EXPECT_TRUE(TableRows().empty()) << "no season chosen yet";

  struct Case {
    Integer Season;
    std::vector<std::string> Rows;
  } cases[] = {
      {1, {Row("Sparta Praha", 1, 1, 0, 0, "2:1", 3), Row("Slavia Praha", 1, 0, 0, 1, "1:2", 0)}},
      // A draw gives both a point; a match missing either score is not
      // counted; a team without a finished match has a row of noughts.
      {2,
       {Row("Sparta Praha", 1, 0, 1, 0, "0:0", 1), Row("Slavia Praha", 1, 0, 1, 0, "0:0", 1),
        Row("Baník Ostrava", 0, 0, 0, 0, "0:0", 0), Row("Viktoria Plzeň", 0, 0, 0, 0, "0:0", 0)}},
      // A match against itself counts from both sides.
      {3, {Row("Sparta Praha", 2, 0, 2, 0, "2:2", 2)}},
      // A choice replaces the rows of the previous one, also by none.
      {4, {}},
      // A listed team that tymy lacks gets no row (its opponents' matches
      // against it still count for them).
      {6, {Row("Sparta Praha", 2, 2, 0, 0, "8:0", 6), Row("Slavia Praha", 1, 0, 0, 1, "0:3", 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Season);
    ChooseSeason(c.Season);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ExpectTable(TableRows(), c.Rows);
    EXPECT_TRUE(fotbalvysledky->zrkMemTable1->GetActive());
    EXPECT_TRUE(Form1->ABSTable1->Eof()) << "the articles were walked to the end";
  }
  EXPECT_EQ(TableRows().front(), "1|" + Row("Sparta Praha", 2, 2, 0, 0, "8:0", 6)) << "the leader first";

  // 101 teams: the range error reaches the user as a message; the grid
  // keeps the season shown before, and the window goes on working.
  ChooseSeason(1);
  const std::vector<std::string> before = TableRows();
  ChooseSeason(5);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Range check error.");
  EXPECT_EQ(TableRows(), before);
  EXPECT_FALSE(fotbalvysledky->ABSpomocnyq->ControlsDisabled()) << "the question's controls were enabled again";
  Messages.clear();
  ChooseSeason(3);
  EXPECT_EQ(TableRows().size(), 1u);
  EXPECT_TRUE(Messages.empty());
}

// The questions put to the engine: a count, the teams, one per team for
// its results, each text as it stands.
TEST_F(LeagueTable, AsksOneQuestionPerTeamAndTwoMore) {
  const TResults league = EdgeCaseLeague();
  Start(&league);
  std::vector<std::string> asked;
  TABSQuery* helper = fotbalvysledky->ABSpomocnyq;
  helper->BeforeOpen = [&](TDataSet*) { asked.push_back(helper->SQL()->Text()); };
  ChooseSeason(1);
  const std::vector<std::string> expected = {
      "select count(idrocnik)as tm from rocnik_tymy where idrocnik=1\r\n",
      "select jmeno,tymy.idtymy from rocnik_tymy inner join tymy on rocnik_tymy.idtymy=tymy.idtymy where idrocnik=1\r\n",
      "select idvysledek,domaci,hoste,skoredom,skorehos from vysledek where (skoredom is not null) and "
      "vysledek.idrocnik=1 and (domaci=1 or hoste=1) order by vysledek.idvysledek\r\n",
      "select idvysledek,domaci,hoste,skoredom,skorehos from vysledek where (skoredom is not null) and "
      "vysledek.idrocnik=1 and (domaci=2 or hoste=2) order by vysledek.idvysledek\r\n"};
  EXPECT_EQ(asked, expected);
  EXPECT_TRUE(helper->RequestLive);
  helper->BeforeOpen = {};

  // A box without a key (nothing chosen yet) closed without a choice asks
  // nothing and says nothing.
  asked.clear();
  TDBLookupComboBox* box = Form1->DBLookupComboBox4;
  box->SetKeyValue(Null());
  ui::Click(box, box->GetWidth() - 8, box->GetHeight() / 2);
  ASSERT_TRUE(box->GetListVisible());
  ui::PressKey(VK_ESCAPE);
  EXPECT_FALSE(box->GetListVisible());
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(Messages.empty());
}

// ------------------------------------------- the generated file vs SQLite

class TSqlite {
 public:
  TSqlite() { sqlite3_open(":memory:", &FDb); }
  ~TSqlite() { sqlite3_close(FDb); }
  void Exec(const std::string& Sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }
  // Rows of Sql with its columns joined by "|".
  std::vector<std::string> Rows(const std::string& Sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(FDb);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c)
        row += (c ? "|" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }
  sqlite3* Handle() const { return FDb; }

 private:
  sqlite3* FDb = nullptr;
};

std::string Quoted(const std::string& Text) {
  std::string q = "'";
  for (char c : Text) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string OrNull(const std::optional<SmallInt>& V) { return V ? std::to_string(*V) : "NULL"; }

TEST_F(LeagueTable, EverySeasonOfTheGeneratedFileAgreesWithSqlite) {
  const TResults& F = SampleRows().Football;
  TSqlite lite;
  lite.Exec("CREATE TABLE tymy (idtymy INTEGER, jmeno TEXT); CREATE TABLE rocnik_tymy (idrocnik INTEGER, idtymy INTEGER);"
            "CREATE TABLE vysledek (idrocnik INTEGER, domaci INTEGER, hoste INTEGER, skoredom INTEGER, skorehos INTEGER);"
            "BEGIN");
  for (const TTeam& t : F.Teams) lite.Exec("INSERT INTO tymy VALUES (" + std::to_string(t.Id) + "," + Quoted(t.Name) + ")");
  for (const TSeason& s : F.Seasons)
    for (Integer t : s.Teams)
      lite.Exec("INSERT INTO rocnik_tymy VALUES (" + std::to_string(s.Id) + "," + std::to_string(t) + ")");
  for (const TMatch& m : F.Matches)
    lite.Exec("INSERT INTO vysledek VALUES (" + std::to_string(m.Season) + "," + std::to_string(m.Home) + "," +
              std::to_string(m.Away) + "," + OrNull(m.HomeGoals) + "," + OrNull(m.AwayGoals) + ")");
  lite.Exec("COMMIT");

  Start();
  for (const TSeason& s : F.Seasons) {
    SCOPED_TRACE(s.Id);
    const std::string id = std::to_string(s.Id);
    // Each finished match once from each side; a team's row without one.
    std::vector<std::string> expected = lite.Rows(
        "WITH played AS (SELECT * FROM vysledek WHERE idrocnik=" + id +
        " AND skoredom IS NOT NULL AND skorehos IS NOT NULL), "
        "sides(team, gf, ga) AS (SELECT domaci, skoredom, skorehos FROM played "
        "UNION ALL SELECT hoste, skorehos, skoredom FROM played) "
        "SELECT t.jmeno, count(s.team), total(s.gf > s.ga), total(s.gf = s.ga), total(s.gf < s.ga), "
        "CAST(total(s.gf) AS INTEGER) || ':' || CAST(total(s.ga) AS INTEGER), "
        "CAST(3 * total(s.gf > s.ga) + total(s.gf = s.ga) AS INTEGER) "
        "FROM rocnik_tymy r JOIN tymy t ON t.idtymy = r.idtymy LEFT JOIN sides s ON s.team = r.idtymy "
        "WHERE r.idrocnik=" + id + " GROUP BY r.idtymy");
    for (std::string& row : expected) {
      // total() prints reals: "12.0" -> "12".
      std::string clean;
      for (size_t i = 0; i < row.size(); ++i)
        if (!(row.compare(i, 2, ".0") == 0 && (i + 2 == row.size() || row[i + 2] == '|'))) clean += row[i];
        else ++i;
      row = clean;
    }
    ChooseSeason(s.Id);
    ExpectTable(TableRows(), expected);
  }
  EXPECT_TRUE(Messages.empty());
}

}  // namespace
