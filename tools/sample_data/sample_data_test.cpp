// The sample data: the rows make sense as football, hockey and basketball
// results and articles (checked on the plain rows), and the files written
// through the engine hold exactly those rows, pass the independent file
// checker, and come out byte for byte the same on every run.

#include "tools/sample_data/sample_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "engine/components/abs_database.h"
#include "engine/components/abs_table.h"
#include "engine/storage/disk/disk_test_support.h"
#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "tools/sample_data/rtf_text.h"

namespace sample_data {
namespace {

// Builds the rows on the first call and returns the same const object from then on. The row tests
// and the file tests therefore compare against one set of data, and no test can change it for
// another.
const TSampleData& Data() {
  static const TSampleData d = BuildSampleData();
  return d;
}

// The name alone marks the season; in the football test it is the one season that may, and must,
// have rounds still to play.
bool IsCurrentSeason(const TSeason& S) { return S.Name == "2004/2005"; }

// ------------------------------------------------------------ the rows

TEST(SampleRows, FootballSeasonsAreDoubleRoundRobinsWithConsistentScores) {
  const TResults& F = Data().Football;
  ASSERT_EQ(F.Leagues.size(), 4u);
  EXPECT_EQ(F.League(1).Name, "Gambrinus liga");
  int emptySeasons = 0;
  for (const TSeason& s : F.Seasons) {
    SCOPED_TRACE(F.League(s.League).Name + " " + s.Name);
    if (s.Teams.empty()) {
      // A season without teams is only counted, because the size bounds below would fail for it.
      ++emptySeasons;
      continue;
    }
    const int n = static_cast<int>(s.Teams.size());
    EXPECT_GE(n, 16);
    EXPECT_LE(n, 18);
    const std::set<Integer> teams(s.Teams.begin(), s.Teams.end());
    EXPECT_EQ(teams.size(), s.Teams.size()) << "a team listed twice";
    // The pairs are ordered: home 3 against away 7 and the return match 7 against 3 are two
    // entries, so only a second match at the same ground counts as a repeat.
    std::set<std::pair<Integer, Integer>> pairs;
    std::map<int, std::set<Integer>> byRound;
    std::map<int, TDay> firstDay, lastDay;
    // 1000 stands for "no unplayed match" and lies above any real round: 18 teams play 34 rounds.
    // Both values only move when a match of the matching kind is met.
    int unplayedFrom = 1000, lastPlayed = 0;
    for (const TMatch& m : F.Matches) {
      if (m.Season != s.Id) continue;
      EXPECT_TRUE(teams.count(m.Home) && teams.count(m.Away)) << "match " << m.Id << " between teams of the season";
      EXPECT_TRUE(pairs.insert({m.Home, m.Away}).second) << "match " << m.Id << " repeats a fixture";
      // Home and away go into one set for the round, so this also fails for a match of a team
      // against itself.
      EXPECT_TRUE(byRound[m.Round].insert(m.Home).second && byRound[m.Round].insert(m.Away).second)
          << "a team plays twice in round " << m.Round;
      // The count test has to come first. Indexing a missing round would create the day 0/0/0,
      // which is earlier than every real date and would never be replaced as the minimum.
      if (!firstDay.count(m.Round) || m.Date < firstDay[m.Round]) firstDay[m.Round] = m.Date;
      if (!lastDay.count(m.Round) || lastDay[m.Round] < m.Date) lastDay[m.Round] = m.Date;
      // Played() looks at the home score only, so the away score and the attendance are checked to
      // be present or missing along with it.
      EXPECT_EQ(m.Played(), m.AwayGoals.has_value());
      EXPECT_EQ(m.Played(), m.Attendance.has_value());
      if (m.Played()) {
        lastPlayed = std::max<int>(lastPlayed, m.Round);
        // An assertion that ends the test, because the next lines read Parts[0].
        ASSERT_EQ(m.Parts.size(), 1u);
        EXPECT_LE(m.Parts[0].first, *m.HomeGoals) << "half-time score above the final one, match " << m.Id;
        EXPECT_LE(m.Parts[0].second, *m.AwayGoals) << "match " << m.Id;
        EXPECT_GT(*m.Attendance, 0);
      } else {
        unplayedFrom = std::min<int>(unplayedFrom, m.Round);
        EXPECT_TRUE(m.Parts.empty() && m.Report.empty());
      }
    }
    // For 16 teams this is 240 matches in 30 rounds. As no team may appear twice in a round, that
    // leaves exactly 8 matches a round, with every team playing in each.
    EXPECT_EQ(pairs.size(), static_cast<size_t>(n * (n - 1))) << "every pair meets twice, once at each ground";
    EXPECT_EQ(byRound.size(), static_cast<size_t>(2 * (n - 1)));
    for (auto& [round, day] : firstDay)
      if (lastDay.count(round - 1)) {
        // A round may spread over several days, but its first day must come strictly after the
        // last day of the round before. Round 1 has no predecessor and is skipped by the count
        // test.
        EXPECT_LT(lastDay[round - 1], day) << "round " << round << " follows the one before";
      }
    if (IsCurrentSeason(s)) {
      // Strictly less, so no round may be half played: if round 20 is the last with a score, the
      // first one without must be 21 or later.
      EXPECT_LT(lastPlayed, unplayedFrom) << "only the last rounds wait to be played";
      EXPECT_LT(unplayedFrom, 1000) << "the current season has rounds still to play";
    } else {
      // The start value is untouched, so every match of this season has been played.
      EXPECT_EQ(unplayedFrom, 1000);
    }
  }
  EXPECT_EQ(emptySeasons, 1) << "one season is announced without its teams";
  const TSeason& second = F.Seasons.at(1);
  EXPECT_EQ(second.Id, 2);
  EXPECT_EQ(second.League, 1) << "the season the program opens on is one of the first league";
  size_t reports = 0, played = 0, draws = 0, goalless = 0;
  for (const TMatch& m : F.Matches) {
    if (!m.Played()) continue;
    ++played;
    // Each comparison adds 0 or 1, so these lines count matches; a 0:0 match counts both as a draw
    // and as goalless.
    reports += !m.Report.empty();
    draws += *m.HomeGoals == *m.AwayGoals;
    goalless += *m.HomeGoals + *m.AwayGoals == 0;
  }
  EXPECT_GT(reports, played / 2) << "most matches have a report";
  // A played season's last round has long, formatted reports: a heading,
  // several paragraphs, the labels in bold.
  size_t longReports = 0;
  for (const TMatch& m : F.Matches) {
    if (!m.Played() || !m.Report.starts_with("{\\rtf")) continue;
    ++longReports;
    SCOPED_TRACE(m.Id);
    // The projection turns the rounds of other seasons into 0, so the maximum over all matches is
    // the last round of this match's own season. The list holds at least m itself, so the result
    // can be dereferenced.
    EXPECT_EQ(m.Round, std::ranges::max_element(F.Matches, {}, [&](const TMatch& o) {
                         return o.Season == m.Season ? o.Round : SmallInt(0);
                       })->Round);
    size_t paragraphs = 0;
    // The line end is part of the search text, so that "\pard", which begins with the same
    // letters, is not counted as a paragraph end.
    for (size_t at = m.Report.find("\\par\r\n"); at != std::string::npos; at = m.Report.find("\\par\r\n", at + 1))
      ++paragraphs;
    EXPECT_GE(paragraphs, 8u);
    EXPECT_GE(m.Report.size(), 1500u);
    EXPECT_NE(m.Report.find("\\b Branky:\\b0"), std::string::npos);
    EXPECT_NE(m.Report.find("\\cf2\\b\\fs28 "), std::string::npos) << "a coloured heading";
  }
  EXPECT_GE(longReports, 20u);
  EXPECT_GT(draws, played / 8);
  EXPECT_GT(goalless, 0u);
}

TEST(SampleRows, HockeyPeriodsAddUpAndNbaGamesHaveAWinner) {
  const TResults& H = Data().Hockey;
  ASSERT_FALSE(H.Seasons.empty());
  EXPECT_EQ(H.Seasons[0].Id, 1) << "the season the program opens on";
  size_t seasonOne = 0;
  for (const TMatch& m : H.Matches) {
    ASSERT_TRUE(m.Played());
    ASSERT_EQ(m.Parts.size(), 3u);
    // Periods of 2:1, 0:0 and 1:2 must give a final score of 3:3. A draw is accepted here, unlike
    // in the NBA games below.
    int home = 0, away = 0;
    for (auto [h, a] : m.Parts) home += h, away += a;
    EXPECT_EQ(home, *m.HomeGoals) << "match " << m.Id;
    EXPECT_EQ(away, *m.AwayGoals) << "match " << m.Id;
    EXPECT_NE(m.Home, m.Away);
    seasonOne += m.Season == 1;
  }
  EXPECT_GT(seasonOne, 0u);

  const TNba& N = Data().Nba;
  EXPECT_EQ(N.Teams.size(), 30u);
  EXPECT_GT(N.Games.size(), 800u);
  for (const TNbaGame& g : N.Games) {
    EXPECT_NE(g.HomePoints, g.AwayPoints);
    EXPECT_NE(g.Home, g.Away);
    EXPECT_GE(std::min(g.HomePoints, g.AwayPoints), 60);
  }
}

TEST(SampleRows, ArticlesHaveCategoriesAuthorsAndSomeFormattedText) {
  const TArticles& A = Data().Articles;
  EXPECT_GE(A.Articles.size(), 30u);
  size_t formatted = 0;
  std::set<SmallInt> categories;
  for (const TArticle& a : A.Articles) {
    SCOPED_TRACE(a.Title);
    EXPECT_GE(a.Category, 1);
    // Categories are numbered from 1, so their count is also the highest valid key. With both
    // bounds kept, the set size compared after the loop shows that each category is used.
    EXPECT_LE(a.Category, static_cast<SmallInt>(A.Categories.size()));
    categories.insert(a.Category);
    // The limits are counted in code page bytes, not in UTF-8, where a letter such as "ů" takes
    // two bytes instead of one.
    EXPECT_LE(ToCp1250(a.Title).size(), 100u);
    EXPECT_LE(ToCp1250(a.Author).size(), 50u);
    EXPECT_LE(ToCp1250(a.Source).size(), 50u);
    EXPECT_FALSE(a.Perex.empty() || a.Text.empty());
    if (a.Text.starts_with("{\\rtf")) {
      ++formatted;
      EXPECT_EQ(a.Text.find_first_of("\x80\xff"), std::string::npos) << "RTF escapes every non-ASCII byte";
    }
  }
  EXPECT_EQ(categories.size(), A.Categories.size()) << "every category has articles";
  EXPECT_GE(formatted, 5u);
  // Articles are stored from oldest to newest; several may share a day.
  for (size_t i = 1; i < A.Articles.size(); ++i) EXPECT_LE(A.Articles[i - 1].Date, A.Articles[i].Date);
}

TEST(SampleRows, MarkupBecomesRtfInTheCodePage) {
  // Each accented letter becomes one byte: the 13 characters give 13 bytes, against 19 in UTF-8.
  EXPECT_EQ(ToCp1250("Žluťoučký kůň"), "\x8elu\x9Dou\xe8k\xfd k\xf9\xf2");
  EXPECT_THROW(ToCp1250("→"), std::invalid_argument) << "never a silent '?'";
  const std::string rtf = MarkupToRtf("# Nadpis\n\nText **tučně** a _kurzívou_ {x}\n- položka");
  EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1250"));
  EXPECT_NE(rtf.find("\\b\\fs28 Nadpis\\b0"), std::string::npos);
  // Two spaces follow "\b0" because RTF takes the first as the end of the control word; only the
  // second is text. Braces from the source are escaped so that they do not open a group.
  EXPECT_NE(rtf.find("Text \\b tu\\'e8n\\'ec\\b0  a \\i kurz\\'edvou\\i0  \\{x\\}\\par"), std::string::npos);
  EXPECT_NE(rtf.find("\\'95\\tab polo\\'9eka\\par"), std::string::npos);
}

TEST(SampleRows, TheSeedDecides) {
  const TSampleData other = BuildSampleData(DefaultSeed + 1);
  // Built afresh, so the comparison with Data() sets two separate runs of the same seed side by
  // side.
  const TSampleData same = BuildSampleData(DefaultSeed);
  auto scores = [](const TSampleData& d) {
    std::string s;
    // Scores are joined in match order, so 1:0 followed by 2:2 reads "1022"; unplayed matches add
    // nothing.
    for (const TMatch& m : d.Football.Matches)
      if (m.Played()) s += std::to_string(*m.HomeGoals) + std::to_string(*m.AwayGoals);
    return s;
  };
  EXPECT_EQ(scores(same), scores(Data()));
  EXPECT_NE(scores(other), scores(Data()));
}

// ------------------------------------------------------------ the files

std::vector<uint8_t> Bytes(const std::string& Path) {
  // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
  // vector, which is why the caller checks the size before trusting that two files are equal.
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const char* const kFiles[] = {ArticlesFile, FootballFile, HockeyFile, NbaFile};

// The files are written once for the whole suite, into two folders, and the tests only read them.
// The folders are held by pointer so that they are created in the suite's set-up and deleted in
// its tear-down.
class SampleFiles : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    First = new os_test::TScratchDir;
    Second = new os_test::TScratchDir;
    WriteSampleDatabases(Data(), First->Path);
    // Both runs get the same rows, so a difference between the folders can only come from the
    // writing.
    WriteSampleDatabases(Data(), Second->Path);
  }
  static void TearDownTestSuite() {
    delete First;
    delete Second;
  }

