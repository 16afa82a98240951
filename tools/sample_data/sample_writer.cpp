// Writes the sample data into database files through the engine's public
// components: tables and indexes by SQL, rows through TABSTable (so that
// memo text and dates take the dataset's road, as the program reads them).

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/random.h"
#include "tools/sample_data/rtf_text.h"
#include "tools/sample_data/sample_data.h"

namespace sample_data {

namespace {

namespace fs = std::filesystem;

// The engine numbers AUTOINC keys itself; the model's ids must be those.
void ExpectKey(TABSTable& T, const char* Field, Integer Id) {
  // Called after Post, when the engine has numbered the row. If the engine gives 5 where the model
  // holds 7, this throws "key idtymy 5 where 7 was meant", since columns such as domaci, filled
  // with model ids, would otherwise point at the wrong row.
  const Integer got = T.FieldByName(Field)->GetAsInteger();
  if (got != Id)
    throw std::logic_error(std::string("key ") + Field + " " + std::to_string(got) + " where " + std::to_string(Id) +
                           " was meant");
}

// One database file being written: made under a temporary name, renamed
// into place when complete.
class TFileWriter {
 public:
  TFileWriter(const std::string& Folder, const char* FileName) : FTarget(fs::path(Folder) / FileName) {
    static int counter = 0;
    // The engine draws random numbers for what it writes (page counters,
    // temporary names): a fixed start makes every run write the same bytes.
    uint64_t seed = 0;
    // A base-31 hash of the name: "ab" gives 97 * 31 + 98 = 3105. The unsigned sum may wrap, which
    // is well defined, and the mask keeps the seed within 0..2147483647.
    for (const char* c = FileName; *c; ++c) seed = seed * 31 + static_cast<unsigned char>(*c);
    SetRandSeed(static_cast<Int64>(seed & 0x7FFFFFFF));
    // The temporary file sits beside its target, so the rename in Finish stays within one file
    // system. A .new file left by an interrupted run is removed first; remove does not fail when
    // there is none.
    FTemp = FTarget;
    FTemp += ".new";
    fs::remove(FTemp);
    // Queries and tables find the open database by this name, so each writer in the process takes
    // a new number.
    FName = "velto_sample_" + std::to_string(++counter);
    FDatabase = std::make_unique<TABSDatabase>(nullptr);
    FDatabase->SetDatabaseName(FName);
    FDatabase->SetDatabaseFileName(FTemp.string());
    FDatabase->SilentMode = true;
    FDatabase->CreateDatabase();
    FDatabase->Open();
  }
  TFileWriter(const TFileWriter&) = delete;
  TFileWriter& operator=(const TFileWriter&) = delete;
  ~TFileWriter() {
    // A database still held here means Finish did not get through, so the half-written file is
    // discarded and the target stays as it was. Closing comes before removal because Windows may
    // refuse to delete an open file. Errors are swallowed, since an exception leaving a destructor
    // ends the program.
    if (FDatabase) {
      try {
        FDatabase->Close();
      } catch (...) {
      }
      FDatabase.reset();
      std::error_code ignored;
      fs::remove(FTemp, ignored);
    }
  }

  void Exec(const std::string& Sql) {
    TABSQuery q(nullptr);
    q.SetDatabaseName(FName);
    q.SQL()->Add(Sql);
    q.ExecSQL();
  }

  // Appends Count rows to Table in one transaction; Fill sets the fields
  // of row I. With KeyField, the AUTOINC key the engine gave row I must be
  // Key(I): the model's ids are the stored keys.
  void Rows(const char* Table, size_t Count, const std::function<void(TABSTable&, size_t I)>& Fill,
            const char* KeyField = nullptr, const std::function<Integer(size_t I)>& Key = {}) {
    // Anything thrown by Fill, Post, the key check or Commit rolls the whole batch back and is
    // passed on; unwinding then reaches the destructor, which removes the file. When KeyField is
    // given, Key must be too, because calling an empty std::function throws.
    TABSTable t(nullptr);
    t.SetDatabaseName(FName);
    t.SetTableName(Table);
    t.Open();
    FDatabase->StartTransaction();
    try {
      for (size_t i = 0; i < Count; ++i) {
        t.Append();
        Fill(t, i);
        t.Post();
        if (KeyField) ExpectKey(t, KeyField, Key(i));
      }
      FDatabase->Commit(true);
    } catch (...) {
      FDatabase->Rollback();
      throw;
    }
    t.Close();
  }

  void Finish() {
    // The database is closed and released before the rename, so that the file is complete and no
    // longer held open. The null pointer also tells the destructor that there is nothing left to
    // discard.
    FDatabase->Close();
    FDatabase.reset();
    fs::rename(FTemp, FTarget);
  }

