// The data modules and the article tables of the main window over the
// generated sample files: every database connected, every table and query
// open with the rows of the files, the results queries' texts as the grids
// show them, and the match-information window following the football
// results. Expectations come from the plain sample rows, not the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/app_test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/synthetic_input.h"

using namespace app_test;
using namespace sample_data;

namespace {

// Start-up has run over the sample files before each test body, but the main window is not shown;
// a test that needs it on screen calls Show itself.
class DataModules : public TAppFixture {
 protected:
  void SetUp() override {
    TAppFixture::SetUp();
    // The base SetUp must come first, since it makes the scratch folder the working folder. The
    // files must be in place before StartApplication, because the databases are expected to be
    // connected once it returns.
    CopySampleFiles();
    app::StartApplication();
  }
};

// No leading zeros, to match the text the date fields give: day 5, month 3, year 2005 becomes
// "5.3.2005".
std::string Day(TDay D) { return std::to_string(D.Day) + "." + std::to_string(D.Month) + "." + std::to_string(D.Year); }

// A dataset's rows as "field|field|..." (UTF-8), in its order.
std::vector<std::string> Rows(TDataSet* D, const std::vector<const char*>& Fields) {
  std::vector<std::string> rows;
  // Controls are off so that the walk does not drag bound grids through every row. Afterwards the
  // dataset stands on its first record, not where the caller had it.
  D->DisableControls();
  for (D->First(); !D->Eof(); D->Next()) {
    std::string row;
    for (const char* f : Fields) row += (row.empty() ? "" : "|") + AnsiToUtf8(D->FieldByName(f)->GetAsString());
    rows.push_back(row);
  }
  D->First();
  D->EnableControls();
  return rows;
}

// Takes a copy, so the caller's rows keep their order. Sorting both sides compares contents where
// the order does not matter, while a missing or doubled row still shows.
std::vector<std::string> Sorted(std::vector<std::string> V) {
  std::sort(V.begin(), V.end());
  return V;
}

TEST_F(DataModules, EveryTableAndQueryIsOpenWithTheRowsOfTheFiles) {
  const TSampleData& d = SampleRows();
  for (TABSDatabase* db : {fotbalvysledky->ABSDatabasefotbal, DM_hokej->ABSD_hokejvys, dm_nba->ABSDb_basket,
                           Form1->ABSDatabase1})
    EXPECT_TRUE(db->GetConnected()) << db->GetName();
  // The expected counts come from the plain sample rows. The in-memory league table is open but
  // has 0 rows, because only choosing a season fills it.
  struct Case {
    TDataSet* DataSet;
    size_t Rows;
  } cases[] = {
      {fotbalvysledky->ABSQf_vysledek, d.Football.Matches.size()},
      {fotbalvysledky->ABSTableliga, d.Football.Leagues.size()},
      {fotbalvysledky->ABSTablerocnik, d.Football.Seasons.size()},
      {fotbalvysledky->ABSQuerylistrocnik, d.Football.Seasons.size()},
      {fotbalvysledky->zrkMemTable1, 0},
      {DM_hokej->ABSQ_vysledky, d.Hockey.Matches.size()},
      {DM_hokej->ABSQhokejrocnik, d.Hockey.Seasons.size()},
      {dm_nba->ABSQ_vysledek, d.Nba.Games.size()},
      {Form1->ABSTable1, d.Articles.Articles.size()},
      {Form1->ABSTable2, d.Articles.Categories.size()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.DataSet->GetActive()) << c.DataSet->GetName();
    EXPECT_EQ(static_cast<size_t>(c.DataSet->RecordCount()), c.Rows) << c.DataSet->GetName();
  }
  // The definitions the resources store for the article and league tables
  // are what the files hold.
  struct Defs {
    // Fields is the definitions joined by "|", each as name, type, size and an optional
    // "required"; Index is name, fields and an optional "unique".
    TABSTable* Table;
    std::string Fields, Index;
  } stored[] = {
      {Form1->ABSTable1,
       "idclanek AutoInc 0|titulek String 100|perex Memo 0|clanek FmtMemo 0|autor String 50|datum Date 0|"
       "zdroj String 50|idfrub SmallInt 0 required",
       "IndexName idclanek unique"},
      {fotbalvysledky->ABSTableliga, "idliga AutoInc 0|jmenoliga String 50", "idligaidx idliga unique"},
  };
  for (const Defs& t : stored) {
    EXPECT_TRUE(t.Table->StoreDefs);
    std::string fields;
    for (Integer i = 0; i < t.Table->GetFieldDefs()->GetCount(); ++i) {
      TFieldDef* f = static_cast<TFieldDef*>(t.Table->GetFieldDefs()->GetItem(i));
      // The field idfrub, of type SmallInt, size 0 and required, gives "idfrub SmallInt 0
      // required"; a bar precedes each definition but the first.
      fields += (i ? "|" : "") + f->GetName() + " " + db::FieldTypeName(f->GetDataType()) + " " +
                std::to_string(f->GetSize()) + (f->GetRequired() ? " required" : "");
    }
    EXPECT_EQ(fields, t.Fields) << t.Table->GetName();
    // Brings the index definitions up to date before they are read below.
    t.Table->UpdateIndexDefs();
    bool found = false;
    for (Integer i = 0; i < t.Table->GetIndexDefs()->GetCount(); ++i) {
      TIndexDef* x = static_cast<TIndexDef*>(t.Table->GetIndexDefs()->GetItem(i));
      // The index is searched for among all those the table has, so its position does not matter
      // and further indexes do no harm.
      if (x->GetName() + " " + x->Fields + ((x->Options & ixUnique) ? " unique" : "") == t.Index) found = true;
    }
    EXPECT_TRUE(found) << t.Table->GetName() << " has " << t.Index;
  }
  // Left out of the cases above because it must be closed after start-up. Its stored text is the
  // count question that ReadLeagueTable asks first, here for season 1, so the first sample season
  // must have the id 1. It is closed again after the check.
  TABSQuery* helper = fotbalvysledky->ABSpomocnyq;
  EXPECT_FALSE(helper->GetActive()) << "the league table's query opens when used";
  EXPECT_EQ(helper->SQL()->Text(), "select count(idrocnik)as tm from rocnik_tymy where idrocnik=1\r\n");
  helper->Open();
  EXPECT_EQ(helper->FieldByName("tm")->GetAsInteger(), static_cast<Integer>(d.Football.Seasons[0].Teams.size()));
  helper->Close();
  // Filtering is on for these six although the counts above expect all the rows of the files. The
  // casts give the braced list a single element type, without which the loop would not compile.
  for (TDataSet* filtered : {static_cast<TDataSet*>(fotbalvysledky->ABSQf_vysledek),
                             static_cast<TDataSet*>(DM_hokej->ABSQ_vysledky), static_cast<TDataSet*>(dm_nba->ABSQ_vysledek),
                             static_cast<TDataSet*>(Form1->ABSTable1), static_cast<TDataSet*>(fotbalvysledky->ABSTablerocnik),
                             static_cast<TDataSet*>(DM_hokej->ABSQhokejrocnik)})
    EXPECT_TRUE(filtered->GetFiltered()) << filtered->GetName();
}

TEST_F(DataModules, SeasonListsNameTheLeagueAndTheSeason) {
  std::vector<std::string> expected;
  for (const TResults* r : {&SampleRows().Football, &SampleRows().Hockey}) {
    expected.clear();
    for (const TSeason& s : r->Seasons)
      expected.push_back(std::to_string(s.Id) + "|" + r->League(s.League).Name + " " + s.Name);
    // Comparing addresses tells the two sports apart, which works because SampleRows returns the
    // same static object on each call.
    TDataSet* list = r == &SampleRows().Football ? static_cast<TDataSet*>(fotbalvysledky->ABSQuerylistrocnik)
                                                 : static_cast<TDataSet*>(DM_hokej->ABSQhokejrocnik);
    // The column "fo" is the league's name, a space and the season's name. Both sides are sorted,
    // so the order of the list is not checked.
    EXPECT_EQ(Sorted(Rows(list, {"idrocnik", "fo"})), Sorted(expected));
  }
}

// The football query's rows: names, "2 : 1", "(1 : 0)", round, date,
// crowd, season, report; ordered by round and date, both descending.
TEST_F(DataModules, TheResultsQueriesShowScoresAsText) {
  const TSampleData& d = SampleRows();
  const TResults& F = d.Football;
  TABSQuery* q = fotbalvysledky->ABSQf_vysledek;
  std::vector<std::string> expected;
  for (const TMatch& m : F.Matches) {
    std::string row = F.Team(m.Home).Name + "|" + F.Team(m.Away).Name;
    // A match not played adds neither score nor half-time text, so its row is two columns shorter;
    // the loop over the query below leaves them out in the same way.
    if (m.Played())
      row += "|" + std::to_string(*m.HomeGoals) + " : " + std::to_string(*m.AwayGoals) + "|(" +
             std::to_string(m.Parts[0].first) + " : " + std::to_string(m.Parts[0].second) + ")";
    // A match without a crowd figure gives an empty text between the bars, as the field itself is
    // expected to.
    row += "|" + std::to_string(m.Round) + "|" + Day(m.Date) + "|" + (m.Attendance ? std::to_string(*m.Attendance) : "") +
           "|" + std::to_string(m.Season) + "|" + m.Report;
    expected.push_back(row);
  }
  std::vector<std::string> got;
  std::vector<std::pair<int, double>> order;
  // Walked here rather than through Rows, because the score columns depend on the row and the sort
  // keys are collected as well.
  q->DisableControls();
  for (q->First(); !q->Eof(); q->Next()) {
    std::string row = AnsiToUtf8(q->FieldByName("dom")->GetAsString()) + "|" + AnsiToUtf8(q->FieldByName("hos")->GetAsString());
    // The home score decides whether the match was played; for one that was not, the contents of
    // FT and HT are not checked.
    if (!q->FieldByName("skoredom")->GetIsNull())
      row += "|" + q->FieldByName("FT")->GetAsString() + "|" + q->FieldByName("HT")->GetAsString();
    for (const char* f : {"kolo", "datum", "divaku", "idrocnik", "infozapas"})
      row += "|" + AnsiToUtf8(q->FieldByName(f)->GetAsString());
    got.push_back(row);
    order.emplace_back(q->FieldByName("kolo")->GetAsInteger(), q->FieldByName("datum")->GetAsDateTime());
  }
  q->EnableControls();
  EXPECT_EQ(Sorted(got), Sorted(expected));
  // Descending order read from the end is ascending, hence the reverse iterators. Pairs compare by
  // round first and by date within a round, and equal pairs are accepted.
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "order by kolo desc, datum desc";

  // Hockey: "(1:0, 0:2, 1:1)".
  const TResults& H = d.Hockey;
  expected.clear();
  for (const TMatch& m : H.Matches) {
    std::string periods = "(";
    // Three periods are read and both scores dereferenced without asking Played, so each hockey
    // match in the sample rows must be finished.
    for (size_t p = 0; p < 3; ++p)
      periods += (p ? ", " : "") + std::to_string(m.Parts[p].first) + ":" + std::to_string(m.Parts[p].second);
    expected.push_back(H.Team(m.Home).Name + "|" + H.Team(m.Away).Name + "|" + std::to_string(*m.HomeGoals) + " : " +
                       std::to_string(*m.AwayGoals) + "|" + periods + ")|" + std::to_string(m.Round) + "|" +
                       std::to_string(m.Season));
  }
  // The field name is in the Windows-1250 code page, where F8 is "ř". The literal is split because
  // the "e" that follows would otherwise be read as another digit of the hex escape.
  EXPECT_EQ(Sorted(Rows(DM_hokej->ABSQ_vysledky, {"dom", "hos", "FT", "T\xf8" "etiny", "kolo", "idrocnik"})),
            Sorted(expected));

  // NBA.
  expected.clear();
  // Teams are found by position, so their ids must run from 1 without gaps: id 1 is element 0.
  // Categories are looked up the same way in the article test.
  for (const TNbaGame& g : d.Nba.Games)
    expected.push_back(d.Nba.Teams[static_cast<size_t>(g.Home - 1)].Name + "|" +
                       d.Nba.Teams[static_cast<size_t>(g.Away - 1)].Name + "|" + std::to_string(g.HomePoints) +
                       " : " + std::to_string(g.AwayPoints) + "|" + Day(g.Date) + "|" + g.Report);
  EXPECT_EQ(Sorted(Rows(dm_nba->ABSQ_vysledek, {"dom", "hos", "FT", "datum", "infozapas"})), Sorted(expected));
}

// The category of each article through the lookup field "Rubrika".
TEST_F(DataModules, EachArticleShowsItsCategoryName) {
  const TArticles& A = SampleRows().Articles;
  std::vector<std::string> expected;
  for (const TArticle& a : A.Articles)
    expected.push_back(a.Title + "|" + A.Categories[static_cast<size_t>(a.Category - 1)].Name);
  // Neither side is sorted, so this also checks that the articles come in the order of the sample
  // rows.
  EXPECT_EQ(Rows(Form1->ABSTable1, {"titulek", "Rubrika"}), expected);
  EXPECT_FALSE(Form1->ABSTable1->FieldByName("idfrub")->GetVisible());
  EXPECT_TRUE(Form1->ABSTable1->FieldByName("clanek")->GetAsString().rfind("{\\rtf", 0) == 0 ||
              Form1->ABSTable1->FieldByName("clanek")->GetAsString().size() > 0);
}

TEST_F(DataModules, TheMatchWindowFollowsTheFootballResultsGrid) {
  TABSQuery* q = fotbalvysledky->ABSQf_vysledek;
  Form1->Show();
  Form1->JvPageControl1->SetActivePage(Form1->TabSheet3);
  Form3->SetVisible(true);
  Application->ProcessMessages();
  int reports = 0;
  // At most 40 rows are compared, fewer if the cursor runs off the end. The first pass checks the
  // row current when the window appears, before a key is pressed.
  for (int step = 0; step < 40 && !q->Eof(); ++step) {
    EXPECT_EQ(Form3->TntDBRichEdit1->GetText(), q->FieldByName("infozapas")->GetAsString()) << "row " << step;
    // Counts the rows that have a report, so that the check after the loop fails if only empty
    // texts were compared.
    reports += !q->FieldByName("infozapas")->GetIsNull();
    // A user moves the grid's current row with the arrow key.
    Form1->JvDBGrid1->SetFocus();
    ui::InputKey(VK_DOWN, true);
    ui::InputKey(VK_DOWN, false);
    // Lets the key and the updates that follow from it be handled before the next pass compares
    // the window with the new row.
    Application->ProcessMessages();
  }
  EXPECT_GT(reports, 0);
  EXPECT_GT(q->RecNo(), 1) << "the keys moved the row";
  while (q->FieldByName("infozapas")->GetIsNull()) q->Next();
  // The loop above has moved to a row with a report; the window takes it up before the picture is
  // saved.
  Application->ProcessMessages();
  std::filesystem::create_directories(VELTO_SCREENSHOT_DIR);
  EXPECT_TRUE(ui::SaveWindowToPng(Form3->GetHandle(), std::string(VELTO_SCREENSHOT_DIR) + "/match_info_headless.png"));
  Form3->Button1->Click();
  EXPECT_FALSE(Form3->GetVisible()) << "\"Zavřít okno\" hides the window";
}

// The program only reads its databases: after start-up has opened every
// table and query and the program has closed them, each file is as it was.
TEST_F(DataModules, ReadingLeavesTheFilesAsTheyWere) {
  // The program must have closed its files before they are compared. TearDown calls this again,
  // which does nothing twice, since the pointers are null by then and deleting null has no effect.
  FreeEverything();
  for (const char* f : kDatabaseFiles) {
    std::ifstream a(fs::path(VELTO_SAMPLE_DIR) / f, std::ios::binary), b(PathOf(f), std::ios::binary);
    // The parentheses around the first iterator keep these lines from being parsed as function
    // declarations.
    const std::string before((std::istreambuf_iterator<char>(a)), {}), after((std::istreambuf_iterator<char>(b)), {});
    // Compared as a plain condition, so that a failure prints the two sizes and not the binary
    // contents.
    EXPECT_TRUE(before == after) << f << " changed (" << before.size() << " -> " << after.size() << " bytes)";
  }
}

}  // namespace
