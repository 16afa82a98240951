// An ordered result far larger than the memory a result table may keep:
// its rows go to a temporary file and are sorted through it. A results
// query of the football file's shape (three tables joined, a memo, ORDER
// BY with ties and NULLs) answers as SQLite does on the same rows whether
// the bound is tiny (every path of the file) or large (all in memory), a
// dataset walks the spilled result either way, by number and by bookmark,
// and the temporary files go with the query. Memos past the bound lie in
// a file too and are sorted with their rows; a file that takes no more
// fails the query with nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/temporary/temporary_blob_store.h"
#include "engine/storage/temporary/temporary_record_manager.h"
#include "platform/os/test_support.h"
#include "platform/ui/headless_backend.h"

namespace {

const char* const ResultsSql =
    "select tymy.jmeno as dom, tym1.jmeno as hos, kolo, datum, vysledek.skoredom, infozapas "
    "from vysledek, tymy, tymy AS tym1 where (vysledek.hoste = tym1.idtymy) and (vysledek.domaci = tymy.idtymy) "
    "order by kolo desc, datum desc";
const char* const ResultsLite =
    "select tymy.jmeno, tym1.jmeno, kolo, datum, vysledek.skoredom, infozapas "
    "from vysledek, tymy, tymy AS tym1 where vysledek.hoste = tym1.idtymy and vysledek.domaci = tymy.idtymy "
    "order by kolo desc, datum desc";
constexpr Integer Matches = 3000;

// One row: "dom|hos|kolo|datum|skore|memo", NULL as "N"; the ORDER BY key
// as "kolo|datum".
struct TRow {
  std::string All, Key;
};

std::string Cell(const TField* F, bool Date) {
  if (F->IsNull()) return "N";
  if (Date) return std::to_string(static_cast<long>(F->GetAsDateTime()));
  return F->GetAsString();
}

TRow RowOf(TDataSet& Q) {
  const TFields& f = Q.GetFields();
  TRow r;
  r.Key = Cell(f.GetField(2), false) + "|" + Cell(f.GetField(3), true);
  r.All = Cell(f.GetField(0), false) + "|" + Cell(f.GetField(1), false) + "|" + r.Key + "|" +
          Cell(f.GetField(4), false) + "|" + Cell(f.GetField(5), false);
  return r;
}

struct SqlResultSpill : ::testing::Test {
  os_test::TScratchDir Scratch{"sql_result_spill"};
  std::string OldTmp;
  bool HadTmp = false;
  std::unique_ptr<TABSDatabase> Db;
  sqlite3* Lite = nullptr;
  Int64 OldBound = GetTemporaryTableMemoryBound();
  Int64 OldBlobBound = GetTemporaryBlobMemoryBound();