 protected:
  static inline os_test::TScratchDir* First = nullptr;
  static inline os_test::TScratchDir* Second = nullptr;
};

TEST_F(SampleFiles, ARunWritesTheSameBytesAgainAndLeavesNothingElse) {
  for (const char* f : kFiles) {
    const std::vector<uint8_t> a = Bytes(*First / f), b = Bytes(*Second / f);
    EXPECT_GT(a.size(), 0u) << f;
    EXPECT_TRUE(a == b) << f << " differs between two runs";
  }
  std::set<std::string> names;
  // The whole folder is compared with the four names, so a temporary file left behind by the
  // writer fails the test as well.
  for (const auto& e : std::filesystem::directory_iterator(First->Path)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{kFiles[0], kFiles[1], kFiles[2], kFiles[3]}));
}

TEST_F(SampleFiles, PassTheFileChecker) {
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(*Second / f));
  }
}

// Every row of a table as "value|value|...", in stored order, read through
// the dataset; text in UTF-8.
std::vector<std::string> StoredRows(const std::string& File, const char* Table) {
  static int counter = 0;
  // The name is the only link set here between table and database, so each call takes a new one:
  // sample_check_1, sample_check_2 and so on. The database is opened before the table, and the
  // table, declared later, is destroyed first.
  const std::string name = "sample_check_" + std::to_string(++counter);
  TABSDatabase db(nullptr);
  db.SetDatabaseName(name);
  db.SetDatabaseFileName(File);
  db.Open();
  TABSTable t(nullptr);
  t.SetDatabaseName(name);
  t.SetTableName(Table);
  t.Open();
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (Integer i = 0; i < t.FieldCount(); ++i) {
      TField* f = t.Fields()->GetField(i);
      // A null field reads "-", the same mark that Opt and Text give for a missing value on the
      // expected side.
      row += (i ? "|" : "") + (f->GetIsNull() ? std::string("-") : AnsiToUtf8(f->GetAsString()));
    }
    rows.push_back(row);
  }
  return rows;
}

