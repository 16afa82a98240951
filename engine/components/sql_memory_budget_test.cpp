// The page cache budget of a database file (TABSDatabase::PageCacheSize) is
// one budget for what the engine keeps in memory for the file's work: the
// cached pages, the pages a transaction changed and holds in memory, the
// images its journal gathers, and the rows a result keeps in memory. A
// transaction that changes far more pages than the budget holds, and a
// join whose result is held while a scan passes through the cache, keep
// the engine's memory (all it allocates, as the memory manager counts it)
// near the budget, and answer as SQLite does on the same statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/foundation/memory_manager.h"

namespace {

using components_test::TDiskDatabase;
using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;

constexpr int Rows = 24000, Groups = 13;

class MemoryBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sqlite3_open(":memory:", &FLite) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    Both("create table u (id integer, name varchar(20), primary key (id))");
    Both("create table t (id integer, g integer, s varchar(60), primary key (id))");
    for (int g = 0; g < Groups; ++g)
      Both("insert into u values (" + std::to_string(g) + ", '" + (g % 3 == 0 ? "Sokol " : "Union ") +
           std::to_string(g) + "')");
    // Some 400 pages of rows, loaded through a table in one transaction.
    auto t = FDb.Table("t");
    t->Open();
    FDb.Db->StartTransaction();
    sqlite_reference::LiteExec(FLite, "begin");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(FLite, "insert into t values (?, ?, ?)", -1, &st, nullptr);
    for (int i = 1; i <= Rows; ++i) {
      const std::string s = "row " + std::to_string(i) + " of the table, long enough to fill pages";
      t->Append();
      t->FieldByName("id")->SetAsInteger(i);
      t->FieldByName("g")->SetAsInteger(i % Groups);
      t->FieldByName("s")->SetAsString(s);
      t->Post();
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_int(st, 2, i % Groups);
      sqlite3_bind_text(st, 3, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    FDb.Db->Commit(false);
    sqlite_reference::LiteExec(FLite, "commit");
  }
  void TearDown() override { sqlite3_close(FLite); }

  // Opens the file again with a cache budget of Kilobytes and nothing
  // cached but what a look at each table takes; the engine's memory then is
  // the base the work is measured from.
  void Reopen(Integer Kilobytes) {
    FDb.Db->Close();
    FDb.Db->PageCacheSize = Kilobytes;
    FDb.Db->Open();
    Same("select name from u where id = 1");
    Same("select s from t where id = 1");
    FBase = MemoryManager.GetAllocatedSize();
  }
  // The engine's memory above the base, in budgets.
  double Held(Integer Kilobytes) const {
    return static_cast<double>(MemoryManager.GetAllocatedSize() - FBase) / (Kilobytes * 1024.0);
  }
  void Both(const std::string& Sql) {
    FDb.Exec(Sql);
    sqlite_reference::LiteExec(FLite, Sql);
  }
  void Same(const std::string& Sql) {
    auto q = FDb.Query(Sql);
    q->Open();
    EXPECT_EQ(ReadRows(*q), LiteRows(FLite, Sql)) << Sql;
  }

  TDiskDatabase FDb;
  sqlite3* FLite = nullptr;
  Int64 FBase = 0;
};

// 1,500 UPDATEs by key in one transaction change nearly every page of the
// table, several times what the budget holds: the cache makes room for the
// changed pages and the journal's images.
TEST_F(MemoryBudget, ATransactionsChangedPagesShareTheCacheBudget) {
  constexpr Integer Budget = 256;
  Reopen(Budget);
  std::mt19937 rng(38);
  double most = 0;
  FDb.Db->StartTransaction();
  sqlite_reference::LiteExec(FLite, "begin");
  for (int i = 0; i < 1500; ++i) {
    Both("update t set g = g + 1, s = 'changed " + std::to_string(i) + "' where id = " +
         std::to_string(1 + rng() % Rows));
    most = std::max(most, Held(Budget));
  }
  // Changed pages up to the budget, the journal's images up to a fifth of
  // it, and the few pages the cache always keeps; beside them nothing.
  EXPECT_LE(most, 1.5) << "memory beside the budget";
  Same("select id, g, s from t order by id");
  FDb.Db->Commit(false);
  sqlite_reference::LiteExec(FLite, "commit");
  Reopen(Budget);
  Same("select id, g, s from t order by id");
}

// A join's result of some 7,000 rows (about two thirds of the budget) is
// held while the scan that makes it passes some 400 pages through the
// cache: the cache makes room for the rows.
TEST_F(MemoryBudget, AResultsRowsInMemoryShareTheCacheBudget) {
  constexpr Integer Budget = 1024;
  Reopen(Budget);
  const std::string sql = "select t.id, t.s, u.name from t, u where t.g = u.id and u.name like 'Sokol%'";
  auto q = FDb.Query(sql);
  q->Open();
  EXPECT_LE(Held(Budget), 1.2) << "memory beside the budget";
  // No order is asked for: the rows are compared as sets.
  auto ours = ReadRows(*q), lite = LiteRows(FLite, sql);
  std::sort(ours.begin(), ours.end());
  std::sort(lite.begin(), lite.end());
  EXPECT_EQ(ours, lite);
}

}  // namespace
