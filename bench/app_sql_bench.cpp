// The application's SQL against SQLite, on the same data in the same
// process: a results database shaped like the football file (leagues,
// seasons, the teams of each season, teams and results; 16 to 20 teams a
// season in a double round-robin, match reports in Czech in the memo field
// `infozapas`), in five sizes made from a fixed seed (the larger ones hold
// more seasons of each league). Ours runs through the components the
// program uses (TABSDatabase on a disk file, TABSQuery, TABSTable); SQLite
// on a file of its own with its default journal and synchronous=OFF, as our
// commits do not flush unless asked to.
//
// Each size runs in up to four variants: two schemas, the one the program's
// files have (an index on each table's key only) and one with indexes on
// the season as well (as the sample files have), each with the match
// reports stored and without them.
//
// Each work item runs on both engines in turn, the order swapped every
// round; the figure is the ratio of the two medians (ours / SQLite). Both
// engines' answers are compared, row counts and checksums (a multiset hash
// of the typed row values, and the exact sequence of the ORDER BY keys), so
// that speed can never hide a wrong answer: a difference is reported and
// the program ends with status 1. Our file, as the work of a size and
// variant left it (its UPDATEs and bulk loads), must also be sound by the
// independent file checker, or the program ends with status 1 as well.
// Where two sizes ran, the growth of each engine's time from the smaller
// to the larger is shown as the exponent e
// of time ~ n^e.
//
// Memory: each work item also runs once more for each engine in a fresh
// process of this program, started with both databases closed, which opens
// the files, prepares the item and reports the peak resident memory of one
// run above what it held when the run began (the high-water mark reset
// through /proc/self/clear_refs), so that neither engine is helped by
// memory that earlier runs left in the process; the program's code is made
// resident first, so that neither pays for code it runs for the first time.
// Beside the peak each engine tells what its page cache took in that run:
// the pages it read (ours: the pages its cache gained, as nothing is
// evicted below the budget; SQLite: its cache misses) and the bytes its
// cache and the rest of the engine's memory gained (ours: the engine memory
// manager's total; SQLite: its cache's own figure), so that a peak made of
// pages shows how many and at what cost each.
//
// Page cache: both engines get the same budget, so that time and memory
// compare like with like: our default TABSDatabase::PageCacheSize, or the
// --cache-kb N given (SQLite's cache_size of -N).
//
// Usage: app_sql_bench [S] [M] [L] [XL] [XXL] [--rounds N] [--only substring[|substring...]]
//        [--schema key|season] [--reports with|without] [--no-memory] [--explain]
//        [--cache-kb N]
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/btree_page_source.h"
#include "engine/storage/disk/blob_page.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "platform/db/field.h"
#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"
#include "platform/ui/headless_backend.h"
#include "tools/file_checker/file_checker.h"

namespace {

// ---------------------------------------------------------------- the data

struct TDataSize {
  const char* Name;
  Integer Matches;
};
constexpr TDataSize Sizes[] = {{"S", 620}, {"M", 3150}, {"L", 31442}, {"XL", 127142}, {"XXL", 512260}};

// The indexes the files have: on each table's key only (as the program's
// files), or also on the season of a result and of a season's team (as the
// sample files).
enum class TSchema { Key, Season };

struct TVariant {
  TSchema Schema;
  bool Reports;
  std::string Name() const {
    return std::string(Schema == TSchema::Key ? "key indexes" : "season indexes") +
           (Reports ? ", reports" : ", no reports");
  }
};

struct TSeason {
  Integer Id, League;
  std::string Name;
  std::vector<Integer> Teams;
};

struct TMatch {
  Integer Id, Season, Round, Home, Away;
  std::optional<Integer> ScoreHome, ScoreAway, HalfHome, HalfAway;
  Integer Date, Crowd;
  std::optional<std::string> Info;  // Windows-1250
};

struct TData {
  std::vector<std::string> Leagues;  // id = index + 1
  std::vector<std::string> Teams;    // id = index + 1, Windows-1250
  std::vector<TSeason> Seasons;      // id = index + 1
  std::vector<TMatch> Matches;       // id = index + 1
  Integer FullSeason = 0;            // a finished season of 20 teams
};

const char* const LeagueNames[] = {"1. liga", "2. liga", "Divize A", "Krajský přebor"};
const char* const Prefixes[] = {"Sokol", "FK", "SK", "TJ", "Slavoj", "Baník", "Dynamo", "Slovan"};
const char* const Towns[] = {"Horní Lhota", "Dolní Újezd", "Nová Ves", "Lipová", "Kamenice", "Bystřice",
                             "Rokytnice", "Hostinné", "Jívová", "Rudná", "Zálesí", "Černá Hora",
                             "Vysoké Pole", "Březová", "Topolany", "Javorník", "Skalice", "Polná",
                             "Třemošná", "Údolí", "Říčany", "Chlum", "Žďárec", "Lužice"};

// Sentences of a match report; %T a team, %M a minute.
const char* const Sentences[] = {
    "Domácí začali aktivně a už ve %M. minutě zahrozili střelou těsně vedle tyče.",
    "Hosté z %T se spoléhali na rychlé protiútoky po křídlech.",
    "Ve %M. minutě otevřel skóre útočník %T hlavičkou po rohovém kopu.",
    "Rozhodčí nařídil pokutový kop, který brankář skvělým zákrokem vyrazil.",
    "Po změně stran se hra uklidnila a diváci se dočkali jen několika šancí.",
    "Žlutou kartu viděl obránce %T za nedovolený zákrok ve středu hřiště.",
    "Vyrovnání přišlo ve %M. minutě po nešťastném odrazu od obránce.",
    "Trenér %T po zápase ocenil bojovnost svých hráčů i podporu tribun.",
    "Hřiště bylo po vydatném dešti těžké a míč často skákal nepředvídatelně.",
    "V závěru zápasu ještě trefil břevno střídající záložník.",
    "Utkání sledovala téměř vyprodaná tribuna, atmosféra byla výborná.",
    "Brankář %T předvedl několik výborných zákroků a podržel svůj tým.",
};

std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

TData Generate(Integer MatchCount, bool Reports) {
  std::mt19937 rng(20110807);
  auto pick = [&](Integer Lo, Integer Hi) { return std::uniform_int_distribution<Integer>(Lo, Hi)(rng); };
  TData d;
  for (const char* l : LeagueNames) d.Leagues.push_back(Utf8ToAnsi(l));
  // Each league has a pool of 24 teams; a season takes 16, 18 or 20 of them.
  const Integer poolSize = 24;
  std::vector<std::vector<Integer>> pools(d.Leagues.size());
  for (size_t league = 0; league < d.Leagues.size(); ++league)
    for (Integer k = 0; k < poolSize; ++k) {
      const size_t n = league * poolSize + static_cast<size_t>(k);
      const std::string name = std::string(Prefixes[n % 8]) + " " + Towns[(n / 8 + league * 5) % 24] +
                               (n >= 96 ? "" : n % 3 == 0 ? " B" : "");
      d.Teams.push_back(Utf8ToAnsi(name + (n % 8 == 0 && n > 40 ? " " + std::to_string(n) : "")));
      pools[league].push_back(static_cast<Integer>(d.Teams.size()));
    }
  Integer year = 1970;
  while (static_cast<Integer>(d.Matches.size()) < MatchCount) {
    TSeason s;
    s.Id = static_cast<Integer>(d.Seasons.size()) + 1;
    s.League = static_cast<Integer>(d.Seasons.size() % d.Leagues.size()) + 1;
    if (s.League == 1) ++year;
    s.Name = std::to_string(year) + "/" + std::to_string(year + 1);
    // The first season has 20 teams, so every size has one for the league table.
    const Integer n = d.Seasons.empty() ? 20 : 16 + 2 * pick(0, 2);
    std::vector<Integer> pool = pools[static_cast<size_t>(s.League - 1)];
    std::shuffle(pool.begin(), pool.end(), rng);
    s.Teams.assign(pool.begin(), pool.begin() + n);
    // Double round-robin by the circle method: 2(n-1) rounds of n/2 matches.
    const Integer start = static_cast<Integer>(EncodeDate(static_cast<Word>(year), 8, 1));
    std::vector<Integer> circle = s.Teams;
    for (Integer round = 0; round < 2 * (n - 1); ++round) {
      for (Integer k = 0; k < n / 2; ++k) {
        Integer home = circle[static_cast<size_t>(k)], away = circle[static_cast<size_t>(n - 1 - k)];
        if (round >= n - 1 || (round + k) % 2 == 1) std::swap(home, away);
        TMatch m;
        m.Id = static_cast<Integer>(d.Matches.size()) + 1;
        m.Season = s.Id;
        m.Round = round + 1;
        m.Home = home;
        m.Away = away;
        m.Date = start + 7 * round + pick(0, 2);
        m.Crowd = pick(300, 24000);
        d.Matches.push_back(m);
      }
      std::rotate(circle.begin() + 1, circle.end() - 1, circle.end());
    }
    d.Seasons.push_back(std::move(s));
  }
  d.Matches.resize(static_cast<size_t>(MatchCount));
  // The last season is under way: its latest fifth has no results yet.
  const Integer lastSeason = d.Matches.back().Season;
  Integer lastCount = 0;
  for (const auto& m : d.Matches) lastCount += m.Season == lastSeason;
  Integer seen = 0;
  for (auto& m : d.Matches) {
    const bool unplayed = m.Season == lastSeason && ++seen > lastCount * 4 / 5;
    if (unplayed) continue;
    m.ScoreHome = pick(0, 4);
    m.ScoreAway = pick(0, 3);
    m.HalfHome = pick(0, *m.ScoreHome);
    m.HalfAway = pick(0, *m.ScoreAway);
    if (pick(0, 9) == 0) continue;  // a match without a report
    std::string text;
    const Integer sentences = pick(2, 6);
    for (Integer k = 0; k < sentences; ++k) {
      std::string s = Sentences[pick(0, static_cast<Integer>(std::size(Sentences)) - 1)];
      s = ReplaceAll(s, "%M", std::to_string(pick(1, 90)));
      s = ReplaceAll(s, "%T", AnsiToUtf8(d.Teams[static_cast<size_t>((k % 2 ? m.Away : m.Home) - 1)]));
      text += (k ? " " : "") + s;
    }
    if (Reports) m.Info = Utf8ToAnsi(text);
  }
  for (const auto& s : d.Seasons)
    if (s.Teams.size() == 20 && s.Id != lastSeason) d.FullSeason = s.Id;
  if (d.FullSeason == 0) throw std::runtime_error("no finished season of 20 teams");
  return d;
}

// ------------------------------------------------------------- checksums

// How a result column is compared: an integer, a float (to 1e-6), a string
// (its bytes) or a date (its day number).
enum class TKind { Int, Float, Str, Date };

struct TChecksum {
  Int64 Rows = 0;
  uint64_t Hash = 0;              // sum of the row hashes: order does not matter
  std::vector<std::string> Keys;  // the ORDER BY keys, in the order delivered
  bool operator==(const TChecksum& o) const { return Rows == o.Rows && Hash == o.Hash && Keys == o.Keys; }
  // With --explain: every row as text, to show where two answers differ.
  bool Trace = false;
  std::vector<std::string> Texts;
};

struct TRowHash {
  uint64_t H = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) H = (H ^ b[i]) * 1099511628211ull;
  }
  void Null() { Bytes("\0", 1); }
  void Int(Int64 v) {
    Bytes("i", 1);
    Bytes(&v, sizeof v);
  }
  void Str(const std::string& s) {
    Bytes("s", 1);
    Bytes(s.data(), s.size());
    Bytes("\0", 1);
  }
};

