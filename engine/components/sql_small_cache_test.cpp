// A database file whose page cache is bounded far below what its work
// touches (16 KB, four pages): a results file like the program's, loaded in
// one transaction that changes many more pages than the cache holds, must
// answer the program's kinds of queries as SQLite does on the same data,
// keep what a transaction of changes by key commits and forget what one
// rolls back, read the same after a new open, and leave a sound file; on a
// file of one program and on one opened for several. The cache itself must
// stay within its bound beyond the pages in use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/page_manager.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::TDiskDatabase;
using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;
using sqlite_reference::TRows;

constexpr Integer CacheKB = 16;
constexpr int Leagues = 3, SeasonsPerLeague = 4, TeamsPerSeason = 16, Teams = 40;

class SmallCache {
 public:
  explicit SmallCache(bool MultiUser) : FDb(MultiUser) {
    FFile = FDb.FileName;
    if (sqlite3_open(":memory:", &FLite) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    Reconnect();
  }
  ~SmallCache() { sqlite3_close(FLite); }
  SmallCache(const SmallCache&) = delete;
  SmallCache& operator=(const SmallCache&) = delete;

  // The component connects again with the small cache (the size is read
  // when it connects).
  void Reconnect() {
    FDb.Db->Close();
    FDb.Db->PageCacheSize = CacheKB;
    FDb.Db->Open();
  }
  TABSDatabase& Db() { return *FDb.Db; }
  const std::string& File() const { return FFile; }

  void Lite(const std::string& Sql) { sqlite_reference::LiteExec(FLite, Sql); }
  void Both(const std::string& Ours, const std::string& Sqlite) {
    FDb.Exec(Ours);
    Lite(Sqlite);
  }
  void Both(const std::string& Sql) { Both(Sql, Sql); }
  TRows Ours(const std::string& Sql) {
    auto q = FDb.Query(Sql);
    q->Open();
    return ReadRows(*q);
  }
  TRows Reference(const std::string& Sql) { return LiteRows(FLite, Sql); }

  // The cached pages of the file: what the bound allows (or the few pages
  // every cache may keep), as nothing is in use between statements.
  Integer CachedPages() {
    auto* data = dynamic_cast<TABSDiskDatabaseData*>(FDb.Db->GetHandle()->GetDatabaseData());
    return data == nullptr ? -1 : data->GetDiskPageManager()->GetCachedPageCount();
  }

 private:
  TDiskDatabase FDb;
  std::string FFile;
  sqlite3* FLite = nullptr;
};

// A match report of Length letters (0: none).
std::string Report(int Length) {
  std::string s;
  for (int i = 0; i < Length; ++i) s += static_cast<char>('a' + (i * 7 + Length) % 26);
  return s;
}

void Load(SmallCache& C) {
  C.Both("create table liga (idliga integer, jmenoliga varchar(50), primary key (idliga))");
  C.Both("create table rocnik (idrocnik integer, idliga integer, jmenorocnik varchar(20), primary key (idrocnik))");
  C.Both("create table rocnik_tymy (idrocnik integer, idtymy integer)");
  C.Both("create table tymy (idtymy integer, jmeno varchar(30), primary key (idtymy))");
  const std::string columns =
      "idvysledek integer, idrocnik integer, kolo integer, domaci integer, hoste integer, skoredom integer, "
      "skorehos integer, divaku integer, ";
  C.Both("create table vysledek (" + columns + "infozapas memo, primary key (idvysledek))",
         "create table vysledek (" + columns + "infozapas text, primary key (idvysledek))");
  C.Db().StartTransaction();
  C.Lite("begin");
  for (int t = 1; t <= Teams; ++t)
    C.Both("insert into tymy values (" + std::to_string(t) + ", '" + (t % 3 == 0 ? "Sokol " : "FK ") +
           std::to_string(t) + "')");
  std::mt19937 rng(38);
  int match = 0;
  for (int l = 1; l <= Leagues; ++l) {
    C.Both("insert into liga values (" + std::to_string(l) + ", 'Liga " + std::to_string(l) + "')");
    for (int s = 1; s <= SeasonsPerLeague; ++s) {
      const int season = (l - 1) * SeasonsPerLeague + s;
      C.Both("insert into rocnik values (" + std::to_string(season) + ", " + std::to_string(l) + ", '" +
             std::to_string(2000 + s) + "')");
      std::vector<int> teams;
      for (int t = 0; t < TeamsPerSeason; ++t) teams.push_back(1 + (season * 5 + t * 3) % Teams);
      std::sort(teams.begin(), teams.end());
      teams.erase(std::unique(teams.begin(), teams.end()), teams.end());
      for (int t : teams)
        C.Both("insert into rocnik_tymy values (" + std::to_string(season) + ", " + std::to_string(t) + ")");
      // A double round-robin; a few matches not played yet (no score).
      for (int home : teams)
        for (int away : teams) {
          if (home == away) continue;
          ++match;
          const bool played = rng() % 10 != 0;
          const int length = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % 900);
          const std::string score = played ? std::to_string(rng() % 5) : "null";
          C.Both("insert into vysledek values (" + std::to_string(match) + ", " + std::to_string(season) + ", " +
                 std::to_string(1 + match % 30) + ", " + std::to_string(home) + ", " + std::to_string(away) + ", " +
                 score + ", " + (played ? std::to_string(rng() % 4) : "null") + ", " +
                 std::to_string(rng() % 20000) + ", " + (length ? "'" + Report(length) + "'" : "null") + ")");
        }
    }
  }
  C.Db().Commit(false);
  C.Lite("commit");
}