// No leading zeros, to match the text of a stored date field: 19 February 2005 is "19.2.2005".
std::string Day(TDay D) { return std::to_string(D.Day) + "." + std::to_string(D.Month) + "." + std::to_string(D.Year); }
template <class T>
std::string Opt(const std::optional<T>& V) {
  return V ? std::to_string(*V) : "-";
}
// An empty text in the rows stands for null in the file, so it is expected as "-".
std::string Text(const std::string& S) { return S.empty() ? "-" : S; }

TEST_F(SampleFiles, HoldExactlyTheRows) {
  const TSampleData& d = Data();
  // Compares row by row in stored order, so the order of insertion is checked too. The count is
  // asserted first, which keeps stored[i] in range. A failed assertion leaves only this lambda,
  // and the remaining tables are still compared.
  auto expect = [&](const char* File, const char* Table, size_t Count, const std::function<std::string(size_t)>& Row) {
    SCOPED_TRACE(std::string(File) + " " + Table);
    const std::vector<std::string> stored = StoredRows(*Second / File, Table);
    ASSERT_EQ(stored.size(), Count);
    for (size_t i = 0; i < Count; ++i) ASSERT_EQ(stored[i], Row(i)) << "row " << i;
  };
  const TArticles& A = d.Articles;
  expect(ArticlesFile, "rubriky_fotbal", A.Categories.size(),
         [&](size_t i) { return std::to_string(A.Categories[i].Id) + "|" + A.Categories[i].Name; });
  expect(ArticlesFile, "fotbal", A.Articles.size(), [&](size_t i) {
    const TArticle& a = A.Articles[i];
    // The values follow the order of the table's columns, since StoredRows walks the fields by
    // index.
    return std::to_string(a.Id) + "|" + a.Title + "|" + a.Perex + "|" + a.Text + "|" +
           a.Author + "|" + Day(a.Date) + "|" + a.Source + "|" + std::to_string(a.Category);
  });
  // Both files have the same tables; the address of the results decides the file name here and the
  // number of parts below.
  for (const TResults* R : {&d.Football, &d.Hockey}) {
    const char* file = R == &d.Football ? FootballFile : HockeyFile;
    expect(file, "liga", R->Leagues.size(),
           [&](size_t i) { return std::to_string(R->Leagues[i].Id) + "|" + R->Leagues[i].Name; });
    expect(file, "rocnik", R->Seasons.size(), [&](size_t i) {
      const TSeason& s = R->Seasons[i];
      return std::to_string(s.Id) + "|" + std::to_string(s.League) + "|" + s.Name;
    });
    expect(file, "tymy", R->Teams.size(),
           [&](size_t i) { return std::to_string(R->Teams[i].Id) + "|" + R->Teams[i].Name; });
    std::vector<std::string> seasonTeams;
    // Flattens the team lists into rows: season 1 with teams 4 and 7 gives "1|4" and "1|7". A
    // season without teams gives no row.
    for (const TSeason& s : R->Seasons)
      for (Integer t : s.Teams) seasonTeams.push_back(std::to_string(s.Id) + "|" + std::to_string(t));
    expect(file, "rocnik_tymy", seasonTeams.size(), [&](size_t i) { return seasonTeams[i]; });
    expect(file, "vysledek", R->Matches.size(), [&](size_t i) {
      const TMatch& m = R->Matches[i];
      std::string row = std::to_string(m.Id) + "|" + std::to_string(m.Season) + "|" + std::to_string(m.Round) + "|" +
                        std::to_string(m.Home) + "|" + std::to_string(m.Away) + "|" + Opt(m.HomeGoals) + "|" +
                        Opt(m.AwayGoals);
      // The number of part columns depends on the sport, not on the match. An unplayed football
      // match has no parts but still fills its pair with "|-|-", which keeps the date in its
      // column.
      const size_t parts = R == &d.Football ? 1 : 3;
      for (size_t p = 0; p < parts; ++p)
        row += p < m.Parts.size() ? "|" + std::to_string(m.Parts[p].first) + "|" + std::to_string(m.Parts[p].second)
                                  : std::string("|-|-");
      return row + "|" + Day(m.Date) + "|" + Opt(m.Attendance) + "|" + Text(m.Report);
    });
  }
  expect(NbaFile, "tymynba", d.Nba.Teams.size(),
         [&](size_t i) { return std::to_string(d.Nba.Teams[i].Id) + "|" + d.Nba.Teams[i].Name; });
  // These rows begin with the home team and carry no key of their own, so they are matched by
  // position alone.
  expect(NbaFile, "zapasynba", d.Nba.Games.size(), [&](size_t i) {
    const TNbaGame& g = d.Nba.Games[i];
    return std::to_string(g.Home) + "|" + std::to_string(g.Away) + "|" + std::to_string(g.HomePoints) + "|" +
           std::to_string(g.AwayPoints) + "|" + Text(g.Report) + "|" + Day(g.Date) + "|" + std::to_string(g.Season);
  });
}

}  // namespace
}  // namespace sample_data