  void SetUp() override {
    ui::UseHeadlessBackend();
    // The query's temporary files go to the scratch folder, where the test
    // can see them come and go.
    if (const char* t = getenv("TMPDIR")) {
      HadTmp = true;
      OldTmp = t;
    }
    setenv("TMPDIR", (Scratch.Path + "/tmp").c_str(), 1);
    std::filesystem::create_directory(Scratch.Path + "/tmp");
    Db = std::make_unique<TABSDatabase>(nullptr);
    Db->SetDatabaseName("ResultSpill");
    Db->SetDatabaseFileName(Scratch.Path + "/data.abs");
    Db->SilentMode = true;
    Db->CreateDatabase();
    Db->Open();
    sqlite3_open(":memory:", &Lite);
    Lite_("CREATE TABLE tymy (idtymy INTEGER PRIMARY KEY, jmeno TEXT)");
    Lite_("CREATE TABLE vysledek (idvysledek INTEGER PRIMARY KEY, kolo INTEGER, domaci INTEGER, hoste INTEGER, "
          "skoredom INTEGER, datum INTEGER, infozapas TEXT)");
    auto tymy = Table("tymy");
    tymy->GetFieldDefs()->Add("idtymy", ftAutoInc);
    tymy->GetFieldDefs()->Add("jmeno", ftString, 30);
    tymy->GetIndexDefs()->Add("idtymyidx", "idtymy", ixPrimary);
    tymy->CreateTable();
    tymy->Open();
    auto vysledek = Table("vysledek");
    TFieldDefs* f = vysledek->GetFieldDefs();
    f->Add("idvysledek", ftAutoInc);
    f->Add("kolo", ftSmallint);
    f->Add("domaci", ftInteger);
    f->Add("hoste", ftInteger);
    f->Add("skoredom", ftSmallint);
    f->Add("datum", ftDate);
    f->Add("infozapas", ftMemo);
    vysledek->GetIndexDefs()->Add("idvysledekidx", "idvysledek", ixPrimary);
    vysledek->CreateTable();
    vysledek->Open();
    Db->StartTransaction();
    Lite_("BEGIN");
    for (Integer t = 1; t <= 20; ++t) {
      const std::string name = "Tym " + std::to_string(t * 7 % 20);
      tymy->Append();
      tymy->FieldByName("jmeno")->SetAsString(name);
      tymy->Post();
      Lite_("INSERT INTO tymy VALUES (" + std::to_string(t) + ", '" + name + "')");
    }
    // Few rounds and dates, so that many keys are equal; some rounds,
    // dates and scores NULL; memos of every length up to a few hundred
    // bytes, or none, and now and then one of many pages.
    std::mt19937 rng(7);
    for (Integer m = 1; m <= Matches; ++m) {
      const Integer home = static_cast<Integer>(rng() % 20) + 1, away = static_cast<Integer>(rng() % 20) + 1;
      const bool nullRound = rng() % 13 == 0, nullDate = rng() % 11 == 0, nullScore = rng() % 4 == 0;
      const Integer round = static_cast<Integer>(rng() % 30) + 1, date = 45000 + static_cast<Integer>(rng() % 40);
      const Integer score = static_cast<Integer>(rng() % 6);
      std::string memo;
      if (rng() % 3 != 0)
        for (Integer i = 0, n = static_cast<Integer>(rng() % 400) + 1; i < n; ++i)
          memo += static_cast<char>('a' + (m + i) % 26);
      if (m % 293 == 0) memo.assign(static_cast<size_t>(m * 37 % 150000) + 20000, static_cast<char>('a' + m % 26));
      vysledek->Append();
      if (!nullRound) vysledek->FieldByName("kolo")->SetAsInteger(round);
      vysledek->FieldByName("domaci")->SetAsInteger(home);
      vysledek->FieldByName("hoste")->SetAsInteger(away);
      if (!nullScore) vysledek->FieldByName("skoredom")->SetAsInteger(score);
      if (!nullDate) vysledek->FieldByName("datum")->SetAsDateTime(date);
      if (!memo.empty()) vysledek->FieldByName("infozapas")->SetAsString(memo);
      vysledek->Post();
      auto value = [](bool Null, Integer V) { return Null ? std::string("NULL") : std::to_string(V); };
      Lite_("INSERT INTO vysledek VALUES (" + std::to_string(m) + ", " + value(nullRound, round) + ", " +
            std::to_string(home) + ", " + std::to_string(away) + ", " + value(nullScore, score) + ", " +
            value(nullDate, date) + ", " + (memo.empty() ? std::string("NULL") : "'" + memo + "'") + ")");
    }
    Db->Commit(false);
    Lite_("COMMIT");
  }
  void TearDown() override {
    SetTemporaryTableMemoryBound(OldBound);
    SetTemporaryBlobMemoryBound(OldBlobBound);
    Db.reset();
    sqlite3_close(Lite);
    if (HadTmp)
      setenv("TMPDIR", OldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // The rows' bound, and the memos' as well: both go to files past it.
  static void SetBound(Int64 Bytes) {
    SetTemporaryTableMemoryBound(Bytes);
    SetTemporaryBlobMemoryBound(Bytes);
  }
  std::unique_ptr<TABSTable> Table(const char* Name) {
    auto t = std::make_unique<TABSTable>(nullptr);
    t->SetDatabaseName("ResultSpill");
    t->SetTableName(Name);
    return t;
  }
  std::unique_ptr<TABSQuery> Query() {
    auto q = std::make_unique<TABSQuery>(nullptr);
    q->SetDatabaseName("ResultSpill");
    q->SQL()->Add(ResultsSql);
    return q;
  }
  void Lite_(const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err;
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  std::vector<TRow> LiteRows() {
    std::vector<TRow> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(Lite, ResultsLite, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Lite));
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [&](int I) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, I));
        return t ? std::string(t) : std::string("N");
      };
      TRow r;
      r.Key = text(2) + "|" + text(3);
      r.All = text(0) + "|" + text(1) + "|" + r.Key + "|" + text(4) + "|" + text(5);
      out.push_back(r);
    }
    sqlite3_finalize(st);
    return out;
  }
  // The temporary files the process holds open in the scratch folder, named
  // or already removed from it.
  size_t TemporaryFiles() const {
    const std::string folder = std::filesystem::canonical(Scratch.Path + "/tmp").string() + "/";
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && target.rfind(folder, 0) == 0) ++n;
    }
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Scratch.Path + "/tmp")) ++n;
    return n;
  }
};

std::vector<std::string> Keys(const std::vector<TRow>& Rows) {
  std::vector<std::string> k;
  for (const TRow& r : Rows) k.push_back(r.Key);
  return k;
}

std::vector<std::string> Sorted(const std::vector<TRow>& Rows) {
  std::vector<std::string> a;
  for (const TRow& r : Rows) a.push_back(r.All);
  std::sort(a.begin(), a.end());
  return a;
}

