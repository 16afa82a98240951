// Statements whose own size grows: a join of many tables, many select
// items, a table of many columns, many ANDed conditions and many operands
// of one concatenation, each at sizes ten times apart. Ours runs through
// TABSQuery on a database file (the wide table in the in-memory database,
// whose pages hold longer records); SQLite runs the same statement where it
// takes it (its limits refuse joins of more than 64 tables, more than 2,000
// columns and expressions nested deeper than 1,000). For each step between
// two sizes the growth of the time is shown as the exponent e of
// time ~ n^e: 1 is linear, 2 quadratic. A size is not run once the one
// before it took more than a minute.
//
// The answers are checked on the way (row and column counts, a value), so
// that speed cannot hide a wrong answer: a wrong one ends the run with
// status 1.
//
// Usage: sql_scaling_bench [--only substring] [--max N] [--size N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "platform/db/field.h"
#include "platform/os/test_support.h"
#include "platform/ui/headless_backend.h"

namespace {

// What a statement's answer must be: its row and column counts, and the
// text of the first row's last column.
struct TAnswer {
  Integer Rows = 0;
  Integer Columns = 0;
  std::string LastValue;
  bool operator==(const TAnswer& O) const {
    return Rows == O.Rows && Columns == O.Columns && LastValue == O.LastValue;
  }
};

struct TCase {
  const char* Name;
  std::vector<Integer> Sizes;
  // The statement of size N, in our words and in SQLite's (empty: the same).
  std::function<std::string(Integer N)> Sql, LiteSql;
  std::function<TAnswer(Integer N)> Expected;
  bool IsQuery = true;
  // Run after the statement (its clean-up), outside the timing: ours and
  // SQLite's (empty: the same).
  std::string After, LiteAfter;
};

std::string Repeat(Integer N, const std::function<std::string(Integer)>& Item, const char* Separator) {
  std::string out;
  for (Integer i = 0; i < N; ++i) {
    if (i) out += Separator;
    out += Item(i);
  }
  return out;
}

std::vector<TCase> Cases() {
  std::vector<TCase> c;
  c.push_back({"join of N tables (comma join of one-row tables)",
               {100, 1000, 10000},
               [](Integer N) {
                 return "select count(*) as n from " +
                        Repeat(N, [](Integer i) { return "one t" + std::to_string(i); }, ", ");
               },
               nullptr, [](Integer) { return TAnswer{1, 1, "1"}; }});
  c.push_back({"N select items",
               {1000, 10000, 100000},
               [](Integer N) {
                 return "select " + Repeat(N, [](Integer i) { return i % 2 ? std::string("a") : std::string("b"); }, ", ") +
                        " from t";
               },
               nullptr, [](Integer N) { return TAnswer{100, N, "0"}; }});
  c.push_back({"CREATE TABLE of N columns",
               {1000, 10000, 100000},
               [](Integer N) {
                 return "create table memory wide (" + Repeat(N, [](Integer i) { return "c" + std::to_string(i) + " integer"; }, ", ") +
                        ")";
               },
               [](Integer N) {
                 return "create table wide (" + Repeat(N, [](Integer i) { return "c" + std::to_string(i) + " integer"; }, ", ") +
                        ")";
               },
               nullptr, false, "drop table memory wide", "drop table wide"});
  c.push_back({"N ANDed conditions on 100 rows",
               {1000, 10000, 100000},
               [](Integer N) {
                 return "select count(*) as n from t where " +
                        Repeat(N, [](Integer i) { return "b <> " + std::to_string(-1 - i); }, " and ");
               },
               nullptr, [](Integer) { return TAnswer{1, 1, "100"}; }});
  c.push_back({"concatenation of N operands on 100 rows",
               {1000, 10000, 100000},
               [](Integer N) {
                 return "select " + Repeat(N, [](Integer) { return std::string("'x'"); }, " || ") + " as s from t";
               },
               nullptr, [](Integer N) { return TAnswer{100, 1, std::string(static_cast<size_t>(N), 'x')}; }});
  return c;
}

template <class F>
double Millis(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

class TOursDb {
 public:
  explicit TOursDb(const std::string& File) {
    FDb = std::make_unique<TABSDatabase>(nullptr);
    FDb->SetDatabaseName("scaling");
    FDb->SetDatabaseFileName(File);
    FDb->SilentMode = true;
    FDb->CreateDatabase();
    FDb->Open();
    Exec("create table one (x integer)");
    Exec("insert into one values (1)");
    Exec("create table t (a integer, b integer)");
    FDb->StartTransaction();
    for (Integer i = 0; i < 100; ++i)
      Exec("insert into t values (" + std::to_string(i % 2) + ", " + std::to_string(i % 2 ? 1 : 0) + ")");
    FDb->Commit(false);
  }
  void Exec(const std::string& Sql) {
    TABSQuery q(nullptr);
    q.SetDatabaseName("scaling");
    q.SQL()->Add(Sql);
    q.ExecSQL();
  }
  TAnswer Query(const std::string& Sql) {
    TABSQuery q(nullptr);
    q.SetDatabaseName("scaling");
    q.SQL()->Add(Sql);
    q.Open();
    TAnswer a;
    a.Columns = q.FieldCount();
    for (q.First(); !q.Eof(); q.Next()) {
      if (a.Rows == 0 && a.Columns > 0) a.LastValue = q.GetFields()[a.Columns - 1]->GetAsString();
      ++a.Rows;
    }
    return a;
  }

 private:
  std::unique_ptr<TABSDatabase> FDb;
};

class TLiteDb {
 public:
  TLiteDb() {
    sqlite3_open(":memory:", &FDb);
    Exec("create table one (x integer)");
    Exec("insert into one values (1)");
    Exec("create table t (a integer, b integer)");
    for (Integer i = 0; i < 100; ++i)
      Exec("insert into t values (" + std::to_string(i % 2) + ", " + std::to_string(i % 2 ? 1 : 0) + ")");
  }
  ~TLiteDb() { sqlite3_close(FDb); }
  bool Exec(const std::string& Sql) { return sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // False when SQLite refuses the statement.
  bool Query(const std::string& Sql, TAnswer& A) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), static_cast<int>(Sql.size()), &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return false;
    }
    A = {};
    A.Columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (A.Rows == 0 && A.Columns > 0) {
        const unsigned char* t = sqlite3_column_text(st, A.Columns - 1);
        A.LastValue = t ? reinterpret_cast<const char*>(t) : "";
      }
      ++A.Rows;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  ui::UseHeadlessBackend();
  std::string only;
  Integer max = 0, one = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--max" && i + 1 < argc)
      max = std::stoi(argv[++i]);
    else if (a == "--size" && i + 1 < argc)
      one = std::stoi(argv[++i]);
  }
  const os_test::TScratchDir dir("velto_scaling_bench");
  TOursDb ours(dir / "scaling.abs");
  TLiteDb lite;
  bool right = true;
  std::printf("| statement | N | ours ms | growth | SQLite ms | growth |\n|---|---:|---:|---:|---:|---:|\n");
  for (TCase c : Cases()) {
    if (!only.empty() && std::string(c.Name).find(only) == std::string::npos) continue;
    if (one > 0) c.Sizes = {one};
    double lastOurs = 0, lastLite = 0;
    Integer lastN = 0;
    for (Integer n : c.Sizes) {
      if (max > 0 && n > max) break;
      if (lastOurs > 60000) {
        std::printf("| %s | %d | not run | | | |\n", c.Name, n);
        continue;
      }
      const std::string sql = c.Sql(n);
      const std::string liteSql = c.LiteSql ? c.LiteSql(n) : sql;
      TAnswer got;
      double o = -1;
      try {
        o = Millis([&] {
          if (c.IsQuery)
            got = ours.Query(sql);
          else
            ours.Exec(sql);
        });
        if (!c.After.empty()) ours.Exec(c.After);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s, N = %d: ours failed: %s\n", c.Name, n, e.what());
        right = false;
      }
      if (o >= 0 && c.IsQuery && c.Expected && !(got == c.Expected(n))) {
        std::fprintf(stderr, "%s, N = %d: WRONG ANSWER (%d rows, %d columns)\n", c.Name, n, got.Rows, got.Columns);
        right = false;
      }
      double l = -1;
      TAnswer theirs;
      const double lt = Millis([&] {
        if (c.IsQuery) {
          if (lite.Query(liteSql, theirs)) l = 0;
        } else if (lite.Exec(liteSql)) {
          l = 0;
        }
      });
      if (l == 0) {
        l = lt;
        if (!c.After.empty()) lite.Exec(c.LiteAfter.empty() ? c.After : c.LiteAfter);
      }
      auto growth = [&](double Now, double Before) {
        if (lastN == 0 || Now <= 0 || Before <= 0) return std::string();
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", std::log(Now / Before) / std::log(static_cast<double>(n) / lastN));
        return std::string(b);
      };
      char ob[32], lb[32];
      std::snprintf(ob, sizeof ob, o >= 0 ? "%.1f" : "failed", o);
      std::snprintf(lb, sizeof lb, l >= 0 ? "%.1f" : "refused", l);
      std::printf("| %s | %d | %s | %s | %s | %s |\n", c.Name, n, ob, growth(o, lastOurs).c_str(), lb,
                  l >= 0 ? growth(l, lastLite).c_str() : "");
      std::fflush(stdout);
      lastOurs = o;
      lastLite = l;
      lastN = n;
    }
  }
  return right ? 0 : 1;
}