 private:
  fs::path FTarget, FTemp;
  std::string FName;
  std::unique_ptr<TABSDatabase> FDatabase;
};

void SetText(TABSTable& T, const char* Field, const std::string& Utf8) {
  // Empty text leaves the field untouched instead of storing an empty string.
  if (!Utf8.empty()) T.FieldByName(Field)->SetAsString(ToCp1250(Utf8));
}

void SetInt(TABSTable& T, const char* Field, Integer V) { T.FieldByName(Field)->SetAsInteger(V); }

template <class T>
void SetOptional(TABSTable& Table, const char* Field, const std::optional<T>& V) {
  // Zero and absent stay distinct: a side with 0 goals gets 0 stored, while an empty optional
  // leaves the field unset.
  if (V) Table.FieldByName(Field)->SetAsInteger(*V);
}

void SetDay(TABSTable& T, const char* Field, TDay D) {
  T.FieldByName(Field)->SetAsDateTime(EncodeDate(D.Year, D.Month, D.Day));
}

void WriteArticles(const TArticles& A, const std::string& Folder) {
  TFileWriter w(Folder, ArticlesFile);
  w.Exec(
      "CREATE TABLE fotbal (idclanek AUTOINC, titulek VARCHAR(100), perex MEMO, clanek FORMATTEDMEMO, "
      "autor VARCHAR(50), datum DATE, zdroj VARCHAR(50), idfrub SMALLINT NOT NULL)");
  w.Exec("CREATE UNIQUE INDEX IndexName ON fotbal (idclanek)");
  w.Exec("CREATE TABLE rubriky_fotbal (idfrub AUTOINC, jmenor VARCHAR(35) NOT NULL)");
  w.Exec("CREATE UNIQUE INDEX idfrubidx ON rubriky_fotbal (idfrub)");
  // The stored keys are checked against the category ids, so the idfrub written with each article
  // below matches a row here. The jmenor column is NOT NULL and SetText skips empty text, so a
  // category needs a name.
  w.Rows("rubriky_fotbal", A.Categories.size(), [&](TABSTable& t, size_t i) {
    SetText(t, "jmenor", A.Categories[i].Name);
  }, "idfrub", [&](size_t i) { return A.Categories[i].Id; });
  w.Rows("fotbal", A.Articles.size(), [&](TABSTable& t, size_t i) {
    const TArticle& a = A.Articles[i];
    SetText(t, "titulek", a.Title);
    SetText(t, "perex", a.Perex);
    SetText(t, "clanek", a.Text);
    SetText(t, "autor", a.Author);
    SetDay(t, "datum", a.Date);
    SetText(t, "zdroj", a.Source);
    SetInt(t, "idfrub", a.Category);
  }, "idclanek", [&](size_t i) { return A.Articles[i].Id; });
  w.Finish();
}

// The tables that the football and hockey files share.
void WriteLeaguesSeasonsTeams(TFileWriter& W, const TResults& R, int TeamNameSize) {
  W.Exec("CREATE TABLE liga (idliga AUTOINC, jmenoliga VARCHAR(50))");
  W.Exec("CREATE UNIQUE INDEX idligaidx ON liga (idliga)");
  W.Exec("CREATE TABLE rocnik (idrocnik AUTOINC, idliga INTEGER, jmenorocnik VARCHAR(20))");
  W.Exec("CREATE UNIQUE INDEX idrocnikidx ON rocnik (idrocnik)");
  W.Exec("CREATE TABLE tymy (idtymy AUTOINC, jmeno VARCHAR(" + std::to_string(TeamNameSize) + "))");
  W.Exec("CREATE UNIQUE INDEX idtymyidx ON tymy (idtymy)");
  W.Exec("CREATE TABLE rocnik_tymy (idrocnik INTEGER, idtymy INTEGER)");
  W.Exec("CREATE INDEX rocniktymyidx ON rocnik_tymy (idrocnik)");
  W.Rows("liga", R.Leagues.size(), [&](TABSTable& t, size_t i) { SetText(t, "jmenoliga", R.Leagues[i].Name); },
         "idliga", [&](size_t i) { return R.Leagues[i].Id; });
  W.Rows("rocnik", R.Seasons.size(), [&](TABSTable& t, size_t i) {
    SetInt(t, "idliga", R.Seasons[i].League);
    SetText(t, "jmenorocnik", R.Seasons[i].Name);
  }, "idrocnik", [&](size_t i) { return R.Seasons[i].Id; });
  W.Rows("tymy", R.Teams.size(), [&](TABSTable& t, size_t i) {
    // Measured after conversion, because the column counts Windows-1250 characters: "FK Slavia
    // Čeřovice" takes 20 bytes in UTF-8 but 18 here.
    if (ToCp1250(R.Teams[i].Name).size() > static_cast<size_t>(TeamNameSize))
      throw std::length_error("team name too long: " + R.Teams[i].Name);
    SetText(t, "jmeno", R.Teams[i].Name);
  }, "idtymy", [&](size_t i) { return R.Teams[i].Id; });
  // Flattens the seasons into one row per pair: season 1 with teams 4 and 7 becomes (1, 4) and (1,
  // 7). The season repeats, so its index is not unique, and with no AUTOINC column there is no key
  // to check.
  std::vector<std::pair<Integer, Integer>> seasonTeams;
  for (const TSeason& s : R.Seasons)
    for (Integer team : s.Teams) seasonTeams.emplace_back(s.Id, team);
  W.Rows("rocnik_tymy", seasonTeams.size(), [&](TABSTable& t, size_t i) {
    SetInt(t, "idrocnik", seasonTeams[i].first);
    SetInt(t, "idtymy", seasonTeams[i].second);
  });
}

void WriteNba(const TNba& N, const std::string& Folder) {
  TFileWriter w(Folder, NbaFile);
  w.Exec("CREATE TABLE tymynba (idtymynba AUTOINC, jmeno VARCHAR(50))");
  w.Exec("CREATE UNIQUE INDEX idtymynbaidx ON tymynba (idtymynba)");
  w.Exec(
      "CREATE TABLE zapasynba (domaci INTEGER, hoste INTEGER, skdom SMALLINT, skhos SMALLINT, infozapas MEMO, "
      "datum DATE, idrocnik INTEGER)");
  w.Rows("tymynba", N.Teams.size(), [&](TABSTable& t, size_t i) { SetText(t, "jmeno", N.Teams[i].Name); },
         "idtymynba", [&](size_t i) { return N.Teams[i].Id; });
  // Games have no key column, so Rows gets no key check. The domaci and hoste values rely on the
  // team keys verified just above.
  w.Rows("zapasynba", N.Games.size(), [&](TABSTable& t, size_t i) {
    const TNbaGame& g = N.Games[i];
    SetInt(t, "domaci", g.Home);
    SetInt(t, "hoste", g.Away);
    SetInt(t, "skdom", g.HomePoints);
    SetInt(t, "skhos", g.AwayPoints);
    SetText(t, "infozapas", g.Report);
    SetDay(t, "datum", g.Date);
    SetInt(t, "idrocnik", g.Season);
  });
  w.Finish();
}

}  // namespace

// Hockey selects both the team name width, 50 or 30, and the score columns: three periods or one
// half-time pair. It must agree with the shape of R.
void WriteResultsDatabase(const TResults& R, const std::string& Folder, const char* FileName, bool Hockey) {
  TFileWriter w(Folder, FileName);
  WriteLeaguesSeasonsTeams(w, R, Hockey ? 50 : 30);
  const char* parts = Hockey ? "tre1dom SMALLINT, tre1hos SMALLINT, tre2dom SMALLINT, tre2hos SMALLINT, "
                               "tre3dom SMALLINT, tre3hos SMALLINT"
                             : "poldom SMALLINT, polhos SMALLINT";
  w.Exec(std::string("CREATE TABLE vysledek (idvysledek AUTOINC, idrocnik INTEGER, kolo SMALLINT, domaci INTEGER, "
                     "hoste INTEGER, skoredom SMALLINT, skorehos SMALLINT, ") +
         parts + ", datum DATE, divaku INTEGER, infozapas MEMO)");
  w.Exec("CREATE UNIQUE INDEX idvysledekidx ON vysledek (idvysledek)");
  w.Exec("CREATE INDEX vysledekrocnikidx ON vysledek (idrocnik)");
  static const char* const halves[][2] = {{"poldom", "polhos"}};
  static const char* const periods[][2] = {{"tre1dom", "tre1hos"}, {"tre2dom", "tre2hos"}, {"tre3dom", "tre3hos"}};
  w.Rows("vysledek", R.Matches.size(), [&](TABSTable& t, size_t i) {
    const TMatch& m = R.Matches[i];
    SetInt(t, "idrocnik", m.Season);
    SetInt(t, "kolo", m.Round);
    SetInt(t, "domaci", m.Home);
    SetInt(t, "hoste", m.Away);
    SetOptional(t, "skoredom", m.HomeGoals);
    SetOptional(t, "skorehos", m.AwayGoals);
    // Parts may hold at most three pairs for hockey and one for football, as p indexes the name
    // tables directly. Without parts these columns stay unset. The final score is stored
    // separately and is not summed from them.
    for (size_t p = 0; p < m.Parts.size(); ++p) {
      const char* const* names = Hockey ? periods[p] : halves[p];
      SetInt(t, names[0], m.Parts[p].first);
      SetInt(t, names[1], m.Parts[p].second);
    }
    SetDay(t, "datum", m.Date);
    SetOptional(t, "divaku", m.Attendance);
    SetText(t, "infozapas", m.Report);
  }, "idvysledek", [&](size_t i) { return R.Matches[i].Id; });
  w.Finish();
}

void WriteSampleDatabases(const TSampleData& Data, const std::string& Folder, void (*Log)(const std::string&)) {
  auto say = [&](const std::string& Line) {
    if (Log) Log(Line);
  };
  // Each writer reseeds from its own file name, so the random draws for one file do not depend on
  // the files before it. If one write throws, files already finished stay in place and later ones
  // are not started.
  say(std::string("writing ") + ArticlesFile);
  WriteArticles(Data.Articles, Folder);
  say(std::string("writing ") + FootballFile);
  WriteResultsDatabase(Data.Football, Folder, FootballFile, false);
  say(std::string("writing ") + HockeyFile);
  WriteResultsDatabase(Data.Hockey, Folder, HockeyFile, true);
  say(std::string("writing ") + NbaFile);
  WriteNba(Data.Nba, Folder);
}

}  // namespace sample_data