// The same answer with the bound tiny (every row and memo in the file),
// small (some rows in memory, many buckets), middling (every row in memory,
// the memos past it in the file) and large (all in memory), and with the
// rows in the file but the memos within their own bound (sorted without
// them, read where they lie in memory): SQLite's keys in SQLite's order,
// SQLite's rows, and, where keys tie, one and the same order however the
// rows were stored.
TEST_F(SqlResultSpill, AnswersAsSQLiteWhateverTheBound) {
  const std::vector<TRow> lite = LiteRows();
  ASSERT_GT(lite.size(), 2000u);
  struct TCase {
    Int64 Rows, Memos;
    // The files the open result holds; -1: some.
    int Files;
  };
  const TCase cases[] = {{1 << 30, 1 << 30, 0}, {1, 1, -1},         {30000, 30000, -1},
                         {600000, 600000, -1},  {1, 1 << 30, 1}, {30000, 1 << 30, 1}};
  std::vector<TRow> inMemory;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + " / " + std::to_string(c.Memos));
    SetTemporaryTableMemoryBound(c.Rows);
    SetTemporaryBlobMemoryBound(c.Memos);
    auto q = Query();
    q->Open();
    std::vector<TRow> ours;
    for (q->First(); !q->Eof(); q->Next()) ours.push_back(RowOf(*q));
    EXPECT_EQ(Keys(ours), Keys(lite));
    EXPECT_EQ(Sorted(ours), Sorted(lite));
    if (c.Files < 0)
      EXPECT_GT(TemporaryFiles(), 0u) << "the spilled result lives in a file";
    else
      EXPECT_EQ(TemporaryFiles(), static_cast<size_t>(c.Files)) << "only what passed its bound is in a file";
    if (inMemory.empty())
      inMemory = ours;
    else
      for (size_t i = 0; i < ours.size() && i < inMemory.size(); ++i) ASSERT_EQ(ours[i].All, inMemory[i].All) << i;
    q->Close();
    EXPECT_EQ(TemporaryFiles(), 0u) << "closing the query removes its files";
  }
}

// A spilled result walked the other way, jumped about by record number and
// by bookmark, and opened again: every place gives the row the forward walk
// gave there, memo included.
TEST_F(SqlResultSpill, SpilledResultIsWalkedBothWaysByNumberAndBookmark) {
  SetBound(20000);
  auto q = Query();
  q->Open();
  std::vector<TRow> forward;
  std::vector<TBookmark> marks;
  for (q->First(); !q->Eof(); q->Next()) {
    forward.push_back(RowOf(*q));
    if (forward.size() % 97 == 1) marks.push_back(q->GetBookmark());
  }
  EXPECT_EQ(Keys(forward), Keys(LiteRows()));
  std::vector<TRow> backward;
  for (q->Last(); !q->Bof(); q->Prior()) backward.push_back(RowOf(*q));
  std::reverse(backward.begin(), backward.end());
  ASSERT_EQ(backward.size(), forward.size());
  for (size_t i = 0; i < forward.size(); ++i) ASSERT_EQ(backward[i].All, forward[i].All) << i;
  std::mt19937 rng(3);
  for (Integer k = 0; k < 200; ++k) {
    const Integer no = static_cast<Integer>(rng() % forward.size()) + 1;
    q->SetRecNo(no);
    ASSERT_EQ(q->GetRecNo(), no);
    ASSERT_EQ(RowOf(*q).All, forward[static_cast<size_t>(no - 1)].All) << no;
  }
  for (size_t m = marks.size(); m-- > 0;) {
    q->GotoBookmark(marks[m]);
    ASSERT_EQ(RowOf(*q).All, forward[m * 97].All) << m;
  }
  q->Close();
  q->Open();
  std::vector<TRow> again;
  for (q->First(); !q->Eof(); q->Next()) again.push_back(RowOf(*q));
  ASSERT_EQ(again.size(), forward.size());
  for (size_t i = 0; i < forward.size(); ++i) ASSERT_EQ(again[i].All, forward[i].All) << i;
}

// A temporary file that takes no more (the process's file size limit
// stands in for a full disk) while the result with its memos is sorted:
// the query fails with 10125 and leaves no file; with room again it
// answers as SQLite does.
TEST_F(SqlResultSpill, AFullTemporaryFileFailsTheSortedResult) {
  SetBound(1);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The rows' and the memos' files fit, the sort's scratch file (both
  // together) does not.
  small.rlim_cur = std::min<rlim_t>(1500000, old.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto q = Query();
  const Integer code = foundation_test::CodeOf([&] { q->Open(); });
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(code, 10125);
  q->Close();
  EXPECT_EQ(TemporaryFiles(), 0u);
  q->Open();
  std::vector<TRow> ours;
  for (q->First(); !q->Eof(); q->Next()) ours.push_back(RowOf(*q));
  const std::vector<TRow> lite = LiteRows();
  EXPECT_EQ(Keys(ours), Keys(lite));
  EXPECT_EQ(Sorted(ours), Sorted(lite));
}

}  // namespace