struct TQuerySpec {
  std::vector<TKind> Kinds;
  std::vector<Integer> OrderColumns;  // compared in the order delivered
};

// One value of a result row as the checksum reads it.
struct TCell {
  bool Null = true;
  Int64 Number = 0;  // integers, day numbers, floats times 1e6
  std::string Text;
};

// Adds a row to Sum, Cell giving the value of each column.
void AddRow(TChecksum& Sum, const TQuerySpec& Spec, const std::function<TCell(size_t Column, TKind Kind)>& Cell) {
  TRowHash h;
  std::string keys;
  for (size_t c = 0; c < Spec.Kinds.size(); ++c) {
    const TCell v = Cell(c, Spec.Kinds[c]);
    if (v.Null)
      h.Null();
    else if (Spec.Kinds[c] == TKind::Str)
      h.Str(v.Text);
    else
      h.Int(v.Number);
    for (Integer o : Spec.OrderColumns)
      if (o == static_cast<Integer>(c)) keys += (v.Null ? "N" : std::to_string(v.Number) + v.Text) + ",";
  }
  ++Sum.Rows;
  Sum.Hash += h.H;
  if (!Spec.OrderColumns.empty()) Sum.Keys.push_back(keys);
  if (Sum.Trace) {
    std::string text;
    for (size_t c = 0; c < Spec.Kinds.size(); ++c) {
      const TCell v = Cell(c, Spec.Kinds[c]);
      text += (c ? " | " : "") + (v.Null ? std::string("NULL") : Spec.Kinds[c] == TKind::Str ? v.Text.substr(0, 40)
                                                                                            : std::to_string(v.Number));
    }
    Sum.Texts.push_back(text);
  }
}

bool Explain = false;
// The page cache of both engines in kilobytes.
Integer CacheKB = DefaultPageCacheSize;

// The first rows in which two answers differ (sorted, so order aside).
void ShowDifference(TChecksum& Ours, TChecksum& Lite) {
  std::sort(Ours.Texts.begin(), Ours.Texts.end());
  std::sort(Lite.Texts.begin(), Lite.Texts.end());
  auto o = Ours.Texts.begin(), l = Lite.Texts.begin();
  for (int shown = 0; shown < 3 && (o != Ours.Texts.end() || l != Lite.Texts.end());) {
    if (o != Ours.Texts.end() && l != Lite.Texts.end() && *o == *l) {
      ++o, ++l;
      continue;
    }
    if (o != Ours.Texts.end() && (l == Lite.Texts.end() || *o < *l))
      std::fprintf(stderr, "    only ours:   %s\n", AnsiToUtf8(*o++).c_str());
    else
      std::fprintf(stderr, "    only SQLite: %s\n", AnsiToUtf8(*l++).c_str());
    ++shown;
  }
}

// ------------------------------------------------------------- the engines