// The program's kinds of questions, each with one order of its rows.
struct TQuestion {
  const char* Ours;
  const char* Sqlite;  // nil: the same text
};
const TQuestion Questions[] = {
    {"select idvysledek, tymy.jmeno as dom, tym1.jmeno as hos, kolo, skoredom, skorehos, infozapas, divaku, idrocnik "
     "from vysledek, tymy, tymy as tym1 where vysledek.hoste = tym1.idtymy and vysledek.domaci = tymy.idtymy "
     "order by kolo desc, idvysledek desc",
     nullptr},
    {"select idrocnik, count(*) as zapasu, sum(skoredom) as golydom, sum(skorehos) as golyhos, max(divaku), "
     "min(divaku) from vysledek group by idrocnik order by idrocnik",
     nullptr},
    {"select vysledek.idvysledek, vysledek.kolo, tymy.jmeno from vysledek, tymy "
     "where vysledek.domaci = tymy.idtymy and tymy.jmeno like 'Sokol%' order by vysledek.idvysledek",
     nullptr},
    {"select idvysledek, domaci, hoste, skoredom, skorehos from vysledek where (skoredom is not null) and "
     "vysledek.idrocnik = 7 and (domaci = 9 or hoste = 9) order by vysledek.idvysledek",
     nullptr},
    {"select jmeno, tymy.idtymy from rocnik_tymy inner join tymy on rocnik_tymy.idtymy = tymy.idtymy "
     "where idrocnik = 5 order by tymy.idtymy",
     nullptr},
    {"select rocnik.idrocnik, liga.jmenoliga + ' ' + rocnik.jmenorocnik from rocnik, liga "
     "where rocnik.idliga = liga.idliga order by rocnik.idrocnik",
     "select rocnik.idrocnik, liga.jmenoliga || ' ' || rocnik.jmenorocnik from rocnik, liga "
     "where rocnik.idliga = liga.idliga order by rocnik.idrocnik"},
    {"select * from vysledek order by idvysledek", nullptr},
};

void ExpectSameAnswers(SmallCache& C) {
  for (const TQuestion& q : Questions) {
    SCOPED_TRACE(q.Ours);
    EXPECT_EQ(C.Ours(q.Ours), C.Reference(q.Sqlite != nullptr ? q.Sqlite : q.Ours));
    EXPECT_LE(C.CachedPages(), MinCachedPages);
  }
  // Point lookups by a kept query with a parameter.
  TABSQuery lookup(nullptr);
  lookup.SetDatabaseName(C.Db().GetDatabaseName());
  lookup.SQL()->SetText("select * from vysledek where idvysledek = :id");
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const int id = 1 + static_cast<int>(rng() % 2000);
    lookup.Close();
    lookup.GetParams()->ParamByName("id")->SetAsInteger(id);
    lookup.Open();
    ASSERT_EQ(ReadRows(lookup), C.Reference("select * from vysledek where idvysledek = " + std::to_string(id)));
  }
  lookup.Close();
  EXPECT_LE(C.CachedPages(), MinCachedPages);
}

// A transaction of changes by key spread over the whole table (far more
// pages than the cache holds), committed or rolled back on both engines.
void ChangeByKey(SmallCache& C, int Seed, bool Commit) {
  C.Db().StartTransaction();
  C.Lite("begin");
  std::mt19937 rng(static_cast<unsigned>(Seed));
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(1 + rng() % 2000);
    C.Both("update vysledek set divaku = " + std::to_string(rng() % 30000) + " where idvysledek = " + id);
    if (i % 10 == 0) C.Both("update vysledek set infozapas = '" + Report(200 + i) + "' where idvysledek = " + id);
  }
  C.Both("delete from vysledek where idvysledek between 1500 and 1600");
  if (Commit) {
    C.Db().Commit(false);
    C.Lite("commit");
  } else {
    C.Db().Rollback();
    C.Lite("rollback");
  }
}

TEST(SmallPageCache, AnswersAndChangesAsSQLite) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "several programs" : "one program");
    SmallCache c(multiUser);
    Load(c);
    ExpectSameAnswers(c);
    ChangeByKey(c, 1, true);
    ExpectSameAnswers(c);
    ChangeByKey(c, 2, false);
    ExpectSameAnswers(c);
    c.Db().Close();
    file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(c.File()));
    c.Reconnect();
    ExpectSameAnswers(c);
  }
}

}  // namespace