// A file in this run's own folder, which goes with all it holds (journals
// included) when the run ends.
double FileMB(const std::string& File) {
  struct stat st{};
  return stat(File.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

std::string TempName(const char* Stem) {
  static const os_test::TScratchDir dir("velto_bench");
  return dir / Stem;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + what + ": " + sqlite3_errmsg(db));
}

class TLite {
 public:
  explicit TLite(const std::string& File) : FFile(File) { Open(); }
  ~TLite() { Close(); }
  void Open() {
    Check(sqlite3_open(FFile.c_str(), &Db), Db, "open");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-" + std::to_string(CacheKB));
  }
  void Close() {
    if (Db) sqlite3_close(Db);
    Db = nullptr;
  }
  void Exec(const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m + " in " + Sql);
    }
  }
  sqlite3_stmt* Prepare(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(Db, Sql.c_str(), -1, &st, nullptr), Db, Sql.c_str());
    return st;
  }
  // Steps St to its end, adding every row to Sum.
  static void Read(sqlite3_stmt* St, const TQuerySpec& Spec, TChecksum& Sum,
                   const std::function<void(sqlite3_stmt*)>& OnRow = nullptr) {
    int rc;
    while ((rc = sqlite3_step(St)) == SQLITE_ROW) {
      if (OnRow) OnRow(St);
      AddRow(Sum, Spec, [&](size_t c, TKind Kind) {
        const int col = static_cast<int>(c);
        TCell v;
        v.Null = sqlite3_column_type(St, col) == SQLITE_NULL;
        if (v.Null) return v;
        if (Kind == TKind::Float) {
          v.Number = std::llround(sqlite3_column_double(St, col) * 1e6);
        } else if (Kind == TKind::Str) {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(St, col));
          v.Text.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(St, col)));
        } else {
          v.Number = sqlite3_column_int64(St, col);
        }
        return v;
      });
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errstr(rc));
  }
  // Runs Sql once for each of Count items in one transaction, Bind giving
  // the parameters of item i.
  void Batch(const std::string& Sql, size_t Count, const std::function<void(sqlite3_stmt*, size_t)>& Bind) {
    sqlite3_stmt* st = Prepare(Sql);
    Exec("BEGIN");
    for (size_t i = 0; i < Count; ++i) {
      Bind(st, i);
      Check(sqlite3_step(st), Db, Sql.c_str());
      sqlite3_reset(st);
    }
    Exec("COMMIT");
    sqlite3_finalize(st);
  }
  void Query(const std::string& Sql, const TQuerySpec& Spec, TChecksum& Sum) {
    sqlite3_stmt* st = Prepare(Sql);
    Read(st, Spec, Sum);
    sqlite3_finalize(st);
  }
  sqlite3* Db = nullptr;

 private:
  std::string FFile;
};

// Adds every row of the open query Q to Sum.
void ReadOurs(TDataSet& Q, const TQuerySpec& Spec, TChecksum& Sum, const std::function<void()>& OnRow = nullptr) {
  if (Q.GetFields().GetCount() != static_cast<Integer>(Spec.Kinds.size()))
    throw std::runtime_error("ours: " + std::to_string(Q.GetFields().GetCount()) + " columns, expected " +
                             std::to_string(Spec.Kinds.size()));
  for (Q.First(); !Q.Eof(); Q.Next()) {
    if (OnRow) OnRow();
    AddRow(Sum, Spec, [&](size_t c, TKind Kind) {
      const TField* f = Q.GetFields().GetField(static_cast<Integer>(c));
      TCell v;
      v.Null = f->IsNull();
      if (v.Null) return v;
      if (Kind == TKind::Float)
        v.Number = std::llround(f->GetAsFloat() * 1e6);
      else if (Kind == TKind::Date)
        v.Number = static_cast<Int64>(std::floor(f->GetAsDateTime()));
      else if (Kind == TKind::Str)
        v.Text = f->GetAsString();
      else
        v.Number = f->GetAsLargeInt();
      return v;
    });
  }
}

// ---------------------------------------------------------- the two files

const char* const VysledekColumns =
    "idrocnik, kolo, domaci, hoste, skoredom, skorehos, poldom, polhos, datum, divaku, infozapas";

std::string LiteSchema(const char* Table) {
  return std::string("CREATE TABLE ") + Table +
         " (idvysledek INTEGER PRIMARY KEY, idrocnik INTEGER, kolo SMALLINT, domaci INTEGER, hoste INTEGER, "
         "skoredom SMALLINT, skorehos SMALLINT, poldom SMALLINT, polhos SMALLINT, datum INTEGER, divaku INTEGER, "
         "infozapas TEXT)";
}

void DefineVysledek(TABSTable& t, TSchema Schema) {
  TFieldDefs* f = t.GetFieldDefs();
  f->Clear();
  f->Add("idvysledek", ftAutoInc);
  f->Add("idrocnik", ftInteger);
  f->Add("kolo", ftSmallint);
  f->Add("domaci", ftInteger);
  f->Add("hoste", ftInteger);
  f->Add("skoredom", ftSmallint);
  f->Add("skorehos", ftSmallint);
  f->Add("poldom", ftSmallint);
  f->Add("polhos", ftSmallint);
  f->Add("datum", ftDate);
  f->Add("divaku", ftInteger);
  f->Add("infozapas", ftMemo);
  t.GetIndexDefs()->Clear();
  t.GetIndexDefs()->Add("idvysledekidx", "idvysledek", ixPrimary);
  if (Schema == TSchema::Season) t.GetIndexDefs()->Add("rocnikidx", "idrocnik", 0);
}

void AddRow(TABSTable& T, std::initializer_list<std::pair<const char*, Variant>> Values) {
  T.Append();
  for (const auto& [name, value] : Values) T.FieldByName(name)->SetValue(value);
  T.Post();
}

class TOurs {
 public:
  TOurs(const std::string& File, const TData& D, TSchema Schema) : FFile(File) {
    unlink(File.c_str());
    Db = std::make_unique<TABSDatabase>(nullptr);
    Db->SetDatabaseName("bench");
    Db->SetDatabaseFileName(File);
    Db->SilentMode = true;
    Db->PageCacheSize = CacheKB;
    Db->CreateDatabase();
    Db->Open();
    auto make = [&](const char* name, const std::function<void(TFieldDefs&, TIndexDefs&)>& define) {
      auto t = Table(name);
      define(*t->GetFieldDefs(), *t->GetIndexDefs());
      t->CreateTable();
      t->Open();
      return t;
    };
    auto liga = make("liga", [](TFieldDefs& f, TIndexDefs& i) {
      f.Add("idliga", ftAutoInc);
      f.Add("jmenoliga", ftString, 50);
      i.Add("idligaidx", "idliga", ixPrimary);
    });
    auto rocnik = make("rocnik", [](TFieldDefs& f, TIndexDefs& i) {
      f.Add("idrocnik", ftAutoInc);
      f.Add("idliga", ftInteger);
      f.Add("jmenorocnik", ftString, 20);
      i.Add("idrocnikidx", "idrocnik", ixPrimary);
    });
    auto rocnikTymy = make("rocnik_tymy", [&](TFieldDefs& f, TIndexDefs& i) {
      f.Add("idrocnik", ftInteger);
      f.Add("idtymy", ftInteger);
      if (Schema == TSchema::Season) i.Add("rocniktymyidx", "idrocnik;idtymy", ixUnique);
    });
    auto tymy = make("tymy", [](TFieldDefs& f, TIndexDefs& i) {
      f.Add("idtymy", ftAutoInc);
      f.Add("jmeno", ftString, 30);
      i.Add("idtymyidx", "idtymy", ixPrimary);
    });
    auto vysledek = Table("vysledek");
    DefineVysledek(*vysledek, Schema);
    vysledek->CreateTable();
    vysledek->Open();
    Db->StartTransaction();
    for (const auto& l : D.Leagues) AddRow(*liga, {{"jmenoliga", Variant(l)}});
    for (const auto& s : D.Seasons) {
      AddRow(*rocnik, {{"idliga", Variant(s.League)}, {"jmenorocnik", Variant(s.Name)}});
      for (Integer team : s.Teams) AddRow(*rocnikTymy, {{"idrocnik", Variant(s.Id)}, {"idtymy", Variant(team)}});
    }
    for (const auto& n : D.Teams) AddRow(*tymy, {{"jmeno", Variant(n)}});
    auto opt = [](const auto& v) { return v ? Variant(*v) : Null(); };
    for (const auto& m : D.Matches)
      AddRow(*vysledek, {{"idrocnik", Variant(m.Season)},
                         {"kolo", Variant(m.Round)},
                         {"domaci", Variant(m.Home)},
                         {"hoste", Variant(m.Away)},
                         {"skoredom", opt(m.ScoreHome)},
                         {"skorehos", opt(m.ScoreAway)},
                         {"poldom", opt(m.HalfHome)},
                         {"polhos", opt(m.HalfAway)},
                         {"datum", VarFromDateTime(static_cast<TDateTime>(m.Date))},
                         {"divaku", Variant(m.Crowd)},
                         {"infozapas", opt(m.Info)}});
    Db->Commit(false);
    vysledek->Last();
    if (vysledek->FieldByName("idvysledek")->GetAsInteger() != static_cast<Integer>(D.Matches.size()))
      throw std::runtime_error("ours: the results do not have the ids 1..n");
  }
  // The file as another run made it, kept when this object goes.
  explicit TOurs(const std::string& File) : FFile(File), FKeepFile(true) {
    Db = std::make_unique<TABSDatabase>(nullptr);
    Db->SetDatabaseName("bench");
    Db->SetDatabaseFileName(File);
    Db->SilentMode = true;
    Db->PageCacheSize = CacheKB;
    Db->Open();
  }
  ~TOurs() {
    Db.reset();
    if (!FKeepFile) unlink(FFile.c_str());
  }
  std::unique_ptr<TABSTable> Table(const char* Name) {
    auto t = std::make_unique<TABSTable>(nullptr);
    t->SetDatabaseName("bench");
    t->SetTableName(Name);
    return t;
  }
  std::unique_ptr<TABSQuery> Query() {
    auto q = std::make_unique<TABSQuery>(nullptr);
    q->SetDatabaseName("bench");
    return q;
  }
  void Run(TABSQuery& Q, const std::string& Sql, const TQuerySpec& Spec, TChecksum& Sum) {
    Q.Close();
    Q.SQL()->Clear();
    Q.SQL()->Add(Sql);
    Q.Open();
    ReadOurs(Q, Spec, Sum);
  }

  std::unique_ptr<TABSDatabase> Db;
  std::string FFile;
  bool FKeepFile = false;
};

void FillLite(TLite& L, const TData& D, TSchema Schema) {
  L.Exec("CREATE TABLE liga (idliga INTEGER PRIMARY KEY, jmenoliga VARCHAR(50))");
  L.Exec("CREATE TABLE rocnik (idrocnik INTEGER PRIMARY KEY, idliga INTEGER, jmenorocnik VARCHAR(20))");
  L.Exec("CREATE TABLE rocnik_tymy (idrocnik INTEGER, idtymy INTEGER)");
  if (Schema == TSchema::Season) L.Exec("CREATE UNIQUE INDEX rocniktymyidx ON rocnik_tymy (idrocnik, idtymy)");
  L.Exec("CREATE TABLE tymy (idtymy INTEGER PRIMARY KEY, jmeno VARCHAR(30))");
  L.Exec(LiteSchema("vysledek"));
  if (Schema == TSchema::Season) L.Exec("CREATE INDEX rocnikidx ON vysledek (idrocnik)");
  L.Exec("BEGIN");
  auto text = [](sqlite3_stmt* st, int col, const std::string& s) {
    sqlite3_bind_text(st, col, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  };
  auto step = [&](sqlite3_stmt* st) {
    Check(sqlite3_step(st), L.Db, "insert");
    sqlite3_reset(st);
  };
  sqlite3_stmt* st = L.Prepare("INSERT INTO liga (jmenoliga) VALUES (?)");
  for (const auto& l : D.Leagues) {
    text(st, 1, l);
    step(st);
  }
  sqlite3_finalize(st);
  st = L.Prepare("INSERT INTO rocnik (idliga, jmenorocnik) VALUES (?, ?)");
  sqlite3_stmt* rt = L.Prepare("INSERT INTO rocnik_tymy VALUES (?, ?)");
  for (const auto& s : D.Seasons) {
    sqlite3_bind_int(st, 1, s.League);
    text(st, 2, s.Name);
    step(st);
    for (Integer team : s.Teams) {
      sqlite3_bind_int(rt, 1, s.Id);
      sqlite3_bind_int(rt, 2, team);
      step(rt);
    }
  }
  sqlite3_finalize(st);
  sqlite3_finalize(rt);
  st = L.Prepare("INSERT INTO tymy (jmeno) VALUES (?)");
  for (const auto& n : D.Teams) {
    text(st, 1, n);
    step(st);
  }
  sqlite3_finalize(st);
  L.Exec("COMMIT");
}

std::string LiteInsert(const char* Table) {
  return std::string("insert into ") + Table + " (" + VysledekColumns + ") values (?,?,?,?,?,?,?,?,?,?,?)";
}

// Binds the values of M to the 11 parameters of an INSERT of VysledekColumns.
void BindMatch(sqlite3_stmt* St, const TMatch& M) {
  auto opt = [&](int col, const std::optional<Integer>& v) {
    if (v)
      sqlite3_bind_int(St, col, *v);
    else
      sqlite3_bind_null(St, col);
  };
  sqlite3_bind_int(St, 1, M.Season);
  sqlite3_bind_int(St, 2, M.Round);
  sqlite3_bind_int(St, 3, M.Home);
  sqlite3_bind_int(St, 4, M.Away);
  opt(5, M.ScoreHome);
  opt(6, M.ScoreAway);
  opt(7, M.HalfHome);
  opt(8, M.HalfAway);
  sqlite3_bind_int(St, 9, M.Date);
  sqlite3_bind_int(St, 10, M.Crowd);
  if (M.Info)
    sqlite3_bind_text(St, 11, M.Info->data(), static_cast<int>(M.Info->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(St, 11);
}

const std::string InsertParams = ":r, :k, :d, :h, :sd, :sh, :pd, :ph, :dt, :dv, :inf";

void BindOurs(TABSQuery& Q, const TMatch& M) {
  TParams& p = *Q.GetParams();
  auto opt = [&](const char* name, const std::optional<Integer>& v) {
    TParam* x = p.ParamByName(name);
    if (v) {
      x->SetAsSmallInt(*v);
    } else {
      x->DataType = ftSmallint;
      x->Clear();
    }
  };
  p.ParamByName("r")->SetAsInteger(M.Season);
  p.ParamByName("k")->SetAsSmallInt(M.Round);
  p.ParamByName("d")->SetAsInteger(M.Home);
  p.ParamByName("h")->SetAsInteger(M.Away);
  opt("sd", M.ScoreHome);
  opt("sh", M.ScoreAway);
  opt("pd", M.HalfHome);
  opt("ph", M.HalfAway);
  p.ParamByName("dt")->SetAsDate(M.Date);
  p.ParamByName("dv")->SetAsInteger(M.Crowd);
  TParam* info = p.ParamByName("inf");
  if (M.Info) {
    info->SetAsMemo(*M.Info);
  } else {
    info->DataType = ftMemo;
    info->Clear();
  }
}

// --------------------------------------------------------- the work items

// The application's football results query, as its form resource has it.
const std::vector<std::string> ResultsSql = {
    "select tymy.jmeno as dom,tym1.jmeno as hos, ",
    "vysledek.skoredom +\" : \"+ vysledek.skorehos as \"FT\",",
    "\"(\"+vysledek.poldom +\" : \"+ vysledek.polhos+\")\" as \"HT\",",
    "kolo,vysledek.skoredom,vysledek.skorehos,vysledek.infozapas,",
    "datum,divaku,idrocnik",
    "from vysledek,tymy, tymy AS tym1",
    "where (vysledek.hoste=tym1.idtymy) ",
    "and (vysledek.domaci=tymy.idtymy)",
    " order by kolo desc, datum desc"};
// The same in SQLite's words: a concatenation that starts with NULL is
// NULL, a later NULL is skipped.
const char* const ResultsLite =
    "select tymy.jmeno as dom, tym1.jmeno as hos, "
    "vysledek.skoredom || ' : ' || coalesce(vysledek.skorehos, '') as FT, "
    "'(' || coalesce(vysledek.poldom, '') || ' : ' || coalesce(vysledek.polhos, '') || ')' as HT, "
    "kolo, vysledek.skoredom, vysledek.skorehos, vysledek.infozapas, datum, divaku, idrocnik "
    "from vysledek, tymy, tymy AS tym1 where vysledek.hoste = tym1.idtymy and vysledek.domaci = tymy.idtymy "
    "order by kolo desc, datum desc";
const TQuerySpec ResultsSpec{{TKind::Str, TKind::Str, TKind::Str, TKind::Str, TKind::Int, TKind::Int, TKind::Int,
                              TKind::Str, TKind::Date, TKind::Int, TKind::Int},
                             {4, 8}};

// The league table's questions for season S (and team T).
std::string TeamCountSql(Integer S) {
  return "select count(idrocnik)as tm from rocnik_tymy where idrocnik=" + std::to_string(S);
}
std::string TeamsSql(Integer S) {
  return "select jmeno,tymy.idtymy from rocnik_tymy inner join tymy on rocnik_tymy.idtymy=tymy.idtymy where "
         "idrocnik=" +
         std::to_string(S);
}
std::string TeamResultsSql(Integer S, Integer T) {
  return "select idvysledek,domaci,hoste,skoredom,skorehos from vysledek where (skoredom is not null) and "
         "vysledek.idrocnik=" +
         std::to_string(S) + " and (domaci=" + std::to_string(T) + " or hoste=" + std::to_string(T) +
         ") order by vysledek.idvysledek";
}
const TQuerySpec CountSpec{{TKind::Int}, {}};
const TQuerySpec TeamsSpec{{TKind::Str, TKind::Int}, {}};
const TQuerySpec TeamResultsSpec{{TKind::Int, TKind::Int, TKind::Int, TKind::Int, TKind::Int}, {0}};

const char* const LookupSql = "select * from vysledek where idvysledek = :id";
const TQuerySpec RowSpec{{TKind::Int, TKind::Int, TKind::Int, TKind::Int, TKind::Int, TKind::Int, TKind::Int,
                          TKind::Int, TKind::Int, TKind::Date, TKind::Int, TKind::Str},
                         {}};
const char* const UpdateSql = "update vysledek set divaku = :d where idvysledek = :id";

const char* const GroupSql =
    "select idrocnik, count(*) as zapasu, sum(skoredom) as golydom, sum(skorehos) as golyhos, "
    "max(divaku) as nejvic, min(datum) as zacatek, avg(divaku) as prumer from vysledek group by idrocnik";
const TQuerySpec GroupSpec{
    {TKind::Int, TKind::Int, TKind::Int, TKind::Int, TKind::Int, TKind::Date, TKind::Float}, {}};

const char* const LikeSql =
    "select vysledek.idvysledek, vysledek.kolo, tymy.jmeno from vysledek, tymy "
    "where vysledek.domaci = tymy.idtymy and tymy.jmeno like 'Sokol%'";
const TQuerySpec LikeSpec{{TKind::Int, TKind::Int, TKind::Str}, {}};

const char* const SeasonListSql =
    "select rocnik.idrocnik,liga.jmenoliga+' '+rocnik.jmenorocnik as fo from rocnik,liga where "
    "rocnik.idliga=liga.idliga";
const char* const SeasonListLite =
    "select rocnik.idrocnik, liga.jmenoliga || ' ' || rocnik.jmenorocnik as fo from rocnik, liga where "
    "rocnik.idliga = liga.idliga";
const TQuerySpec SeasonListSpec{{TKind::Int, TKind::Str}, {}};

const char* const CheckSql = "select idvysledek, divaku from vysledek";
const TQuerySpec CheckSpec{{TKind::Int, TKind::Int}, {}};

struct TBench {
  const TData& D;
  TOurs& Ours;
  TLite& Lite;
  std::vector<Integer> LookupIds, UpdateIds, UpdateCrowds;
  Integer Round = 0;  // makes each round's updates differ
};

struct TWork {
  const char* Name;
  // Runs the work once; the answer goes into the checksum. Setup outside
  // the timed part goes into Prepare (may be empty).
  std::function<void(TBench&)> PrepareOurs, PrepareLite;
  std::function<void(TBench&, TChecksum&)> Ours, Lite;
  // Reads the state a change left behind (for changes).
  std::function<void(TBench&, TChecksum&)> AfterOurs, AfterLite;
};

std::vector<TWork> WorkItems() {
  std::vector<TWork> w;
  w.push_back({"results query (football file)", nullptr, nullptr,
               [](TBench& b, TChecksum& s) {
                 auto q = b.Ours.Query();
                 for (const auto& line : ResultsSql) q->SQL()->Add(line);
                 q->Open();
                 ReadOurs(*q, ResultsSpec, s);
               },
               [](TBench& b, TChecksum& s) { b.Lite.Query(ResultsLite, ResultsSpec, s); }, nullptr, nullptr});
  w.push_back({"league table of a 20-team season (22 queries)", nullptr, nullptr,
               [](TBench& b, TChecksum& s) {
                 const Integer season = b.D.FullSeason;
                 auto q = b.Ours.Query();
                 q->RequestLive = true;
                 b.Ours.Run(*q, TeamCountSql(season), CountSpec, s);
                 std::vector<Integer> teams;
                 q->Close();
                 q->SQL()->Clear();
                 q->SQL()->Add(TeamsSql(season));
                 q->Open();
                 TField* id = q->FieldByName("idtymy");
                 ReadOurs(*q, TeamsSpec, s, [&] { teams.push_back(id->GetAsInteger()); });
                 // The teams come in no fixed order: both engines ask in the
                 // same one, so that the answers line up.
                 std::sort(teams.begin(), teams.end());
                 for (Integer t : teams) b.Ours.Run(*q, TeamResultsSql(season, t), TeamResultsSpec, s);
               },
               [](TBench& b, TChecksum& s) {
                 const Integer season = b.D.FullSeason;
                 b.Lite.Query(TeamCountSql(season), CountSpec, s);
                 sqlite3_stmt* st = b.Lite.Prepare(TeamsSql(season));
                 std::vector<Integer> teams;
                 TLite::Read(st, TeamsSpec, s, [&](sqlite3_stmt* row) { teams.push_back(sqlite3_column_int(row, 1)); });
                 sqlite3_finalize(st);
                 std::sort(teams.begin(), teams.end());
                 for (Integer t : teams) b.Lite.Query(TeamResultsSql(season, t), TeamResultsSpec, s);
               },
               nullptr, nullptr});
  w.push_back({"1,000 point lookups by idvysledek", nullptr, nullptr,
               [](TBench& b, TChecksum& s) {
                 auto q = b.Ours.Query();
                 q->SQL()->Add(LookupSql);
                 for (Integer id : b.LookupIds) {
                   q->ParamByName("id")->SetAsInteger(id);
                   q->Open();
                   ReadOurs(*q, RowSpec, s);
                   q->Close();
                 }
               },
               [](TBench& b, TChecksum& s) {
                 sqlite3_stmt* st = b.Lite.Prepare(LookupSql);
                 for (Integer id : b.LookupIds) {
                   sqlite3_bind_int(st, 1, id);
                   TLite::Read(st, RowSpec, s);
                   sqlite3_reset(st);
                 }
                 sqlite3_finalize(st);
               },
               nullptr, nullptr});
  w.push_back({"1,000 updates by idvysledek in one transaction", nullptr, nullptr,
               [](TBench& b, TChecksum&) {
                 auto q = b.Ours.Query();
                 q->SQL()->Add(UpdateSql);
                 b.Ours.Db->StartTransaction();
                 for (size_t i = 0; i < b.UpdateIds.size(); ++i) {
                   q->ParamByName("d")->SetAsInteger(b.UpdateCrowds[i] + b.Round);
                   q->ParamByName("id")->SetAsInteger(b.UpdateIds[i]);
                   q->ExecSQL();
                   if (q->RowsAffected() != 1) throw std::runtime_error("ours: an update changed no row");
                 }
                 b.Ours.Db->Commit(false);
               },
               [](TBench& b, TChecksum&) {
                 b.Lite.Batch(UpdateSql, b.UpdateIds.size(), [&](sqlite3_stmt* st, size_t i) {
                   sqlite3_bind_int(st, 1, b.UpdateCrowds[i] + b.Round);
                   sqlite3_bind_int(st, 2, b.UpdateIds[i]);
                 });
               },
               [](TBench& b, TChecksum& s) {
                 auto q = b.Ours.Query();
                 b.Ours.Run(*q, CheckSql, CheckSpec, s);
               },
               [](TBench& b, TChecksum& s) { b.Lite.Query(CheckSql, CheckSpec, s); }});
  w.push_back({"bulk load by parameterised INSERT in one transaction",
               [](TBench& b) {
                 auto t = b.Ours.Table("nacteni");
                 if (t->Exists()) t->DeleteTable();
                 DefineVysledek(*t, TSchema::Key);
                 t->GetIndexDefs()->Clear();
                 t->GetIndexDefs()->Add("nacteniidx", "idvysledek", ixPrimary);
                 t->CreateTable();
               },
               [](TBench& b) {
                 b.Lite.Exec("DROP TABLE IF EXISTS nacteni");
                 b.Lite.Exec(LiteSchema("nacteni"));
               },
               [](TBench& b, TChecksum&) {
                 auto q = b.Ours.Query();
                 q->SQL()->Add(std::string("insert into nacteni (") + VysledekColumns + ") values (" + InsertParams +
                               ")");
                 b.Ours.Db->StartTransaction();
                 for (const auto& m : b.D.Matches) {
                   BindOurs(*q, m);
                   q->ExecSQL();
                 }
                 b.Ours.Db->Commit(false);
               },
               [](TBench& b, TChecksum&) {
                 b.Lite.Batch(LiteInsert("nacteni"), b.D.Matches.size(),
                              [&](sqlite3_stmt* st, size_t i) { BindMatch(st, b.D.Matches[i]); });
               },
               [](TBench& b, TChecksum& s) {
                 auto q = b.Ours.Query();
                 b.Ours.Run(*q, "select * from nacteni", RowSpec, s);
               },
               [](TBench& b, TChecksum& s) { b.Lite.Query("select * from nacteni", RowSpec, s); }});
  w.push_back({"GROUP BY with aggregates over vysledek", nullptr, nullptr,
               [](TBench& b, TChecksum& s) {
                 auto q = b.Ours.Query();
                 b.Ours.Run(*q, GroupSql, GroupSpec, s);
               },
               [](TBench& b, TChecksum& s) { b.Lite.Query(GroupSql, GroupSpec, s); }, nullptr, nullptr});
  w.push_back({"join with LIKE on team names", nullptr, nullptr,
               [](TBench& b, TChecksum& s) {
                 auto q = b.Ours.Query();
                 b.Ours.Run(*q, LikeSql, LikeSpec, s);
               },
               [](TBench& b, TChecksum& s) { b.Lite.Query(LikeSql, LikeSpec, s); }, nullptr, nullptr});
  w.push_back({"open the database and run the season list",
               [](TBench& b) { b.Ours.Db->Close(); }, [](TBench& b) { b.Lite.Close(); },
               [](TBench& b, TChecksum& s) {
                 TABSDatabase db(nullptr);
                 db.SetDatabaseName("benchopen");
                 db.SetDatabaseFileName(b.Ours.FFile);
                 db.SilentMode = true;
                 db.PageCacheSize = CacheKB;
                 TABSQuery q(nullptr);
                 q.SetDatabaseName("benchopen");
                 q.SQL()->Add(SeasonListSql);
                 q.Open();
                 ReadOurs(q, SeasonListSpec, s);
                 q.Close();
                 db.Close();
               },
               [](TBench& b, TChecksum& s) {
                 b.Lite.Open();
                 b.Lite.Query(SeasonListLite, SeasonListSpec, s);
                 b.Lite.Close();
               },
               nullptr, [](TBench& b, TChecksum&) { b.Lite.Open(); }});
  return w;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct TFigure {
  double Ours = 0, Lite = 0;
  bool Same = true;
};

template <class F>
double Millis(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One run of each engine's side, apart so that a profiler can be told to
// look at ours only (valgrind --tool=callgrind --toggle-collect='*RunOurs*').
[[gnu::noinline]] void RunOurs(const TWork& W, TBench& B, TChecksum& S) { W.Ours(B, S); }
[[gnu::noinline]] void RunLite(const TWork& W, TBench& B, TChecksum& S) { W.Lite(B, S); }

TFigure Measure(const TWork& W, TBench& B, Integer Rounds) {
  std::vector<double> ours, lite;
  TFigure fig;
  for (Integer r = 0; r < Rounds; ++r) {
    B.Round = r;
    TChecksum so, sl;
    so.Trace = sl.Trace = Explain;
    auto runOurs = [&] {
      if (W.PrepareOurs) W.PrepareOurs(B);
      ours.push_back(Millis([&] { RunOurs(W, B, so); }));
      if (W.AfterOurs) W.AfterOurs(B, so);
    };
    auto runLite = [&] {
      if (W.PrepareLite) W.PrepareLite(B);
      lite.push_back(Millis([&] { RunLite(W, B, sl); }));
      if (W.AfterLite) W.AfterLite(B, sl);
    };
    if (r % 2 == 0) {
      runOurs();
      runLite();
    } else {
      runLite();
      runOurs();
    }
    if (!(so == sl)) {
      fig.Same = false;
      std::fprintf(stderr, "  DIFFERENT ANSWERS in \"%s\": ours %lld rows, SQLite %lld rows%s\n", W.Name,
                   static_cast<long long>(so.Rows), static_cast<long long>(sl.Rows),
                   so.Keys != sl.Keys ? " (order differs)" : "");
      if (Explain) ShowDifference(so, sl);
    }
  }
  fig.Ours = Median(ours);
  fig.Lite = Median(lite);
  return fig;
}

// ------------------------------------------------------------ memory

// A value of /proc/self/status in kB (VmRSS, VmHWM); -1 when unknown.
long StatusKB(const char* Key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(Key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, Key, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

// Peak memory of one run, in kB: Own above what the process held when the
// run began, Total the process's high-water mark; then what the engine's
// page cache took in the run (see the top of this file): the pages read,
// of ours those of the record index and the other B-trees, of records and
// of memos, and the bytes the engine's memory gained.
struct TPeak {
  long Own = -1, Total = -1;
  long Pages = -1, IndexPages = -1, RecordPages = -1, MemoPages = -1, Bytes = -1;
};

// What an engine's cache holds now (ours) or read since it was asked last
// (SQLite's misses), with the bytes; Pages -1 when unknown.
struct TCacheState {
  long Pages = -1, IndexPages = 0, RecordPages = 0, MemoPages = 0, Bytes = 0;
};

// Our file's cached pages by kind and the engine memory manager's total.
TCacheState OurCache(TOurs& O) {
  TCacheState c;
  // The work that opens a database of its own closes this one first.
  if (O.Db->GetHandle() == nullptr) return c;
  auto* data = dynamic_cast<TABSDiskDatabaseData*>(O.Db->GetHandle()->GetDatabaseData());
  if (data == nullptr) return c;
  TABSDiskPageManager* pages = data->GetDiskPageManager();
  const std::vector<Integer> types = pages->GetCachedPagesByType();
  c.Pages = pages->GetCachedPageCount();
  c.IndexPages = types[IndexPageType];
  c.RecordPages = types[RecordPageType];
  c.MemoPages = types[BlobPageType];
  c.Bytes = static_cast<long>(MemoryManager.GetAllocatedSize());
  return c;
}

// SQLite's cache misses since it was asked last (the counter starts again)
// and the bytes its cache holds now.
TCacheState LiteCache(TLite& L) {
  TCacheState c;
  if (L.Db == nullptr) return c;
  int misses = 0, used = 0, high = 0;
  sqlite3_db_status(L.Db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, 1);
  sqlite3_db_status(L.Db, SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
  c.Pages = misses;
  c.Bytes = used;
  return c;
}

struct TMemory {
  TPeak Ours, Lite;
};

// The ids the lookups and updates of a size ask for.
void ChooseIds(TBench& B, Integer Matches) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<Integer> id(1, Matches);
  for (Integer k = 0; k < 1000; ++k) {
    B.LookupIds.push_back(id(rng));
    B.UpdateIds.push_back(id(rng));
    B.UpdateCrowds.push_back(id(rng) % 20000);
  }
}

// Makes every page of this program's code resident, so that a measured run
// counts the memory its work takes and not the code it happens to run for
// the first time in the process: SQLite's was mostly run by its open, ours
// not (some 0.9 MB of code pages at every size).
void FaultInProgramCode() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  FILE* maps = n > 0 ? std::fopen("/proc/self/maps", "r") : nullptr;
  if (maps == nullptr) return;
  exe[n] = 0;
  char line[4096 + 256];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long from = 0, to = 0;
    char perms[8] = {};
    int path = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &path) < 3 || path == 0 ||
        perms[2] != 'x')
      continue;
    std::string name(line + path);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name != exe) continue;
    for (unsigned long a = from; a < to; a += 4096) (void)*reinterpret_cast<const volatile char*>(a);
  }
  std::fclose(maps);
}

// The child's side of a memory run (argv: --peak work engine size schema
// reports ours-file lite-file cache-kb): a fresh process, which holds nothing of the
// runs before, opens the files the parent wrote, prepares the work, and
// prints the peak of one run of it.
int PeakChild(char** Argv) {
  const size_t work = static_cast<size_t>(std::atoi(Argv[2]));
  const bool ours = std::string(Argv[3]) == "ours";
  const TDataSize* size = nullptr;
  for (const TDataSize& s : Sizes)
    if (std::string(Argv[4]) == s.Name) size = &s;
  if (size == nullptr) return 2;
  const bool reports = std::string(Argv[6]) == "with";
  CacheKB = std::atoi(Argv[9]);
  const TData data = Generate(size->Matches, reports);
  TOurs oursDb(Argv[7]);
  TLite liteDb(Argv[8]);
  TBench bench{data, oursDb, liteDb, {}, {}, {}, 0};
  ChooseIds(bench, size->Matches);
  const std::vector<TWork> items = WorkItems();
  const TWork& w = items.at(work);
  if (ours) {
    liteDb.Close();
    if (w.PrepareOurs) w.PrepareOurs(bench);
  } else {
    oursDb.Db->Close();
    if (w.PrepareLite) w.PrepareLite(bench);
  }
  FaultInProgramCode();
  if (FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", c);  // the high-water mark starts again from the present
    std::fclose(c);
  }
  const TCacheState before = ours ? OurCache(oursDb) : LiteCache(liteDb);
  const long base = StatusKB("VmRSS");
  TChecksum ignored;
  if (ours)
    w.Ours(bench, ignored);
  else
    w.Lite(bench, ignored);
  const long total = StatusKB("VmHWM");
  const TCacheState after = ours ? OurCache(oursDb) : LiteCache(liteDb);
  TPeak p;
  p.Own = base >= 0 && total >= 0 ? total - base : -1;
  p.Total = total;
  if (before.Pages >= 0 && after.Pages >= 0) {
    // Ours: what the cache gained; SQLite: the misses counted since before.
    p.Pages = ours ? after.Pages - before.Pages : after.Pages;
    p.IndexPages = after.IndexPages - before.IndexPages;
    p.RecordPages = after.RecordPages - before.RecordPages;
    p.MemoPages = after.MemoPages - before.MemoPages;
    p.Bytes = after.Bytes - before.Bytes;
  }
  std::printf("%ld %ld %ld %ld %ld %ld %ld\n", p.Own, p.Total, p.Pages, p.IndexPages, p.RecordPages, p.MemoPages,
              p.Bytes);
  return 0;
}

// Runs PeakChild in a new process of this program; its figures.
TPeak MeasurePeak(const std::vector<std::string>& Args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  TPeak p;
  if (std::sscanf(out.c_str(), "%ld %ld %ld %ld %ld %ld %ld", &p.Own, &p.Total, &p.Pages, &p.IndexPages,
                  &p.RecordPages, &p.MemoPages, &p.Bytes) != 7)
    p = {};
  return p;
}

// The exponent e of time ~ n^e between two sizes.
double Growth(double T1, Integer N1, double T2, Integer N2) {
  return std::log(T2 / T1) / std::log(static_cast<double>(N2) / N1);
}

}  // namespace

int main(int argc, char** argv) {
  ui::UseHeadlessBackend();
  if (argc == 10 && std::string(argv[1]) == "--peak") return PeakChild(argv);
  std::vector<TDataSize> sizes;
  Integer rounds = 0;
  std::string only;
  std::vector<TSchema> schemas;
  std::vector<bool> reports;
  bool memory = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::stoi(argv[++i]);
    } else if (a == "--explain") {
      Explain = true;
    } else if (a == "--no-memory") {
      memory = false;
    } else if (a == "--cache-kb" && i + 1 < argc) {
      CacheKB = std::max(0, std::stoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--schema" && i + 1 < argc) {
      const std::string v = argv[++i];
      schemas.push_back(v == "key" ? TSchema::Key : TSchema::Season);
    } else if (a == "--reports" && i + 1 < argc) {
      reports.push_back(std::string(argv[++i]) != "without");
    } else {
      for (const TDataSize& s : Sizes)
        if (a == s.Name) sizes.push_back(s);
    }
  }
  if (sizes.empty()) sizes.assign(std::begin(Sizes), std::end(Sizes));
  if (schemas.empty()) schemas = {TSchema::Key, TSchema::Season};
  if (reports.empty()) reports = {true, false};
  std::vector<TVariant> variants;
  for (TSchema schema : schemas)
    for (bool r : reports) variants.push_back({schema, r});
  bool allSame = true;
  const std::vector<TWork> work = WorkItems();
  // [work][variant][size]
  using TRow = std::vector<std::vector<TFigure>>;
  std::vector<TRow> table(work.size(), TRow(variants.size()));
  std::vector<std::vector<std::vector<TMemory>>> peaks(
      work.size(), std::vector<std::vector<TMemory>>(variants.size()));
  for (const TDataSize& size : sizes) {
    for (size_t v = 0; v < variants.size(); ++v) {
      const TVariant& variant = variants[v];
      std::fprintf(stderr, "size %s: %d matches, %s ...\n", size.Name, size.Matches, variant.Name().c_str());
      const TData data = Generate(size.Matches, variant.Reports);
      const std::string lite = TempName("velto_app_sql_lite_");
      unlink(lite.c_str());
      TOurs ours(TempName("velto_app_sql_"), data, variant.Schema);
      TLite liteDb(lite);
      FillLite(liteDb, data, variant.Schema);
      liteDb.Batch(LiteInsert("vysledek"), data.Matches.size(),
                   [&](sqlite3_stmt* st, size_t i) { BindMatch(st, data.Matches[i]); });
      TBench bench{data, ours, liteDb, {}, {}, {}, 0};
      ChooseIds(bench, size.Matches);
      // The files' sizes tell whether a table still fits the page cache.
      std::fprintf(stderr, "  files: ours %.1f MB, SQLite %.1f MB\n", FileMB(ours.FFile), FileMB(lite));
      const Integer n = rounds > 0 ? rounds : size.Matches > 10000 ? 3 : 5;
      auto skipped = [&](const TWork& w) {
        if (only.empty()) return false;
        // Any of the substrings between '|' picks a work item.
        for (size_t from = 0;;) {
          const size_t bar = only.find('|', from);
          const std::string part = only.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
          if (!part.empty() && std::string(w.Name).find(part) != std::string::npos) return false;
          if (bar == std::string::npos) return true;
          from = bar + 1;
        }
      };
      for (size_t i = 0; i < work.size(); ++i) {
        if (skipped(work[i])) {
          table[i][v].push_back({});
          continue;
        }
        TFigure f;
        try {
          f = Measure(work[i], bench, n);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "  \"%s\" failed: %s\n", work[i].Name, e.what());
          f.Same = false;
        }
        allSame = allSame && f.Same;
        std::fprintf(stderr, "  %-55s ours %9.2f ms  SQLite %8.2f ms  ratio %7.2f%s\n", work[i].Name, f.Ours,
                     f.Lite, f.Lite > 0 ? f.Ours / f.Lite : 0.0, f.Same ? "" : "  WRONG");
        table[i][v].push_back(f);
      }
      for (size_t i = 0; i < work.size(); ++i) {
        TMemory m;
        if (memory && !skipped(work[i])) {
          ours.Db->Close();
          liteDb.Close();
          auto args = [&](const char* Engine) {
            return std::vector<std::string>{argv[0],
                                            "--peak",
                                            std::to_string(i),
                                            Engine,
                                            size.Name,
                                            variant.Schema == TSchema::Key ? "key" : "season",
                                            variant.Reports ? "with" : "without",
                                            ours.FFile,
                                            lite,
                                            std::to_string(CacheKB)};
          };
          m.Ours = MeasurePeak(args("ours"));
          m.Lite = MeasurePeak(args("lite"));
          ours.Db->Open();
          liteDb.Open();
          std::fprintf(stderr, "  %-55s peak ours %8.1f MB  SQLite %8.1f MB  (process %.1f / %.1f MB)\n",
                       work[i].Name, m.Ours.Own / 1024.0, m.Lite.Own / 1024.0, m.Ours.Total / 1024.0,
                       m.Lite.Total / 1024.0);
          // Bytes a page read: what the engine's memory gained, and the whole
          // peak, each over the pages.
          auto perPage = [](const TPeak& p, long Bytes) { return p.Pages > 0 ? Bytes / p.Pages : -1L; };
          if (m.Ours.Pages >= 0 && m.Lite.Pages >= 0)
            std::fprintf(stderr,
                         "  %-55s pages read ours %ld (B-tree %ld, record %ld, memo %ld)  SQLite %ld; bytes a page "
                         "read, of the engine's memory ours %ld  SQLite %ld, of the peak ours %ld  SQLite %ld\n",
                         "", m.Ours.Pages, m.Ours.IndexPages, m.Ours.RecordPages, m.Ours.MemoPages, m.Lite.Pages,
                         perPage(m.Ours, m.Ours.Bytes), perPage(m.Lite, m.Lite.Bytes),
                         perPage(m.Ours, m.Ours.Own * 1024), perPage(m.Lite, m.Lite.Own * 1024));
        }
        peaks[i][v].push_back(m);
      }
      // Our file as the work left it, by the checker that shares no code
      // with the engine.
      ours.Db->Close();
      const file_checker::TFileFacts facts =
          file_checker::CheckContents(file_checker::ReadFileBytes(ours.FFile), 0);
      for (const std::string& p : facts.Problems) std::fprintf(stderr, "  file: %s\n", p.c_str());
      std::fprintf(stderr, "  file after the work: %s\n", facts.Sound() ? "sound" : "DAMAGED");
      allSame = allSame && facts.Sound();
      unlink(lite.c_str());
    }
  }
  auto header = [&](const char* Title) {
    std::printf("\n%s\n\n| work | variant |", Title);
    for (const TDataSize& s : sizes) std::printf(" %s (%d) |", s.Name, s.Matches);
    if (sizes.size() >= 2) std::printf(" growth %s-%s ours / SQLite |", sizes[sizes.size() - 2].Name, sizes.back().Name);
    std::printf("\n|---|---|");
    for (size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
    if (sizes.size() >= 2) std::printf("---:|");
    std::printf("\n");
  };
  std::printf("\nPage cache of both engines: %d kB\n", CacheKB);
  header("Time, ours / SQLite (ratio of the medians):");
  for (size_t i = 0; i < work.size(); ++i)
    for (size_t v = 0; v < variants.size(); ++v) {
      const std::vector<TFigure>& row = table[i][v];
      if (std::all_of(row.begin(), row.end(), [](const TFigure& f) { return f.Lite <= 0; })) continue;
      std::printf("| %s | %s |", work[i].Name, variants[v].Name().c_str());
      for (const TFigure& f : row)
        if (f.Lite > 0)
          std::printf(" %.2f%s |", f.Ours / f.Lite, f.Same ? "" : " (wrong)");
        else
          std::printf(" - |");
      if (sizes.size() >= 2) {
        const TFigure& a = row[row.size() - 2];
        const TFigure& b = row.back();
        if (a.Lite > 0 && b.Lite > 0)
          std::printf(" %.2f / %.2f |", Growth(a.Ours, sizes[sizes.size() - 2].Matches, b.Ours, sizes.back().Matches),
                      Growth(a.Lite, sizes[sizes.size() - 2].Matches, b.Lite, sizes.back().Matches));
        else
          std::printf(" - |");
      }
      std::printf("\n");
    }
  if (memory) {
    header("Peak memory of one run above what the process held before it, MB ours / SQLite:");
    for (size_t i = 0; i < work.size(); ++i)
      for (size_t v = 0; v < variants.size(); ++v) {
        const std::vector<TMemory>& row = peaks[i][v];
        if (std::all_of(row.begin(), row.end(), [](const TMemory& m) { return m.Lite.Own < 0; })) continue;
        std::printf("| %s | %s |", work[i].Name, variants[v].Name().c_str());
        for (const TMemory& m : row)
          if (m.Lite.Own >= 0 && m.Ours.Own >= 0)
            std::printf(" %.1f / %.1f |", m.Ours.Own / 1024.0, m.Lite.Own / 1024.0);
          else
            std::printf(" - |");
        if (sizes.size() >= 2) std::printf(" |");
        std::printf("\n");
      }
  }
  return allSame ? 0 : 1;
}
